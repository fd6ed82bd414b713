/*
 * Holds a display's scalar look settings and six tables (fonts, bitmaps, panes, y axes, plots,
 * event templates) that refer to each other by index. Plots name a y axis through a 16-bit YIndex,
 * y axes name a pane through SubIndex, and the window, markers and event templates name a font
 * through a 16-bit Font. The Add methods append and return the new index, or -1 when nothing was
 * added; fonts, bitmaps and event templates are deduplicated first. Sorting, compacting and font
 * pruning renumber entries and rewrite the indexes that point at them, so references stay
 * consistent. MergeMarkers copies markers between plots of the same name and re-adds their fonts
 * to this table.
 */
#include "model/display_settings.h"

#include "model/channel.h"
#include "platform/system_info.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <numeric>
#include <utility>

namespace {

// The index returned when nothing was found or added; it is also the "names nothing" value stored
// in references.
constexpr int32_t kNone = -1;

// Compaction leaves pane numbers of this and above where they are (they are reserved by the editor).
constexpr int32_t kPaneNumberLimit = 32000;

// Keeps -1 and 0..32767 as they are; anything else becomes -1, so the reference names nothing
// instead of a truncated, unrelated entry. For example, 40000 gives -1 and -5 gives -1.
int16_t ToIndex16(int32_t index)
{
    if (index < -1 || index > std::numeric_limits<int16_t>::max()) return -1;
    return static_cast<int16_t>(index);
}

// Uses >= rather than ==, so a table read with more entries than the limit also counts as full.
template <typename T>
bool IsFull(const std::vector<T>& table)
{
    return table.size() >= static_cast<std::size_t>(CTVRDisplaySettings::kMaxTableEntries);
}

template <typename T>
int32_t LastIndex(const std::vector<T>& table)
{
    return static_cast<int32_t>(table.size()) - 1;
}

// Any negative index, -1 included, and any index past the end give null, so callers can pass a
// stored reference unchecked.
template <typename T>
T* EntryAt(std::vector<T>& table, int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return nullptr;
    return &table[static_cast<std::size_t>(index)];
}

template <typename T>
const T* EntryAt(const std::vector<T>& table, int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return nullptr;
    return &table[static_cast<std::size_t>(index)];
}

}  // namespace

// The tables start empty; SetDefaults sets only the scalar fields.
CTVRDisplaySettings::CTVRDisplaySettings() { SetDefaults(); }

CTVRDisplaySettings::CTVRDisplaySettings(const CTVRDisplaySettings& other)
{
    CopyFrom(other);
    // A copy is a copy: unlike assignment into a live window's settings, nothing here has a pane
    // height of its own to keep.
    MinPaneHeight = other.MinPaneHeight;
}

// Unlike the copy constructor, assignment leaves the target's MinPaneHeight as it is.
// Self-assignment is skipped.
CTVRDisplaySettings& CTVRDisplaySettings::operator=(const CTVRDisplaySettings& other)
{
    if (this != &other) CopyFrom(other);
    return *this;
}

// Tables are copied whole and in order, so every index reference inside them stays valid in the
// target.
void CTVRDisplaySettings::CopyFrom(const CTVRDisplaySettings& other)
{
    AutoTickDistX = other.AutoTickDistX;
    AutoTickDistY = other.AutoTickDistY;
    PlotBackgroundColor = other.PlotBackgroundColor;
    BackgroundColor = other.BackgroundColor;
    BColorGradient = other.BColorGradient;
    BorderWidth = other.BorderWidth;
    GridColor = other.GridColor;
    LegendTextColor = other.LegendTextColor;
    XTextColor = other.XTextColor;
    YTextColor = other.YTextColor;
    AxesFontRecord = other.AxesFontRecord;
    LegendFontRecord = other.LegendFontRecord;
    GridVisible = other.GridVisible;
    LegendGroup = other.LegendGroup;
    LegendStyle = other.LegendStyle;
    LegendAlign = other.LegendAlign;
    MainTickLength = other.MainTickLength;
    SubTickLength = other.SubTickLength;
    CursorCross = other.CursorCross;
    CursorTextName = other.CursorTextName;
    BitmapPosition = other.BitmapPosition;
    Window = other.Window;
    XAxis = other.XAxis;
    BackgroundPicture = other.BackgroundPicture;
    // MinPaneHeight stays: the target keeps its own.

    Fonts = other.Fonts;
    Bitmaps = other.Bitmaps;
    SubWindows = other.SubWindows;
    YAxes = other.YAxes;
    Plots = other.Plots;
    EventTemplates = other.EventTemplates;
}

