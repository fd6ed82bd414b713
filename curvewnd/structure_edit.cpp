/*
 * Carries out the structure page's edits on settings and expanded flags passed in by reference.
 * Tree ids are split at kStructAxisIdBase and kStructPlotIdBase into sub-windows, Y axes and
 * plots, and the queries follow the chain plot YIndex → axis SubIndex → sub-window, range-checking
 * each link. Every move keeps these links pointing at the same records: moving an axis renumbers
 * the plots' YIndex, and moving a sub-window renumbers the axes' SubIndex. MoveStructureItems
 * resolves a whole drag through CTVRStructureTags, lets MoveStructureItem pick the matching move
 * for each id, and finally sorts the axes by sub-window.
 */
#include "curvewnd/structure_edit.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

// Gives the size as a signed 32-bit value so it compares directly with the signed indexes and the
// -1 markers used here.
std::int32_t Size(const auto& table) { return static_cast<std::int32_t>(table.size()); }

// Where the entry that was at `index` lands when the entry at `from` moves to `final`.
std::int32_t Shifted(std::int32_t index, std::int32_t from, std::int32_t final)
{
    // Example: from 1 to final 3 sends 1 to 3, while 2 and 3 drop to 1 and 2. From 3 to final 1
    // sends 3 to 1, while 1 and 2 rise to 2 and 3. Other indexes stay.
    if (index == from) return final;
    if (from < final && index > from && index <= final) return index - 1;
    if (from > final && index >= final && index < from) return index + 1;
    return index;
}

// The final index of an entry taken out at `from` and put directly after the one that was at `to`.
std::int32_t FinalIndex(std::int32_t from, std::int32_t to)
{
    // `final` counts positions after the entry is taken out. Example: from 4, to 1 lands after the
    // old 1, so final is 2. From 1, to 4: the old 4 now sits at 3, so final is 4. to -1 gives 0.
    if (to == from) return from;
    if (to < 0) return 0;
    return to < from ? to + 1 : to;
}

template <typename T>
void MoveEntry(std::vector<T>& table, std::int32_t from, std::int32_t final)
{
    // from and final must both lie inside the table. final is a position in the table with the
    // entry already removed, so erasing first and then inserting puts the entry exactly there.
    if (from == final) return;
    T moved = std::move(table[static_cast<std::size_t>(from)]);
    table.erase(table.begin() + from);
    table.insert(table.begin() + final, std::move(moved));
}

bool InRange(std::int32_t index, std::int32_t size) { return index >= 0 && index < size; }

// The tag at a position holds the original index of the record now there, so the position where
// `original` is found is its current index. Tags of -1 never match, because callers pass only
// non-negative originals.
std::int32_t ResolveIn(const std::vector<std::int32_t>& tags, std::int32_t original)
{
    const auto found = std::find(tags.begin(), tags.end(), original);
    return found == tags.end() ? -1 : static_cast<std::int32_t>(found - tags.begin());
}

// Lists the plots' units in order of first appearance, each unit once. The position in this list
// becomes the sub-window or axis order of structures 1 and 2.
std::vector<CTVRString> DistinctUnits(const CTVRDisplaySettings& settings)
{
    std::vector<CTVRString> units;
    for (const CTVRPlotSettings& plot : settings.Plots) {
        if (std::find(units.begin(), units.end(), plot.Unit) == units.end()) units.push_back(plot.Unit);
    }
    return units;
}

// Narrows to the int16 YIndex. A failed add (-1) and any value above 32767 both become -1, which
// the range checks treat as no axis.
std::int16_t ToYIndex(std::int32_t axis)
{
    return axis >= 0 && axis <= 32767 ? static_cast<std::int16_t>(axis) : -1;
}

}  // namespace

// ---- tags ----

void CTVRStructureTags::Reset(const CTVRDisplaySettings& settings, const std::vector<bool>& expanded)
{
    // Each list becomes 0..n-1, so before any move every record's tag equals its own index.
    auto fill = [](std::vector<std::int32_t>& tags, std::int32_t count) {
        tags.resize(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i) tags[static_cast<std::size_t>(i)] = i;
    };
    fill(windows, Size(expanded));
    fill(axes, Size(settings.YAxes));
    fill(plots, Size(settings.Plots));
}

