// The legends: entries with line, symbol and text, wrapped into rows, a fold button, hover frames.
#include "controls/draw_context.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "foundation/tools.h"
#include "platform/qt/device_context.h"

#include <algorithm>

namespace {
constexpr COLORREF kTransparent = 0xFFFFFFFEu;
constexpr COLORREF kGrey = 0x808080;
}  // namespace

CTVRString CTVRLegend::GetEntryText(const CTVRPlot& plot) const
{
    CTVRString text;
    const CTVRString group = plot.GetGroup();
    if (m_pOwner != nullptr && m_pOwner->GetSettings().LegendGroup && !group.IsEmpty()) {
        text = group;
        text += ": ";
    }
    text += plot.GetName();
    return text;
}

void CTVRLegend::Draw(CTVRDrawContext& dc, bool withButton, bool measureOnly)
{
    std::vector<std::pair<CTVRPlot*, const CTVRCurvePane*>> plots;
    if (m_pOwner != nullptr) {
        for (std::int32_t p = 0; p < m_pOwner->GetPaneCount(); ++p) {
            const CTVRCurvePane* pane = m_pOwner->GetPane(p);
            for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
                CTVRPlot* plot = pane->GetPlot(i);
                if (plot->ShowInLegend && plot->ValueList != 2 && (plot->Visible == 0 || plot->Visible == 1))
                    plots.emplace_back(plot, pane);
            }
        }
    }
    DrawEntries(dc, plots, false, withButton, measureOnly);
}

void CTVRLegend::DrawForPane(CTVRDrawContext& dc, CTVRCurvePane* pane, bool withButton, bool measureOnly)
{
    std::vector<std::pair<CTVRPlot*, const CTVRCurvePane*>> plots;
    for (std::int32_t i = 0; pane != nullptr && i < pane->GetPlotCount(); ++i) {
        CTVRPlot* plot = pane->GetPlot(i);
        if (plot->ShowInLegend && plot->ValueList != 2 && (plot->Visible == 0 || plot->Visible == 1))
            plots.emplace_back(plot, pane);
    }
    DrawEntries(dc, plots, true, withButton, measureOnly);
}

