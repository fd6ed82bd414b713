// The running program as users who do not use a mouse or do not see the screen meet it: the grids and
// the curve window through the accessibility interface, the keyboard's roads to the cursors, the context
// menu, the value table and the channel parameters, access keys in the menus and dialogs in German and
// English, and the title strip read in a dark palette.
#include "app/ascii_options_dlg.h"
#include "app/channel_edit_dlg.h"
#include "app/channel_sel_dialog.h"
#include "app/commands.h"
#include "app/file_types_dlg.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/main_frame.h"
#include "app/report_dlg.h"
#include "app/save_selective_dlg.h"
#include "app/language_dlg.h"
#include "controls/spreadsheet.h"
#include "controls/tree_ctrl.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/cursor_values_dlg.h"
#include "curvewnd/plot.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "curvewnd/flying_wnd.h"
#include "curvewnd/readable_colour.h"
#include "curvewnd/value_table_dlg.h"
#include "platform/qt/access_keys.h"
#include "platform/qt/message_pump.h"
#include "platform/qt/popup_menu.h"
#include "model/channel_list.h"
#include "recordwnd/channel_tree.h"
#include "recordwnd/comment_dialog.h"
#include "recordwnd/record_wnd.h"
#include "recordwnd/title_dialog.h"
#include "recordwnd/values_dialog.h"
#include "recordwnd/variable_dialog.h"
#include "tests/block_builder.h"
#include "tests/private_environment.h"
#include "tests/program_menus.h"
#include "tests/program_start.h"
#include "tests/recording_blocks.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/tree_point.h"
#include "tests/widget_application.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QDialog>
#include <QComboBox>
#include <QLabel>
#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <climits>
#include <map>

#include <filesystem>
#include <functional>
#include <memory>
#include <typeinfo>
#include <set>
#include <string>
#include <vector>

using tvr::test::Bytes;
using tvr::test::ChannelHeader;
using tvr::test::Doubles;
using namespace tvr::app;
namespace fs = std::filesystem;

namespace {

// Every accessibility event the program sends while the recorder lives.
struct Heard {
    QAccessible::Event type;
    QAccessible::Role role;
    int row = -1;
    int column = -1;
    QString text;
    QAccessible::State changed;
    QObject* object = nullptr;
};
std::vector<Heard>* g_heard = nullptr;

void Listen(QAccessibleEvent* event)
{
    if (g_heard == nullptr) return;
    Heard heard{event->type(), QAccessible::NoRole, -1, -1, QString(), QAccessible::State(), event->object()};
    if (QAccessibleInterface* iface = event->accessibleInterface()) {
        heard.role = iface->role();
        heard.text = iface->text(QAccessible::Name);
        if (QAccessibleTableCellInterface* cell = iface->tableCellInterface()) {
            heard.row = cell->rowIndex();
            heard.column = cell->columnIndex();
        }
    }
    if (event->type() == QAccessible::StateChanged)
        heard.changed = static_cast<QAccessibleStateChangeEvent*>(event)->changedStates();
    g_heard->push_back(heard);
}

class AccessibleProgram : public ::testing::TestWithParam<const char*> {
protected:
    AccessibleProgram() : m_env(m_tmp.Path(), {.locale = GetParam(), .privateTmp = true})
    {
        tvr::test::EnsureWidgetApplication();
        // As main() has it: the lists hear of the cursors through posted messages.
        tvr::platform::InstallMessagePump();
        fs::create_directories(m_tmp.Path() + "/tmp");
        Bytes::File()
            .Raw(ChannelHeader(0, "Temp", "Plant", "C", 1.0))
            .Raw(ChannelHeader(1, "Press", "Plant", "bar", 1.0))
            .Raw(ChannelHeader(2, "Flow", "Plant", "l/s", 1.0))
            .Raw(Doubles(0, {1, 2, 3, 4, 5, 6, 7, 8}))
            .Raw(Doubles(1, {8, 7, 6, 5, 4, 3, 2, 1}))
            .Raw(Doubles(2, {2, 2, 3, 3, 4, 4, 5, 5}))
            .WriteTo(m_tmp.Path() + "/recording.kmd");
        m_app.SetUiServices(&m_ui);
        // The first start asks about the file types in a dialog of its own: closed as it shows.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        });
        closer.start(10);
        EXPECT_TRUE(tvr::test::StartProgramFrame(m_app, m_frame, {m_tmp.Path() + "/recording.kmd"},
                                                 QSize(1000, 700)));
        Settle();
        // The bridge joins the accessibility bus once the program's event loop has run a little.
        QElapsedTimer joining;
        joining.start();
        while (!QAccessible::isActive() && joining.elapsed() < 10000) QTest::qWait(20);
        EXPECT_TRUE(QAccessible::isActive());
        g_heard = &m_heard;
        m_previousHandler = QAccessible::installUpdateHandler(Listen);
    }
    ~AccessibleProgram() override
    {
        QAccessible::installUpdateHandler(m_previousHandler);
        g_heard = nullptr;
        m_frame.reset();
    }
    static void Settle()
    {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    bool German() const { return std::string(GetParam()).rfind("de", 0) == 0; }
    CTVRRecordWnd& Record() { return m_app.m_pView->GetRecordWnd(); }
    CTVRCurveWnd& Curves() { return Record().GetCurvesWindow(); }
    void Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(widget, key, modifiers);
        Settle();
    }
    std::vector<Heard> HeardOf(QAccessible::Event type) const
    {
        std::vector<Heard> found;
        for (const Heard& heard : m_heard)
            if (heard.type == type) found.push_back(heard);
        return found;
    }

    tvr::test::TempDir m_tmp{"access"};
    tvr::test::PrivateEnvironment m_env;
    tvr::test::ScriptedUi m_ui;
    CKalmoranApp m_app;
    std::unique_ptr<CMainFrame> m_frame;
    std::vector<Heard> m_heard;
    QAccessible::UpdateHandler m_previousHandler = nullptr;
};

// The value table (opened with Ctrl+T from the curve window) is a table: its headers and the cells on
// screen read as the grid copies them, and Ctrl with the arrow keys walks from cell to cell, each step
// heard as the focus on that cell.
TEST_P(AccessibleProgram, ValueTableIsATableWalkedByKeys)
{
    Curves().setFocus();
    Key(&Curves(), Qt::Key_T, Qt::ControlModifier);
    auto* dialog = dynamic_cast<CTVRCurveTableDialog*>(Curves().GetTableDialog());
    ASSERT_NE(dialog, nullptr);
    Settle();
    CTVRSpreadsheet& grid = dialog->Grid();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&grid);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Table);
    QAccessibleTableInterface* table = iface->tableInterface();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->columnCount(), grid.GetColumnCount());
    ASSERT_EQ(table->rowCount(), 8);
    EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
    std::set<QString> headers;
    for (int column = 0; column < table->columnCount(); ++column) {
        EXPECT_EQ(table->cellAt(-1, column)->role(), QAccessible::ColumnHeader);
        headers.insert(table->columnDescription(column));
    }
    bool named = false;
    for (const QString& header : headers) named = named || header.contains(QStringLiteral("Press"));
    EXPECT_TRUE(named);
    // The oracle: the grid's copy as comma-separated text, the road the clipboard takes.
    grid.SetSelection(0, 1, 0, table->columnCount() - 1);
    const QString copied = QString::fromLatin1(grid.CopySelection(false));
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < table->columnCount(); ++column) {
            QAccessibleInterface* cell = table->cellAt(row, column);
            ASSERT_NE(cell, nullptr);
            EXPECT_EQ(cell->role(), QAccessible::Cell);
            const QString text = cell->text(QAccessible::Name);
            EXPECT_FALSE(text.isEmpty());
            EXPECT_TRUE(copied.contains(text)) << text.toStdString() << " not in " << copied.toStdString();
        }
    }

    grid.ClearSelection();
    grid.setFocus();
    Key(&grid, Qt::Key_Home, Qt::ControlModifier);
    Key(&grid, Qt::Key_Down, Qt::ControlModifier);
    Key(&grid, Qt::Key_Right, Qt::ControlModifier);
    const std::vector<Heard> focus = HeardOf(QAccessible::Focus);
    ASSERT_GE(focus.size(), 3u);
    const Heard& last = focus.back();
    EXPECT_EQ(last.role, QAccessible::Cell);
    EXPECT_EQ(last.row, 1);
    EXPECT_EQ(last.column, std::min(1, table->columnCount() - 1));
    EXPECT_EQ(last.text, table->cellAt(1, last.column)->text(QAccessible::Name));
    ASSERT_NE(iface->focusChild(), nullptr);
    EXPECT_EQ(iface->focusChild()->text(QAccessible::Name), last.text);
    dialog->close();
}

