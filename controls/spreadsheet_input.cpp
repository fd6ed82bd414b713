/*
 * Turns mouse, wheel, keyboard and scroll-bar input on the spreadsheet grid into changes of
 * selection, current cell, column widths, sort order and scroll position, then repaints and
 * notifies the windows registered in m_Registry. Scrolling is kept as two content offsets,
 * m_nVOffset and m_nHOffset, which are zero or negative, and two bar positions, m_nVPos and
 * m_nHPos, which mirror their magnitudes. Bar actions, the wheel, keys and drags past the
 * viewport's edges all go through OnVScroll or OnHScroll. Those call ScrollRows, ScrollColumns or
 * ScrollToFirstRow and then ApplyBar to copy the new position onto the Qt bars. UpdateScrollBars
 * decides which bars show, and callers run it a second time when it reports a change.
 */
#include "controls/spreadsheet.h"

#include "controls/edit_ctrl.h"
#include "controls/grid_accessible.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <numeric>

namespace {

// Pixels on either side of a column border within which the pointer counts as on that border, both
// for the split cursor and for starting a resize.
constexpr std::int32_t kBorderTolerance = 3;

// Two signed 16-bit values in one parameter, x in the low word.
LPARAM PackPoint(std::int64_t x, std::int64_t y)
{
    // Each coordinate is clamped to the signed 16-bit range first, so x = 40000 packs as 32767
    // instead of wrapping. It is then reinterpreted as unsigned so a negative value stays inside
    // its own word: x = -1, y = 2 gives 0x0002FFFF.
    const auto low =
        static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp<std::int64_t>(x, -32768, 32767)));
    const auto high =
        static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp<std::int64_t>(y, -32768, 32767)));
    return static_cast<LPARAM>(static_cast<std::uint32_t>(low) | (static_cast<std::uint32_t>(high) << 16));
}

// Turns the negative content offsets and scroll deltas into the positive distances that bar
// positions and position arithmetic use.
std::int64_t Magnitude(std::int64_t v) { return v < 0 ? -v : v; }

}  // namespace

// ---- events ----

void CTVRSpreadsheet::RegisterEvent(std::int32_t event, std::uint32_t message, HWND window)
{
    // Every event route is held by m_Registry; these members only forward to it.
    m_Registry.Register(event, message, window);
}

void CTVRSpreadsheet::UnregisterEvent(std::int32_t event, HWND window)
{
    m_Registry.Unregister(event, window);
}

void CTVRSpreadsheet::RegisterDefaultEvents(HWND window)
{
    // Each pair is an event id and the message that the registry sends to window for it.
    const std::pair<std::int32_t, std::uint32_t> defaults[] = {
        {0, 1027}, {2, 1030}, {4, 1028}, {5, 1029}, {8, 1026}, {3, 1032}, {10, 1034}, {18, 1035}, {19, 1036}};
    for (const auto& [event, message] : defaults) m_Registry.Register(event, message, window);
}

void CTVRSpreadsheet::UnregisterDefaultEvents(HWND window)
{
    for (std::int32_t event : {0, 2, 4, 5, 8, 10, 18, 19}) m_Registry.Unregister(event, window);
}

bool CTVRSpreadsheet::IsEventRegistered(std::int32_t event) const { return m_Registry.IsRegistered(event); }

void CTVRSpreadsheet::Send(std::int32_t event, WPARAM wParam, LPARAM lParam)
{
    // An event with no registered window is dropped here, so callers can send without checking
    // first.
    if (m_Registry.IsRegistered(event)) m_Registry.SendToAll(event, wParam, lParam);
}

// ---- hit test and selection ----

bool CTVRSpreadsheet::HitTest(std::int32_t x, std::int32_t y, std::int32_t& row, std::int32_t& column) const
{
    std::int64_t tableRow = 0;
    // The geometry reports rows as 64-bit values. They are clamped to -1 at the bottom, the header
    // row that mouseReleaseEvent sorts on, and to INT32_MAX at the top. The return value only says
    // whether the point lay inside the grid.
    const bool inside = Geometry().HitTest(x, y, tableRow, column);
    row = static_cast<std::int32_t>(std::clamp<std::int64_t>(tableRow, -1, INT32_MAX));
    return inside;
}

void CTVRSpreadsheet::GetSelection(std::int32_t& firstRow, std::int32_t& lastRow, std::int32_t& firstColumn,
                                   std::int32_t& lastColumn) const
{
    firstRow = m_nFirstRow;
    lastRow = m_nLastRow;
    firstColumn = m_nFirstColumn;
    lastColumn = m_nLastColumn;
}

void CTVRSpreadsheet::SetSelection(std::int32_t firstRow, std::int32_t lastRow, std::int32_t firstColumn,
                                   std::int32_t lastColumn)
{
    m_nFirstRow = firstRow;
    m_nLastRow = lastRow;
    m_nFirstColumn = firstColumn;
    m_nLastColumn = lastColumn;
}

// Rows -2 and columns -1 are the markers that IsCellSelected treats as no selection.
void CTVRSpreadsheet::ClearSelection() { SetSelection(-2, -2, -1, -1); }

bool CTVRSpreadsheet::IsCellSelected(std::int32_t row, std::int32_t column) const
{
    // The selection counts as empty only when a row bound and a column bound both hold their
    // markers. The header row, -1, is never selected.
    if ((m_nFirstRow == -2 || m_nLastRow == -2) && (m_nFirstColumn == -1 || m_nLastColumn == -1))
        return false;
    if (row == -1) return false;
    std::int64_t first = m_nFirstRow;
    std::int64_t last = m_nLastRow;
    // In virtual mode the stored bounds are absolute rows, while row is counted from
    // m_VisibleRange.firstRow. Bounds 100..105 with a first visible row of 98 therefore become
    // 2..7.
    if (m_bVirtualMode) {
        first -= m_VisibleRange.firstRow;
        last -= m_VisibleRange.firstRow;
    }
    const bool inRows = row >= first && row <= last;
    const bool inColumns = column >= m_nFirstColumn && column <= m_nLastColumn;
    // Mode 1 tests rows only, mode 2 columns only, and every other mode needs both.
    switch (m_nSelectionMode) {
        case 1:
            return inRows;
        case 2:
            return inColumns;
        default:
            return inRows && inColumns;
    }
}

