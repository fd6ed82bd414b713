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

// A section (order 1 or 2) with its histories in registers; the same sums in the same order as the
// general recursion below. The histories start at the steady state of a constant input `start`.
template <int N>
void RunSection(double* y, std::uint32_t count, const double* xc, const double* yc, double start)
{
    double in[N + 1];
    double out[N + 1];
    const double settled = start * RecursionDcGain(xc, yc, N);
    for (int j = 0; j <= N; ++j) {
        in[j] = start;
        out[j] = settled;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        for (int j = 0; j < N; ++j) {
            in[j] = in[j + 1];
            out[j] = out[j + 1];
        }
        const double x = y[i];
        in[N] = x;
        double v = xc[N] * x;
        for (int j = 0; j < N; ++j) v += xc[j] * in[j] + yc[j] * out[j];
        out[N] = v;
        y[i] = v;
    }
}

// One recursion of order n with coefficients xc[0 .. n], yc[0 .. n - 1] over y[0 .. count).
void RunRecursion(double* y, std::uint32_t count, const double* xc, const double* yc, std::int32_t n,
                  bool level)
{
    if (count < 2) return;
    if (n == 2) return RunSection<2>(y, count, xc, yc, level ? y[0] : 0.0);
    if (n == 1) return RunSection<1>(y, count, xc, yc, level ? y[0] : 0.0);
    const double start = level ? y[0] : 0.0;
    std::vector<double> in(static_cast<std::size_t>(n) + 1, start);
    std::vector<double> out(static_cast<std::size_t>(n) + 1, start * RecursionDcGain(xc, yc, n));
    for (std::uint32_t i = 0; i < count; ++i) {
        for (std::int32_t j = 0; j < n; ++j) {
            in[j] = in[j + 1];
            out[j] = out[j + 1];
        }
        const double x = y[i];
        in[n] = x;
        double v = xc[n] * x;
        for (std::int32_t j = 0; j < n; ++j) v += xc[j] * in[j] + yc[j] * out[j];
        out[n] = v;
        y[i] = v;
    }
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
    RunRecursion(m_y, m_count, design.m_xCoeffs, design.m_yCoeffs, design.m_zPoleCount,
                 StartsAtLevel(design));
}

void CTVRChannel::ApplyFilterSection(const CTVRFilterDesign& design, std::int32_t k, std::int32_t order)
{
    MarkDataChanged();
    if (k < 0 || k >= CTVRFilterDesign::kMaxSections || order < 1 || order > 2) return;
    RunRecursion(m_y, m_count, design.m_sectionXCoeffs + 3 * k, design.m_sectionYCoeffs + 3 * k, order,
                 StartsAtLevel(design));
}

void CTVRChannel::ApplyFilterSections(const CTVRFilterDesign& design)
{
    MarkDataChanged();
    const std::int32_t seconds = design.GetSecondOrderSections();
    for (std::int32_t k = 0; k < seconds; ++k) ApplyFilterSection(design, k, 2);
    if (design.HasFirstOrderSection()) ApplyFilterSection(design, seconds, 1);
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
