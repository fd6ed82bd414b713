// The program's windows and dialogs reached the way a user reaches them: the main frame with the view,
// the record window and its curve window, as the program builds them, on a recording opened like a file
// from the command line; menu items, the curve window's context menu, a double click on a Y axis and the
// grids' context menus. Modal dialogs are closed by a watcher as soon as they show.
#include "app/about_dlg.h"
#include "app/ascii_options_dlg.h"
#include "app/channel_edit_dlg.h"
#include "app/channel_sel_dialog.h"
#include "app/commands.h"
#include "app/file_types_dlg.h"
#include "app/install_dialogs.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/language_dlg.h"
#include "app/main_frame.h"
#include "app/save_selective_dlg.h"
#include "controls/spreadsheet.h"
#include "curvewnd/clipsize_dlg.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/general_page.h"
#include "curvewnd/options_sheet.h"
#include "curvewnd/y_axis.h"
#include "curvewnd/yaxis_dlg.h"
#include "foundation/variable.h"
#include "model/channel_list.h"
#include "platform/qt/popup_menu.h"
#include "recordwnd/channel_tree.h"
#include "recordwnd/record_wnd.h"
#include "recordwnd/values_dialog.h"
#include "recordwnd/variable_dialog.h"
#include "tests/block_builder.h"
#include "tests/program_start.h"
#include "tests/private_environment.h"
#include "tests/program_menus.h"
#include "tests/recording_blocks.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/tree_point.h"
#include "tests/widget_application.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QMenuBar>
#include <QMimeData>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <typeindex>
#include <vector>

using tvr::test::Bytes;
using tvr::test::ChannelHeader;
using tvr::test::Doubles;
using tvr::test::ScriptedUi;
using namespace tvr::app;
namespace fs = std::filesystem;

namespace {

// Closes every modal dialog as soon as it is the active one and notes its class.
class ModalWatcher {
public:
    ModalWatcher()
    {
        tvr::test::EnsureWidgetApplication();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* widget = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<QDialog*>(widget);
            // The progress of a long job (an open that takes longer on a busy or instrumented machine) is
            // left alone: declined, the open would be cancelled and asked again for as long as it runs.
            if (dialog == nullptr || dialog->objectName() == QStringLiteral("longJobDialog")) return;
            opened.emplace_back(typeid(*dialog));
            if (play) {
                // Played once: the user works the dialog and closes it.
                const std::function<void(QDialog&)> player = std::move(play);
                play = nullptr;
                player(*dialog);
                return;
            }
            dialog->reject();
        });
        m_timer.start(10);
    }
    std::vector<std::type_index> opened;
    std::function<void(QDialog&)> play;

private:
    QTimer m_timer;
};

class RunningProgram : public ::testing::Test {
protected:
    RunningProgram() : m_env(m_tmp.Path(), {.locale = "en_US.UTF-8", .privateTmp = true})
    {
        tvr::test::EnsureWidgetApplication();
        fs::create_directories(m_tmp.Path() + "/tmp");
        Bytes::File()
            .Raw(ChannelHeader(0, "Temp", "", "C", 1.0))
            .Raw(ChannelHeader(1, "Press", "", "bar", 1.0))
            .Raw(Doubles(0, {1, 2, 3, 4, 5}))
            .Raw(Doubles(1, {5, 4, 3, 2, 1}))
            .WriteTo(RecordingPath());

        m_app.SetUiServices(&m_ui);
        // No start picture (it stays for three seconds); the first start's file-types dialog is closed.
        EXPECT_TRUE(tvr::test::StartProgramFrame(m_app, m_frame, {RecordingPath()}, QSize(1000, 700)));
        Settle();
        m_watcher.opened.clear();
    }
    ~RunningProgram() override { m_frame.reset(); }