// Only scalar look fields are compared: the tables, Window, XAxis, LegendGroup and MinPaneHeight
// are not. Two settings with different plots can therefore compare equal.
bool CTVRDisplaySettings::operator==(const CTVRDisplaySettings& other) const
{
    return AutoTickDistX == other.AutoTickDistX && AutoTickDistY == other.AutoTickDistY &&
           PlotBackgroundColor == other.PlotBackgroundColor && BackgroundColor == other.BackgroundColor &&
           BColorGradient == other.BColorGradient && BackgroundPicture == other.BackgroundPicture &&
           BorderWidth == other.BorderWidth && GridColor == other.GridColor &&
           XTextColor == other.XTextColor && YTextColor == other.YTextColor &&
           LegendTextColor == other.LegendTextColor && AxesFontRecord == other.AxesFontRecord &&
           LegendFontRecord == other.LegendFontRecord && GridVisible == other.GridVisible &&
           MainTickLength == other.MainTickLength && SubTickLength == other.SubTickLength &&
           LegendStyle == other.LegendStyle && LegendAlign == other.LegendAlign &&
           CursorCross == other.CursorCross && CursorTextName == other.CursorTextName &&
           BitmapPosition == other.BitmapPosition;
}

// Resets only scalar fields. The tables, Window, XAxis and the font records are not touched.
void CTVRDisplaySettings::SetDefaults()
{
    BackgroundColor = tvr::platform::GetSysColor(COLOR_MENU);
    PlotBackgroundColor = 0xFFFFFF;
    XTextColor = 0;
    YTextColor = 0xC00000;
    LegendTextColor = 0;
    GridColor = 0xC0C0C0;
    BorderWidth = 5;
    MinPaneHeight = 30;
    MainTickLength = 4;
    SubTickLength = 2;
    AutoTickDistX = 90;
    AutoTickDistY = 25;
    GridVisible = true;
    LegendGroup = false;
    BColorGradient = true;
    BitmapPosition = 12;
    CursorCross = false;
    CursorTextName = true;
    LegendStyle = 1;
    LegendAlign = 4;
}

void CTVRDisplaySettings::ClearTables()
{
    Fonts.clear();
    Bitmaps.clear();
    SubWindows.clear();
    YAxes.clear();
    Plots.clear();
    EventTemplates.clear();
}

// ---- appending ----

int32_t CTVRDisplaySettings::AddFont(const CTVRFont& font)
{
    // An equal font returns its existing index even when the table is full; only a new font can be
    // refused.
    const auto found = std::find(Fonts.begin(), Fonts.end(), font);
    if (found != Fonts.end()) return static_cast<int32_t>(found - Fonts.begin());
    if (IsFull(Fonts)) return kNone;
    Fonts.push_back(font);
    return LastIndex(Fonts);
}

int32_t CTVRDisplaySettings::AddBitmap(const CTVRPixmap& bitmap)
{
    // A bitmap with zero width or height is never stored. The product is formed in 64 bits, so
    // large sizes cannot wrap around to zero.
    if (static_cast<uint64_t>(bitmap.GetWidth()) * bitmap.GetHeight() == 0) return kNone;
    const auto found = std::find(Bitmaps.begin(), Bitmaps.end(), bitmap);
    if (found != Bitmaps.end()) return static_cast<int32_t>(found - Bitmaps.begin());
    if (IsFull(Bitmaps)) return kNone;
    Bitmaps.push_back(bitmap);
    return LastIndex(Bitmaps);
}

