/*
 * Paints the grid into a device context. The whole client area is filled with the grid colour
 * first. Each visible row then gets its cells column by column, with striped or per-cell
 * backgrounds, selection fill and text, and blank slots out to the right edge; the fixed first
 * column is drawn last, over the scrolled ones. The header row comes after the body. paintEvent
 * drives this: it draws into the back buffer kept in the draw context, and on a screen whose
 * device pixel ratio is not 1 it draws a second time into a buffer sized in device pixels before
 * copying to the viewport. One TextPen serves a whole pass, so the painter's font and pen change
 * only when a cell needs different ones.
 */
#include "controls/spreadsheet.h"

#include "platform/qt/device_context.h"
#include "platform/qt/qstring_codec.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

using tvr::platform::DeviceContext;

namespace {

constexpr COLORREF kSelectionColour = 0xEBD2C2;
constexpr COLORREF kHighlightColour = 0x0000FF;
constexpr COLORREF kNoColour = static_cast<COLORREF>(-1);

// Builds a QRect from 64-bit edges. Each edge is clamped to plus or minus 2^24 so the int casts
// cannot overflow, and a right or bottom edge before its left or top gives a zero size, not a
// negative one: edges 10, 0, 5, 20 give an empty rectangle at (10,0) of size 0×20.
QRect CellBox(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom)
{
    // Everything drawn lies inside the client area, whose size fits an int.
    constexpr std::int64_t kFar = 1 << 24;
    left = std::clamp<std::int64_t>(left, -kFar, kFar);
    right = std::clamp<std::int64_t>(right, -kFar, kFar);
    top = std::clamp<std::int64_t>(top, -kFar, kFar);
    bottom = std::clamp<std::int64_t>(bottom, -kFar, kFar);
    return QRect(static_cast<int>(left), static_cast<int>(top),
                 static_cast<int>(std::max<std::int64_t>(right - left, 0)),
                 static_cast<int>(std::max<std::int64_t>(bottom - top, 0)));
}

// Bit 1 centres horizontally, else bit 2 aligns right, else text is left-aligned; bit 4 centres
// vertically, else bit 8 aligns to the bottom, else to the top. Flags 3 give a horizontal centre
// because bit 1 is tested first, and the header's 1|4 centres both ways.
Qt::Alignment ToAlignment(std::uint32_t flags)
{
    Qt::Alignment alignment = (flags & 1) ? Qt::AlignHCenter : (flags & 2) ? Qt::AlignRight : Qt::AlignLeft;
    alignment |= (flags & 4) ? Qt::AlignVCenter : (flags & 8) ? Qt::AlignBottom : Qt::AlignTop;
    return alignment;
}

// Selects fonts and text colours into the painter only when they change between cells.
class TextPen {
public:
    explicit TextPen(QPainter& painter) : m_painter(painter) {}
    // Empty text or an empty rectangle returns before touching the painter, so the cached font and
    // colour stay as they were. The cache compares font pointers, not contents. A font whose
    // GetFont is null is still recorded as current, and the painter keeps its previous font.
    void Draw(const CTVRFont* font, COLORREF colour, const QRect& rect, std::uint32_t flags,
              const CTVRString& text)
    {
        if (text.IsEmpty() || rect.isEmpty()) return;
        if (font != m_font) {
            m_font = font;
            const HFONT& realised = font->GetFont();
            if (realised) m_painter.setFont(realised->font);
        }
        if (colour != m_colour) {
            m_colour = colour;
            m_painter.setPen(tvr::platform::ToQColor(colour));
        }
        m_painter.drawText(rect, static_cast<int>(ToAlignment(flags)) | Qt::TextSingleLine,
                           tvr::platform::ToQString(text.View()));
    }

private:
    QPainter& m_painter;
    // These start values make the first Draw set the font and, unless it is given kNoColour, the
    // pen.
    const CTVRFont* m_font = nullptr;
    COLORREF m_colour = kNoColour;
};

// Moves one edge of the cell per nonzero offset. A positive xOffset moves the left edge right and
// a negative one moves the right edge left; yOffset works the same way on top and bottom. For a
// cell spanning 100..199, xOffset 4 gives 104..199 and xOffset -4 gives 100..195.
QRect TextRect(const QRect& cell, const CTVRSpreadsheetColumn& column)
{
    QRect rect = cell;
    if (column.xOffset > 0) rect.setLeft(rect.left() + column.xOffset);
    if (column.xOffset < 0) rect.setRight(rect.right() + column.xOffset);
    if (column.yOffset > 0) rect.setTop(rect.top() + column.yOffset);
    if (column.yOffset < 0) rect.setBottom(rect.bottom() + column.yOffset);
    return rect;
}

}  // namespace