// The curve window is a chart named in the session's language; its description gives the X range and
// each curve, and the values at the cursors once they stand. The cursors are placed and moved by keys.
TEST_P(AccessibleProgram, CurveWindowIsADescribedChartWithCursorsOnKeys)
{
    CTVRCurveWnd& curves = Curves();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&curves);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Chart);
    EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), German() ? "Kurvenfenster" : "Curve window");
    QString description = iface->text(QAccessible::Description);
    EXPECT_TRUE(description.startsWith(QStringLiteral("X: "))) << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("Temp"))) << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("Press"))) << description.toStdString();
    EXPECT_FALSE(description.contains(QStringLiteral("Cursor")));

    curves.setFocus();
    Key(&curves, Qt::Key_M, Qt::ControlModifier);
    ASSERT_EQ(curves.GetMeasureMode(), 1);
    const std::int32_t start = curves.GetCursor1Column();
    Key(&curves, Qt::Key_Right, Qt::ControlModifier);
    Key(&curves, Qt::Key_Right, Qt::ControlModifier);
    Key(&curves, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(curves.GetCursor1Column(), start + 1);
    description = iface->text(QAccessible::Description);
    EXPECT_TRUE(description.contains(QStringLiteral("Cursor 1"))) << description.toStdString();
    EXPECT_FALSE(HeardOf(QAccessible::DescriptionChanged).empty());

    Key(&curves, Qt::Key_D, Qt::ControlModifier);
    ASSERT_EQ(curves.GetMeasureMode(), 2);
    const std::int32_t second = curves.GetCursor2Column();
    const std::int32_t first = curves.GetCursor1Column();
    Key(&curves, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    Key(&curves, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(curves.GetCursor2Column(), second - 1);
    EXPECT_EQ(curves.GetCursor1Column(), first + 1);
    description = iface->text(QAccessible::Description);
    EXPECT_TRUE(description.contains(QStringLiteral("Cursor 2"))) << description.toStdString();
    Key(&curves, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(curves.GetMeasureMode(), 0);
}

// What a screen reader reads of a grid: its cells row by row, the header row first.
std::vector<std::vector<QString>> ReadTable(QWidget& grid)
{
    std::vector<std::vector<QString>> rows;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&grid);
    if (iface == nullptr || iface->role() != QAccessible::Table || iface->tableInterface() == nullptr)
        return rows;
    QAccessibleTableInterface* table = iface->tableInterface();
    for (int row = -1; row < table->rowCount(); ++row) {
        rows.emplace_back();
        for (int column = 0; column < table->columnCount(); ++column) {
            QAccessibleInterface* cell = table->cellAt(row, column);
            rows.back().push_back(cell != nullptr ? cell->text(QAccessible::Name) : QStringLiteral("<none>"));
        }
    }
    return rows;
}

// The value list, the variable list and the cursor table are tables to a screen reader: a header row, a
// row per channel named as the recording names it; as the cursors move by keys their values change, and
// each change is heard from the table that shows it.
// A recording whose three curves are marked for the value list, on one Y axis of 0 to 100 C.
void WriteListedRecording(const std::string& path)
{
    Bytes axis;
    axis.Str8("C").U16(0).U16(0).U8(0).F64(0.0).F64(100.0).F64(25.0).U8(0).U8(0).U8(0).U32(0);
    axis.U8(0).U8(0).F64(0.0).U8(0).U16(0);
    const auto plot = [](const char* name, std::uint16_t index, COLORREF colour) {
        // Name, group, index, Y axis, style, symbol, value list (1: curve and list), colour, the rest plain.
        Bytes p;
        p.Str8(name).Str8("Plant").U16(index).U16(0).U16(0).U8(0).U8(0).U8(1).U32(colour).U8(1).U8(0);
        p.U8(0).U16(0xFFFF).U8(1).U8(1).U16(2).U32(0).U16(0);
        return Bytes().Block(103, p);
    };
    ASSERT_TRUE(Bytes::File()
                    .Raw(ChannelHeader(0, "Temp", "Plant", "C", 1.0))
                    .Raw(ChannelHeader(1, "Press", "Plant", "C", 1.0))
                    .Raw(ChannelHeader(2, "Flow", "Plant", "C", 1.0))
                    .Raw(Doubles(0, {60, 65, 70, 75, 80, 85, 90, 95}))
                    .Raw(Doubles(1, {20, 30, 40, 30, 20, 30, 40, 30}))
                    .Raw(Doubles(2, {5, 10, 15, 20, 25, 30, 35, 40}))
                    .Raw(tvr::test::PlainWindowBlock(tvr::test::kLying))
                    .Block(104, axis)
                    .Raw(plot("Temp", 0, 0x0000C0))
                    .Raw(plot("Press", 1, 0x00A000))
                    .Raw(plot("Flow", 2, 0xC00000))
                    .WriteTo(path));
}

// The value list, the variable list and the cursor table are tables to a screen reader: a header row, a
// row per channel named as the recording names it; as the cursors move by keys their values change, and
// each change is heard from the table that shows it.
TEST_P(AccessibleProgram, ListsAndCursorTableAreTablesThatFollowTheCursors)
{
    const std::string path = m_tmp.Path() + "/listed.kmd";
    WriteListedRecording(path);
    m_ui.choices.push_back({tvr::app::FileChoice::Result::Chosen, CTVRString(path.c_str())});
    ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, ID_FILE_OPEN));
    for (auto [command, shown] : {std::pair{ID_SHOW_VALUES, &CTVRRecordWnd::IsValuesShown},
                                  std::pair{ID_SHOW_VARIABLES, &CTVRRecordWnd::IsVariablesShown}}) {
        if (!(Record().*shown)()) {
            ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, command));
        }
    }
    Settle();
    CTVRSpreadsheet& values = Record().GetValuesDialog().GetGrid();
    CTVRSpreadsheet& variables = Record().GetVariableDialog().GetGrid();
    const auto names = [](const std::vector<std::vector<QString>>& table) {
        std::set<QString> found;
        for (std::size_t row = 1; row < table.size(); ++row) found.insert(table[row].front());
        return found;
    };
    const std::set<QString> channels = {"Temp", "Press", "Flow"};
    const auto list = ReadTable(values);
    ASSERT_EQ(list.size(), 4u) << "a header and three channels";
    for (const QString& header : list.front()) EXPECT_FALSE(header.isEmpty());
    EXPECT_EQ(names(list), channels);
    const auto variableTable = ReadTable(variables);
    ASSERT_GE(variableTable.size(), 1u);
    for (const QString& header : variableTable.front()) EXPECT_FALSE(header.isEmpty());

    // The simple cursor, moved by keys: the list reads the values at it.
    CTVRCurveWnd& curves = Curves();
    curves.setFocus();
    Key(&curves, Qt::Key_M, Qt::ControlModifier);
    const auto atStart = ReadTable(values);
    m_heard.clear();
    for (int i = 0; i < 30; ++i) Key(&curves, Qt::Key_Right, Qt::ShiftModifier);
    const auto moved = ReadTable(values);
    EXPECT_NE(moved, atStart) << "the values at the cursor are read";
    EXPECT_EQ(names(moved), channels);
    bool heard = false;
    for (const Heard& change : HeardOf(QAccessible::TableModelChanged))
        heard = heard || change.object == &values;
    EXPECT_TRUE(heard) << "the value list's change is heard";
    Key(&curves, Qt::Key_M, Qt::ControlModifier);

    // The two cursors open their table; the left cursor moved by keys changes it, and the change is heard.
    Key(&curves, Qt::Key_D, Qt::ControlModifier);
    auto* cursorTable = dynamic_cast<CTVRCursorDialog*>(curves.GetCursorDialog());
    ASSERT_NE(cursorTable, nullptr);
    Settle();
    const auto before = ReadTable(cursorTable->Grid());
    ASSERT_GE(before.size(), 4u) << "a header and a row per curve";
    for (const QString& header : before.front()) EXPECT_FALSE(header.isEmpty());
    std::set<QString> rows;
    for (std::size_t row = 1; row < before.size(); ++row) rows.insert(before[row].front());
    for (const QString& channel : channels) {
        bool named = false;
        for (const QString& row : rows) named = named || row.contains(channel);
        EXPECT_TRUE(named) << channel.toStdString();
    }
    m_heard.clear();
    for (int i = 0; i < 20; ++i) Key(&curves, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_NE(ReadTable(cursorTable->Grid()), before);
    heard = false;
    for (const Heard& change : HeardOf(QAccessible::TableModelChanged))
        heard = heard || change.object == &cursorTable->Grid();
    EXPECT_TRUE(heard) << "the cursor table's change is heard";

    // The keyboard in the cursor table: the current cell, walked with Ctrl and the arrows, is heard as it
    // moves.
    cursorTable->activateWindow();
    cursorTable->Grid().setFocus();
    // The activation comes through the event queue: on a busy machine the table's own focus event came
    // after the keys and was taken for theirs.
    static_cast<void>(QTest::qWaitForWindowActive(cursorTable));
    QTRY_VERIFY_WITH_TIMEOUT(cursorTable->Grid().hasFocus(), 10000);
    QCoreApplication::processEvents();
    m_heard.clear();
    Key(&cursorTable->Grid(), Qt::Key_Down, Qt::ControlModifier);
    Key(&cursorTable->Grid(), Qt::Key_Right, Qt::ControlModifier);
    const std::vector<Heard> focus = HeardOf(QAccessible::Focus);
    ASSERT_FALSE(focus.empty());
    EXPECT_EQ(focus.back().role, QAccessible::Cell);
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&cursorTable->Grid());
    ASSERT_NE(table->focusChild(), nullptr);
    EXPECT_EQ(table->focusChild()->text(QAccessible::Name), focus.back().text);
    Key(&curves, Qt::Key_D, Qt::ControlModifier);
}

