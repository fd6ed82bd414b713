// The curve window's context menu: its items per display kind and language, their states from measuring
// and zoom, host items, the commands, and the right-button road from the release to the command.
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/general_page.h"
#include "curvewnd/options_sheet.h"
#include "curvewnd/plot.h"
#include "curvewnd/structure_page.h"
#include "curvewnd/x_axis.h"
#include "model/channel.h"
#include "platform/window.h"

#include "tests/widget_application.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// LeakSanitizer reads this hook for suppressions. Leaks reported inside libfontconfig are ignored
// for the whole test binary.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using tvr::platform::PopupMenuItem;

class CurveMenuTest : public ::testing::Test {
protected:
    void SetUp() override { tvr::test::EnsureWidgetApplication(); }

    // Builds a language-0 window 400 by 300 with `plots` channels. Each channel has 101 values
    // cycling 0 to 10 through i % 11. The channels live in the fixture's vector, not in the
    // window. The window receives raw pointers, and the windows created in each test are destroyed
    // before the fixture, so the channels outlive them.
    std::unique_ptr<CTVRCurveWnd> Window(int plots = 2)
    {
        auto w = std::make_unique<CTVRCurveWnd>();
        w->SetLanguageValue(0);
        w->SetLayoutHeights(30, 0);
        EXPECT_TRUE(w->Create("c", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 400, 300), nullptr));
        for (int k = 0; k < plots; ++k) {
            channels.push_back(std::make_unique<CTVRChannel>());
            CTVRChannel* c = channels.back().get();
            c->m_name = "c";
            for (int i = 0; i <= 100; ++i) c->AppendValue(i % 11, false, 1);
            w->AddChannel(c, 2, 2);
        }
        return w;
    }

    // Lists only the top-level texts, with separators written as "-". Submenu contents must be
    // listed from an item's children.
    static std::vector<std::string> Texts(const std::vector<PopupMenuItem>& items)
    {
        std::vector<std::string> texts;
        for (const PopupMenuItem& item : items) texts.push_back(item.separator ? "-" : item.text);
        return texts;
    }
    // This is the same depth-first leaf search as the menu's own FindItem, used read-only. It
    // returns nullptr when the command is absent.
    static const PopupMenuItem* Find(const std::vector<PopupMenuItem>& items, std::uint32_t command)
    {
        for (const PopupMenuItem& item : items) {
            if (!item.separator && item.children.empty() && item.command == command) return &item;
            if (const PopupMenuItem* inner = Find(item.children, command)) return inner;
        }
        return nullptr;
    }

    std::vector<std::unique_ptr<CTVRChannel>> channels;
};