// Works on each of the low three bytes: the channel snaps to a band centre of 32, 96, 160 or 226
// and keeps one sixteenth of its distance from it. A channel of 255 gives 226 + 29/16 = 227, and a
// channel of 0 gives 32 + (-32)/16 = 30. The top byte of the input is dropped.
COLORREF CTVRSpreadsheet::StripeColor(COLORREF color)
{
    COLORREF result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int v = static_cast<int>((color >> shift) & 0xFF);
        const int c = v < 64 ? 32 : v < 128 ? 96 : v < 192 ? 160 : 226;
        const int stripe = c + (v - c) / 16;
        result |= static_cast<COLORREF>(stripe & 0xFF) << shift;
    }
    return result;
}

// Returns without drawing when there is no window, no draw context, a negative row count or no
// active painter. Otherwise the painter's state is saved here and restored at the end, so dc's
// caller gets it back unchanged.
void CTVRSpreadsheet::DrawTable(DeviceContext& dc)
{
    if (!m_bHasWindow || m_DrawContext.m_pDC == nullptr || m_nRowCount < 0) return;
    QPainter* painter = dc.Painter();
    if (painter == nullptr || !painter->isActive()) return;
    painter->save();

    const CTVRGridGeometry g = Geometry();
    const std::int64_t clientWidth = g.clientWidth;
    const std::int64_t clientHeight = g.clientHeight;
    const std::int64_t shift = g.Shift();
    const std::int64_t line = g.lineWidth;
    const std::int64_t rowHeight = g.RowHeightUsed();
    const std::int64_t pitch = g.Pitch();
    const std::int64_t headerHeight = g.HeaderHeightUsed();
    const std::int64_t first = g.FirstVisibleRow();
    const std::int32_t count = m_nColumnCount;
    const std::int32_t firstColumn = g.FirstVisibleColumn();
    const std::int64_t scrollLeft = g.ScrollAreaLeft();
    const bool striping = !m_bNoStriping;
    m_bHeaderShown = g.HeaderShown();

    dc.SetBkMode(TRANSPARENT);
    // Cells are laid out with a gap of lineWidth between them, and that gap shows this fill as the
    // grid lines.
    dc.FillSolidRect(CellBox(0, 0, clientWidth, clientHeight), m_GridColor);
    TextPen pen(*painter);

    // The background brush starts from the first visible cell and changes only where a cell's differs.
    COLORREF background = m_CellBackground;
    // With at least two columns and a visible first column, the brush starts from the first
    // visible cell's background. In virtual mode that cell is stored row 0, because cells are
    // stored from the first visible row.
    if (count >= 2 && firstColumn < count) {
        const CTVRSpreadsheetCell* cell =
            GetCell(firstColumn,
                    m_bVirtualMode ? 0 : static_cast<std::int32_t>(std::min<std::int64_t>(first, INT32_MAX)));
        if (cell != nullptr && cell->background != kNoColour) background = cell->background;
    }
    COLORREF stripe = StripeColor(background);
    // A cell with its own, different background switches the current brush, and later cells
    // without one carry on with it. Even table rows get the stripe colour when striping is on; odd
    // rows get the plain background.
    auto fillFor = [&](const CTVRSpreadsheetCell* cell, bool odd) {
        if (cell != nullptr && cell->background != kNoColour && cell->background != background) {
            background = cell->background;
            stripe = StripeColor(background);
        }
        return striping && !odd ? stripe : background;
    };

    auto drawCell = [&](std::int32_t c, std::int64_t left, std::int64_t top, std::int64_t tableRow,
                        std::int64_t storedRow) {
        const CTVRSpreadsheetColumn& column = m_Columns[static_cast<std::size_t>(c)];
        const std::int64_t cellLeft = left + shift;
        // When the first column is fixed, scrolled columns are clipped at the scroll area's left
        // edge so they never paint under it. The left edge is the cell's own, raised to clipLeft
        // but never past the cell's right edge: cellLeft 40, width 60 and clipLeft 80 give the
        // span 80..100.
        const std::int64_t clipLeft = (m_bFixedFirstColumn && c > 0) ? scrollLeft + shift : shift;
        const QRect rect = CellBox(std::max(cellLeft, std::min(clipLeft, cellLeft + column.width)),
                                   top + shift, cellLeft + column.width, top + shift + rowHeight);
        // A row beyond the column's stored cells has no cell: it is filled but gets no text.
        const CTVRSpreadsheetCell* cell =
            storedRow >= 0 && storedRow < static_cast<std::int64_t>(column.cells.size())
                ? &column.cells[static_cast<std::size_t>(storedRow)]
                : nullptr;
        COLORREF fill = fillFor(cell, (tableRow & 1) != 0);
        // Selection is looked up by stored row in virtual mode and by table row otherwise, clamped
        // into the int range of the parameter.
        const std::int32_t selectionRow = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(m_bVirtualMode ? storedRow : tableRow, -2, INT32_MAX));
        if (IsCellSelected(selectionRow, c)) fill = kSelectionColour;
        dc.FillSolidRect(rect, fill);
        // Rows past the row count, which are drawn when the size mode fills the screen, and
        // virtual rows past m_nShownRows get only their fill.
        const bool shown = tableRow < m_nRowCount && (!m_bVirtualMode || storedRow < m_nShownRows);
        if (cell != nullptr && shown) {
            // The highlighted row's text is drawn in kHighlightColour instead of the cell's own
            // text colour.
            const bool highlighted = tableRow == m_nHighlightedRow;
            pen.Draw(cell->font != nullptr ? cell->font : &m_DefaultFont,
                     highlighted ? kHighlightColour : cell->textColor, TextRect(rect, column),
                     column.textFlags, cell->text);
        }
    };

    // Rows run from the body top down by pitch until the client height is reached. Size mode 0
    // also stops at the row count; any other mode fills the rest of the screen with empty rows.
    for (std::int64_t k = 0;; ++k) {
        const std::int64_t top = g.BodyTop() + k * pitch;
        if (top >= clientHeight) break;
        const std::int64_t row = first + k;
        if (m_nSizeMode == 0 && row >= m_nRowCount) break;
        // Virtual mode stores cells from the first visible row, so the stored index is the
        // on-screen offset k.
        const std::int64_t stored = m_bVirtualMode ? k : row;
        std::int64_t x = firstColumn < count ? g.ColumnSlotLeft(firstColumn) : scrollLeft;
        for (std::int32_t c = firstColumn; c < count && x < clientWidth; ++c) {
            drawCell(c, x, top, row, stored);
            // Adds the width (a negative width counts as 0) plus one grid line.
            x += static_cast<std::int64_t>(std::max(m_Columns[static_cast<std::size_t>(c)].width, 0)) + line;
        }
        // Blank cells fill the rest of the row.
        const COLORREF blank = striping && (row & 1) == 0 ? stripe : background;
        // The blank slots take the default column width, at least 1 so the loop always advances.
        // Their fill is the row's last brush, striped on even rows like the cells.
        const std::int64_t blankWidth = std::max(m_nDefaultColumnWidth, 1);
        for (; x < clientWidth; x += blankWidth + line) {
            dc.FillSolidRect(CellBox(x + shift, top + shift, x + shift + blankWidth, top + shift + rowHeight),
                             blank);
        }
        // The fixed first column is drawn again at x 0 after the rest of the row, so it covers any
        // scrolled column that slid under it.
        if (m_bFixedFirstColumn && count > 0) drawCell(0, 0, top, row, stored);
    }

    if (m_bHeaderShown) {
        const std::int64_t top = shift;
        const std::int64_t bottom = shift + headerHeight;
        // With no visible column or a single column, the header is one fill in the header
        // background, without titles.
        if (firstColumn >= count || count == 1) {
            dc.FillSolidRect(CellBox(shift, top, clientWidth, bottom), m_HeaderBackground);
        } else {
            // Returns the column's header background; the blank header slots to the right reuse
            // the last one.
            auto drawHeader = [&](std::int32_t c, std::int64_t left) {
                const CTVRSpreadsheetColumn& column = m_Columns[static_cast<std::size_t>(c)];
                const std::int64_t cellLeft = left + shift;
                const std::int64_t clipLeft = (m_bFixedFirstColumn && c > 0) ? scrollLeft + shift : shift;
                const QRect rect = CellBox(std::max(cellLeft, std::min(clipLeft, cellLeft + column.width)),
                                           top, cellLeft + column.width, bottom);
                dc.FillSolidRect(rect, column.headerBackground);
                // Header text is centred both ways. Letters replace titles when m_bShowLetters is
                // set.
                pen.Draw(column.headerFont != nullptr ? column.headerFont : &m_DefaultFont,
                         column.headerTextColor, rect, 1 | 4, m_bShowLetters ? column.letter : column.title);
                return column.headerBackground;
            };
            std::int64_t x = g.ColumnSlotLeft(firstColumn);
            COLORREF headerBrush = m_HeaderBackground;
            for (std::int32_t c = firstColumn; c < count && x < clientWidth; ++c) {
                headerBrush = drawHeader(c, x);
                x += static_cast<std::int64_t>(std::max(m_Columns[static_cast<std::size_t>(c)].width, 0)) +
                     line;
            }
            const std::int64_t blankWidth = std::max(m_nDefaultColumnWidth, 1);
            for (; x < clientWidth; x += blankWidth + line) {
                dc.FillSolidRect(CellBox(x + shift, top, x + shift + blankWidth, bottom), headerBrush);
            }
            // The fixed column's header is drawn last, over scrolled headers, as in the body.
            if (m_bFixedFirstColumn) drawHeader(0, 0);
        }
    }
    painter->restore();
}

