/*
 * Checks CTVRListCtrl's hit test on a shown list of 30 rows and three columns (50, 60 and 70 wide)
 * in a 140 x 200 widget, small enough to scroll both ways. Each case resets both scroll positions,
 * applies its own scrolling and builds its point from live item rectangles, so the expected row
 * does not rest on the style's row height. One test checks the answers before any mouse point and
 * with no rows. Another sends real move and press events to the viewport.
 */
#include "controls/list_ctrl.h"

#include "tests/widget_application.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

// Fontconfig keeps its caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Three columns 50, 60 and 70 wide, 30 rows, in a viewport too small for either.
// Widgets of the fixture need the application before they are made.
struct WithApplication {
    // A base class is built before the members, so the application exists before the list widget
    // is made.
    WithApplication() { tvr::test::EnsureWidgetApplication(); }
};

class ListCtrlTest : public ::testing::Test, private WithApplication {
public:
    void SetUp() override
    {
        tvr::test::EnsureWidgetApplication();
        list.setColumnCount(3);
        // Without this the last section would stretch to fill the viewport, changing column 2's
        // width and the right-of-last-column case.
        list.header()->setStretchLastSection(false);
        for (int i = 0; i < 3; ++i) list.setColumnWidth(i, 50 + 10 * i);
        for (int i = 0; i < 30; ++i)
            new QTreeWidgetItem(&list,
                                QStringList{QString::number(i), QStringLiteral("v"), QStringLiteral("u")});
        list.resize(140, 200);
        list.show();
        // Lets the list lay itself out so visualItemRect gives real rectangles.
        QApplication::processEvents();
    }
    // Viewport coordinates: negative for a row scrolled above the top.
    int Top(int row) const { return list.visualItemRect(list.topLevelItem(row)).top(); }
    CTVRListCtrl list;
};

TEST_F(ListCtrlTest, HitTestCellFindsTheCellUnderTheLastPoint)
{
    struct Case {
        const char* name;
        std::function<void(CTVRListCtrl&)> prepare;
        std::function<QPoint(const ListCtrlTest&)> point;
        int row;
        int column;
    };
    // Sideways case: 20 + offset 40 = 60, past column 0's 50, so column 1. 185 lies past 50 + 60 +
    // 70 = 180, giving the column count 3. The point 40 below row 29's top lies past the last row
    // while rows are at most 40 high.
    const Case cases[] = {
        {"row 3, column 1", [](CTVRListCtrl&) {},
         [](const ListCtrlTest& t) { return QPoint(55, t.Top(3) + 5); }, 3, 1},
        {"column 0 at its left edge", [](CTVRListCtrl&) {},
         [](const ListCtrlTest& t) { return QPoint(0, t.Top(0)); }, 0, 0},
        {"scrolled down",
         [](CTVRListCtrl& l) { l.scrollToItem(l.topLevelItem(20), QAbstractItemView::PositionAtTop); },
         [](const ListCtrlTest& t) { return QPoint(10, t.Top(22) + 5); }, 22, 0},
        {"scrolled sideways", [](CTVRListCtrl& l) { l.horizontalScrollBar()->setValue(40); },
         [](const ListCtrlTest&) { return QPoint(20, 5); }, 0, 1},
        {"right of the last column", [](CTVRListCtrl&) {}, [](const ListCtrlTest&) { return QPoint(185, 5); },
         0, 3},
        {"below the last row", [](CTVRListCtrl& l) { l.scrollToBottom(); },
         [](const ListCtrlTest& t) { return QPoint(5, t.Top(29) + 40); }, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is shared by all cases, so each one starts unscrolled.
        list.scrollToTop();
        list.horizontalScrollBar()->setValue(0);
        c.prepare(list);
        // Lets the scrolling of prepare take effect before the point is read from item rectangles.
        QApplication::processEvents();
        const QPoint p = c.point(*this);
        list.SetLastMousePoint(p.x(), p.y());
        // -2 tells an untouched output apart from the -1 HitTestCell writes.
        int row = -2;
        int column = -2;
        list.HitTestCell(row, column);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(column, c.column);
    }
}

TEST_F(ListCtrlTest, NoMouseYetOrNoRowsGiveNoRow)
{
    int x = 0;
    int y = 0;
    list.GetLastMousePoint(x, y);
    EXPECT_EQ(QPoint(x, y), QPoint(-1, -1));
    int row = 0;
    int column = 0;
    list.HitTestCell(row, column);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(column, -1);

    // A list without items has no item 0 to measure, so the row stays -1, while x 5 still falls in
    // the first section.
    CTVRListCtrl empty;
    empty.setColumnCount(2);
    empty.SetLastMousePoint(5, 5);
    empty.HitTestCell(row, column);
    EXPECT_EQ(row, -1);
    EXPECT_EQ(column, 0);
}

TEST_F(ListCtrlTest, MovesAndRightPressesRecordThePoint)
{
    // With mouse tracking a move without a button reaches mouseMoveEvent.
    QTest::mouseMove(list.viewport(), QPoint(30, Top(2) + 3));
    int x = 0;
    int y = 0;
    list.GetLastMousePoint(x, y);
    EXPECT_EQ(QPoint(x, y), QPoint(30, Top(2) + 3));
    QTest::mousePress(list.viewport(), Qt::RightButton, {}, QPoint(70, Top(4) + 2));
    QTest::mouseRelease(list.viewport(), Qt::RightButton, {}, QPoint(70, Top(4) + 2));
    int row = 0;
    int column = 0;
    list.HitTestCell(row, column);
    // x 70 lies past column 0's 50 but within column 1's 60, hence column 1.
    EXPECT_EQ(row, 4);
    EXPECT_EQ(column, 1);
}

}  // namespace