int32_t CTVRDisplaySettings::AddEventTemplate(const CTVRMarkerSettings& eventTemplate)
{
    const auto found = std::find(EventTemplates.begin(), EventTemplates.end(), eventTemplate);
    if (found != EventTemplates.end()) return static_cast<int32_t>(found - EventTemplates.begin());
    if (IsFull(EventTemplates)) return kNone;
    EventTemplates.push_back(eventTemplate);
    return LastIndex(EventTemplates);
}

// Pane, axis and plot tables are not deduplicated: each call appends. A null argument appends a
// default entry.
int32_t CTVRDisplaySettings::AddSubWindow(const CTVRSubWindowSettings* subWindow)
{
    if (IsFull(SubWindows)) return kNone;
    SubWindows.push_back(subWindow ? *subWindow : CTVRSubWindowSettings());
    return LastIndex(SubWindows);
}

int32_t CTVRDisplaySettings::AddYAxis(const CTVRYAxisSettings* yAxis, int32_t subIndex)
{
    if (IsFull(YAxes)) return kNone;
    CTVRYAxisSettings added = yAxis ? *yAxis : CTVRYAxisSettings();
    // The pane number always comes from the argument, whatever SubIndex the passed axis had.
    added.SubIndex = subIndex;
    YAxes.push_back(std::move(added));
    return LastIndex(YAxes);
}

int32_t CTVRDisplaySettings::AddYAxisForUnit(int32_t subIndex, const CTVRString& unit)
{
    CTVRYAxisSettings added;
    added.Unit = unit;
    return AddYAxis(&added, subIndex);
}

int32_t CTVRDisplaySettings::AddYAxisForNewSubWindow(const CTVRString& unit)
{
    // The new pane number is one past the largest in use. Axes on panes 0 and 3 give 4, and with
    // no axes it is 0. No SubWindows entry is added.
    return AddYAxisForUnit(GetUsedSubWindowCount(), unit);
}

int32_t CTVRDisplaySettings::AddPlot(const CTVRPlotSettings* plot, int32_t yIndex)
{
    if (IsFull(Plots)) return kNone;
    CTVRPlotSettings added = plot ? *plot : CTVRPlotSettings();
    // An index outside 0..32767 is stored as -1, so the plot names no axis.
    added.YIndex = ToIndex16(yIndex);
    Plots.push_back(std::move(added));
    return LastIndex(Plots);
}

int32_t CTVRDisplaySettings::AddPlotForChannel(const CTVRChannel& channel)
{
    return AddPlotForNameAndUnit(channel.GetName(), channel.GetUnit());
}

int32_t CTVRDisplaySettings::AddPlotForNameAndUnit(const CTVRString& name, const CTVRString& unit)
{
    // Checked first so that a full plot table does not leave a new axis behind without its plot.
    if (IsFull(Plots)) return kNone;

    // Only axes a 16-bit YIndex can name are candidates (a file may hold more).
    const std::size_t reachable =
        std::min(YAxes.size(), static_cast<std::size_t>(std::numeric_limits<int16_t>::max()) + 1);
    int32_t axis = kNone;
    // The first axis with an equal unit wins, so plots with the same unit share an axis and its
    // pane.
    for (std::size_t i = 0; i < reachable; ++i) {
        if (YAxes[i].Unit == unit) {
            axis = static_cast<int32_t>(i);
            break;
        }
    }
    if (axis == kNone) axis = AddYAxisForNewSubWindow(unit);
    // The axis table was full, so no axis could be found or made for the plot.
    if (axis == kNone) return kNone;

    CTVRPlotSettings plot;
    plot.Name = name;
    plot.Unit = unit;
    return AddPlot(&plot, axis);
}

// ---- lookups ----

