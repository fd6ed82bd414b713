/*
 * Checks the structure edits on settings built by MakeSettings, which takes each Y axis as
 * sub-window and unit and each plot as name, unit, axis index and an optional fourth value. Each
 * test edits a fresh settings object together with a vector of per-sub-window expanded flags,
 * whose length the edits use as the window count. The helpers below flatten the tables so that
 * whole orders can be compared at once. Item ids follow the tree's scheme: a plain number is a
 * sub-window, kStructAxisIdBase plus an index is a Y axis, and kStructPlotIdBase plus an index is
 * a plot.
 */
#include "curvewnd/structure_edit.h"

#include "tests/display_settings_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tvr::test::MakeSettings;
using tvr::test::PlotSpec;

// Plot names in table order, so that a test sees where a moved plot ended up in the table.
std::vector<std::string> PlotNames(const CTVRDisplaySettings& settings)
{
    std::vector<std::string> names;
    for (const CTVRPlotSettings& plot : settings.Plots) names.emplace_back(plot.Name.View());
    return names;
}

// Each plot's YIndex in table order; together with AxisUnits it shows which axis a plot now hangs
// on after axes were renumbered.
std::vector<std::int32_t> PlotAxes(const CTVRDisplaySettings& settings)
{
    std::vector<std::int32_t> axes;
    for (const CTVRPlotSettings& plot : settings.Plots) axes.push_back(plot.YIndex);
    return axes;
}

// Each Y axis's SubIndex in table order, that is, the sub-window every axis sits in.
std::vector<std::int32_t> AxisWindows(const CTVRDisplaySettings& settings)
{
    std::vector<std::int32_t> windows;
    for (const CTVRYAxisSettings& axis : settings.YAxes) windows.push_back(axis.SubIndex);
    return windows;
}

// Each Y axis's unit in table order; a new axis shows up as an empty unit.
std::vector<std::string> AxisUnits(const CTVRDisplaySettings& settings)
{
    std::vector<std::string> units;
    for (const CTVRYAxisSettings& axis : settings.YAxes) units.emplace_back(axis.Unit.View());
    return units;
}

// Ready-made structures 1 to 4 rebuild the axes from the plots' units and drop the old axes;
// structure 0 leaves everything alone.
TEST(StructureEditTest, ReadyMadeStructuresOfTwoUnits)
{
    struct Case {
        std::int32_t structure;
        std::size_t windows;
        std::vector<std::int32_t> axisWindows;
        std::vector<std::string> axisUnits;
        std::vector<std::int32_t> plotAxes;
    };
    // Trace for structure 1: the plots carry units V, V, A, so one V axis goes to window 0 and one
    // A axis to window 1, and plots u1 and u2 point at axis 0 while i points at axis 1. Structures
    // 3 and 4 give every plot its own axis instead.
    const Case cases[] = {
        {1, 2, {0, 1}, {"V", "A"}, {0, 0, 1}},
        {2, 1, {0, 0}, {"V", "A"}, {0, 0, 1}},
        {3, 1, {0, 0, 0}, {"V", "V", "A"}, {0, 1, 2}},
        {4, 3, {0, 1, 2}, {"V", "V", "A"}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.structure);
        CTVRDisplaySettings settings =
            MakeSettings({{0, "x"}, {0, "y"}}, {{"u1", "V", 1}, {"u2", "V", 0}, {"i", "A", 1}});
        // Four flags, all true, against at most three windows: the check below shows that the
        // flags are resized to the new window count and all cleared.
        std::vector<bool> expanded{true, true, true, true};
        // One expanded axis, so that the loop at the end proves the axis flags are reset as well.
        settings.YAxes[0].Expanded = true;
        ApplyWindowStructure(settings, expanded, c.structure);
        EXPECT_EQ(expanded, std::vector<bool>(c.windows, false));
        EXPECT_EQ(AxisWindows(settings), c.axisWindows);
        EXPECT_EQ(AxisUnits(settings), c.axisUnits);
        EXPECT_EQ(PlotAxes(settings), c.plotAxes);
        // The plot table keeps its order whatever the structure; only the YIndex values change.
        EXPECT_EQ(PlotNames(settings), (std::vector<std::string>{"u1", "u2", "i"}));
        for (const CTVRYAxisSettings& axis : settings.YAxes) EXPECT_FALSE(axis.Expanded);
    }

    // Structure 0 is not a ready-made layout: the old axis "x" and the true flag must survive
    // untouched.
    CTVRDisplaySettings settings = MakeSettings({{0, "x"}}, {{"u1", "V", 0}});
    std::vector<bool> expanded{true};
    ApplyWindowStructure(settings, expanded, 0);
    EXPECT_EQ(AxisUnits(settings), std::vector<std::string>{"x"});
    EXPECT_EQ(expanded, std::vector<bool>{true});
}

