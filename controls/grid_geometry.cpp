/*
 * Computes the grid's layout from a plain set of inputs: heights in use, which rows and columns
 * the client area shows, where a column or row is drawn, what lies under a point, and each scroll
 * bar's range, page and position. Every method derives its answer from the fields alone, so the
 * same value can be laid out, hit-tested and scrolled consistently. Row positions run through the
 * pitch (the row height in use plus one line) and through the scroll offsets, which are 0 or
 * negative. CTVRScrollScale then fits a 64-bit scroll range into a slider's int range.
 */
#include "controls/grid_geometry.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// Offsets are 0 or negative; this turns one into the distance scrolled.
std::int64_t Magnitude(std::int64_t v) { return v < 0 ? -v : v; }

}  // namespace

std::int32_t CTVRGridGeometry::HeaderHeightUsed() const
{
    // Size mode 0 shares the client height equally among the header and the rows: 200 pixels with
    // 4 rows gives 200 / (4 + 1) = 40.
    if (sizeMode == 0 && hasWindow) return static_cast<std::int32_t>(clientHeight / (rowCount + 1));
    return headerHeight;
}

std::int32_t CTVRGridGeometry::RowHeightUsed() const
{
    std::int64_t height = rowHeight;
    if (sizeMode == 0 && hasWindow) {
        height = rowCount > 0 ? (clientHeight - headerHeight - lineWidth) / rowCount - lineWidth
                              : clientHeight - 2 * lineWidth - headerHeight;
    }
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(height, 1, std::numeric_limits<std::int32_t>::max() / 2));
}

bool CTVRGridGeometry::HeaderShown() const
{
    // A fixed header is always shown; a free one is shown only while the table is not scrolled.
    return HeaderHeightUsed() >= 1 && (fixedHeader || verticalOffset == 0);
}

std::int64_t CTVRGridGeometry::BodyTop() const { return HeaderShown() ? HeaderHeightUsed() + lineWidth : 0; }

std::int64_t CTVRGridGeometry::VisibleHeight() const
{
    return clientHeight - (fixedHeader ? HeaderHeightUsed() : 0);
}

std::int64_t CTVRGridGeometry::FirstVisibleRow() const
{
    const std::int64_t offset = Magnitude(verticalOffset);
    if (fixedHeader) return offset / Pitch();
    const std::int64_t header = HeaderHeightUsed();
    // A free header scrolls away first, so offsets up to its height still show row 0 and only the
    // remainder counts in pitches. With a fixed header, an offset of -25 and pitch 21 give row 1.
    return offset <= header ? 0 : (offset - header) / Pitch();
}

std::int64_t CTVRGridGeometry::LastReachedRow() const
{
    const std::int64_t rows = std::max<std::int64_t>(clientHeight - BodyTop(), 0);
    // Rounds up so a partly visible row counts: with body top 21 in a 200-pixel client, (179 + 20)
    // / 21 = 9 rows, the last of them row 8.
    return FirstVisibleRow() + (rows + Pitch() - 1) / Pitch() - 1;
}

std::int64_t CTVRGridGeometry::MaxFirstRow() const
{
    // Rows fit below a fixed header, or the whole client once a free header has scrolled away.
    const std::int64_t space = fixedHeader ? clientHeight - HeaderHeightUsed() - lineWidth : clientHeight;
    // At least one row is taken to fit, so the first row of the last page stays below the row
    // count.
    const std::int64_t fitting = std::max<std::int64_t>(space / Pitch(), 1);
    return std::max<std::int64_t>(rowCount - fitting, 0);
}

std::int64_t CTVRGridGeometry::OffsetForFirstRow(std::int64_t firstRow) const
{
    if (firstRow <= 0) return 0;
    // The inverse of FirstVisibleRow(): a free header's height is added so the header has scrolled
    // away.
    if (fixedHeader) return -firstRow * Pitch();
    return -(HeaderHeightUsed() + firstRow * Pitch());
}