// The id's range picks the tag list, and the offset is rebased onto the current position. Example:
// axis tags {2,0,1} after axis 2 moved to the front resolve original 10002 to 10000.
std::int32_t CTVRStructureTags::Resolve(std::int32_t originalId) const
{
    if (originalId < 0) return -1;
    if (originalId < kStructAxisIdBase) return ResolveIn(windows, originalId);
    if (originalId < kStructPlotIdBase) {
        const std::int32_t axis = ResolveIn(axes, originalId - kStructAxisIdBase);
        return axis < 0 ? -1 : kStructAxisIdBase + axis;
    }
    const std::int32_t plot = ResolveIn(plots, originalId - kStructPlotIdBase);
    return plot < 0 ? -1 : kStructPlotIdBase + plot;
}

// ---- queries ----

bool IsStructurePlotHidden(const CTVRPlotSettings& plot) { return plot.Visible == 3 || plot.Visible == 4; }

// A null record, or a YIndex outside the axis table, gives -1. So a plot with YIndex -1 counts as
// having no axis.
std::int32_t StructurePlotAxis(const CTVRDisplaySettings& settings, std::int32_t plot)
{
    const CTVRPlotSettings* record = settings.GetPlotAt(plot);
    if (record == nullptr || !InRange(record->YIndex, Size(settings.YAxes))) return -1;
    return record->YIndex;
}

std::int32_t StructureAxisWindow(const CTVRDisplaySettings& settings, const std::vector<bool>& expanded,
                                 std::int32_t axis)
{
    const CTVRYAxisSettings* record = settings.GetYAxisAt(axis);
    if (record == nullptr || !InRange(record->SubIndex, Size(expanded))) return -1;
    return record->SubIndex;
}

// Each link is checked separately. A plot whose axis is missing, or whose axis names no existing
// sub-window, yields -1 here.
std::int32_t StructureWindowOfId(const CTVRDisplaySettings& settings, const std::vector<bool>& expanded,
                                 std::int32_t id)
{
    if (id < 0) return -1;
    if (id < kStructAxisIdBase) return InRange(id, Size(expanded)) ? id : -1;
    if (id < kStructPlotIdBase) return StructureAxisWindow(settings, expanded, id - kStructAxisIdBase);
    return StructureAxisWindow(settings, expanded, StructurePlotAxis(settings, id - kStructPlotIdBase));
}

bool IsStructureIdValid(const CTVRDisplaySettings& settings, const std::vector<bool>& expanded,
                        std::int32_t id)
{
    if (id < 0) return false;
    if (id < kStructAxisIdBase) return InRange(id, Size(expanded));
    if (id < kStructPlotIdBase) return InRange(id - kStructAxisIdBase, Size(settings.YAxes));
    return InRange(id - kStructPlotIdBase, Size(settings.Plots));
}

// ---- labels ----

CTVRString StructurePlotLabel(const CTVRPlotSettings& plot, bool showGroup)
{
    // With no group, or group display turned off, the label is just the name.
    if (!showGroup || plot.Group.IsEmpty()) return plot.Name;
    CTVRString label = plot.Group;
    label += ": ";
    label += plot.Name;
    return label;
}

CTVRString StructureAxisLabel(const CTVRYAxisSettings& axis)
{
    CTVRString label;
    if (axis.AxisAuto) {
        label = "auto ";
    } else {
        label += axis.MinValue;
        label += " ... ";
        label += axis.MaxValue;
        label += " ";
    }
    if (!axis.Unit.IsEmpty()) {
        label += "[";
        label += axis.Unit;
        label += "]";
    }
    return label;
}

std::vector<std::int32_t> StructureWindowPlots(const CTVRDisplaySettings& settings, std::int32_t window)
{
    std::vector<std::int32_t> plots;
    // StructurePlotAxis checks the axis index first, so YAxes is never indexed with a broken
    // YIndex.
    for (std::int32_t k = 0; k < Size(settings.Plots); ++k) {
        const std::int32_t axis = StructurePlotAxis(settings, k);
        if (axis >= 0 && settings.YAxes[static_cast<std::size_t>(axis)].SubIndex == window)
            plots.push_back(k);
    }
    return plots;
}

