// Every window and dialog the program opens, reached the way a user reaches it, in a German and an
// English session at the default font: every child inside its window, no cut text, grid columns as wide
// as their texts, the channel parameter editor over its cell, and every text in the session's language.
// The curve window's two modeless dialogs are looked at with 1, 8 and 40 curves, in simple and
// differential measuring, with and without statistics.
#include "app/channel_edit_dlg.h"
#include "app/commands.h"
#include "app/install_dialogs.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/main_frame.h"
#include "controls/edit_ctrl.h"
#include "controls/list_ctrl.h"
#include "controls/spreadsheet.h"
#include "curvewnd/cursor_values_dlg.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/value_table_dlg.h"
#include "curvewnd/y_axis.h"
#include "foundation/variable.h"
#include "platform/qt/popup_menu.h"
#include "recordwnd/record_wnd.h"
#include "recordwnd/variable_dialog.h"
#include "tests/block_builder.h"
#include "tests/program_start.h"
#include "tests/dialog_fit.h"
#include "tests/private_environment.h"
#include "tests/program_menus.h"
#include "tests/recording_blocks.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QHeaderView>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using tvr::test::Bytes;
using tvr::test::ChannelHeader;
using tvr::test::ScriptedUi;
using namespace tvr::app;
namespace fs = std::filesystem;

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

struct Session {
    const char* name;
    std::int32_t language;
    const char* locale;
};
constexpr Session kSessions[] = {{"German", 0, "de_DE.UTF-8"}, {"English", 1, "en_US.UTF-8"}};

void Settle()
{
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Everything a user sees of the window fits and speaks the session's language; `grids`: the grids'
// columns are looked at too.
void ExpectFits(QWidget& window, std::int32_t language, bool grids)
{
    SCOPED_TRACE(window.metaObject()->className());
    for (const std::string& problem : tvr::test::FitProblems(window)) ADD_FAILURE() << problem;
    for (const std::string& problem : tvr::test::LanguageProblems(window, language)) ADD_FAILURE() << problem;
    if (!grids) return;
    // The grid has no meta object of its own: findChildren<CTVRSpreadsheet*> would find every scroll area.
    for (QAbstractScrollArea* area : window.findChildren<QAbstractScrollArea*>()) {
        auto* grid = dynamic_cast<CTVRSpreadsheet*>(area);
        if (grid == nullptr || !grid->isVisibleTo(&window)) continue;
        for (const std::string& problem : tvr::test::GridColumnProblems(*grid)) ADD_FAILURE() << problem;
    }
}

// The in-place editor of the channel parameter dialog opens over the cell that was double-clicked.
void ExpectEditorOverItsCell(CChannelEditDlg& dialog)
{
    CTVRListCtrl& list = *dialog.GetList();
    ASSERT_GT(list.topLevelItemCount(), 0);
    // Column 2 of a time axis edits in a dialog of its own, not in place.
    for (const int column : {0, 1, 3, 4, 5}) {
        SCOPED_TRACE(column);
        const QRect item = list.visualItemRect(list.topLevelItem(0));
        const int left = list.header()->sectionViewportPosition(column);
        if (left + list.columnWidth(column) > list.viewport()->width()) break;  // scrolled out of view
        list.SetLastMousePoint(left + 3, item.center().y());
        dialog.OnDoubleClick();
        const CTVREditCtrl* editor = dialog.GetEditor();
        ASSERT_TRUE(editor != nullptr && editor->isVisible());
        const QRect cell(list.viewport()->mapToGlobal(QPoint(left, item.top())),
                         QSize(list.columnWidth(column), item.height()));
        const QRect shown(editor->mapToGlobal(QPoint(0, 0)), editor->size());
        EXPECT_TRUE(cell.contains(shown))
            << "editor " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height()
            << " over the cell " << cell.x() << "," << cell.y() << " " << cell.width() << "x"
            << cell.height();
        EXPECT_GE(shown.width(), cell.width() - 4);
        QTest::keyClick(editor->GetEditControl(), Qt::Key_Escape);
    }
}

// The cursor dialog is sized to its table: all columns, no room beside them, every row reachable, and it
// is never taller than the curve window.
void ExpectWholeTable(CTVRCursorDialog& dialog, const CTVRCurveWnd& window)
{
    const CTVRGridGeometry::Extent extent = dialog.Grid().GetTableExtent(true);
    const QWidget* area = dialog.Grid().viewport();
    EXPECT_GE(area->width(), extent.width) << "columns lie outside the cursor dialog";
    EXPECT_LE(dialog.height(), window.height()) << "the cursor dialog is taller than its curve window";
    for (const std::string& problem : tvr::test::GridReachProblems(dialog.Grid(), true))
        ADD_FAILURE() << problem;
}

// Looks at each modal dialog once it has been on screen for a moment, then closes it.
class ModalInspector {
public:
    explicit ModalInspector(std::function<void(QDialog&)> inspect) : m_inspect(std::move(inspect))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) return;
            if (dialog != m_seen) {
                m_seen = dialog;
                return;  // its layout settles first
            }
            m_seen = nullptr;
            ++inspected;
            m_inspect(*dialog);
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
        m_timer.start(10);
    }
    int inspected = 0;
    bool accept = false;  // closes with OK instead of Cancel

