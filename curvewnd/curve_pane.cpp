#include "curvewnd/curve_pane.h"

#include "controls/draw_context.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"
#include "platform/qt/device_context.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------------
// legend

void CTVRLegend::SetRects(const CTVRRect& legendRect, const CTVRRect& boundsRect)
{
    if (legendRect == m_Rect && boundsRect == m_Bounds) return;
    Invalidate();
    m_Rect = legendRect;
    m_Bounds = boundsRect;
    Invalidate();
}

void CTVRLegend::Invalidate()
{
    if (m_pOwner == nullptr) return;
    m_pOwner->InvalidateArea(m_Rect.left, m_Rect.top, m_Rect.right, m_Rect.bottom, false);
}

void CTVRLegend::Draw(CTVRDrawContext& dc, bool withButton, bool measureOnly)
{
    (void)dc;
    (void)withButton;
    (void)measureOnly;
    m_Height = 0;
}

// ---------------------------------------------------------------------------------------------------
// pane

CTVRCurvePane::CTVRCurvePane(CTVRCurveWnd* owner) : m_pOwner(owner) {}

// Plots go before the axes they point to.
CTVRCurvePane::~CTVRCurvePane()
{
    m_Plots.clear();
    m_YAxes.clear();
}

CTVRPlot* CTVRCurvePane::GetPlot(std::int32_t index) const
{
    return index >= 0 && index < GetPlotCount() ? m_Plots[index].get() : nullptr;
}

std::int32_t CTVRCurvePane::GetPlotIndex(const CTVRPlot* plot) const
{
    for (std::int32_t i = 0; i < GetPlotCount(); ++i) {
        if (m_Plots[i].get() == plot) return i;
    }
    return -1;
}

CTVRYAxis* CTVRCurvePane::GetYAxis(std::int32_t index) const
{
    return index >= 0 && index < GetYAxisCount() ? m_YAxes[index].get() : nullptr;
}

std::int32_t CTVRCurvePane::GetYAxisIndex(const CTVRYAxis* axis) const
{
    for (std::int32_t i = 0; i < GetYAxisCount(); ++i) {
        if (m_YAxes[i].get() == axis) return i;
    }
    return -1;
}

std::int32_t CTVRCurvePane::AppendYAxis(std::unique_ptr<CTVRYAxis> axis)
{
    m_YAxes.push_back(std::move(axis));
    return GetYAxisCount() - 1;
}

std::int32_t CTVRCurvePane::AppendPlot(std::unique_ptr<CTVRPlot> plot)
{
    m_Plots.push_back(std::move(plot));
    return GetPlotCount() - 1;
}

std::int32_t CTVRCurvePane::AddPlot(CTVRChannel* channel, CTVRXAxis* xAxis, unsigned axisIndex, bool redraw)
{
    const bool meter = m_pOwner != nullptr && m_pOwner->GetDisplayKind() == CTVRCurveWnd::kKindMeter;
    while (static_cast<unsigned>(GetYAxisCount()) <= axisIndex)
        AppendYAxis(std::make_unique<CTVRYAxis>(m_pOwner, meter));
    auto plot = std::make_unique<CTVRPlot>(m_pOwner);
    plot->Attach(channel, xAxis, m_YAxes[axisIndex].get());
    CTVRPlot* added = plot.get();
    const std::int32_t index = AppendPlot(std::move(plot));
    CTVRYAxis* axis = m_YAxes[axisIndex].get();
    if (channel != nullptr && !(axis->Unit == channel->GetUnit())) axis->SetUnit(channel->GetUnit());
    if (m_pOwner != nullptr && m_pOwner->GetDisplayKind() == CTVRCurveWnd::kKindBars)
        added->SetPlotStyle(5, redraw);
    if (meter) added->SetPlotStyle(17, redraw);
    if (channel != nullptr && channel->m_linkFlag != 0) added->SetPlotStyle(18, redraw);
    return index;
}

std::int32_t CTVRCurvePane::AddPlotAuto(CTVRChannel* channel, CTVRXAxis* xAxis, int mode, bool redraw)
{
    const bool meter = m_pOwner != nullptr && m_pOwner->GetDisplayKind() == CTVRCurveWnd::kKindMeter;
    std::int32_t axis = -1;
    if (GetYAxisCount() > 0) {
        if (mode == 0) {
            axis = GetYAxisCount() - 1;
        } else if (mode == 2 && channel != nullptr) {
            for (std::int32_t i = 0; i < GetYAxisCount() && axis < 0; ++i) {
                if (m_YAxes[i]->Unit == channel->GetUnit()) axis = i;
            }
        }
    }
    if (axis < 0) axis = AppendYAxis(std::make_unique<CTVRYAxis>(m_pOwner, meter));
    return AddPlot(channel, xAxis, static_cast<unsigned>(axis), redraw);
}

