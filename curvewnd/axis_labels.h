// What the X and Y axes of the curve window share in placing ticks and labels: the search for the
// automatic tick step and the font their labels are written in.
#pragma once

#include "foundation/font.h"

#include <cstdint>
#include <functional>

// The automatic tick step: the nice steps of span / 1, span / 2, ... up to span / maxDivisor (time steps
// when asked), each distinct one tried once, are offered to `fits` with their divisor until it answers
// false or none is left. Returns the last step that fitted, or 0 when not even the first did or there was
// no step at all (a span of 0 or not finite).
double FindAutoTickStep(double span, std::int64_t maxDivisor, bool timeSteps,
                        const std::function<bool(double step, std::int64_t divisor)>& fits);

// The axes' font, turned for labels written at `rotation` degrees.
CTVRFont RotatedLabelFont(const CTVRFont& font, std::int16_t rotation);
