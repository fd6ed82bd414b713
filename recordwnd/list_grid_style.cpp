#include "recordwnd/list_grid_style.h"

#include "controls/spreadsheet.h"
#include "foundation/font.h"

namespace tvr::recordwnd {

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

}  // namespace tvr::recordwnd