    std::string RecordingPath() const { return m_tmp.Path() + "/recording.kmd"; }
    static void Settle()
    {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    CTVRRecordWnd& Record() { return m_app.m_pView->GetRecordWnd(); }
    CTVRCurveWnd& Curves() { return Record().GetCurvesWindow(); }
    QAction* MenuAction(std::uint32_t id) const { return tvr::test::FindMenuAction(*m_frame, id); }
    // A right click in the middle of the curves window, answering its context menu with `command`.
    void CurvesMenuCommand(std::uint32_t command)
    {
        EXPECT_TRUE(tvr::test::ChooseFromCurvesMenu(Curves(), command, Settle))
            << "no enabled item " << command;
    }

    tvr::test::TempDir m_tmp{"windows"};
    tvr::test::PrivateEnvironment m_env;
    ModalWatcher m_watcher;
    ScriptedUi m_ui;
    CKalmoranApp m_app;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(RunningProgram, MenuCommandsOpenTheirDialogs)
{
    ASSERT_EQ(Curves().GetPlotCount(), 2);
    struct Row {
        std::uint32_t command;
        std::type_index dialog;
        bool inMenu;  // false: a command without a menu item, sent as the menu would
    };
    const Row rows[] = {
        {ID_APP_ABOUT, typeid(CAboutDlg), true},
        {ID_FILE_TYPES, typeid(CDialogOptions), true},
        {ID_LANGUAGE, typeid(CTVRLanguageDialog), true},
        {ID_ASCII_SAVE_OPTIONS, typeid(CSaveASCIIDlg), true},
        {ID_ASCII_LOAD_OPTIONS, typeid(CLoadASCIIDlg), false},
        {ID_CHANNEL_PARAMETERS, typeid(CChannelEditDlg), true},
        {ID_FILE_SAVE_SELECTIVE, typeid(CSaveSelectiveDlg), true},
        {ID_FILE_OPEN_SELECTIVE, typeid(CTVRChannelSelDialog), true},
        {ID_CURVE_OPTIONS, typeid(CTVRBackSheet), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        m_watcher.opened.clear();
        FileChoice choice;
        choice.result = FileChoice::Result::Chosen;
        choice.path = RecordingPath().c_str();
        m_ui.choices = {choice};
        if (row.inMenu) {
            QAction* action = MenuAction(row.command);
            ASSERT_NE(action, nullptr);
            action->trigger();
        } else {
            m_frame->OnCommand(row.command);
        }
        ASSERT_FALSE(m_watcher.opened.empty());
        EXPECT_EQ(m_watcher.opened.front(), row.dialog);
    }
}

TEST_F(RunningProgram, CurveWindowOpensItsDialogs)
{
    CurvesMenuCommand(CTVRCurveWnd::kCmdShowAsTable);
    ASSERT_NE(Curves().GetTableDialog(), nullptr);
    EXPECT_TRUE(Curves().GetTableDialog()->isVisible());

    CurvesMenuCommand(CTVRCurveWnd::kCmdDifferentialMeasure);
    EXPECT_EQ(Curves().GetMeasureMode(), 2);
    ASSERT_NE(Curves().GetCursorDialog(), nullptr);
    EXPECT_TRUE(Curves().GetCursorDialog()->isVisible());

    m_watcher.opened.clear();
    CurvesMenuCommand(CTVRCurveWnd::kCmdCopyToClipboard);
    ASSERT_EQ(m_watcher.opened.size(), 1u);
    EXPECT_EQ(m_watcher.opened.front(), std::type_index(typeid(CTVRClipDialog)));

    m_watcher.opened.clear();
    CurvesMenuCommand(CTVRCurveWnd::kCmdWindowSettings);
    ASSERT_EQ(m_watcher.opened.size(), 1u);
    EXPECT_EQ(m_watcher.opened.front(), std::type_index(typeid(CTVRBackSheet)));

    m_watcher.opened.clear();
    const CTVRRect axis = Curves().GetPane(0)->GetYAxis(0)->GetRect();
    QTest::mouseDClick(&Curves(), Qt::LeftButton, {},
                       QPoint((axis.left + axis.right) / 2, (axis.top + axis.bottom) / 2));
    Settle();
    ASSERT_EQ(m_watcher.opened.size(), 1u);
    EXPECT_EQ(m_watcher.opened.front(), std::type_index(typeid(CTVRYDialogReader)));
}

// The curve options from the View menu: what OK changes shows at once and counts as a change of the
// recording, as the other dialogs' changes do.
TEST_F(RunningProgram, CurveOptionsFromTheViewMenuChangeTheRecordingsDisplay)
{
    QAction* action = MenuAction(ID_CURVE_OPTIONS);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), QStringLiteral("Curve Window &Options..."));
    const bool grid = Curves().GetSettings().GridVisible;
    ASSERT_FALSE(m_app.IsModified());
    m_watcher.play = [](QDialog& dialog) {
        auto& sheet = dynamic_cast<CTVRBackSheet&>(dialog);
        QTabBar* tabs = sheet.GetTabs()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QApplication::processEvents();
        auto* box = sheet.GetGeneralPage()->Controls().GetAs<QCheckBox>(CTVRBackPage::kGridShownId);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));  // on the box itself
        QTest::mouseClick(sheet.Controls().GetAs<QPushButton>(CTVRBackSheet::kOkId), Qt::LeftButton);
    };
    action->trigger();
    Settle();
    EXPECT_EQ(Curves().GetSettings().GridVisible, !grid);
    EXPECT_TRUE(m_app.IsModified());
}

