/*
 * Drives a scroll-area grid whose columns each store their own vector of cells, all of the same
 * length. Text is measured with a memory device context that Create builds and ReleaseDrawContext
 * and RestoreDrawContext drop and rebuild; without it widths come out as 0. Fonts are kept once
 * each in m_FontTable, and columns and cells point at those copies until Clear frees them. In
 * virtual mode only a window of rows is stored, its stored row 0 being table row
 * m_VisibleRange.firstRow, and the registered host refills it through kGridEventFillRows. Geometry
 * takes a snapshot of the layout, from which visible ranges and scroll bars are derived.
 */
#include "controls/spreadsheet.h"

#include "controls/edit_ctrl.h"
#include "controls/grid_accessible.h"
#include "foundation/tools.h"
#include "platform/qt/device_context.h"

#include <QAccessible>
#include <QScrollBar>

#include <algorithm>
#include <limits>

using tvr::platform::DeviceContext;

namespace {

// Stored virtual rows never exceed this many, however long the table.
constexpr std::int32_t kVirtualRowStep = 60;
// GrowVirtualRows refuses once more than 120 rows are stored, so storage goes 60, 120, 180.
constexpr std::int32_t kVirtualRowsMax = 180;
// Automatic widths from huge texts stop here.
constexpr std::int32_t kMaxAutomaticWidth = 32767;

// 1 to 26 give one letter, 27 to 52 give A followed by a letter (28 is AB), any other number an
// empty string.
CTVRString ColumnLetter(std::int32_t n)
{
    CTVRString letter;
    if (n >= 1 && n <= 26) {
        letter += static_cast<char>('A' + n - 1);
    } else if (n >= 27 && n <= 52) {
        letter += 'A';
        letter += static_cast<char>('A' + n - 27);
    }
    return letter;
}

}  // namespace

CTVRSpreadsheet::CTVRSpreadsheet() : QAbstractScrollArea(nullptr)
{
    // Both point at a member, so neither is null before any font is set.
    m_pHeaderFont = &m_DefaultFont;
    m_pCellFont = &m_DefaultFont;
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The paint handler must cover the whole viewport each time; nothing is cleared behind it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_NoSystemBackground);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    tvr::controls::InstallGridAccessibility();
    // The same three signals serve both bars; the captured flag tells the handlers which bar sent
    // them.
    for (bool vertical : {true, false}) {
        QScrollBar* bar = vertical ? verticalScrollBar() : horizontalScrollBar();
        connect(bar, &QAbstractSlider::actionTriggered, this,
                [this, vertical](int action) { OnBarAction(vertical, action); });
        connect(bar, &QAbstractSlider::sliderMoved, this,
                [this, vertical](int value) { OnSliderMoved(vertical, value); });
        connect(bar, &QAbstractSlider::sliderReleased, this,
                [this, vertical] { OnSliderReleased(vertical); });
    }
}

CTVRSpreadsheet::~CTVRSpreadsheet()
{
    // The draw context goes before the window, and Clear then frees fonts and columns together.
    ReleaseDrawContext();
    m_Window.Destroy();
    m_bHasWindow = false;
    Clear();
    m_MenuItems.clear();
}

// ---- window ----

std::int32_t CTVRSpreadsheet::Create(QWidget* parent, std::uint32_t style, const CTVRRect& rect, std::int32_t,
                                     bool horizontalScroll)
{
    // Nothing is changed when the parent is missing.
    if (parent == nullptr) return -1018;
    m_ClassName = "TVRSpreadsheetClass";
    m_bHorizontalScroll = horizontalScroll;
    m_nStyle = style | 0x300;
    setParent(parent);
    setObjectName(QStringLiteral("SST"));
    // Normalised so swapped corners still give a positive size.
    const CTVRRect area = rect.GetNormalized();
    setGeometry(area.left, area.top, area.right - area.left, area.bottom - area.top);
    // Messages sent to m_Window are handled by WindowProc below.
    m_Window.Create([this](std::uint32_t message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(message, wParam, lParam);
    });
    m_bHasWindow = true;
    m_nClientWidth = viewport()->width();
    m_nClientHeight = viewport()->height();
    // The buffer must exist before the measuring below; MeasureText answers 0 without it.
    RebuildBackBuffer();
    if (m_nSizeMode == 1) {
        for (CTVRSpreadsheetColumn& column : m_Columns) {
            // Columns added before Create are sized from their titles now; the 10 taken off
            // cancels the padding MeasureRaw adds, with 0 as the floor.
            column.width = std::max(MeasureText(column.title, column.headerFont) - 10, 0);
        }
    }
    m_bCreated = true;
    // A true result runs the update once more; never more than twice. The same pair recurs below.
    if (UpdateScrollBars()) UpdateScrollBars();
    show();
    return 0;
}

void CTVRSpreadsheet::ReleaseDrawContext()
{
    // m_bCreated is cleared even when there was no context to delete.
    if (m_bCreated && m_DrawContext.m_pDC != nullptr) m_DrawContext.DeleteDC();
    m_bCreated = false;
}

void CTVRSpreadsheet::RestoreDrawContext()
{
    // Before Create there is no window to size a buffer for.
    if (!m_bHasWindow) return;
    RebuildBackBuffer();
    m_bCreated = true;
}