// Spans the rectangle between the anchor taken when the drag began and the cell under point. The
// min/max pairs let a drag go up or left: anchor row 5 with the pointer on row 2 gives rows 2..5.
void CTVRSpreadsheet::UpdateSelectionTo(const QPoint& point)
{
    std::int32_t row = 0;
    std::int32_t column = 0;
    HitTest(point.x(), point.y(), row, column);
    m_nFirstRow = std::min(m_nAnchorRow, row);
    m_nLastRow = std::max(m_nAnchorRow, row);
    m_nFirstColumn = std::min(m_nAnchorColumn, column);
    m_nLastColumn = std::max(m_nAnchorColumn, column);
    // A first row or column at or past the table's count means the rectangle lies wholly outside
    // the table, so nothing stays selected.
    if (m_nFirstRow >= m_nRowCount || m_nFirstColumn >= m_nColumnCount) {
        ClearSelection();
        return;
    }
    // Outside virtual mode, and only when both first bounds are above 0, row mode widens the span
    // to columns 0..m_nColumnCount and column mode to rows 0..m_nRowCount, the counts themselves
    // being the last bounds.
    if (!m_bVirtualMode && m_nFirstRow > 0 && m_nFirstColumn > 0) {
        if (m_nSelectionMode == 1) {
            m_nFirstColumn = 0;
            m_nLastColumn = m_nColumnCount;
        } else if (m_nSelectionMode == 2) {
            m_nFirstRow = 0;
            m_nLastRow = m_nRowCount;
        }
    }
}

// ---- sorting ----

void CTVRSpreadsheet::SortByColumn(std::int32_t column)
{
    // Out-of-range columns are ignored without changing any sort state.
    if (!ValidColumn(column)) return;
    CTVRSpreadsheetColumn& sorted = m_Columns[static_cast<std::size_t>(column)];
    // Only the table's rows: surplus cells of a lowered row count and virtual placeholders stay where they
    // are.
    const std::size_t rows =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(m_nRowCount, 0)), sorted.cells.size());
    // sortIndex records each cell's position before this sort, and only in the sorted column.
    for (std::size_t i = 0; i < rows; ++i) sorted.cells[i].sortIndex = static_cast<std::int32_t>(i);
    // Any state other than 1, such as an unsorted column, becomes 1 (ascending); 1 becomes 2
    // (descending). Repeated header clicks therefore alternate.
    sorted.sortState = sorted.sortState == 1 ? 2 : 1;
    const bool ascending = sorted.sortState == 1;
    // The sort yields a permutation of row indices, and the same permutation is then applied to
    // every column so each row's cells stay together. The sort is stable, so rows with equal text
    // keep their previous order.
    std::vector<std::size_t> order(rows);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return ascending ? sorted.cells[a].text < sorted.cells[b].text
                         : sorted.cells[a].text > sorted.cells[b].text;
    });
    for (CTVRSpreadsheetColumn& col : m_Columns) {
        // A column holding fewer cells than the sorted rows is left as it is.
        if (col.cells.size() < rows) continue;
        std::vector<CTVRSpreadsheetCell> reordered;
        reordered.reserve(rows);
        // Cells go through a separate buffer because moving them in place would overwrite cells
        // still to be read. Ascending texts "b","a","c" give the order 1,0,2, so every column's
        // cell 1 ends up at position 0.
        for (std::size_t i = 0; i < rows; ++i) reordered.push_back(std::move(col.cells[order[i]]));
        std::move(reordered.begin(), reordered.end(), col.cells.begin());
    }
}

// ---- scrolling ----

void CTVRSpreadsheet::scrollContentsBy(int, int)
{
    // The grid keeps its own offsets; the bars only mirror them.
}

// The request is clamped to 0..MaxFirstRow before it becomes an offset, but m_bAtEnd is tested on
// the unclamped request. Returns the change of offset, negative when the content moved up.
std::int64_t CTVRSpreadsheet::ScrollToFirstRow(std::int64_t firstRow)
{
    const CTVRGridGeometry g = Geometry();
    const std::int64_t before = m_nVOffset;
    m_nVOffset = g.OffsetForFirstRow(std::clamp<std::int64_t>(firstRow, 0, g.MaxFirstRow()));
    m_bAtEnd = firstRow >= g.MaxFirstRow();
    return m_nVOffset - before;
}

