/*
 * Helpers the curve window's axes share in laying out labels. They search for the automatic tick
 * step, flag numbers too long to write, turn the axis font for rotated labels, and place a label's
 * origin. CTVRLabelMeasure records the device, resolution, unit, rotation and font that label
 * sizes depend on; Take stores them and Matches compares them with the current drawing context.
 */
#include "curvewnd/axis_labels.h"

#include "controls/draw_context.h"
#include "foundation/numeric.h"
#include "platform/qt/device_context.h"

#include <cmath>

double FindAutoTickStep(double span, std::int64_t maxDivisor, bool timeSteps,
                        const std::function<bool(double step, std::int64_t divisor)>& fits)
{
    // Stays 0 when not even the first step fits.
    double best = 0.0;
    double previous = 0.0;
    // The candidates shrink until the steps outnumber the pixels; a degenerate span has none.
    for (std::int64_t d = 1; d <= maxDivisor; ++d) {
        const double candidate = timeSteps ? GetNiceTimeStep(span / d) : GetNiceStep(span / d);
        if (candidate == 0.0 || !std::isfinite(candidate)) break;
        // Consecutive divisors often round to the same nice step, and fits is asked only once
        // about each.
        if (candidate == previous) continue;
        previous = candidate;
        if (!fits(candidate, d)) break;
        best = candidate;
    }
    return best;
}

bool IsOverlongLabel(const CTVRString& number)
{
    // Nine digits still read at a glance (999 999 999); a label of more would take the room of the curve.
    constexpr std::int32_t kMaxDigits = 9;
    std::int32_t digits = 0;
    // Only digits before the first point count; signs, spaces and other marks are skipped. For
    // example, "-1 234 567 890.5" has ten digits and is overlong.
    for (const char c : number.View()) {
        if (c == '.') break;
        if (c >= '0' && c <= '9') ++digits;
    }
    return digits > kMaxDigits;
}

CTVRFont RotatedLabelFont(const CTVRFont& font, std::int16_t rotation)
{
    CTVRFont labelFont = font;
    if (rotation != 0) {
        // The rotation in degrees is stored multiplied by ten: 90 becomes 900.
        labelFont.m_Escapement = 10 * rotation;
        labelFont.m_Orientation = 10 * rotation;
    }
    return labelFont;
}

std::int32_t LabelOrigin(std::int32_t start, std::int32_t length, std::int32_t offset)
{
    // For example, with length 7 and offset 3 (7 / 2 truncated), the origin is start + 7, not
    // start + 6.
    if (offset > 0 && offset == length / 2) return start + length;
    return start + length / 2 + offset;
}

bool CTVRLabelMeasure::Take(CTVRDrawContext& dc, const CTVRString& unitText, std::int32_t unitTypeValue,
                            std::int16_t rotationValue, const CTVRFont& fontValue)
{
    const tvr::platform::DeviceContext* target = dc.GetDC();
    // Without a device nothing is stored.
    if (target == nullptr) return false;
    unit = unitText;
    unitType = unitTypeValue;
    rotation = rotationValue;
    font = fontValue;
    device = target;
    dpiX = target->LogicalDpiX();
    dpiY = target->LogicalDpiY();
    return true;
}

bool CTVRLabelMeasure::operator==(const CTVRLabelMeasure& o) const
{
    return unit == o.unit && unitType == o.unitType && rotation == o.rotation && font == o.font &&
           device == o.device && dpiX == o.dpiX && dpiY == o.dpiY;
}

bool CTVRLabelMeasure::Matches(CTVRDrawContext& dc, const CTVRString& unitText, std::int32_t unitTypeValue,
                               std::int16_t rotationValue, const CTVRFont& fontValue) const
{
    const tvr::platform::DeviceContext* target = dc.GetDC();
    // The device and the numbers are compared before the unit and the font.
    return target != nullptr && device == target && unitType == unitTypeValue && rotation == rotationValue &&
           dpiX == target->LogicalDpiX() && dpiY == target->LogicalDpiY() && unit == unitText &&
           font == fontValue;
}