CTVRString StructureWindowLabel(const CTVRDisplaySettings& settings, const std::vector<std::int32_t>& plots,
                                bool showGroup, const std::function<std::int32_t(const CTVRString&)>& measure,
                                std::int32_t clientWidth)
{
    CTVRString text;
    for (const std::int32_t k : plots) {
        const CTVRPlotSettings* record = settings.GetPlotAt(k);
        if (record == nullptr || IsStructurePlotHidden(*record)) continue;
        const CTVRPlotSettings& plot = *record;
        // The text before this plot is kept so a plot that overflows can be taken out again.
        // Example: with clientWidth 200, a text measuring 120 fits (190); the next one measuring
        // 150 needs 220, so the label falls back and gets ", ...". If the first plot already
        // overflows, the result is empty.
        const CTVRString before = text;
        if (!text.IsEmpty()) text += ", ";
        text += StructurePlotLabel(plot, showGroup);
        if (clientWidth < measure(text) + 70) {
            text = before;
            if (!text.IsEmpty()) text += ", ...";
            break;
        }
    }
    return text;
}

// ---- structures ----

void ApplyWindowStructure(CTVRDisplaySettings& settings, std::vector<bool>& expanded, std::int32_t structure)
{
    // Any other value, 0 included, leaves the settings and the flags untouched. 1-4 throw away all
    // existing axes and flags before rebuilding them.
    if (structure < 1 || structure > 4) return;
    expanded.clear();
    settings.ClearYAxes();
    if (structure == 1 || structure == 2) {
        // Structure 1 pushes one flag per unit and puts unit i's axis on sub-window i. Structure 2
        // pushes a single flag and puts every axis on sub-window 0. Plots of the unit then take
        // the new axis index.
        const std::vector<CTVRString> units = DistinctUnits(settings);
        if (structure == 2) expanded.push_back(false);
        for (std::int32_t i = 0; i < Size(units); ++i) {
            const CTVRString& unit = units[static_cast<std::size_t>(i)];
            if (structure == 1) expanded.push_back(false);
            const std::int32_t axis = settings.AddYAxisForUnit(structure == 1 ? i : 0, unit);
            for (CTVRPlotSettings& plot : settings.Plots) {
                if (plot.Unit == unit) plot.YIndex = ToYIndex(axis);
            }
        }
    } else {
        // Structures 3 and 4 do the same per plot instead of per unit: sub-window k for 4,
        // sub-window 0 for 3.
        if (structure == 3) expanded.push_back(false);
        for (std::int32_t k = 0; k < Size(settings.Plots); ++k) {
            CTVRPlotSettings& plot = settings.Plots[static_cast<std::size_t>(k)];
            if (structure == 4) expanded.push_back(false);
            plot.YIndex = ToYIndex(settings.AddYAxisForUnit(structure == 4 ? k : 0, plot.Unit));
        }
    }
    // The axis table is sorted by sub-window after the rebuild.
    settings.SortYAxesBySubIndex();
}

std::int32_t InsertStructureWindow(CTVRDisplaySettings& settings, std::vector<bool>& expanded,
                                   std::int32_t reference)
{
    // With no sub-windows the clamp gives -1, so the new one goes to index 0. Renumbering runs
    // from the top down so an axis moved to i+1 is not moved again. Example: count 3, reference 0
    // turns 2→3, then 1→2, and returns 1.
    const std::int32_t count = Size(expanded);
    reference = std::clamp(reference, -1, count - 1);
    for (std::int32_t i = count - 1; i > reference; --i) settings.ReplaceYAxisSubIndex(i, i + 1);
    expanded.insert(expanded.begin() + (reference + 1), true);
    settings.SortYAxesBySubIndex();
    return reference + 1;
}