// A positive amount moves towards the top. The second parameter is not used. Without byRows the
// amount is added in pixels, capped at 0 and with no lower bound. With byRows it is rounded up to
// whole rows: -25 with a pitch of 20 scrolls down 2 rows.
std::int64_t CTVRSpreadsheet::ScrollRows(std::int64_t amount, bool, bool byRows)
{
    const std::int64_t before = m_nVOffset;
    if (!byRows) {
        m_nVOffset = std::min<std::int64_t>(m_nVOffset + amount, 0);
    } else if (amount != 0) {
        const CTVRGridGeometry g = Geometry();
        const std::int64_t rows = (Magnitude(amount) + g.Pitch() - 1) / g.Pitch();
        const std::int64_t first = g.FirstVisibleRow();
        if (amount > 0) {  // towards the top
            // Overshooting the top lands on offset 0, which also brings a non-fixed header back
            // into view.
            if (first - rows < 0) {
                m_nVOffset = 0;
            } else {
                m_nVOffset = g.OffsetForFirstRow(first - rows);
                // With a scrolling header, reaching row 0 from below sets the offset to minus the
                // header height instead of OffsetForFirstRow(0), so the header stays scrolled off.
                if (!m_bFixedHeader && first - rows == 0) m_nVOffset = -g.HeaderHeightUsed();
            }
            m_bAtEnd = false;
        } else {
            const std::int64_t target = std::min(first + rows, g.MaxFirstRow());
            // The view moves only when the first row can advance. The exception is a non-fixed
            // header still shown at offset 0, which is scrolled off even when target stays at
            // first.
            if (target > first || (!m_bFixedHeader && m_nVOffset == 0 && target >= first && rows > 0)) {
                m_nVOffset =
                    !m_bFixedHeader && target == 0 ? -g.HeaderHeightUsed() : g.OffsetForFirstRow(target);
            }
            // This branch only sets m_bAtEnd; scrolling towards the top clears it.
            if (target >= g.MaxFirstRow()) m_bAtEnd = true;
        }
    }
    // Repaints on every call, including amount 0 and unchanged offsets.
    Repaint();
    return m_nVOffset - before;
}

// Positive amounts move towards the left edge, capped at offset 0. Negative amounts move right,
// but never past -room, the table's width beyond the client width.
std::int64_t CTVRSpreadsheet::ScrollColumns(std::int64_t amount)
{
    const std::int64_t before = m_nHOffset;
    const CTVRGridGeometry g = Geometry();
    const std::int64_t room = std::max<std::int64_t>(g.TableExtent(true).width - g.clientWidth, 0);
    if (amount > 0) {
        m_nHOffset = std::min<std::int64_t>(m_nHOffset + amount, 0);
    } else if (amount < 0 && Magnitude(m_nHOffset) < room) {
        m_nHOffset = std::max(m_nHOffset + amount, -room);
    }
    Repaint();
    return m_nHOffset - before;
}

// Rounds a pixel position to the nearest row boundary. A remainder above half a row height rounds
// up. With pitch 21 and row height 20, 50 (remainder 8) gives 42 and 53 (remainder 11) gives 63.
std::int64_t CTVRSpreadsheet::SnapToRow(std::int64_t position) const
{
    const CTVRGridGeometry g = Geometry();
    const std::int64_t remainder = position % g.Pitch();
    return position - remainder + (remainder > g.RowHeightUsed() / 2 ? g.Pitch() : 0);
}

// The thumb's positions run from 0 to the table's end less a page: the last one shows the table's end, so a
// view at the end has its thumb at the bar's end (a range one beyond, as a range of the table's extent
// inclusive would give, left the thumb one short of it for good).
CTVRScrollScale CTVRSpreadsheet::BarScale(const CTVRGridGeometry::Bar& bar)
{
    return CTVRScrollScale(bar.max - bar.page);
}

void CTVRSpreadsheet::ApplyBar(bool vertical, const CTVRGridGeometry::Bar& bar)
{
    QScrollBar* scrollBar = vertical ? verticalScrollBar() : horizontalScrollBar();
    const CTVRScrollScale scale = BarScale(bar);
    // The blocker keeps the bar from emitting signals while its range, steps and value are set
    // here.
    const QSignalBlocker blocker(scrollBar);
    scrollBar->setRange(0, scale.SliderMax());
    // Pixel values are divided by the scale so they fit the int range of QScrollBar. The page step
    // is kept at least 1 so a page action always moves.
    scrollBar->setPageStep(static_cast<int>(std::clamp<std::int64_t>(bar.page / scale.scale, 1, INT32_MAX)));
    scrollBar->setSingleStep(
        vertical ? static_cast<int>(std::max<std::int64_t>(Geometry().Pitch() / scale.scale, 1)) : 1);
    scrollBar->setValue(scale.ToSlider(vertical ? m_nVPos : m_nHPos));
}

