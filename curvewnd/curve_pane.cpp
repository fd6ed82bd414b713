/*
 * Manages one pane of the curve window: its plots, the Y axes they stand on, its legend and its Y
 * zoom bar, all reporting to the owning CTVRCurveHost. Plots and axes are owned through unique_ptr
 * in two vectors, and each plot points at one axis of the same pane. Axes with even index lie left
 * of the plot area and odd ones right. Adding plots refits the affected axes through FitAxes, or,
 * while the host's axisFitDeferral is above zero, parks them until FinishDeferredAxisFit. Layout
 * must run before drawing, because it sets the pane, clip, axis and plot rectangles that
 * DrawBackground, DrawCurves and CreateYZoomBar read.
 */
#include "curvewnd/curve_pane.h"

#include "controls/draw_context.h"
#include "curvewnd/curve_host.h"
#include "model/display_settings.h"
#include "curvewnd/curve_wnd_bars.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "curvewnd/transparent.h"
#include "foundation/numeric.h"
#include "foundation/tools.h"
#include "model/channel.h"
#include "model/channel_read_lock.h"
#include "platform/qt/device_context.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

// A row of the pane's gradient: it belongs to the whole pane, rows are counted from its inner top even
// when the pane is scrolled partly out of view.
COLORREF GradientRowColour(const CTVRRect& pane, std::int32_t row, COLORREF background)
{
    // Darkens each channel linearly by up to 12% over the pane's inner height, and a pane 2 high
    // or less is not darkened. Example: a pane 102 high (inner 100) on background 200 gives k
    // 0.0012, so the row 50 below the inner top gets 200 - 50*200*0.0012 = 188.
    const double innerHeight = pane.Height() - 2;
    const double k = innerHeight > 0 ? 0.12 / innerHeight : 0.0;
    const double r = GetRValue(background);
    const double g = GetGValue(background);
    const double b = GetBValue(background);
    const double n = row - (pane.top + 1);
    return RGB(static_cast<std::uint8_t>(r - n * r * k), static_cast<std::uint8_t>(g - n * g * k),
               static_cast<std::uint8_t>(b - n * b * k));
}

// Stands for "no value yet": min starts at kBig and max at -kBig, so the first real value replaces
// both. FitAxes clamps its ends to this range.
constexpr double kBig = 1e300;