std::int32_t CTVRCurvePane::AddPlotCopy(const CTVRPlot& plotTemplate, const CTVRYAxis* axisTemplate, int mode)
{
    const bool meter = m_pOwner != nullptr && m_pOwner->GetDisplayKind() == CTVRCurveWnd::kKindMeter;
    std::int32_t axis = -1;
    if (GetYAxisCount() > 0) {
        if (mode == 0) {
            axis = GetYAxisCount() - 1;
        } else if (mode == 2) {
            const CTVRString unit = axisTemplate != nullptr ? axisTemplate->Unit : CTVRString();
            for (std::int32_t i = 0; i < GetYAxisCount() && axis < 0; ++i) {
                if (m_YAxes[i]->Unit == unit) axis = i;
            }
        }
    }
    if (axis < 0) {
        auto added = std::make_unique<CTVRYAxis>(m_pOwner, meter);
        if (axisTemplate != nullptr) added->CopyFrom(*axisTemplate);
        axis = AppendYAxis(std::move(added));
    }
    auto plot = std::make_unique<CTVRPlot>(m_pOwner);
    plot->CopyFrom(plotTemplate);
    plot->Attach(plotTemplate.GetChannel(), plotTemplate.GetXAxis(), m_YAxes[axis].get());
    return AppendPlot(std::move(plot));
}

void CTVRCurvePane::RemoveYAxis(CTVRYAxis* axis)
{
    const std::int32_t index = GetYAxisIndex(axis);
    if (index >= 0) m_YAxes.erase(m_YAxes.begin() + index);
}

void CTVRCurvePane::RemovePlot(CTVRPlot* plot, bool dropChannel)
{
    const std::int32_t index = GetPlotIndex(plot);
    if (index < 0) return;
    CTVRYAxis* axis = plot->GetYAxis();
    std::int32_t onAxis = 0;
    for (const auto& p : m_Plots) onAxis += p->GetYAxis() == axis ? 1 : 0;
    CTVRChannel* channel = plot->GetChannel();
    m_Plots.erase(m_Plots.begin() + index);
    if (onAxis == 1) {
        const std::int32_t a = GetYAxisIndex(axis);
        if (a >= 0) m_YAxes.erase(m_YAxes.begin() + a);
    }
    if (dropChannel && m_pOwner != nullptr) m_pOwner->RemoveOwnedChannel(channel);
}

bool CTVRCurvePane::HasVisiblePlot() const
{
    for (const auto& p : m_Plots) {
        if (p->Visible == 1 && p->ValueList != 2) return true;
    }
    return false;
}

bool CTVRCurvePane::HasZoomedYAxis() const
{
    for (const auto& a : m_YAxes) {
        if (a->GetOlderState() != nullptr) return true;
    }
    return false;
}

CTVRTime CTVRCurvePane::GetFirstStartTime() const
{
    bool any = false;
    CTVRTime first;
    for (const auto& p : m_Plots) {
        const CTVRChannel* c = p->GetChannel();
        if (c == nullptr) continue;
        if (!any || c->GetStartTime() < first) first = c->GetStartTime();
        any = true;
    }
    if (!any) {
        first = CTVRTime::Now();
        first.frac = 0.0;
    }
    return first;
}

namespace {
double ShiftOf(const CTVRChannel& c, const CTVRTime* reference)
{
    return reference != nullptr ? (c.GetStartTime() - *reference).GetTotalSeconds() : 0.0;
}
}  // namespace

double CTVRCurvePane::GetXMin(const CTVRTime* reference) const
{
    double result = 1e300;
    for (const auto& p : m_Plots) {
        const CTVRChannel* c = p->GetChannel();
        if (c == nullptr || c->IsEmpty()) continue;
        result = std::min(result, c->GetXStart() + ShiftOf(*c, reference));
    }
    return result;
}

