// What the X and Y axes of the curve window share in placing ticks and labels: the search for the
// automatic tick step and the font their labels are written in.
#pragma once

#include "foundation/font.h"
#include "foundation/string.h"

#include <cstdint>
#include <functional>

class CTVRDrawContext;

// The automatic tick step: the nice steps of span / 1, span / 2, ... up to span / maxDivisor (time steps
// when asked), each distinct one tried once, are offered to `fits` with their divisor until it answers
// false or none is left. Returns the last step that fitted, or 0 when not even the first did or there was
// no step at all (a span of 0 or not finite).
double FindAutoTickStep(double span, std::int64_t maxDivisor, bool timeSteps,
                        const std::function<bool(double step, std::int64_t divisor)>& fits);

// Whether a label's number has more digits before its point than an axis gives a label room for (one huge
// value in a channel whose unit keeps its numbers unscaled would write a hundred digits). Such an axis
// writes its labels with the power of ten in front of the unit instead (`kPowerOfTenUnitType`).
bool IsOverlongLabel(const CTVRString& number);
inline constexpr std::int32_t kPowerOfTenUnitType = 1;

// The axes' font, turned for labels written at `rotation` degrees.
CTVRFont RotatedLabelFont(const CTVRFont& font, std::int16_t rotation);

// The coordinate TextOut starts a label at whose layout gives it the `length` pixels from `start` on,
// when the text's origin lies `offset` pixels past the label's centre (CTVRTools::GetRotatedTextBox's
// offset, negated for rows, where it counts upwards). That offset comes with half the length truncated:
// right for an origin on the near edge (flat labels), but an origin on the far edge (the lower edge of
// labels reading upwards, the right edge of labels reading downwards) counted that way from the centre
// falls one pixel short of the edge for an odd length, and the label stands a pixel off its place.
std::int32_t LabelOrigin(std::int32_t start, std::int32_t length, std::int32_t offset);

// What the size of an axis' label texts depends on besides the texts themselves: kept with the step
// searches and layouts an axis remembers between frames, so that a change of any of it is seen.
struct CTVRLabelMeasure {
    CTVRString unit;
    std::int32_t unitType = 0;
    std::int16_t rotation = 0;
    CTVRFont font;
    const void* device = nullptr;
    std::int32_t dpiX = 0;
    std::int32_t dpiY = 0;
    // The measure on the context's device; false (and nothing to remember) without one.
    bool Take(CTVRDrawContext& dc, const CTVRString& unitText, std::int32_t unitTypeValue,
              std::int16_t rotationValue, const CTVRFont& fontValue);
    bool operator==(const CTVRLabelMeasure& other) const;
    // Whether Take would give this measure, without copying anything.
    bool Matches(CTVRDrawContext& dc, const CTVRString& unitText, std::int32_t unitTypeValue,
                 std::int16_t rotationValue, const CTVRFont& fontValue) const;
};