TEST_F(RunningProgram, ClosingTheMainWindowEndsTheProgramWithCurveDialogsOpen)
{
    CurvesMenuCommand(CTVRCurveWnd::kCmdShowAsTable);
    CurvesMenuCommand(CTVRCurveWnd::kCmdDifferentialMeasure);
    ASSERT_TRUE(Curves().GetTableDialog() != nullptr && Curves().GetTableDialog()->isVisible());
    ASSERT_TRUE(Curves().GetCursorDialog() != nullptr && Curves().GetCursorDialog()->isVisible());

    // The program's event loop ends when the main window closes (or, failing that, a second later).
    QTimer::singleShot(0, m_frame.get(), [this] { m_frame->close(); });
    QTimer::singleShot(1000, qApp, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);

    // The program then destroys the frame, and with its curve window the dialogs go.
    m_frame.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        SCOPED_TRACE(typeid(*window).name());
        EXPECT_FALSE(window->isVisible());
    }
}

// Switching a pane of the record window rebuilds its splitters, which resizes the curves window several
// times: the curves are drawn once for the new size, and the picture on the screen is the one a fresh
// drawing gives, cursor lines included.
TEST_F(RunningProgram, SwitchingARecordPaneDrawsTheCurvesOnceAsFromScratch)
{
    CurvesMenuCommand(CTVRCurveWnd::kCmdDifferentialMeasure);
    ASSERT_EQ(Curves().GetMeasureMode(), 2);
    for (const std::uint32_t command :
         {ID_SHOW_VALUES, ID_SHOW_CHANNEL_TREE, ID_SHOW_COMMENT, ID_SHOW_VALUES, ID_SHOW_TITLE}) {
        SCOPED_TRACE(command);
        const std::int64_t paints = Curves().GetPendingCalls().paintBackBuffer;
        MenuAction(command)->trigger();
        Settle();
        EXPECT_EQ(Curves().GetPendingCalls().paintBackBuffer - paints, 1);
        const QImage shown = Curves().GetBackBuffer()->copy();

        Curves().RecalcLayout();
        const QImage fresh = Curves().GetBackBuffer()->copy();
        EXPECT_EQ(shown.size(), fresh.size());
        EXPECT_TRUE(shown == fresh);
    }
}

TEST_F(RunningProgram, RecordPanesOpenTheirGridMenus)
{
    m_app.GetDocument()->GetRecord().GetVariables().SetString("Datum", "14.03.2024");
    MenuAction(ID_SHOW_VALUES)->trigger();
    Settle();

    std::vector<std::uint32_t> offered;
    std::uint32_t answer = 0;
    bool opened = false;
    tvr::platform::ScopedPopupMenuRunner runner(
        [&](QWidget*, const QPoint&, const std::vector<tvr::platform::PopupMenuItem>& items) {
            opened = true;
            offered.clear();
            for (const tvr::platform::PopupMenuItem& item : items) offered.push_back(item.command);
            return answer;
        });
    // The value list has no command that would act: no menu.
    CTVRSpreadsheet& values = Record().GetValuesDialog().GetGrid();
    ASSERT_TRUE(values.isVisible());
    QTest::mouseClick(values.viewport(), Qt::RightButton, {}, QPoint(20, 25));
    Settle();
    EXPECT_FALSE(opened);

    // The variable viewer opens from the variable list's menu on the selected row; the recording opened
    // is read-only, so deleting is not offered.
    CTVRSpreadsheet& variables = Record().GetVariableDialog().GetGrid();
    ASSERT_TRUE(variables.isVisible());
    QTest::mouseClick(variables.viewport(), Qt::LeftButton, {}, QPoint(20, 25));
    answer = 49014;
    m_watcher.opened.clear();
    QTest::mouseClick(variables.viewport(), Qt::RightButton, {}, QPoint(20, 25));
    Settle();
    EXPECT_EQ(offered, std::vector<std::uint32_t>({49014}));
    ASSERT_EQ(m_watcher.opened.size(), 1u);
    EXPECT_EQ(m_watcher.opened.front(), std::type_index(typeid(CTVRShowVariableDialog)));
}