int32_t CTVRDisplaySettings::FindPlotByYIndex(int32_t yIndex) const
{
    // Returns the first match only. Passing -1 finds the first plot without an axis.
    for (std::size_t i = 0; i < Plots.size(); ++i) {
        if (Plots[i].YIndex == yIndex) return static_cast<int32_t>(i);
    }
    return kNone;
}

int32_t CTVRDisplaySettings::FindYAxisBySubIndex(int32_t subIndex) const
{
    for (std::size_t i = 0; i < YAxes.size(); ++i) {
        if (YAxes[i].SubIndex == subIndex) return static_cast<int32_t>(i);
    }
    return kNone;
}

const CTVRPlotSettings* CTVRDisplaySettings::FindPlotByName(const CTVRString& name) const
{
    for (const CTVRPlotSettings& plot : Plots) {
        if (plot.Name == name) return &plot;
    }
    return nullptr;
}

CTVRPlotSettings* CTVRDisplaySettings::FindPlotByName(const CTVRString& name)
{
    return const_cast<CTVRPlotSettings*>(std::as_const(*this).FindPlotByName(name));
}

// With no axes the result is 0. A SubIndex of INT32_MAX would overflow when one is added; it is
// clamped to INT32_MAX here.
int32_t CTVRDisplaySettings::GetUsedSubWindowCount() const
{
    // In 64 bits: a pane number read from a file may be the largest int32.
    int64_t largest = -1;
    for (const CTVRYAxisSettings& axis : YAxes) largest = std::max<int64_t>(largest, axis.SubIndex);
    return static_cast<int32_t>(std::min<int64_t>(largest + 1, std::numeric_limits<int32_t>::max()));
}

int32_t CTVRDisplaySettings::GetMarkerCount() const
{
    int64_t count = 0;
    for (const CTVRPlotSettings& plot : Plots) count += static_cast<int64_t>(plot.Markers.size());
    // The marker total is summed in 64 bits and capped at INT32_MAX instead of wrapping.
    return static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
}

int32_t CTVRDisplaySettings::CountMarkersOfType(int32_t type) const
{
    int64_t count = 0;
    for (const CTVRPlotSettings& plot : Plots) count += plot.CountMarkersOfType(type);
    return static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
}

const CTVRFont* CTVRDisplaySettings::GetFontAt(int32_t index) const { return EntryAt(Fonts, index); }
const CTVRPixmap* CTVRDisplaySettings::GetBitmapAt(int32_t index) const { return EntryAt(Bitmaps, index); }
const CTVRSubWindowSettings* CTVRDisplaySettings::GetSubWindowAt(int32_t index) const
{
    return EntryAt(SubWindows, index);
}
const CTVRYAxisSettings* CTVRDisplaySettings::GetYAxisAt(int32_t index) const
{
    return EntryAt(YAxes, index);
}
const CTVRPlotSettings* CTVRDisplaySettings::GetPlotAt(int32_t index) const { return EntryAt(Plots, index); }
const CTVRMarkerSettings* CTVRDisplaySettings::GetEventTemplateAt(int32_t index) const
{
    return EntryAt(EventTemplates, index);
}
CTVRFont* CTVRDisplaySettings::GetFontAt(int32_t index) { return EntryAt(Fonts, index); }
CTVRPixmap* CTVRDisplaySettings::GetBitmapAt(int32_t index) { return EntryAt(Bitmaps, index); }
CTVRSubWindowSettings* CTVRDisplaySettings::GetSubWindowAt(int32_t index)
{
    return EntryAt(SubWindows, index);
}
CTVRYAxisSettings* CTVRDisplaySettings::GetYAxisAt(int32_t index) { return EntryAt(YAxes, index); }
CTVRPlotSettings* CTVRDisplaySettings::GetPlotAt(int32_t index) { return EntryAt(Plots, index); }
CTVRMarkerSettings* CTVRDisplaySettings::GetEventTemplateAt(int32_t index)
{
    return EntryAt(EventTemplates, index);
}

// ---- renumbering and removal ----