void CTVRSpreadsheet::paintEvent(QPaintEvent*)
{
    QPainter screen(viewport());
    DeviceContext* dc = m_DrawContext.m_pDC;
    // Without a window, draw context or back buffer, the viewport only gets the grid colour. A
    // buffer of the wrong size is rebuilt before drawing.
    if (!m_bHasWindow || dc == nullptr || dc->Image() == nullptr) {
        screen.fillRect(viewport()->rect(), tvr::platform::ToQColor(m_GridColor));
        return;
    }
    if (dc->Image()->size() != viewport()->size()) RebuildBackBuffer();
    DrawTable(*dc);
    const qreal ratio = viewport()->devicePixelRatioF();
    if (ratio == 1.0) {
        screen.drawImage(0, 0, *dc->Image());
    } else {
        // A dense screen gets the table drawn at its own pixels: the buffer scaled up would blur every
        // text. The buffer stays the table's picture in logical pixels for those who read it.
        const QSize pixels(static_cast<int>(std::ceil(viewport()->width() * ratio)),
                           static_cast<int>(std::ceil(viewport()->height() * ratio)));
        // The screen buffer is reallocated only when its device-pixel size changes. ceil keeps a
        // fractional ratio from leaving an edge uncovered: 101 logical pixels at ratio 1.5 need
        // 151.5, so 152.
        if (m_ScreenBuffer.size() != pixels) m_ScreenBuffer = QImage(pixels, QImage::Format_RGB32);
        // With the ratio set, DrawTable's logical coordinates map onto device pixels, and
        // drawImage places the buffer at its logical size.
        m_ScreenBuffer.setDevicePixelRatio(ratio);
        m_ScreenBuffer.fill(tvr::platform::ToQColor(m_GridColor));
        {
            DeviceContext sharp(&m_ScreenBuffer, &m_ScreenBuffer);
            DrawTable(sharp);
        }
        screen.drawImage(0, 0, m_ScreenBuffer);
    }
    // The frame appears only once the window has seen keyboard focus changes, so mouse use alone
    // shows none.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        // Where the keyboard stands: around the current cell, or around the whole grid before there is one.
        QRect frame = viewport()->rect().adjusted(0, 0, -1, -1);
        if (m_nCurrentRow >= 0 && m_nCurrentColumn >= 0) {
            const CTVRGridGeometry g = Geometry();
            const std::int64_t left = g.ColumnSlotLeft(m_nCurrentColumn);
            const std::int64_t top = g.BodyTop() + (m_nCurrentRow - g.FirstVisibleRow()) * g.Pitch();
            // Edges are clamped so far-off cells still fit an int. A cell that does not meet the
            // viewport leaves the frame around the whole grid.
            const QRect cell(static_cast<int>(std::clamp<std::int64_t>(left, -4, 1 << 20)),
                             static_cast<int>(std::clamp<std::int64_t>(top, -4, 1 << 20)),
                             GetColumnWidth(m_nCurrentColumn) + m_nGridLineWidth,
                             g.RowHeightUsed() + m_nGridLineWidth);
            if (cell.intersects(viewport()->rect())) frame = cell;
        }
        screen.setBrush(Qt::NoBrush);
        screen.setPen(QPen(palette().color(QPalette::Highlight), 2));
        // Inset by one pixel so the 2-pixel pen stays inside the frame.
        screen.drawRect(frame.adjusted(1, 1, -1, -1));
    }
}
