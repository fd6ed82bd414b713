// The grid's geometry as a plain value: header and row heights in use, the table's extent, the first
// visible row, where columns and rows are drawn, what lies under a point and what the scroll bars show.
// All positions along the rows are 64-bit: a table may have a row per sample (up to 2^29 rows), and rows
// times pitch leave the int range well before that.
#pragma once

#include <cstdint>
#include <vector>

struct CTVRGridGeometry {
    // ---- inputs ----
    bool hasWindow = false;
    std::int64_t clientWidth = 0;
    std::int64_t clientHeight = 0;
    std::int32_t sizeMode = 1;  // 0 fill the client area, 1 automatic widths, 2 fixed
    std::int32_t headerHeight = 20;
    std::int32_t rowHeight = 20;
    std::int32_t lineWidth = 1;
    std::int64_t rowCount = 0;
    std::vector<std::int32_t> columnWidths;
    bool fixedHeader = true;
    bool fixedFirstColumn = false;
    std::int64_t verticalOffset = 0;    // 0 or negative
    std::int64_t horizontalOffset = 0;  // 0 or negative

    // ---- heights in use ----
    std::int32_t HeaderHeightUsed() const;
    // At least 1, so that the pitch never divides by zero.
    std::int32_t RowHeightUsed() const;
    std::int64_t Pitch() const { return static_cast<std::int64_t>(RowHeightUsed()) + lineWidth; }
    // Cells are moved down and right by this much so that the grid lines lie between them.
    std::int32_t Shift() const { return (lineWidth + 1) / 2; }
    bool HeaderShown() const;
    // Top of the first drawn row line.
    std::int64_t BodyTop() const;
    // Height left for rows below a fixed header.
    std::int64_t VisibleHeight() const;

    // ---- rows ----
    std::int64_t FirstVisibleRow() const;
    // The last row the client area reaches (a partly visible row counts), not limited to the table.
    std::int64_t LastReachedRow() const;
    // The first row of the last page: the last row is then fully visible.
    std::int64_t MaxFirstRow() const;
    // The vertical offset (0 or negative) that shows `firstRow` first.
    std::int64_t OffsetForFirstRow(std::int64_t firstRow) const;

    // ---- extent ----
    struct Extent {
        std::int64_t width = 0;
        std::int64_t height = 0;
    };
    Extent TableExtent(bool includeLines) const;
    std::int64_t SumOfWidths() const;

    // ---- columns, in the drawn geometry ----
    // Left edge of the column's slot (the grid line before its cell); the cell starts Shift() further.
    std::int64_t ColumnSlotLeft(std::int32_t column) const;
    // Where the scrolled columns begin (right of a fixed first column).
    std::int64_t ScrollAreaLeft() const;
    std::int32_t FirstScrollableColumn() const { return fixedFirstColumn ? 1 : 0; }
    // The first scrolled column at least partly visible; the column count when none is.
    std::int32_t FirstVisibleColumn() const;
    // The last column whose slot begins left of the client's right edge (a partly visible column counts);
    // FirstVisibleColumn() - 1 when no scrolled column is visible.
    std::int32_t LastReachedColumn() const;
    // The column whose right border lies within `tolerance` pixels of x; -1 for none. In size mode 0 the
    // last column's border does not count.
    std::int32_t BorderColumnAt(std::int64_t x, std::int32_t tolerance) const;

    // Row (table row; -1 in the header) and column (the column count right of the last one) under a point;
    // true only inside a cell, false on a grid line, in the header or right of the table.
    bool HitTest(std::int64_t x, std::int64_t y, std::int64_t& row, std::int32_t& column) const;

    // ---- scroll bars: range 0..max, page, position ----
    struct Bar {
        bool shown = false;
        std::int64_t max = 0;
        std::int64_t page = 0;
        std::int64_t pos = 0;
    };
    Bar VerticalBar() const;
    Bar HorizontalBar(bool allowed) const;
};

// Maps a 64-bit scroll range onto a slider's int range: positions are divided by a scale so that the
// last position stays reachable.
struct CTVRScrollScale {
    explicit CTVRScrollScale(std::int64_t lastPosition);
    std::int32_t ToSlider(std::int64_t position) const;
    std::int64_t FromSlider(std::int32_t value) const;
    std::int32_t SliderMax() const;
    std::int64_t scale = 1;
    std::int64_t last = 0;
};