// Stepping to the next or previous recording of the folder (space and backspace on the view) lays the
// curves out and paints them once, and that one picture is the stepped-to recording's: painting again
// changes nothing.
TEST_F(RunningProgram, NextAndPreviousFilePaintTheCurvesOnce)
{
    Bytes::File()
        .Raw(ChannelHeader(0, "Temp", "", "C", 1.0))
        .Raw(ChannelHeader(1, "Press", "", "bar", 1.0))
        .Raw(Doubles(0, {9, 7, 8, 6, 9}))
        .Raw(Doubles(1, {-3, 4, -2, 2, 0}))
        .WriteTo(m_tmp.Path() + "/second.kmd");
    m_app.m_associations[0] = true;  // the folder's recordings are stepped through
    ASSERT_TRUE(m_app.m_pDocument->OnOpenDocument(RecordingPath().c_str()));
    Settle();
    struct Row {
        Qt::Key key;
        const char* file;
    };
    for (const Row& row : {Row{Qt::Key_Space, "second.kmd"}, Row{Qt::Key_Backspace, "recording.kmd"}}) {
        SCOPED_TRACE(row.file);
        const QImage before = Curves().GetBackBuffer()->copy();
        const std::int64_t paints = Curves().GetPendingCalls().paintBackBuffer;
        QTest::keyClick(m_app.m_pView, row.key);
        Settle();
        EXPECT_EQ(std::string(m_app.m_currentPath.View()), m_tmp.Path() + "/" + row.file);
        EXPECT_EQ(Curves().GetPendingCalls().paintBackBuffer - paints, 1);
        const QImage stepped = Curves().GetBackBuffer()->copy();
        EXPECT_NE(stepped, before);
        Curves().RecalcLayout();
        EXPECT_EQ(*Curves().GetBackBuffer(), stepped);
    }
}

// What the curves window and the channel tree show: the picture, each pane's Y axes (tick label texts, unit
// text, width) and the tree's rows with their ticks.
struct Shown {
    QImage picture;
    std::vector<std::string> axes;
    std::vector<std::string> tree;
};

Shown WhatIsShown(CTVRRecordWnd& record)
{
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    Shown shown;
    CTVRCurveWnd& curves = record.GetCurvesWindow();
    shown.picture = curves.GetBackBuffer()->copy();
    for (std::int32_t p = 0; p < curves.GetPaneCount(); ++p) {
        const CTVRCurvePane& pane = *curves.GetPane(p);
        for (std::int32_t a = 0; a < pane.GetYAxisCount(); ++a) {
            const CTVRYAxis& axis = *pane.GetYAxis(a);
            std::vector<CTVRString> labels;
            CTVRString unit;
            axis.FormatTickLabels(false, labels, unit);
            std::string row = std::to_string(p) + "/" + std::to_string(a) + " " + std::string(unit.View()) +
                              " w" + std::to_string(axis.GetAxisWidth()) + ":";
            for (const CTVRString& label : labels) row += " " + std::string(label.View());
            shown.axes.push_back(row);
        }
    }
    CTVRTreeCtrl& tree = *record.GetChannelTree().GetTreeCtrl();
    const auto rowOf = [](const QTreeWidgetItem* item) {
        return tvr::platform::FromQString(item->text(0)) +
               (item->checkState(0) == Qt::Checked ? " [x]" : " [ ]");
    };
    for (int g = 0; g < tree.topLevelItemCount(); ++g) {
        const QTreeWidgetItem* group = tree.topLevelItem(g);
        shown.tree.push_back(rowOf(group));
        for (int c = 0; c < group->childCount(); ++c) shown.tree.push_back("  " + rowOf(group->child(c)));
    }
    return shown;
}

