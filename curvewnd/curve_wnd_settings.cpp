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
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// Plots of the window in running order (excluded ones included).
std::vector<CTVRPlot*> AllPlots(const CTVRCurveWnd& wnd)
{
    // Pointers are collected pane by pane, then plot by plot, so an index into the result is the
    // running position that settings records are matched against. The panes keep ownership, and a
    // pointer goes stale once its pane is erased.
    std::vector<CTVRPlot*> plots;
    for (std::int32_t p = 0; p < wnd.GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = wnd.GetPane(p);
        for (std::int32_t i = 0; i < pane->GetPlotCount(); ++i) plots.push_back(pane->GetPlot(i));
    }
    return plots;
}

// Matching of settings records to plots by a key (the name, or name and group): the plot at the record's
// own position when it is free and fits, else the first free plot of that key. Each key keeps its plots
// in order with a cursor past the taken ones, so a search does not walk the plots again.
class PlotMatcher {
public:
    // Each plot's key is computed once. m_taken starts all false, and each key lists its plots in
    // ascending running order. Example: keys A, B, A give m_byKey["A"].indexes = {0, 2} and
    // m_byKey["B"].indexes = {1}.
    template <typename Plots, typename KeyOf>
    PlotMatcher(const Plots& plots, KeyOf keyOf) : m_taken(plots.size(), false)
    {
        m_keys.reserve(plots.size());
        for (std::size_t i = 0; i < plots.size(); ++i) {
            m_keys.push_back(keyOf(*plots[i]));
            m_byKey[m_keys.back()].indexes.push_back(i);
        }
    }
    // The index taken, or -1.
    std::int64_t Take(std::size_t position, const std::string& key)
    {
        // This is the fast path: the record's own position is taken when its plot is free and has
        // the same key. The key's cursor is not moved here; the skip loop below steps over this
        // index later because it is marked taken.
        if (position < m_keys.size() && !m_taken[position] && m_keys[position] == key) {
            m_taken[position] = true;
            return static_cast<std::int64_t>(position);
        }
        const auto found = m_byKey.find(key);
        // No plot has this key.
        if (found == m_byKey.end()) return -1;
        // The cursor only moves forward, past indexes already taken by either path, so each queue
        // is walked at most once across all calls.
        Queue& queue = found->second;
        while (queue.next < queue.indexes.size() && m_taken[queue.indexes[queue.next]]) ++queue.next;
        // Every plot of this key is taken, so a record whose key occurs more often than the plots
        // have it gets nothing.
        if (queue.next == queue.indexes.size()) return -1;
        // Example with keys A, B, A: Take(1, "A") finds plot 1 is B and takes 0 from the queue.
        // Take(0, "A") finds 0 taken and takes 2. A third Take(5, "A") is out of range with the
        // queue exhausted, so it returns -1.
        const std::size_t index = queue.indexes[queue.next++];
        m_taken[index] = true;
        return static_cast<std::int64_t>(index);
    }
    // There is no bounds check, so index must be below the plot count given to the constructor.
    bool IsTaken(std::size_t index) const { return m_taken[index]; }

private:
    // indexes are in ascending running order. next is the first index not yet known to be taken
    // and never decreases.
    struct Queue {
        std::vector<std::size_t> indexes;
        std::size_t next = 0;
    };
    std::vector<std::string> m_keys;
    // This is parallel to m_keys and indexed by running position.
    std::vector<bool> m_taken;
    std::unordered_map<std::string, Queue> m_byKey;
};

// Only the name counts, so plots that differ only in group share a key.
std::string NameKey(const CTVRString& name) { return std::string(name.View()); }

// Name and group; the name's length first, as texts from a file may hold any byte.
std::string NameGroupKey(const CTVRString& name, const CTVRString& group)
{
    // Example: name "ab" with group "c" gives "2:abc", and name "a" with group "bc" gives "1:abc".
    // Without the length both would read "abc" and match each other.
    std::string key = std::to_string(name.GetLength());
    key += ':';
    key += name.View();
    key += group.View();
    return key;
}