private:
    std::function<void(QDialog&)> m_inspect;
    QDialog* m_seen = nullptr;
    QTimer m_timer;
};

// The program as it starts on a recording given on the command line, in the session's language.
class Program {
public:
    Program(const std::string& root, const Session& session, int curves)
        : m_root(root),
          m_env(root, {.locale = session.locale, .privateTmp = true}),
          m_inspector([language = session.language](QDialog& dialog) {
              ExpectFits(dialog, language, true);
              if (auto* channels = dynamic_cast<CChannelEditDlg*>(&dialog))
                  ExpectEditorOverItsCell(*channels);
          })
    {
        fs::create_directories(root + "/tmp");
        // Every curve a channel of its own unit (a pane each), 2000 samples 1 ms apart with decimals.
        Bytes file = Bytes::File();
        for (int c = 0; c < curves; ++c) {
            const std::string name = "Kanal " + std::to_string(c + 1);
            const std::string unit = "u" + std::to_string(c % 4);
            file.Raw(ChannelHeader(static_cast<std::uint16_t>(c), name.c_str(), "", unit.c_str(), 0.001));
        }
        for (int c = 0; c < curves; ++c) {
            Bytes values;
            for (int i = 0; i < 2000; ++i) values.F64(12.5 * c + 0.125 * (i % 97));
            file.Raw(Bytes().DataBlock(34, static_cast<std::uint16_t>(c), values));
        }
        file.WriteTo(RecordingPath());

        m_app.SetUiServices(&m_ui);
        m_started = tvr::test::StartProgramFrame(m_app, m_frame, {RecordingPath()}, QSize(1000, 700));
        Settle();
    }
    ~Program() { m_frame.reset(); }

    std::string RecordingPath() const { return m_root + "/recording.kmd"; }
    bool Started() const { return m_started; }
    CTVRRecordWnd& Record() { return m_app.m_pView->GetRecordWnd(); }
    CTVRCurveWnd& Curves() { return Record().GetCurvesWindow(); }
    QAction* MenuAction(std::uint32_t id) const { return tvr::test::FindMenuAction(*m_frame, id); }
    void CurvesMenuCommand(std::uint32_t command)
    {
        EXPECT_TRUE(tvr::test::ChooseFromCurvesMenu(Curves(), command, Settle))
            << "no enabled item " << command;
    }

    std::string m_root;
    tvr::test::PrivateEnvironment m_env;
    // From the first start on, each modal dialog is looked at and closed.
    ModalInspector m_inspector;
    ScriptedUi m_ui;
    CKalmoranApp m_app;
    std::unique_ptr<CMainFrame> m_frame;
    bool m_started = false;
};

class DialogFit : public ::testing::Test {
protected:
    DialogFit() { tvr::test::EnsureWidgetApplication(); }
    tvr::test::TempDir m_tmp{"dialog-fit"};
};

