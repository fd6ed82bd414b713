/*
 * Tests RunPopupMenu, first with a fake runner put in place by ScopedPopupMenuRunner and then with
 * a real QMenu. The fake runner checks that the owner, position and items arrive unchanged, and
 * that its answer, including 0, is delivered exactly once. When the runner deletes the owner,
 * nothing is delivered. The real-menu tests act from single-shot timers, because QMenu::exec
 * blocks and these timers fire inside its event loop.
 */
#include "platform/qt/popup_menu.h"

#include "tests/widget_application.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using tvr::platform::PopupMenuItem;
using tvr::platform::RunPopupMenu;
using tvr::platform::ScopedPopupMenuRunner;

// Command, separator, then a submenu holding one command; the size and index checks below rely on
// this shape.
std::vector<PopupMenuItem> SampleMenu()
{
    return {PopupMenuItem::Command("Save ...", 49056), PopupMenuItem::Separator(),
            PopupMenuItem::Submenu("View", {PopupMenuItem::Command("All", 49010)})};
}

TEST(PopupMenuTest, DeliversTheChosenCommandOrZeroToALivingOwner)
{
    tvr::test::EnsureWidgetApplication();
    // 49056 stands for choosing the first command, 0 for dismissing the menu; both must reach
    // `deliver` unchanged.
    for (std::uint32_t answer : {49056u, 0u}) {
        SCOPED_TRACE(answer);
        QWidget owner;
        std::vector<PopupMenuItem> seen;
        QPoint seenAt;
        ScopedPopupMenuRunner runner(
            [&](QWidget* menuOwner, const QPoint& at, const std::vector<PopupMenuItem>& items) {
                EXPECT_EQ(menuOwner, &owner);
                seen = items;
                seenAt = at;
                return answer;
            });
        std::vector<std::uint32_t> delivered;
        EXPECT_TRUE(RunPopupMenu(&owner, QPoint(12, 34), SampleMenu(),
                                 [&](std::uint32_t command) { delivered.push_back(command); }));
        EXPECT_EQ(delivered, std::vector<std::uint32_t>{answer});
        EXPECT_EQ(seenAt, QPoint(12, 34));
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_TRUE(seen[1].separator);
        ASSERT_EQ(seen[2].children.size(), 1u);
        EXPECT_EQ(seen[2].children[0].command, 49010u);
    }
}

TEST(PopupMenuTest, OwnerDestroyedWhileTheMenuIsOpenGetsNothing)
{
    tvr::test::EnsureWidgetApplication();
    auto* owner = new QWidget;
    ScopedPopupMenuRunner runner([&](QWidget* menuOwner, const QPoint&, const std::vector<PopupMenuItem>&) {
        // The runner is called while the menu counts as open, so deleting the owner here stands
        // for the owner closing meanwhile; RunPopupMenu's QPointer then reads null.
        delete menuOwner;
        return 49057u;
    });
    bool delivered = false;
    EXPECT_FALSE(RunPopupMenu(owner, QPoint(), SampleMenu(), [&](std::uint32_t) { delivered = true; }));
    EXPECT_FALSE(delivered);
}

TEST(PopupMenuTest, NoOwnerOrNoItemsShowsNothing)
{
    tvr::test::EnsureWidgetApplication();
    int shown = 0;
    ScopedPopupMenuRunner runner([&](QWidget*, const QPoint&, const std::vector<PopupMenuItem>&) {
        ++shown;
        return 1u;
    });
    QWidget owner;
    // Both calls are refused before TrackPopupMenu is reached, so `shown` stays 0.
    EXPECT_FALSE(RunPopupMenu(nullptr, QPoint(), SampleMenu(), [](std::uint32_t) {}));
    EXPECT_FALSE(RunPopupMenu(&owner, QPoint(), {}, [](std::uint32_t) {}));
    EXPECT_EQ(shown, 0);
}

TEST(PopupMenuTest, RealMenuSurvivesItsOwnerGoingAwayWhileOpen)
{
    tvr::test::EnsureWidgetApplication();
    auto* owner = new QWidget;
    owner->show();
    // No runner is installed, so a real QMenu, a child of the owner, runs. Deleting the owner from
    // inside exec also deletes the menu, and RunPopupMenu returns false.
    QTimer::singleShot(50, [owner] { delete owner; });
    bool delivered = false;
    EXPECT_FALSE(RunPopupMenu(owner, QPoint(10, 10), SampleMenu(), [&](std::uint32_t) { delivered = true; }));
    EXPECT_FALSE(delivered);
}

TEST(PopupMenuTest, RealMenuDismissedGivesZero)
{
    tvr::test::EnsureWidgetApplication();
    QWidget owner;
    owner.show();
    QTimer::singleShot(50, [] {
        // Closing the active popup ends exec with no action chosen, which RunQMenu turns into 0.
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    std::vector<std::uint32_t> delivered;
    EXPECT_TRUE(
        RunPopupMenu(&owner, QPoint(10, 10), SampleMenu(), [&](std::uint32_t c) { delivered.push_back(c); }));
    EXPECT_EQ(delivered, std::vector<std::uint32_t>{0});
}

}  // namespace