void CTVRLegend::DrawEntries(CTVRDrawContext& dc,
                             const std::vector<std::pair<CTVRPlot*, const CTVRCurvePane*>>& plots,
                             bool paneLegend, bool withButton, bool measureOnly)
{
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr || m_pOwner == nullptr) return;
    const CTVRDisplaySettings& settings = m_pOwner->GetSettings();
    const std::int32_t kind = m_pOwner->GetDisplayKind();
    const bool special = !paneLegend && (kind == CTVRCurveWnd::kKindBars || kind == CTVRCurveWnd::kKindMeter);
    HFONT oldFont = device->SelectObject(m_pOwner->GetLegendFont().GetFont());
    HBRUSH brush = settings.BackgroundColor == kTransparent ? CreateNullBrush()
                                                            : CreateSolidBrush(settings.BackgroundColor);
    HBRUSH oldBrush = device->SelectObject(brush);
    HPEN oldPen = device->SelectObject(CreatePen(PS_SOLID, 1, 0));
    const CTVRRect l = m_Rect.GetNormalized();
    if (!measureOnly) dc.PatBltRect(paneLegend ? m_Bounds : m_Rect, PATCOPY);
    device->SetBkMode(TRANSPARENT);
    std::int32_t w = 0;
    if (m_bExpanded) {
        for (const auto& [plot, pane] : plots)
            w = std::max(w, device->GetTextExtent(GetEntryText(*plot).View()).width());
    }
    m_Entries.clear();
    std::int32_t c = 3;
    std::int32_t y = 1;
    std::int32_t rh = 0;
    for (const auto& [plot, pane] : plots) {
        if (!m_bExpanded) break;
        const CTVRString text = GetEntryText(*plot);
        const QSize e = device->GetTextExtent(text.View());
        const std::int32_t cx = e.width();
        const std::int32_t cy = e.height();
        if (l.Width() < c + 20 + w) {
            y += rh;
            c = 3;
        }
        const bool listed = CTVRCurvePane::IsListed(*plot);
        if (!measureOnly && !special) {
            COLORREF lineColour;
            if (paneLegend)
                lineColour = plot->Visible == 0 ? kGrey : plot->GetDrawColor();
            else
                lineColour = listed ? plot->GetDrawColor() : kGrey;
            HPEN previous = device->SelectObject(CreatePen(PS_SOLID, plot->Symbol == 0 ? 3 : 1, lineColour));
            const std::int32_t ly = l.top + y + cy / 2;
            device->MoveTo(l.left + c, ly);
            device->LineTo(l.left + c + 15, ly);
            if (plot->Symbol != 0)
                CTVRPlot::DrawSymbol(dc, l, CTVRPoint{l.left + c + 7, ly}, plot->Symbol, lineColour);
            if (previous) device->SelectObject(previous);
        }
        if (!measureOnly) {
            COLORREF textColour = settings.LegendTextColor;
            if (!special) {
                if (!listed)
                    textColour = kGrey;
                else if (!paneLegend && pane != nullptr && !pane->IsShown())
                    textColour = CTVRTools::InvertColor(textColour);
                if (!paneLegend && textColour == settings.BackgroundColor)
                    textColour = CTVRTools::InvertColor(textColour);
            }
            if (paneLegend && textColour == settings.BackgroundColor)
                textColour = CTVRTools::InvertColor(textColour);
            device->SetTextColor(textColour);
            std::int32_t tx = l.left + c + 20;
            if (special) {
                tx = settings.LegendAlign == 0   ? l.left
                     : settings.LegendAlign == 1 ? l.right - cx
                                                 : (l.left + l.right - cx) / 2;
            }
            device->TextOut(tx, l.top + y, text.View());
        }
        const CTVRRect rect(std::max(l.left, l.left + c - 5), l.top + y,
                            std::min(l.right, l.left + c + w + 23), l.top + y + cy);
        m_Entries.push_back(Entry{rect, plot, pane});
        // Only on the screen: a printout or clipboard picture never shows where the pointer was.
        if (!measureOnly && withButton && m_bHover && rect.PtInRect(m_HoverPoint)) {
            device->Draw3dRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), 0xFFFFFF, 0x000000);
        }
        c += w + 28;
        rh = std::max(rh, cy + 1);
    }
    m_Height = m_bExpanded ? y + rh + 2 : 12;
    m_ToggleRect = CTVRRect();
    const bool button =
        withButton && !measureOnly && (paneLegend || !special) && (!m_Entries.empty() || !m_bExpanded);
    if (button) {
        const std::int32_t r = paneLegend ? l.right - 1 : l.right;
        const std::int32_t t = paneLegend ? l.top + 1 : l.top;
        m_ToggleRect = CTVRRect(r - 9, t, r, t + 9);
        device->SelectObject(CreatePen(PS_SOLID, 1, 0x008000));
        device->Rectangle(r - 9, t, r, t + 9);
        device->MoveTo(r - 7, t + 4);
        device->LineTo(r - 2, t + 4);
        if (!m_bExpanded) {
            device->MoveTo(r - 5, t + 2);
            device->LineTo(r - 5, t + 7);
        }
    }
    device->SetBkMode(OPAQUE);
    if (oldPen) device->SelectObject(oldPen);
    if (oldBrush) device->SelectObject(oldBrush);
    if (oldFont) device->SelectObject(oldFont);
}

CTVRPlot* CTVRLegend::HitTest(const CTVRPoint& point) const
{
    for (const Entry& e : m_Entries) {
        if (e.rect.PtInRect(point)) return e.plot;
    }
    return nullptr;
}

CTVRPlot* CTVRLegend::HitTestPane(const CTVRCurvePane* pane, const CTVRPoint& point) const
{
    for (const Entry& e : m_Entries) {
        if (e.pane == pane && e.rect.PtInRect(point)) return e.plot;
    }
    return nullptr;
}

void CTVRLegend::SetExpanded(bool expanded, bool redraw)
{
    if (expanded == m_bExpanded) return;
    m_bExpanded = expanded;
    Invalidate();
    if (redraw && m_pOwner != nullptr) {
        m_pOwner->RecalcLayout();
        m_pOwner->UpdateDisplay();
    }
}

bool CTVRLegend::TrackHover(CTVRDrawContext& dc, bool hovering, const CTVRPoint& point)
{
    if (hovering == m_bHover && (!hovering || point == m_HoverPoint)) return false;
    m_bHover = hovering;
    m_HoverPoint = point;
    Draw(dc, true, false);
    if (m_pOwner != nullptr)
        m_pOwner->InvalidateArea(m_Rect.left, m_Rect.top, m_Rect.right, m_Rect.bottom, true);
    return true;
}

bool CTVRLegend::TrackHoverPane(CTVRDrawContext& dc, CTVRCurvePane* pane, bool hovering,
                                const CTVRPoint& point)
{
    if (hovering == m_bHover && (!hovering || point == m_HoverPoint)) return false;
    m_bHover = hovering;
    m_HoverPoint = point;
    Invalidate();
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr) return false;
    CTVRRect inner = m_Bounds.GetNormalized();
    inner.Deflate(1, 1);
    device->SaveDC();
    device->IntersectClipRect(inner.left, inner.top, inner.right, inner.bottom);
    DrawForPane(dc, pane, true, false);
    device->RestoreDC(-1);
    return true;
}