void CTVRSpreadsheet::Show()
{
    if (m_bHasWindow) show();
}

void CTVRSpreadsheet::closeEvent(QCloseEvent* event)
{
    ReleaseDrawContext();
    QAbstractScrollArea::closeEvent(event);
}

LRESULT CTVRSpreadsheet::WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    if (message == kGridEditEndMessage) return OnMessage401(wParam, lParam);
    // The command id is the low 16 bits of wParam; 0 means OnCommand handled it, 1 that it did
    // not. Other messages get 0.
    if (message == WM_COMMAND) return OnCommand(static_cast<std::uint32_t>(wParam & 0xFFFF)) ? 0 : 1;
    return 0;
}

void CTVRSpreadsheet::RebuildBackBuffer()
{
    if (!m_bHasWindow) return;
    // A grid not on the screen has no size of its own yet (its viewport says 640 x 480 before the first
    // layout): a pixel is enough to measure text with, and the first paint gives the buffer its real size.
    const bool shown = isVisible();
    const std::int32_t width = shown ? std::max(viewport()->width(), 1) : 1;
    const std::int32_t height = shown ? std::max(viewport()->height(), 1) : 1;
    // Made once, then resized in place, so MeasureText's cache, keyed on this pointer, survives a
    // resize.
    if (m_DrawContext.m_pDC == nullptr) {
        m_DrawContext.m_pDC = DeviceContext::CreateMemoryDC(width, height).release();
    } else {
        m_DrawContext.m_pDC->ResizeImage(width, height);
    }
}

const QImage* CTVRSpreadsheet::GetBackBuffer() const
{
    return m_DrawContext.m_pDC != nullptr ? m_DrawContext.m_pDC->Image() : nullptr;
}

// ---- fonts ----

const CTVRFont* CTVRSpreadsheet::ShareFont(const CTVRFont& font)
{
    // Equal fonts by value share one copy. The unique_ptr keeps each copy's address fixed while
    // the table grows, so pointers handed out stay valid until Clear.
    for (const auto& shared : m_FontTable) {
        if (*shared == font) return shared.get();
    }
    m_FontTable.push_back(std::make_unique<CTVRFont>(font));
    return m_FontTable.back().get();
}

std::int32_t CTVRSpreadsheet::MeasureRaw(std::string_view text, const CTVRFont* font)
{
    DeviceContext* dc = m_DrawContext.m_pDC;
    // Callers must have a context; MeasureText checks it before calling here.
    const HFONT previous = dc->SelectObject(font->GetFont());
    // 10 pixels of padding; 64 bits so the addition cannot overflow before the clamp to 32767.
    const std::int64_t width = static_cast<std::int64_t>(dc->GetTextExtent(text).width()) + 10;
    if (previous) dc->SelectObject(previous);
    return static_cast<std::int32_t>(std::min<std::int64_t>(width, kMaxAutomaticWidth));
}

std::int32_t CTVRSpreadsheet::MeasureText(const CTVRString& text, const CTVRFont* font)
{
    DeviceContext* dc = m_DrawContext.m_pDC;
    if (dc == nullptr) return 0;
    if (font == nullptr) font = &m_DefaultFont;
    // Remembered by the font's value: a font let go and another made at its address are two fonts.
    constexpr std::size_t kMostRemembered = 1 << 16;
    // A new context may measure differently, so widths from the old one are dropped.
    if (m_pMeasuredWith != dc) {
        m_MeasuredWidths.clear();
        m_pMeasuredWith = dc;
    }
    auto entry = std::find_if(m_MeasuredWidths.begin(), m_MeasuredWidths.end(),
                              [font](const MeasuredWidths& known) { return known.font == *font; });
    if (entry == m_MeasuredWidths.end()) {
        // At most 8 fonts are remembered; a ninth clears all of them.
        if (m_MeasuredWidths.size() >= 8) m_MeasuredWidths.clear();
        m_MeasuredWidths.push_back(MeasuredWidths{*font, {}, {}});
        entry = std::prev(m_MeasuredWidths.end());
    }
    if (entry->widths.size() > kMostRemembered) entry->widths.clear();
    std::string key(text.View());
    entry->shapes.ToShape(key, [&](std::string_view sample) { return MeasureRaw(sample, &entry->font); });
    // A text is measured once per font; later calls find its width here. Measuring uses the cached
    // copy of the font, not the caller's pointer.
    const auto [known, added] = entry->widths.try_emplace(std::move(key), 0);
    if (added) known->second = MeasureRaw(known->first, &entry->font);
    return known->second;
}

std::int32_t CTVRSpreadsheet::MeasureDigits(std::int32_t count, const CTVRFont* font)
{
    const std::int32_t width = MeasureText(CTVRString('0', std::clamp(count, 0, 4096)), font);
    // A width under 1 comes only from a missing context; the digit count itself then stands in, so
    // 7 digits give 7.
    return width < 1 ? count : width;
}

std::int32_t CTVRSpreadsheet::MeasureTextHeight(const CTVRFont* font)
{
    DeviceContext* dc = m_DrawContext.m_pDC;
    if (dc == nullptr) return 0;
    const HFONT previous = dc->SelectObject((font != nullptr ? font : &m_DefaultFont)->GetFont());
    // A sample with an ascender and a descender gives the full line height.
    const std::int32_t height = dc->GetTextExtent("Gg").height();
    if (previous) dc->SelectObject(previous);
    return height;
}

