// The window's property setters, the queries its hosts use, the default host events and the commands
// hosts add to the context menu.
#include "curvewnd/cursor_values_dlg.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/value_table_dlg.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

// ---------------------------------------------------------------------------------------------------
// setters

template <typename T>
void CTVRCurveWnd::SetProperty(T& field, const T& value, bool redraw)
{
    // An equal value returns at once, so setting a colour, flag or font to what it already is
    // neither invalidates the parts nor lays out again; T therefore needs operator==, which
    // CTVRFont and the scalar fields provide.
    if (field == value) return;
    field = value;
    // Parts are invalidated even before creation, while a repaint is queued only once the window
    // exists. With redraw false the layout is left as it stands, so several setters can run before
    // one final RecalcLayout and UpdateDisplay.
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
    // Writes the same BitmapPosition field that SetBackgroundPicture sets, so whichever of the two
    // runs last decides the picture mode.
    SetProperty(m_Settings.BitmapPosition, mode, redraw);
}

void CTVRCurveWnd::SetLegendStyle(std::int32_t style, bool redraw)
{
    // The unchanged style returns before any legend is recreated, so repeating the current style
    // does not fold or reset the legends.
    if (m_Settings.LegendStyle == style) return;
    // Legends that are no longer shown start afresh (unfolded, no hover) when they come back.
    if (style != 2) {
        for (const auto& pane : m_Panes) pane->RecreateLegend();
    }
    SetProperty(m_Settings.LegendStyle, style, redraw);
}

void CTVRCurveWnd::SetBackgroundPicture(const CTVRPixmap& picture, std::int32_t mode, bool redraw)
{
    // Picture and mode are compared and written as a pair under one invalidation; SetProperty
    // takes one field, so its steps are repeated here for the two.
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
    // Unlike SetProperty this skips InvalidateAllParts: the overlay only queues a repaint, and
    // lays out again when redraw is set.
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
    if (m_View.language == language) return;
    // The measure cursors are taken down for the whole change and put back at the end, even when
    // redraw is false and nothing is laid out again.
    HideMeasureCursors();
    m_View.language = language;
    // The read-out tables are the window's own windows: left in the old language they would go on
    // showing its headers and menus and export in its CSV form.
    if (auto* cursorDialog = dynamic_cast<CTVRCursorDialog*>(m_pCursorDialog.data()))
        cursorDialog->SetLanguage(language);
    // A null dialog pointer, or one of another type, makes dynamic_cast yield null, so a table
    // that is not open is skipped.
    if (auto* table = dynamic_cast<CTVRCurveTableDialog*>(m_pTableDialog.data()))
        table->SetLanguage(language);
    if (m_bCreated) update();
    if (redraw) {
        RecalcLayout();
        UpdateDisplay();
    }
    ShowMeasureCursors();
}

void CTVRCurveWnd::SetOrientation(std::int32_t orientation, bool redraw)
{
    // Any value other than 0 or 1 is taken as 0: passing 5 while the window is upright changes
    // nothing.
    if (orientation != 0 && orientation != 1) orientation = 0;
    if (m_View.orientation == orientation) return;
    m_View.orientation = orientation;
    // Before creation only the logical client swaps its sides and moves to the origin: a
    // normalized 300 by 200 client becomes 0,0,200,300.
    if (!m_bCreated) {
        // The logical frame follows at once, so that a later creation lays out in it.
        const CTVRRect c = m_View.client.GetNormalized();
        m_View.client = CTVRRect(0, 0, c.Height(), c.Width());
        return;
    }
    // The repaint is queued even with redraw false; the back buffer keeps its old size until a
    // call with redraw set.
    update();
    if (redraw) {
        ResizeBackBuffer();
        // Going back to 0 releases the rotation buffer, so it is reallocated the next time the
        // window turns.
        if (m_View.orientation == 0) m_RotationBuffer = QImage();
        RecalcLayout();
        update();
        UpdateDisplay();
    }
}