void CTVRDisplaySettings::ReplaceYAxisSubIndex(int32_t oldIndex, int32_t newIndex)
{
    for (CTVRYAxisSettings& axis : YAxes) {
        if (axis.SubIndex == oldIndex) axis.SubIndex = newIndex;
    }
}

void CTVRDisplaySettings::ReplacePlotYIndex(int32_t oldIndex, int32_t newIndex)
{
    // Converted once, up front. A new index outside 0..32767 leaves every matching plot with -1.
    const int16_t stored = ToIndex16(newIndex);
    for (CTVRPlotSettings& plot : Plots) {
        if (plot.YIndex == oldIndex) plot.YIndex = stored;
    }
}

void CTVRDisplaySettings::SortYAxesBySubIndex()
{
    // A stable sort gives the same order as moving each axis down past the earlier ones of a strictly
    // greater pane number; the plots then follow their axes through the permutation.
    const std::size_t axisCount = YAxes.size();
    std::vector<std::size_t> order(axisCount);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [this](std::size_t a, std::size_t b) { return YAxes[a].SubIndex < YAxes[b].SubIndex; });

    // newPosition maps an axis's old index to its new one. Panes [2,0,2] give the order [1,0,2],
    // so newPosition is [1,0,2]: old axis 0 moves to 1 and old axis 1 moves to 0.
    std::vector<int32_t> newPosition(axisCount);
    std::vector<CTVRYAxisSettings> sortedAxes;
    sortedAxes.reserve(axisCount);
    for (std::size_t pos = 0; pos < axisCount; ++pos) {
        newPosition[order[pos]] = static_cast<int32_t>(pos);
        sortedAxes.push_back(std::move(YAxes[order[pos]]));
    }
    YAxes = std::move(sortedAxes);

    for (CTVRPlotSettings& plot : Plots) {
        // A plot that names no axis keeps its number: no axis moves to or from it.
        if (plot.YIndex >= 0 && static_cast<std::size_t>(plot.YIndex) < axisCount) {
            plot.YIndex = ToIndex16(newPosition[static_cast<std::size_t>(plot.YIndex)]);
        }
    }

    // Plots by the pane number of their axis; plots without a valid axis go last, in their order.
    auto paneOf = [this](const CTVRPlotSettings& plot) -> int64_t {
        // Plots were remapped above and YAxes is already sorted, so this lookup uses the new
        // positions. Swapping these two steps would read the wrong axes.
        const CTVRYAxisSettings* axis = GetYAxisAt(plot.YIndex);
        return axis ? axis->SubIndex : std::numeric_limits<int64_t>::max();
    };
    std::stable_sort(
        Plots.begin(), Plots.end(),
        [&paneOf](const CTVRPlotSettings& a, const CTVRPlotSettings& b) { return paneOf(a) < paneOf(b); });
}

void CTVRDisplaySettings::CompactSubIndexes()
{
    // Filling the lowest gap with the next higher pane number, over and over, maps the distinct pane
    // numbers in [0, kPaneNumberLimit) in ascending order onto 0, 1, 2, ...; done in one pass here.
    std::vector<int32_t> used;
    // Pane numbers that are negative or at least kPaneNumberLimit are neither collected nor
    // renumbered. Panes {0,3,3,7,32000} give used = {0,3,7}, so the axes become 0,1,1,2 and 32000
    // stays as it is.
    for (const CTVRYAxisSettings& axis : YAxes) {
        if (axis.SubIndex >= 0 && axis.SubIndex < kPaneNumberLimit) used.push_back(axis.SubIndex);
    }
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    for (CTVRYAxisSettings& axis : YAxes) {
        if (axis.SubIndex >= 0 && axis.SubIndex < kPaneNumberLimit) {
            axis.SubIndex = static_cast<int32_t>(std::lower_bound(used.begin(), used.end(), axis.SubIndex) -
                                                 used.begin());
        }
    }
    // Ends by dropping fonts that nothing references, as the marker-removing methods do.
    RemoveUnusedFonts();
}