// ---- columns, rows, cells ----

CTVRSpreadsheetCell CTVRSpreadsheet::NewCell() const
{
    CTVRSpreadsheetCell cell;
    // The default font, not m_pCellFont; SetRowCount puts m_pCellFont on the rows it adds.
    cell.font = &m_DefaultFont;
    cell.textColor = m_CellTextColor;
    cell.background = m_CellBackground;
    return cell;
}

void CTVRSpreadsheet::AddColumn(const CTVRString& title, std::int32_t width)
{
    AppendColumn(title, width);
    if (m_bHasWindow && UpdateScrollBars()) UpdateScrollBars();
}

void CTVRSpreadsheet::AddColumns(const std::vector<CTVRString>& titles, std::int32_t width)
{
    // AppendColumn leaves the bars alone, so a batch updates them once.
    for (const CTVRString& title : titles) AppendColumn(title, width);
    if (m_bHasWindow && UpdateScrollBars()) UpdateScrollBars();
}

void CTVRSpreadsheet::AppendColumn(const CTVRString& title, std::int32_t width)
{
    CTVRSpreadsheetColumn column;
    column.title = title;
    column.headerTextColor = m_HeaderTextColor;
    column.headerBackground = m_HeaderBackground;
    column.headerFont = m_pHeaderFont;
    column.measuringFont = m_pHeaderFont;
    // Counted in characters; SetCellFont turns it into a width of that many digits.
    column.widestTextLength = title.GetLength();
    column.width = width < 0 ? m_nDefaultColumnWidth : width;
    // In size mode 1 the measured title replaces the given width.
    if (m_bHasWindow && m_nSizeMode == 1) column.width = MeasureText(title, m_pHeaderFont);
    // Each new column gets as many cells as the others hold, keeping all columns the same length.
    column.cells.assign(static_cast<std::size_t>(std::max(m_nAllocatedRows, 0)), NewCell());
    m_Columns.push_back(std::move(column));
    ++m_nColumnCount;
    // The 1-based count picks the letter: the first column is A.
    m_Columns.back().letter = ColumnLetter(m_nColumnCount);
}

void CTVRSpreadsheet::SetRowCount(std::int32_t count)
{
    count = std::max(count, 0);
    const bool reshaped = count != m_nRowCount;
    m_nRowCount = count;
    m_nShownRows = count;
    // The current cell is dropped when its row no longer exists.
    if (m_nCurrentRow >= count) m_nCurrentRow = m_nCurrentColumn = -1;
    // Accessibility clients hear of a reset only when the count really changed.
    if (reshaped && QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    }
    // Virtual storage follows the viewport, not the row count.
    if (m_bVirtualMode) {
        if (m_nAllocatedRows < count) GrowVirtualRows();
        RecomputeVisibleRange();
        return;
    }
    if (count > m_nAllocatedRows) {
        for (CTVRSpreadsheetColumn& column : m_Columns) {
            CTVRSpreadsheetCell model = NewCell();
            model.font = m_pCellFont;
            // New rows copy the colours, font and editability of the last stored row, but not its
            // text or value. Example: 3 rows with a red last row; 5 rows add two red, empty rows.
            if (m_nAllocatedRows > 0 && !column.cells.empty()) {
                const CTVRSpreadsheetCell& last =
                    column.cells[static_cast<std::size_t>(m_nAllocatedRows) - 1];
                model.textColor = last.textColor;
                model.background = last.background;
                model.font = last.font;
                model.editable = last.editable;
            }
            column.cells.resize(static_cast<std::size_t>(count), model);
        }
        // Lowering the count frees no cells: only m_nRowCount and m_nShownRows shrink, and growing
        // again reuses the stored cells with their texts.
        m_nAllocatedRows = count;
    }
}

void CTVRSpreadsheet::Clear()
{
    m_Columns.clear();
    // Cells and columns pointed into this table; both are gone now, and the two default pointers
    // are reset next.
    m_FontTable.clear();
    m_pHeaderFont = &m_DefaultFont;
    m_pCellFont = &m_DefaultFont;
    m_nColumnCount = 0;
    m_nRowCount = 0;
    m_nAllocatedRows = 0;
    m_nShownRows = 0;
    m_nVOffset = 0;
    m_nHOffset = 0;
    m_nVPos = 0;
    m_nHPos = 0;
    // A host may clear the grid from its handler of the editor's end: the editor is still running then.
    if (!m_pEditor.isNull()) m_pEditor->deleteLater();
    m_pEditor = nullptr;
}

bool CTVRSpreadsheet::DeleteRow(std::int32_t row)
{
    if (m_bVirtualMode || row < 0 || row >= m_nAllocatedRows) return false;
    // The last row is emptied and its background reset instead of removed; the result then is
    // false.
    if (m_nRowCount <= 1) {
        for (CTVRSpreadsheetColumn& column : m_Columns) {
            if (row < static_cast<std::int32_t>(column.cells.size())) {
                column.cells[static_cast<std::size_t>(row)].text.Empty();
                column.cells[static_cast<std::size_t>(row)].background = m_CellBackground;
            }
        }
        return false;
    }
    for (CTVRSpreadsheetColumn& column : m_Columns) {
        if (row < static_cast<std::int32_t>(column.cells.size()))
            column.cells.erase(column.cells.begin() + row);
    }
    --m_nRowCount;
    --m_nAllocatedRows;
    --m_nShownRows;
    return true;
}