// The curve window's description follows what it shows: a zoom by keys narrows its X range, a channel
// switched off in the tree leaves it, and another recording opened brings its own channels; each change
// is heard.
TEST_P(AccessibleProgram, CurveWindowDescriptionFollowsZoomChannelsAndFiles)
{
    CTVRCurveWnd& curves = Curves();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&curves);
    ASSERT_NE(iface, nullptr);
    const auto xPart = [&] {
        return iface->text(QAccessible::Description).section(QStringLiteral(". "), 0, 0);
    };
    const auto heardChange = [&] {
        bool heard = false;
        for (const Heard& change : HeardOf(QAccessible::DescriptionChanged))
            heard = heard || change.object == &curves;
        m_heard.clear();
        return heard;
    };
    const QString whole = xPart();
    curves.setFocus();
    m_heard.clear();
    Key(&curves, Qt::Key_Plus);
    EXPECT_NE(xPart(), whole) << "zoomed in";
    EXPECT_TRUE(heardChange());
    Key(&curves, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(xPart(), whole);
    EXPECT_TRUE(heardChange());

    // "Flow" switched off by Space on it in the channel tree, reached by the arrow keys.
    QTreeWidget* tree = Record().GetChannelTree().GetTreeCtrl();
    tree->setFocus();
    Key(tree, Qt::Key_Home);
    for (int i = 0;
         i < 12 && tree->currentItem() != nullptr && tree->currentItem()->text(0) != QStringLiteral("Flow");
         ++i) {
        QTreeWidgetItem* at = tree->currentItem();
        Key(tree, at->childCount() > 0 && !at->isExpanded() ? Qt::Key_Right : Qt::Key_Down);
    }
    ASSERT_NE(tree->currentItem(), nullptr);
    ASSERT_EQ(tree->currentItem()->text(0), QStringLiteral("Flow"));
    m_heard.clear();
    Key(tree, Qt::Key_Space);
    Settle();
    EXPECT_FALSE(iface->text(QAccessible::Description).contains(QStringLiteral("Flow")));
    EXPECT_TRUE(heardChange());

    // Another recording, by File > Open.
    const std::string other = m_tmp.Path() + "/other.kmd";
    ASSERT_TRUE(Bytes::File()
                    .Raw(ChannelHeader(0, "Speed", "Drive", "rpm", 1.0))
                    .Raw(Doubles(0, {10, 20, 30, 40}))
                    .WriteTo(other));
    m_ui.choices.push_back({tvr::app::FileChoice::Result::Chosen, CTVRString(other.c_str())});
    ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, ID_FILE_OPEN));
    Settle();
    QAccessibleInterface* now = QAccessible::queryAccessibleInterface(&Curves());
    EXPECT_TRUE(now->text(QAccessible::Description).contains(QStringLiteral("Speed")));
    EXPECT_FALSE(now->text(QAccessible::Description).contains(QStringLiteral("Temp")));
    bool heard = false;
    for (const Heard& change : HeardOf(QAccessible::DescriptionChanged))
        heard = heard || change.object == &Curves();
    EXPECT_TRUE(heard);
}