std::int64_t CTVRGridGeometry::SumOfWidths() const
{
    std::int64_t sum = 0;
    for (std::int32_t width : columnWidths) sum += width;
    return sum;
}

CTVRGridGeometry::Extent CTVRGridGeometry::TableExtent(bool includeLines) const
{
    if (!hasWindow) return {};
    if (sizeMode == 0) return {clientWidth, clientHeight};
    const std::int64_t columns = static_cast<std::int64_t>(columnWidths.size());
    Extent extent;
    extent.width = SumOfWidths();
    extent.height = headerHeight + static_cast<std::int64_t>(RowHeightUsed()) * rowCount;
    if (includeLines) {
        // There is one more line than there are columns or rows, because lines close off both
        // ends.
        extent.width += lineWidth * (columns + 1);
        extent.height += lineWidth * (rowCount + 1);
    }
    return extent;
}

std::int64_t CTVRGridGeometry::ScrollAreaLeft() const
{
    return fixedFirstColumn && !columnWidths.empty() ? columnWidths[0] + lineWidth : 0;
}

std::int64_t CTVRGridGeometry::ColumnSlotLeft(std::int32_t column) const
{
    if (fixedFirstColumn && column == 0) return 0;
    std::int64_t left = ScrollAreaLeft() + horizontalOffset;
    const std::int32_t count = static_cast<std::int32_t>(columnWidths.size());
    // Adds each scrolled column's width and line before the given column: with widths 50 and 60
    // and no offset, column 1 starts at 51.
    for (std::int32_t i = FirstScrollableColumn(); i < column && i < count; ++i)
        left += columnWidths[i] + lineWidth;
    return left;
}

std::int32_t CTVRGridGeometry::FirstVisibleColumn() const
{
    const std::int32_t count = static_cast<std::int32_t>(columnWidths.size());
    std::int64_t offset = horizontalOffset;
    std::int32_t column = FirstScrollableColumn();
    // Skips scrolled columns whose slot (width plus line) ends at or left of the scroll area's
    // start.
    while (column < count && offset + columnWidths[column] + lineWidth <= 0) {
        offset += columnWidths[column] + lineWidth;
        ++column;
    }
    return column;
}

std::int32_t CTVRGridGeometry::LastReachedColumn() const
{
    const std::int32_t count = static_cast<std::int32_t>(columnWidths.size());
    std::int32_t column = FirstVisibleColumn();
    std::int64_t left = ColumnSlotLeft(column);
    std::int32_t last = column - 1;
    for (; column < count && left < clientWidth; ++column) {
        last = column;
        left += columnWidths[column] + lineWidth;
    }
    return last;
}

std::int32_t CTVRGridGeometry::BorderColumnAt(std::int64_t x, std::int32_t tolerance) const
{
    const std::int32_t count = static_cast<std::int32_t>(columnWidths.size());
    // In size mode 0 the last column fills the client, so its border is not offered.
    const std::int32_t last = sizeMode == 0 ? count - 1 : count;
    for (std::int32_t i = 0; i < last; ++i) {
        const std::int64_t border = ColumnSlotLeft(i) + Shift() + columnWidths[i];
        if (fixedFirstColumn && i > 0 && border < ScrollAreaLeft()) continue;  // scrolled under column 0
        if (Magnitude(x - border) <= tolerance) return i;
    }
    return -1;
}