std::int32_t CTVRSpreadsheet::AddRows(std::int32_t count)
{
    if (m_bVirtualMode || count < 1) return -1;
    // Returns the first new row: 10 rows plus 5 returns 10 and leaves 15. The total stops at the
    // 32-bit maximum.
    const std::int32_t first = m_nRowCount;
    SetRowCount(static_cast<std::int32_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(m_nRowCount) + count, std::numeric_limits<std::int32_t>::max())));
    return first;
}

const CTVRSpreadsheetColumn* CTVRSpreadsheet::GetColumn(std::int32_t column) const
{
    return ValidColumn(column) ? &m_Columns[static_cast<std::size_t>(column)] : nullptr;
}

const CTVRSpreadsheetCell* CTVRSpreadsheet::GetCell(std::int32_t column, std::int32_t row) const
{
    const CTVRSpreadsheetColumn* col = GetColumn(column);
    // Bounded by the stored cells, not the row count.
    if (col == nullptr || row < 0 || row >= static_cast<std::int32_t>(col->cells.size())) return nullptr;
    return &col->cells[static_cast<std::size_t>(row)];
}

void CTVRSpreadsheet::SetCellText(std::int32_t column, std::int32_t row, const CTVRString& text)
{
    if (!ValidColumn(column) || row < 0) return;
    CTVRSpreadsheetColumn& col = m_Columns[static_cast<std::size_t>(column)];
    if (row >= static_cast<std::int32_t>(col.cells.size())) return;
    CTVRSpreadsheetCell& cell = col.cells[static_cast<std::size_t>(row)];
    cell.text = text;
    // In size mode 1 a column only ever widens.
    if (m_bHasWindow && m_nSizeMode == 1 && !text.IsEmpty()) {
        col.widestTextLength = std::max(col.widestTextLength, text.GetLength());
        // Widths follow pixels, not characters: "0.000" is wider than a title "X [s]" of as many
        // characters, and a cell drawn in a larger font than the measuring one needs that font's width.
        // Only the two grids of this mode use it, and they fill the rows on screen only.
        const std::int32_t before = col.width;
        col.width = std::max(col.width, MeasureText(text, col.measuringFont));
        if (cell.font != nullptr && cell.font != col.measuringFont)
            col.width = std::max(col.width, MeasureText(text, cell.font));
        // Invalidate reads this flag to widen the scroll range.
        m_bColumnsWidened = m_bColumnsWidened || col.width != before;
    }
}

CTVRString CTVRSpreadsheet::GetCellText(std::int32_t column, std::int32_t row) const
{
    if (!ValidColumn(column)) return CTVRString();
    // Row -1 names the header.
    if (row == -1) return m_Columns[static_cast<std::size_t>(column)].title;
    const CTVRSpreadsheetCell* cell = GetCell(column, row);
    // Rows past the count read as empty; in virtual mode stored indexes may exceed it, so the
    // larger of count and storage bounds them.
    return cell != nullptr && row < std::max(m_nRowCount, m_bVirtualMode ? m_nAllocatedRows : 0)
               ? cell->text
               : CTVRString();
}

CTVRString CTVRSpreadsheet::GetTableCellText(std::int32_t column, std::int64_t tableRow) const
{
    if (!ValidColumn(column) || tableRow < 0 || tableRow >= m_nRowCount) return CTVRString();
    // Only rows inside the visible range and columns the host has filled hold table data.
    if (m_bVirtualMode &&
        (tableRow < m_VisibleRange.firstRow || tableRow > m_VisibleRange.lastRow || !IsColumnFilled(column)))
        return CTVRString();
    // Example: firstRow 500 and table row 503 read stored row 3.
    const std::int32_t stored = StoredRow(tableRow);
    const CTVRSpreadsheetCell* cell = stored >= 0 ? GetCell(column, stored) : nullptr;
    return cell != nullptr ? cell->text : CTVRString();
}

void CTVRSpreadsheet::SetColumnTitle(const CTVRString& title, std::int32_t column)
{
    if (ValidColumn(column)) m_Columns[static_cast<std::size_t>(column)].title = title;
}

void CTVRSpreadsheet::SetCellData(std::int32_t column, std::int32_t row, std::int32_t value)
{
    // Cells outside the storage are ignored; GetCellData answers -1 for them.
    if (const CTVRSpreadsheetCell* cell = GetCell(column, row))
        const_cast<CTVRSpreadsheetCell*>(cell)->userValue = value;
}

std::int32_t CTVRSpreadsheet::GetCellData(std::int32_t column, std::int32_t row) const
{
    const CTVRSpreadsheetCell* cell = GetCell(column, row);
    return cell != nullptr ? cell->userValue : -1;
}

