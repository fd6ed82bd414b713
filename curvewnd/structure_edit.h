// The edits of the window structure page as plain functions over a working copy of the display settings
// and the list of expanded flags, one per sub-window (its length is the number of sub-windows): the
// ready-made structures, new sub-windows and Y axes, and the moves behind a drop.
//
// Tree item ids: sub-window i is i, Y axis j (index in the Y axis table) 10000 + j, plot k 20000 + k.
// Indexes from the settings (YIndex, SubIndex) are range-checked wherever they are followed.
#pragma once

#include "foundation/string.h"
#include "model/display_settings.h"

#include <cstdint>
#include <functional>
#include <vector>

inline constexpr std::int32_t kStructAxisIdBase = 10000;
inline constexpr std::int32_t kStructPlotIdBase = 20000;

// Identity tags that follow the sub-windows, axes and plots through the moves, so that a list of tree ids
// can be resolved to the same records after earlier moves changed the indexes. A record added during the
// moves gets the tag -1.
struct CTVRStructureTags {
    std::vector<std::int32_t> windows;
    std::vector<std::int32_t> axes;
    std::vector<std::int32_t> plots;

    // Tags = the current indexes.
    void Reset(const CTVRDisplaySettings& settings, const std::vector<bool>& expanded);
    // The current tree id of the record the original id named; -1 when there is none.
    std::int32_t Resolve(std::int32_t originalId) const;
};

// Plots unticked in the channel tree (Visible 3 or 4) are left out of the page.
bool IsStructurePlotHidden(const CTVRPlotSettings& plot);
// The plot's axis index when it names an existing axis, else -1.
std::int32_t StructurePlotAxis(const CTVRDisplaySettings& settings, std::int32_t plot);
// The axis' sub-window when it lies inside the expanded flags, else -1.
std::int32_t StructureAxisWindow(const CTVRDisplaySettings& settings, const std::vector<bool>& expanded,
                                 std::int32_t axis);
// The sub-window of a tree id (itself, an axis' or a plot's); -1 when the chain is broken.
std::int32_t StructureWindowOfId(const CTVRDisplaySettings& settings, const std::vector<bool>& expanded,
                                 std::int32_t id);
// True when the id names an existing sub-window, axis or plot.
bool IsStructureIdValid(const CTVRDisplaySettings& settings, const std::vector<bool>& expanded,
                        std::int32_t id);

// Labels of the tree: the plot's Name, with "Group: " before it when group names are shown and the plot
// has one; an axis "auto " or "min ... max ", then "[unit]" when it has a unit.
CTVRString StructurePlotLabel(const CTVRPlotSettings& plot, bool showGroup);
CTVRString StructureAxisLabel(const CTVRYAxisSettings& axis);
// The plots of a sub-window (those whose axis lies on it), in table order, hidden ones included.
std::vector<std::int32_t> StructureWindowPlots(const CTVRDisplaySettings& settings, std::int32_t window);
// The labels of the shown ones of those plots joined by ", ", cut before the first plot after which the
// text no longer fits (clientWidth < measured width + 70) and then ended by ", ..." (unless nothing fits).
CTVRString StructureWindowLabel(const CTVRDisplaySettings& settings, const std::vector<std::int32_t>& plots,
                                bool showGroup, const std::function<std::int32_t(const CTVRString&)>& measure,
                                std::int32_t clientWidth);

// Structures: 0 free (nothing), 1 one sub-window per unit, 2 one sub-window with one axis per unit,
// 3 one sub-window with one axis per plot, 4 one sub-window and axis per plot. 1-4 rebuild the axes and the
// flags (all collapsed) and sort the axes by sub-window.
void ApplyWindowStructure(CTVRDisplaySettings& settings, std::vector<bool>& expanded, std::int32_t structure);

// A new, empty, expanded sub-window directly after sub-window `reference` (-1: at the front); the later
// sub-windows' axes move one on. Sorts the axes. Returns the new sub-window's index.
std::int32_t InsertStructureWindow(CTVRDisplaySettings& settings, std::vector<bool>& expanded,
                                   std::int32_t reference);
// A new default Y axis for the selected tree id: directly after the axis of an axis or plot id, or before
// the first axis of a sub-window id (the only one when it has none). Expands the sub-window and sorts the
// axes. Returns the new axis' index, -1 when nothing was added (bad id, full table).
std::int32_t InsertStructureYAxis(CTVRDisplaySettings& settings, std::vector<bool>& expanded,
                                  std::int32_t selectedId);

// The moves. `to` names the record after which the moved one lands (-1: the front); to == from leaves the
// order. Out-of-range indexes change nothing. Tags, when given, follow the records.
// The axis keeps its plots (their YIndex follow the renumbering) and gets SubIndex `window`.
void MoveStructureYAxis(CTVRDisplaySettings& settings, std::int32_t from, std::int32_t to,
                        std::int32_t window, CTVRStructureTags* tags = nullptr);
// The plot gets YIndex `axis`.
void MoveStructurePlot(CTVRDisplaySettings& settings, std::int32_t from, std::int32_t to, std::int32_t axis,
                       CTVRStructureTags* tags = nullptr);
// The sub-window's flag moves; every axis stays with its sub-window.
void MoveStructureWindow(CTVRDisplaySettings& settings, std::vector<bool>& expanded, std::int32_t from,
                         std::int32_t to, CTVRStructureTags* tags = nullptr);
// One dragged item dropped onto a target, both current tree ids. False when nothing could be done (same
// id, a broken index chain).
bool MoveStructureItem(CTVRDisplaySettings& settings, std::vector<bool>& expanded, std::int32_t draggedId,
                       std::int32_t targetId, CTVRStructureTags* tags = nullptr);
// The dragged ids and the target as the tree showed them, each resolved to its record before the first
// move, then moved in list order; sorts the axes afterwards. Returns the number of moves done.
std::int32_t MoveStructureItems(CTVRDisplaySettings& settings, std::vector<bool>& expanded,
                                const std::vector<std::int32_t>& draggedIds, std::int32_t targetId);
