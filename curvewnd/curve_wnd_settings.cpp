// A recording's saved look and pane arrangement taken into the window and gathered back out of it; the
// display kinds and the window structures they drive.
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"
#include "model/channel_list.h"

#include <algorithm>
#include <cmath>

namespace {

// Plots of the window in running order (excluded ones included).
std::vector<CTVRPlot*> AllPlots(const CTVRCurveWnd& wnd)
{
    std::vector<CTVRPlot*> plots;
    for (std::int32_t i = 0; i < wnd.GetPlotCount(); ++i) plots.push_back(wnd.GetPlot(i, true));
    return plots;
}

// Name-only matching of settings records to plots: the plot at the record's own position when it is free
// and fits, else the first free plot of that name.
CTVRPlot* TakeByName(const std::vector<CTVRPlot*>& plots, std::vector<bool>& taken, std::size_t position,
                     const CTVRString& name)
{
    if (position < plots.size() && !taken[position] && plots[position]->GetName() == name) {
        taken[position] = true;
        return plots[position];
    }
    for (std::size_t i = 0; i < plots.size(); ++i) {
        if (!taken[i] && plots[i]->GetName() == name) {
            taken[i] = true;
            return plots[i];
        }
    }
    return nullptr;
}

CTVRFont FontOr(const CTVRDisplaySettings& settings, std::int32_t index)
{
    const CTVRFont* font = index >= 0 ? settings.GetFontAt(index) : nullptr;
    return font != nullptr ? *font : CTVRFont();
}

bool FiniteRange(double lo, double hi)
{
    return std::isfinite(lo) && std::isfinite(hi) && std::isfinite(hi - lo);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// in

void CTVRCurveWnd::SetSettings(const CTVRDisplaySettings& settings, bool keepPlots, bool keepXAxis)
{
    if (&settings != &m_Settings) m_Settings = settings;
    ApplySettings(keepPlots, keepXAxis);
}

bool CTVRCurveWnd::TakeStashedSummary(const CTVRChannel* channel, CTVRChannelSummary& summary)
{
    for (auto it = m_SummaryStash.begin(); it != m_SummaryStash.end(); ++it) {
        if (it->first != channel) continue;
        summary = std::move(it->second);
        m_SummaryStash.erase(it);
        return true;
    }
    return false;
}

void CTVRCurveWnd::ApplySettings(bool keepPlots, bool keepXAxis)
{
    CTVRWindowSettings& window = m_Settings.Window;
    // Values no window can take read as the default.
    if (window.WindowOrientation != 0 && window.WindowOrientation != 1) window.WindowOrientation = 0;
    if (window.WindowStructure < 0 || window.WindowStructure > 4) window.WindowStructure = 0;
    for (CTVRSubWindowSettings& sub : m_Settings.SubWindows) {
        if (!std::isfinite(sub.RelativeHeight) || sub.RelativeHeight <= 0.0) sub.RelativeHeight = 1.0;
    }

    SetDisplayKind(window.WindowStyle, window.XPlotIndex, window.WindowXPlotName);
    SetOrientation(window.WindowOrientation, true);
    if (GetPlotCount() == 0) return;
    Rezoom(0);
    if (const CTVRFont* font = m_Settings.GetFontAt(window.AxesFont)) m_Settings.AxesFontRecord = *font;
    if (const CTVRFont* font = m_Settings.GetFontAt(window.LegendFont)) m_Settings.LegendFontRecord = *font;
    if (const CTVRPixmap* picture = m_Settings.GetBitmapAt(window.BackgroundBitmap))
        m_Settings.BackgroundPicture = *picture;

    if (!keepPlots) {
        // Saved copies of every plot; the live ones go with their panes.
        std::vector<std::unique_ptr<CTVRPlot>> saved;
        for (CTVRPlot* plot : AllPlots(*this)) {
            saved.push_back(std::make_unique<CTVRPlot>(this));
            saved.back()->CopyFrom(*plot);
        }
        std::vector<bool> taken(saved.size(), false);
        const bool autoRedraw = m_bAutoRedraw;
        m_bAutoRedraw = false;
        m_SummaryStash.clear();
        for (CTVRPlot* plot : AllPlots(*this)) {
            const CTVRChannel* channel = nullptr;
            CTVRChannelSummary summary;
            if (plot->ReleaseSummary(channel, summary))
                m_SummaryStash.emplace_back(channel, std::move(summary));
        }
        while (GetPlotCount() > 0) RemovePlot(0, true, false, false);

        // A SubIndex from a file may be anything: negative counts as 0, and beyond the records there can be
        // only empty panes, which the clean-up below deletes.
        const std::int32_t maxSub =
            static_cast<std::int32_t>(m_Settings.SubWindows.size() + m_Settings.YAxes.size());
        std::int32_t paneCounter = -1;
        for (std::size_t a = 0; a < m_Settings.YAxes.size(); ++a) {
            const CTVRYAxisSettings& record = m_Settings.YAxes[a];
            const std::int32_t sub = std::clamp(record.SubIndex, 0, maxSub);
            while (paneCounter < sub) {
                m_Panes.push_back(std::make_unique<CTVRCurvePane>(this));
                ++paneCounter;
            }
            CTVRYAxis axisTemplate(this);
            axisTemplate.SetType(record.Type);
            axisTemplate.SetUnit(record.Unit);
            if (FiniteRange(record.MinValue, record.MaxValue))
                axisTemplate.SetRange(record.MinValue, record.MaxValue, record.AxisAuto ? 1 : 0);
            if (std::isfinite(record.TickWidth)) axisTemplate.SetTickWidth(record.TickWidth, record.TickAuto);
            axisTemplate.SetUnitType(record.UnitType);
            axisTemplate.SetColor(static_cast<std::int32_t>(record.Color));
            axisTemplate.SetReversed(record.Reversed);
            axisTemplate.SetZeroCentered(record.ZeroCentered);
            axisTemplate.Hidden = record.Hidden ? 1 : 0;
            axisTemplate.MeterAngle = record.MeterAngle;
            axisTemplate.SetRotation(record.Rotation);

            CTVRCurvePane* pane = m_Panes[sub].get();
            bool first = true;
            for (std::size_t p = 0; p < m_Settings.Plots.size(); ++p) {
                const CTVRPlotSettings& pr = m_Settings.Plots[p];
                if (pr.YIndex != static_cast<std::int32_t>(a)) continue;
                std::int32_t found = -1;
                auto fits = [&](std::size_t i) {
                    return !taken[i] && saved[i]->GetName() == pr.Name && saved[i]->GetGroup() == pr.Group;
                };
                if (p < saved.size() && fits(p)) {
                    found = static_cast<std::int32_t>(p);
                } else {
                    for (std::size_t i = 0; i < saved.size() && found < 0; ++i) {
                        if (fits(i)) found = static_cast<std::int32_t>(i);
                    }
                }
                if (found < 0) continue;
                taken[found] = true;
                CTVRPlot& plot = *saved[found];
                plot.SetPlotStyle(pr.PlotStyle, false);
                plot.SetSymbol(pr.Symbol, false);
                plot.SetValueList(pr.ValueList, false);
                plot.SetColor(static_cast<std::int32_t>(pr.Color), false);
                plot.SetColor2(static_cast<std::int32_t>(pr.Color2), false);
                plot.SetGapInterpol(pr.GapInterpol, false);
                plot.Visible = pr.Visible;
                plot.SetMarkerMode(pr.MarkerMode, false);
                plot.SetShowInLegend(pr.ShowInLegend, false);
                plot.SetShowAtCursor(pr.ShowAtCursor, false);
                plot.SetShowValue(pr.ShowValue, false);
                plot.SetPrecision(pr.Precision, false);
                plot.SetBarHeight(pr.BarHeight, false);
                if (const CTVRMarkerSettings* t = m_Settings.GetEventTemplateAt(pr.EventTemplateIndex))
                    plot.SetEventTemplate(*t, FontOr(m_Settings, t->Font));
                plot.RemoveAllLimits();
                for (const CTVRLimitSettings& limit : pr.Limits) plot.AddLimitFromSettings(limit);
                while (plot.GetMarkerCount() > 0) plot.RemoveMarkerAt(0, false);
                for (const CTVRMarkerSettings& marker : pr.Markers)
                    plot.AddMarkerFromSettings(marker, FontOr(m_Settings, marker.Font));
                pane->AddPlotCopy(plot, &axisTemplate, first ? 1 : 0);
                first = false;
            }
        }
        // Plots no record claimed come back by their unit.
        for (std::size_t i = 0; i < saved.size(); ++i) {
            if (!taken[i] && saved[i]->GetChannel() != nullptr) AddChannel(saved[i]->GetChannel(), 2, 2);
        }
        m_SummaryStash.clear();
        m_bAutoRedraw = autoRedraw;
    } else {
        if (window.WindowStructure != 0) SetWindowStructure(window.WindowStructure, true, false);
        ApplyPlotSettingsByName(m_Settings);
    }

    if (!keepXAxis) {
        SetDisplayKind(window.WindowStyle, window.XPlotIndex, window.WindowXPlotName);
        const CTVRXAxisSettings& x = m_Settings.XAxis;
        m_pXAxis->SetType(x.Type);
        m_pXAxis->SetUnit(x.Unit);
        if (x.AxisAuto == 2 || x.AxisAuto == 3) {
            if (std::isfinite(x.RangeValue) && x.RangeValue > 0.0)
                m_pXAxis->SetRangeValue(x.RangeValue, x.AxisAuto, m_bAutoRedraw);
        } else if (FiniteRange(x.MinValue, x.MaxValue)) {
            m_pXAxis->SetRange(x.MinValue, x.MaxValue, x.AxisAuto, m_bAutoRedraw);
        }
        if (std::isfinite(x.TickWidth)) m_pXAxis->SetTicks(x.TickWidth, x.TicksAtPoints, x.TickAuto);
        m_pXAxis->SetUnitType(x.UnitType);
        m_pXAxis->SetRotation(x.Rotation);
    }

    for (std::size_t i = 0; i < m_Settings.SubWindows.size() && i < m_Panes.size(); ++i)
        m_Panes[i]->RelativeHeight = m_Settings.SubWindows[i].RelativeHeight;

    // Axes without plots go; so do panes left with neither axes nor plots.
    for (auto it = m_Panes.begin(); it != m_Panes.end();) {
        CTVRCurvePane& pane = **it;
        for (std::int32_t a = pane.GetYAxisCount() - 1; a >= 0; --a) {
            CTVRYAxis* axis = pane.GetYAxis(a);
            bool used = false;
            for (std::int32_t p = 0; p < pane.GetPlotCount() && !used; ++p)
                used = pane.GetPlot(p)->GetYAxis() == axis;
            if (!used) pane.RemoveYAxis(axis);
        }
        if (pane.GetYAxisCount() == 0 && pane.GetPlotCount() == 0 && m_Panes.size() > 1)
            it = m_Panes.erase(it);
        else
            ++it;
    }

    if (m_bAutoRedraw) {
        InvalidateAllParts();
        InvalidateLegend();
        RefitAxes();
        RecalcLayout();
        update();
        UpdateDisplay();
    }
}

void CTVRCurveWnd::ApplyPlotSettings(const CTVRDisplaySettings& settings, bool keepMarkers)
{
    std::vector<CTVRPlot*> plots = AllPlots(*this);
    if (!keepMarkers) {
        for (CTVRPlot* plot : plots) {
            while (plot->GetMarkerCount() > 0) plot->RemoveMarkerAt(0, false);
        }
    }
    std::vector<bool> taken(plots.size(), false);
    for (std::size_t r = 0; r < settings.Plots.size(); ++r) {
        const CTVRPlotSettings& record = settings.Plots[r];
        CTVRPlot* plot = TakeByName(plots, taken, r, record.Name);
        if (plot == nullptr) continue;
        for (const CTVRMarkerSettings& marker : record.Markers)
            plot->AddMarkerFromSettings(marker, FontOr(settings, marker.Font));
    }
    if (m_bAutoRedraw) {
        InvalidateAllParts();
        InvalidateLegend();
        RecalcLayout();
        update();
        UpdateDisplay();
    }
}

void CTVRCurveWnd::ApplyPlotSettingsByName(const CTVRDisplaySettings& settings)
{
    std::vector<CTVRPlot*> plots = AllPlots(*this);
    std::vector<bool> taken(plots.size(), false);
    for (std::size_t r = 0; r < settings.Plots.size(); ++r) {
        if (CTVRPlot* plot = TakeByName(plots, taken, r, settings.Plots[r].Name))
            plot->SetVisible(settings.Plots[r].Visible, true);
    }
}

bool CTVRCurveWnd::PlotsMatchSettings(const CTVRDisplaySettings& settings) const
{
    if (GetPlotCount() == 0) return true;
    if (settings.Plots.empty()) return false;
    for (CTVRPlot* plot : AllPlots(*this)) {
        const CTVRString name = plot->GetName();
        bool found = false;
        for (const CTVRPlotSettings& record : settings.Plots) found = found || record.Name == name;
        if (!found) return false;
    }
    return true;
}

void CTVRCurveWnd::ApplyChannelSelection(const CTVRChannelList& list)
{
    SetAutoRedraw(false, true);
    for (CTVRPlot* plot : AllPlots(*this)) {
        const CTVRChannel* match = nullptr;
        for (std::uint32_t i = 0; i < list.GetCount() && match == nullptr; ++i) {
            const CTVRChannel* c = list.GetAt(i);
            if (c != nullptr && c->GetName() == plot->GetName() && c->GetGroup() == plot->GetGroup())
                match = c;
        }
        if (match == nullptr) continue;
        if (match->m_selected != 0) {
            if (plot->Visible == 3) plot->Visible = 0;
            if (plot->Visible == 4) plot->Visible = 1;
        } else {
            if (plot->Visible == 0)
                plot->Visible = 3;
            else if (plot->Visible == 1)
                plot->Visible = 4;
        }
    }
    SetAutoRedraw(true, true);
}

// ---------------------------------------------------------------------------------------------------
// out

CTVRDisplaySettings& CTVRCurveWnd::GetSettings(CTVRDisplaySettings& target, bool windowOnly)
{
    GatherSettings(windowOnly);
    if (&target != &m_Settings) target = m_Settings;
    return target;
}

void CTVRCurveWnd::GatherSettings(bool windowOnly)
{
    m_Settings.ClearTables();
    CTVRWindowSettings& window = m_Settings.Window;
    window.WindowStyle = m_DisplayKind;
    window.WindowStructure = m_WindowStructure;
    window.WindowOrientation = m_Orientation;
    window.WindowXPlotName = m_XPlotName;
    window.XPlotIndex = -1;
    auto index16 = [](std::int32_t i) { return static_cast<std::int16_t>(i >= 0 && i <= 32767 ? i : -1); };
    window.AxesFont = index16(m_Settings.AddFont(m_Settings.AxesFontRecord));
    window.LegendFont = index16(m_Settings.AddFont(m_Settings.LegendFontRecord));
    window.BackgroundBitmap = index16(m_Settings.AddBitmap(m_Settings.BackgroundPicture));

    // The X axis as it stands unzoomed; the live step and window.
    const CTVRXAxis* base = m_pXAxis.get();
    while (base->GetOlderState() != nullptr) base = base->GetOlderState();
    CTVRXAxisSettings& x = m_Settings.XAxis;
    x.Type = m_pXAxis->Type;
    x.Unit = m_pXAxis->Unit;
    x.MinValue = base->MinValue;
    x.MaxValue = base->MaxValue;
    x.AxisAuto = base->AxisAuto;
    x.RangeValue = m_pXAxis->RangeValue;
    x.TickWidth = m_pXAxis->TickWidth;
    x.TickAuto = m_pXAxis->TickAuto;
    x.TicksAtPoints = m_pXAxis->TicksAtPoints;
    x.UnitType = m_pXAxis->UnitType;
    x.Rotation = m_pXAxis->Rotation;
    if (windowOnly) return;

    for (std::int32_t p = 0; p < GetPaneCount(); ++p) {
        const CTVRCurvePane& pane = *m_Panes[p];
        CTVRSubWindowSettings sub;
        sub.RelativeHeight = pane.RelativeHeight;
        if (m_Settings.AddSubWindow(&sub) < 0) return;
        for (std::int32_t a = 0; a < pane.GetYAxisCount(); ++a) {
            const CTVRYAxis& axis = *pane.GetYAxis(a);
            CTVRYAxisSettings ya;
            ya.Type = axis.Type;
            ya.Unit = axis.Unit;
            ya.MinValue = axis.MinValue;
            ya.MaxValue = axis.MaxValue;
            ya.TickWidth = axis.TickWidth;
            ya.TickAuto = axis.TickAuto;
            ya.AxisAuto = axis.AxisAuto != 0;
            ya.UnitType = axis.UnitType;
            ya.Color = static_cast<COLORREF>(axis.Color);
            ya.Reversed = axis.Reversed;
            ya.ZeroCentered = axis.ZeroCentered;
            ya.Rotation = axis.Rotation;
            ya.Hidden = axis.Hidden != 0;
            ya.MeterAngle = axis.MeterAngle;
            const std::int32_t yIndex = m_Settings.AddYAxis(&ya, p);
            if (yIndex < 0) return;
            for (std::int32_t i = 0; i < pane.GetPlotCount(); ++i) {
                const CTVRPlot& plot = *pane.GetPlot(i);
                if (plot.GetYAxis() != &axis) continue;
                CTVRPlotSettings pr;
                pr.Name = plot.GetName();
                pr.Group = plot.GetGroup();
                pr.PlotStyle = plot.PlotStyle;
                pr.Symbol = plot.Symbol;
                pr.ValueList = plot.ValueList;
                pr.Color = static_cast<COLORREF>(plot.Color);
                pr.Color2 = static_cast<COLORREF>(plot.Color2);
                pr.Visible = plot.Visible;
                pr.MarkerMode = plot.MarkerMode;
                pr.ShowValue = plot.ShowValue;
                pr.ShowInLegend = plot.ShowInLegend;
                pr.ShowAtCursor = plot.ShowAtCursor;
                pr.Precision = plot.Precision;
                pr.GapInterpol = plot.GapInterpol;
                pr.BarHeight = plot.BarHeight;
                if (plot.GetChannel() != nullptr) pr.Unit = plot.GetChannel()->GetUnit();
                CTVRMarkerSettings t;
                MarkerToSettings(plot.EventTemplate, t);
                pr.EventTemplateIndex = index16(m_Settings.AddEventTemplate(t));
                for (std::int32_t l = 0; l < plot.GetLimitCount(); ++l) {
                    CTVRLimitSettings limit;
                    limit.Value = plot.GetLimit(l)->Value;
                    limit.LineStyle = plot.GetLimit(l)->LineStyle;
                    limit.Color = static_cast<COLORREF>(plot.GetLimit(l)->Color);
                    pr.AddLimit(&limit);
                }
                for (std::int32_t m = 0; m < plot.GetMarkerCount(); ++m) {
                    CTVRMarkerSettings marker;
                    MarkerToSettings(*plot.GetMarker(m), marker);
                    pr.AddMarker(&marker, marker.Font);
                }
                if (m_Settings.AddPlot(&pr, yIndex) < 0) return;
            }
        }
    }
}

void CTVRCurveWnd::MarkerToRecord(const CTVRMarker& marker, CTVRMarkerSettings& record)
{
    record.Text = marker.Text;
    record.Type = marker.Type;
    record.Value = marker.Value;
    record.Color = static_cast<COLORREF>(marker.Color);
    record.Frame = marker.Frame;
    record.Pointer = marker.Pointer;
    record.AtPoint = marker.AtPoint;
    record.BackgroundColor = static_cast<COLORREF>(marker.BackgroundColor);
    record.Rotation = static_cast<std::int16_t>(std::clamp(marker.Rotation, -32768, 32767));
    record.Font = -1;
}

void CTVRCurveWnd::MarkerToSettings(const CTVRMarker& marker, CTVRMarkerSettings& record)
{
    MarkerToRecord(marker, record);
    const std::int32_t font = m_Settings.AddFont(marker.Font);
    record.Font = static_cast<std::int16_t>(font >= 0 && font <= 32767 ? font : -1);
}

void CTVRCurveWnd::RecordToMarker(const CTVRMarkerSettings& record, CTVRMarker& marker) const
{
    marker.SetAtPoint(record.AtPoint);
    marker.SetBackgroundColor(static_cast<std::int32_t>(record.BackgroundColor));
    marker.SetColor(static_cast<std::int32_t>(record.Color));
    marker.SetFont(FontOr(m_Settings, record.Font));
    marker.SetFrame(record.Frame);
    marker.SetPointer(record.Pointer);
    marker.SetRotation(record.Rotation);
    marker.SetText(record.Text);
    marker.SetType(record.Type);
    marker.SetPosition(record.Value);
}

// ---------------------------------------------------------------------------------------------------
// display kind and structure

void CTVRCurveWnd::SetDisplayKind(std::int32_t kind, std::int16_t xPlotIndex, const CTVRString& xPlotName)
{
    if (kind == m_DisplayKind && kind != kKindXY && kind != kKindXYChannel) return;
    std::vector<CTVRPlot*> plots = AllPlots(*this);
    for (CTVRPlot* plot : plots) {
        if (plot->Visible == 2) plot->SetVisible(m_SavedXPlotVisible, false);
    }
    auto restoreXPlot = [&]() {
        if (m_DisplayKind != kKindXY && m_DisplayKind != kKindXYChannel) return;
        if (CTVRPlot* plot = FindPlotByName(m_XPlotName)) plot->SetVisible(m_SavedXPlotVisible, false);
        m_pXChannel = nullptr;
    };
    switch (kind) {
        case kKindCurves:
            restoreXPlot();
            m_DisplayKind = kKindCurves;
            m_pXAxis->SetType(CTVRXAxis::kTypeStandard);
            m_XPlotName.Empty();
            break;
        case kKindXY:
        case kKindXYChannel: {
            if (m_DisplayKind == kKindXY || m_DisplayKind == kKindXYChannel) {
                restoreXPlot();
                m_XPlotName.Empty();
            }
            if (plots.size() <= 1) break;
            CTVRPlot* xPlot = nullptr;
            bool fromIndex = false;
            if (xPlotIndex < 0) {
                m_XPlotName = xPlotName.IsEmpty() ? plots.back()->GetName() : xPlotName;
                xPlot = FindPlotByName(m_XPlotName);
            } else if (xPlotIndex < static_cast<std::int32_t>(plots.size())) {
                xPlot = plots[xPlotIndex];
                m_XPlotName = xPlot->GetName();
                fromIndex = true;
            }
            if (xPlot == nullptr) break;
            m_DisplayKind = kind;
            m_pXChannel = xPlot->GetChannel();
            if (!fromIndex) m_SavedXPlotVisible = xPlot->Visible;
            xPlot->SetVisible(2, false);
            m_pXAxis->SetType(CTVRXAxis::kTypeStandard);
            m_pXAxis->SetRange(0.0, 10.0, 0, fromIndex);
            break;
        }
        case kKindBars:
        case kKindMeter:
            m_DisplayKind = kind;
            m_XPlotName.Empty();
            m_pXAxis->SetRange(0.0, 1.0, 1, false);
            m_pXAxis->SetType(CTVRXAxis::kTypeNone);
            SetGridVisible(false, false);
            for (CTVRPlot* plot : plots) plot->SetPlotStyle(kind == kKindBars ? 5 : 17, true);
            break;
        case kKindEqualScale:
            m_DisplayKind = kind;
            m_XPlotName.Empty();
            m_pXAxis->SetType(CTVRXAxis::kTypeStandard);
            SetGridVisible(false, false);
            break;
        default:
            return;
    }
    if (m_bAutoRedraw) {
        RefitAxes();
        if (m_DisplayKind == kKindEqualScale && !m_Panes.empty())
            m_Panes[0]->EqualizeAxisScales(m_pXAxis.get());
        InvalidateLegend();
        RecalcLayout();
        UpdateDisplay();
        if (IsEventRegistered(kEventDisplayKind)) PostEvent(kEventDisplayKind);
    }
}

void CTVRCurveWnd::SetWindowStructure(std::int32_t structure, bool redraw, bool force)
{
    // A structure no window knows (from a file) would remove every plot and rebuild none.
    if (structure < 0 || structure > 4) return;
    if (structure == m_WindowStructure && !force) return;
    m_WindowStructure = structure;
    if (structure == 0) return;

    struct Saved {
        std::unique_ptr<CTVRPlot> plot;
        std::unique_ptr<CTVRYAxis> axis;
    };
    std::vector<Saved> saved;
    for (CTVRPlot* plot : AllPlots(*this)) {
        Saved s{std::make_unique<CTVRPlot>(this), std::make_unique<CTVRYAxis>(this)};
        s.plot->CopyFrom(*plot);
        if (plot->GetYAxis() != nullptr) s.axis->CopyFrom(*plot->GetYAxis());
        if (plot->GetChannel() != nullptr) s.axis->Unit = plot->GetChannel()->GetUnit();
        saved.push_back(std::move(s));
    }
    const bool autoRedraw = m_bAutoRedraw;
    m_bAutoRedraw = false;
    while (GetPlotCount() > 0) RemovePlot(0, true, false, false);
    auto firstPane = [this]() {
        if (m_Panes.empty()) m_Panes.push_back(std::make_unique<CTVRCurvePane>(this));
        return m_Panes[0].get();
    };
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const CTVRPlot& plot = *saved[i].plot;
        const CTVRYAxis* axis = saved[i].axis.get();
        switch (structure) {
            case 1: {
                CTVRCurvePane* target = nullptr;
                if (i == 0) {
                    firstPane()->AddPlotCopy(plot, axis, 1);
                    break;
                }
                for (const auto& pane : m_Panes) {
                    for (std::int32_t a = 0; a < pane->GetYAxisCount() && target == nullptr; ++a) {
                        if (pane->GetYAxis(a)->Unit == axis->Unit) target = pane.get();
                    }
                    if (target != nullptr) break;
                }
                if (target != nullptr) {
                    target->AddPlotCopy(plot, axis, 2);
                } else {
                    m_Panes.push_back(std::make_unique<CTVRCurvePane>(this));
                    m_Panes.back()->AddPlotCopy(plot, axis, 1);
                }
                break;
            }
            case 2:
                firstPane()->AddPlotCopy(plot, axis, 1);
                break;
            case 3:
                m_Panes.push_back(std::make_unique<CTVRCurvePane>(this));
                m_Panes.back()->AddPlotCopy(plot, axis, 1);
                break;
            case 4:
                firstPane()->AddPlotCopy(plot, axis, 2);
                break;
            default:
                break;
        }
    }
    saved.clear();
    UpdateYAxes();
    update();
    m_bAutoRedraw = autoRedraw;
    if (redraw) {
        RecalcLayout();
        UpdateDisplay();
    }
}

std::int32_t CTVRCurveWnd::AddChannelToPaneAxis(CTVRChannel* channel, std::int32_t paneIndex,
                                                std::int32_t axisIndex)
{
    CTVRCurvePane* pane = GetPane(paneIndex);
    if (pane == nullptr || channel == nullptr || axisIndex < 0) return -1;
    const std::int32_t result =
        pane->AddPlot(channel, m_pXAxis.get(), static_cast<unsigned>(axisIndex), true);
    channel->AddView(this);
    GatherSettings(false);
    const bool autoRedraw = m_bAutoRedraw;
    m_bAutoRedraw = false;
    ApplySettings(false, false);
    m_bAutoRedraw = autoRedraw;
    if (m_bAutoRedraw) {
        InvalidateLegend();
        RefitAxes();
        RecalcLayout();
        UpdateDisplay();
    }
    return result;
}

std::int32_t CTVRCurveWnd::AddChannelCopyToPaneAxis(CTVRChannel& channel, std::int32_t paneIndex,
                                                    std::int32_t axisIndex)
{
    if (GetPane(paneIndex) == nullptr || axisIndex < 0) return -1;
    auto copy = std::make_unique<CTVRChannel>();
    copy->CopyFrom(channel);
    CTVRChannel* added = copy.get();
    m_OwnedChannels.push_back(std::move(copy));
    return AddChannelToPaneAxis(added, paneIndex, axisIndex);
}