// Widens min .. max by the valid values of the plot's channel.
void WidenByPlotValues(CTVRPlot& plot, bool positiveOnly, double& min, double& max)
{
    CTVRChannel* ch = plot.GetChannel();
    if (ch == nullptr) return;
    double lo = 0.0;
    double hi = 0.0;
    // An empty channel or a matrix (kZ) asks the channel for its range. Every other channel reads
    // the top of the plot's drawing summary.
    if (ch->GetCount() == 0 || ch->GetXType() == CTVRChannel::kZ) {
        ch->GetValueRange(lo, hi, positiveOnly);
    } else {
        // The top of the drawing's summary holds the whole range: no scan of every sample per refit. Read
        // only, under the lock readers share.
        CTVRChannelReadLock lock(*ch);
        const CTVRChannelSummary::Extent& e = plot.UpdateSummary().Whole();
        if (!positiveOnly) {
            // With no valid sample the result stays kBig .. -kBig, and the min/max below leave the
            // caller's range as it was.
            lo = e.any ? e.min : kBig;
            hi = e.any ? e.max : -kBig;
        } else {
            // Non-linear axes use positive values only. hi is at least 0 and becomes 1 when
            // nothing lies above 0, and lo is the smallest positive value capped at hi. So a
            // channel with no positive values gives 1 .. 1.
            hi = e.any ? std::max(0.0, e.max) : 0.0;
            if (hi == 0.0) hi = 1.0;
            lo = std::min(hi, e.anyPositive ? e.minPositive : kBig);
        }
    }
    // The range can only widen here; callers seed min and max with kBig and -kBig.
    min = std::min(min, lo);
    max = std::max(max, hi);
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// legend

void CTVRLegend::SetRects(const CTVRRect& legendRect, const CTVRRect& boundsRect)
{
    // Returns early when neither rectangle changed, so no repaint is requested. Otherwise both the
    // old area and the new one are invalidated.
    if (legendRect == m_Rect && boundsRect == m_Bounds) return;
    Invalidate();
    m_Rect = legendRect;
    m_Bounds = boundsRect;
    Invalidate();
}

void CTVRLegend::Invalidate()
{
    // A legend built without a host requests no repaint.
    if (m_pOwner == nullptr) return;
    m_pOwner->InvalidateArea(m_Rect.left, m_Rect.top, m_Rect.right, m_Rect.bottom, false);
}

// ---------------------------------------------------------------------------------------------------
// pane

CTVRCurvePane::CTVRCurvePane(CTVRCurveHost* owner)
    : m_pOwner(owner), m_pLegend(std::make_unique<CTVRLegend>(owner))
{
}

// Plots go before the axes they point to.
CTVRCurvePane::~CTVRCurvePane()
{
    // The zoom bar goes first; it is hidden and handed to deleteLater rather than deleted here.
    DestroyYZoomBar();
    m_Plots.clear();
    m_YAxes.clear();
}

void CTVRCurvePane::ContentChanged() const
{
    if (m_pOwner != nullptr) m_pOwner->OnPaneContentChanged();
}

// A fresh legend for the same host replaces the old one and drops whatever state it held.
void CTVRCurvePane::RecreateLegend() { m_pLegend = std::make_unique<CTVRLegend>(m_pOwner); }

// The pane's test for drawing, axis use and fitting: Visible must be 1 and ValueList must not be
// 2.
bool CTVRCurvePane::IsListed(const CTVRPlot& plot) { return plot.Visible == 1 && plot.ValueList != 2; }

// ---------------------------------------------------------------------------------------------------
// content

std::unique_ptr<CTVRYAxis> CTVRCurvePane::NewAxis() const
{
    // In the meter display kind new axes are built in meter mode. Without a host they are ordinary
    // axes.
    const bool meter = m_pOwner != nullptr && m_pOwner->View().displayKind == CTVRCurveHost::kKindMeter;
    return std::make_unique<CTVRYAxis>(m_pOwner, meter);
}

void CTVRCurvePane::ApplyStyleRules(CTVRPlot& plot, bool redraw) const
{
    const CTVRChannel* channel = plot.GetChannel();
    std::int32_t style = plot.PlotStyle;
    const std::int32_t kind = m_pOwner != nullptr ? m_pOwner->View().displayKind : 0;
    // The rules run in order and later ones win. The bars and meter kinds force styles 5 and 17,
    // then storage type 0, value texts and a link flag each override in turn. So a linked channel
    // in a bars window ends at style 18.
    if (kind == CTVRCurveHost::kKindBars) style = 5;
    if (kind == CTVRCurveHost::kKindMeter) style = 17;
    if (channel != nullptr) {
        if (channel->m_storageType == 0) style = 2;
        if (channel->GetValueTextCount() > 0) style = 6;
        if (channel->m_linkFlag != 0) style = 18;
    }
    // The plot itself compares the style and decides what to repaint; redraw is passed through.
    plot.SetPlotStyle(style, redraw);
}

std::int32_t CTVRCurvePane::AddPlot(CTVRChannel* channel, CTVRXAxis* xAxis, std::int64_t axisIndex,
                                    bool redraw)
{
    // An index outside 0 .. kMaxAxisIndex gives -1 and adds nothing. Otherwise every missing axis
    // up to the index is created, so index 3 on a pane with one axis appends three new ones.
    if (axisIndex < 0 || axisIndex > kMaxAxisIndex) return -1;
    while (GetYAxisCount() <= axisIndex) m_YAxes.push_back(NewAxis());
    auto plot = std::make_unique<CTVRPlot>(m_pOwner);
    plot->Attach(channel, xAxis, m_YAxes[axisIndex].get());
    m_Plots.push_back(std::move(plot));
    ContentChanged();
    CTVRPlot& added = *m_Plots.back();
    CTVRYAxis* axis = m_YAxes[axisIndex].get();
    // A manual tick width may switch to automatic ticks on the way (CTVRYAxis::ComputeTicks): such an axis
    // is fitted at every step, as the ranges between would have it.
    if (m_pOwner != nullptr && (m_pOwner->View().axisFitDeferral > 0) && axis->TickAuto) {
        TakeUnitOfFirstPlot(*axis, FindPlotOnAxis(axis));
        // During a bulk add an auto-tick axis only takes its unit now. It is remembered here and
        // fitted once by FinishDeferredAxisFit.
        m_DeferredFit.insert(axis);
    } else {
        UpdateYAxis(axis);
    }
    ApplyStyleRules(added, redraw);
    // The new plot's index, always the last.
    return GetPlotCount() - 1;
}

std::int32_t CTVRCurvePane::ChooseAxis(const char* unit, int mode, const CTVRYAxis* axisTemplate)
{
    // Appends an axis, copied from the template when one is given, and returns its index.
    const auto append = [&] {
        if (axisTemplate != nullptr) {
            auto axis = std::make_unique<CTVRYAxis>(m_pOwner);
            axis->CopyFrom(*axisTemplate);
            m_YAxes.push_back(std::move(axis));
        } else {
            m_YAxes.push_back(NewAxis());
        }
        return GetYAxisCount() - 1;
    };
    // A pane's first plot always gets a new axis. Mode 0 reuses the last axis, and mode 2 reuses
    // the first axis with the same unit or appends one when none matches. Mode 1 and any other
    // mode always append.
    if (m_YAxes.empty()) return append();
    if (mode == 0) return GetYAxisCount() - 1;
    if (mode == 2) {
        for (std::int32_t i = 0; i < GetYAxisCount(); ++i) {
            if (m_YAxes[i]->Unit == unit) return i;
        }
    }
    return append();
}

std::int32_t CTVRCurvePane::AddPlotAuto(CTVRChannel* channel, CTVRXAxis* xAxis, int mode, bool redraw)
{
    const CTVRString unit = channel != nullptr ? channel->GetUnit() : CTVRString();
    return AddPlot(channel, xAxis, ChooseAxis(unit, mode, nullptr), redraw);
}

std::int32_t CTVRCurvePane::AddPlotCopy(const CTVRPlot& plotTemplate, const CTVRYAxis* axisTemplate, int mode)
{
    const CTVRString unit = axisTemplate != nullptr ? axisTemplate->Unit : CTVRString();
    // The plot copies the template's settings but is attached to an axis of this pane. Unlike
    // AddPlot, it neither fits the axis nor applies the style rules.
    const std::int32_t axisIndex = ChooseAxis(unit, mode, axisTemplate);
    auto plot = std::make_unique<CTVRPlot>(m_pOwner);
    plot->CopyFrom(plotTemplate);
    plot->Attach(plotTemplate.GetChannel(), plotTemplate.GetXAxis(), m_YAxes[axisIndex].get());
    m_Plots.push_back(std::move(plot));
    ContentChanged();
    return GetPlotCount() - 1;
}

std::int32_t CTVRCurvePane::InsertPlot(CTVRChannel* channel, std::int32_t position, CTVRXAxis* xAxis,
                                       int mode)
{
    // Out-of-range positions are clamped: -5 inserts at the front, and anything past the count
    // appends.
    position = std::clamp(position, 0, GetPlotCount());
    const CTVRString unit = channel != nullptr ? channel->GetUnit() : CTVRString();
    std::int32_t axisIndex = -1;
    // Chooses an axis like ChooseAxis, except that a new axis is inserted rather than appended.
    if (!m_YAxes.empty() && mode != 1) {
        if (mode == 0) axisIndex = GetYAxisCount() - 1;
        for (std::int32_t i = 0; mode == 2 && i < GetYAxisCount(); ++i) {
            if (m_YAxes[i]->Unit == unit) {
                axisIndex = i;
                break;
            }
        }
    }
    if (axisIndex < 0) {
        // A new axis goes in front of the axis of the plot now standing at the position.
        std::int32_t at = GetYAxisCount();
        // Inserting shifts later axes by one index, which moves them between the left (even) and
        // right (odd) sides. With plots on axes 0 and 1 and the position at a plot of axis 1, the
        // new axis becomes 1 and the old one becomes 2. With no plot at the position, the new axis
        // is appended.
        if (const CTVRPlot* there = GetPlot(position);
            there != nullptr && FindYAxisIndex(there->GetYAxis()) >= 0)
            at = FindYAxisIndex(there->GetYAxis());
        m_YAxes.insert(m_YAxes.begin() + at, NewAxis());
        axisIndex = at;
    }
    auto plot = std::make_unique<CTVRPlot>(m_pOwner);
    plot->Attach(channel, xAxis, m_YAxes[axisIndex].get());
    CTVRPlot& inserted = *plot;
    m_Plots.insert(m_Plots.begin() + position, std::move(plot));
    ContentChanged();
    // Unlike AddPlot, an insert fits its axis at once regardless of the bulk deferral, and applies
    // the style rules with redraw.
    UpdateYAxis(m_YAxes[axisIndex].get());
    ApplyStyleRules(inserted, true);
    return position;
}

void CTVRCurvePane::RemovePlot(CTVRPlot* plot, bool dropChannel)
{
    // A plot not held by this pane is ignored.
    const std::int32_t index = GetPlotIndex(plot);
    if (index < 0) return;
    // Axis and channel are read before the erase destroys the plot.
    CTVRYAxis* axis = plot->GetYAxis();
    CTVRChannel* channel = plot->GetChannel();
    // Counted before the erase. The axis is dropped only when this plot was its last one, so a
    // shared axis stays.
    const bool onlyOne = CountPlotsOnAxis(axis) == 1;
    m_Plots.erase(m_Plots.begin() + index);
    ContentChanged();
    if (onlyOne) RemoveYAxis(axis);
    // The channel goes back to the host only after the plot that used it is gone.
    if (dropChannel && m_pOwner != nullptr && channel != nullptr) m_pOwner->RemoveOwnedChannel(channel);
}

void CTVRCurvePane::RemoveYAxis(CTVRYAxis* axis)
{
    const std::int32_t index = FindYAxisIndex(axis);
    if (index < 0) return;
    // Also dropped from a pending deferred fit, so FinishDeferredAxisFit never reaches a destroyed
    // axis.
    m_DeferredFit.erase(axis);
    m_YAxes.erase(m_YAxes.begin() + index);
}

std::int32_t CTVRCurvePane::AppendYAxis(std::unique_ptr<CTVRYAxis> axis)
{
    // AppendYAxis fits nothing and reports no content change. AppendPlot reports the change but
    // fits no axis and applies no style rules.
    m_YAxes.push_back(std::move(axis));
    return GetYAxisCount() - 1;
}

std::int32_t CTVRCurvePane::AppendPlot(std::unique_ptr<CTVRPlot> plot)
{
    m_Plots.push_back(std::move(plot));
    ContentChanged();
    return GetPlotCount() - 1;
}

// ---------------------------------------------------------------------------------------------------
// lookups

CTVRPlot* CTVRCurvePane::GetPlot(std::int32_t index) const
{
    // Out-of-range indices give null rather than failing.
    return index >= 0 && index < GetPlotCount() ? m_Plots[index].get() : nullptr;
}

std::int32_t CTVRCurvePane::GetPlotIndex(const CTVRPlot* plot) const
{
    for (std::int32_t i = 0; i < GetPlotCount(); ++i) {
        if (m_Plots[i].get() == plot) return i;
    }
    return -1;
}

CTVRPlot* CTVRCurvePane::FindPlotByChannel(const CTVRChannel* channel) const
{
    for (const auto& plot : m_Plots) {
        if (plot->GetChannel() == channel) return plot.get();
    }
    return nullptr;
}

// The name lookups skip plots without a channel and return the first match in pane order.
CTVRPlot* CTVRCurvePane::FindPlotByName(const char* name) const
{
    for (const auto& plot : m_Plots) {
        if (plot->GetChannel() != nullptr && plot->GetName() == name) return plot.get();
    }
    return nullptr;
}

CTVRPlot* CTVRCurvePane::FindPlotByNameAndGroup(const char* group, const char* name) const
{
    for (const auto& plot : m_Plots) {
        if (plot->GetChannel() != nullptr && plot->GetName() == name && plot->GetGroup() == group)
            return plot.get();
    }
    return nullptr;
}

CTVRPlot* CTVRCurvePane::FindPlotByDisplayNameAndGroup(const char* group, const char* name) const
{
    for (const auto& plot : m_Plots) {
        if (plot->GetChannel() != nullptr && plot->GetDisplayName() == name && plot->GetGroup() == group)
            return plot.get();
    }
    return nullptr;
}

CTVRPlot* CTVRCurvePane::FindPlotOnAxis(const CTVRYAxis* axis) const
{
    for (const auto& plot : m_Plots) {
        if (plot->GetYAxis() == axis) return plot.get();
    }
    return nullptr;
}

std::int32_t CTVRCurvePane::CountPlotsOnAxis(const CTVRYAxis* axis) const
{
    return static_cast<std::int32_t>(std::count_if(m_Plots.begin(), m_Plots.end(),
                                                   [axis](const auto& p) { return p->GetYAxis() == axis; }));
}

CTVRYAxis* CTVRCurvePane::GetYAxis(std::int32_t index) const
{
    return index >= 0 && index < GetYAxisCount() ? m_YAxes[index].get() : nullptr;
}

std::int32_t CTVRCurvePane::FindYAxisIndex(const CTVRYAxis* axis) const
{
    for (std::int32_t i = 0; i < GetYAxisCount(); ++i) {
        if (m_YAxes[i].get() == axis) return i;
    }
    return -1;
}

bool CTVRCurvePane::IsAxisInUse(const CTVRYAxis* axis) const
{
    // An axis is in use only while a listed plot stands on it. Plots that are not listed neither
    // lay it out nor draw it.
    return std::any_of(m_Plots.begin(), m_Plots.end(),
                       [axis](const auto& p) { return p->GetYAxis() == axis && IsListed(*p); });
}

// True when no listed plot before this index shares its axis; the plot itself need not be listed.
// An invalid index gives false.
bool CTVRCurvePane::IsFirstVisiblePlotOnAxis(std::int32_t plotIndex) const
{
    const CTVRPlot* plot = GetPlot(plotIndex);
    if (plot == nullptr) return false;
    for (std::int32_t i = 0; i < plotIndex; ++i) {
        if (m_Plots[i]->GetYAxis() == plot->GetYAxis() && IsListed(*m_Plots[i])) return false;
    }
    return true;
}

bool CTVRCurvePane::CheckAxisPlotVisibility(const CTVRYAxis* axis) const
{
    for (const auto& plot : m_Plots) {
        // True only when every plot on the axis has Visible 3 or 4. An axis with no plots also
        // gives true.
        if (plot->GetYAxis() == axis && plot->Visible != 3 && plot->Visible != 4) return false;
    }
    return true;
}

bool CTVRCurvePane::HasZoomedYAxis() const
{
    // An axis with an older zoom state counts as zoomed.
    return std::any_of(m_YAxes.begin(), m_YAxes.end(),
                       [](const auto& a) { return a->GetOlderState() != nullptr; });
}

std::int32_t CTVRCurvePane::GetFirstShownAxisIndex() const
{
    for (std::int32_t i = 0; i < GetYAxisCount(); ++i) {
        if (m_YAxes[i]->Hidden == 0 && IsAxisInUse(m_YAxes[i].get())) return i;
    }
    // Falls back to 0 when no axis is both shown and in use. For a pane without axes, GetYAxis(0)
    // then yields null.
    return 0;
}

bool CTVRCurvePane::HasVisiblePlot() const
{
    // Any listed plot makes the pane visible. With LegendStyle 2 the pane also shows while some
    // plot has Visible 0.
    if (std::any_of(m_Plots.begin(), m_Plots.end(), [](const auto& p) { return IsListed(*p); })) return true;
    if (m_pOwner == nullptr || m_pOwner->Settings().LegendStyle != 2) return false;
    if (GetPlotCount() == 1 && m_Plots[0]->Visible == 2) return false;
    return std::any_of(m_Plots.begin(), m_Plots.end(), [](const auto& p) { return p->Visible == 0; });
}

CTVRYAxis* CTVRCurvePane::FindYAxisAtPoint(const CTVRPoint& point) const
{
    // In the meter kind an axis is hit through the meter scale of its first plot; otherwise
    // through its rectangle. The first hit in axis order wins.
    const bool meter = m_pOwner != nullptr && m_pOwner->View().displayKind == CTVRCurveHost::kKindMeter;
    for (const auto& axis : m_YAxes) {
        if (!meter) {
            if (axis->PtInRect(point)) return axis.get();
            continue;
        }
        const CTVRPlot* plot = FindPlotOnAxis(axis.get());
        if (plot != nullptr && plot->HitTestMeterScale(point)) return axis.get();
    }
    return nullptr;
}

bool CTVRCurvePane::SpanTouchesPane(std::int32_t y1, std::int32_t y2) const
{
    const CTVRRect r = m_PaneRect.GetNormalized();
    // True when one end lies inside the pane's rows and the other overshoots by at most 5 pixels.
    // For a pane 100 .. 200, the span 150 .. 204 touches it but 150 .. 206 does not. The 64-bit
    // arithmetic keeps the ±5 from overflowing at the int32 limits.
    return (y1 >= r.top && y1 < r.bottom && y2 <= std::int64_t{r.bottom} + 5) ||
           (y2 >= r.top && y2 < r.bottom && y1 >= std::int64_t{r.top} - 5);
}

// ---------------------------------------------------------------------------------------------------
// data ranges

CTVRTime CTVRCurvePane::GetFirstStartTime() const
{
    // A pane without plots answers with the current time, its fraction cut to 0.
    if (m_Plots.empty()) {
        CTVRTime now = CTVRTime::Now();
        now.frac = 0.0;
        return now;
    }
    bool have = false;
    CTVRTime first;
    for (const auto& plot : m_Plots) {
        // Plots without a channel are skipped. When no plot has one, a default-built CTVRTime is
        // returned.
        if (plot->GetChannel() == nullptr) continue;
        const CTVRTime t = plot->GetChannel()->GetStartTime();
        if (!have || t < first) first = t;
        have = true;
    }
    return first;
}

double CTVRCurvePane::GetXMin(const CTVRTime* reference) const
{
    // An empty pane, or one whose plots have no channel, gives kBig here and -kBig from GetXMax.
    double result = kBig;
    for (const auto& plot : m_Plots) {
        const CTVRChannel* ch = plot->GetChannel();
        if (ch == nullptr) continue;
        // With a reference time, each channel's x is shifted by its start's distance from the
        // reference in seconds, so channels started at different times share one axis.
        const double shift = reference != nullptr ? (ch->GetStartTime() - *reference).GetTotalSeconds() : 0.0;
        result = std::min(result, ch->GetXStart() + shift);
    }
    return result;
}

double CTVRCurvePane::GetXMax(const CTVRTime* reference) const
{
    double result = -kBig;
    for (const auto& plot : m_Plots) {
        const CTVRChannel* ch = plot->GetChannel();
        if (ch == nullptr) continue;
        const double shift = reference != nullptr ? (ch->GetStartTime() - *reference).GetTotalSeconds() : 0.0;
        double end = ch->GetXEnd() + shift;
        // Styles 1, 2 and 5 reach one x delta past the last sample: an end of 10 with delta 0.5
        // gives 10.5.
        if (plot->PlotStyle == 1 || plot->PlotStyle == 2 || plot->PlotStyle == 5) end += ch->GetXDelta();
        result = std::max(result, end);
    }
    return result;
}

void CTVRCurvePane::GetDataRangeOfAxis(const CTVRYAxis* axis, double& min, double& max)
{
    // No plots gives 0 .. 0. Plots without data on the axis leave kBig .. -kBig.
    min = 0.0;
    max = 0.0;
    if (m_Plots.empty()) return;
    min = kBig;
    max = -kBig;
    // When any plot on the axis is listed only listed plots count; otherwise every plot on the
    // axis gives it a range.
    const bool anyListed = std::any_of(m_Plots.begin(), m_Plots.end(), [axis](const auto& p) {
        return p->GetYAxis() == axis && IsListed(*p);
    });
    // Every non-linear axis type takes positive values only. A null axis counts as linear.
    const bool positiveOnly = axis != nullptr && axis->Type != CTVRYAxis::kLinear;
    for (const auto& plot : m_Plots) {
        if (plot->GetYAxis() != axis || (anyListed && !IsListed(*plot))) continue;
        WidenByPlotValues(*plot, positiveOnly, min, max);
    }
}

// ---------------------------------------------------------------------------------------------------
// Y axes

CTVRYAxis* CTVRCurvePane::UpdateYAxisUnits()
{
    // Zoomed axes keep their range and only the others are refitted. The last refitted axis is
    // returned, or null when every axis is zoomed.
    std::vector<CTVRYAxis*> axes;
    for (const auto& axis : m_YAxes) {
        if (axis->GetOlderState() == nullptr) axes.push_back(axis.get());
    }
    FitAxes(axes);
    return axes.empty() ? nullptr : axes.back();
}

void CTVRCurvePane::UpdateYAxis(CTVRYAxis* axis)
{
    if (axis != nullptr) FitAxes({axis});
}

void CTVRCurvePane::FinishDeferredAxisFit()
{
    // Collected in pane order, and only axes the pane still holds.
    if (m_DeferredFit.empty()) return;
    std::vector<CTVRYAxis*> axes;
    for (const auto& axis : m_YAxes) {
        if (m_DeferredFit.count(axis.get()) != 0) axes.push_back(axis.get());
    }
    // Cleared before fitting, so the set is empty afterwards whatever FitAxes does.
    m_DeferredFit.clear();
    FitAxes(axes);
}

void CTVRCurvePane::TakeUnitOfFirstPlot(CTVRYAxis& axis, const CTVRPlot* first)
{
    if (first == nullptr || first->GetChannel() == nullptr) return;
    const CTVRChannel& channel = *first->GetChannel();
    // A matrix stands on its rows: its axis reads in the rows' unit, its values in dB or V are colours.
    // Without a row unit the axis keeps the one it was given rather than the values'.
    if (channel.GetXType() == CTVRChannel::kZ && channel.m_rowUnit.IsEmpty()) return;
    // Read in place: every fit of thousands of panes copied each unit to compare it.
    const CTVRString& unit = channel.GetXType() == CTVRChannel::kZ ? channel.m_rowUnit : channel.m_unit;
    // Compared as text first, so SetUnit runs only for a real change.
    if (!(axis.Unit == unit.GetString())) axis.SetUnit(unit);
}

void CTVRCurvePane::FitAxes(const std::vector<CTVRYAxis*>& axes)
{
    // The plots are walked twice for all the axes together: a walk per axis would grow with the number
    // of axes times the number of plots.
    struct Fit {
        const CTVRPlot* first = nullptr;
        bool anyListed = false;
        bool rescale = false;
        bool positiveOnly = false;
        double min = kBig;
        double max = -kBig;
    };
    // One Fit per requested axis, at the same index as in axes.
    std::vector<Fit> fits(axes.size());
    // A pane has an axis or two: they are looked through, and only many get a table (which cost more to
    // make than the search it saves, for each pane of a file of thousands).
    constexpr std::size_t kSearchedAxes = 8;
    std::unordered_map<const CTVRYAxis*, std::size_t> slotOfAxis;
    if (axes.size() > kSearchedAxes) {
        slotOfAxis.reserve(axes.size());
        for (std::size_t i = 0; i < axes.size(); ++i) slotOfAxis.emplace(axes[i], i);
    }
    // Plots on axes that are not being fitted get null and are skipped by both walks.
    auto fitOf = [&](const CTVRPlot& plot) -> Fit* {
        const CTVRYAxis* axis = plot.GetYAxis();
        if (axes.size() <= kSearchedAxes) {
            for (std::size_t i = 0; i < axes.size(); ++i) {
                if (axes[i] == axis) return &fits[i];
            }
            return nullptr;
        }
        const auto it = slotOfAxis.find(axis);
        return it != slotOfAxis.end() ? &fits[it->second] : nullptr;
    };
    // First walk: each axis's first plot, which supplies the unit, and whether any of its plots is
    // listed.
    for (const auto& plot : m_Plots) {
        if (Fit* fit = fitOf(*plot)) {
            if (fit->first == nullptr) fit->first = plot.get();
            fit->anyListed = fit->anyListed || IsListed(*plot);
        }
    }
    for (std::size_t i = 0; i < axes.size(); ++i) {
        TakeUnitOfFirstPlot(*axes[i], fits[i].first);
        // Only axes with AxisAuto set get a new range; the others only take their unit.
        fits[i].rescale = axes[i]->AxisAuto != 0;
        fits[i].positiveOnly = axes[i]->Type != CTVRYAxis::kLinear;
    }
    for (const auto& plot : m_Plots) {
        Fit* fit = fitOf(*plot);
        // Second walk: the range widens by listed plots only, or by all plots on the axis when
        // none is listed, as in GetDataRangeOfAxis.
        if (fit == nullptr || !fit->rescale || (fit->anyListed && !IsListed(*plot))) continue;
        WidenByPlotValues(*plot, fit->positiveOnly, fit->min, fit->max);
    }
    bool anyRescaled = false;
    for (std::size_t i = 0; i < axes.size(); ++i) {
        if (!fits[i].rescale) continue;
        CTVRYAxis* axis = axes[i];
        // A pane without plots has the data range 0 .. 0.
        double lo = m_Plots.empty() ? 0.0 : fits[i].min;
        double hi = m_Plots.empty() ? 0.0 : fits[i].max;
        hi = std::min(hi, kBig);
        lo = std::max(lo, -kBig);
        // Both ends pass through the axis's TransformValue before the nice range is chosen.
        lo = axis->TransformValue(lo);
        hi = axis->TransformValue(hi);
        // Equal or nearly equal ends (ratio within 1e-9) are widened by 5 on linear axes and by 1
        // otherwise. Constant data 3.0 becomes -2 .. 8 before rounding.
        if (lo == hi || std::fabs(lo / hi - 1.0) < 1e-9) {
            const double widen = axis->Type == CTVRYAxis::kLinear ? 5.0 : 1.0;
            lo -= widen;
            hi += widen;
        }
        // A zero-centred axis becomes symmetric about 0 using the larger magnitude, so -2 .. 8
        // turns into -8 .. 8.
        if (axis->ZeroCentered) {
            const double m = std::max(std::fabs(lo), std::fabs(hi));
            lo = -m;
            hi = m;
        }
        SetNiceRange(*axis, lo, hi);
        anyRescaled = true;
    }
    // Plots are repainted only when some axis got a new range, and only the plots on such axes.
    if (!anyRescaled) return;
    for (const auto& plot : m_Plots) {
        if (const Fit* fit = fitOf(*plot); fit != nullptr && fit->rescale) plot->Invalidate();
    }
}

// A null axis is ignored. Plots on the axis are repainted because their scale changed.
void CTVRCurvePane::SetNiceYRange(CTVRYAxis* axis, double min, double max)
{
    if (axis == nullptr) return;
    SetNiceRange(*axis, min, max);
    InvalidatePlotsOfYAxis(axis);
}

void CTVRCurvePane::SetNiceRange(CTVRYAxis& axis, double min, double max)
{
    // The grid comes from GetNiceStep of the span; a span under 1e-13 uses max as the step base
    // instead. By the step's mantissa: below 2 the grid is 2 at exponent-2, below 5 it is 5 at
    // exponent-2, else 1 at exponent-1. Both ends are rounded outward to that grid, and 1 is
    // passed as the range's auto flag.
    const double s = std::fabs(max - min) < 1e-13 ? max : GetNiceStep(max - min);
    const std::int16_t e = GetDecimalExponent(s);
    const double f = GetMantissa(s);
    std::int16_t n;
    std::int16_t step;
    if (f < 2.0) {
        n = static_cast<std::int16_t>(e - 2);
        step = 2;
    } else if (f < 5.0) {
        n = static_cast<std::int16_t>(e - 2);
        step = 5;
    } else {
        n = static_cast<std::int16_t>(e - 1);
        step = 1;
    }
    axis.SetRange(FloorToStep(min, n, step), CeilToStep(max, n, step), 1);
}

// Sums the widths of the shown, in-use left axes (even indices). Each axis is drawn with true as
// its second argument before its width is read; Layout reads the same widths without that step.
std::int32_t CTVRCurvePane::GetLeftAxesWidth(CTVRDrawContext& dc)
{
    std::int32_t width = 0;
    for (std::int32_t i = 0; i < GetYAxisCount(); i += 2) {
        CTVRYAxis* axis = m_YAxes[i].get();
        if (axis->Hidden != 0 || !IsAxisInUse(axis)) continue;
        axis->Draw(dc, true);
        width += axis->GetAxisWidth();
    }
    return width;
}

std::int32_t CTVRCurvePane::GetRightAxesWidth(CTVRDrawContext& dc)
{
    std::int32_t width = 0;
    for (std::int32_t i = 1; i < GetYAxisCount(); i += 2) {
        CTVRYAxis* axis = m_YAxes[i].get();
        if (axis->Hidden != 0 || !IsAxisInUse(axis)) continue;
        axis->Draw(dc, true);
        width += axis->GetAxisWidth();
    }
    return width;
}

void CTVRCurvePane::RezoomYAxes(std::int32_t level)
{
    for (const auto& axis : m_YAxes) {
        // Only zoomed axes go back. The state at the level supplies range, auto flag and ticks,
        // then the zoom stack is popped to that level and the zoom span is taken from the restored
        // range.
        if (axis->GetOlderState() == nullptr) continue;
        const CTVRYAxis* s = axis->GetZoomState(level);
        const double min = s->MinValue;
        const double max = s->MaxValue;
        const std::int32_t axisAuto = s->AxisAuto;
        const double tickWidth = s->TickWidth;
        const bool tickAuto = s->TickAuto;
        axis->SetRange(min, max, axisAuto);
        axis->SetTickWidth(tickWidth, tickAuto);
        axis->PopZoom(level);
        axis->m_ZoomSpan = axis->MaxValue - axis->MinValue;
    }
}

void CTVRCurvePane::EqualizeAxisScales(CTVRXAxis* xAxis)
{
    if (xAxis == nullptr || m_YAxes.empty()) return;
    // Only the first Y axis is matched to the X axis.
    CTVRYAxis* yAxis = m_YAxes[0].get();
    const std::int32_t xPixels = xAxis->GetPixelWidth();
    // Three pixels of the axis height are left out of the scale.
    const std::int32_t yPixels = yAxis->GetRect().GetNormalized().Height() - 3;
    double lo = 0.0;
    double hi = 0.0;
    GetDataRangeOfAxis(yAxis, lo, hi);
    if (lo == hi) {
        // Constant data is widened as a refit does, so that it still has a scale.
        const double widen = yAxis->Type == CTVRYAxis::kLinear ? 5.0 : 1.0;
        lo -= widen;
        hi += widen;
    }
    const double xSpan = xAxis->MaxValue - xAxis->MinValue;
    const double ySpan = hi - lo;
    // Without pixels on either axis (before the first layout, or a pane too low) or without finite spans
    // the scales have no meaning: an infinite range would hang the X tick search.
    if (xPixels <= 0 || yPixels <= 0 || !std::isfinite(xSpan) || !std::isfinite(ySpan) || xSpan <= 0.0 ||
        ySpan <= 0.0)
        return;
    const double xs = xSpan / xPixels;
    const double ys = ySpan / yPixels;
    // Equalises units per pixel by widening, about its centre, the axis whose scale is finer.
    // Example: X 0 .. 100 over 200 px is 0.5 per px, and Y 0 .. 50 over 50 px is 1 per px. X is
    // widened to -50 .. 150, giving 1 per px on both.
    if (xs < ys) {
        const double centre = (xAxis->MinValue + xAxis->MaxValue) / 2.0;
        const double half = (ys / xs) * (xSpan / 2.0);
        const double a = centre - half;
        const double b = centre + half;
        if (!std::isfinite(a) || !std::isfinite(b)) return;
        xAxis->SetRange(a, b, 0, true);
        yAxis->SetRange(lo, hi, 1);
    } else {
        const double centre = (lo + hi) / 2.0;
        const double half = (xs / ys) * (ySpan / 2.0);
        if (!std::isfinite(centre - half) || !std::isfinite(centre + half)) return;
        // X is given its own range again, with the same fourth argument true as in the other
        // branch.
        xAxis->SetRange(xAxis->MinValue, xAxis->MaxValue, 0, true);
        yAxis->SetRange(centre - half, centre + half, 1);
    }
}

// ---------------------------------------------------------------------------------------------------
// layout and drawing

void CTVRCurvePane::Layout(CTVRDrawContext& dc, const CTVRRect& paneRect, const CTVRRect& clipRect,
                           std::int32_t leftLimit, std::int32_t rightLimit, std::int32_t zoomBarWidth)
{
    const CTVRRect p = paneRect.GetNormalized();
    const CTVRRect c = clipRect.GetNormalized();
    // Only a real move triggers a repaint, and then both the old and the new pane rectangles are
    // invalidated.
    if (!p.IsEqualNormalized(m_PaneRect) || !c.IsEqualNormalized(m_ClipRect)) {
        Invalidate();
        m_PaneRect = p;
        m_ClipRect = c;
        Invalidate();
    }
    // The pane legend takes the top band; it measures itself in the pane's width.
    std::int32_t h = 0;
    if (m_pOwner != nullptr && m_pOwner->Settings().LegendStyle == 2 && m_pLegend != nullptr) {
        // The legend first gets the whole pane to measure its height, then is cut to a band of
        // that height. The band's bounds are clamped into the clip rows, so a band scrolled out of
        // view gets an empty bounds rectangle.
        m_pLegend->SetRects(p, c);
        m_pLegend->DrawForPane(dc, this, true, true);
        h = std::max(0, m_pLegend->GetHeight());
        const CTVRRect band(p.left, p.top, p.right, p.top + h);
        const CTVRRect bounds(p.left, std::clamp(band.top, c.top, std::max(c.top, c.bottom)), p.right,
                              std::clamp(band.bottom, c.top, std::max(c.top, c.bottom)));
        m_pLegend->SetRects(band, bounds);
    }
    // Without the pane legend the height is 0, and axes and plots start at the pane's top.
    m_LegendHeight = h;
    // Left axes, the innermost next to the plot area; the outermost reaches the border area.
    std::int32_t x = p.left;
    std::int32_t xc = c.left;
    CTVRYAxis* outer = nullptr;
    bool first = true;
    // Left axes grow outward from the pane's left edge. With widths 40 and 30 and the pane at x
    // 100, axis 0 covers 60 .. 100 and axis 2 covers 30 .. 60; hidden or unused axes take no room.
    for (std::int32_t i = 0; i < GetYAxisCount(); i += 2) {
        CTVRYAxis* axis = m_YAxes[i].get();
        if (axis->Hidden != 0 || !IsAxisInUse(axis)) continue;
        const std::int32_t w = axis->GetAxisWidth();
        axis->m_bRightSide = false;
        axis->m_bInnermost = first;
        axis->m_bPaneAbove = m_bPaneAbove;
        axis->m_bPaneBelow = m_bPaneBelow;
        axis->SetRects(CTVRRect(x - w, p.top + h, x, p.bottom), CTVRRect(xc - w, c.top, xc, c.bottom));
        x -= w;
        xc -= w;
        outer = axis;
        first = false;
    }
    // The outermost left axis is stretched out to leftLimit, in both its rectangle and its clip.
    if (outer != nullptr) {
        const CTVRRect a = outer->GetRect();
        const CTVRRect k = outer->GetClipRect();
        outer->SetRects(CTVRRect(leftLimit, a.top, a.right, a.bottom),
                        CTVRRect(leftLimit, k.top, k.right, k.bottom));
    }
    // Right axes start past the zoom bar, which sits directly at the pane's right edge, and the
    // outermost one is stretched to rightLimit.
    x = p.right + zoomBarWidth;
    xc = c.right + zoomBarWidth;
    outer = nullptr;
    first = true;
    for (std::int32_t i = 1; i < GetYAxisCount(); i += 2) {
        CTVRYAxis* axis = m_YAxes[i].get();
        if (axis->Hidden != 0 || !IsAxisInUse(axis)) continue;
        const std::int32_t w = axis->GetAxisWidth();
        axis->m_bRightSide = true;
        axis->m_bInnermost = first;
        axis->m_bPaneAbove = m_bPaneAbove;
        axis->m_bPaneBelow = m_bPaneBelow;
        axis->SetRects(CTVRRect(x, p.top + h, x + w, p.bottom), CTVRRect(xc, c.top, xc + w, c.bottom));
        x += w;
        xc += w;
        outer = axis;
        first = false;
    }
    if (outer != nullptr) {
        const CTVRRect a = outer->GetRect();
        const CTVRRect k = outer->GetClipRect();
        outer->SetRects(CTVRRect(a.left, a.top, rightLimit, a.bottom),
                        CTVRRect(k.left, k.top, rightLimit, k.bottom));
    }
    // Plots get the pane inside its 1-pixel frame, below the legend band. Their clip never starts
    // above that line.
    const std::int32_t plotTop = p.top + h + 1;
    for (const auto& plot : m_Plots) {
        plot->SetRects(CTVRRect(p.left + 1, plotTop, p.right - 1, p.bottom - 1),
                       CTVRRect(c.left + 1, std::max(c.top, plotTop), c.right - 1, c.bottom - 1));
    }
}

CTVRRect CTVRCurvePane::GetOpaqueBackgroundRect() const
{
    // The part of the clip inside the frame that DrawBackground paints fully opaque. It is empty
    // without a host, without room, or with a transparent background.
    if (m_pOwner == nullptr) return CTVRRect();
    const CTVRDisplaySettings& settings = m_pOwner->Settings();
    CTVRRect fill = m_ClipRect.GetNormalized();
    fill.Deflate(1, 1);
    if (fill.right <= fill.left || fill.bottom <= fill.top || settings.PlotBackgroundColor == kTransparent)
        return CTVRRect();
    if (!settings.BColorGradient) return fill;
    // The gradient's rows and columns, as DrawBackground fills them.
    const CTVRRect p = m_PaneRect.GetNormalized();
    // With a gradient only the rows and columns inside the pane's frame are painted, so the
    // rectangle is cut to them as well.
    const CTVRRect rows(std::max(p.left + 1, fill.left), std::max(p.top + 1, fill.top),
                        std::min(p.right - 1, fill.right), std::min(p.bottom - 1, fill.bottom));
    if (rows.right <= rows.left || rows.bottom <= rows.top) return CTVRRect();
    return rows;
}

void CTVRCurvePane::DrawBackground(CTVRDrawContext& dc, bool foreign, bool deferFill)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr || m_pOwner == nullptr) return;
    const CTVRDisplaySettings& settings = m_pOwner->Settings();
    const CTVRRect c = m_ClipRect.GetNormalized();
    const CTVRRect p = m_PaneRect.GetNormalized();
    CTVRRect fill = c;
    fill.Deflate(1, 1);
    if (fill.right < fill.left || fill.bottom < fill.top) return;
    const COLORREF background = settings.PlotBackgroundColor;
    // With foreign set both frame edges are black. Otherwise the dark edge is grey and the light
    // edge is white, or 0x606060 on a dark desktop.
    HPEN framePen = CreatePen(PS_SOLID, 1, foreign ? 0x000000 : 0x808080);
    HBRUSH brush = background == kTransparent ? CreateNullBrush() : CreateSolidBrush(background);
    HPEN oldPen = device->SelectObject(framePen);
    HBRUSH oldBrush = device->SelectObject(brush);
    // A fill left over from an earlier pass is dropped before deciding anew.
    m_pPendingFill.reset();
    // When the device can write the rows together with the first curve, the fill and grid are only
    // recorded here and DrawPlots writes them.
    const bool deferred = deferFill && DeferFillAndGrid(dc);
    if (deferred) {
        // written with the first curve
    } else if (background == kTransparent || !settings.BColorGradient) {
        dc.PatBltRect(fill, PATCOPY);
    } else {
        // The gradient paints one-pixel rows inside both the pane frame and the clip, each in its
        // own colour from GradientRowColour.
        const std::int32_t left = std::max(p.left + 1, fill.left);
        const std::int32_t right = std::min(p.right - 1, fill.right);
        for (std::int32_t row = std::max(p.top + 1, fill.top); row < std::min(p.bottom - 1, fill.bottom);
             ++row)
            device->FillSolidRect(QRect(left, row, right - left, 1), GradientRowColour(p, row, background));
    }
    // Picture, frame, legend, grid and limits need a fill of at least 2 x 2.
    if (fill.Width() >= 2 && fill.Height() >= 2) {
        DrawPicture(dc, fill);
        // The frame's top edge sits below the legend band and is held within the clip rows.
        const std::int32_t top = std::min(std::max(c.top, p.top + m_LegendHeight), c.bottom);
        device->MoveTo(c.left, c.bottom - 1);
        device->LineTo(c.left, top);
        device->LineTo(c.right - 1, top);
        // The light edge of the sunken frame, a dark desktop's lighter grey there.
        const bool dark = m_pOwner != nullptr && m_pOwner->ShowsDark();
        device->SelectObject(CreatePen(PS_SOLID, 1, foreign ? 0x000000 : dark ? 0x606060 : 0xFFFFFF));
        device->LineTo(c.right - 1, c.bottom - 1);
        device->LineTo(c.left, c.bottom - 1);
        if (settings.LegendStyle == 2 && m_pLegend != nullptr) {
            // The legend is clipped to the fill, and the device state is restored afterwards.
            device->SaveDC();
            device->IntersectClipRect(fill.left, fill.top, fill.right, fill.bottom);
            m_pLegend->DrawForPane(dc, this, !foreign, false);
            device->RestoreDC(-1);
        }
        // The grid is drawn once, through the first listed plot. With the grid switched off
        // nothing is drawn.
        bool gridDone = !settings.GridVisible;
        for (const auto& plot : m_Plots) {
            if (!gridDone && IsListed(*plot)) {
                if (deferred)
                    DeferGrid(dc, *plot);
                else
                    plot->DrawGrid(dc);
                gridDone = true;
            }
        }
        for (const auto& plot : m_Plots) {
            // Limits are drawn for every plot that has any, whether listed or not.
            if (plot->GetLimitCount() > 0) plot->DrawLimits(dc);
        }
    }
    // The pen and brush that were selected before are put back.
    if (oldPen) device->SelectObject(oldPen);
    if (oldBrush) device->SelectObject(oldBrush);
}