void CTVRSpreadsheet::ForCells(std::int32_t column, std::int32_t row,
                               const std::function<void(CTVRSpreadsheetCell&)>& apply)
{
    for (std::int32_t c = 0; c < m_nColumnCount; ++c) {
        if (column != -1 && c != column) continue;
        std::vector<CTVRSpreadsheetCell>& cells = m_Columns[static_cast<std::size_t>(c)].cells;
        // -1 for the column or row means all of them; any other row outside a column's storage is
        // skipped.
        if (row == -1) {
            for (CTVRSpreadsheetCell& cell : cells) apply(cell);
        } else if (row >= 0 && row < static_cast<std::int32_t>(cells.size())) {
            apply(cells[static_cast<std::size_t>(row)]);
        }
    }
}

void CTVRSpreadsheet::SetColumnEditable(bool editable, std::int32_t column)
{
    for (std::int32_t c = 0; c < m_nColumnCount; ++c) {
        if (column == -1 || c == column) m_Columns[static_cast<std::size_t>(c)].editable = editable;
    }
}

void CTVRSpreadsheet::SetCellEditable(bool editable, std::int32_t column, std::int32_t row)
{
    ForCells(column, row, [editable](CTVRSpreadsheetCell& cell) { cell.editable = editable; });
}

void CTVRSpreadsheet::SetColumnWidth(std::int32_t width, std::int32_t column)
{
    // Stored as given; Geometry treats a negative width as 0.
    if (ValidColumn(column)) m_Columns[static_cast<std::size_t>(column)].width = width;
}

std::int32_t CTVRSpreadsheet::GetColumnWidth(std::int32_t column) const
{
    if (column >= 0 && column < m_nColumnCount) return m_Columns[static_cast<std::size_t>(column)].width;
    // Past the last column, size modes 0 and 1 with a window answer the default width; anything
    // else, negatives included, answers 0.
    if (column >= m_nColumnCount && m_bHasWindow && (m_nSizeMode == 0 || m_nSizeMode == 1))
        return m_nDefaultColumnWidth;
    return 0;
}

void CTVRSpreadsheet::SetColumnAlignment(std::int32_t code, std::int32_t column)
{
    // One column is set without walking the others: a table sets each of its thousands in turn.
    const std::int32_t first = column == -1 ? 0 : std::max(column, 0);
    // A column past the count gives an empty range.
    const std::int32_t end = column == -1 ? m_nColumnCount : std::min(column + 1, m_nColumnCount);
    for (std::int32_t c = first; c < end; ++c) {
        CTVRSpreadsheetColumn& col = m_Columns[static_cast<std::size_t>(c)];
        col.positionCode = code;
        int x = 0;
        int y = 0;
        CTVRTools::GetTextAlignment(code, col.textFlags, x, y, 4);
        col.xOffset = x;
        col.yOffset = y;
    }
}

// ---- styles ----

void CTVRSpreadsheet::SetHeaderStyle(COLORREF textColor, COLORREF background, const CTVRFont& font)
{
    SetHeaderTextColor(textColor, -1);
    SetHeaderBackground(background, -1);
    SetHeaderFont(font, -1);
}

void CTVRSpreadsheet::SetHeaderTextColor(COLORREF color, std::int32_t column)
{
    // The default changes even when one column is named, so columns added later take this colour
    // too.
    m_HeaderTextColor = color;
    for (std::int32_t c = 0; c < m_nColumnCount; ++c) {
        if (column == -1 || c == column) m_Columns[static_cast<std::size_t>(c)].headerTextColor = color;
    }
}

void CTVRSpreadsheet::SetHeaderBackground(COLORREF color, std::int32_t column)
{
    m_HeaderBackground = color;
    for (std::int32_t c = 0; c < m_nColumnCount; ++c) {
        if (column == -1 || c == column) m_Columns[static_cast<std::size_t>(c)].headerBackground = color;
    }
}

void CTVRSpreadsheet::SetHeaderFont(const CTVRFont& font, std::int32_t column)
{
    const CTVRFont* shared = ShareFont(font);
    m_pHeaderFont = shared;
    for (std::int32_t c = 0; c < m_nColumnCount; ++c) {
        if (column == -1 || c == column) m_Columns[static_cast<std::size_t>(c)].headerFont = shared;
    }
}

void CTVRSpreadsheet::SetCellStyle(COLORREF textColor, COLORREF background, const CTVRFont& font)
{
    SetCellTextColor(textColor, -1, -1);
    SetCellBackground(background, -1, -1);
    // Not forced: the measuring font changes only for a larger font.
    SetCellFont(font, false, -1, -1);
}

void CTVRSpreadsheet::SetCellTextColor(COLORREF color, std::int32_t column, std::int32_t row)
{
    ForCells(column, row, [color](CTVRSpreadsheetCell& cell) { cell.textColor = color; });
}

void CTVRSpreadsheet::SetCellBackground(COLORREF color, std::int32_t column, std::int32_t row)
{
    // As the new default, it is also what DeleteRow restores on an emptied last row.
    m_CellBackground = color;
    ForCells(column, row, [color](CTVRSpreadsheetCell& cell) { cell.background = color; });
}

void CTVRSpreadsheet::SetDefaultCellTextColor(COLORREF color)
{
    // Unlike SetCellTextColor, this one also changes the colour of cells made later.
    m_CellTextColor = color;
    SetCellTextColor(color, -1, -1);
}