// Opening a recording with the next-file key, the previous-file key or the channel selection's OK shows
// what its settings give when the window is built from them the long way (the channels added, then every
// plot made anew for the settings, as for plots of another recording, and the channels unticked before the
// step taken out): the same picture, the same axes and the same tree. Recordings without settings of their
// own, with a window record of another display kind or orientation, and with records of an axis and a plot;
// channels of three units, in two groups and alone; every channel ticked, or a channel and a whole group
// unticked in the tree before the key is pressed.
TEST_F(RunningProgram, OpenedRecordingsShowWhatTheirSettingsBuild)
{
    const auto channels = [] {
        return Bytes()
            .Raw(ChannelHeader(0, "Temp", "Hall", "C", 1.0))
            .Raw(ChannelHeader(1, "Press", "Hall", "bar", 1.0))
            .Raw(ChannelHeader(2, "Flow", "Pump", "l/s", 1.0))
            .Raw(ChannelHeader(3, "Outlet", "Pump", "C", 1.0))
            .Raw(ChannelHeader(4, "Level", "", "bar", 1.0))
            .Raw(Doubles(0, {21.5, 22.25, 23.0, 22.75, 21.0}))
            .Raw(Doubles(1, {0.0012, 0.0031, -0.0007, 0.0025, 0.0018}))
            .Raw(Doubles(2, {-340, 1250, 80, 3900, 15}))
            .Raw(Doubles(3, {60.5, 58.0, 61.25, 59.5, 60.0}))
            .Raw(Doubles(4, {7.5, 7.25, 7.0, 6.75, 6.5}));
    };
    // A window record (id 105, version 8) of the display kind and orientation given; no axis or plot records.
    const auto window = [](std::uint8_t kind, std::uint8_t orientation) {
        Bytes p;
        p.U32(0xFFFFFF).U32(0xF0F0F0).U32(0).U32(0).U32(0).U32(0xC0C0C0).U16(4).U16(6).U16(3).U16(60).U16(30);
        p.U8(0)
            .U8(0)
            .U8(0)
            .U8(kind)
            .U8(0)
            .U8(1)
            .U8(0)
            .U8(1)
            .U8(0)
            .U16(0xFFFF)
            .U16(0xFFFF)
            .U16(0xFFFF)
            .U8(0)
            .U8(orientation);
        p.Str8("");
        return Bytes().Block(105, p);
    };
    ASSERT_TRUE(Bytes::File().Raw(channels()).WriteTo(m_tmp.Path() + "/a-plain.kmd"));
    ASSERT_TRUE(Bytes::File()
                    .Raw(channels())
                    .Raw(window(CTVRCurveWnd::kKindBars, 0))
                    .WriteTo(m_tmp.Path() + "/b-bars.kmd"));
    ASSERT_TRUE(Bytes::File()
                    .Raw(channels())
                    .Raw(window(CTVRCurveWnd::kKindCurves, 1))
                    .WriteTo(m_tmp.Path() + "/c-turned.kmd"));
    // An axis record (id 104, version 7) in the first pane, 0 to 100 C in manual steps of 25, and the
    // record of the plot "Temp" (id 103, version 7) on it, drawn red.
    Bytes axis;
    axis.Str8("C").U16(0).U16(0).U8(0).F64(0.0).F64(100.0).F64(25.0).U8(0).U8(0).U8(0).U32(0);
    axis.U8(0).U8(0).F64(0.0).U8(0).U16(0);
    Bytes plot;
    plot.Str8("Temp").Str8("Hall").U16(0).U16(0).U16(0).U8(0).U8(0).U8(0).U32(0x0000FF).U8(1).U8(0).U8(0);
    plot.U16(0xFFFF).U8(1).U8(1).U16(2).U32(0).U16(0);
    ASSERT_TRUE(Bytes::File()
                    .Raw(channels())
                    .Raw(window(CTVRCurveWnd::kKindCurves, 0))
                    .Block(104, axis)
                    .Block(103, plot)
                    .WriteTo(m_tmp.Path() + "/d-axes.kmd"));
    m_app.m_associations[0] = true;  // the folder's recordings are stepped through
    ASSERT_TRUE(m_app.m_pDocument->OnOpenDocument(RecordingPath().c_str()));
    Settle();

    // The tree's selection as the step hands it over, noted before the key goes to the view.
    CTVRChannelList carried;
    // The user clicks the check boxes of the channel "Press" (in the group "Hall") and of the group "Pump"
    // as asked, then presses the key.
    const auto clickedThenKey = [this, &carried](bool press, bool pump, Qt::Key key) {
        if (!Record().GetChannelTree().isVisible()) {
            MenuAction(ID_SHOW_CHANNEL_TREE)->trigger();
            Settle();
        }
        CTVRTreeCtrl& tree = *Record().GetChannelTree().GetTreeCtrl();
        ASSERT_TRUE(tree.isVisible());
        const auto group = [&tree](const char* name) -> QTreeWidgetItem* {
            for (int g = 0; g < tree.topLevelItemCount(); ++g)
                if (tree.topLevelItem(g)->text(0) == name) return tree.topLevelItem(g);
            return nullptr;
        };
        QTreeWidgetItem* hall = group("Hall");
        ASSERT_NE(hall, nullptr);
        if (!hall->isExpanded())
            QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                              tvr::test::TreePoint(tree, hall, CTVRTreeCtrl::HitZone::Button));
        ASSERT_TRUE(hall->isExpanded());
        std::vector<QTreeWidgetItem*> clicked;
        for (int c = 0; c < hall->childCount() && press; ++c)
            if (hall->child(c)->text(0) == "Press") clicked.push_back(hall->child(c));
        if (pump) clicked.push_back(group("Pump"));
        ASSERT_EQ(clicked.size(), std::size_t{press} + std::size_t{pump});
        for (QTreeWidgetItem* item : clicked) {
            ASSERT_NE(item, nullptr);
            const Qt::CheckState before = item->checkState(0);
            QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                              tvr::test::TreePoint(tree, item, CTVRTreeCtrl::HitZone::CheckBox));
            ASSERT_NE(item->checkState(0), before);
        }
        Settle();
        Record().GetChannelTree().GetChannelSelection(carried);
        QTest::keyClick(m_app.m_pView, key);
    };

    struct Row {
        const char* name;
        std::function<void()> open;
        const char* file;
    } const rows[] = {
        {"previous file, axis and plot records",
         [this] { QTest::keyClick(m_app.m_pView, Qt::Key_Backspace); }, "d-axes.kmd"},
        {"previous file, turned window", [this] { QTest::keyClick(m_app.m_pView, Qt::Key_Backspace); },
         "c-turned.kmd"},
        {"previous file, settings of another kind",
         [this] { QTest::keyClick(m_app.m_pView, Qt::Key_Backspace); }, "b-bars.kmd"},
        {"previous file, no settings", [this] { QTest::keyClick(m_app.m_pView, Qt::Key_Backspace); },
         "a-plain.kmd"},
        {"next file, settings of another kind", [this] { QTest::keyClick(m_app.m_pView, Qt::Key_Space); },
         "b-bars.kmd"},
        {"channel selection's OK, both groups ticked",
         [this] {
             m_watcher.play = [](QDialog& dialog) {
                 auto* selection = dynamic_cast<CTVRChannelSelDialog*>(&dialog);
                 ASSERT_NE(selection, nullptr);
                 CTVRTreeCtrl& tree = *selection->GetTree()->GetTreeCtrl();
                 ASSERT_GE(tree.topLevelItemCount(), 2);
                 for (int g = 0; g < 2; ++g) {
                     QTreeWidgetItem* group = tree.topLevelItem(g);
                     if (group->checkState(0) == Qt::Checked) continue;
                     QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                                       tvr::test::TreePoint(tree, group, CTVRTreeCtrl::HitZone::CheckBox));
                 }
                 selection->Controls().GetAs<QPushButton>(1)->click();
             };
             m_ui.choices.push_back({FileChoice::Result::Chosen, (m_tmp.Path() + "/a-plain.kmd").c_str()});
             MenuAction(ID_FILE_OPEN_SELECTIVE)->trigger();
         },
         "a-plain.kmd"},
        {"next file, a channel and a group unticked before",
         [&] { clickedThenKey(true, true, Qt::Key_Space); }, "b-bars.kmd"},
        {"previous file, the channel ticked again, the group still unticked",
         [&] { clickedThenKey(true, false, Qt::Key_Backspace); }, "a-plain.kmd"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        carried.Clear();
        row.open();
        Settle();
        ASSERT_EQ(std::string(m_app.m_currentPath.View()), m_tmp.Path() + "/" + row.file);
        ASSERT_GT(Curves().GetPlotCount(), 1);
        const Shown opened = WhatIsShown(Record());

        // The long way: the window emptied, every channel added, the settings taken as for plots that
        // came from elsewhere.
        CTVRDisplaySettings settings;
        CTVRRecord& shown = m_app.m_pDocument->GetRecord();
        shown.GetDisplaySettings(settings);
        Curves().SetAutoRedraw(false, true);
        Curves().RemoveAll(true);
        Curves().AddChannels(shown.GetChannels());
        Curves().SetSettings(settings, false, false);
        if (!carried.IsEmpty()) Curves().ApplyChannelSelection(carried);
        Curves().SetAutoRedraw(true, true);
        Record().GetChannelTree().Refresh();
        const Shown rebuilt = WhatIsShown(Record());
        EXPECT_EQ(opened.axes, rebuilt.axes);
        EXPECT_EQ(opened.tree, rebuilt.tree);
        EXPECT_TRUE(opened.picture == rebuilt.picture) << "the pictures differ";
    }
}

