// The window's property setters, the queries its hosts use, the default host events and the commands
// hosts add to the context menu.
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------------
// setters

template <typename T>
void CTVRCurveWnd::SetProperty(T& field, const T& value, bool redraw)
{
    if (field == value) return;
    field = value;
    InvalidateAllParts();
    if (m_bCreated) update();
    if (redraw) {
        RecalcLayout();
        UpdateDisplay();
    }
}

void CTVRCurveWnd::SetBackgroundColor(COLORREF c, bool redraw)
{
    SetProperty(m_Settings.BackgroundColor, c, redraw);
}
void CTVRCurveWnd::SetPlotBackgroundColor(COLORREF c, bool redraw)
{
    SetProperty(m_Settings.PlotBackgroundColor, c, redraw);
}
void CTVRCurveWnd::SetXTextColor(COLORREF c, bool redraw) { SetProperty(m_Settings.XTextColor, c, redraw); }
void CTVRCurveWnd::SetLegendTextColor(COLORREF c, bool redraw)
{
    SetProperty(m_Settings.LegendTextColor, c, redraw);
}
void CTVRCurveWnd::SetGridColor(COLORREF c, bool redraw) { SetProperty(m_Settings.GridColor, c, redraw); }
void CTVRCurveWnd::SetGridVisible(bool on, bool redraw) { SetProperty(m_Settings.GridVisible, on, redraw); }
void CTVRCurveWnd::SetLegendGroup(bool on, bool redraw) { SetProperty(m_Settings.LegendGroup, on, redraw); }
void CTVRCurveWnd::SetBColorGradient(bool on, bool redraw)
{
    SetProperty(m_Settings.BColorGradient, on, redraw);
}
void CTVRCurveWnd::SetCursorTextName(bool on, bool redraw)
{
    SetProperty(m_Settings.CursorTextName, on, redraw);
}
void CTVRCurveWnd::SetLegendAlign(std::int32_t align, bool redraw)
{
    SetProperty(m_Settings.LegendAlign, align, redraw);
}
void CTVRCurveWnd::SetMinPaneHeight(std::int16_t height, bool redraw)
{
    SetProperty(m_Settings.MinPaneHeight, height, redraw);
}
void CTVRCurveWnd::SetAxesFont(const CTVRFont& font, bool redraw)
{
    SetProperty(m_Settings.AxesFontRecord, font, redraw);
}
void CTVRCurveWnd::SetLegendFont(const CTVRFont& font, bool redraw)
{
    SetProperty(m_Settings.LegendFontRecord, font, redraw);
}
void CTVRCurveWnd::SetPictureMode(std::int32_t mode, bool redraw)
{
    SetProperty(m_Settings.BitmapPosition, mode, redraw);
}

void CTVRCurveWnd::SetLegendStyle(std::int32_t style, bool redraw)
{
    if (m_Settings.LegendStyle == style) return;
    SetProperty(m_Settings.LegendStyle, style, redraw);
}

void CTVRCurveWnd::SetBackgroundPicture(const CTVRPixmap& picture, std::int32_t mode, bool redraw)
{
    if (m_Settings.BackgroundPicture == picture && m_Settings.BitmapPosition == mode) return;
    m_Settings.BackgroundPicture = picture;
    m_Settings.BitmapPosition = mode;
    InvalidateAllParts();
    if (m_bCreated) update();
    if (redraw) {
        RecalcLayout();
        UpdateDisplay();
    }
}

void CTVRCurveWnd::SetOverlayText(const CTVRString& text, COLORREF colour, bool redraw)
{
    if (m_OverlayText == text && m_OverlayColor == colour) return;
    m_OverlayText = text;
    m_OverlayColor = colour;
    if (m_bCreated) update();
    if (redraw) {
        RecalcLayout();
        UpdateDisplay();
    }
}

void CTVRCurveWnd::SetLanguage(std::int32_t language, bool redraw)
{
    if (m_Language == language) return;
    HideMeasureCursors();
    m_Language = language;
    if (m_bCreated) update();
    if (redraw) {
        RecalcLayout();
        UpdateDisplay();
    }
    ShowMeasureCursors();
}

