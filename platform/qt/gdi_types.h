// Handle types shared by the device context and by the foundation's font record, so that neither has to
// include the other's implementation.
#pragma once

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
}  // namespace tvr::platform

using HDC = tvr::platform::DeviceContext*;
using HFONT = std::shared_ptr<const tvr::platform::FontObject>;