void CTVRDisplaySettings::RemoveUnusedFonts()
{
    // Every reference into the font table, so that a moved font can take its references along.
    std::vector<int16_t*> references{&Window.AxesFont, &Window.LegendFont};
    for (CTVRPlotSettings& plot : Plots) {
        for (CTVRMarkerSettings& marker : plot.Markers) references.push_back(&marker.Font);
    }
    for (CTVRMarkerSettings& eventTemplate : EventTemplates) references.push_back(&eventTemplate.Font);

    // A reference past the end names no font; left as it is it would come to name whatever font is
    // added at that position later.
    for (int16_t* reference : references) {
        if (*reference < -1 || (*reference >= 0 && static_cast<std::size_t>(*reference) >= Fonts.size())) {
            *reference = -1;
        }
    }

    // Every reference is now -1 or inside the table, so counting by it cannot index out of range.
    std::vector<int32_t> useCount(Fonts.size(), 0);
    for (const int16_t* reference : references) {
        if (*reference >= 0) ++useCount[static_cast<std::size_t>(*reference)];
    }

    // An unused font is overwritten by the last one, and references to the last are pointed at its
    // new place. i is not advanced, so the moved font is checked next. Fonts A, B, C with B unused
    // become A, C, and references to 2 become 1. The table order is not kept.
    std::size_t i = 0;
    while (i < Fonts.size()) {
        if (useCount[i] > 0) {
            ++i;
            continue;
        }
        const std::size_t last = Fonts.size() - 1;
        // When the unused font is already last, popping it is enough; no reference names it.
        if (i != last) {
            Fonts[i] = Fonts[last];
            useCount[i] = useCount[last];
            for (int16_t* reference : references) {
                if (*reference == static_cast<int32_t>(last)) *reference = static_cast<int16_t>(i);
            }
        }
        Fonts.pop_back();
        useCount.pop_back();
    }
}

void CTVRDisplaySettings::ClearAllLimits()
{
    for (CTVRPlotSettings& plot : Plots) plot.ClearLimits();
}

void CTVRDisplaySettings::ClearAllMarkers()
{
    for (CTVRPlotSettings& plot : Plots) plot.ClearMarkers();
    RemoveUnusedFonts();
}

void CTVRDisplaySettings::RemoveMarkersOfType(int32_t type)
{
    for (CTVRPlotSettings& plot : Plots) plot.RemoveMarkersOfType(type);
    RemoveUnusedFonts();
}

void CTVRDisplaySettings::CropMarkers(double from, double to, double shift)
{
    for (CTVRPlotSettings& plot : Plots) plot.CropMarkers(from, to, shift);
    RemoveUnusedFonts();
}

// Shifting removes no markers, so, unlike the methods above, fonts are not pruned here.
void CTVRDisplaySettings::ShiftMarkers(double d)
{
    for (CTVRPlotSettings& plot : Plots) plot.ShiftMarkers(d);
}

void CTVRDisplaySettings::MergeMarkers(const CTVRDisplaySettings& other)
{
    if (&other == this) {
        // Appending to a plot while reading its markers would walk a list that grows under us.
        const CTVRDisplaySettings source(other);
        // The copy's plots have the same names as this one's, so each plot gets its own markers
        // appended a second time.
        MergeMarkers(source);
        return;
    }
    for (CTVRPlotSettings& plot : Plots) {
        // Only the first plot of that name in other is read. Several plots here with the same name
        // all receive that plot's markers.
        const CTVRPlotSettings* source = other.FindPlotByName(plot.Name);
        if (!source) continue;
        for (const CTVRMarkerSettings& marker : source->Markers) {
            // A marker naming no font of other's table merges without a font rather than with some
            // unrelated one.
            const CTVRFont* font = other.GetFontAt(marker.Font);
            // AddFont returns the existing index for an equal font, so repeated merges do not grow
            // the font table. When the table is full the marker is added with -1.
            const int32_t fontIndex = font ? AddFont(*font) : kNone;
            plot.AddMarker(&marker, fontIndex);
        }
    }
}
