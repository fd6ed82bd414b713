// Running IIR filters over channels; the designs are model/filter_design.
#include "model/channel.h"
#include "model/filter_design.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The sample interval a filter designs for: dx, or the regular step of an explicit-x channel (dx is
// a stale field there). False for irregular explicit-x and matrix channels.
bool FilterInterval(const CTVRChannel& c, double& dt)
{
    if (c.GetXType() == CTVRChannel::kXT) {
        dt = c.m_dx;
        return true;
    }
    if (c.GetXType() == CTVRChannel::kXY) return c.GetRegularStep(dt);
    return false;
}

bool StartsAtLevel(const CTVRFilterDesign& d)
{
    return d.m_passKind == CTVRFilterParams::kLowPass || d.m_passKind == CTVRFilterParams::kBandStop;
}

// What a whole design passes of a constant, as designed: low-pass and band-stop designs have unit gain
// at DC, high-pass and band-pass designs zeros there; a design without poles passes samples unchanged.
double DesignDcGain(const CTVRFilterDesign& d)
{
    if (d.m_zPoleCount == 0) return 1.0;
    return StartsAtLevel(d) ? 1.0 : 0.0;
}

// The operating point a recursion is worked about: the constant input `in` and what the recursion
// settles to for it, `out`. Both histories start in that steady state (settled), or at rest: inputs and
// outputs 0.
struct Levels {
    double in = 0.0;
    double out = 0.0;
    bool settled = false;
};

// A recursion of order n, y = xc[n] x + sum over j < n of (xc[j] x[j] + yc[j] y[j]), worked on the
// differences of input and output from their levels, which is the same filter when out is what the
// recursion settles to for in. A constant input at the level then comes out as the output level exactly:
// worked on the samples themselves, a direct form of high order at a low cut-off loses the balance of
// its large sums to rounding, and a constant 5 came out as 5.0008 drifting to 4.995.
template <int N>
void RunSection(double* y, std::uint32_t count, const double* xc, const double* yc, const Levels& levels)
{
    double in[N + 1];
    double out[N + 1];
    for (int j = 0; j <= N; ++j) {
        in[j] = levels.settled ? 0.0 : -levels.in;
        out[j] = levels.settled ? 0.0 : -levels.out;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        for (int j = 0; j < N; ++j) {
            in[j] = in[j + 1];
            out[j] = out[j + 1];
        }
        const double x = y[i] - levels.in;
        in[N] = x;
        double v = xc[N] * x;
        for (int j = 0; j < N; ++j) v += xc[j] * in[j] + yc[j] * out[j];
        out[N] = v;
        y[i] = levels.out + v;
    }
}

// The same for any order n, coefficients xc[0 .. n], yc[0 .. n - 1], over y[0 .. count).
void RunRecursion(double* y, std::uint32_t count, const double* xc, const double* yc, std::int32_t n,
                  const Levels& levels)
{
    if (count < 2) return;
    if (n == 2) return RunSection<2>(y, count, xc, yc, levels);
    if (n == 1) return RunSection<1>(y, count, xc, yc, levels);
    std::vector<double> in(static_cast<std::size_t>(n) + 1, levels.settled ? 0.0 : -levels.in);
    std::vector<double> out(static_cast<std::size_t>(n) + 1, levels.settled ? 0.0 : -levels.out);
    for (std::uint32_t i = 0; i < count; ++i) {
        for (std::int32_t j = 0; j < n; ++j) {
            in[j] = in[j + 1];
            out[j] = out[j + 1];
        }
        const double x = y[i] - levels.in;
        in[n] = x;
        double v = xc[n] * x;
        for (std::int32_t j = 0; j < n; ++j) v += xc[j] * in[j] + yc[j] * out[j];
        out[n] = v;
        y[i] = levels.out + v;
    }
}

