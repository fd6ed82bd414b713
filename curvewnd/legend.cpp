// The legends: entries with line, symbol and text, wrapped into rows, a fold button, hover frames.
#include "controls/draw_context.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_host.h"
#include "model/display_settings.h"
#include "curvewnd/plot.h"
#include "curvewnd/readable_colour.h"
#include "curvewnd/transparent.h"
#include "foundation/tools.h"
#include "model/channel.h"
#include "platform/qt/device_context.h"

#include <algorithm>
#include <utility>

namespace {
constexpr COLORREF kGrey = 0x808080;
}  // namespace

CTVRString CTVRLegend::GetEntryText(const CTVRPlot& plot) const
{
    std::string text;
    const std::string_view view = EntryText(plot, text);
    return CTVRString(view.data(), static_cast<std::int32_t>(view.size()));
}

std::string_view CTVRLegend::EntryText(const CTVRPlot& plot, std::string& text) const
{
    text.clear();
    const CTVRChannel* channel = plot.GetChannel();
    if (channel == nullptr) return text;
    if (m_pOwner != nullptr && m_pOwner->Settings().LegendGroup && !channel->m_group.IsEmpty()) {
        text += channel->m_group.View();
        text += ": ";
    }
    text += channel->m_name.View();
    return text;
}

void CTVRLegend::Draw(CTVRDrawContext& dc, bool withButton, bool measureOnly)
{
    std::vector<std::pair<CTVRPlot*, const CTVRCurvePane*>> plots;
    if (m_pOwner != nullptr) {
        for (std::int32_t p = 0; p < m_pOwner->View().GetPaneCount(); ++p) {
            const CTVRCurvePane* pane = m_pOwner->View().GetPane(p);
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
    const CTVRDisplaySettings& settings = m_pOwner->Settings();
    const std::int32_t kind = m_pOwner->View().displayKind;
    const bool special =
        !paneLegend && (kind == CTVRCurveHost::kKindBars || kind == CTVRCurveHost::kKindMeter);
    HFONT oldFont = device->SelectObject(m_pOwner->Settings().LegendFontRecord.GetFont());
    HBRUSH brush = settings.BackgroundColor == kTransparent ? CreateNullBrush()
                                                            : CreateSolidBrush(settings.BackgroundColor);
    HBRUSH oldBrush = device->SelectObject(brush);
    HPEN oldPen = device->SelectObject(CreatePen(PS_SOLID, 1, 0));
    const CTVRRect l = m_Rect.GetNormalized();
    if (!measureOnly) dc.PatBltRect(paneLegend ? m_Bounds : m_Rect, PATCOPY);
    device->SetBkMode(TRANSPARENT);
    // Each text is measured once: the widest sets the column width. The texts themselves are only wanted
    // again for the few rows shown.
    std::vector<QSize> texts;
    std::int32_t w = 0;
    if (m_bExpanded) {
        CheckWidthFont(*device);  // also sets the font's text height
        texts.reserve(plots.size());
        for (const auto& [plot, pane] : plots) {
            const QSize e(TextWidth(*device, EntryText(*plot, m_TextBuffer)), m_TextHeight);
            w = std::max(w, e.width());
            texts.push_back(e);
        }
    }
    m_Entries.clear();
    // Where each entry goes: columns of the widest text + 28 pixels, wrapped into rows.
    struct Placed {
        CTVRPlot* plot;
        const CTVRCurvePane* pane;
        std::size_t text;
        std::int32_t c, y, cx, cy, row;
    };
    std::vector<Placed> placed;
    std::int32_t y = 1;
    std::int32_t rh = 0;
    const auto place = [&](std::int32_t width) {
        placed.clear();
        std::int32_t c = 3;
        std::int32_t row = 0;
        y = 1;
        rh = 0;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const auto& [plot, pane] = plots[i];
            const QSize e = texts[i];
            if (width < c + 20 + w) {
                y += rh;
                c = 3;
                ++row;
            }
            placed.push_back(Placed{plot, pane, i, c, y, e.width(), e.height(), row});
            c += w + 28;
            rh = std::max(rh, e.height() + 1);
        }
    };
    place(l.Width());
    // A main legend taller than its room shows whole rows from the chosen one on, beside its bar; the rows
    // above and below it have no entries, so that nothing outside the band is hit.
    m_bScrolled = false;
    m_RowCount = placed.empty() ? 0 : placed.back().row + 1;
    m_FirstRow = 0;
    m_ShownRows = m_RowCount;
    std::int32_t firstShown = 0;
    std::int32_t shiftUp = 0;
    if (!paneLegend && m_MaxHeight >= 0 && rh > 0 && y + rh + 2 > m_MaxHeight) {
        m_bScrolled = true;
        if (m_BarWidth > 0) place(l.Width() - m_BarWidth);
        m_RowCount = placed.back().row + 1;
        m_ShownRows = std::clamp((m_MaxHeight - 3) / rh, 1, m_RowCount);
        m_FirstRow = std::clamp(m_AskedRow, 0, m_RowCount - m_ShownRows);
        firstShown = m_FirstRow;
        for (const Placed& p : placed) {
            if (p.row == m_FirstRow) {
                shiftUp = p.y - 1;
                break;
            }
        }
        // Rows have one height: the shown ones end where the band does.
        y = 1 + (m_ShownRows - 1) * rh;
    }
    const std::int32_t lastShown = firstShown + m_ShownRows - 1;
    const std::int32_t entriesRight = l.right - (m_bScrolled ? m_BarWidth : 0);
    // Bars and meters draw no lines in their legend, and align the names: each row of names is placed as
    // one block, so that the names of a row stand side by side rather than on one spot.
    std::vector<std::int32_t> rowShift(placed.empty() ? 0 : placed.back().row + 1, 0);
    if (special) {
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const Placed& p = placed[i];
            if (i + 1 < placed.size() && placed[i + 1].row == p.row) continue;
            const std::int32_t rowWidth = p.c - 3 + p.cx;  // from the row's first name to the end of its last
            const std::int32_t width = entriesRight - l.left;
            rowShift[p.row] = settings.LegendAlign == 0   ? -3
                              : settings.LegendAlign == 1 ? width - rowWidth - 3
                                                          : (width - rowWidth) / 2 - 3;
        }
    }
    // A name longer than the legend is wide ends at the legend's edge: on paper it would run over the
    // margin and off the sheet, on the screen under the scroll bar.
    const bool clipped = !measureOnly;
    if (clipped) {
        device->SaveDC();
        device->IntersectClipRect(l.left, l.top, entriesRight, l.bottom);
    }
    // Rows that lie clear of the clip box cannot show: the legend of a recording of thousands of channels
    // reaches far below the window, and drawing its texts there would only cost time.
    const bool clipKnown = !measureOnly && device->GetWorldTransform().isIdentity();
    const QRect clipBox = clipKnown ? device->GetClipBox() : QRect();
    // A legend in a pane lies on the plot area, the window's on the window's background where it has one.
    COLORREF under = m_pOwner != nullptr ? m_pOwner->GetPlotAreaColor() : 0xFFFFFF;
    if (!paneLegend && (settings.BackgroundColor & 0xFF000000u) == 0)
        under = settings.BackgroundColor & 0xFFFFFF;
    for (const Placed& p : placed) {
        if (p.row < firstShown || p.row > lastShown) continue;
        const std::int32_t py = p.y - shiftUp;
        CTVRPlot* plot = p.plot;
        const CTVRCurvePane* pane = p.pane;
        const std::int32_t cy = p.cy;
        const std::int32_t shift = rowShift[p.row];
        const bool listed = CTVRCurvePane::IsListed(*plot);
        const std::int64_t rowTop = std::int64_t{l.top} + py;
        const bool shows =
            !clipKnown || (rowTop + 2 * cy >= clipBox.top() && rowTop - cy <= std::int64_t{clipBox.bottom()});
        if (!measureOnly && !special && shows) {
            // The sample in the colour its curve is drawn in, standing out from what the legend lies on.
            const bool coloured = paneLegend ? plot->Visible != 0 : listed;
            const COLORREF lineColour =
                !coloured
                    ? kGrey
                    : tvr::curvewnd::WithContrast(
                          m_pOwner != nullptr ? m_pOwner->GetUniquePlotColor(plot) : plot->GetDrawColor(),
                          under);
            // A plot whose pane lies outside the scrolled stack keeps its colours; its sample is dotted, a
            // mark that does not read as a selection, as inverted entries did.
            const bool elsewhere = !paneLegend && listed && pane != nullptr && !pane->IsShown();
            HPEN previous = device->SelectObject(CreatePen(
                elsewhere ? PS_DOT : PS_SOLID, plot->Symbol == 0 && !elsewhere ? 3 : 1, lineColour));
            const std::int32_t ly = l.top + py + cy / 2;
            device->MoveTo(l.left + p.c, ly);
            device->LineTo(l.left + p.c + 15, ly);
            if (plot->Symbol != 0)
                CTVRPlot::DrawSymbol(dc, l, CTVRPoint{l.left + p.c + 7, ly}, plot->Symbol, lineColour);
            if (previous) device->SelectObject(previous);
        }
        if (!measureOnly) {
            COLORREF textColour = settings.LegendTextColor;
            if (!special) {
                if (!listed) textColour = kGrey;
                if (!paneLegend && textColour == settings.BackgroundColor)
                    textColour = CTVRTools::InvertColor(textColour);
            }
            if (paneLegend && textColour == settings.BackgroundColor)
                textColour = CTVRTools::InvertColor(textColour);
            device->SetTextColor(textColour);
            const std::int32_t tx = special ? l.left + p.c + shift : l.left + p.c + 20;
            if (shows) device->TextOut(tx, l.top + py, EntryText(*plot, m_TextBuffer));
        }
        const CTVRRect rect(std::max(l.left, l.left + p.c - 5 + shift), l.top + py,
                            std::min(entriesRight, l.left + p.c + w + 23 + shift), l.top + py + cy);
        m_Entries.push_back(Entry{rect, plot, pane});
        // Only on the screen: a printout or clipboard picture never shows where the pointer was.
        if (!measureOnly && shows && withButton && m_bHover && rect.PtInRect(m_HoverPoint)) {
            device->Draw3dRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()), 0xFFFFFF, 0x000000);
        }
    }
    if (clipped) device->RestoreDC(-1);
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

