#include "recordwnd/list_grid_style.h"

#include "controls/spreadsheet.h"
#include "foundation/font.h"
#include "foundation/tools.h"

#include <algorithm>

namespace tvr::recordwnd {

namespace {
constexpr std::int32_t kStringValue = 10093;
}  // namespace

void ApplyListGridStyle(CTVRSpreadsheet& grid)
{
    const CTVRFont font;
    CTVRFont bold;
    bold.m_Weight = FW_BOLD;
    grid.SetCellStyle(0x000000, 0xFFFFFF, font);
    grid.SetDefaultCellTextColor(0x000000);
    grid.SetDefaultCellBackground(0xFFFFFF);
    grid.SetHeaderStyle(0x800000, 0xC0C0C0, bold);
    grid.SetFixedHeader(true);
    grid.SetFixedFirstColumn(true);
    grid.SetGridLineWidth(1, false);
    grid.SetGridColor(0x808080);
    grid.SetRowHeight(15);
    grid.SetHeaderHeight(20);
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
    grid.AddColumn(nameTitle, width / 2);
    grid.AddColumn(CTVRTools::LoadLangString(kStringValue, language), width / 2 - 25);
}

void FollowPaneSize(CTVRSpreadsheet& grid, CTVRRect& client, int width, int height)
{
    if (grid.HasWindow()) {
        const QRect r = grid.geometry();
        const int rightGap = client.right - (r.x() + r.width());
        const int bottomGap = client.bottom - (r.y() + r.height());
        grid.setGeometry(r.x(), r.y(), std::max(width - rightGap - r.x(), 0),
                         std::max(height - bottomGap - r.y(), 0));
    }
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
