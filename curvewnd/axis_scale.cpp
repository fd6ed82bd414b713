#include "curvewnd/axis_scale.h"

#include "model/channel.h"

#include <algorithm>
#include <cmath>

double CTVRAxisScale::Scale() const
{
    const double span = mappedMax - minValue;
    if (std::fabs(span) < 1e-100) return 1e30;
    return pixelWidth / span;
}

std::int32_t CTVRAxisScale::ClampRound(double t)
{
    if (std::isnan(t)) return 0;
    return RoundToInt(std::clamp(t, kMinOffset, kMaxOffset));
}

std::int32_t CTVRAxisScale::ValueToOffset(double v) const { return ClampRound((v - minValue) * Scale()); }

std::int64_t CTVRAxisScale::CountTicks(std::int64_t limit) const
{
    if (!std::isfinite(tickWidth) || tickWidth <= 0.0 || !std::isfinite(firstTick)) return -1;
    const double last = mappedMax + 1e-6 * tickWidth;
    if (!std::isfinite(last)) return -1;
    if (firstTick > last) return 0;
    const double n = std::floor((last - firstTick) / tickWidth) + 1.0;
    if (!(n <= static_cast<double>(limit))) return -1;
    // The walk adds i x step; the floor above may be one off at the bound.
    std::int64_t count = static_cast<std::int64_t>(n);
    while (count > 0 && firstTick + (count - 1) * tickWidth > last) --count;
    while (count < limit && firstTick + count * tickWidth <= last) ++count;
    return count;
}

double CTVRAxisScale::OffsetToValue(std::int64_t offset) const
{
    const double scale = Scale();
    if (scale == 0.0 || !std::isfinite(scale)) return minValue;
    const double linear = offset / scale + minValue;
    const std::int64_t count = CountTicks(static_cast<std::int64_t>(pixelWidth) + 2);
    if (count <= 0) return linear;
    // The first tick whose offset is `offset`: ticks are in ascending pixel order, so start near the
    // linear estimate, step back while the previous tick still reaches the offset, then forward.
    double guess = std::floor((linear - firstTick) / tickWidth);
    if (!std::isfinite(guess)) guess = 0.0;
    std::int64_t i = static_cast<std::int64_t>(std::clamp(guess, 0.0, static_cast<double>(count - 1)));
    while (i > 0 && ValueToOffset(firstTick + (i - 1) * tickWidth) >= offset) --i;
    while (i < count && ValueToOffset(firstTick + i * tickWidth) < offset) ++i;
    if (i < count && ValueToOffset(firstTick + i * tickWidth) == offset) return firstTick + i * tickWidth;
    return linear;
}

void CTVRAxisScale::FitSteps(double min, double max, double steps)
{
    pixelsPerStep = TruncateToInt(pixelWidth / steps);
    if (pixelsPerStep > 0)
        mappedMax = pixelWidth * (max - min) / (static_cast<double>(pixelsPerStep) * steps) + min;
}