bool CTVRSpreadsheet::UpdateScrollBars()
{
    // The flag stops nested calls: changing the bar policies below can resize the viewport and
    // reach resizeEvent, which would otherwise call back in here.
    if (!m_bHasWindow || m_bInScrollBarUpdate) return false;
    m_bInScrollBarUpdate = true;
    const bool wasV = m_bVBarShown;
    const bool wasH = m_bHBarShown;
    // The bars are decided on the room the grid has without them, each taking its room only when the
    // table needs it: decided on the present viewport, a bar shown only because the other one took room
    // stayed, and kept the other, after the window had grown to hold the whole table.
    CTVRGridGeometry g = Geometry();
    const QSize room = contentsRect().size();
    const std::int64_t barWidth = verticalScrollBar()->sizeHint().width();
    const std::int64_t barHeight = horizontalScrollBar()->sizeHint().height();
    g.clientWidth = room.width();
    g.clientHeight = room.height();
    CTVRGridGeometry::Bar horizontal;
    CTVRGridGeometry::Bar vertical;
    // A bar that shows leaves less room, which may call for the other bar: at most two rounds.
    for (int round = 0; round < 3; ++round) {
        horizontal = g.HorizontalBar(m_bHorizontalScroll);
        vertical = g.VerticalBar();
        const std::int64_t width = room.width() - (vertical.shown ? barWidth : 0);
        const std::int64_t height = room.height() - (horizontal.shown ? barHeight : 0);
        // Each round recomputes from the full room less the bars now shown, so sizes do not shrink
        // cumulatively.
        if (width == g.clientWidth && height == g.clientHeight) break;
        g.clientWidth = std::max<std::int64_t>(width, 0);
        g.clientHeight = std::max<std::int64_t>(height, 0);
    }
    m_bHBarShown = horizontal.shown;
    m_bVBarShown = vertical.shown;
    // Positions are taken only from bars that show; a hidden bar keeps its old m_nHPos or m_nVPos.
    if (horizontal.shown) {
        m_nHPos = horizontal.pos;
        ApplyBar(false, horizontal);
    }
    if (vertical.shown) {
        m_nVPos = vertical.pos;
        ApplyBar(true, vertical);
    } else {
        // Without a vertical bar there is nothing to be at the end of.
        m_bAtEnd = false;
    }
    setHorizontalScrollBarPolicy(horizontal.shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(vertical.shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_bInScrollBarUpdate = false;
    // Reports whether either bar appeared or vanished. Callers then call again, because the
    // viewport has been relaid out under the new policies.
    return wasV != m_bVBarShown || wasH != m_bHBarShown;
}

// Handles every vertical scroll path. pos aliases m_nVPos in pixels, and end = max - page is the
// last thumb position, the one that shows the table's end.
void CTVRSpreadsheet::OnVScroll(ScrollCode code, std::int64_t thumb)
{
    const CTVRGridGeometry g = Geometry();
    const CTVRGridGeometry::Bar bar = g.VerticalBar();
    const std::int64_t max = bar.max;
    const std::int64_t page = bar.page;
    const std::int64_t end = std::max<std::int64_t>(max - page, 0);
    const std::int64_t rowHeight = g.RowHeightUsed();
    std::int64_t& pos = m_nVPos;
    switch (code) {
        case ScrollCode::LineUp:
            // At the top a line up resets the offset to 0, which also brings a scrolled-off header
            // back.
            if (pos == 0) {
                m_nVOffset = 0;
                m_bAtEnd = false;
                Repaint();
            } else {
                // pos falls by the distance actually scrolled, not by the requested pitch, and
                // never below 0.
                pos = std::max<std::int64_t>(pos - Magnitude(ScrollRows(g.Pitch(), true, true)), 0);
            }
            break;
        case ScrollCode::LineDown:
            if (pos > end) {
                pos = end;
            } else {
                const std::int64_t change = Magnitude(ScrollRows(-g.Pitch(), true, true));
                // When scrolling down moves nothing, the last row is already shown, so the thumb
                // goes straight to end.
                pos = change != 0 ? pos + change : end;
            }
            break;
        case ScrollCode::PageUp:
            if (page < pos) {
                pos -= Magnitude(ScrollRows(page, true, true));
            } else {
                // Less than a page remains above, so the remaining distance is scrolled. It is at
                // least 1 so ScrollRows rounds it up to at least one row.
                ScrollRows(std::max<std::int64_t>(pos, 1), true, true);
                pos = 0;
            }
            break;
        case ScrollCode::PageDown:
            // When less than a page lies below the view, the view jumps to the last first row
            // instead of scrolling a page that would overshoot.
            if (max - pos - g.clientHeight < page) {
                ScrollToFirstRow(g.MaxFirstRow());
                m_bAtEnd = true;
                Repaint();
                pos = end;
            } else {
                pos += Magnitude(ScrollRows(-page, true, true));
            }
            break;
        case ScrollCode::ThumbTrack:
            // Away from the end the content follows the thumb pixel by pixel without snapping to
            // rows. Within a row height of max, the move is handled as a line down, and returning
            // skips the final clamp and bar update because the nested call already did them.
            if (max - thumb > rowHeight) {
                m_nVOffset = -std::max<std::int64_t>(thumb, 0);
                pos = std::max<std::int64_t>(thumb, 0);
                Repaint();
            } else {
                OnVScroll(ScrollCode::LineDown, 0);
                return;
            }
            break;
        case ScrollCode::ThumbPosition:
            if (thumb > max) {
                pos = thumb;
            } else if (max - thumb <= rowHeight || thumb >= end) {
                if (!m_bAtEnd) ScrollToFirstRow(g.MaxFirstRow());
                m_bAtEnd = true;
                pos = end;
                Repaint();
            } else {
                // Otherwise the thumb snaps to a row boundary first. With pitch 21, a thumb at 53
                // snaps to 63 and shows row 3 first, and pos is then read back from the resulting
                // offset.
                const std::int64_t target = SnapToRow(std::max<std::int64_t>(thumb, 0));
                ScrollToFirstRow(target / g.Pitch());
                pos = Magnitude(m_nVOffset);
                Repaint();
            }
            break;
        case ScrollCode::EndScroll:
            // A thumb left within one row height of end is snapped onto end.
            if (pos + rowHeight >= end) pos = end;
            break;
        case ScrollCode::Top:
            m_nVOffset = 0;
            m_bAtEnd = false;
            pos = 0;
            Repaint();
            break;
        case ScrollCode::Bottom:
            ScrollToFirstRow(g.MaxFirstRow());
            m_bAtEnd = true;
            pos = end;
            Repaint();
            break;
    }
    // Clamps pos into the bar's range, then reapplies the bar from fresh geometry, since the
    // offsets may have changed.
    pos = std::clamp<std::int64_t>(pos, 0, std::max<std::int64_t>(max, 0));
    if (m_bVBarShown) ApplyBar(true, Geometry().VerticalBar());
}

// Positions are pixels. A line moves one pixel, and positive ScrollColumns amounts move towards
// the left edge.
void CTVRSpreadsheet::OnHScroll(ScrollCode code, std::int64_t thumb)
{
    const CTVRGridGeometry::Bar bar = Geometry().HorizontalBar(m_bHorizontalScroll);
    switch (code) {
        case ScrollCode::LineUp:
            ScrollColumns(1);
            break;
        case ScrollCode::LineDown:
            ScrollColumns(-1);
            break;
        case ScrollCode::PageUp:
            ScrollColumns(bar.page);
            break;
        case ScrollCode::PageDown:
            ScrollColumns(-bar.page);
            break;
        case ScrollCode::ThumbTrack:
        case ScrollCode::ThumbPosition:
            // Sets the offset to -thumb through a relative move: offset -40 and thumb 100 give
            // -60, which lands on -100 within ScrollColumns' limits.
            ScrollColumns(-std::max<std::int64_t>(thumb, 0) - m_nHOffset);
            break;
        case ScrollCode::Top:
            ScrollColumns(-m_nHOffset);
            break;
        case ScrollCode::Bottom:
            // The full bar maximum is requested; ScrollColumns limits it to the table's room.
            ScrollColumns(-bar.max);
            break;
        case ScrollCode::EndScroll:
            break;
    }
    m_nHPos = Magnitude(m_nHOffset);
    if (m_bHBarShown) ApplyBar(false, Geometry().HorizontalBar(m_bHorizontalScroll));
}

// Maps slider actions to scroll codes. Vertical actions are followed by EndScroll so the thumb
// snaps onto the end when close to it.
void CTVRSpreadsheet::OnBarAction(bool vertical, int action)
{
    ScrollCode code;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            code = ScrollCode::LineDown;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            code = ScrollCode::LineUp;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = ScrollCode::PageDown;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = ScrollCode::PageUp;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = ScrollCode::Top;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = ScrollCode::Bottom;
            break;
        default:
            return;  // thumb moves arrive through sliderMoved
    }
    if (vertical) {
        OnVScroll(code, 0);
        OnVScroll(ScrollCode::EndScroll, 0);
    } else {
        OnHScroll(code, 0);
    }
    // The bar applies the action after this signal: keep the position the grid chose.
    QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    bar->setSliderPosition(bar->value());
}

void CTVRSpreadsheet::OnSliderMoved(bool vertical, int value)
{
    const CTVRGridGeometry g = Geometry();
    const CTVRGridGeometry::Bar bar = vertical ? g.VerticalBar() : g.HorizontalBar(m_bHorizontalScroll);
    // Slider units are turned back into pixels with the same scale ApplyBar used to set the bar.
    const std::int64_t thumb = BarScale(bar).FromSlider(value);
    if (vertical) {
        OnVScroll(ScrollCode::ThumbTrack, thumb);
    } else {
        OnHScroll(ScrollCode::ThumbTrack, thumb);
    }
}

void CTVRSpreadsheet::OnSliderReleased(bool vertical)
{
    QScrollBar* scrollBar = vertical ? verticalScrollBar() : horizontalScrollBar();
    const CTVRGridGeometry g = Geometry();
    const CTVRGridGeometry::Bar bar = vertical ? g.VerticalBar() : g.HorizontalBar(m_bHorizontalScroll);
    // The final thumb position is read from the slider itself and converted to pixels before it is
    // handled as ThumbPosition.
    const std::int64_t thumb = BarScale(bar).FromSlider(scrollBar->sliderPosition());
    if (vertical) {
        OnVScroll(ScrollCode::ThumbPosition, thumb);
        OnVScroll(ScrollCode::EndScroll, 0);
    } else {
        OnHScroll(ScrollCode::ThumbPosition, thumb);
    }
}

void CTVRSpreadsheet::wheelEvent(QWheelEvent* event)
{
    // Wheel deltas accumulate across events, and each full 120 units scrolls one row. Three events
    // of 40 therefore scroll once, on the third. Only the vertical delta is used, and positive
    // values scroll up.
    m_nWheelRemainder += event->angleDelta().y();
    const CTVRGridGeometry g = Geometry();
    while (m_nWheelRemainder >= 120 || m_nWheelRemainder <= -120) {
        const bool up = m_nWheelRemainder > 0;
        m_nWheelRemainder += up ? -120 : 120;
        ScrollRows(up ? g.Pitch() : -g.Pitch(), true, true);
    }
    // The bar position is resynced from the offset because ScrollRows does not touch it.
    m_nVPos = Magnitude(m_nVOffset);
    if (m_bVBarShown) ApplyBar(true, Geometry().VerticalBar());
    event->accept();
}

void CTVRSpreadsheet::SelectRow(std::int32_t row)
{
    const CTVRGridGeometry g = Geometry();
    const std::int64_t pitch = g.Pitch();
    const std::int64_t visible = g.VisibleHeight();
    // Rounds a height up to whole pitches, with negative heights treated as 0.
    auto reaching = [pitch](std::int64_t height) {
        return (std::max<std::int64_t>(height, 0) + pitch - 1) / pitch * pitch;
    };
    const std::int64_t top = static_cast<std::int64_t>(row) * pitch;
    if (top > visible) {
        if (static_cast<std::int64_t>(m_nRowCount - row) * pitch > visible) {
            // A row with more than a screen below it is placed about mid-screen. Pitch 20, visible
            // height 200 and row 50 of 100 give 100 - 1000 - 20 = -920.
            m_nVOffset = reaching(visible / 2) - top - pitch;
        } else {
            // Near the end the last rows fill the view instead. Row 95 of 100 gives 200 - 2000 -
            // 20 = -1820.
            m_nVOffset = reaching(visible) - pitch * m_nRowCount - pitch;
        }
        m_nVOffset = std::min<std::int64_t>(m_nVOffset, 0);
    } else {
        // A row whose top lies within the visible height is shown with the view at the top.
        m_nVOffset = 0;
    }
    m_nHighlightedRow = row;
    if (UpdateScrollBars()) UpdateScrollBars();
    Refresh(true, false);
}

// ---- mouse ----

void CTVRSpreadsheet::ResizeColumnTo(std::int64_t x)
{
    if (!ValidColumn(m_nBorderColumn)) return;
    const CTVRGridGeometry g = Geometry();
    CTVRSpreadsheetColumn& column = m_Columns[static_cast<std::size_t>(m_nBorderColumn)];
    // The new width is the pointer's distance from the column's on-screen left edge, clamped to
    // 0..32767.
    const std::int64_t left = g.ColumnSlotLeft(m_nBorderColumn) + g.Shift();
    const std::int32_t width = static_cast<std::int32_t>(std::clamp<std::int64_t>(x - left, 0, 32767));
    // In size mode 0 the next column gives up or gains what this one gains or gives up, floored at
    // 0. Widths 100 and 80 dragged to 130 become 130 and 50. The next column's width must be
    // computed before column.width is overwritten.
    if (m_nSizeMode == 0 && m_nBorderColumn + 1 < m_nColumnCount) {
        CTVRSpreadsheetColumn& next = m_Columns[static_cast<std::size_t>(m_nBorderColumn) + 1];
        next.width = std::max(next.width + column.width - width, 0);
    }
    column.width = width;
    if (UpdateScrollBars()) UpdateScrollBars();
    Invalidate();
}

void CTVRSpreadsheet::RightClickAt(const QPoint& point)
{
    m_RightClickPoint = point;
    // A registered right-down listener receives the packed point instead, and no menu opens.
    // Otherwise a menu opens only if built-in items are on or shown host items exist.
    if (m_Registry.IsRegistered(kGridEventRightDown)) {
        Send(kGridEventRightDown, HandleParam(), PackPoint(point.x(), point.y()));
    } else if (m_bBuiltInMenuItems || (m_bHostMenuItemsShown && !m_MenuItems.empty())) {
        OpenContextMenu(point);
    }
}

QPoint CTVRSpreadsheet::MenuPointFromKeys() const
{
    const CTVRGridGeometry g = Geometry();
    const QRect shown = viewport()->rect();
    // Without a valid current cell the menu goes near the top left of the body, kept inside the
    // viewport.
    if (m_nCurrentRow < 0 || m_nCurrentColumn < 0 || m_nCurrentColumn >= m_nColumnCount)
        return QPoint(shown.left() + 8, std::min<int>(static_cast<int>(g.BodyTop()) + 4, shown.bottom()));
    const std::int64_t left = g.ColumnSlotLeft(m_nCurrentColumn) + g.Shift() + 8;
    // The point is 8 pixels into the current column, at the middle of the current row. It is
    // clamped into the viewport so a scrolled-off cell still opens the menu on screen.
    const std::int64_t top =
        g.BodyTop() + (m_nCurrentRow - g.FirstVisibleRow()) * g.Pitch() + g.Shift() + g.RowHeightUsed() / 2;
    return QPoint(static_cast<int>(std::clamp<std::int64_t>(left, shown.left(), shown.right())),
                  static_cast<int>(std::clamp<std::int64_t>(top, shown.top(), shown.bottom())));
}

void CTVRSpreadsheet::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        RightClickAt(point);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    m_bButtonDown = true;
    m_bSelecting = false;
    // BorderColumnAt is asked again, so a stale m_bOverBorder without a border under the press
    // falls through to a normal click.
    if (m_bOverBorder || Geometry().BorderColumnAt(point.x(), kBorderTolerance) >= 0) {
        m_nBorderColumn = Geometry().BorderColumnAt(point.x(), kBorderTolerance);
        m_bResizing = m_nBorderColumn >= 0;
        m_bResizeMoved = false;
        // A resize starts here and skips the press point, the left-down event and the focus
        // change.
        if (m_bResizing) return;
    }
    m_PressPoint = point;
    // A registered left-down listener takes the press, and the grid does not take focus.
    if (m_Registry.IsRegistered(kGridEventLeftDown)) {
        Send(kGridEventLeftDown, HandleParam(), 0);
        return;
    }
    setFocus(Qt::MouseFocusReason);
}

