#include "controls/grid_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Header 20, rows 20, lines 1 (pitch 21), columns 50 and 60, a 300 x 200 client.
CTVRGridGeometry Sample()
{
    // The defaults leave a fixed header, size mode 1 and no fixed first column.
    CTVRGridGeometry g;
    g.hasWindow = true;
    g.clientWidth = 300;
    g.clientHeight = 200;
    g.rowCount = 100;
    g.columnWidths = {50, 60};
    return g;
}

TEST(GridGeometryTest, HitTestFollowsTheDrawnRowsAndColumns)
{
    struct Case {
        const char* name;
        std::int64_t verticalOffset;
        std::int64_t horizontalOffset;
        bool fixedFirstColumn;
        std::int64_t x;
        std::int64_t y;
        std::int64_t row;
        std::int32_t column;
        bool inside;
    };
    // Rows are drawn from the first visible row at 21 (header 20 + line); an offset of -25 (a thumb drag)
    // shows row 1 first: its line at y 21, its cell at 22..41, row 2's line at 42.
    const Case cases[] = {
        {"header", 0, 0, false, 10, 10, -1, 0, false},
        {"row 0 cell", 0, 0, false, 10, 30, 0, 0, true},
        {"row line", 0, 0, false, 10, 42, 1, 0, false},
        {"column line", 0, 0, false, 51, 30, 0, 1, false},
        {"column 1 cell", 0, 0, false, 52, 30, 0, 1, true},
        {"right of the table", 0, 0, false, 200, 30, 0, 2, false},
        {"offset -25, line", -25, 0, false, 10, 21, 1, 0, false},
        {"offset -25, cell", -25, 0, false, 10, 30, 1, 0, true},
        {"offset -25, next line", -25, 0, false, 10, 42, 2, 0, false},
        {"offset -25, next cell", -25, 0, false, 10, 43, 2, 0, true},
        {"scrolled sideways", 0, -30, false, 30, 30, 0, 1, true},
        {"fixed first column stays", 0, -30, true, 20, 30, 0, 0, true},
        {"scrolled column beside it", 0, -30, true, 60, 30, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRGridGeometry g = Sample();
        g.verticalOffset = c.verticalOffset;
        g.horizontalOffset = c.horizontalOffset;
        g.fixedFirstColumn = c.fixedFirstColumn;
        // The outputs start at -9 so that a value left unwritten is caught.
        std::int64_t row = -9;
        std::int32_t column = -9;
        EXPECT_EQ(g.HitTest(c.x, c.y, row, column), c.inside);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(column, c.column);
    }
}

TEST(GridGeometryTest, HeightsExtentAndVisibleRows)
{
    CTVRGridGeometry g = Sample();
    EXPECT_EQ(g.Pitch(), 21);
    // One line before each column plus the widths: 1 + (50 + 1) + (60 + 1) = 113.
    EXPECT_EQ(g.TableExtent(true).width, 1 + 51 + 61);
    // Header 20, 100 rows of 20 and 101 lines give 2121.
    EXPECT_EQ(g.TableExtent(true).height, 20 + 20 * 100 + 101);
    EXPECT_EQ(g.TableExtent(false).width, 110);
    EXPECT_EQ(g.FirstVisibleRow(), 0);
    EXPECT_EQ(g.LastReachedRow(), 8);  // (200 - 21) / 21 rows, the last one partly
    EXPECT_EQ(g.MaxFirstRow(), 100 - 8);

    // A zero row height is clamped to 1, giving a pitch of 1 + 1.
    g.rowHeight = 0;  // never a zero pitch
    EXPECT_EQ(g.Pitch(), 2);

    CTVRGridGeometry fill = Sample();
    fill.sizeMode = 0;
    fill.rowCount = 4;
    EXPECT_EQ(fill.HeaderHeightUsed(), 200 / 5);
    // (200 - 20 - 1) / 4 - 1 = 43.
    EXPECT_EQ(fill.RowHeightUsed(), (200 - 20 - 1) / 4 - 1);
    EXPECT_EQ(fill.TableExtent(true).width, 300);
    // Size mode 0 never shows a vertical bar.
    EXPECT_FALSE(fill.VerticalBar().shown);

    CTVRGridGeometry none = Sample();
    none.hasWindow = false;
    EXPECT_EQ(none.TableExtent(true).width, 0);
}

TEST(GridGeometryTest, RowsBeyondTheIntRangeStayReachable)
{
    CTVRGridGeometry g = Sample();
    // 2^28 rows at pitch 21 come to about 5.6 billion pixels, far past the int range.
    g.rowCount = std::int64_t(1) << 28;
    const std::int64_t last = g.MaxFirstRow();
    g.verticalOffset = g.OffsetForFirstRow(last);
    EXPECT_LT(g.verticalOffset, -std::int64_t(INT32_MAX));
    EXPECT_EQ(g.FirstVisibleRow(), last);
    const CTVRGridGeometry::Bar bar = g.VerticalBar();
    ASSERT_TRUE(bar.shown);
    // The scrolled height is the table extent less the fixed header: 20 + 21 * rows + 21 - 20 = 21
    // * rows + 1.
    EXPECT_EQ(bar.max, g.rowCount * 21 + 1);

    const CTVRScrollScale scale(bar.max - bar.page + 1);
    EXPECT_LE(scale.SliderMax(), INT32_MAX);
    EXPECT_EQ(scale.FromSlider(scale.SliderMax()), bar.max - bar.page + 1);
    EXPECT_EQ(scale.FromSlider(0), 0);
    // A slider round trip drops up to scale - 1 pixels, so positions are compared in blocks of a
    // thousand rows.
    EXPECT_EQ(scale.FromSlider(scale.ToSlider(bar.pos)) / 21 / 1000, bar.pos / 21 / 1000);
}

TEST(GridGeometryTest, BordersForColumnResizing)
{
    CTVRGridGeometry g = Sample();
    EXPECT_EQ(g.BorderColumnAt(51, 3), 0);
    EXPECT_EQ(g.BorderColumnAt(48, 3), 0);
    EXPECT_EQ(g.BorderColumnAt(47, 3), -1);
    // Column 1's border is slot 51 + shift 1 + width 60 = 112.
    EXPECT_EQ(g.BorderColumnAt(112, 3), 1);
    g.sizeMode = 0;  // the last border does not count when the table fills the client
    EXPECT_EQ(g.BorderColumnAt(112, 3), -1);
}

}  // namespace
