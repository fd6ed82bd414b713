// The look the value list and the variable list give their grids.
#pragma once

class CTVRSpreadsheet;

namespace tvr::recordwnd {

// Black on white cells, dark blue bold header on grey, fixed header and first column, grey 1-pixel lines,
// rows of 15 and a header of 20 pixels, left-aligned texts, nothing editable, whole-row selection, only
// the host's own menu items.
void ApplyListGridStyle(CTVRSpreadsheet& grid);

}  // namespace tvr::recordwnd