TEST_F(CurveMenuTest, ItemsPerDisplayKindAndLanguage)
{
    auto w = Window(1);
    const std::vector<std::string> german = {"1 Schritt Rezoom",
                                             "Totaler Rezoom",
                                             "Rezoom auf X-Bereich",
                                             "-",
                                             "Messen einfach",
                                             "Messen differentiell",
                                             "Als Tabelle zeigen",
                                             "-",
                                             "Ansicht",
                                             "Extras",
                                             "-",
                                             "&Optionen..."};
    // Kinds 0, 1, 3 and 5 all give the full curve menu. Index 8 is the submenu of curve and marker
    // commands, and index 9 is the one holding copy to clipboard.
    for (std::int32_t kind : {0, 1, 3, 5}) {
        SCOPED_TRACE(kind);
        w->SetDisplayKindValue(kind);
        const auto items = w->BuildContextMenu();
        EXPECT_EQ(Texts(items), german);
        EXPECT_EQ(Texts(items[8].children),
                  (std::vector<std::string>{"Alle Kurven einblenden", "Alle Kurven ausblenden", "-",
                                            "Alle Marker einblenden", "Alle Marker als Icon",
                                            "Alle Marker ausblenden", "-",
                                            "Gleiche H\xF6he f\xFCr alle Y-Achsen"}));
        EXPECT_EQ(Texts(items[9].children), std::vector<std::string>{"Kopieren in Zwischenablage"});
    }
    struct Row {
        std::int32_t kind;
        std::int32_t language;
        std::uint32_t settings;
        std::vector<std::string> texts;
    };
    // Bars in language 1 and the meter in language 0 both get just the settings and copy items.
    // Only the command of the first item tells them apart.
    const Row rows[] = {
        {2, 1, CTVRCurveWnd::kCmdBarSettings, {"Settings", "Copy to Clipboard"}},
        {4, 0, CTVRCurveWnd::kCmdMeterSettings, {"Einstellungen", "Kopieren in Zwischenablage"}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        w->SetDisplayKindValue(row.kind);
        w->SetLanguageValue(row.language);
        const auto items = w->BuildContextMenu();
        EXPECT_EQ(Texts(items), row.texts);
        EXPECT_EQ(items[0].command, row.settings);
        // The short menu leaves every item in the default state: enabled and unchecked.
        for (const PopupMenuItem& item : items) EXPECT_TRUE(item.enabled && !item.checked);
    }
}

TEST_F(CurveMenuTest, StatesFollowMeasuringZoomAndHostItems)
{
    struct Row {
        const char* name;
        bool zoom;
        std::int32_t axisAuto;
        bool snapshot;
        bool step, total, range;
    };
    // Each row sets the X axis' auto mode, optionally stores a snapshot and optionally zooms. It
    // then expects the three rezoom enable states. For example, "fixed range with snapshot" is
    // unzoomed with auto mode 1, so total and range are on and step is off.
    const Row rows[] = {
        {"whole data", false, 0, false, false, false, false},
        {"fixed range with snapshot", false, 1, true, false, true, true},
        {"zoomed", true, 0, false, true, true, false},
        {"zoomed with snapshot", true, 0, true, true, true, true},
        {"live window zoomed", true, 2, true, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto w = Window(1);
        CTVRXAxis* x = w->GetXAxis();
        x->SetRange(0.0, 100.0, row.axisAuto, true);
        if (row.snapshot) {
            // The snapshot is a copy of the axis as it is now, stored together with the row's auto
            // mode.
            CTVRXAxis copy(nullptr);
            copy.CopyFrom(*x);
            x->SetRangeSnapshot(copy, row.axisAuto);
        }
        // A single pushed zoom makes IsZoomed true. The assert below checks that before the menu
        // is built.
        if (row.zoom) x->PushZoom(1);
        ASSERT_EQ(w->IsZoomed(), row.zoom);
        const auto items = w->BuildContextMenu();
        EXPECT_EQ(Find(items, CTVRCurveWnd::kCmdRezoomStep)->enabled, row.step);
        EXPECT_EQ(Find(items, CTVRCurveWnd::kCmdRezoomTotal)->enabled, row.total);
        EXPECT_EQ(Find(items, CTVRCurveWnd::kCmdRezoomXRange)->enabled, row.range);
    }

    auto w = Window(1);
    // One window goes through modes 0, 1 and 2 in turn. Differential measuring is started while
    // simple measuring runs, and the assert shows the mode switches.
    for (std::int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        if (mode == 1) w->StartSimpleMeasure(CTVRPoint{200, 100});
        if (mode == 2) w->StartDifferentialMeasure(CTVRPoint{200, 100}, false);
        ASSERT_EQ(w->GetMeasureMode(), mode);
        const auto items = w->BuildContextMenu();
        EXPECT_EQ(Find(items, CTVRCurveWnd::kCmdSimpleMeasure)->checked, mode == 1);
        EXPECT_EQ(Find(items, CTVRCurveWnd::kCmdDifferentialMeasure)->checked, mode == 2);
    }
    // The first id has bit 16 set and is expected back as 700. Fifteen items are 12 curve items, a
    // separator and the two host items, at indices 12 to 14.
    w->AddPopupItem("Eins", 0x10000 + 700, nullptr);
    w->AddPopupItem("Zwei", 701, nullptr);
    const auto items = w->BuildContextMenu();
    ASSERT_EQ(items.size(), 15u);
    EXPECT_TRUE(items[12].separator);
    EXPECT_EQ(items[13].text, "Eins");
    EXPECT_EQ(items[13].command, 700u);
    EXPECT_EQ(items[14].text, "Zwei");
}

TEST_F(CurveMenuTest, CommandsForAllCurvesAndMarkersRedrawOnce)
{
    auto w = Window(3);
    // Plot 1 starts at 4 and plot 2 at 0. Plot 0 keeps the window's default, so the invisible
    // command changes only plots 0 and 1.
    w->GetPlot(1, true)->Visible = 4;
    w->GetPlot(2, true)->Visible = 0;
    tvr::platform::WindowHandle host([](std::uint32_t, WPARAM, LPARAM) -> LRESULT { return 0; });
    // Registering event 15 with a host makes plot changes post messages. The queue is drained
    // before counting, so only this command's messages are measured.
    w->RegisterEvent(15, WM_USER + 19, host.Get());
    tvr::platform::DispatchPostedMessages();
    const std::size_t queued = tvr::platform::GetPostedMessageCount();
    const auto layouts = w->GetPendingCalls().recalcLayout;
    EXPECT_TRUE(w->OnCommand(CTVRCurveWnd::kCmdAllCurvesInvisible, 0));
    EXPECT_EQ(w->GetPlot(0, true)->Visible, 0);
    EXPECT_EQ(w->GetPlot(1, true)->Visible, 3);
    EXPECT_EQ(w->GetPlot(2, true)->Visible, 0);
    // The layout counter rising by exactly one shows ForEveryPlot redraws once for all three
    // plots.
    EXPECT_EQ(tvr::platform::GetPostedMessageCount() - queued, 2u);  // one event per changed plot
    EXPECT_EQ(w->GetPendingCalls().recalcLayout - layouts, 1);
    EXPECT_TRUE(w->OnCommand(CTVRCurveWnd::kCmdAllCurvesVisible, 0));
    EXPECT_EQ(w->GetPlot(0, true)->Visible, 1);
    EXPECT_EQ(w->GetPlot(1, true)->Visible, 4);
    EXPECT_EQ(w->GetPlot(2, true)->Visible, 1);
    // This drains the messages posted by the visible command so they cannot affect later steps.
    tvr::platform::DispatchPostedMessages();

    const std::pair<std::uint32_t, std::int32_t> markers[] = {{CTVRCurveWnd::kCmdAllMarkersAsIcons, 2},
                                                              {CTVRCurveWnd::kCmdAllMarkersInvisible, 0},
                                                              {CTVRCurveWnd::kCmdAllMarkersVisible, 1}};
    // The marker commands run in the order icons, invisible, visible. After each one, every plot
    // must hold that mode.
    for (auto [command, mode] : markers) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(w->OnCommand(command, 0));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(w->GetPlot(i, true)->MarkerMode, mode);
    }
    w->GetPane(0)->RelativeHeight = 3.0;
    EXPECT_TRUE(w->OnCommand(CTVRCurveWnd::kCmdResizeYAxes, 0));
    EXPECT_EQ(w->GetPane(0)->RelativeHeight, 1.0);
    // Command 0 is what a dismissed menu delivers, and it is reported as not handled.
    EXPECT_FALSE(w->OnCommand(0, 0));
}

TEST_F(CurveMenuTest, HostItemsGetTheirCommandsAndFreezeTheCursors)
{
    auto w = Window(1);
    std::vector<WPARAM> received;
    tvr::platform::WindowHandle host([&](std::uint32_t message, WPARAM wParam, LPARAM) -> LRESULT {
        if (message == 0x0111) received.push_back(wParam);
        return 0;
    });
    // A host item with id 0 is added to show that a dismissed menu's 0 is never routed to it. Only
    // the id 701 choice reaches the host, and it freezes the window.
    w->AddPopupItem("Zero", 0, host.Get());
    w->AddPopupItem("Host", 701, host.Get());
    EXPECT_FALSE(w->OnCommand(0, 0));  // a dismissed menu never reaches a host item
    EXPECT_TRUE(received.empty());
    EXPECT_FALSE(w->IsFrozen());
    EXPECT_TRUE(w->OnCommand(701, 0));
    EXPECT_EQ(received, std::vector<WPARAM>{701});
    EXPECT_TRUE(w->IsFrozen());
}

TEST_F(CurveMenuTest, RightReleaseRunsTheMenuAfterTheEventAndDispatchesTheChoice)
{
    auto w = Window(1);
    int shown = 0;
    std::uint32_t answer = CTVRCurveWnd::kCmdSimpleMeasure;
    // The runner replaces the real menu. It counts the runs, checks that the 12-item curve menu
    // without host items is offered, and returns the prepared command.
    tvr::platform::ScopedPopupMenuRunner runner(
        [&](QWidget*, const QPoint&, const std::vector<PopupMenuItem>& items) -> std::uint32_t {
            ++shown;
            EXPECT_EQ(items.size(), 12u);
            return answer;
        });
    QTest::mouseClick(w.get(), Qt::RightButton, Qt::NoModifier, QPoint(200, 100));
    // Right after the click, the menu is queued but not shown, and the window already reports the
    // popup as active. Waiting lets the zero-delay timer run it.
    EXPECT_TRUE(w->IsPopupActive());
    EXPECT_EQ(shown, 0);
    QTest::qWait(20);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(w->IsPopupActive());
    EXPECT_EQ(w->GetMeasureMode(), 1);

    // Choosing it again ends measuring.
    QTest::mouseClick(w.get(), Qt::RightButton, Qt::NoModifier, QPoint(200, 100));
    QTest::qWait(20);
    EXPECT_EQ(w->GetMeasureMode(), 0);

    // A host that registered the release gets it, and no menu opens.
    int events = 0;
    tvr::platform::WindowHandle counter([&](std::uint32_t, WPARAM, LPARAM) -> LRESULT {
        ++events;
        return 0;
    });
    // A host registered for event 6 receives the right release. The menu count stays at 2 and the
    // event count rises to 1, showing the release goes to the host instead of a menu.
    w->RegisterEvent(6, WM_USER + 6, counter.Get());
    QTest::mouseClick(w.get(), Qt::RightButton, Qt::NoModifier, QPoint(200, 100));
    QTest::qWait(20);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(w->IsPopupActive());
}

TEST_F(CurveMenuTest, EscapeClosesTheRealMenuWithoutACommand)
{
    auto w = Window(1);
    w->show();
    bool sawMenu = false;
    // RunContextMenu shows a real QMenu and returns only after it closes. This timer fires while
    // the menu is open, checks that it is a QMenu and presses Escape. Afterwards no command may
    // have run, so measuring and zoom stay at 0.
    QTimer::singleShot(50, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        sawMenu = qobject_cast<QMenu*>(popup) != nullptr;
        if (popup != nullptr) QTest::keyClick(popup, Qt::Key_Escape);
    });
    w->RunContextMenu(CTVRPoint{200, 100});
    EXPECT_TRUE(sawMenu);
    EXPECT_FALSE(w->IsPopupActive());
    EXPECT_EQ(w->GetMeasureMode(), 0);
    EXPECT_EQ(w->GetZoomLevel(), 0);
}