void CTVRLegend::SetRowLimit(std::int32_t maxHeight, std::int32_t firstRow, std::int32_t barWidth)
{
    m_MaxHeight = maxHeight;
    m_AskedRow = firstRow;
    m_BarWidth = std::max(0, barWidth);
}

void CTVRLegend::CheckWidthFont(tvr::platform::DeviceContext& device)
{
    const QFont& font = device.GetCurrentFont() != nullptr ? device.GetCurrentFont()->font : QFont();
    const std::int32_t dpiX = device.LogicalDpiX();
    const std::int32_t dpiY = device.LogicalDpiY();
    const bool pixels = device.HasPixels();
    if (!m_bWidthsKnown || !(font == m_WidthFont) || dpiX != m_WidthDpiX || dpiY != m_WidthDpiY ||
        pixels != m_bWidthPixels) {
        m_bWidthsKnown = true;
        m_Widths.clear();
        m_WidthFont = font;
        m_WidthDpiX = dpiX;
        m_WidthDpiY = dpiY;
        m_bWidthPixels = pixels;
        m_TextHeight = device.GetTextExtent("").height();
    }
}

void CTVRLegend::TakeTextWidthsFrom(CTVRLegend& other)
{
    m_Widths = std::move(other.m_Widths);
    other.m_Widths.clear();
    m_WidthFont = other.m_WidthFont;
    m_WidthDpiX = other.m_WidthDpiX;
    m_WidthDpiY = other.m_WidthDpiY;
    m_bWidthPixels = other.m_bWidthPixels;
    m_TextHeight = other.m_TextHeight;
    m_bWidthsKnown = std::exchange(other.m_bWidthsKnown, false);
}