void CTVRSpreadsheet::SetDefaultCellBackground(COLORREF color) { SetCellBackground(color, -1, -1); }

void CTVRSpreadsheet::SetCellFont(const CTVRFont& font, bool forceMeasuringFont, std::int32_t column,
                                  std::int32_t row)
{
    const CTVRFont* shared = ShareFont(font);
    ForCells(column, row, [shared](CTVRSpreadsheetCell& cell) { cell.font = shared; });
    for (std::int32_t c = 0; c < m_nColumnCount; ++c) {
        if (column != -1 && c != column) continue;
        CTVRSpreadsheetColumn& col = m_Columns[static_cast<std::size_t>(c)];
        // Forcing replaces the measuring font but keeps the width. Otherwise a font of larger
        // height magnitude wins and resizes the column: heights -12 then -16 replace it, and the
        // width becomes that of widestTextLength digits, which may narrow it.
        if (forceMeasuringFont) {
            col.measuringFont = shared;
        } else if (col.measuringFont == nullptr ||
                   std::abs(static_cast<std::int64_t>(shared->m_Height)) >
                       std::abs(static_cast<std::int64_t>(col.measuringFont->m_Height))) {
            col.measuringFont = shared;
            col.width = MeasureDigits(col.widestTextLength, shared);
        }
    }
}

void CTVRSpreadsheet::SetDefaultCellFont(const CTVRFont& font, bool force)
{
    // Compared by value, so an equal font keeps its shared copy.
    if (*m_pCellFont != font) m_pCellFont = ShareFont(font);
    SetCellFont(font, force, -1, -1);
}

void CTVRSpreadsheet::SetGridColor(COLORREF color) { m_GridColor = color; }

void CTVRSpreadsheet::SetGridLineWidth(std::int32_t width, bool fit)
{
    // The magnitude is used, at most 1000: -3 gives 3.
    m_nGridLineWidth =
        static_cast<std::int32_t>(std::min<std::int64_t>(std::abs(static_cast<std::int64_t>(width)), 1000));
    // Only size mode 0 refits the columns.
    if (fit && m_nSizeMode == 0) FitColumnsToWidth(false);
    if (m_bHasWindow) {
        if (UpdateScrollBars()) UpdateScrollBars();
        Invalidate();
    }
}

void CTVRSpreadsheet::SetHeaderHeight(std::int32_t height) { m_nHeaderHeight = std::max(height, 0); }

void CTVRSpreadsheet::SetRowHeight(std::int32_t height)
{
    // A zero height would make the row pitch divide by zero.
    m_nRowHeight = std::max(height, 1);
    // A smaller row height lets more rows fit, which may call for more stored rows.
    if (m_bVirtualMode && m_nAllocatedRows < m_nRowCount) GrowVirtualRows();
}

void CTVRSpreadsheet::SetHeaderHeightAndColumnWidths(std::int32_t width, std::int32_t headerHeight)
{
    for (CTVRSpreadsheetColumn& column : m_Columns) column.width = width;
    SetHeaderHeight(headerHeight);
}

// The second argument is ignored.
void CTVRSpreadsheet::SetSizeMode(std::int32_t mode, std::int32_t) { m_nSizeMode = mode; }

void CTVRSpreadsheet::SetFixedHeader(bool fixed)
{
    m_bFixedHeader = fixed;
    if (m_bHasWindow && UpdateScrollBars()) UpdateScrollBars();
}

void CTVRSpreadsheet::SetFixedFirstColumn(bool fixed)
{
    m_bFixedFirstColumn = fixed;
    if (m_bHasWindow && UpdateScrollBars()) UpdateScrollBars();
}

void CTVRSpreadsheet::ShowColumnLetters(bool show) { m_bShowLetters = show; }

void CTVRSpreadsheet::SetLanguage(std::int32_t language) { m_nLanguage = language; }

void CTVRSpreadsheet::SetVirtualMode(bool on)
{
    m_bVirtualMode = on;
    if (on) {
        // Turning on keeps at most 60 stored rows per column; cells past them are dropped.
        m_nAllocatedRows = kVirtualRowStep;
        for (CTVRSpreadsheetColumn& column : m_Columns) column.cells.resize(kVirtualRowStep, NewCell());
    } else {
        // Turning off resizes storage to the row count, with new cells from NewCell.
        m_nAllocatedRows = m_nRowCount;
        m_nShownRows = m_nRowCount;
        for (CTVRSpreadsheetColumn& column : m_Columns)
            column.cells.resize(static_cast<std::size_t>(m_nRowCount), NewCell());
    }
}

void CTVRSpreadsheet::FitColumnsToWidth(bool wide)
{
    // Without a window there is no client width to fit.
    if (m_Columns.empty() || !m_bHasWindow) return;  // no client width to fit yet
    std::int64_t sum = 0;
    for (const CTVRSpreadsheetColumn& column : m_Columns) sum += column.width;
    // A zero sum would divide by zero below.
    if (sum == 0) return;
    // One grid line per column plus one is taken off; wide adds 6 pixels.
    const std::int64_t available = viewport()->width() -
                                   static_cast<std::int64_t>(m_nColumnCount + 1) * m_nGridLineWidth +
                                   (wide ? 6 : 0);
    std::int64_t used = 0;
    for (CTVRSpreadsheetColumn& column : m_Columns) {
        // Proportional with integer rounding: widths 100 and 200 in 307 pixels give 102 and 204;
        // the 1 left goes to the last column.
        column.width = static_cast<std::int32_t>(available * column.width / sum);
        used += column.width;
    }
    m_Columns.back().width += static_cast<std::int32_t>(available - used);
}