void CTVRCurveWnd::SetXChannel(CTVRChannel* channel, bool redraw)
{
    // No equality check here: passing the current channel again still invalidates every plot of
    // the X axis.
    m_View.xChannel = channel;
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
        // Remembers whether the cursors were already hidden, so only cursors this call took down
        // are shown again afterwards.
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
    // The int32 rotation is clamped into the int16 range before the cast, so 40000 becomes 32767
    // and -40000 becomes -32768 instead of wrapping.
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
    // Event id to message pairs, each registered on the same target window;
    // UnregisterDefaultEvents names the same seven ids and must be kept in step with this table.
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
    // An item with the same text or id is removed first, so adding replaces it and the new item
    // always goes to the end of the menu.
    RemovePopupItem(text, id);
    m_PopupItems.push_back(PopupItem{text, id, target});
}

void CTVRCurveWnd::RemovePopupItem(const CTVRString& text, std::int32_t id)
{
    std::erase_if(m_PopupItems, [&](const PopupItem& item) {
        // An item goes when either its text or the low 16 bits of its id match: ids 0x10005 and
        // 0x5 count as the same, and one call can remove several items.
        return item.text == text || (item.id & 0xFFFF) == (id & 0xFFFF);
    });
}

// ---------------------------------------------------------------------------------------------------
// queries

namespace {

// The first plot in running order (excluded ones included) that `match` takes, in one walk over the panes.
template <typename Match>
CTVRPlot* FirstPlot(const CTVRCurveWnd& window, const Match& match)
{
    // Walks panes in index order and their plots in GetPlot order, with no filtering, and stops at
    // the first match.
    for (std::int32_t p = 0; p < window.GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = window.GetPane(p);
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            if (CTVRPlot* plot = pane->GetPlot(i); match(*plot)) return plot;
        }
    }
    return nullptr;
}

}  // namespace

CTVRPlot* CTVRCurveWnd::FindPlotByChannel(const CTVRChannel* channel) const
{
    // A null channel matches the first plot whose GetChannel returns null.
    return FirstPlot(*this, [channel](const CTVRPlot& plot) { return plot.GetChannel() == channel; });
}

CTVRPlot* CTVRCurveWnd::FindPlotByName(const CTVRString& name) const
{
    return FirstPlot(*this, [&name](const CTVRPlot& plot) { return plot.GetName() == name; });
}

namespace {

std::string NameAndGroupKey(const CTVRString& name, const CTVRString& group)
{
    // The NUL byte between name and group keeps name "ab" with group "c" apart from name "a" with
    // group "bc".
    std::string key(name.View());
    key.push_back('\0');
    key.append(group.View());
    return key;
}

}  // namespace

// Nested calls return through the early branch above, so only the outermost call clears the flag
// and the index.
void CTVRCurveWnd::WithPlotNameIndex(const std::function<void()>& ask) const
{
    // Nested questions share the outer index.
    if (m_bPlotNameIndexOn) {
        ask();
        return;
    }
    struct Off {
        const CTVRCurveWnd& window;
        // Runs on every exit of the outer call, a throwing ask included, so the flag and the index
        // never outlive it.
        ~Off()
        {
            window.m_bPlotNameIndexOn = false;
            window.m_pPlotNameIndex.reset();
        }
    } off{*this};
    // The index is built lazily on the first FindPlotByNameAndGroup inside ask and reused after;
    // plots added or renamed later in ask are not seen by it.
    m_bPlotNameIndexOn = true;
    ask();
}

CTVRPlot* CTVRCurveWnd::FindPlotByNameAndGroup(const CTVRString& name, const CTVRString& group) const
{
    if (m_bPlotNameIndexOn) {
        if (!m_pPlotNameIndex) {
            m_pPlotNameIndex = std::make_unique<std::unordered_map<std::string, CTVRPlot*>>();
            // try_emplace keeps the first plot for a repeated name and group key, so the index
            // answers as the linear walk below does.
            for (CTVRPlot* plot : GetPlotsInOrder(true))
                m_pPlotNameIndex->try_emplace(NameAndGroupKey(plot->GetName(), plot->GetGroup()), plot);
        }
        const auto found = m_pPlotNameIndex->find(NameAndGroupKey(name, group));
        return found != m_pPlotNameIndex->end() ? found->second : nullptr;
    }
    return FirstPlot(*this, [&name, &group](const CTVRPlot& plot) {
        return plot.GetName() == name && plot.GetGroup() == group;
    });
}