// The Menu key and Shift+F10 open the curve window's context menu; its measuring and table entries
// name their keys; Ctrl+T opens the value table.
TEST_P(AccessibleProgram, ContextMenuAndValueTableFromTheKeyboard)
{
    CTVRCurveWnd& curves = Curves();
    int opened = 0;
    std::vector<tvr::platform::PopupMenuItem> shown;
    tvr::platform::ScopedPopupMenuRunner runner(
        [&](QWidget* owner, const QPoint&, const std::vector<tvr::platform::PopupMenuItem>& items) {
            EXPECT_EQ(owner, &curves);
            ++opened;
            shown = items;
            return std::uint32_t{0};
        });
    curves.setFocus();
    Key(&curves, Qt::Key_Menu);
    Key(&curves, Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(opened, 2);
    const std::string ctrl = German() ? "Strg+" : "Ctrl+";
    std::set<std::string> shortcuts;
    for (const auto& item : shown)
        if (!item.shortcut.empty()) shortcuts.insert(item.shortcut);
    EXPECT_EQ(shortcuts, (std::set<std::string>{ctrl + "D", ctrl + "M", ctrl + "T"}));

    EXPECT_EQ(curves.GetTableDialog(), nullptr);
    Key(&curves, Qt::Key_T, Qt::ControlModifier);
    ASSERT_NE(curves.GetTableDialog(), nullptr);
    EXPECT_TRUE(curves.GetTableDialog()->isVisible());
    curves.GetTableDialog()->close();
}

// The curve window's context menu as it shows, opened by the Menu key and by Shift+F10: every entry of it
// and of its submenus with an access key of its own in its menu, and an entry chosen by its key (in a
// submenu, by the submenu's key and then the entry's).
TEST_P(AccessibleProgram, ContextMenuEntriesChosenByTheirAccessKeys)
{
    CTVRCurveWnd& curves = Curves();
    m_frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    // The entry of `menu` that gives `command`, itself or through its submenu.
    const std::function<QAction*(QMenu*, std::uint32_t)> leadingTo = [&](QMenu* menu, std::uint32_t command) {
        for (QAction* action : menu->actions()) {
            if (action->menu() == nullptr && !action->isSeparator() && action->data().toUInt() == command)
                return action;
            if (action->menu() != nullptr && leadingTo(action->menu(), command) != nullptr) return action;
        }
        return static_cast<QAction*>(nullptr);
    };
    const std::function<void(QMenu*)> expectKeyed = [&](QMenu* menu) {
        std::set<QChar> keys;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            const QChar key = tvr::platform::MarkedAccessKey(action->text());
            EXPECT_FALSE(key.isNull()) << action->text().toStdString();
            EXPECT_TRUE(key.isNull() || keys.insert(key).second) << "twice: " << action->text().toStdString();
            if (action->menu() != nullptr) expectKeyed(action->menu());
        }
    };
    struct Road {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::uint32_t command;
    };
    for (const Road& road : {Road{Qt::Key_Menu, Qt::NoModifier, CTVRCurveWnd::kCmdSimpleMeasure},
                             Road{Qt::Key_F10, Qt::ShiftModifier, CTVRCurveWnd::kCmdCopyToClipboard}}) {
        SCOPED_TRACE(road.command);
        int menus = 0;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr || !menu->isVisible() || menu->property("answered").toBool()) return;
            menu->setProperty("answered", true);
            if (++menus == 1) expectKeyed(menu);
            QAction* entry = leadingTo(menu, road.command);
            if (entry == nullptr) {
                ADD_FAILURE() << "no entry leads to the command";
                menu->close();
                return;
            }
            const QChar key = tvr::platform::MarkedAccessKey(entry->text());
            QTest::sendKeyEvent(QTest::Click, menu, static_cast<Qt::Key>(key.toUpper().unicode()),
                                QString(key), Qt::NoModifier);
        });
        answer.start(20);
        tvr::test::ModalDialogWatch watch([&](QDialog& dialog) { dialog.reject(); });
        curves.setFocus();
        QTest::keyClick(&curves, road.key, road.modifiers);
        for (int i = 0; i < 50 && (menus == 0 || QApplication::activePopupWidget() != nullptr ||
                                   (road.command == CTVRCurveWnd::kCmdCopyToClipboard && watch.seen.empty()));
             ++i)
            QTest::qWait(20);
        answer.stop();
        if (road.command == CTVRCurveWnd::kCmdSimpleMeasure) {
            EXPECT_EQ(menus, 1);
            EXPECT_EQ(curves.GetMeasureMode(), 1);
            Key(&curves, Qt::Key_M, Qt::ControlModifier);
        } else {
            EXPECT_EQ(menus, 2) << "the menu and its submenu";
            EXPECT_EQ(watch.seen.size(), 1u) << "the picture's size is asked";
        }
    }
}

// Every entry of every menu of the menu bar has an access key, none twice in one menu.
TEST_P(AccessibleProgram, MenuEntriesHaveUniqueAccessKeys)
{
    for (QAction* top : m_frame->menuBar()->actions()) {
        QMenu* menu = top->menu();
        if (menu == nullptr) continue;
        std::set<QChar> keys;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || action->text().isEmpty()) continue;
            const QChar key = tvr::platform::MarkedAccessKey(action->text());
            EXPECT_FALSE(key.isNull()) << action->text().toStdString();
            EXPECT_TRUE(keys.insert(key).second)
                << "twice in " << top->text().toStdString() << ": " << action->text().toStdString();
        }
    }
}

// Each field among the dialog's shown controls (a button showing a picture too, and the arrows stepping a
// field, by that field) named for a screen reader (by its label, or by its group), each label of a field,
// button, check box and radio button with an access key of its own.
void ExpectNamedAndKeyed(QDialog& dialog)
{
    std::set<QChar> keys;
    std::set<QString> arrowNames;
    for (QWidget* widget : dialog.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&dialog)) continue;
        QString keyed;
        if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && label->buddy() != nullptr)
            keyed = label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget);
            button != nullptr && !button->text().isEmpty())
            keyed = button->text();
        if (!keyed.isEmpty() && keyed.contains(QRegularExpression(QStringLiteral("\\w")))) {
            const QChar key = tvr::platform::MarkedAccessKey(keyed);
            EXPECT_FALSE(key.isNull()) << keyed.toStdString();
            EXPECT_TRUE(key.isNull() || keys.insert(key).second) << "twice: " << keyed.toStdString();
        }
        // The arrows that step a field beside them: named by what they do to that field.
        const auto* arrow = qobject_cast<QToolButton*>(widget);
        if (arrow != nullptr && arrow->arrowType() != Qt::NoArrow) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(iface, nullptr);
            const QString name = iface->text(QAccessible::Name);
            const QRect at(arrow->mapTo(&dialog, QPoint(0, 0)), arrow->size());
            QString field;
            int nearest = INT_MAX;
            for (QLineEdit* edit : dialog.findChildren<QLineEdit*>()) {
                const QRect place(edit->mapTo(&dialog, QPoint(0, 0)), edit->size());
                const int gap = at.left() - place.right();
                if (gap < 0 || gap >= nearest || place.bottom() < at.top() || place.top() > at.bottom())
                    continue;
                nearest = gap;
                field = QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name);
            }
            if (field.endsWith(QLatin1Char(':'))) field.chop(1);
            EXPECT_FALSE(field.isEmpty()) << "a field beside the arrows";
            EXPECT_TRUE(name.contains(field) && name != field)
                << name.toStdString() << " for " << field.toStdString();
            EXPECT_TRUE(arrowNames.insert(name).second) << "twice: " << name.toStdString();
        }
        // A button that shows a colour or a font sample in place of a text (the arrows aside).
        const auto* button = qobject_cast<QAbstractButton*>(widget);
        const bool pictured = button != nullptr && button->text().isEmpty() &&
                              (arrow == nullptr || arrow->arrowType() == Qt::NoArrow);
        const bool field = qobject_cast<QLineEdit*>(widget) != nullptr ||
                           qobject_cast<QComboBox*>(widget) != nullptr ||
                           qobject_cast<QPlainTextEdit*>(widget) != nullptr || pictured;
        if (field && qobject_cast<QComboBox*>(widget->parentWidget()) == nullptr) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
            ASSERT_NE(iface, nullptr);
            const QString name = iface->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty()) << widget->metaObject()->className();
            if (auto* combo = qobject_cast<QComboBox*>(widget);
                combo != nullptr && !combo->currentText().isEmpty()) {
                EXPECT_NE(name, combo->currentText()) << "named by its value";
            }
        }
    }
}