TEST_F(DialogFit, EveryDialogOfTheMenusAndTheCurveWindowInBothLanguages)
{
    for (const Session& session : kSessions) {
        SCOPED_TRACE(session.name);
        Program program(m_tmp.Path() + "/" + session.name, session, 8);
        ASSERT_TRUE(program.Started());
        ASSERT_EQ(program.m_app.m_language, session.language);
        ModalInspector& inspector = program.m_inspector;
        EXPECT_EQ(inspector.inspected, 1);  // the first start's file types
        ExpectFits(*program.m_frame, session.language, false);

        struct Row {
            std::uint32_t command;
            bool inMenu;  // false: a command without a menu item, sent as the menu would
        };
        const Row rows[] = {
            {ID_APP_ABOUT, true},           {ID_FILE_TYPES, true},          {ID_LANGUAGE, true},
            {ID_ASCII_SAVE_OPTIONS, true},  {ID_ASCII_LOAD_OPTIONS, false}, {ID_CHANNEL_PARAMETERS, true},
            {ID_FILE_SAVE_SELECTIVE, true}, {ID_FILE_OPEN_SELECTIVE, true},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.command);
            FileChoice choice;
            choice.result = FileChoice::Result::Chosen;
            choice.path = program.RecordingPath().c_str();
            program.m_ui.choices = {choice};
            const int before = inspector.inspected;
            if (row.inMenu) {
                QAction* action = program.MenuAction(row.command);
                ASSERT_NE(action, nullptr);
                action->trigger();
            } else {
                program.m_frame->OnCommand(row.command);
            }
            Settle();
            EXPECT_GT(inspector.inspected, before);
        }

        // The curve window's modal dialogs: the clipboard size and, by a double click, the Y axis.
        int before = inspector.inspected;
        program.CurvesMenuCommand(CTVRCurveWnd::kCmdCopyToClipboard);
        EXPECT_EQ(inspector.inspected, before + 1);
        before = inspector.inspected;
        const CTVRRect axis = program.Curves().GetPane(0)->GetYAxis(0)->GetRect();
        QTest::mouseDClick(&program.Curves(), Qt::LeftButton, {},
                           QPoint((axis.left + axis.right) / 2, (axis.top + axis.bottom) / 2));
        Settle();
        EXPECT_EQ(inspector.inspected, before + 1);

        // The variable viewer from the variable list's menu.
        program.m_app.GetDocument()->GetRecord().GetVariables().SetString("Datum", "14.03.2024");
        program.MenuAction(ID_SHOW_VALUES)->trigger();
        Settle();
        CTVRSpreadsheet& variables = program.Record().GetVariableDialog().GetGrid();
        ASSERT_TRUE(variables.isVisible());
        QTest::mouseClick(variables.viewport(), Qt::LeftButton, {}, QPoint(20, 25));
        tvr::platform::ScopedPopupMenuRunner runner(
            [](QWidget*, const QPoint&, const std::vector<tvr::platform::PopupMenuItem>&) { return 49014u; });
        before = inspector.inspected;
        QTest::mouseClick(variables.viewport(), Qt::RightButton, {}, QPoint(20, 25));
        Settle();
        EXPECT_EQ(inspector.inspected, before + 1);
    }
}

TEST_F(DialogFit, CursorDialogAndValueTableWithOneEightAndFortyCurves)
{
    for (const Session& session : kSessions) {
        for (const int curves : {1, 8, 40}) {
            SCOPED_TRACE(::testing::Message() << session.name << ", " << curves << " curves");
            Program program(m_tmp.Path() + "/" + session.name + std::to_string(curves), session, curves);
            ASSERT_TRUE(program.Started());
            CTVRCurveWnd& window = program.Curves();
            ASSERT_EQ(window.GetPlotCount(), curves);

            program.CurvesMenuCommand(CTVRCurveWnd::kCmdShowAsTable);
            auto* table = dynamic_cast<CTVRCurveTableDialog*>(window.GetTableDialog());
            ASSERT_TRUE(table != nullptr && table->isVisible());
            {
                SCOPED_TRACE("value table");
                ExpectFits(*table, session.language, true);
            }

            program.CurvesMenuCommand(CTVRCurveWnd::kCmdSimpleMeasure);
            ASSERT_EQ(window.GetMeasureMode(), 1);
            {
                SCOPED_TRACE("value table, simple measuring");
                ExpectFits(*table, session.language, true);
            }
            program.CurvesMenuCommand(CTVRCurveWnd::kCmdSimpleMeasure);

            program.CurvesMenuCommand(CTVRCurveWnd::kCmdDifferentialMeasure);
            ASSERT_EQ(window.GetMeasureMode(), 2);
            auto* cursors = dynamic_cast<CTVRCursorDialog*>(window.GetCursorDialog());
            ASSERT_TRUE(cursors != nullptr && cursors->isVisible());
            for (const bool statistics : {false, true}) {
                SCOPED_TRACE(statistics ? "cursor dialog with statistics" : "cursor dialog");
                if (statistics) cursors->OnCommand49046();
                Settle();
                ExpectFits(*cursors, session.language, true);
                ExpectWholeTable(*cursors, window);
            }
            {
                SCOPED_TRACE("value table, differential measuring");
                ExpectFits(*table, session.language, true);
            }
        }
    }
}