namespace {

// Every plot of the window in running order (excluded ones included).
std::vector<CTVRPlot*> PlotsInOrder(const CTVRCurveWnd& window)
{
    std::vector<CTVRPlot*> plots;
    for (std::int32_t p = 0; p < window.GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = window.GetPane(p);
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) plots.push_back(pane->GetPlot(i));
    }
    return plots;
}

// Every Y axis of the window, pane by pane.
std::vector<CTVRYAxis*> AxesInOrder(const CTVRCurveWnd& window)
{
    std::vector<CTVRYAxis*> axes;
    for (std::int32_t p = 0; p < window.GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = window.GetPane(p);
        for (std::int32_t a = 0; a < pane->GetYAxisCount(); ++a) axes.push_back(pane->GetYAxis(a));
    }
    return axes;
}

// The element `step` places (+1 or -1) after `from` that `accept` takes, wrapping around; `from` itself
// when nothing else is taken and it is; null when `from` is not in the list or nothing is taken.
template <typename T, typename Accept>
T* StepAround(const std::vector<T*>& items, const T* from, int step, Accept accept)
{
    // A from that is not in the list gives null before any step is taken.
    const auto it = std::find(items.begin(), items.end(), from);
    if (it == items.end()) return nullptr;
    const auto n = static_cast<std::ptrdiff_t>(items.size());
    const std::ptrdiff_t start = it - items.begin();
    for (std::ptrdiff_t k = 1; k <= n; ++k) {
        // The double modulo keeps the index non-negative for step -1: with n = 4 and start 0, k =
        // 1 gives (-1 % 4 + 4) % 4 = 3; k = n lands back on from itself, checked last.
        T* item = items[static_cast<std::size_t>(((start + step * k) % n + n) % n)];
        if (accept(*item)) return item;
    }
    return nullptr;
}

// Plots whose Visible is 3 or 4 count as excluded; every other value is listed.
bool IsListedPlot(const CTVRPlot& plot) { return plot.Visible != 3 && plot.Visible != 4; }

// The pane index and the plot of the first plot that `match` takes, counting as GetPlot counts.
template <typename Match>
std::pair<std::int32_t, CTVRPlot*> FirstMatch(const CTVRCurveWnd& window, bool includeExcluded, Match match)
{
    // Returns pane 0 with a null plot when nothing matches, so a pane index of 0 alone does not
    // tell a match in the first pane from no match.
    for (std::int32_t p = 0; p < window.GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = window.GetPane(p);
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            CTVRPlot* plot = pane->GetPlot(i);
            if ((includeExcluded || IsListedPlot(*plot)) && match(*plot)) return {p, plot};
        }
    }
    return {0, nullptr};
}

std::int32_t AxisIndexOf(const CTVRCurveWnd& window, const std::pair<std::int32_t, CTVRPlot*>& found)
{
    // No plot, or an axis the pane does not report (negative index), both give axis index 0.
    if (found.second == nullptr) return 0;
    const std::int32_t index = window.GetPane(found.first)->GetYAxisIndex(found.second->GetYAxis());
    return std::max(index, 0);
}

}  // namespace

CTVRPlot* CTVRCurveWnd::FindPlotByDisplayNameAndGroup(const CTVRString& name, const CTVRString& group) const
{
    for (const auto& pane : m_Panes) {
        // The first pane that reports a plot wins; panes are asked in m_Panes order.
        if (CTVRPlot* plot = pane->FindPlotByDisplayNameAndGroup(group, name)) return plot;
    }
    return nullptr;
}

CTVRPlot* CTVRCurveWnd::FindPlotByGroupAndName(const CTVRString& group, const CTVRString& name,
                                               bool includeExcluded) const
{
    const auto found = FirstMatch(*this, includeExcluded, [&](const CTVRPlot& p) {
        return p.GetGroup() == group && p.GetName() == name;
    });
    return found.second;
}