// The print preview (File menu) draws the page from the curves window without painting the window again:
// its picture stays, and it is the one a fresh paint gives, so the window's layout is its own again.
TEST_F(RunningProgram, PrintPreviewLeavesTheCurvesPicture)
{
    int pages = 0;
    m_ui.onPreview = [&pages](QPrinter& printer, const std::function<void(QPrinter*)>& paint) {
        QPrintPreviewWidget preview(&printer);
        QObject::connect(&preview, &QPrintPreviewWidget::paintRequested,
                         [&paint](QPrinter* target) { paint(target); });
        preview.updatePreview();
        pages = preview.pageCount();
    };
    const QImage before = Curves().GetBackBuffer()->copy();
    const std::int64_t paints = Curves().GetPendingCalls().paintBackBuffer;
    QAction* preview = MenuAction(ID_PRINT_PAGE_PREVIEW);
    ASSERT_NE(preview, nullptr);
    preview->trigger();
    Settle();
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(Curves().GetPendingCalls().paintBackBuffer, paints);
    EXPECT_EQ(*Curves().GetBackBuffer(), before);
    Curves().RecalcLayout();
    EXPECT_EQ(*Curves().GetBackBuffer(), before);
}

// Copying the picture (the curves window's menu, the size dialog answered OK) draws it for the clipboard
// without painting the window again: its picture stays, and it is the one a fresh paint gives.
TEST_F(RunningProgram, CopyingThePictureLeavesTheCurvesPicture)
{
    const auto old =
        CTVRCurveWnd::SetClipSizeAsker([](CTVRCurveWnd&, CTVRString&, CTVRString&) { return true; });
    QApplication::clipboard()->clear();
    const QImage before = Curves().GetBackBuffer()->copy();
    const std::int64_t paints = Curves().GetPendingCalls().paintBackBuffer;
    CurvesMenuCommand(CTVRCurveWnd::kCmdCopyToClipboard);
    CTVRCurveWnd::SetClipSizeAsker(old);
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->hasImage());
    EXPECT_EQ(Curves().GetPendingCalls().paintBackBuffer, paints);
    EXPECT_EQ(*Curves().GetBackBuffer(), before);
    Curves().RecalcLayout();
    EXPECT_EQ(*Curves().GetBackBuffer(), before);
}

}  // namespace
