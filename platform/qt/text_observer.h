// Watching the texts a drawing context draws: tests of a picture's labels check where each text went,
// in what colour, and over what.
#pragma once

#include "platform/types.h"

#include <QRect>

#include <functional>
#include <string_view>

namespace tvr::platform {

class DeviceContext;

// One text as a context is about to draw it.
struct DrawnText {
    std::string_view text;  // Windows-1252
    QRect box;              // device pixels: the text's advance by its font's height, turned as drawn
    QRect visible;          // the part of the box the bounds and the clip let show (may be empty)
    COLORREF colour = 0;
    bool opaque = false;  // drawn over a box in `background`
    COLORREF background = 0;
    // The font's turn in tenths of a degree, counter-clockwise: 900 and 2700 (-900) read along the
    // columns, so two such texts run together when they stand one above the other.
    std::int32_t escapement = 0;
};

// Calls `observer` with every text TextOut draws on `context`, before it is drawn (the pixels under it
// are still there), until it is called again for that context with an empty function. The context must
// outlive the watch or end it. Not thread-safe: for tests that draw on one thread.
void SetTextObserver(const DeviceContext* context, std::function<void(const DrawnText&)> observer);

}  // namespace tvr::platform