CTVRPlot* CTVRCurveWnd::GetNextPlot(const CTVRPlot* plot) const
{
    // The list holds excluded plots too, so stepping can start from an excluded plot while only
    // listed plots are returned.
    return StepAround(PlotsInOrder(*this), plot, 1, IsListedPlot);
}

CTVRPlot* CTVRCurveWnd::GetPreviousPlot(const CTVRPlot* plot) const
{
    return StepAround(PlotsInOrder(*this), plot, -1, IsListedPlot);
}

CTVRYAxis* CTVRCurveWnd::GetNextYAxis(const CTVRYAxis* axis, bool includeHidden) const
{
    // Hidden axes, those with Hidden not 0, are stepped over unless includeHidden is set.
    return StepAround(AxesInOrder(*this), axis, 1,
                      [includeHidden](const CTVRYAxis& a) { return includeHidden || a.Hidden == 0; });
}

CTVRYAxis* CTVRCurveWnd::GetPreviousYAxis(const CTVRYAxis* axis, bool includeHidden) const
{
    return StepAround(AxesInOrder(*this), axis, -1,
                      [includeHidden](const CTVRYAxis& a) { return includeHidden || a.Hidden == 0; });
}

std::int32_t CTVRCurveWnd::GetListedIndexOfName(const CTVRString& name, bool includeExcluded) const
{
    const auto found =
        FirstMatch(*this, includeExcluded, [&](const CTVRPlot& p) { return p.GetName() == name; });
    // A name that is not found gives 0, the same index as the first plot.
    return found.second != nullptr ? GetPlotIndex(found.second, includeExcluded) : 0;
}

std::int32_t CTVRCurveWnd::GetPaneIndexOfName(const CTVRString& name, bool includeExcluded) const
{
    return FirstMatch(*this, includeExcluded, [&](const CTVRPlot& p) { return p.GetName() == name; }).first;
}

std::int32_t CTVRCurveWnd::GetPaneIndexOfChannel(const CTVRChannel* channel, bool includeExcluded) const
{
    return FirstMatch(*this, includeExcluded, [&](const CTVRPlot& p) { return p.GetChannel() == channel; })
        .first;
}

std::int32_t CTVRCurveWnd::GetYAxisIndexOfName(const CTVRString& name, bool includeExcluded) const
{
    return AxisIndexOf(
        *this, FirstMatch(*this, includeExcluded, [&](const CTVRPlot& p) { return p.GetName() == name; }));
}

std::int32_t CTVRCurveWnd::GetYAxisIndexOfChannel(const CTVRChannel* channel, bool includeExcluded) const
{
    return AxisIndexOf(*this, FirstMatch(*this, includeExcluded,
                                         [&](const CTVRPlot& p) { return p.GetChannel() == channel; }));
}

CTVRPlot* CTVRCurveWnd::GetPlotOnYAxis(const CTVRYAxis* axis) const
{
    for (const auto& pane : m_Panes) {
        if (CTVRPlot* plot = pane->FindPlotOnAxis(axis)) return plot;
    }
    return nullptr;
}

CTVRYZoomBar* CTVRCurveWnd::GetFirstShownYZoomBar() const
{
    const CTVRCurvePane* pane = GetFirstVisiblePane();
    return pane != nullptr ? pane->GetYZoomBar() : nullptr;
}

// With no pane shown the client edge is used, and GetPlotAreaRight does the same with the right
// edge.
std::int32_t CTVRCurveWnd::GetPlotAreaLeft() const
{
    const CTVRCurvePane* pane = GetFirstVisiblePane();
    return pane != nullptr ? pane->GetRect().left : m_View.client.left;
}

std::int32_t CTVRCurveWnd::GetPlotAreaRight() const
{
    const CTVRCurvePane* pane = GetFirstVisiblePane();
    return pane != nullptr ? pane->GetRect().right : m_View.client.right;
}

CTVRMarker* CTVRCurveWnd::GetSelectedMarker() const
{
    for (const auto& pane : m_Panes) {
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) {
            if (CTVRMarker* marker = pane->GetPlot(i)->GetSelectedMarker()) return marker;
        }
    }
    return nullptr;
}