std::int32_t InsertStructureYAxis(CTVRDisplaySettings& settings, std::vector<bool>& expanded,
                                  std::int32_t selectedId)
{
    // target is the table position the new axis should end up at. For an axis or plot id it is
    // directly after that axis. For a sub-window id it is at that sub-window's first axis, or 0
    // when it has none.
    std::int32_t window = -1;
    std::int32_t target = 0;
    if (selectedId >= kStructAxisIdBase) {
        const std::int32_t axis = selectedId >= kStructPlotIdBase
                                      ? StructurePlotAxis(settings, selectedId - kStructPlotIdBase)
                                      : selectedId - kStructAxisIdBase;
        window = StructureAxisWindow(settings, expanded, axis);
        target = axis + 1;
    } else if (InRange(selectedId, Size(expanded))) {
        window = selectedId;
        target = std::max(settings.FindYAxisBySubIndex(window), 0);
    }
    if (window < 0) return -1;

    CTVRYAxisSettings added;
    added.Expanded = true;
    const std::int32_t index = settings.AddYAxis(&added, window);
    if (index < 0) return -1;
    // Moving to target-1 places the new axis directly before the record at target, or at the front
    // when target is 0.
    MoveStructureYAxis(settings, index, target - 1, window);
    expanded[static_cast<std::size_t>(window)] = true;

    // Where the stable sort by sub-window puts it.
    std::int32_t sorted = 0;
    // Axes of lower sub-windows, plus this sub-window's axes before target, precede the new axis
    // after the stable sort. That count is therefore its index once sorted.
    for (std::int32_t j = 0; j < Size(settings.YAxes); ++j) {
        const std::int32_t sub = settings.YAxes[static_cast<std::size_t>(j)].SubIndex;
        if (sub < window || (sub == window && j < target)) ++sorted;
    }
    settings.SortYAxesBySubIndex();
    return sorted;
}

// ---- moves ----

void MoveStructureYAxis(CTVRDisplaySettings& settings, std::int32_t from, std::int32_t to,
                        std::int32_t window, CTVRStructureTags* tags)
{
    const std::int32_t count = Size(settings.YAxes);
    // to may be -1, meaning the front.
    if (!InRange(from, count) || to < -1 || to >= count) return;
    const std::int32_t final = FinalIndex(from, to);
    if (final != from) {
        MoveEntry(settings.YAxes, from, final);
        for (CTVRPlotSettings& plot : settings.Plots) {
            // Plots follow their axis to its new index. Plots whose YIndex was already outside the
            // table are left as they were.
            if (InRange(plot.YIndex, count)) plot.YIndex = ToYIndex(Shifted(plot.YIndex, from, final));
        }
        // Tags move only while their list is as long as the table, i.e. still in step with it.
        if (tags != nullptr && Size(tags->axes) == count) MoveEntry(tags->axes, from, final);
    }
    // Set even when the order does not change, so a drop can move an axis to another sub-window
    // without reordering it.
    settings.YAxes[static_cast<std::size_t>(final)].SubIndex = window;
}

void MoveStructurePlot(CTVRDisplaySettings& settings, std::int32_t from, std::int32_t to, std::int32_t axis,
                       CTVRStructureTags* tags)
{
    const std::int32_t count = Size(settings.Plots);
    if (!InRange(from, count) || to < -1 || to >= count) return;
    const std::int32_t final = FinalIndex(from, to);
    // Only the tags refer to plots by index, so nothing else needs renumbering.
    MoveEntry(settings.Plots, from, final);
    if (tags != nullptr && Size(tags->plots) == count) MoveEntry(tags->plots, from, final);
    settings.Plots[static_cast<std::size_t>(final)].YIndex = ToYIndex(axis);
}

void MoveStructureWindow(CTVRDisplaySettings& settings, std::vector<bool>& expanded, std::int32_t from,
                         std::int32_t to, CTVRStructureTags* tags)
{
    const std::int32_t count = Size(expanded);
    if (!InRange(from, count) || to < -1 || to >= count) return;
    const std::int32_t final = FinalIndex(from, to);
    if (final == from) return;
    MoveEntry(expanded, from, final);
    for (CTVRYAxisSettings& axis : settings.YAxes) {
        // Each axis keeps its sub-window as that sub-window changes index. Axes with a broken
        // SubIndex are not touched.
        if (InRange(axis.SubIndex, count)) axis.SubIndex = Shifted(axis.SubIndex, from, final);
    }
    if (tags != nullptr && Size(tags->windows) == count) MoveEntry(tags->windows, from, final);
}