// Every dialog of the program's own: each field named for a screen reader (by its label, or by its
// group), each label of a field, button, check box and radio button with an access key of its own.
TEST_P(AccessibleProgram, DialogFieldsNamedAndAccessKeysUnique)
{
    const int language = m_app.m_language;
    std::int32_t chosen = language;
    std::vector<std::unique_ptr<QDialog>> dialogs;
    dialogs.push_back(std::make_unique<CDialogOptions>(m_app, m_frame.get()));
    dialogs.push_back(std::make_unique<CTVRLanguageDialog>(&chosen, m_frame.get()));
    dialogs.push_back(std::make_unique<CSaveSelectiveDlg>(&m_app, language, m_frame.get()));
    dialogs.push_back(std::make_unique<CSaveASCIIDlg>(&m_app, language, m_frame.get()));
    dialogs.push_back(std::make_unique<CLoadASCIIDlg>(&m_app, language, m_frame.get()));
    dialogs.push_back(std::make_unique<CReportDlg>(&m_app, language, m_frame.get()));
    auto selection = std::make_unique<CTVRChannelSelDialog>(&m_app, language, m_frame.get());
    CTVRChannelList channels;
    selection->SetChannelList(&channels);
    dialogs.push_back(std::move(selection));
    dialogs.push_back(std::make_unique<CChannelEditDlg>(m_app, m_app.m_pDocument->GetRecord(), m_app.Host(),
                                                        m_frame.get()));
    for (const auto& dialog : dialogs) {
        const QDialog& shown = *dialog;
        SCOPED_TRACE(dialog->metaObject()->className() + std::string(" ") + typeid(shown).name());
        dialog->show();
        Settle();
        ExpectNamedAndKeyed(*dialog);
        dialog->reject();
    }
}

// The curve window's own dialogs, reached as a user reaches them: the options sheet from the context menu
// (each of its tabs with the sheet's buttons), the size of a copied picture, and the Y axis by a double
// click on it. Each is named and keyed as above.
TEST_P(AccessibleProgram, CurveWindowDialogsNamedAndAccessKeysUnique)
{
    tvr::test::ModalDialogWatch watch([&](QDialog& dialog) {
        if (auto* tabs = dialog.findChild<QTabWidget*>()) {
            for (int i = 0; i < tabs->count(); ++i) {
                QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
                Settle();
                EXPECT_EQ(tabs->currentIndex(), i);
                ExpectNamedAndKeyed(dialog);
            }
        } else {
            ExpectNamedAndKeyed(dialog);
        }
        dialog.reject();
    });
    tvr::test::OpenCurveWindowDialogs(Curves(), Settle);
    EXPECT_EQ(watch.seen.size(), 3u);
}

// The channel tree is named; the caret's steps are heard on the items they reach, and Space on a channel
// as a change of its box.
TEST_P(AccessibleProgram, ChannelTreeNamedAndBoxChangesHeard)
{
    QTreeWidget* tree = Record().GetChannelTree().GetTreeCtrl();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(tree);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), German() ? "Kanäle" : "Channels");
    QTreeWidgetItem* group = nullptr;
    for (int i = 0; i < tree->topLevelItemCount() && group == nullptr; ++i)
        if (tree->topLevelItem(i)->childCount() >= 2) group = tree->topLevelItem(i);
    ASSERT_NE(group, nullptr);
    group->setExpanded(true);
    Settle();
    ASSERT_EQ(group->checkState(0), Qt::Checked);
    m_frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    tree->setFocus();
    Key(tree, Qt::Key_Home);
    m_heard.clear();
    Key(tree, Qt::Key_Down);
    ASSERT_EQ(tree->currentItem(), group->child(0));
    // The caret's step is heard as the focus on the item it reached.
    const std::vector<Heard> focus = HeardOf(QAccessible::Focus);
    ASSERT_FALSE(focus.empty());
    EXPECT_EQ(focus.back().role, QAccessible::TreeItem);
    EXPECT_EQ(focus.back().text, group->child(0)->text(0));
    m_heard.clear();
    Key(tree, Qt::Key_Space);
    EXPECT_EQ(group->child(0)->checkState(0), Qt::Unchecked);
    bool heard = false;
    for (const Heard& change : HeardOf(QAccessible::StateChanged)) heard = heard || change.changed.checked;
    EXPECT_TRUE(heard);
}

