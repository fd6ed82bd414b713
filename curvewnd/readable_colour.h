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

// `colour` where it stands out from `background` by `ratio` already; otherwise the same hue darkened (on a
// light background) or lightened (on a dark one) only as far as it takes: a yellow curve on white is
// drawn in a deeper yellow, not in another colour, and a red one keeps its red.
inline COLORREF WithContrast(COLORREF colour, COLORREF background, double ratio = kReadableContrast)
{
    colour &= 0xFFFFFF;
    background &= 0xFFFFFF;
    if (ContrastRatio(colour, background) >= ratio) return colour;
    const COLORREF target = ReadableOn(background);
    const auto mixed = [&](int shift, double t) {
        const double from = (colour >> shift) & 0xFF;
        const double to = (target >> shift) & 0xFF;
        return static_cast<COLORREF>(std::lround(from + (to - from) * t)) << shift;
    };
    for (int step = 1; step < 64; ++step) {
        const double t = step / 64.0;
        const COLORREF candidate = mixed(0, t) | mixed(8, t) | mixed(16, t);
        if (ContrastRatio(candidate, background) >= ratio) return candidate;
    }
    return target;
}

// The ground a dark desktop shows in place of a light one: the colour's lightness turned over with its hue
// kept (white becomes a near black, a light grey a dark grey, a pale yellow a dark yellow). Colours dark
// already stay as they are.
inline COLORREF DarkGround(COLORREF colour)
{
    colour &= 0xFFFFFF;
    if (RelativeLuminance(colour) < 0.2) return colour;
    const int r = static_cast<int>(colour & 0xFF);
    const int g = static_cast<int>((colour >> 8) & 0xFF);
    const int b = static_cast<int>((colour >> 16) & 0xFF);
    const int shift = 255 - std::max({r, g, b}) - std::min({r, g, b});
    // A little above black, as dark desktops draw their grounds.
    const auto turned = [shift](int v) {
        const int flipped = std::clamp(v + shift, 0, 255);
        return static_cast<COLORREF>(std::lround(flipped + (255 - flipped) * 0.12));
    };
    return turned(r) | (turned(g) << 8) | (turned(b) << 16);
}

}  // namespace tvr::curvewnd