// The new window is placed right after the reference window, and every later window moves up by
// one.
TEST(StructureEditTest, NewWindowGoesDirectlyAfterTheReference)
{
    // Sub-windows 0, 1, 2 with one axis each.
    CTVRDisplaySettings settings = MakeSettings({{0, "a"}, {1, "b"}, {2, "c"}}, {{"p", "b", 1}});
    std::vector<bool> expanded{false, true, false};
    // Window 0 is the reference, so the new window gets index 1; the old windows 1 and 2 become 2
    // and 3, and their axes follow.
    EXPECT_EQ(InsertStructureWindow(settings, expanded, 0), 1);
    // The new window's flag is inserted as true, while the others keep their values in their
    // shifted slots.
    EXPECT_EQ(expanded, (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(AxisWindows(settings), (std::vector<std::int32_t>{0, 2, 3}));
    EXPECT_EQ(AxisUnits(settings), (std::vector<std::string>{"a", "b", "c"}));
    // The plot keeps axis index 1: inserting a window renumbers only SubIndex, never the axis
    // table.
    EXPECT_EQ(PlotAxes(settings), std::vector<std::int32_t>{1});

    // Without a reference (the last one) and in an empty structure.
    EXPECT_EQ(InsertStructureWindow(settings, expanded, 3), 4);
    EXPECT_EQ(expanded.size(), 5u);
    CTVRDisplaySettings empty;
    std::vector<bool> none;
    // With no windows and reference -1 the new window becomes window 0, with one expanded flag.
    EXPECT_EQ(InsertStructureWindow(empty, none, -1), 0);
    EXPECT_EQ(none, std::vector<bool>{true});
}

// InsertStructureYAxis places the new axis by the selected id and returns its index in the axis
// table, or -1 with nothing changed.
TEST(StructureEditTest, NewYAxisLandsWhereTheSelectionSays)
{
    struct Case {
        const char* what;
        std::int32_t selectedId;
        std::int32_t expectedIndex;
        std::vector<std::string> units;  // "" for the new axis
        std::vector<std::int32_t> windows;
    };
    // Window 0: axes a, b; window 1: axis c; window 2: empty. Plot p on b.
    const Case cases[] = {
        {"after a, before b", kStructAxisIdBase + 0, 1, {"a", "", "b", "c"}, {0, 0, 0, 1}},
        {"after the plot's axis b", kStructPlotIdBase + 0, 2, {"a", "b", "", "c"}, {0, 0, 0, 1}},
        {"before the first axis of window 1", 1, 2, {"a", "b", "", "c"}, {0, 0, 1, 1}},
        {"the only axis of empty window 2", 2, 3, {"a", "b", "c", ""}, {0, 0, 1, 2}},
        {"a bad id", kStructAxisIdBase + 7, -1, {"a", "b", "c"}, {0, 0, 1}},
    };
    // Each case starts from the same three axes with three flags, so window 2 exists only through
    // its flag and has no axis.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTVRDisplaySettings settings = MakeSettings({{0, "a"}, {0, "b"}, {1, "c"}}, {{"p", "b", 1}});
        std::vector<bool> expanded{false, false, false};
        const std::int32_t added = InsertStructureYAxis(settings, expanded, c.selectedId);
        EXPECT_EQ(added, c.expectedIndex);
        EXPECT_EQ(AxisUnits(settings), c.units);
        EXPECT_EQ(AxisWindows(settings), c.windows);
        // On success the new axis and its window are expanded, and plot p still points at axis "b"
        // even when the insert moved b to a higher index.
        if (added >= 0) {
            EXPECT_TRUE(settings.YAxes[static_cast<std::size_t>(added)].Expanded);
            EXPECT_TRUE(
                expanded[static_cast<std::size_t>(settings.YAxes[static_cast<std::size_t>(added)].SubIndex)]);
            EXPECT_EQ(settings.YAxes[static_cast<std::size_t>(settings.Plots[0].YIndex)].Unit, "b");
        }
    }
}

// The dragged ids are resolved to records before anything moves, so a second dragged plot is still
// found after the first one shifted the table.
TEST(StructureEditTest, DropsMoveRecordsResolvedBeforeTheFirstMove)
{
    struct Case {
        const char* what;
        std::vector<std::int32_t> dragged;
        std::int32_t target;
        std::vector<std::string> plots;
        std::vector<std::int32_t> plotAxes;
        std::vector<std::string> axisUnits;
        std::vector<std::int32_t> axisWindows;
        std::vector<bool> expanded;
    };
    // Window 0: axis V (plots v1, v2, v3); window 1: axis A (plot a1), axis bar (no plot); window 2: no axis.
    const std::int32_t p = kStructPlotIdBase;
    const std::int32_t y = kStructAxisIdBase;
    // The expectations in trace: dropping v1 on a1 puts v1 right after a1 on a1's axis; dropping
    // v1 and v2 puts each right after a1 in turn, so v2, dropped later, ends nearer to a1. A plot
    // dropped on a window without an axis gets a new axis with an empty unit there.
    const Case cases[] = {
        {"plot after plot",
         {p + 0},
         p + 3,
         {"v2", "v3", "a1", "v1"},
         {0, 0, 1, 1},
         {"V", "A", "bar"},
         {0, 1, 1},
         {false, true, false}},
        {"two plots at once keep their records",
         {p + 0, p + 1},
         p + 3,
         {"v3", "a1", "v2", "v1"},
         {0, 1, 1, 1},
         {"V", "A", "bar"},
         {0, 1, 1},
         {false, true, false}},
        {"plot onto an empty axis gives it its unit",
         {p + 1},
         y + 2,
         {"v1", "v3", "v2", "a1"},
         {0, 0, 2, 1},
         {"V", "A", "V"},
         {0, 1, 1},
         {false, true, false}},
        {"plot onto a window without axis",
         {p + 3},
         2,
         {"v1", "v2", "v3", "a1"},
         {0, 0, 0, 3},
         {"V", "A", "bar", ""},
         {0, 1, 1, 2},
         {false, true, false}},
        {"axis onto a window goes first there",
         {y + 2},
         0,
         {"v1", "v2", "v3", "a1"},
         {1, 1, 1, 2},
         {"bar", "V", "A"},
         {0, 0, 1},
         {false, true, false}},
        {"axis onto a plot goes after the plot's axis",
         {y + 0},
         p + 3,
         {"v1", "v2", "v3", "a1"},
         {1, 1, 1, 0},
         {"A", "V", "bar"},
         {1, 1, 1},
         {false, true, false}},
        {"window onto a window",
         {0},
         1,
         {"a1", "v1", "v2", "v3"},
         {0, 2, 2, 2},
         {"A", "bar", "V"},
         {0, 0, 1},
         {true, false, false}},
        {"window onto a plot of another window",
         {0},
         p + 3,
         {"a1", "v1", "v2", "v3"},
         {0, 2, 2, 2},
         {"A", "bar", "V"},
         {0, 0, 1},
         {true, false, false}},
        {"an item onto itself",
         {p + 1},
         p + 1,
         {"v1", "v2", "v3", "a1"},
         {0, 0, 0, 1},
         {"V", "A", "bar"},
         {0, 1, 1},
         {false, true, false}},
    };
    // Every case starts from the same settings: three V plots on axis V in window 0, plot a1 on
    // axis A, and axes A and bar in window 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTVRDisplaySettings settings =
            MakeSettings({{0, "V"}, {1, "A"}, {1, "bar"}},
                         {{"v1", "V", 0}, {"v2", "V", 0}, {"v3", "V", 0}, {"a1", "A", 1}});
        std::vector<bool> expanded{false, true, false};
        MoveStructureItems(settings, expanded, c.dragged, c.target);
        EXPECT_EQ(PlotNames(settings), c.plots);
        EXPECT_EQ(PlotAxes(settings), c.plotAxes);
        EXPECT_EQ(AxisUnits(settings), c.axisUnits);
        EXPECT_EQ(AxisWindows(settings), c.axisWindows);
        // The flags follow their windows: when window 0 is moved behind window 1, the true flag
        // moves to slot 0 with the former window 1.
        EXPECT_EQ(expanded, c.expanded);
    }
}