// A group with some of its channels ticked shows and reads as partly ticked, by the keyboard and by the
// mouse; a click on its box clears it, a second click ticks it again and leaves out what the first left
// out. The item under the tree's caret has the focus only while the tree has the keyboard.
TEST_P(AccessibleProgram, ChannelTreeGroupsPartlyTickedAndFocusOnlyWhileFocused)
{
    if (!Record().IsChTreeShown()) {
        ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, ID_SHOW_CHANNEL_TREE));
    }
    Settle();
    CTVRTreeCtrl* tree = Record().GetChannelTree().GetTreeCtrl();
    QTreeWidgetItem* group = nullptr;
    for (int i = 0; i < tree->topLevelItemCount() && group == nullptr; ++i)
        if (tree->topLevelItem(i)->childCount() == 3) group = tree->topLevelItem(i);
    ASSERT_NE(group, nullptr);
    group->setExpanded(true);
    Settle();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(tree);
    ASSERT_NE(iface, nullptr);
    QAccessibleTableInterface* table = iface->tableInterface();
    ASSERT_NE(table, nullptr);
    const auto row = [&](QTreeWidgetItem* item) {
        for (int r = 0; r < table->rowCount(); ++r)
            if (table->cellAt(r, 0)->text(QAccessible::Name) == item->text(0)) return table->cellAt(r, 0);
        return static_cast<QAccessibleInterface*>(nullptr);
    };
    ASSERT_NE(row(group), nullptr);
    EXPECT_EQ(row(group)->role(), QAccessible::TreeItem);
    EXPECT_TRUE(row(group)->state().checked);
    EXPECT_FALSE(row(group)->state().checkStateMixed);
    EXPECT_TRUE(row(group)->state().expanded);

    // The window has the keyboard, as it has once the user is at work in it.
    m_frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    tree->setFocus();
    Key(tree, Qt::Key_Home);
    Key(tree, Qt::Key_Down);
    ASSERT_EQ(tree->currentItem(), group->child(0));
    m_heard.clear();
    Key(tree, Qt::Key_Space);
    EXPECT_EQ(group->child(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(group->checkState(0), Qt::PartiallyChecked);
    EXPECT_TRUE(row(group)->state().checkStateMixed);
    EXPECT_FALSE(row(group)->state().checked);
    bool heard = false;
    for (const Heard& change : HeardOf(QAccessible::StateChanged))
        heard = heard || (change.changed.checkStateMixed && change.text == group->text(0));
    EXPECT_TRUE(heard) << "the group's change is heard";
    EXPECT_TRUE(row(group->child(0))->state().focused);

    const QPoint box = tvr::test::TreePoint(*tree, group, CTVRTreeCtrl::HitZone::CheckBox);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box);
    Settle();
    EXPECT_EQ(group->checkState(0), Qt::Unchecked);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(group->child(c)->checkState(0), Qt::Unchecked);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box);
    Settle();
    EXPECT_EQ(group->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(group->child(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(group->child(1)->checkState(0), Qt::Checked);
    EXPECT_TRUE(row(group)->state().checkStateMixed);

    // Tab takes the keyboard on: no item of the tree keeps the focus.
    ASSERT_NE(tree->currentItem(), nullptr);
    QAccessibleInterface* caret = row(tree->currentItem());
    ASSERT_NE(caret, nullptr);
    EXPECT_TRUE(caret->state().focused);
    Key(tree, Qt::Key_Tab);
    ASSERT_FALSE(tree->hasFocus());
    EXPECT_FALSE(caret->state().focused);
    EXPECT_EQ(iface->focusChild(), nullptr);
}

// In the channel parameters, F2 and Enter edit the cell the focus frame stands on, Left and Right
// choose it.
TEST_P(AccessibleProgram, ChannelParametersEditedFromTheKeyboard)
{
    for (Qt::Key key : {Qt::Key_F2, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_F2 ? "F2" : "Enter");
        CChannelEditDlg dialog(m_app, m_app.m_pDocument->GetRecord(), m_app.Host(), m_frame.get());
        dialog.show();
        Settle();
        auto* list = dialog.findChild<QTreeWidget*>();
        ASSERT_NE(list, nullptr);
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(0), 0);
        Key(list, Qt::Key_Right);
        EXPECT_EQ(list->currentColumn(), 1);
        Key(list, key);
        ASSERT_NE(dialog.GetEditor(), nullptr);
        EXPECT_TRUE(dialog.isVisible());
        dialog.reject();
    }
}

// A channel is deleted through the list's context menu: from the keyboard (the Menu key, Shift+F10) it is
// the channel of the current row that is asked about and deleted, wherever the mouse rests.
TEST_P(AccessibleProgram, ChannelDeletedFromTheKeyboardIsTheCurrentOne)
{
    for (Qt::Key key : {Qt::Key_Menu, Qt::Key_F10}) {
        SCOPED_TRACE(key == Qt::Key_Menu ? "Menu" : "Shift+F10");
        CChannelEditDlg dialog(m_app, m_app.m_pDocument->GetRecord(), m_app.Host(), m_frame.get());
        dialog.show();
        Settle();
        auto* list = dialog.findChild<QTreeWidget*>();
        ASSERT_NE(list, nullptr);
        ASSERT_GE(list->topLevelItemCount(), 2);
        const int rows = list->topLevelItemCount();
        // The mouse rests on the second row; the keyboard walks to the first.
        QTest::mouseMove(list->viewport(), list->visualItemRect(list->topLevelItem(1)).center());
        list->setFocus();
        Key(list, Qt::Key_Home);
        const QString current = list->currentItem()->text(0);
        const QString under = list->topLevelItem(1)->text(0);
        ASSERT_NE(current, under);
        tvr::platform::ScopedPopupMenuRunner runner(
            [](QWidget*, const QPoint&, const std::vector<tvr::platform::PopupMenuItem>&) {
                return CChannelEditDlg::kDeleteCommand;
            });
        m_ui.answers.push_back(tvr::app::IDYES);
        Key(list, key, key == Qt::Key_F10 ? Qt::ShiftModifier : Qt::NoModifier);
        ASSERT_FALSE(m_ui.boxes.empty()) << "the deletion is asked";
        EXPECT_TRUE(QString::fromStdString(m_ui.boxes.back().text).contains(current));
        ASSERT_EQ(list->topLevelItemCount(), rows - 1);
        bool kept = false;
        for (int r = 0; r < list->topLevelItemCount(); ++r) {
            EXPECT_NE(list->topLevelItem(r)->text(0), current);
            kept = kept || list->topLevelItem(r)->text(0) == under;
        }
        EXPECT_TRUE(kept);
        dialog.reject();
    }
}

// A dark desktop's palette as a dark theme sets it: light texts on dark windows and lists.
QPalette DarkDesktop()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    return dark;
}

// In a dark palette the title strip's texts keep a contrast of 4.5 to 1 against the strip; the variable
// list turns dark with the desktop, its header as readable, and light again with it.
TEST_P(AccessibleProgram, TitleStripAndListsReadInADarkPalette)
{
    const QPalette dark = DarkDesktop();
    const QPalette previous = QApplication::palette();
    QApplication::setPalette(dark);
    Settle();
    CTVRTitleDialog& title = Record().GetTitleDialog();
    title.SetTitle("Demo");
    title.update();
    Settle();
    const QImage picture = title.grab().toImage();
    CTVRSpreadsheet& variables = Record().GetVariableDialog().GetGrid();
    const QImage list = variables.viewport()->grab().toImage();
    QApplication::setPalette(previous);
    Settle();
    const QImage light = variables.viewport()->grab().toImage();
    const QRgb back = picture.pixel(2, picture.height() - 3);
    auto ref = [](QRgb c) { return static_cast<COLORREF>(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16)); };
    // The strongest pixel of the title (left half) and of the lines (right quarter).
    double titleBest = 1.0;
    double linesBest = 1.0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const double ratio = tvr::curvewnd::ContrastRatio(ref(picture.pixel(x, y)), ref(back));
            if (x < picture.width() / 2) titleBest = std::max(titleBest, ratio);
            if (x > picture.width() * 3 / 4) linesBest = std::max(linesBest, ratio);
        }
    }
    EXPECT_GE(titleBest, 4.5);
    EXPECT_GE(linesBest, 4.5);

    // The list: its commonest colour is its ground, dark now and light again after; the header (its top
    // rows) holds a text of 4.5 to 1 against its ground.
    const auto ground = [&](const QImage& image, int top, int bottom) {
        std::map<QRgb, int> count;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.width(); ++x) ++count[image.pixel(x, y)];
        return std::max_element(count.begin(), count.end(),
                                [](auto& a, auto& b) { return a.second < b.second; })
            ->first;
    };
    const auto best = [&](const QImage& image, int top, int bottom, QRgb under) {
        double most = 1.0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.width(); ++x)
                most = std::max(most, tvr::curvewnd::ContrastRatio(ref(image.pixel(x, y)), ref(under)));
        return most;
    };
    const int header = variables.GetHeaderHeight();
    const QRgb cells = ground(list, header + 1, list.height());
    EXPECT_LT(tvr::curvewnd::RelativeLuminance(ref(cells)), 0.2) << std::hex << cells;
    EXPECT_GE(best(list, 0, header, ground(list, 0, header)), 4.5);
    EXPECT_GT(tvr::curvewnd::RelativeLuminance(ref(ground(light, header + 1, light.height()))), 0.5);
}

// The commonest colour of the rows of a picture: its ground.
QRgb GroundOf(const QImage& image, int top, int bottom)
{
    std::map<QRgb, int> count;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x) ++count[image.pixel(x, y)];
    return std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })
        ->first;
}

COLORREF RefOf(QRgb c) { return static_cast<COLORREF>(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16)); }