// The levels of section k (order 1 or 2) for the constant input `in`: its own gain at DC, as its
// coefficients give it (a band-stop section is normalised between DC and half the sample rate, so its
// gain at DC need not be 1).
Levels SectionLevels(const CTVRFilterDesign& d, std::int32_t k, std::int32_t order, double in)
{
    Levels levels;
    levels.in = in;
    levels.out = in * RecursionDcGain(d.m_sectionXCoeffs + 3 * k, d.m_sectionYCoeffs + 3 * k, order);
    levels.settled = StartsAtLevel(d);
    return levels;
}

bool RunFilter(CTVRChannel& c, std::int32_t passKind, double f1, double f2, std::int32_t designKind,
               std::int32_t order, double ripple, bool sections)
{
    double dt = 0.0;
    if (!FilterInterval(c, dt)) return false;
    CTVRFilterDesign design;
    if (!design.Design(passKind, f1, f2, dt, designKind, order, ripple, sections)) return false;
    if (sections)
        c.ApplyFilterSections(design);
    else
        c.ApplyFilterDirect(design);
    return true;
}

}  // namespace

void CTVRChannel::ApplyFilterDirect(const CTVRFilterDesign& design)
{
    MarkDataChanged();
    if (m_count < 2) return;
    Levels levels;
    levels.in = m_y[0];
    levels.out = m_y[0] * DesignDcGain(design);
    levels.settled = StartsAtLevel(design);
    RunRecursion(m_y, m_count, design.m_xCoeffs, design.m_yCoeffs, design.m_zPoleCount, levels);
}

void CTVRChannel::ApplyFilterSection(const CTVRFilterDesign& design, std::int32_t k, std::int32_t order)
{
    MarkDataChanged();
    if (k < 0 || k >= CTVRFilterDesign::kMaxSections || order < 1 || order > 2 || m_count < 2) return;
    RunRecursion(m_y, m_count, design.m_sectionXCoeffs + 3 * k, design.m_sectionYCoeffs + 3 * k, order,
                 SectionLevels(design, k, order, m_y[0]));
}

void CTVRChannel::ApplyFilterSections(const CTVRFilterDesign& design)
{
    MarkDataChanged();
    if (m_count < 2) return;
    const std::int32_t seconds = design.GetSecondOrderSections();
    const std::int32_t total = seconds + (design.HasFirstOrderSection() ? 1 : 0);
    // Each section works about the level that reaches it from the one before; the last one ends at what
    // the whole design passes of the first sample, so that the cascade's rounding of the sections' gains
    // at DC cannot move a constant.
    const double first = m_y[0];
    double level = first;
    for (std::int32_t k = 0; k < total; ++k) {
        const std::int32_t order = k < seconds ? 2 : 1;
        Levels levels = SectionLevels(design, k, order, level);
        if (k == total - 1) levels.out = first * DesignDcGain(design);
        RunRecursion(m_y, m_count, design.m_sectionXCoeffs + 3 * k, design.m_sectionYCoeffs + 3 * k, order,
                     levels);
        level = levels.out;
    }
}

bool CTVRChannel::LowPass(double f, std::int32_t designKind, std::int32_t order, double ripple, bool sections)
{
    MarkDataChanged();
    return RunFilter(*this, CTVRFilterParams::kLowPass, f, 0.0, designKind, order, ripple, sections);
}

bool CTVRChannel::HighPass(double f, std::int32_t designKind, std::int32_t order, double ripple,
                           bool sections)
{
    MarkDataChanged();
    return RunFilter(*this, CTVRFilterParams::kHighPass, f, 0.0, designKind, order, ripple, sections);
}

bool CTVRChannel::BandPass(double f1, double f2, std::int32_t designKind, std::int32_t order, double ripple,
                           bool sections)
{
    MarkDataChanged();
    return RunFilter(*this, CTVRFilterParams::kBandPass, f1, f2, designKind, order, ripple, sections);
}

bool CTVRChannel::BandStop(double f1, double f2, std::int32_t designKind, std::int32_t order, double ripple,
                           bool sections)
{
    MarkDataChanged();
    return RunFilter(*this, CTVRFilterParams::kBandStop, f1, f2, designKind, order, ripple, sections);
}
