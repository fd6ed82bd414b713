// Handle types shared by the device context and by the foundation's font record, so that neither has to
// include the other's implementation.
#pragma once

#include "platform/types.h"

#include <QFont>

#include <cstdint>
#include <memory>

namespace tvr::platform {
class DeviceContext;

// A realised font: the Qt font plus the rotation the painter applies, in tenths of a degree
// counter-clockwise, as the font record's escapement gives it.
struct FontObject {
    QFont font;
    std::int32_t escapement = 0;
};

// A pen: style (PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL), width in device pixels
// (0 and 1 both mean one pixel) and colour 0x00BBGGRR.
struct PenObject {
    std::int32_t style = 0;
    std::int32_t width = 1;
    COLORREF colour = 0;
};

// A brush: solid in a colour 0x00BBGGRR, or hollow (paints nothing).
struct BrushObject {
    bool hollow = false;
    COLORREF colour = 0;
};
}  // namespace tvr::platform

using HDC = tvr::platform::DeviceContext*;
using HFONT = std::shared_ptr<const tvr::platform::FontObject>;
// Pens and brushes are shared and immutable; the last owner frees them, so "deleting" one is a reset().
using HPEN = std::shared_ptr<const tvr::platform::PenObject>;
using HBRUSH = std::shared_ptr<const tvr::platform::BrushObject>;