// The desktop turning dark while the program runs: the channel pane's ground around the tree and its
// buttons turns dark with it, and light again after.
TEST_P(AccessibleProgram, ChannelPaneFollowsTheDesktopIntoTheDark)
{
    if (!Record().IsChTreeShown()) {
        ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, ID_SHOW_CHANNEL_TREE));
    }
    Settle();
    CTVRChannelTree& pane = Record().GetChannelTree();
    // The pane's own pixels: those no child covers.
    const auto ground = [&pane](const QImage& image) {
        std::map<QRgb, int> count;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                bool covered = false;
                for (QWidget* child : pane.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                    covered = covered || (child->isVisible() && child->geometry().contains(x, y));
                if (!covered) ++count[image.pixel(x, y)];
            }
        if (count.empty()) return QRgb(0);
        return std::max_element(count.begin(), count.end(),
                                [](auto& a, auto& b) { return a.second < b.second; })
            ->first;
    };
    const QPalette previous = QApplication::palette();
    QApplication::setPalette(DarkDesktop());
    Settle();
    const QRgb dark = ground(pane.grab().toImage().convertToFormat(QImage::Format_RGB32));
    QApplication::setPalette(previous);
    Settle();
    const QRgb light = ground(pane.grab().toImage().convertToFormat(QImage::Format_RGB32));
    EXPECT_LT(tvr::curvewnd::RelativeLuminance(RefOf(dark)), 0.2) << std::hex << dark;
    EXPECT_GT(tvr::curvewnd::RelativeLuminance(RefOf(light)), 0.5) << std::hex << light;
}

// The desktop turning dark while the program runs: the comment turns dark with it, its text readable, and
// light again after.
TEST_P(AccessibleProgram, CommentFollowsTheDesktopIntoTheDark)
{
    const QPalette dark = DarkDesktop();
    QPlainTextEdit* comment = Record().GetCommentDialog().GetEdit();
    comment->setPlainText("Measured on the test bench");
    Settle();
    const QPalette previous = QApplication::palette();
    QApplication::setPalette(dark);
    Settle();
    const QImage inDark = comment->viewport()->grab().toImage();
    QApplication::setPalette(previous);
    Settle();
    const QImage inLight = comment->viewport()->grab().toImage();
    const QRgb ground = GroundOf(inDark, 0, inDark.height());
    EXPECT_LT(tvr::curvewnd::RelativeLuminance(RefOf(ground)), 0.2) << std::hex << ground;
    double text = 1.0;
    for (int y = 0; y < inDark.height(); ++y)
        for (int x = 0; x < inDark.width(); ++x)
            text = std::max(text, tvr::curvewnd::ContrastRatio(RefOf(inDark.pixel(x, y)), RefOf(ground)));
    EXPECT_GE(text, 4.5);
    EXPECT_GT(tvr::curvewnd::RelativeLuminance(RefOf(GroundOf(inLight, 0, inLight.height()))), 0.5);
}

// The curve window's picture for the clipboard, by its keyboard road: the context menu (Shift+F10), its
// copy item (submenus searched too), Return in the size dialog.
QImage CopiedCurves(CTVRCurveWnd& curves)
{
    QGuiApplication::clipboard()->clear();
    const std::function<std::uint32_t(const std::vector<tvr::platform::PopupMenuItem>&)> copyItem =
        [&copyItem](const std::vector<tvr::platform::PopupMenuItem>& items) -> std::uint32_t {
        for (const auto& item : items) {
            const QString text = QString::fromStdString(item.text).remove('&');
            if (item.children.empty() && (text.contains("Clipboard") || text.contains("Zwischenablage")))
                return item.command;
            if (const std::uint32_t inside = copyItem(item.children)) return inside;
        }
        return 0;
    };
    tvr::platform::ScopedPopupMenuRunner runner(
        [&](QWidget*, const QPoint&, const std::vector<tvr::platform::PopupMenuItem>& items) {
            QTimer::singleShot(50, [] {
                if (QWidget* size = QApplication::activeModalWidget()) QTest::keyClick(size, Qt::Key_Return);
            });
            return copyItem(items);
        });
    curves.setFocus();
    QTest::keyClick(&curves, Qt::Key_F10, Qt::ShiftModifier);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
}

// The desktop turning dark: the curve window turns dark with it, its curves at 3:1 and its texts, the
// cursor's read-out and the value table at 4.5:1 against their grounds, in the colours its curve hit test
// looks for; the picture it copies keeps the recording's own colours, pixel for pixel.
TEST_P(AccessibleProgram, CurvesFollowTheDesktopIntoTheDarkAndCopyTheirOwnColours)
{
    CTVRCurveWnd& curves = Record().GetCurvesWindow();
    const QImage copiedInLight = CopiedCurves(curves);
    ASSERT_FALSE(copiedInLight.isNull());
    const QPalette dark = DarkDesktop();
    const QPalette previous = QApplication::palette();
    QApplication::setPalette(dark);
    Settle();
    curves.setFocus();
    QTest::keyClick(&curves, Qt::Key_M, Qt::ControlModifier);
    Settle();
    const QImage screen = curves.grab().toImage().convertToFormat(QImage::Format_RGB32);
    CTVRFlyingWnd* readout = curves.GetXAxis()->GetCursorReadout(1);
    ASSERT_NE(readout, nullptr);
    const QImage readoutPicture = readout->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QTest::keyClick(&curves, Qt::Key_M, Qt::ControlModifier);
    Settle();
    QTest::keyClick(&curves, Qt::Key_T, Qt::ControlModifier);
    Settle();
    auto* table = dynamic_cast<CTVRCurveTableDialog*>(curves.GetTableDialog());
    ASSERT_NE(table, nullptr);
    const QImage tablePicture =
        table->Grid().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QTest::keyClick(table, Qt::Key_Escape);
    Settle();
    const QImage copiedInDark = CopiedCurves(curves);
    // The colours the hit test looks for on the dark screen.
    std::vector<std::vector<COLORREF>> drawnColours;
    for (std::int32_t p = 0; p < curves.GetPaneCount(); ++p) {
        drawnColours.emplace_back();
        for (std::int32_t i = 0; i < curves.GetPane(p)->GetPlotCount(); ++i)
            drawnColours.back().push_back(curves.GetUniquePlotColor(curves.GetPane(p)->GetPlot(i)));
    }
    QApplication::setPalette(previous);
    Settle();

    ASSERT_GT(curves.GetPaneCount(), 0);
    const auto strongest = [](const QImage& image, const QRect& area, QRgb under) {
        double most = 1.0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                most = std::max(most, tvr::curvewnd::ContrastRatio(RefOf(image.pixel(x, y)), RefOf(under)));
        return most;
    };
    for (std::int32_t p = 0; p < curves.GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = curves.GetPane(p);
        const CTVRRect c = pane->GetPlot(0)->GetClipRect().GetNormalized();
        const QRect area(c.left + 2, c.top + 2, c.Width() - 4, c.Height() - 4);
        const QImage plotArea = screen.copy(area);
        const QRgb ground = GroundOf(plotArea, 0, plotArea.height());
        EXPECT_LT(tvr::curvewnd::RelativeLuminance(RefOf(ground)), 0.2) << std::hex << ground;
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            const COLORREF drawn = drawnColours[p][i];
            int pixels = 0;
            for (int y = 0; y < plotArea.height(); ++y)
                for (int x = 0; x < plotArea.width(); ++x)
                    pixels += (RefOf(plotArea.pixel(x, y)) == drawn) ? 1 : 0;
            EXPECT_GT(pixels, 20) << "the curve in the colour its hit test looks for, pane " << p;
            EXPECT_GE(tvr::curvewnd::ContrastRatio(drawn, RefOf(ground)), 3.0);
        }
    }
    const CTVRRect axis = curves.GetXAxis()->GetRect().GetNormalized();
    const QImage axisBand = screen.copy(QRect(axis.left, axis.top + 4, axis.Width(), axis.Height() - 4));
    const QRgb axisGround = GroundOf(axisBand, 0, axisBand.height());
    EXPECT_LT(tvr::curvewnd::RelativeLuminance(RefOf(axisGround)), 0.2) << std::hex << axisGround;
    EXPECT_GE(strongest(axisBand, axisBand.rect(), axisGround), 4.5);
    const QRgb readoutGround = GroundOf(readoutPicture, 1, readoutPicture.height() - 1);
    EXPECT_LT(tvr::curvewnd::RelativeLuminance(RefOf(readoutGround)), 0.2) << std::hex << readoutGround;
    EXPECT_GE(strongest(readoutPicture, readoutPicture.rect().adjusted(1, 1, -1, -1), readoutGround), 4.5);
    const QRgb tableGround = GroundOf(tablePicture, 0, tablePicture.height());
    EXPECT_LT(tvr::curvewnd::RelativeLuminance(RefOf(tableGround)), 0.2) << std::hex << tableGround;
    EXPECT_GE(strongest(tablePicture, tablePicture.rect(), tableGround), 4.5);
    EXPECT_EQ(copiedInDark, copiedInLight);
}

