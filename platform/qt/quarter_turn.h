// The quarter turn of the vertical chart: the picture is drawn upright and shown turned clockwise, logical
// pixel (x, y) of a w x h picture landing at (h - 1 - y, x) of the h x w turned one.
#pragma once

#include <QImage>
#include <QRect>

namespace tvr::platform {

// Turns the part `area` of `source` (32-bit pixels) into its place in `turned`, which must be
// source.height() x source.width() and of the same format. `area` is clipped to the source. Large areas are
// turned on the worker pool.
void TurnQuarterClockwise(const QImage& source, const QRect& area, QImage& turned);

}  // namespace tvr::platform
