#include "curvewnd/axis_labels.h"

#include "foundation/numeric.h"

#include <cmath>

double FindAutoTickStep(double span, std::int64_t maxDivisor, bool timeSteps,
                        const std::function<bool(double step, std::int64_t divisor)>& fits)
{
    double best = 0.0;
    double previous = 0.0;
    // The candidates shrink until the steps outnumber the pixels; a degenerate span has none.
    for (std::int64_t d = 1; d <= maxDivisor; ++d) {
        const double candidate = timeSteps ? GetNiceTimeStep(span / d) : GetNiceStep(span / d);
        if (candidate == 0.0 || !std::isfinite(candidate)) break;
        if (candidate == previous) continue;
        previous = candidate;
        if (!fits(candidate, d)) break;
        best = candidate;
    }
    return best;
}

CTVRFont RotatedLabelFont(const CTVRFont& font, std::int16_t rotation)
{
    CTVRFont labelFont = font;
    if (rotation != 0) {
        labelFont.m_Escapement = 10 * rotation;
        labelFont.m_Orientation = 10 * rotation;
    }
    return labelFont;
}