// The colours of a picture's pixels where `keep` says, with how many pixels have each.
std::map<COLORREF, int> ColoursWhere(const QImage& image,
                                     const std::function<bool(int r, int g, int b)>& keep)
{
    std::map<COLORREF, int> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (keep(qRed(c), qGreen(c), qBlue(c))) ++colours[RefOf(c)];
        }
    return colours;
}

// A recording's own dark colours on a dark desktop: its navy curve and the faces of its dark red 3D bars
// stand out from the dark plot area by 3:1 on the screen, the faces still told apart; the picture it
// copies keeps the stored colours, and so do its settings.
TEST_P(AccessibleProgram, RecordingsOwnDarkColoursStandOutOnADarkDesktop)
{
    constexpr COLORREF kNavy = 0x800000;
    constexpr COLORREF kDarkRed = 0x000080;
    // The axis record (id 104, version 7): 0 to 100 C in the first pane. The plot records (id 103, version
    // 7) of both channels on it: "Temp" a line, "Press" 3D bars.
    Bytes axis;
    axis.Str8("C").U16(0).U16(0).U8(0).F64(0.0).F64(100.0).F64(25.0).U8(0).U8(0).U8(0).U32(0);
    axis.U8(0).U8(0).F64(0.0).U8(0).U16(0);
    const auto plot = [](const char* name, std::uint16_t index, std::uint8_t style, COLORREF colour) {
        Bytes p;
        p.Str8(name).Str8("Plant").U16(index).U16(0).U16(0).U8(style).U8(0).U8(0).U32(colour).U8(1).U8(0);
        p.U8(0).U16(0xFFFF).U8(1).U8(1).U16(2).U32(0).U16(0);
        return Bytes().Block(103, p);
    };
    const std::string path = m_tmp.Path() + "/dark-colours.kmd";
    ASSERT_TRUE(Bytes::File()
                    .Raw(ChannelHeader(0, "Temp", "Plant", "C", 1.0))
                    .Raw(ChannelHeader(1, "Press", "Plant", "C", 1.0))
                    .Raw(Doubles(0, {60, 65, 70, 75, 80, 85, 90, 95}))
                    .Raw(Doubles(1, {20, 30, 40, 30, 20, 30, 40, 30}))
                    .Raw(tvr::test::PlainWindowBlock(tvr::test::kLying))
                    .Block(104, axis)
                    .Raw(plot("Temp", 0, 0, kNavy))
                    .Raw(plot("Press", 1, 5, kDarkRed))
                    .WriteTo(path));
    m_ui.choices.push_back({tvr::app::FileChoice::Result::Chosen, CTVRString(path.c_str())});
    ASSERT_TRUE(tvr::test::PickMenuItem(*m_frame, ID_FILE_OPEN));
    Settle();
    CTVRCurveWnd& curves = Curves();
    ASSERT_GT(curves.GetPaneCount(), 0);
    ASSERT_EQ(curves.GetPane(0)->GetPlotCount(), 2);
    const QImage copiedInLight = CopiedCurves(curves);
    const QPalette previous = QApplication::palette();
    QApplication::setPalette(DarkDesktop());
    Settle();
    const QImage screen = curves.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage copiedInDark = CopiedCurves(curves);
    QApplication::setPalette(previous);
    Settle();

    const CTVRRect c = curves.GetPane(0)->GetPlot(0)->GetClipRect().GetNormalized();
    const QImage plotArea = screen.copy(QRect(c.left + 2, c.top + 2, c.Width() - 4, c.Height() - 4));
    // The bars stand in the lower half, the curve runs above them: the top rows are ground but for it.
    const COLORREF ground = RefOf(GroundOf(plotArea, 0, plotArea.height() / 4));
    EXPECT_LT(tvr::curvewnd::RelativeLuminance(ground), 0.2) << std::hex << ground;
    // Blue pixels are the curve's, red ones the bars' faces (a face: a colour of many pixels).
    const auto blue = ColoursWhere(plotArea, [](int r, int g, int b) { return b > r + 30 && b > g + 30; });
    const auto red = ColoursWhere(plotArea, [](int r, int g, int b) { return r > g + 30 && r > b + 30; });
    int curve = 0;
    for (const auto& [colour, pixels] : blue) {
        curve += pixels;
        EXPECT_GE(tvr::curvewnd::ContrastRatio(colour, ground), 3.0) << std::hex << colour;
    }
    EXPECT_GT(curve, 50) << "the curve is seen";
    std::set<COLORREF> faces;
    for (const auto& [colour, pixels] : red) {
        if (pixels < 40) continue;
        faces.insert(colour);
        EXPECT_GE(tvr::curvewnd::ContrastRatio(colour, ground), 3.0) << std::hex << colour;
    }
    EXPECT_GE(faces.size(), 3u) << "front, side and top told apart";

    // The copied pictures hold the stored colours, the same in the dark as in the light.
    ASSERT_FALSE(copiedInLight.isNull());
    EXPECT_EQ(copiedInDark, copiedInLight);
    EXPECT_GT(
        ColoursWhere(copiedInLight, [](int r, int g, int b) { return r == 0 && g == 0 && b == 128; }).size(),
        0u);
    EXPECT_GT(
        ColoursWhere(copiedInLight, [](int r, int g, int b) { return r == 128 && g == 0 && b == 0; }).size(),
        0u);
    EXPECT_EQ(curves.GetPane(0)->GetPlot(0)->GetDrawColor(), kNavy);
    EXPECT_EQ(curves.GetPane(0)->GetPlot(1)->GetDrawColor(), kDarkRed);
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, AccessibleProgram, ::testing::Values("de_AT.UTF-8", "en_US.UTF-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(0, 2);
                         });

}  // namespace
