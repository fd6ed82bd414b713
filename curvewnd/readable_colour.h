// How well a text colour stands out from the colour under it, and the plain colour that stands out best:
// labels that would vanish into what they are written on take that colour instead.
#pragma once

#include "platform/types.h"

#include <algorithm>
#include <cmath>

namespace tvr::curvewnd {

// Relative luminance of a 0x00BBGGRR colour (0 black .. 1 white), as screens show it.
inline double RelativeLuminance(COLORREF colour)
{
    const auto linear = [](unsigned v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour & 0xFF) + 0.7152 * linear((colour >> 8) & 0xFF) +
           0.0722 * linear((colour >> 16) & 0xFF);
}

// 1 for equal colours up to 21 for black against white.
inline double ContrastRatio(COLORREF a, COLORREF b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Below this a text is hard to tell from its background.
constexpr double kReadableContrast = 3.0;

// Black or white, whichever stands out more from `background`.
inline COLORREF ReadableOn(COLORREF background)
{
    return ContrastRatio(0x000000, background) >= ContrastRatio(0xFFFFFF, background) ? 0x000000 : 0xFFFFFF;
}

}  // namespace tvr::curvewnd