void CTVRSpreadsheet::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (m_bResizing) {
        m_bResizeMoved = true;
        ResizeColumnTo(point.x());
        return;
    }
    // The split cursor follows every move, with or without a button held.
    const std::int32_t border = Geometry().BorderColumnAt(point.x(), kBorderTolerance);
    m_bOverBorder = border >= 0;
    viewport()->setCursor(m_bOverBorder ? Qt::SplitHCursor : Qt::ArrowCursor);
    // Dragging needs a press that began on the grid and the left button still held.
    if (!m_bButtonDown || !(event->buttons() & Qt::LeftButton)) return;

    if (m_Registry.IsRegistered(kGridEventDrag)) {
        // The first drag move only records the origin; later moves send their offset from it,
        // packed, until mouseReleaseEvent clears the origin. A drag listener replaces selection
        // dragging entirely.
        if (m_DragOrigin.isNull()) {
            m_DragOrigin = point;
        } else if (point != m_DragOrigin) {
            Send(kGridEventDrag, HandleParam(),
                 PackPoint(point.x() - m_DragOrigin.x(), point.y() - m_DragOrigin.y()));
        }
        return;
    }
    if (point == m_PressPoint) return;
    // The anchor is the cell under the first move that leaves the press point. The current cell
    // follows it only when that cell is inside the table.
    if (!m_bSelecting) {
        std::int32_t row = 0;
        std::int32_t column = 0;
        HitTest(point.x(), point.y(), row, column);
        m_nAnchorRow = row;
        m_nAnchorColumn = column;
        if (row >= 0 && row < m_nRowCount && ValidColumn(column)) {
            m_nCurrentRow = row;
            m_nCurrentColumn = column;
        }
        m_bSelecting = true;
    }
    const QRect area = viewport()->rect();
    // Dragging past the viewport's edges scrolls one line per move event: a row vertically, a
    // pixel horizontally.
    if (m_bVBarShown && point.y() > area.bottom()) OnVScroll(ScrollCode::LineDown, 0);
    if (m_bVBarShown && point.y() < area.top()) OnVScroll(ScrollCode::LineUp, 0);
    if (m_bHBarShown && point.x() > area.right()) OnHScroll(ScrollCode::LineDown, 0);
    if (m_bHBarShown && point.x() < area.left()) OnHScroll(ScrollCode::LineUp, 0);
    m_CurrentPoint = point;
    // Selection mode 0 tracks the pointer but selects nothing.
    if (m_nSelectionMode != 0) UpdateSelectionTo(point);
    Repaint();
}