void CTVRCurveWnd::ClearMarkerSelections()
{
    for (const auto& pane : m_Panes) {
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) pane->GetPlot(i)->ClearMarkerSelection();
    }
}

void CTVRCurveWnd::RemoveAllMarkers()
{
    for (const auto& pane : m_Panes) {
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i)
            pane->GetPlot(i)->RemoveMarkersInRange(0.0, 0.0);
    }
}

std::int32_t CTVRCurveWnd::GetPlotIndexInPane(const CTVRPlot* plot) const
{
    // A plot in no pane gives 0, as the first index in a pane would.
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
    // With no X channel the count is 0.
    return m_View.xChannel != nullptr ? m_View.xChannel->GetCount() : 0;
}

double CTVRCurveWnd::GetFirstXStep() const
{
    // Takes the step of the first plot whose channel is of X type kXT; 1.0 is returned when no
    // plot has such a channel.
    const CTVRPlot* plot = FirstPlot(*this, [](const CTVRPlot& p) {
        return p.GetChannel() != nullptr && p.GetChannel()->GetXType() == CTVRChannel::kXT;
    });
    return plot != nullptr ? plot->GetChannel()->GetXDelta() : 1.0;
}

bool CTVRCurveWnd::IsChannelCurveShown(const CTVRChannel& channel) const
{
    // Goes through FindPlotByNameAndGroup, so inside WithPlotNameIndex this query uses the shared
    // index.
    const CTVRPlot* plot = FindPlotByNameAndGroup(channel.GetName(), channel.GetGroup());
    // ValueList 2 hides the curve and ValueList 0 hides the value list, so ValueList 1 counts as
    // showing both when Visible is 1.
    return plot != nullptr && plot->Visible == 1 && plot->ValueList != 2;
}

bool CTVRCurveWnd::IsChannelValueListShown(const CTVRChannel& channel) const
{
    const CTVRPlot* plot = FindPlotByNameAndGroup(channel.GetName(), channel.GetGroup());
    return plot != nullptr && plot->Visible == 1 && plot->ValueList != 0;
}

bool CTVRCurveWnd::IsXChannel(const CTVRChannel& channel) const
{
    // Compares group and name, not the pointer, so a different channel object carrying the same
    // group and name counts as the X channel.
    return m_View.xChannel != nullptr && m_View.xChannel->GetGroup() == channel.GetGroup() &&
           m_View.xChannel->GetName() == channel.GetName();
}

bool CTVRCurveWnd::UsesXChannelScale() const
{
    // All four must hold: the XY display kind, a standard X axis, and an X channel that is set and
    // not empty.
    return m_View.displayKind == kKindXYChannel && m_pXAxis->Type == CTVRXAxis::kTypeStandard &&
           m_View.xChannel != nullptr && !m_View.xChannel->IsEmpty();
}

bool CTVRCurveWnd::IsZoomed() const
{
    // An older X axis state means X is zoomed; otherwise any pane with a zoomed Y axis makes the
    // window count as zoomed.
    if (m_pXAxis->GetOlderState() != nullptr) return true;
    for (const auto& pane : m_Panes) {
        if (pane->HasZoomedYAxis()) return true;
    }
    return false;
}

void CTVRCurveWnd::SetPlotChannel(std::int32_t runningIndex, CTVRChannel* channel, bool redraw)
{
    // The running index counts excluded plots as well; an index without a plot leaves everything
    // unchanged.
    CTVRPlot* plot = GetPlot(runningIndex, true);
    if (plot == nullptr) return;
    // The plot keeps its current X and Y axes and only its channel changes; with redraw false the
    // legend and axes are not refitted.
    plot->Attach(channel, plot->GetXAxis(), plot->GetYAxis());
    if (redraw) {
        InvalidateLegend();
        RefitAxes();
        RecalcLayout();
        UpdateDisplay();
    }
}

void CTVRCurveWnd::ShowCurveSettings(std::int32_t plotIndex) { (void)plotIndex; }
