// CTVRTools: the static helpers shared by every layer. The class is split over several source files
// (tools.cpp, tools_labels.cpp, ...); each group of declarations below belongs to one of them.
#pragma once

#include "foundation/string.h"
#include "platform/types.h"

#include <cstdint>

class CTVRTools {
public:
    CTVRTools() = delete;

    // ---- language strings, colours, geometry helpers, drawing, MD5, processes (tools.cpp) ----

    // ---- axis label formatting (tools_labels.cpp) ----
};