// Ids and indexes that point at no table entry or at a window beyond the flags must make every
// edit refuse and leave the tables as they are.
TEST(StructureEditTest, BrokenIndexesAreNeverFollowed)
{
    // A plot naming no axis, an axis on a sub-window beyond the flags.
    CTVRDisplaySettings settings = MakeSettings({{0, "V"}, {5, "A"}}, {{"v", "V", 0}, {"lost", "X", 9}});
    std::vector<bool> expanded{false};
    const std::int32_t p = kStructPlotIdBase;
    const std::int32_t y = kStructAxisIdBase;
    // Each of these four moves touches either plot 1 on missing axis 9, axis 1 on window 5 beyond
    // the single flag, or plot 7, which does not exist.
    EXPECT_FALSE(MoveStructureItem(settings, expanded, p + 0, p + 1));  // target plot without axis
    EXPECT_FALSE(MoveStructureItem(settings, expanded, y + 0, y + 1));  // target axis outside the windows
    EXPECT_FALSE(MoveStructureItem(settings, expanded, 0, p + 1));
    EXPECT_FALSE(MoveStructureItem(settings, expanded, p + 7, 0));
    EXPECT_EQ(InsertStructureYAxis(settings, expanded, p + 1), -1);
    EXPECT_EQ(PlotAxes(settings), (std::vector<std::int32_t>{0, 9}));
    EXPECT_EQ(AxisWindows(settings), (std::vector<std::int32_t>{0, 5}));
    // Only plot v lies in window 0; plot "lost" belongs to no window because its axis is missing.
    EXPECT_EQ(StructureWindowPlots(settings, 0), std::vector<std::int32_t>{0});

    // Moves with indexes outside the tables change nothing.
    MoveStructureYAxis(settings, 2, 0, 0);
    MoveStructurePlot(settings, 0, 5, 0);
    MoveStructureWindow(settings, expanded, 0, 1);
    EXPECT_EQ(PlotNames(settings), (std::vector<std::string>{"v", "lost"}));
}