std::int32_t CTVRLegend::TextWidth(tvr::platform::DeviceContext& device, std::string_view text)
{
    if (const auto at = m_Widths.find(text); at != m_Widths.end()) return at->second;
    // Names come and go with the channels: a list grown far beyond any recording starts again.
    if (m_Widths.size() >= (std::size_t{1} << 18)) m_Widths.clear();
    const std::int32_t width = device.GetTextExtent(text).width();
    m_Widths.emplace(std::string(text), width);
    return width;
}

std::int32_t CTVRLegend::EntryAt(const CTVRPoint& point) const
{
    for (std::size_t i = 0; i < m_Entries.size(); ++i) {
        if (m_Entries[i].rect.PtInRect(point)) return static_cast<std::int32_t>(i);
    }
    return -1;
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
        m_pOwner->LayOutAndShow();
    }
}

bool CTVRLegend::TrackHover(CTVRDrawContext& dc, bool hovering, const CTVRPoint& point)
{
    if (hovering == m_bHover && (!hovering || point == m_HoverPoint)) return false;
    // Only the framed entry tells where the pointer is: a move within one entry (or between none) leaves
    // the picture as it is, and a move to another one changes the two entries' boxes alone.
    const std::int32_t before = m_bHover ? EntryAt(m_HoverPoint) : -1;
    const std::int32_t after = hovering ? EntryAt(point) : -1;
    m_bHover = hovering;
    m_HoverPoint = point;
    if (before == after) return false;
    tvr::platform::DeviceContext* device = dc.GetDC();
    if (device == nullptr) return false;
    CTVRRect changed = before >= 0 ? m_Entries[before].rect : m_Entries[after].rect;
    const CTVRRect wanted = after >= 0 ? m_Entries[after].rect : changed;
    changed = CTVRRect(std::min(changed.left, wanted.left), std::min(changed.top, wanted.top),
                       std::max(changed.right, wanted.right), std::max(changed.bottom, wanted.bottom));
    // The legend drawn whole but kept to the changed boxes is what a fresh picture shows there; should its
    // layout have moved meanwhile (the frame then standing elsewhere), the whole legend is drawn.
    device->SaveDC();
    device->IntersectClipRect(changed.left, changed.top, changed.right, changed.bottom);
    Draw(dc, true, false);
    device->RestoreDC(-1);
    if (EntryAt(point) != after || (after >= 0 && !(m_Entries[after].rect == wanted))) {
        Draw(dc, true, false);
        changed = m_Rect;
    }
    if (m_pOwner != nullptr)
        m_pOwner->InvalidateArea(changed.left, changed.top, changed.right, changed.bottom, true);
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