bool CTVRCurvePane::DeferFillAndGrid(CTVRDrawContext& dc)
{
    // Only the common case: the window's own picture, a fill with nothing between it and the grid (no
    // picture, no pane legend, no value lines) and a plot whose pixels come next.
    tvr::platform::DeviceContext* device = dc.GetDC();
    const CTVRDisplaySettings& settings = m_pOwner->Settings();
    QRect bounds;
    // The device must be able to fill rows itself; bounds receives the area it reports for that.
    if (device == nullptr || !device->CanFillRowsDirectly(&bounds)) return false;
    if (settings.PlotBackgroundColor == kTransparent || settings.LegendStyle == 2 ||
        (settings.BackgroundPicture.GetWidth() > 0 && settings.BackgroundPicture.GetHeight() > 0))
        return false;
    const CTVRPlot* first = nullptr;
    for (const auto& plot : m_Plots) {
        // Any plot with limits rules deferral out, listed or not, because limits are drawn between
        // the fill and the curves.
        if (plot->GetLimitCount() > 0) return false;
        if (first == nullptr && IsListed(*plot)) first = plot.get();
    }
    // Without a listed plot, no curve would write the fill.
    if (first == nullptr) return false;
    const CTVRRect o = GetOpaqueBackgroundRect();
    // The deferred area is the opaque background within the device's bounds.
    const QRect area = QRect(o.left, o.top, o.right - o.left, o.bottom - o.top) & bounds;
    // The Y axes are drawn before the curves: they must stay outside.
    for (const auto& axis : m_YAxes) {
        if (axis->Hidden != 0 || !IsAxisInUse(axis.get())) continue;
        const CTVRRect a = axis->GetClipRect().GetNormalized();
        if (area.intersects(QRect(a.left, a.top, a.right - a.left + 1, a.bottom - a.top + 1))) return false;
    }
    auto fill = std::make_unique<tvr::platform::RowFill>();
    fill->area = area;
    // One colour per row of the area, the same colours DrawBackground's gradient would paint. An
    // empty area still records a fill, with no rows.
    if (!area.isEmpty()) {
        const COLORREF background = settings.PlotBackgroundColor;
        const CTVRRect p = m_PaneRect.GetNormalized();
        fill->rowColours.reserve(static_cast<std::size_t>(area.height()));
        // QRect's bottom is inclusive, so this loop yields exactly height() rows.
        for (std::int32_t row = area.top(); row <= area.bottom(); ++row) {
            const COLORREF colour =
                settings.BColorGradient ? GradientRowColour(p, row, background) : background;
            fill->rowColours.push_back(qRgb(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
        }
    }
    m_pPendingFill = std::move(fill);
    return true;
}

void CTVRCurvePane::DeferGrid(CTVRDrawContext& dc, const CTVRPlot& plot)
{
    // What lies inside the fill goes with it; the rest (over the frame, or where the fill was clipped away)
    // is drawn now, as it would have been.
    tvr::platform::DeviceContext* device = dc.GetDC();
    tvr::platform::RowFill* fill = m_pPendingFill.get();
    const CTVRDisplaySettings& settings = m_pOwner->Settings();
    std::vector<std::int32_t> columns;
    std::vector<std::int32_t> rows;
    CTVRRect clip;
    // Does nothing unless a fill is pending and the plot yields grid lines.
    if (device == nullptr || fill == nullptr || !plot.GetGridLines(columns, rows, clip)) return;
    const QRect& area = fill->area;
    HPEN oldPen = device->SelectObject(CreatePen(PS_SOLID, 1, settings.GridColor));
    fill->lineColour =
        qRgb(GetRValue(settings.GridColor), GetGValue(settings.GridColor), GetBValue(settings.GridColor));
    // Columns are deferred only within the rows the fill covers, and rows only within its columns.
    // QRect's right and bottom are inclusive, hence the +1.
    fill->columnTop = std::max(clip.top, area.top());
    fill->columnBottom = std::min(clip.bottom, area.bottom() + 1);
    fill->rowLeft = std::max(clip.left, area.left());
    fill->rowRight = std::min(clip.right, area.right() + 1);
    for (const std::int32_t c : columns) {
        // A column outside the area, or one with no rows to share, is drawn whole now. Otherwise
        // only its pieces above and below the fill are drawn here.
        if (c < area.left() || c > area.right() || fill->columnTop >= fill->columnBottom) {
            dc.DrawLine(c, clip.top, c, clip.bottom);
            continue;
        }
        fill->columns.push_back(c);
        if (clip.top < fill->columnTop) dc.DrawLine(c, clip.top, c, fill->columnTop);
        if (fill->columnBottom < clip.bottom) dc.DrawLine(c, fill->columnBottom, c, clip.bottom);
    }
    for (const std::int32_t y : rows) {
        if (y < area.top() || y > area.bottom() || fill->rowLeft >= fill->rowRight) {
            dc.DrawLine(clip.left, y, clip.right, y);
            continue;
        }
        fill->rows.push_back(y);
        if (clip.left < fill->rowLeft) dc.DrawLine(clip.left, y, fill->rowLeft, y);
        if (fill->rowRight < clip.right) dc.DrawLine(fill->rowRight, y, clip.right, y);
    }
    // Both lists end up sorted ascending.
    std::sort(fill->columns.begin(), fill->columns.end());
    std::sort(fill->rows.begin(), fill->rows.end());
    if (oldPen) device->SelectObject(oldPen);
}

void CTVRCurvePane::DrawCurves(CTVRDrawContext& dc)
{
    // Axes come before plots; DeferFillAndGrid depends on this when it keeps the deferred fill
    // clear of the axes.
    DrawYAxes(dc);
    DrawPlots(dc);
}

void CTVRCurvePane::DrawYAxes(CTVRDrawContext& dc)
{
    for (const auto& axis : m_YAxes) {
        if (axis->Hidden == 0 && IsAxisInUse(axis.get())) axis->Draw(dc, false);
    }
}

bool CTVRCurvePane::PlotsStayInside() const
{
    for (const auto& plot : m_Plots) {
        if (!IsListed(*plot)) continue;
        // False as soon as a listed plot is a matrix, has markers or a symbol, or has a style
        // other than 0 or 2. Plots that are not listed are not checked.
        if (plot->IsMatrix() || plot->GetMarkerCount() > 0 || plot->Symbol != 0 ||
            (plot->PlotStyle != 0 && plot->PlotStyle != 2))
            return false;
    }
    return true;
}

void CTVRCurvePane::DrawPlots(CTVRDrawContext& dc)
{
    // The event labels of all plots of the pane share one room: the labels of many state channels stand
    // at the same samples, and only those that can be read are laid out and drawn.
    CTVRPlot::LabelRoom labels;
    // Each listed plot borrows the shared room only while it draws.
    for (std::int32_t i = 0; i < GetPlotCount(); ++i) {
        if (!IsListed(*m_Plots[i])) continue;
        m_Plots[i]->SetLabelRoom(&labels);
        // Only the first listed plot receives the pending fill; later plots get null.
        m_Plots[i]->Draw(dc, i, m_pPendingFill.get());
        m_Plots[i]->SetLabelRoom(nullptr);
        // Written by then, by the plot or at its end.
        m_pPendingFill.reset();
    }
    // When no plot took the fill, it is written here so the background still appears.
    if (m_pPendingFill != nullptr && dc.GetDC() != nullptr) dc.GetDC()->FillRows(*m_pPendingFill);
    m_pPendingFill.reset();
    // Markers come after all curves, so they lie on top.
    for (const auto& plot : m_Plots) {
        if (IsListed(*plot) && plot->GetMarkerCount() > 0) plot->DrawMarkers(dc);
    }
}

void CTVRCurvePane::DrawPauseText(CTVRDrawContext& dc)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    // Drawn only while the host is paused and the X axis has an older state and is not at its live
    // end.
    if (device == nullptr || m_pOwner == nullptr || !m_pOwner->View().paused) return;
    const CTVRXAxis* xAxis = m_pOwner->GetXAxis();
    if (xAxis == nullptr || xAxis->GetOlderState() == nullptr || xAxis->IsAtLiveEnd()) return;
    const CTVRRect p = m_PaneRect.GetNormalized();
    const char* text = "Pause";
    const QSize e = device->GetTextExtent(text);
    // A white box 20 pixels high, 10 pixels in from the pane's right and bottom edges, with the
    // text 5 pixels from its left.
    const CTVRRect box(p.right - e.width() - 20, p.bottom - 30, p.right - 10, p.bottom - 10);
    device->FillSolidRect(QRect(box.left, box.top, box.Width(), box.Height()), 0xFFFFFF);
    device->SaveDC();
    device->IntersectClipRect(box.left, box.top, box.right, box.bottom);
    device->SetTextColor(0x0000FF);
    device->SetBkMode(OPAQUE);
    device->TextOut(p.right - e.width() - 15, p.bottom - 28, text);
    device->RestoreDC(-1);
}

void CTVRCurvePane::Invalidate()
{
    // No repaint is requested before the host has a window.
    if (m_pOwner == nullptr || !m_pOwner->HasWindow()) return;
    m_pOwner->InvalidateArea(m_PaneRect.left, m_PaneRect.top, m_PaneRect.right, m_PaneRect.bottom, false);
}

void CTVRCurvePane::DrawPicture(CTVRDrawContext& dc, const CTVRRect& fill)
{
    const CTVRPixmap& picture = m_pOwner->Settings().BackgroundPicture;
    const std::int64_t pw = picture.GetWidth();
    const std::int64_t ph = picture.GetHeight();
    if (pw <= 0 || ph <= 0) return;
    // One picture over the fill areas of all shown panes together; each pane draws the rows in its own.
    std::int64_t top = fill.top;
    std::int64_t bottom = fill.bottom;
    bool first = true;
    // The top comes from the first shown pane and the bottom from the last, so the picture is
    // placed once over all of them.
    for (std::int32_t i = 0; i < m_pOwner->View().GetPaneCount(); ++i) {
        const CTVRCurvePane* pane = m_pOwner->View().GetPane(i);
        if (!pane->IsShown()) continue;
        const CTVRRect clip = pane->GetClipRect().GetNormalized();
        if (first) top = clip.top + 1;
        bottom = clip.bottom - 1;
        first = false;
    }
    const std::int64_t width = fill.Width();
    const std::int64_t height = bottom - top;
    std::int32_t mode = m_pOwner->Settings().BitmapPosition;
    // Modes outside 5 .. 13 fall back to 12, centred in the middle. Example: mode 9 gives column
    // 1, row 1, which is right and vertically centred. With a fill 300 wide, height 200 and a 100
    // x 50 picture, that gives dx 200 and dy 75.
    if (mode < 5 || mode > 13) mode = 12;
    // 5..7 left, 8..10 right, 11..13 centred; within each, top, middle, bottom.
    const std::int32_t column = (mode - 5) / 3;
    const std::int32_t row = (mode - 5) % 3;
    std::int64_t dx = column == 0 ? 0 : column == 1 ? width - pw : (width - pw) / 2;
    std::int64_t dy = row == 0 ? 0 : row == 1 ? (height - ph) / 2 : height - ph;
    // A picture larger than the area starts at the area's left or top and is cut off at the far
    // end.
    dx = std::max<std::int64_t>(0, dx);
    dy = std::max<std::int64_t>(0, dy);
    const std::int64_t x = fill.left + dx;
    const std::int64_t y = top + dy;
    // Only rows and columns within this pane's fill are drawn. The source offset rowFrom - y keeps
    // the picture lined up across panes.
    const std::int64_t rowFrom = std::max<std::int64_t>(y, fill.top);
    const std::int64_t rowTo = std::min<std::int64_t>(y + ph, fill.bottom);
    const std::int64_t columnTo = std::min<std::int64_t>(x + pw, fill.right);
    if (rowFrom >= rowTo || x >= columnTo) return;
    CTVRTools::DrawPixmap(picture, dc.GetDC(), static_cast<int>(x), static_cast<int>(rowFrom),
                          static_cast<int>(columnTo - x), static_cast<int>(rowTo - rowFrom), 0,
                          static_cast<int>(rowFrom - y));
}

void CTVRCurvePane::CreateYZoomBar(int id, int width, const CTVRRect& bounds)
{
    // No host window means no bar.
    if (m_pOwner == nullptr || m_pOwner->GetWindow() == nullptr) return;
    const bool vertical = m_pOwner->View().IsVertical();
    const CTVRRect c = m_ClipRect.GetNormalized();
    // The bar stands at the clip's right edge, width pixels wide. In the turned chart it and the
    // repainted area are rotated, so the bar lies horizontally.
    CTVRRect bar(c.right, c.top, c.right + width, c.bottom);
    CTVRRect area = bounds.GetNormalized();
    if (vertical) {
        bar = m_pOwner->View().RotateRect(bar);
        area = m_pOwner->View().RotateRect(area);
    }
    if (m_pYZoomBar == nullptr) {
        m_pYZoomBar = new CTVRYZoomBar(m_pOwner, vertical ? Qt::Horizontal : Qt::Vertical, bar, id);
    } else if (m_pYZoomBar->MoveTo(bar, vertical ? Qt::Horizontal : Qt::Vertical)) {
        if (vertical)
            m_pOwner->InvalidateArea(area.left, bar.top, area.right, bar.bottom, true);
        else
            m_pOwner->InvalidateArea(bar.left, area.top, bar.right, area.bottom, true);
    }
    const CTVRYAxis* axis = GetYAxis(GetFirstShownAxisIndex());
    const double b0 = axis != nullptr ? axis->GetBaseMin() : 0.0;
    const double b1 = axis != nullptr ? axis->GetBaseMax() : 0.0;
    const double base = b1 - b0;
    // A base range of no width (equal ends from a file) or without finite ends cannot be scrolled.
    if (axis == nullptr || !std::isfinite(base) || base <= 0.0) {
        // A disabled bar with a full-length page, so there is nothing to scroll.
        m_pYZoomBar->SetDisabledInfo(0, 1000, 1000, 0);
        return;
    }
    const double span = axis->m_ZoomSpan > 0.0 ? axis->m_ZoomSpan : axis->MaxValue - axis->MinValue;
    // Scroll units are thousandths of the base range, and the page is at least 3. Example: base 0
    // .. 100 and axis 20 .. 70 with no zoom span give page 500, with position 300 from the top or
    // 200 from the bottom.
    const std::int32_t page = std::max(3, TruncateToInt(1000.0 * span / base));
    // The bar's start shows the top of the axis, unless exactly one of Reversed and the turned chart.
    const bool fromTop = axis->Reversed == vertical;
    const std::int32_t position = fromTop ? TruncateToInt(1000.0 * (b1 - axis->MaxValue) / base)
                                          : TruncateToInt(1000.0 * (axis->MinValue - b0) / base);
    m_pYZoomBar->SetScrollInfo(0, 1000, page, position);
}

void CTVRCurvePane::DestroyYZoomBar()
{
    if (m_pYZoomBar == nullptr) return;
    // Later, not at once: the bar may be the sender of the scroll action that led here.
    m_pYZoomBar->hide();
    m_pYZoomBar->deleteLater();
    // Cleared at once, so the pane never reaches the bar again.
    m_pYZoomBar = nullptr;
}

void CTVRCurvePane::InvalidateLegend()
{
    if (m_pLegend != nullptr) m_pLegend->Invalidate();
}

void CTVRCurvePane::InvalidateAll()
{
    Invalidate();
    InvalidateLegend();
    for (const auto& axis : m_YAxes) axis->Invalidate();
    InvalidatePlots();
}

void CTVRCurvePane::InvalidatePlots()
{
    for (const auto& plot : m_Plots) plot->Invalidate();
}

void CTVRCurvePane::InvalidatePlotsOfXAxis(const CTVRXAxis* axis)
{
    // Each plot checks itself whether it uses the given axis.
    for (const auto& plot : m_Plots) plot->InvalidateIfXAxis(axis);
}

void CTVRCurvePane::InvalidatePlotsOfYAxis(const CTVRYAxis* axis)
{
    for (const auto& plot : m_Plots) plot->InvalidateIfYAxis(axis);
}