// An auto axis is labelled "auto [unit]", a fixed one "min ... max [unit]"; a plot gets its group
// in front only when groups are shown and the group is not empty.
TEST(StructureEditTest, Labels)
{
    CTVRYAxisSettings axis;
    axis.Unit = "V";
    EXPECT_EQ(StructureAxisLabel(axis), "auto [V]");
    axis.AxisAuto = false;
    axis.MinValue = 0;
    axis.MaxValue = 10;
    axis.Unit = "bar";
    EXPECT_EQ(StructureAxisLabel(axis), "0 ... 10 [bar]");
    axis.MinValue = -0.5;
    axis.Unit = "";
    // With an empty unit the brackets go away, but the space before them stays.
    EXPECT_EQ(StructureAxisLabel(axis), "-0.5 ... 10 ");

    CTVRPlotSettings plot;
    plot.Name = "n";
    plot.Group = "g";
    EXPECT_EQ(StructurePlotLabel(plot, true), "g: n");
    EXPECT_EQ(StructurePlotLabel(plot, false), "n");
    plot.Group = "";
    EXPECT_EQ(StructurePlotLabel(plot, true), "n");

    // Widths by character count: every label that no longer fits ends the list with ", ...".
    const CTVRDisplaySettings settings = MakeSettings(
        {{0, "V"}}, {{"alpha", "V", 0}, {"hidden", "V", 0, 3}, {"beta", "V", 0}, {"gamma", "V", 0}});
    // Ten units per character, so "alpha, beta, gamma" (18 characters) measures 180.
    const auto measure = [](const CTVRString& text) { return text.GetLength() * 10; };
    const std::vector<std::int32_t> plots = StructureWindowPlots(settings, 0);
    struct Case {
        std::int32_t width;
        const char* label;
    };
    // Each width sits on an edge: 70 + 180 still fits all three names, one less drops gamma; 70 +
    // 50 fits only "alpha" (50), and one less fits nothing, so the label is empty.
    for (const Case& c :
         {Case{1000, "alpha, beta, gamma"}, Case{70 + 180, "alpha, beta, gamma"},
          Case{70 + 179, "alpha, beta, ..."}, Case{70 + 50, "alpha, ..."}, Case{70 + 49, ""}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(StructureWindowLabel(settings, plots, false, measure, c.width), c.label);
    }
}

}  // namespace
