// What the value list and the variable list do alike with their grids: the look, the two columns,
// following the size of the pane, and reading the selected rows.
#pragma once

#include "foundation/rect.h"
#include "foundation/string.h"

#include <cstdint>

class CTVRSpreadsheet;

namespace tvr::recordwnd {

// Black on white cells, dark blue bold header on grey (on a dark desktop its own colours, followed when
// they change), fixed header and first column, grey 1-pixel lines,
// rows of 15 and a header of 20 pixels, left-aligned texts, nothing editable, whole-row selection, only
// the host's own menu items.
void ApplyListGridStyle(CTVRSpreadsheet& grid);

// The name column, headed `nameTitle`, over half of the grid's width and the value column over the other
// half less 25 pixels.
void AddNameValueColumns(CTVRSpreadsheet& grid, const CTVRString& nameTitle, std::int32_t language);

// After the pane was resized to width x height: the grid keeps its distances to the right and bottom
// edges of `client` (the pane as it was), and `client` becomes the pane as it is.
void FollowPaneSize(CTVRSpreadsheet& grid, CTVRRect& client, int width, int height);

// The first and the last row of the grid's selection; -1 when nothing is selected.
struct SelectedRows {
    std::int32_t first = -1;
    std::int32_t last = -1;
};
SelectedRows GetSelectedRows(const CTVRSpreadsheet& grid);

}  // namespace tvr::recordwnd