void CTVRSpreadsheet::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    // The drag origin is cleared on every left release, so the next drag starts fresh.
    m_DragOrigin = QPoint();
    if (m_bButtonDown) {
        m_bButtonDown = false;
        if (m_bResizing) {
            viewport()->setCursor(Qt::ArrowCursor);
            // A press on a border with no move between changes no width.
            if (m_bResizeMoved) ResizeColumnTo(point.x());
            m_bResizing = false;
            m_bResizeMoved = false;
            return;
        }
        // A click without a drag anchors at the release point.
        if (!m_bSelecting) {
            std::int32_t row = 0;
            std::int32_t column = 0;
            HitTest(point.x(), point.y(), row, column);
            m_nAnchorRow = row;
            m_nAnchorColumn = column;
        }
        if (m_nAnchorRow >= 0 && m_nAnchorRow < m_nRowCount && ValidColumn(m_nAnchorColumn)) {
            m_nCurrentRow = m_nAnchorRow;
            m_nCurrentColumn = m_nAnchorColumn;
        }
        // A header click (row -1) with sorting on sorts the column instead of selecting.
        if (m_bHeaderClickSorting && m_nAnchorRow == -1 && ValidColumn(m_nAnchorColumn)) {
            SortByColumn(m_nAnchorColumn);
        } else if (m_nSelectionMode != 0) {
            UpdateSelectionTo(point);
        }
        m_bSelecting = false;
        Repaint();
    }
    // Sent for every left release except one that ends a column resize.
    Send(kGridEventLeftUp, HandleParam(), 0);
}

