// CTVRAxisScale: the whole-pixel value-to-pixel map both axes of the curve window share. A tick step
// covers a whole number of pixels; the map stretches the visible range to the "mapped maximum" so that
// this holds, and snaps pixels that sit exactly on a tick back to the tick's exact value. Offsets are
// counted in pixels from the pixel of the minimum; each axis turns them into its own columns or rows.
// Plain value type without Qt, so the arithmetic is tested on its own.
#pragma once

#include <cstdint>

class CTVRAxisScale {
public:
    // Offsets are limited to this range before they are rounded.
    static constexpr double kMaxOffset = 2147483646.0;
    static constexpr double kMinOffset = -2147483647.0;

    double minValue = 0.0;    // value at offset 0
    double mappedMax = 10.0;  // value at offset pixelWidth
    double firstTick = 0.0;   // value of the first tick
    double tickWidth = 0.0;   // tick step in values
    std::int32_t pixelsPerStep = 0;
    std::int32_t pixelWidth = 0;

    // t limited to kMinOffset .. kMaxOffset and rounded half away from zero (NaN gives 0).
    static std::int32_t ClampRound(double t);
    // Pixels per value unit: pixelWidth / (mappedMax - minValue), 1e30 when that span is below 1e-100
    // in magnitude.
    double Scale() const;
    // (v - minValue) x scale, limited to kMinOffset .. kMaxOffset and rounded half away from zero.
    std::int32_t ValueToOffset(double v) const;
    // The linear value at the offset, or the exact tick value when the offset is the one ValueToOffset
    // gives for a tick (ticks from firstTick to mappedMax + 1e-6 x tickWidth). Snapping needs a finite
    // positive step and at most pixelWidth + 2 ticks; a scale of 0 or not finite gives minValue.
    double OffsetToValue(std::int64_t offset) const;

    // Number of ticks from firstTick up to mappedMax + 1e-6 x tickWidth, or -1 when there are more than
    // `limit` (or the step is not usable).
    std::int64_t CountTicks(std::int64_t limit) const;

    // Pixels per step and mapped maximum for `steps` steps over min .. max (steps > 0). Pixels per step is
    // pixelWidth / steps truncated (saturating); when it is 0 the mapped maximum is left as it is.
    void FitSteps(double min, double max, double steps);
};