void CTVRSpreadsheet::GrowVirtualRows()
{
    if (!m_bHasWindow) return;
    // Example: viewport 2000 high, rows 20: 100 fit, at least the 60 stored, so storage grows to
    // 120; the next call finds 100 under 120 and stops.
    const std::int64_t fitting = viewport()->height() / std::max(m_nRowHeight, 1);
    if (fitting < m_nAllocatedRows || m_nAllocatedRows > kVirtualRowsMax - kVirtualRowStep) return;
    for (std::int32_t c = 0; c < m_nColumnCount; ++c) {
        CTVRSpreadsheetColumn& column = m_Columns[static_cast<std::size_t>(c)];
        // New cells copy the last stored cell's style but carry no value or sort index.
        CTVRSpreadsheetCell model = column.cells.empty() ? NewCell() : column.cells.back();
        model.userValue = -1;
        model.sortIndex = 0;
        for (std::int32_t i = 0; i < kVirtualRowStep; ++i) {
            char placeholder[32];
            // Placeholder text such as 002, 017 until the host fills the row.
            std::snprintf(placeholder, sizeof placeholder, "%03d, %03d", c % 1000, i);
            model.text = placeholder;
            column.cells.push_back(model);
        }
    }
    m_nAllocatedRows += kVirtualRowStep;
}

// ---- geometry and repainting ----

CTVRGridGeometry CTVRSpreadsheet::Geometry() const
{
    // A snapshot: without a window the client size is 0.
    CTVRGridGeometry g;
    g.hasWindow = m_bHasWindow;
    g.clientWidth = m_bHasWindow ? viewport()->width() : 0;
    g.clientHeight = m_bHasWindow ? viewport()->height() : 0;
    g.sizeMode = m_nSizeMode;
    g.headerHeight = m_nHeaderHeight;
    g.rowHeight = m_nRowHeight;
    g.lineWidth = m_nGridLineWidth;
    g.rowCount = m_nRowCount;
    g.columnWidths.reserve(m_Columns.size());
    for (const CTVRSpreadsheetColumn& column : m_Columns) g.columnWidths.push_back(std::max(column.width, 0));
    g.fixedHeader = m_bFixedHeader;
    g.fixedFirstColumn = m_bFixedFirstColumn;
    g.verticalOffset = m_nVOffset;
    g.horizontalOffset = m_nHOffset;
    return g;
}

CTVRGridGeometry::Extent CTVRSpreadsheet::GetTableExtent(bool includeLines) const
{
    return Geometry().TableExtent(includeLines);
}

std::int32_t CTVRSpreadsheet::StoredRow(std::int64_t tableRow) const
{
    // Example: firstRow 500, table row 503 gives 3; rows outside storage give -1.
    const std::int64_t stored = m_bVirtualMode ? tableRow - m_VisibleRange.firstRow : tableRow;
    if (stored < 0 || stored >= m_nAllocatedRows) return -1;
    return static_cast<std::int32_t>(stored);
}

void CTVRSpreadsheet::RecomputeVisibleRange()
{
    const CTVRGridGeometry g = Geometry();
    m_VisibleRange.firstColumn = 0;
    m_VisibleRange.lastColumn = m_nColumnCount - 1;
    m_VisibleRange.withFixedColumn = false;
    if (m_bVirtualMode && m_nSizeMode != 0 && m_bHasWindow) {
        const std::int32_t first = g.FirstVisibleColumn();
        // A fixed first column next to column 1 joins the range; farther off, withFixedColumn
        // marks it as needed on its own.
        m_VisibleRange.firstColumn = m_bFixedFirstColumn && first == 1 ? 0 : first;
        m_VisibleRange.lastColumn = std::max(g.LastReachedColumn(), m_VisibleRange.firstColumn);
        m_VisibleRange.withFixedColumn = m_bFixedFirstColumn && m_VisibleRange.firstColumn > 0;
    }
    if (m_nSizeMode == 0) {
        // Every row is shown, but no more than are stored.
        m_VisibleRange.firstRow = 0;
        m_VisibleRange.lastRow =
            std::min<std::int64_t>(m_nRowCount, m_bVirtualMode ? m_nAllocatedRows : m_nRowCount) - 1;
    } else {
        m_VisibleRange.firstRow = g.FirstVisibleRow();
        std::int64_t last = g.LastReachedRow();
        const std::int64_t stored =
            m_Columns.empty() ? 0 : static_cast<std::int64_t>(m_Columns[0].cells.size());
        // In virtual mode the range ends at the stored rows: firstRow 500 with 120 stored caps it
        // at 619.
        last = std::min(last, (m_bVirtualMode ? m_VisibleRange.firstRow : 0) + stored - 1);
        last = std::min<std::int64_t>(last, static_cast<std::int64_t>(m_nRowCount) - 1);
        m_VisibleRange.lastRow = last;
    }
    if (m_bVirtualMode) {
        // Clamped into 0 through the stored row count.
        m_nShownRows = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            m_VisibleRange.lastRow - m_VisibleRange.firstRow + 1, 0, m_nAllocatedRows));
    }
}