void CTVRSpreadsheet::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    std::int32_t row = 0;
    std::int32_t column = 0;
    const bool inside = HitTest(point.x(), point.y(), row, column);
    bool editable = false;
    // A cell counts as editable when its column or the cell itself is editable.
    if (inside && ValidColumn(column)) {
        const CTVRSpreadsheetCell* cell = GetCell(column, m_bVirtualMode ? -1 : row);
        editable =
            m_Columns[static_cast<std::size_t>(column)].editable || (cell != nullptr && cell->editable);
    }
    if (!editable) {
        // Outside an editable cell only a double-click inside the grid is reported, with the row
        // in wParam and the column in lParam.
        if (inside) Send(kGridEventDoubleClick, static_cast<WPARAM>(row), column);
        return;
    }
    StartEdit(row, column);
}

// ---- keys and size ----

void CTVRSpreadsheet::SetCurrentCell(std::int32_t row, std::int32_t column)
{
    // An empty table has no cell to make current. Otherwise both indices are clamped into the
    // table, so Up on row 0 stays on row 0.
    if (m_nRowCount <= 0 || m_nColumnCount <= 0) return;
    row = std::clamp(row, 0, m_nRowCount - 1);
    column = std::clamp(column, 0, m_nColumnCount - 1);
    m_nCurrentRow = row;
    m_nCurrentColumn = column;
    // Mode 1 selects the whole row, mode 2 the whole column and mode 3 the single cell; other
    // modes leave the selection alone.
    switch (m_nSelectionMode) {
        case 1:
            SetSelection(row, row, 0, m_nColumnCount - 1);
            break;
        case 2:
            SetSelection(0, m_nRowCount - 1, column, column);
            break;
        case 3:
            SetSelection(row, row, column, column);
            break;
        default:
            break;
    }
    // Into view: the row fully below a fixed header, the column inside the client width.
    const CTVRGridGeometry g = Geometry();
    const std::int64_t firstShown = g.FirstVisibleRow();
    // At least one row counts as shown. With a visible height of 200 and pitch 21 that is 9 rows,
    // so row 20 with row 5 first scrolls to put row 12 first.
    const std::int64_t rowsShown = std::max<std::int64_t>(g.VisibleHeight() / g.Pitch(), 1);
    if (row < firstShown) {
        ScrollToFirstRow(row);
    } else if (row >= firstShown + rowsShown) {
        ScrollToFirstRow(row - rowsShown + 1);
    }
    const std::int64_t left = g.ColumnSlotLeft(column);
    const std::int64_t right = left + GetColumnWidth(column) + m_nGridLineWidth;
    // Only columns from FirstScrollableColumn on are scrolled into view.
    if (column >= g.FirstScrollableColumn()) {
        if (left < g.ScrollAreaLeft()) {
            // A column hidden left of the scroll area moves the offset right by the hidden amount,
            // capped at 0. One overhanging the right edge moves it left by the overhang, but not
            // past -room.
            m_nHOffset = std::min<std::int64_t>(m_nHOffset + (g.ScrollAreaLeft() - left), 0);
        } else if (right > g.clientWidth) {
            const std::int64_t room = std::max<std::int64_t>(g.TableExtent(true).width - g.clientWidth, 0);
            m_nHOffset = std::max<std::int64_t>(m_nHOffset - (right - g.clientWidth), -room);
        }
    }
    // Bar positions are resynced from offsets that were changed directly.
    m_nVPos = Magnitude(m_nVOffset);
    m_nHPos = Magnitude(m_nHOffset);
    if (UpdateScrollBars()) UpdateScrollBars();
    Refresh(true, false);
    // When an assistive client is active, the new current cell is reported as both focused and
    // selected.
    if (QAccessible::isActive()) {
        if (QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this)) {
            if (QAccessibleInterface* cell = table->tableInterface()->cellAt(row, column)) {
                QAccessibleEvent focus(cell, QAccessible::Focus);
                QAccessible::updateAccessibility(&focus);
                QAccessibleEvent selection(cell, QAccessible::Selection);
                QAccessible::updateAccessibility(&selection);
            }
        }
    }
}