void CTVRCurveWnd::SetOrientation(std::int32_t orientation, bool redraw)
{
    if (orientation != 0 && orientation != 1) orientation = 0;
    if (m_Orientation == orientation) return;
    m_Orientation = orientation;
    if (!m_bCreated) {
        // The logical frame follows at once, so that a later creation lays out in it.
        const CTVRRect c = m_ClientRect.GetNormalized();
        m_ClientRect = CTVRRect(0, 0, c.Height(), c.Width());
        return;
    }
    update();
    if (redraw) {
        ResizeBackBuffer();
        if (m_Orientation == 0) m_RotationBuffer = QImage();
        RecalcLayout();
        update();
        UpdateDisplay();
    }
}

void CTVRCurveWnd::SetXChannel(CTVRChannel* channel, bool redraw)
{
    m_pXChannel = channel;
    InvalidatePlotsOfXAxis(m_pXAxis.get());
    if (redraw) {
        RecalcLayout();
        UpdateDisplay();
    }
}

void CTVRCurveWnd::SetXRange(double min, double max, std::int32_t axisAuto, bool redraw)
{
    m_pXAxis->SetRange(min, max, axisAuto, redraw);
    InvalidatePlotsOfXAxis(m_pXAxis.get());
    if (redraw) {
        const bool hidden = m_bCursorsHidden;
        if (!hidden) HideMeasureCursors();
        UpdateXAxis();
        RecalcLayout();
        UpdateDisplay();
        if (!hidden) ShowMeasureCursors();
    }
}

void CTVRCurveWnd::SetXRangeValue(double value, bool redraw)
{
    m_pXAxis->SetRangeValue(value, 2, redraw);
    InvalidatePlotsOfXAxis(m_pXAxis.get());
    if (redraw) Redraw();
}

void CTVRCurveWnd::SetXAxisRotation(std::int32_t rotation, bool redraw)
{
    m_pXAxis->SetRotation(static_cast<std::int16_t>(std::clamp(rotation, -32768, 32767)));
    InvalidatePlotsOfXAxis(m_pXAxis.get());
    if (redraw) Redraw();
}

void CTVRCurveWnd::SetXTicks(double width, bool tickAuto, bool atPoints, bool redraw)
{
    m_pXAxis->SetTicks(width, atPoints, tickAuto);
    InvalidatePlotsOfXAxis(m_pXAxis.get());
    if (redraw) Redraw();
}

void CTVRCurveWnd::SetXAxisType(std::int32_t type, bool redraw)
{
    m_pXAxis->SetType(type);
    InvalidatePlotsOfXAxis(m_pXAxis.get());
    if (redraw) Redraw();
}

void CTVRCurveWnd::SetXAxisUnitType(std::int32_t unitType, bool redraw)
{
    m_pXAxis->SetUnitType(unitType);
    InvalidatePlotsOfXAxis(m_pXAxis.get());
    if (redraw) Redraw();
}

// ---------------------------------------------------------------------------------------------------
// host events and popup items

void CTVRCurveWnd::RegisterDefaultEvents(HWND target)
{
    static constexpr std::pair<std::int32_t, std::uint32_t> kDefaults[] = {
        {0, WM_USER + 3}, {2, WM_USER + 6},   {5, WM_USER + 5},  {4, WM_USER + 4},
        {8, WM_USER + 2}, {10, WM_USER + 10}, {18, WM_USER + 11}};
    for (const auto& [event, message] : kDefaults) RegisterEvent(event, message, target);
}

void CTVRCurveWnd::UnregisterDefaultEvents(HWND target)
{
    for (std::int32_t event : {0, 2, 4, 5, 8, 10, 18}) UnregisterEvent(event, target);
}

void CTVRCurveWnd::AddPopupItem(const CTVRString& text, std::int32_t id, HWND target)
{
    RemovePopupItem(text, id);
    m_PopupItems.push_back(PopupItem{text, id, target});
}

void CTVRCurveWnd::RemovePopupItem(const CTVRString& text, std::int32_t id)
{
    std::erase_if(m_PopupItems, [&](const PopupItem& item) {
        return item.text == text || (item.id & 0xFFFF) == (id & 0xFFFF);
    });
}

// ---------------------------------------------------------------------------------------------------
// queries