CTVRFont FontOr(const CTVRDisplaySettings& settings, std::int32_t index)
{
    // A negative index is never looked up. An index that GetFontAt does not resolve yields a
    // default-constructed font. The result is returned by value.
    const CTVRFont* font = index >= 0 ? settings.GetFontAt(index) : nullptr;
    return font != nullptr ? *font : CTVRFont();
}

bool FiniteRange(double lo, double hi)
{
    // The difference is checked too: lo = -1e308 and hi = 1e308 are each finite, but hi - lo
    // overflows to infinity and is rejected. The order of lo and hi is not checked.
    return std::isfinite(lo) && std::isfinite(hi) && std::isfinite(hi - lo);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// in

void CTVRCurveWnd::SetSettings(const CTVRDisplaySettings& settings, bool keepPlots, bool keepXAxis,
                               bool plotsAsAdded)
{
    // Passing m_Settings itself, as after GetSettings into it, skips the self-copy. ApplySettings
    // then works on and normalizes the stored copy.
    if (&settings != &m_Settings) m_Settings = settings;
    ApplySettings(keepPlots, keepXAxis, plotsAsAdded);
}

// Summaries are handed out per channel in the order they were stashed, each at most once and moved
// out. It returns false when the channel has none or all of its summaries have been taken.
// ApplySettings fills the stash before re-adding plots and clears it afterwards, so only lookups
// made during that rebuild find anything.
bool CTVRCurveWnd::TakeStashedSummary(const CTVRChannel* channel, CTVRChannelSummary& summary)
{
    const auto found = m_SummaryStash.find(channel);
    if (found == m_SummaryStash.end()) return false;
    StashedSummaries& stash = found->second;
    if (stash.next == stash.summaries.size()) return false;
    summary = std::move(stash.summaries[stash.next++]);
    return true;
}

void CTVRCurveWnd::ApplySettings(bool keepPlots, bool keepXAxis, bool plotsAsAdded)
{
    // This is a reference into m_Settings, so the corrections below are kept in the stored
    // settings and come back out in GatherSettings.
    CTVRWindowSettings& window = m_Settings.Window;
    // Values no window can take read as the default.
    if (window.WindowOrientation != 0 && window.WindowOrientation != 1) window.WindowOrientation = 0;
    // The accepted range 0..4 is the same one SetWindowStructure acts on.
    if (window.WindowStructure < 0 || window.WindowStructure > 4) window.WindowStructure = 0;
    for (CTVRSubWindowSettings& sub : m_Settings.SubWindows) {
        // NaN, infinite, zero and negative heights all become 1.0.
        if (!std::isfinite(sub.RelativeHeight) || sub.RelativeHeight <= 0.0) sub.RelativeHeight = 1.0;
    }

    // These are recorded before SetDisplayKind and SetOrientation so that plotsAsTheyAre can tell
    // whether either of them changed anything.
    const std::int32_t kindBefore = m_View.displayKind;
    const std::int32_t orientationBefore = m_View.orientation;
    SetDisplayKind(window.WindowStyle, window.XPlotIndex, window.WindowXPlotName);
    SetOrientation(window.WindowOrientation, true);
    // With no plots, the display kind and orientation are already applied. Axes, pane heights and
    // the redraw below are all skipped.
    if (GetPlotCount() == 0) return;
    // Without axis records no plot is claimed and every plot comes back by its unit, in the order of the
    // panes: on plots that AddChannels has just put in by their unit, under the same display kind and
    // orientation, that gives the very panes, axes and plots there are. A recording opened without
    // settings of its own would otherwise build its thousands of plots twice.
    const bool plotsAsTheyAre = !keepPlots && plotsAsAdded && m_Settings.YAxes.empty() &&
                                m_View.displayKind == kindBefore && m_View.orientation == orientationBefore &&
                                m_View.displayKind != kKindXY && m_View.displayKind != kKindXYChannel;
    Rezoom(0);
    // Each of the three is replaced only when its index resolves in the tables; otherwise the
    // record already held stays.
    if (const CTVRFont* font = m_Settings.GetFontAt(window.AxesFont)) m_Settings.AxesFontRecord = *font;
    if (const CTVRFont* font = m_Settings.GetFontAt(window.LegendFont)) m_Settings.LegendFontRecord = *font;
    if (const CTVRPixmap* picture = m_Settings.GetBitmapAt(window.BackgroundBitmap))
        m_Settings.BackgroundPicture = *picture;

    if (plotsAsTheyAre) {
        // Nothing to rebuild.
    } else if (!keepPlots) {
        // These pointers are dereferenced only until the panes are erased below. After that, only
        // their indexes, the matcher and the channels gathered here are used.
        const std::vector<CTVRPlot*> live = AllPlots(*this);
        PlotMatcher matcher(
            live, [](const CTVRPlot& plot) { return NameGroupKey(plot.GetName(), plot.GetGroup()); });
        // The PLOT records of each YAXIS record, in table order.
        std::vector<std::vector<std::size_t>> plotsOfAxis(m_Settings.YAxes.size());
        // A record whose YIndex lies outside the axis table belongs to no axis. It never claims a
        // plot and is never applied, so the plot it names comes back by unit.
        for (std::size_t p = 0; p < m_Settings.Plots.size(); ++p) {
            const std::int32_t yIndex = m_Settings.Plots[p].YIndex;
            if (yIndex >= 0 && static_cast<std::size_t>(yIndex) < plotsOfAxis.size())
                plotsOfAxis[yIndex].push_back(p);
        }
        // Which plot each record takes depends on the records' order alone, so it is settled before the
        // live plots go with their panes. Only the plots a record takes are copied: with tens of thousands
        // of plots and no record for them, copying each one cost more than the rest of the settings.
        std::vector<std::int64_t> takenBy(m_Settings.Plots.size(), -1);
        // Records claim plots axis by axis, and in table order within an axis, so with duplicate
        // keys the record under the lower axis wins. Example: records A under axis 1 at 0 and A
        // under axis 0 at 1, with live plots A, A. Axis 0 goes first: Take(1, A) gets plot 1, then
        // Take(0, A) gets plot 0.
        for (const std::vector<std::size_t>& records : plotsOfAxis) {
            for (const std::size_t p : records)
                takenBy[p] =
                    matcher.Take(p, NameGroupKey(m_Settings.Plots[p].Name, m_Settings.Plots[p].Group));
        }
        // Untaken slots stay null. takenBy only ever holds taken indexes, so the dereference
        // further down never meets a null copy.
        std::vector<std::unique_ptr<CTVRPlot>> saved(live.size());
        std::vector<CTVRChannel*> channels(live.size());
        for (std::size_t i = 0; i < live.size(); ++i) {
            // The channel is kept for every plot, taken or not, because untaken plots are re-added
            // from it once their panes are gone.
            channels[i] = live[i]->GetChannel();
            if (!matcher.IsTaken(i)) continue;
            saved[i] = std::make_unique<CTVRPlot>(this);
            saved[i]->CopyFrom(*live[i]);
        }
        // Auto redraw stays off for the whole rebuild and is restored after the re-adding.
        const bool autoRedraw = m_bAutoRedraw;
        m_bAutoRedraw = false;
        // Summaries are released from the plots before those plots are destroyed. Several plots of
        // one channel stash theirs in running order under that channel.
        m_SummaryStash.clear();
        m_SummaryStash.reserve(live.size());
        for (CTVRPlot* plot : live) {
            const CTVRChannel* channel = nullptr;
            CTVRChannelSummary summary;
            if (plot->ReleaseSummary(channel, summary))
                m_SummaryStash[channel].summaries.push_back(std::move(summary));
        }
        // What removing plot 0 until none is left does (keeping the panes, no copy released, no redraw):
        // every pane that holds a plot goes with its plots and axes, empty panes stay.
        std::erase_if(m_Panes, [](const auto& pane) { return pane->GetPlotCount() > 0; });
        // This runs right after the erase, while the panes hold no plots.
        OnPaneContentChanged();

        // A SubIndex from a file may be anything: negative counts as 0, and beyond the records there can be
        // only empty panes, which the clean-up below deletes.
        const std::int32_t maxSub =
            static_cast<std::int32_t>(m_Settings.SubWindows.size() + m_Settings.YAxes.size());
        // This counts the panes created here, not m_Panes.size(). Empty panes kept from before
        // therefore take the first sub indexes, and m_Panes always ends up with more than sub
        // entries.
        std::int32_t paneCounter = -1;
        for (std::size_t a = 0; a < m_Settings.YAxes.size(); ++a) {
            const CTVRYAxisSettings& record = m_Settings.YAxes[a];
            const std::int32_t sub = std::clamp(record.SubIndex, 0, maxSub);
            while (paneCounter < sub) {
                m_Panes.push_back(std::make_unique<CTVRCurvePane>(this));
                ++paneCounter;
            }
            // A fresh template is built per axis record and lives only for that record's plots.
            // AddPlotCopy is given its address.
            CTVRYAxis axisTemplate(this);
            axisTemplate.SetType(record.Type);
            axisTemplate.SetUnit(record.Unit);
            // A range that is not finite leaves the template with its constructed range. The bool
            // AxisAuto becomes mode 1 or 0.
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

            // This index is valid because the loop above created panes up to index sub.
            CTVRCurvePane* pane = m_Panes[sub].get();
            bool first = true;
            for (const std::size_t p : plotsOfAxis[a]) {
                const CTVRPlotSettings& pr = m_Settings.Plots[p];
                const std::int64_t found = takenBy[p];
                // This record's key matched no live plot, so its settings are dropped.
                if (found < 0) continue;
                CTVRPlot& plot = *saved[static_cast<std::size_t>(found)];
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
                // Limits and markers are replaced by the record's, not merged with the copy's own.
                plot.RemoveAllLimits();
                for (const CTVRLimitSettings& limit : pr.Limits) plot.AddLimitFromSettings(limit);
                while (plot.GetMarkerCount() > 0) plot.RemoveMarkerAt(0, false);
                for (const CTVRMarkerSettings& marker : pr.Markers)
                    plot.AddMarkerFromSettings(marker, FontOr(m_Settings, marker.Font));
                // The first matched plot of an axis passes 1 and later ones pass 2. An axis record
                // that matched no plot adds nothing, and the clean-up below may remove its pane.
                pane->AddPlotCopy(plot, &axisTemplate, first ? 1 : 0);
                first = false;
            }
        }
        // Plots no record claimed come back by their unit.
        WithDeferredAxisFit([&] {
            // Untaken plots are re-added from their channels in running order. A plot without a
            // channel does not come back.
            WithUnitPanes([&] {
                for (std::size_t i = 0; i < live.size(); ++i) {
                    if (!matcher.IsTaken(i) && channels[i] != nullptr) AddChannel(channels[i], 2, 2);
                }
            });
        });
        // Summaries not claimed during the re-adding are dropped here.
        m_SummaryStash.clear();
        m_bAutoRedraw = autoRedraw;
    } else {
        // When keeping plots, panes are only regrouped by the stored structure (0 leaves them
        // alone), and only visibility is applied, matched by name.
        if (window.WindowStructure != 0) SetWindowStructure(window.WindowStructure, true, false);
        ApplyPlotSettingsByName(m_Settings);
    }

    if (!keepXAxis) {
        // This is called again now that the plots are back, so an X plot can be found among them.
        // For the two XY kinds it never returns early, so the X plot is chosen again.
        SetDisplayKind(window.WindowStyle, window.XPlotIndex, window.WindowXPlotName);
        const CTVRXAxisSettings& x = m_Settings.XAxis;
        m_pXAxis->SetType(x.Type);
        m_pXAxis->SetUnit(x.Unit);
        // Modes 2 and 3 take the range value, which must be finite and positive. Every other mode
        // takes the finite min and max.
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

    // Heights go by position. Panes beyond the sub-window records keep the height they have.
    for (std::size_t i = 0; i < m_Settings.SubWindows.size() && i < m_Panes.size(); ++i)
        m_Panes[i]->RelativeHeight = m_Settings.SubWindows[i].RelativeHeight;

    // Axes without plots go; so do panes left with neither axes nor plots.
    for (auto it = m_Panes.begin(); it != m_Panes.end();) {
        // These are the axes that some plot of this pane uses.
        CTVRCurvePane& pane = **it;
        std::unordered_set<const CTVRYAxis*> used;
        for (std::int32_t p = 0; p < pane.GetPlotCount(); ++p) used.insert(pane.GetPlot(p)->GetYAxis());
        // Walking backwards keeps the indexes of the axes not yet visited valid after a removal.
        for (std::int32_t a = pane.GetYAxisCount() - 1; a >= 0; --a) {
            CTVRYAxis* axis = pane.GetYAxis(a);
            if (used.count(axis) == 0) pane.RemoveYAxis(axis);
        }
        // The last remaining pane is kept even when it is empty.
        if (pane.GetYAxisCount() == 0 && pane.GetPlotCount() == 0 && m_Panes.size() > 1)
            it = m_Panes.erase(it);
        else
            ++it;
    }

    // These steps run only with auto redraw on.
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
    // Only markers are applied here. With keepMarkers set, a record's markers are appended to
    // those already present.
    std::vector<CTVRPlot*> plots = AllPlots(*this);
    if (!keepMarkers) {
        for (CTVRPlot* plot : plots) {
            while (plot->GetMarkerCount() > 0) plot->RemoveMarkerAt(0, false);
        }
    }
    // Settings without plot records (a recording that carries none) match nothing: no keys for thousands
    // of plots.
    std::optional<PlotMatcher> matched;
    // The loop body only runs when records exist, so it never dereferences an empty matcher.
    if (!settings.Plots.empty())
        matched.emplace(plots, [](const CTVRPlot& plot) { return NameKey(plot.GetName()); });
    for (std::size_t r = 0; r < settings.Plots.size(); ++r) {
        PlotMatcher& matcher = *matched;
        const CTVRPlotSettings& record = settings.Plots[r];
        // Matching is by name only, with the record's table position tried first as a running
        // position.
        const std::int64_t found = matcher.Take(r, NameKey(record.Name));
        if (found < 0) continue;
        CTVRPlot* plot = plots[static_cast<std::size_t>(found)];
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
    // Only visibility is taken from each matched record.
    PlotMatcher matcher(plots, [](const CTVRPlot& plot) { return NameKey(plot.GetName()); });
    for (std::size_t r = 0; r < settings.Plots.size(); ++r) {
        const std::int64_t found = matcher.Take(r, NameKey(settings.Plots[r].Name));
        if (found >= 0) plots[static_cast<std::size_t>(found)]->SetVisible(settings.Plots[r].Visible, true);
    }
}

bool CTVRCurveWnd::PlotsMatchSettings(const CTVRDisplaySettings& settings) const
{
    // A window without plots matches anything; plots without records never match. Every plot name
    // must occur among the records, while counts and extra records are ignored. Example: records
    // A, A, B with plots A, B give true; plots A, C give false.
    if (GetPlotCount() == 0) return true;
    if (settings.Plots.empty()) return false;
    std::unordered_set<std::string> names;
    for (const CTVRPlotSettings& record : settings.Plots) names.insert(NameKey(record.Name));
    for (CTVRPlot* plot : AllPlots(*this)) {
        if (names.count(NameKey(plot->GetName())) == 0) return false;
    }
    return true;
}

void CTVRCurveWnd::ApplyChannelSelection(const CTVRChannelList& list)
{
    // Within a host's own bracket (a recording being loaded) the host's switching on lays out and paints
    // once: switching on here as well would draw every curve twice.
    const bool redraw = GetAutoRedraw();
    // Auto redraw is turned off only if it was on, and turned back on at the end under the same
    // condition.
    if (redraw) SetAutoRedraw(false, true);
    // The first channel of each name and group. The names are read where they stand: a file of thousands
    // of channels copied each name and group twice, and once more into a key.
    struct NameGroup {
        std::string_view name;
        std::string_view group;
        // Equality compares the texts the views show, not their addresses.
        bool operator==(const NameGroup& other) const = default;
    };
    struct NameGroupHash {
        std::size_t operator()(const NameGroup& key) const
        {
            // The group's hash is mixed with shifted copies of the name's, so swapping name and
            // group usually gives another value.
            const std::size_t h = std::hash<std::string_view>()(key.name);
            return h ^
                   (std::hash<std::string_view>()(key.group) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
        }
    };
    const auto keyOf = [](const CTVRChannel* c) {
        // A plot without a channel looks up a default-constructed key.
        return c != nullptr ? NameGroup{c->m_name.View(), c->m_group.View()} : NameGroup{};
    };
    std::unordered_map<NameGroup, const CTVRChannel*, NameGroupHash> channels;
    channels.reserve(list.GetCount());
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        // try_emplace keeps the first channel of a name and group and ignores later ones. The
        // views point into the list's channels, so the list must outlive this map unchanged.
        if (const CTVRChannel* c = list.GetAt(i)) channels.try_emplace(keyOf(c), c);
    }
    for (CTVRPlot* plot : AllPlots(*this)) {
        const auto found = channels.find(keyOf(plot->GetChannel()));
        if (found == channels.end()) continue;
        const CTVRChannel* match = found->second;
        // For a selected channel, 3 and 4 go back to 0 and 1; for an unselected one, 0 and 1
        // become 3 and 4. Any other value, such as 2 for the X plot, is left alone. The field is
        // written directly, without a setter.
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
    if (redraw) SetAutoRedraw(true, true);
}

// ---------------------------------------------------------------------------------------------------
// out

CTVRDisplaySettings& CTVRCurveWnd::GetSettings(CTVRDisplaySettings& target, bool windowOnly)
{
    // Settings are always gathered into m_Settings first, then copied out unless target is
    // m_Settings itself.
    GatherSettings(windowOnly);
    if (&target != &m_Settings) target = m_Settings;
    return target;
}

void CTVRCurveWnd::GatherSettings(bool windowOnly)
{
    // PayOwedYFit runs before any axis value is read, and the tables are cleared so each gather
    // starts them afresh.
    PayOwedYFit();
    m_Settings.ClearTables();
    CTVRWindowSettings& window = m_Settings.Window;
    window.WindowStyle = m_View.displayKind;
    window.WindowStructure = m_WindowStructure;
    window.WindowOrientation = m_View.orientation;
    window.WindowXPlotName = m_XPlotName;
    window.XPlotIndex = -1;
    // Any index outside 0..32767, including -1 from a failed add, is stored as -1. Example: 40000
    // gives -1.
    auto index16 = [](std::int32_t i) { return static_cast<std::int16_t>(i >= 0 && i <= 32767 ? i : -1); };
    window.AxesFont = index16(m_Settings.AddFont(m_Settings.AxesFontRecord));
    window.LegendFont = index16(m_Settings.AddFont(m_Settings.LegendFontRecord));
    window.BackgroundBitmap = index16(m_Settings.AddBitmap(m_Settings.BackgroundPicture));

    // The X axis as it stands unzoomed; the live step and window.
    const CTVRXAxis* base = m_pXAxis.get();
    while (base->GetOlderState() != nullptr) base = base->GetOlderState();
    // MinValue, MaxValue and AxisAuto come from the oldest state; the rest comes from the live
    // axis.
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
    // windowOnly returns before any pane, axis or plot is added to the tables.
    if (windowOnly) return;

    for (std::int32_t p = 0; p < GetPaneCount(); ++p) {
        const CTVRCurvePane& pane = *m_Panes[p];
        CTVRSubWindowSettings sub;
        sub.RelativeHeight = pane.RelativeHeight;
        // A failed add stops gathering, and whatever was added so far stays.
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
            // Any nonzero mode is stored as true. ApplySettings reads it back as 1, so a mode of 2
            // returns as 1.
            ya.AxisAuto = axis.AxisAuto != 0;
            ya.UnitType = axis.UnitType;
            ya.Color = static_cast<COLORREF>(axis.Color);
            ya.Reversed = axis.Reversed;
            ya.ZeroCentered = axis.ZeroCentered;
            ya.Rotation = axis.Rotation;
            ya.Hidden = axis.Hidden != 0;
            ya.MeterAngle = axis.MeterAngle;
            // The axis is filed under pane p, which ApplySettings reads back as its SubIndex.
            const std::int32_t yIndex = m_Settings.AddYAxis(&ya, p);
            if (yIndex < 0) return;
            for (std::int32_t i = 0; i < pane.GetPlotCount(); ++i) {
                const CTVRPlot& plot = *pane.GetPlot(i);
                // Plots are filed under their own axis, so a plot whose axis is not one of this
                // pane's axes is not written.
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
                // The unit is written from the channel, not from the axis.
                if (plot.GetChannel() != nullptr) pr.Unit = plot.GetChannel()->GetUnit();
                CTVRMarkerSettings t;
                // The event template's font is added to the font table too, through
                // MarkerToSettings.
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

// Font is left at -1 here; MarkerToSettings fills it in. Rotation is clamped to the 16-bit range,
// so 40000 becomes 32767.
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
    // An index that fails or does not fit 16 bits is stored as -1.
    const std::int32_t font = m_Settings.AddFont(marker.Font);
    record.Font = static_cast<std::int16_t>(font >= 0 && font <= 32767 ? font : -1);
}

// record.Font is resolved against m_Settings, so the record must come from that table. An
// unresolved font gives the default font.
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
    // Asking for the current kind is a no-op, except for the two XY kinds, which always choose
    // their X plot again.
    if (kind == m_View.displayKind && kind != kKindXY && kind != kKindXYChannel) return;
    std::vector<CTVRPlot*> plots = AllPlots(*this);
    // Every plot marked 2 gets the saved visibility back before the new kind is set.
    for (CTVRPlot* plot : plots) {
        if (plot->Visible == 2) plot->SetVisible(m_SavedXPlotVisible, false);
    }
    // This only acts when the current kind is an XY kind. It clears the X channel and gives the X
    // plot its saved visibility.
    auto restoreXPlot = [&]() {
        if (m_View.displayKind != kKindXY && m_View.displayKind != kKindXYChannel) return;
        if (CTVRPlot* plot = FindPlotByName(m_XPlotName)) plot->SetVisible(m_SavedXPlotVisible, false);
        m_View.xChannel = nullptr;
    };
    switch (kind) {
        case kKindCurves:
            restoreXPlot();
            m_View.displayKind = kKindCurves;
            m_pXAxis->SetType(CTVRXAxis::kTypeStandard);
            m_XPlotName.Empty();
            break;
        case kKindXY:
        case kKindXYChannel: {
            if (m_View.displayKind == kKindXY || m_View.displayKind == kKindXYChannel) {
                restoreXPlot();
                m_XPlotName.Empty();
            }
            // With fewer than two plots, or when no X plot is found, the kind stays as it was and
            // the code goes straight to the redraw.
            if (plots.size() <= 1) break;
            CTVRPlot* xPlot = nullptr;
            bool fromIndex = false;
            if (xPlotIndex < 0) {
                // Without an index, the given name is used, or the last plot's name when none is
                // given. The lookup may still find nothing.
                m_XPlotName = xPlotName.IsEmpty() ? plots.back()->GetName() : xPlotName;
                xPlot = FindPlotByName(m_XPlotName);
            } else if (xPlotIndex < static_cast<std::int32_t>(plots.size())) {
                xPlot = plots[xPlotIndex];
                m_XPlotName = xPlot->GetName();
                fromIndex = true;
            }
            if (xPlot == nullptr) break;
            m_View.displayKind = kind;
            m_View.xChannel = xPlot->GetChannel();
            // Visibility is saved only on the name path; an X plot chosen by index keeps the
            // earlier saved value.
            if (!fromIndex) m_SavedXPlotVisible = xPlot->Visible;
            xPlot->SetVisible(2, false);
            m_pXAxis->SetType(CTVRXAxis::kTypeStandard);
            m_pXAxis->SetRange(0.0, 10.0, 0, fromIndex);
            break;
        }
        case kKindBars:
        case kKindMeter:
            m_View.displayKind = kind;
            m_XPlotName.Empty();
            m_pXAxis->SetRange(0.0, 1.0, 1, false);
            m_pXAxis->SetType(CTVRXAxis::kTypeNone);
            SetGridVisible(false, false);
            // Every plot gets style 5 for bars or 17 for meters.
            for (CTVRPlot* plot : plots) plot->SetPlotStyle(kind == kKindBars ? 5 : 17, true);
            break;
        case kKindEqualScale:
            m_View.displayKind = kind;
            m_XPlotName.Empty();
            m_pXAxis->SetType(CTVRXAxis::kTypeStandard);
            SetGridVisible(false, false);
            break;
        // An unknown kind returns without redrawing, but the plots marked 2 have already been
        // restored.
        default:
            return;
    }
    if (m_bAutoRedraw) {
        RefitAxes();
        if (m_View.displayKind == kKindEqualScale && !m_Panes.empty())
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
    // force rebuilds even when the structure is unchanged.
    if (structure == m_WindowStructure && !force) return;
    m_WindowStructure = structure;
    // Structure 0 is only recorded, and the panes are left as they are.
    if (structure == 0) return;

    struct Saved {
        std::unique_ptr<CTVRPlot> plot;
        std::unique_ptr<CTVRYAxis> axis;
    };
    std::vector<Saved> saved;
    for (CTVRPlot* plot : AllPlots(*this)) {
        // Each plot is copied together with its axis. The axis copy's unit is overwritten by the
        // channel's unit, which structure 1 groups by.
        Saved s{std::make_unique<CTVRPlot>(this), std::make_unique<CTVRYAxis>(this)};
        s.plot->CopyFrom(*plot);
        if (plot->GetYAxis() != nullptr) s.axis->CopyFrom(*plot->GetYAxis());
        if (plot->GetChannel() != nullptr) s.axis->Unit = plot->GetChannel()->GetUnit();
        saved.push_back(std::move(s));
    }
    const bool autoRedraw = m_bAutoRedraw;
    m_bAutoRedraw = false;
    while (GetPlotCount() > 0) RemovePlot(0, true, false, false);
    // This creates a pane when removing the plots has left none.
    auto firstPane = [this]() {
        if (m_Panes.empty()) m_Panes.push_back(std::make_unique<CTVRCurvePane>(this));
        return m_Panes[0].get();
    };
    for (std::size_t i = 0; i < saved.size(); ++i) {
        const CTVRPlot& plot = *saved[i].plot;
        const CTVRYAxis* axis = saved[i].axis.get();
        switch (structure) {
            // Plots are grouped by unit. The first plot always goes to the first pane with 1. Each
            // later plot joins the first pane having an axis of its unit, passing 2, or else
            // starts a new pane. Example: units V, A, V give V in pane 0, A in pane 1, and V in
            // pane 0.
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
            // All plots go into the first pane, each passing 1.
            case 2:
                firstPane()->AddPlotCopy(plot, axis, 1);
                break;
            // Each plot goes into a pane of its own.
            case 3:
                m_Panes.push_back(std::make_unique<CTVRCurvePane>(this));
                m_Panes.back()->AddPlotCopy(plot, axis, 1);
                break;
            // All plots go into the first pane, each passing 2.
            case 4:
                firstPane()->AddPlotCopy(plot, axis, 2);
                break;
            default:
                break;
        }
    }
    // The copies are released only after every plot has been added from them.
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
    // It returns -1 for a missing pane, a null channel or a negative axis index.
    if (pane == nullptr || channel == nullptr || axisIndex < 0) return -1;
    const std::int32_t result =
        pane->AddPlot(channel, m_pXAxis.get(), static_cast<unsigned>(axisIndex), true);
    channel->AddView(this);
    // Settings are gathered after the add, so the new plot is in the records, and then reapplied
    // with auto redraw off. The window is rebuilt from its own settings, and the result is
    // AddPlot's return value.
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
    // The pane and index are checked before copying, so no copy is made for a call that would
    // fail.
    if (GetPane(paneIndex) == nullptr || axisIndex < 0) return -1;
    auto copy = std::make_unique<CTVRChannel>();
    copy->CopyFrom(channel);
    CTVRChannel* added = copy.get();
    // The window keeps ownership of the copy in m_OwnedChannels.
    m_OwnedChannels.push_back(std::move(copy));
    return AddChannelToPaneAxis(added, paneIndex, axisIndex);
}