bool CTVRSpreadsheet::MoveCurrentCell(int key)
{
    // With no current cell, the first arrow press lands on the clamped start position without
    // moving.
    std::int32_t row = std::max(m_nCurrentRow, 0);
    std::int32_t column = std::max(m_nCurrentColumn, 0);
    const bool none = m_nCurrentRow < 0 || m_nCurrentColumn < 0;
    switch (key) {
        case Qt::Key_Up:
            row -= none ? 0 : 1;
            break;
        case Qt::Key_Down:
            row += none ? 0 : 1;
            break;
        case Qt::Key_Left:
            column -= none ? 0 : 1;
            break;
        case Qt::Key_Right:
            column += none ? 0 : 1;
            break;
        case Qt::Key_Home:
            row = 0;
            column = 0;
            break;
        case Qt::Key_End:
            row = m_nRowCount - 1;
            column = m_nColumnCount - 1;
            break;
        default:
            // Other keys are refused so keyPressEvent can handle them itself.
            return false;
    }
    SetCurrentCell(row, column);
    return true;
}

void CTVRSpreadsheet::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Redraws the grid so the change of focus shows.
    viewport()->update();
}

void CTVRSpreadsheet::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void CTVRSpreadsheet::keyPressEvent(QKeyEvent* event)
{
    // While the editor is visible, every key goes to its edit control and none to the grid.
    if (!m_pEditor.isNull() && m_pEditor->isVisible()) {
        QApplication::sendEvent(m_pEditor->GetEditControl(), event);
        return;
    }
    // The plain keys scroll; with Ctrl they walk from cell to cell, so that the keyboard can read and
    // select what the mouse can. Ctrl+End and Ctrl+Home are the table's corners, as in every table.
    if (event->modifiers() == Qt::ControlModifier && MoveCurrentCell(event->key())) {
        // Ctrl+End and Ctrl+Home also scroll the horizontal bar to its end or its start.
        if (m_bHBarShown && event->key() == Qt::Key_End) OnHScroll(ScrollCode::Bottom, 0);
        if (m_bHBarShown && event->key() == Qt::Key_Home) OnHScroll(ScrollCode::Top, 0);
        Refresh(true, false);
        event->accept();
        return;
    }
    const int key = event->key();
    // The keypad flag is dropped only for the menu-key test, so keypad variants of those keys
    // count too.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((key == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
        (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        // The context menu as a right click on the current cell opens it.
        RightClickAt(MenuPointFromKeys());
        event->accept();
        return;
    }
    // Keys the grid has no use for belong to the window around it: Escape and Enter close the dialog that
    // holds the grid, F1 opens the help, Ctrl and Alt keys are shortcuts.
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter ||
        (key >= Qt::Key_F1 && key <= Qt::Key_F35) ||
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0) {
        // Ignored keys propagate to the parent widget.
        event->ignore();
        return;
    }
    // Plain keys scroll only along a bar that shows; they never move the current cell.
    if (m_bVBarShown) {
        switch (event->key()) {
            case Qt::Key_PageUp:
                OnVScroll(ScrollCode::PageUp, 0);
                break;
            case Qt::Key_PageDown:
                OnVScroll(ScrollCode::PageDown, 0);
                break;
            case Qt::Key_End:
                OnVScroll(ScrollCode::Bottom, 0);
                break;
            case Qt::Key_Home:
                OnVScroll(ScrollCode::Top, 0);
                break;
            case Qt::Key_Up:
                OnVScroll(ScrollCode::LineUp, 0);
                break;
            case Qt::Key_Down:
                OnVScroll(ScrollCode::LineDown, 0);
                break;
            default:
                break;
        }
    }
    if (m_bHBarShown) {
        if (event->key() == Qt::Key_Left) OnHScroll(ScrollCode::LineUp, 0);
        if (event->key() == Qt::Key_Right) OnHScroll(ScrollCode::LineDown, 0);
        // With Ctrl the ends are the table's corners, as in every table: the last row and the last
        // column, or the first of both.
        if (event->modifiers().testFlag(Qt::ControlModifier)) {
            if (event->key() == Qt::Key_End) OnHScroll(ScrollCode::Bottom, 0);
            if (event->key() == Qt::Key_Home) OnHScroll(ScrollCode::Top, 0);
        }
    }
    // Every key redraws the whole grid.
    Refresh(true, false);
    event->accept();
}

void CTVRSpreadsheet::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Size changes before the window and its draw context exist change nothing.
    if (!m_bHasWindow || m_DrawContext.m_pDC == nullptr) return;
    const std::int64_t width = viewport()->width();
    const std::int64_t height = viewport()->height();
    if (m_nSizeChangesPending > 0) {
        // The first sizes come while the window is laid out, before anyone scrolled: nothing to follow.
        --m_nSizeChangesPending;
    } else if (!m_bInScrollBarUpdate) {
        // While scrolled, a change of size is passed on as a scroll of the same amount, positive
        // towards the top or left. A window grown 40 pixels taller while scrolled down therefore
        // reveals rows above instead of blank space below.
        const std::int64_t dw = width - m_nClientWidth;
        const std::int64_t dh = height - m_nClientHeight;
        if (dw != 0 && m_nHOffset < 0) ScrollColumns(dw);
        if (dh != 0 && m_nVOffset < 0) ScrollRows(dh, true, true);
    }
    m_nClientWidth = width;
    m_nClientHeight = height;
    // In virtual mode, rows are allocated up to the row count whenever fewer are allocated.
    if (m_bVirtualMode && m_nAllocatedRows < m_nRowCount) GrowVirtualRows();
    // Qt lays a child out after it was created, so the bars follow every size, the first ones included.
    if (!m_bInScrollBarUpdate && UpdateScrollBars()) UpdateScrollBars();
    // The back buffer is rebuilt for the new size before listeners are told and the grid is
    // redrawn.
    RebuildBackBuffer();
    Send(kGridEventSize, HandleParam(), 0);
    Refresh(true, false);
}
