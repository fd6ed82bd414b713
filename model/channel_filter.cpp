// Running IIR filters over channels; the designs are model/filter_design.
#include "model/channel.h"
#include "model/filter_design.h"

#include <cstdint>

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

// A run over the channel's samples in place, from the sample before the first as the run starts.
void RunOver(double* y, std::uint32_t count, const CTVRFilterRun& run)
{
    if (count < 2) return;
    double steps[CTVRFilterRun::kHistory] = {};
    double moves[CTVRFilterRun::kHistory] = {};
    double last = run.InputBefore(y[0]);
    for (std::uint32_t i = 0; i < count; ++i) y[i] = run.Step(y[i], last, steps, moves);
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
    RunOver(m_y, m_count, CTVRFilterRun::Direct(design));
}

void CTVRChannel::ApplyFilterSection(const CTVRFilterDesign& design, std::int32_t k, std::int32_t order)
{
    MarkDataChanged();
    if (k < 0 || k >= CTVRFilterDesign::kMaxSections || order < 1 || order > 2) return;
    RunOver(m_y, m_count, CTVRFilterRun::Section(design, k, order));
}

// The sections run one sample at a time through all of them, as the sample-by-sample filter does: the
// same output as pass after pass over the whole channel, and the same to the bit as that filter's.
void CTVRChannel::ApplyFilterSections(const CTVRFilterDesign& design)
{
    MarkDataChanged();
    RunOver(m_y, m_count, CTVRFilterRun(design));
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
