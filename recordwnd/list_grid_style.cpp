/*
 * Gives the record panes' spreadsheet grids one look and a few shared helpers. ApplyListGridStyle
 * sets fixed styles and sizes, then ApplyListColours overrides the colours from the grid's
 * palette. It chooses dark or light by comparing the luminance of base and text. A single named
 * ListPaletteFollower is hung under the grid and reapplies the colours on every palette change.
 * The other functions add the name and value columns, keep the grid's margins when the pane is
 * resized, and read the selected row range.
 */
#include "recordwnd/list_grid_style.h"

#include "controls/spreadsheet.h"
#include "curvewnd/readable_colour.h"
#include "foundation/font.h"
#include "foundation/tools.h"

#include <QEvent>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace tvr::recordwnd {

namespace {
constexpr std::int32_t kStringValue = 10093;

// Packs red into the low byte, then green, then blue: red 0x12, green 0x34 and blue 0x56 give
// 0x563412.
COLORREF ListColour(const QColor& colour)
{
    return static_cast<COLORREF>(colour.red() | (colour.green() << 8) | (colour.blue() << 16));
}

COLORREF ListMix(COLORREF a, COLORREF b, double t)
{
    COLORREF mixed = 0;
    // Each of the three bytes is mixed on its own, with t = 0 giving a and t = 1 giving b; bytes
    // 0x20 and 0xE0 at 0.35 give 32 + 192 * 0.35 = 99.2, rounded to 99.
    for (int shift = 0; shift <= 16; shift += 8) {
        const double from = (a >> shift) & 0xFF, to = (b >> shift) & 0xFF;
        mixed |= static_cast<COLORREF>(std::lround(from + (to - from) * t)) << shift;
    }
    return mixed;
}

// Black on white with a grey header on a light desktop, as the lists always looked; on a dark one the
// desktop's own text on its own base, the header on its buttons' colour with the dark blue lightened until
// it reads, and lines between the two.
void ApplyListColours(CTVRSpreadsheet& grid)
{
    const QPalette& palette = grid.palette();
    const COLORREF base = ListColour(palette.color(QPalette::Active, QPalette::Base));
    const COLORREF text = ListColour(palette.color(QPalette::Active, QPalette::Text));
    // A base darker than the text is taken as a dark desktop.
    const bool dark = tvr::curvewnd::RelativeLuminance(base) < tvr::curvewnd::RelativeLuminance(text);
    const COLORREF cellText = dark ? text : 0x000000;
    const COLORREF cellBack = dark ? base : 0xFFFFFF;
    const COLORREF headerBack =
        dark ? ListColour(palette.color(QPalette::Active, QPalette::Button)) : 0xC0C0C0;
    const COLORREF headerText = dark ? tvr::curvewnd::WithContrast(0x800000, headerBack, 4.5) : 0x800000;
    grid.SetCellTextColor(cellText, -1, -1);
    grid.SetCellBackground(cellBack, -1, -1);
    grid.SetDefaultCellTextColor(cellText);
    grid.SetDefaultCellBackground(cellBack);
    grid.SetHeaderTextColor(headerText, -1);
    grid.SetHeaderBackground(headerBack, -1);
    grid.SetGridColor(dark ? ListMix(base, text, 0.35) : 0x808080);
    // A repaint is asked for only when the grid has a window.
    if (grid.HasWindow()) grid.Invalidate();
}

// The desktop may change its colours while the program runs: the lists follow.
class ListPaletteFollower : public QObject {
public:
    static constexpr const char* kName = "listPaletteFollower";
    explicit ListPaletteFollower(CTVRSpreadsheet& grid) : QObject(&grid), m_grid(grid)
    {
        setObjectName(QLatin1String(kName));
        grid.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_grid && event->type() == QEvent::PaletteChange) ApplyListColours(m_grid);
        // Returning false lets the palette change reach the grid as well.
        return false;
    }

private:
    CTVRSpreadsheet& m_grid;
};
}  // namespace

void ApplyListGridStyle(CTVRSpreadsheet& grid)
{
    const CTVRFont font;
    CTVRFont bold;
    bold.m_Weight = FW_BOLD;
    // Light colours are set first; ApplyListColours then replaces them with the palette's colours
    // on a dark desktop.
    grid.SetCellStyle(0x000000, 0xFFFFFF, font);
    grid.SetHeaderStyle(0x800000, 0xC0C0C0, bold);
    ApplyListColours(grid);
    // Filled again and again: one follower is enough (it has no meta-object to be found by its type).
    if (grid.findChild<QObject*>(QLatin1String(ListPaletteFollower::kName), Qt::FindDirectChildrenOnly) ==
        nullptr)
        new ListPaletteFollower(grid);
    grid.SetFixedHeader(true);
    grid.SetFixedFirstColumn(true);
    grid.SetGridLineWidth(1, false);
    grid.SetRowHeight(15);
    grid.SetHeaderHeight(20);
    // Only the columns present at this call are aligned and locked; a grid without columns skips
    // the loop.
    for (std::int32_t c = 0; c < grid.GetColumnCount(); ++c) {
        grid.SetColumnAlignment(0, c);
        grid.SetColumnEditable(false, c);
    }
    grid.m_bBuiltInMenuItems = false;
    grid.m_bHostMenuItemsShown = true;
    grid.m_nSelectionMode = 1;
}

void AddNameValueColumns(CTVRSpreadsheet& grid, const CTVRString& nameTitle, std::int32_t language)
{
    const std::int32_t width = grid.width();
    grid.SetSizeMode(2, 0);
    // A grid 300 pixels wide gets columns of 150 and 125 pixels.
    grid.AddColumn(nameTitle, width / 2);
    grid.AddColumn(CTVRTools::LoadLangString(kStringValue, language), width / 2 - 25);
}

void FollowPaneSize(CTVRSpreadsheet& grid, CTVRRect& client, int width, int height)
{
    if (grid.HasWindow()) {
        const QRect r = grid.geometry();
        // The gaps are measured against the old client rectangle: with client.right 400, a grid at
        // x 10 that is 380 wide leaves a gap of 10, and a new width of 500 makes the grid 500 - 10
        // - 10 = 480 wide; a negative size becomes 0.
        const int rightGap = client.right - (r.x() + r.width());
        const int bottomGap = client.bottom - (r.y() + r.height());
        grid.setGeometry(r.x(), r.y(), std::max(width - rightGap - r.x(), 0),
                         std::max(height - bottomGap - r.y(), 0));
    }
    // Updated even without a window, so the next resize measures from this size.
    client = CTVRRect(0, 0, width, height);
}

SelectedRows GetSelectedRows(const CTVRSpreadsheet& grid)
{
    SelectedRows rows;
    std::int32_t firstColumn = -1;
    std::int32_t lastColumn = -1;
    grid.GetSelection(rows.first, rows.last, firstColumn, lastColumn);
    return rows;
}

}  // namespace tvr::recordwnd