CTVRPlot* CTVRCurveWnd::FindPlotByChannel(const CTVRChannel* channel) const
{
    for (std::int32_t i = 0; i < GetPlotCount(); ++i) {
        CTVRPlot* plot = GetPlot(i, true);
        if (plot->GetChannel() == channel) return plot;
    }
    return nullptr;
}

CTVRPlot* CTVRCurveWnd::FindPlotByName(const CTVRString& name) const
{
    for (std::int32_t i = 0; i < GetPlotCount(); ++i) {
        CTVRPlot* plot = GetPlot(i, true);
        if (plot->GetName() == name) return plot;
    }
    return nullptr;
}

CTVRPlot* CTVRCurveWnd::FindPlotByNameAndGroup(const CTVRString& name, const CTVRString& group) const
{
    for (std::int32_t i = 0; i < GetPlotCount(); ++i) {
        CTVRPlot* plot = GetPlot(i, true);
        if (plot->GetName() == name && plot->GetGroup() == group) return plot;
    }
    return nullptr;
}

std::int32_t CTVRCurveWnd::GetPlotIndexInPane(const CTVRPlot* plot) const
{
    for (const auto& pane : m_Panes) {
        const std::int32_t i = pane->GetPlotIndex(plot);
        if (i >= 0) return i;
    }
    return 0;
}

CTVRCurvePane* CTVRCurveWnd::GetFirstVisiblePane() const
{
    for (const auto& pane : m_Panes) {
        if (pane->IsShown()) return pane.get();
    }
    return nullptr;
}

CTVRCurvePane* CTVRCurveWnd::GetLastVisiblePane() const
{
    for (auto it = m_Panes.rbegin(); it != m_Panes.rend(); ++it) {
        if ((*it)->IsShown()) return it->get();
    }
    return nullptr;
}

std::uint32_t CTVRCurveWnd::GetXChannelSampleCount() const
{
    return m_pXChannel != nullptr ? m_pXChannel->GetCount() : 0;
}

double CTVRCurveWnd::GetFirstXStep() const
{
    for (std::int32_t i = 0; i < GetPlotCount(); ++i) {
        const CTVRChannel* c = GetPlot(i, true)->GetChannel();
        if (c != nullptr && c->GetXType() == CTVRChannel::kXT) return c->GetXDelta();
    }
    return 1.0;
}

bool CTVRCurveWnd::IsChannelCurveShown(const CTVRChannel& channel) const
{
    const CTVRPlot* plot = FindPlotByNameAndGroup(channel.GetName(), channel.GetGroup());
    return plot != nullptr && plot->Visible == 1 && plot->ValueList != 2;
}

bool CTVRCurveWnd::IsChannelValueListShown(const CTVRChannel& channel) const
{
    const CTVRPlot* plot = FindPlotByNameAndGroup(channel.GetName(), channel.GetGroup());
    return plot != nullptr && plot->Visible == 1 && plot->ValueList != 0;
}

bool CTVRCurveWnd::IsXChannel(const CTVRChannel& channel) const
{
    return m_pXChannel != nullptr && m_pXChannel->GetGroup() == channel.GetGroup() &&
           m_pXChannel->GetName() == channel.GetName();
}

bool CTVRCurveWnd::UsesXChannelScale() const
{
    return m_DisplayKind == kKindXYChannel && m_pXAxis->Type == CTVRXAxis::kTypeStandard &&
           m_pXChannel != nullptr && !m_pXChannel->IsEmpty();
}

bool CTVRCurveWnd::IsZoomed() const
{
    if (m_pXAxis->GetOlderState() != nullptr) return true;
    for (const auto& pane : m_Panes) {
        if (pane->HasZoomedYAxis()) return true;
    }
    return false;
}

void CTVRCurveWnd::SetPlotChannel(std::int32_t runningIndex, CTVRChannel* channel, bool redraw)
{
    CTVRPlot* plot = GetPlot(runningIndex, true);
    if (plot == nullptr) return;
    plot->Attach(channel, plot->GetXAxis(), plot->GetYAxis());
    if (redraw) {
        InvalidateLegend();
        RefitAxes();
        RecalcLayout();
        UpdateDisplay();
    }
}

void CTVRCurveWnd::ShowCurveSettings(std::int32_t plotIndex) { (void)plotIndex; }
