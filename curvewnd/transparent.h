#pragma once

#include "platform/types.h"

// The colour a pane, legend or axis background is set to when it is to be left unfilled: never a colour
// drawn, so it cannot be mistaken for white or black.
inline constexpr COLORREF kTransparent = 0xFFFFFFFEu;