double CTVRCurvePane::GetXMax(const CTVRTime* reference) const
{
    double result = -1e300;
    for (const auto& p : m_Plots) {
        const CTVRChannel* c = p->GetChannel();
        if (c == nullptr || c->IsEmpty()) continue;
        double x = c->GetXEnd() + ShiftOf(*c, reference);
        if (p->PlotStyle == 1 || p->PlotStyle == 2 || p->PlotStyle == 5) x += c->GetXDelta();
        result = std::max(result, x);
    }
    return result;
}

CTVRYAxis* CTVRCurvePane::UpdateYAxisUnits()
{
    CTVRYAxis* last = nullptr;
    for (const auto& a : m_YAxes) {
        last = a.get();
        if (a->GetOlderState() != nullptr) continue;
        for (const auto& p : m_Plots) {
            if (p->GetYAxis() != a.get() || p->GetChannel() == nullptr) continue;
            if (!(a->Unit == p->GetChannel()->GetUnit())) a->SetUnit(p->GetChannel()->GetUnit());
            break;
        }
    }
    return last;
}

void CTVRCurvePane::RezoomYAxes(int level)
{
    for (const auto& a : m_YAxes) {
        if (a->GetOlderState() == nullptr) continue;
        const CTVRYAxis* s = a->GetZoomState(level);
        if (s == nullptr) continue;
        const double lo = s->MinValue, hi = s->MaxValue, tick = s->TickWidth;
        const std::int32_t axisAuto = s->AxisAuto;
        const bool tickAuto = s->TickAuto;
        a->SetRange(lo, hi, axisAuto);
        a->SetTickWidth(tick, tickAuto);
        a->PopZoom(level);
        a->m_ZoomSpan = hi - lo;
    }
}

void CTVRCurvePane::EqualizeAxisScales(CTVRXAxis* xAxis) { (void)xAxis; }

bool CTVRCurvePane::IsAxisInUse(const CTVRYAxis* axis) const
{
    for (const auto& p : m_Plots) {
        if (p->GetYAxis() == axis && p->Visible == 1 && p->ValueList != 2) return true;
    }
    return false;
}

std::int32_t CTVRCurvePane::GetLeftAxesWidth(CTVRDrawContext& dc)
{
    std::int32_t width = 0;
    for (std::int32_t i = 0; i < GetYAxisCount(); i += 2) {
        CTVRYAxis* a = m_YAxes[i].get();
        if (a->Hidden != 0 || !IsAxisInUse(a)) continue;
        a->Draw(dc, true);
        width += a->GetAxisWidth();
    }
    return width;
}

std::int32_t CTVRCurvePane::GetRightAxesWidth(CTVRDrawContext& dc)
{
    std::int32_t width = 0;
    for (std::int32_t i = 1; i < GetYAxisCount(); i += 2) {
        CTVRYAxis* a = m_YAxes[i].get();
        if (a->Hidden != 0 || !IsAxisInUse(a)) continue;
        a->Draw(dc, true);
        width += a->GetAxisWidth();
    }
    return width;
}

void CTVRCurvePane::Layout(CTVRDrawContext& dc, const CTVRRect& paneRect, const CTVRRect& clipRect,
                           int leftLimit, int rightLimit, int zoomBarWidth)
{
    (void)dc;
    (void)leftLimit;
    (void)rightLimit;
    const CTVRRect p = paneRect.GetNormalized();
    const CTVRRect c = clipRect.GetNormalized();
    if (!(p == m_PaneRect) || !(c == m_ClipRect)) {
        Invalidate();
        m_PaneRect = p;
        m_ClipRect = c;
        Invalidate();
    }
    std::int32_t x = p.left, xc = c.left;
    for (std::int32_t i = 0; i < GetYAxisCount(); i += 2) {
        CTVRYAxis* a = m_YAxes[i].get();
        if (a->Hidden != 0 || !IsAxisInUse(a)) continue;
        const std::int32_t w = a->GetAxisWidth();
        a->SetRects(CTVRRect(x - w, p.top, x, p.bottom), CTVRRect(xc - w, c.top, xc, c.bottom));
        a->m_bRightSide = false;
        x -= w;
        xc -= w;
    }
    x = p.right + zoomBarWidth;
    xc = c.right + zoomBarWidth;
    for (std::int32_t i = 1; i < GetYAxisCount(); i += 2) {
        CTVRYAxis* a = m_YAxes[i].get();
        if (a->Hidden != 0 || !IsAxisInUse(a)) continue;
        const std::int32_t w = a->GetAxisWidth();
        a->SetRects(CTVRRect(x, p.top, x + w, p.bottom), CTVRRect(xc, c.top, xc + w, c.bottom));
        a->m_bRightSide = true;
        x += w;
        xc += w;
    }
    const CTVRRect plotRect(p.left + 1, p.top + 1, p.right - 1, p.bottom - 1);
    const CTVRRect plotClip(c.left + 1, std::max(c.top, plotRect.top), c.right - 1, c.bottom - 1);
    for (const auto& plot : m_Plots) plot->SetRects(plotRect, plotClip);
}