TEST_F(CurveMenuTest, ShowAsTableReplacesTheTable)
{
    auto w = Window(1);
    // Opening the table is expected to leave event 13 registered on the window. A second open must
    // destroy the first dialog, which the QPointer shows by turning null.
    EXPECT_TRUE(w->OnCommand(CTVRCurveWnd::kCmdShowAsTable, 0));
    QPointer<QDialog> first = w->GetTableDialog();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(w->IsEventRegistered(13));
    EXPECT_TRUE(w->OnCommand(CTVRCurveWnd::kCmdShowAsTable, 0));
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(w->GetTableDialog(), nullptr);
}

// The options sheet as the user meets it: the menu's access key opens it, its pages are worked with the
// mouse and keys, and only OK and Apply reach the window (Cancel after Apply keeps what was applied).
TEST_F(CurveMenuTest, OptionsSheetFromTheMenuChangesTheWindowOnOkAndApplyOnly)
{
    auto w = Window(2);  // two plots of one unit: one pane
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_EQ(w->GetPaneCount(), 1);
    const bool grid = w->GetSettings().GridVisible;
    ASSERT_EQ(w->GetSettings().LegendStyle, 1);

    // Runs the window's context menu, picks the item by its access key and hands the sheet to `work`.
    const auto throughTheMenu = [&](const std::function<void(CTVRBackSheet&)>& work) {
        bool sawSheet = false;
        QTimer::singleShot(50, [&] {
            QWidget* popup = QApplication::activePopupWidget();
            ASSERT_TRUE(qobject_cast<QMenu*>(popup) != nullptr);
            QTimer::singleShot(50, [&] {
                auto* sheet = dynamic_cast<CTVRBackSheet*>(QApplication::activeModalWidget());
                sawSheet = sheet != nullptr;
                if (sheet != nullptr) work(*sheet);
            });
            QTest::keyClick(popup, Qt::Key_O);
        });
        w->RunContextMenu(CTVRPoint{200, 100});
        EXPECT_TRUE(sawSheet);
    };
    const auto generalPage = [](CTVRBackSheet& sheet) {
        QTabBar* tabs = sheet.GetTabs()->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
        QApplication::processEvents();  // the page is laid out as it comes to the front
        EXPECT_TRUE(sheet.GetGeneralPage()->isVisible());
        return sheet.GetGeneralPage();
    };
    // On its box: a check box laid out wider than its text takes no click beyond it.
    const auto ClickBox = [](QCheckBox* box) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    };
    // Looks up a sheet button by its control id and returns it as a QPushButton.
    const auto button = [](CTVRBackSheet& sheet, std::int32_t id) {
        return sheet.Controls().GetAs<QPushButton>(id);
    };

    // Cancel: nothing changes.
    throughTheMenu([&](CTVRBackSheet& sheet) {
        // The sheet opened from the window settings item starts on its first tab.
        EXPECT_EQ(sheet.GetTabs()->currentIndex(), 0);
        CTVRBackPage* page = generalPage(sheet);
        ClickBox(page->Controls().GetAs<QCheckBox>(CTVRBackPage::kGridShownId));
        QTest::mouseClick(button(sheet, CTVRBackSheet::kCancelId), Qt::LeftButton);
    });
    // After Cancel, the grid flag keeps its old value and the window is not marked modified.
    EXPECT_EQ(w->GetSettings().GridVisible, grid);
    EXPECT_FALSE(w->IsModified());

    // Apply takes the curves apart at once, while the sheet stays open; Cancel afterwards keeps that.
    throughTheMenu([&](CTVRBackSheet& sheet) {
        QComboBox* structures =
            sheet.GetStructPage()->Controls().GetAs<QComboBox>(CTVRStructPage::kStructureListId);
        structures->setFocus();
        QTest::keyClick(structures, Qt::Key_End);  // "Kurven einzeln"
        CTVRBackPage* page = generalPage(sheet);
        ClickBox(page->Controls().GetAs<QCheckBox>(CTVRBackPage::kGridShownId));
        QTest::mouseClick(button(sheet, CTVRBackSheet::kApplyId), Qt::LeftButton);
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_EQ(w->GetPaneCount(), 2);
        EXPECT_EQ(w->GetSettings().GridVisible, !grid);
        QTest::mouseClick(button(sheet, CTVRBackSheet::kCancelId), Qt::LeftButton);
    });
    EXPECT_EQ(w->GetPaneCount(), 2);
    EXPECT_EQ(w->GetSettings().GridVisible, !grid);
    EXPECT_TRUE(w->IsModified());
    // This reads the stored settings through the other GetSettings overload. It shows that the
    // applied grid change was kept and not just displayed.
    CTVRDisplaySettings kept;
    w->GetSettings(kept, false);
    EXPECT_EQ(kept.GridVisible, !grid);

    // OK: no legend; the panes stay as they were arranged.
    w->SetModified(false);
    throughTheMenu([&](CTVRBackSheet& sheet) {
        CTVRBackPage* page = generalPage(sheet);
        QComboBox* legend = page->Controls().GetAs<QComboBox>(CTVRBackPage::kLegendStyleId);
        legend->setFocus();
        QTest::keyClick(legend, Qt::Key_End);  // "keine"
        QTest::mouseClick(button(sheet, CTVRBackSheet::kOkId), Qt::LeftButton);
    });
    // OK sets the legend style to 0 from the last list entry. The two panes made by the earlier
    // Apply stay.
    EXPECT_EQ(w->GetSettings().LegendStyle, 0);
    EXPECT_EQ(w->GetPaneCount(), 2);
    EXPECT_TRUE(w->IsModified());
}

}  // namespace