bool MoveStructureItem(CTVRDisplaySettings& settings, std::vector<bool>& expanded, std::int32_t draggedId,
                       std::int32_t targetId, CTVRStructureTags* tags)
{
    if (draggedId == targetId || !IsStructureIdValid(settings, expanded, draggedId) ||
        !IsStructureIdValid(settings, expanded, targetId)) {
        return false;
    }
    const bool targetIsWindow = targetId < kStructAxisIdBase;
    const bool targetIsAxis = !targetIsWindow && targetId < kStructPlotIdBase;

    // A plot dropped onto a plot lands directly after it and takes that plot's axis.
    if (draggedId >= kStructPlotIdBase) {
        const std::int32_t plot = draggedId - kStructPlotIdBase;
        if (!targetIsWindow && !targetIsAxis) {
            const std::int32_t onto = targetId - kStructPlotIdBase;
            const std::int32_t axis = StructurePlotAxis(settings, onto);
            if (axis < 0) return false;
            MoveStructurePlot(settings, plot, onto, axis, tags);
            return true;
        }
        std::int32_t axis = -1;
        if (targetIsAxis) {
            axis = targetId - kStructAxisIdBase;
            // An axis without plots takes the unit of the first plot it gets.
            if (settings.FindPlotByYIndex(axis) < 0) {
                settings.YAxes[static_cast<std::size_t>(axis)].Unit =
                    settings.Plots[static_cast<std::size_t>(plot)].Unit;
            }
        } else {
            // A plot dropped onto a sub-window goes to its first axis, creating one if the
            // sub-window has none.
            axis = settings.FindYAxisBySubIndex(targetId);
            if (axis < 0) {
                CTVRYAxisSettings added;
                added.Expanded = true;
                axis = settings.AddYAxis(&added, targetId);
                if (axis < 0) return false;
                // Adds a tag for the new axis so the axis tag list stays as long as the table, and
                // later moves still carry the tags along.
                if (tags != nullptr) tags->axes.push_back(-1);
            }
        }
        // The plot lands before the axis' first plot in the table, or at the front when the axis
        // has none. Example: first plot 5, dragged plot 8 → to 4 → final 5.
        const std::int32_t first = std::max(settings.FindPlotByYIndex(axis), 0);
        MoveStructurePlot(settings, plot, first - 1, axis, tags);
        return true;
    }

    if (draggedId >= kStructAxisIdBase) {
        const std::int32_t axis = draggedId - kStructAxisIdBase;
        // An axis dropped onto a sub-window goes before that sub-window's first axis. Dropped onto
        // an axis or plot, it goes after that axis and takes its sub-window.
        if (targetIsWindow) {
            const std::int32_t first = std::max(settings.FindYAxisBySubIndex(targetId), 0);
            MoveStructureYAxis(settings, axis, first - 1, targetId, tags);
            return true;
        }
        const std::int32_t onto = targetIsAxis ? targetId - kStructAxisIdBase
                                               : StructurePlotAxis(settings, targetId - kStructPlotIdBase);
        const std::int32_t window = StructureAxisWindow(settings, expanded, onto);
        if (window < 0) return false;
        MoveStructureYAxis(settings, axis, onto, window, tags);
        return true;
    }

    // A sub-window lands after the sub-window holding the target, whatever kind of id the target
    // is.
    const std::int32_t window = StructureWindowOfId(settings, expanded, targetId);
    if (window < 0) return false;
    MoveStructureWindow(settings, expanded, draggedId, window, tags);
    return true;
}

std::int32_t MoveStructureItems(CTVRDisplaySettings& settings, std::vector<bool>& expanded,
                                const std::vector<std::int32_t>& draggedIds, std::int32_t targetId)
{
    // Tags are reset only once, so every id is matched to the record the tree showed. The target
    // is resolved again on each pass, because earlier moves shift its index.
    CTVRStructureTags tags;
    tags.Reset(settings, expanded);
    std::int32_t moves = 0;
    for (const std::int32_t original : draggedIds) {
        if (original == targetId) continue;
        const std::int32_t dragged = tags.Resolve(original);
        const std::int32_t target = tags.Resolve(targetId);
        // Ids that no longer resolve to a record are skipped, and no move is counted for them.
        if (dragged < 0 || target < 0) continue;
        if (MoveStructureItem(settings, expanded, dragged, target, &tags)) ++moves;
    }
    settings.SortYAxesBySubIndex();
    return moves;
}