void CTVRCurvePane::DrawBackground(CTVRDrawContext& dc, bool foreign)
{
    if (m_pOwner == nullptr || dc.GetDC() == nullptr) return;
    tvr::platform::DeviceContext* device = dc.GetDC();
    const CTVRRect fill(m_ClipRect.left + 1, m_ClipRect.top + 1, m_ClipRect.right - 1, m_ClipRect.bottom - 1);
    if (fill.Width() < 0 || fill.Height() < 0) return;
    const COLORREF colour = m_pOwner->GetSettings().PlotBackgroundColor;
    if (colour != static_cast<COLORREF>(-2))
        device->FillSolidRect(QRect(fill.left, fill.top, fill.Width(), fill.Height()), colour);
    if (fill.Width() < 2 || fill.Height() < 2) return;
    // The frame: sunken on screen, black on paper.
    const CTVRRect c = m_ClipRect;
    HPEN dark = CreatePen(PS_SOLID, 1, foreign ? 0x000000 : 0x808080);
    HPEN light = CreatePen(PS_SOLID, 1, foreign ? 0x000000 : 0xFFFFFF);
    HPEN old = device->SelectObject(dark);
    device->MoveTo(c.left, c.bottom - 1);
    device->LineTo(c.left, c.top);
    device->LineTo(c.right - 1, c.top);
    device->SelectObject(light);
    device->LineTo(c.right - 1, c.bottom - 1);
    device->LineTo(c.left, c.bottom - 1);
    if (old) device->SelectObject(old);
    if (m_pOwner->GetSettings().GridVisible) {
        for (const auto& p : m_Plots) {
            if (p->Visible == 1 && p->ValueList != 2) {
                p->DrawGrid(dc);
                break;
            }
        }
    }
    for (const auto& p : m_Plots) {
        if (p->GetLimitCount() > 0) p->DrawLimits(dc);
    }
}

void CTVRCurvePane::DrawCurves(CTVRDrawContext& dc)
{
    for (const auto& a : m_YAxes) {
        if (a->Hidden == 0 && IsAxisInUse(a.get())) a->Draw(dc, false);
    }
    for (std::int32_t i = 0; i < GetPlotCount(); ++i) {
        CTVRPlot* p = m_Plots[i].get();
        if (p->Visible == 1 && p->ValueList != 2) p->Draw(dc, i);
    }
    for (const auto& p : m_Plots) {
        if (p->Visible == 1 && p->ValueList != 2 && p->GetMarkerCount() > 0) p->DrawMarkers(dc);
    }
}

void CTVRCurvePane::DrawPauseText(CTVRDrawContext& dc) { (void)dc; }

void CTVRCurvePane::CreateYZoomBar(int id, int width, const CTVRRect& bounds)
{
    (void)id;
    (void)width;
    (void)bounds;
}

void CTVRCurvePane::DestroyYZoomBar() {}

void CTVRCurvePane::Invalidate()
{
    if (m_pOwner == nullptr) return;
    m_pOwner->InvalidateArea(m_PaneRect.left, m_PaneRect.top, m_PaneRect.right, m_PaneRect.bottom, false);
}

void CTVRCurvePane::InvalidateAll()
{
    Invalidate();
    InvalidatePlots();
}

void CTVRCurvePane::InvalidatePlots()
{
    for (const auto& p : m_Plots) p->Invalidate();
}

void CTVRCurvePane::InvalidatePlotsOfXAxis(const CTVRXAxis* axis)
{
    for (const auto& p : m_Plots) p->InvalidateIfXAxis(axis);
}

void CTVRCurvePane::InvalidatePlotsOfYAxis(const CTVRYAxis* axis)
{
    for (const auto& p : m_Plots) p->InvalidateIfYAxis(axis);
}