bool CTVRSpreadsheet::IsColumnFilled(std::int32_t column) const
{
    // Column 0 also counts as filled when it is the fixed column shown apart from the range.
    return (column >= m_VisibleRange.firstColumn && column <= m_VisibleRange.lastColumn) ||
           (column == 0 && m_VisibleRange.withFixedColumn);
}

void CTVRSpreadsheet::FillColumns(std::int32_t first, std::int32_t last)
{
    first = std::max(first, 0);
    last = std::min(last, m_nColumnCount - 1);
    if (!m_bVirtualMode || first > last || !m_Registry.IsRegistered(kGridEventFillRows)) return;
    bool filled = true;
    for (std::int32_t c = first; c <= last && filled; ++c) filled = IsColumnFilled(c);
    // Nothing is sent when every asked column is already filled.
    if (filled) return;
    const bool fixed = m_VisibleRange.withFixedColumn;
    // The range grows to cover both: 5 to 9 plus 2 to 3 gives 2 to 9.
    m_VisibleRange.firstColumn = std::min(m_VisibleRange.firstColumn, first);
    m_VisibleRange.lastColumn = std::max(m_VisibleRange.lastColumn, last);
    // Once the range reaches column 0, it no longer needs marking apart.
    m_VisibleRange.withFixedColumn = fixed && m_VisibleRange.firstColumn > 0;
    m_Registry.SendToAll(kGridEventFillRows, reinterpret_cast<WPARAM>(this),
                         reinterpret_cast<LPARAM>(&m_VisibleRange));
}

void CTVRSpreadsheet::Refresh(bool recompute, bool endClipboardTransfer)
{
    if (m_Columns.empty()) return;
    // The range is recomputed when asked for, or whenever the call does not end a clipboard
    // transfer.
    if (m_bVirtualMode && (recompute || !endClipboardTransfer)) {
        RecomputeVisibleRange();
        // With a listener the host fills the rows and the change is announced; this path returns
        // before Invalidate.
        if (recompute && m_Registry.IsRegistered(kGridEventFillRows)) {
            m_Registry.SendToAll(kGridEventFillRows, reinterpret_cast<WPARAM>(this),
                                 reinterpret_cast<LPARAM>(&m_VisibleRange));
            AnnounceContentChange();
            return;
        }
    }
    Invalidate();
}

void CTVRSpreadsheet::Repaint() { Refresh(true, false); }

void CTVRSpreadsheet::AnnounceContentChange()
{
    // Nothing to announce without accessibility clients or columns.
    if (!QAccessible::isActive() || m_nColumnCount == 0) return;
    const std::int32_t first = static_cast<std::int32_t>(std::max<std::int64_t>(m_VisibleRange.firstRow, 0));
    // Kept within first and the last row: lastRow -1 with firstRow 0 gives 0.
    const std::int32_t last = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(m_VisibleRange.lastRow, first, std::max(m_nRowCount - 1, 0)));
    QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::DataChanged);
    event.setFirstRow(first);
    event.setLastRow(last);
    event.setFirstColumn(0);
    event.setLastColumn(m_nColumnCount - 1);
    QAccessible::updateAccessibility(&event);
}

void CTVRSpreadsheet::Invalidate()
{
    if (!m_bHasWindow) return;
    // Rows filled while scrolling may have widened columns: the horizontal bar must reach the last one.
    if (m_bColumnsWidened && !m_bInScrollBarUpdate) {
        // Cleared first, so the Refresh below cannot rerun this block.
        m_bColumnsWidened = false;
        if (UpdateScrollBars()) UpdateScrollBars();
        if (m_bAtEnd && m_bVBarShown) {
            // The bar that came took room from the rows of a view at the end: it stays at the end, its
            // last row whole above the bar, and the host fills the rows it shows now.
            const CTVRGridGeometry g = Geometry();
            if (g.FirstVisibleRow() < g.MaxFirstRow()) {
                ScrollToFirstRow(g.MaxFirstRow());
                m_nVPos = -m_nVOffset;  // the offset is 0 or negative
                ApplyBar(true, Geometry().VerticalBar());
                // Asks the host for the rows of the new position, then returns without the update
                // below.
                Refresh(true, false);
                return;
            }
        }
    }
    AnnounceContentChange();
    viewport()->update();
}

void CTVRSpreadsheet::InvalidateArea(const CTVRPoint& a, const CTVRPoint& b, bool)
{
    if (!m_bHasWindow) return;
    CTVRRect area(a.x, a.y, b.x, b.y);
    // Normalised so swapped corners give a positive area; the third argument is ignored.
    area.Normalize();
    viewport()->update(area.left, area.top, area.right - area.left, area.bottom - area.top);
}

void CTVRSpreadsheet::SetDialogs(std::shared_ptr<CTVRSpreadsheetDialogs> dialogs)
{
    m_pDialogs = std::move(dialogs);
}
