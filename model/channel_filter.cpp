// Running IIR filters over channels; the designs are model/filter_design.
#include "model/channel.h"
#include "model/filter_design.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The samples the recursions pass over: invalid ones, and those that are not numbers or infinite, which
// are flagged invalid here (fed to a recursion, one of them would turn every later output into one).
// Null when every sample is fed.
const std::uint8_t* SamplesToSkip(CTVRChannel& c)
{
    const double* y = c.GetYData();
    for (std::uint32_t i = 0; i < c.GetCount(); ++i)
        if (!std::isfinite(y[i])) c.SetInvalidAt(i, true);
    return c.GetInvalidData();
}

// Where the histories start: at the first sample fed (valid and finite; low-pass and band-stop), or at
// rest. False when no sample is fed at all.
bool StartValue(const CTVRFilterDesign& design, const double* y, const std::uint8_t* skip,
                std::uint32_t count, double& start)
{
    std::uint32_t i = 0;
    while (i < count && ((skip != nullptr && skip[i] != 0) || !std::isfinite(y[i]))) ++i;
    if (i == count) return false;
    start = tvr::filter::StartsAtLevel(design) ? y[i] : 0.0;
    return true;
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
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_count < 2) return;
    const std::uint8_t* skip = SamplesToSkip(*this);
    double start = 0.0;
    if (!StartValue(design, m_y, skip, m_count, start)) return;
    tvr::filter::RunDirect(design, m_y, skip, m_count, start);
}

void CTVRChannel::ApplyFilterSection(const CTVRFilterDesign& design, std::int32_t k, std::int32_t order)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (k < 0 || k >= CTVRFilterDesign::kMaxSections || order < 1 || order > 2 || m_count < 2) return;
    const std::uint8_t* skip = SamplesToSkip(*this);
    double start = 0.0;
    if (!StartValue(design, m_y, skip, m_count, start)) return;
    tvr::filter::RunSection(design, k, order, m_y, skip, m_count, start);
}

// Each section passes over the whole channel in turn. The sample-by-sample filter takes each sample
// through all of them instead, with the same operations: the same output to the bit. The first pass
// also finds the samples that are not numbers or infinite, which the later ones then know by their flag.
void CTVRChannel::ApplyFilterSections(const CTVRFilterDesign& design)
{
    if (IsCoded()) DecodeCodes();
    MarkDataChanged();
    if (m_count < 2) return;
    const std::int32_t seconds = std::min(design.GetSecondOrderSections(), CTVRFilterDesign::kMaxSections);
    const std::int32_t total =
        std::min(seconds + (design.HasFirstOrderSection() ? 1 : 0), CTVRFilterDesign::kMaxSections);
    double start = 0.0;
    if (total == 0 || !StartValue(design, m_y, GetInvalidData(), m_count, start)) {
        SamplesToSkip(*this);
        return;
    }
    std::vector<std::uint32_t> notFinite;
    for (std::int32_t k = 0; k < total; ++k) {
        tvr::filter::RunSection(design, k, k < seconds ? 2 : 1, m_y, GetInvalidData(), m_count, start,
                                k == 0 ? &notFinite : nullptr);
        if (k == 0)
            for (const std::uint32_t i : notFinite) SetInvalidAt(i, true);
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