bool CTVRGridGeometry::HitTest(std::int64_t x, std::int64_t y, std::int64_t& row, std::int32_t& column) const
{
    bool inside = true;
    const std::int64_t shift = Shift();
    // Rows, as drawn: the header on top (when shown), then row lines of the pitch from the first visible row.
    if (HeaderShown() && y < BodyTop()) {
        row = -1;
        inside = false;
    } else {
        const std::int64_t relative = y - BodyTop();
        // Above the body the line is -1, so the row comes out one before the first visible row and
        // is reported as outside.
        const std::int64_t line = relative >= 0 ? relative / Pitch() : -1;
        row = FirstVisibleRow() + line;
        const std::int64_t within = relative - line * Pitch();
        // The first Shift() pixels of each pitch are the grid line: with pitch 21 and body top 21,
        // y 42 falls on row 1's line. The row is not limited to the row count.
        if (relative < 0 || within < shift || within >= shift + RowHeightUsed()) inside = false;
    }
    // Columns, as drawn: a fixed first column at the left edge, the others shifted by the offset.
    const std::int32_t count = static_cast<std::int32_t>(columnWidths.size());
    column = count;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int64_t left = ColumnSlotLeft(i);
        // Left of the scroll area, only the fixed column 0 can be hit.
        if (fixedFirstColumn && i > 0 && x < ScrollAreaLeft()) break;
        if (x < left) continue;
        const std::int64_t within = x - left;
        if (within < columnWidths[i] + lineWidth) {
            column = i;
            // Within the slot, both the leading line and anything past the cell's width lie
            // outside the cell.
            if (within < shift || within >= shift + columnWidths[i]) inside = false;
            return inside;
        }
    }
    // The point is right of the last column, so the column stays at the column count.
    return false;
}

CTVRGridGeometry::Bar CTVRGridGeometry::VerticalBar() const
{
    Bar bar;
    if (sizeMode == 0) return bar;
    const std::int64_t visible = VisibleHeight();
    // A fixed header does not scroll, so it is not part of the scrolled height.
    const std::int64_t height = TableExtent(true).height - (fixedHeader ? HeaderHeightUsed() : 0);
    const std::int64_t offset = Magnitude(verticalOffset);
    // The rows fit when they fit below a fixed header: measured against the whole client height, rows
    // that overflow by less than the header's height had their last row cut and no bar to reach it.
    if ((verticalOffset == 0 && height <= visible) || height <= 0) return bar;
    bar.shown = true;
    bar.max = height;
    // While more rows remain below than fit, the page is made of whole pitches; at the end it is
    // whatever remains. A 180-pixel visible height with pitch 21 gives a page of 168.
    bar.page = height - offset > visible ? Pitch() * (visible / Pitch()) : height - offset;
    bar.page = std::max<std::int64_t>(bar.page, 1);
    bar.pos = offset;
    return bar;
}

CTVRGridGeometry::Bar CTVRGridGeometry::HorizontalBar(bool allowed) const
{
    Bar bar;
    if (sizeMode == 0 || !allowed) return bar;
    const std::int64_t width = TableExtent(true).width;
    const std::int64_t offset = Magnitude(horizontalOffset);
    // Columns that fit exactly need no bar: it would scroll nothing, and its height could force the
    // vertical bar.
    if ((horizontalOffset == 0 && clientWidth >= width) || width == 0) return bar;
    bar.shown = true;
    bar.max = width;
    bar.page = std::max<std::int64_t>(std::min(clientWidth, width - offset), 1);
    bar.pos = offset;
    return bar;
}

CTVRScrollScale::CTVRScrollScale(std::int64_t lastPosition) : last(std::max<std::int64_t>(lastPosition, 0))
{
    constexpr std::int64_t kSliderRange = std::int64_t(1) << 30;
    // Keeps the slider within 2^30: a last position of 3 * 2^30 gives a scale of 4 and a slider
    // maximum of 805306368.
    scale = last > kSliderRange ? last / kSliderRange + 1 : 1;
}

std::int32_t CTVRScrollScale::SliderMax() const { return static_cast<std::int32_t>(last / scale); }

std::int32_t CTVRScrollScale::ToSlider(std::int64_t position) const
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(position, 0, last) / scale);
}

std::int64_t CTVRScrollScale::FromSlider(std::int32_t value) const
{
    // The top slider value maps exactly to the last position, which division by the scale would
    // otherwise lose.
    if (value >= SliderMax()) return last;
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::max(value, 0)) * scale, 0, last);
}