// A main window made smaller leaves a curve window lower than the dialogs' tables: the rows scroll, and
// the last of them (the cursor dialog's X row) can be scrolled to with the bar.
TEST_F(DialogFit, CursorDialogAndValueTableInACurveWindowLowerThanTheirTables)
{
    struct Case {
        const char* name;
        QSize frame;
        int curves;
    };
    const Case cases[] = {
        {"700 x 450, 8 curves", {700, 450}, 8},
        {"640 x 420, 12 curves", {640, 420}, 12},
        {"800 x 560, 20 curves", {800, 560}, 20},
        {"1024 x 700, 40 curves", {1024, 700}, 40},
    };
    for (const Session& session : kSessions) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << session.name << ", " << c.name);
            Program program(m_tmp.Path() + "/low-" + session.name + std::to_string(c.curves), session,
                            c.curves);
            ASSERT_TRUE(program.Started());
            program.m_frame->resize(c.frame);
            Settle();
            CTVRCurveWnd& window = program.Curves();

            program.CurvesMenuCommand(CTVRCurveWnd::kCmdShowAsTable);
            auto* table = dynamic_cast<CTVRCurveTableDialog*>(window.GetTableDialog());
            ASSERT_TRUE(table != nullptr && table->isVisible());
            Settle();
            {
                SCOPED_TRACE("value table");
                ExpectFits(*table, session.language, true);
                // Sized to its table unless held at its smallest width.
                const bool sizedToTable = table->width() > table->minimumWidth();
                for (const std::string& problem : tvr::test::GridReachProblems(table->Grid(), sizedToTable))
                    ADD_FAILURE() << problem;
            }

            program.CurvesMenuCommand(CTVRCurveWnd::kCmdDifferentialMeasure);
            ASSERT_EQ(window.GetMeasureMode(), 2);
            auto* cursors = dynamic_cast<CTVRCursorDialog*>(window.GetCursorDialog());
            ASSERT_TRUE(cursors != nullptr && cursors->isVisible());
            // The case is one of a table higher than the curve window.
            EXPECT_GT(cursors->Grid().GetTableExtent(true).height + cursors->GetMenuBar()->height(),
                      window.height());
            for (const bool statistics : {false, true}) {
                SCOPED_TRACE(statistics ? "cursor dialog with statistics" : "cursor dialog");
                if (statistics) cursors->GetAction(CTVRCursorDialog::kCommandStatistics)->trigger();
                Settle();
                ExpectFits(*cursors, session.language, true);
                ExpectWholeTable(*cursors, window);
            }
        }
    }
}

// A table is text and pastes as text anywhere; a picture is offered as pictures only, or a mail or a text
// field would take its SVG source.
TEST_F(DialogFit, EveryCopyOffersTheTypesOfWhatItCopies)
{
    Program program(m_tmp.Path() + "/copies", kSessions[1], 2);
    ASSERT_TRUE(program.Started());
    CTVRCurveWnd& window = program.Curves();
    struct Row {
        const char* name;
        std::function<void()> copy;
        QStringList richer;
        bool text;
    };
    const Row rows[] = {
        {"the curve picture",
         [&] {
             program.m_inspector.accept = true;  // the picture size as offered
             program.CurvesMenuCommand(CTVRCurveWnd::kCmdCopyToClipboard);
             program.m_inspector.accept = false;
         },
         {QStringLiteral("image/svg+xml"), QStringLiteral("application/x-qt-image")},
         false},
        {"the cursor values as CSV",
         [&] {
             program.CurvesMenuCommand(CTVRCurveWnd::kCmdDifferentialMeasure);
             auto* cursors = dynamic_cast<CTVRCursorDialog*>(window.GetCursorDialog());
             ASSERT_NE(cursors, nullptr);
             cursors->GetAction(CTVRCursorDialog::kCommandCsvClipboard)->trigger();
         },
         {QStringLiteral("text/csv")},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QGuiApplication::clipboard()->clear();
        row.copy();
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(mime, nullptr);
        for (const QString& format : row.richer) EXPECT_TRUE(mime->hasFormat(format)) << format.toStdString();
        EXPECT_EQ(mime->hasText(), row.text);
        EXPECT_EQ(mime->text().isEmpty(), !row.text);
        for (const QString& format : mime->formats()) {
            const bool picture = format.startsWith(QStringLiteral("image/")) ||
                                 format == QStringLiteral("application/x-qt-image");
            EXPECT_TRUE(row.text || picture) << format.toStdString();
        }
    }
}

}  // namespace
