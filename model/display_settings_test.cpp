/*
 * Checks CTVRDisplaySettings and its plot records with gtest, one TEST per behaviour group:
 * defaults, equality, copying, appending, lookups, renumbering, font pruning and marker handling.
 * The helpers in the anonymous namespace build fonts, pictures, markers and plots that differ in
 * one field, so that each expectation can trace an index or value by hand. FilledSettings gives
 * every table one or two entries, and the copy and clearing tests start from it. Table indexes are
 * set either through the Add... operations or directly on the record fields, so both paths are
 * exercised.
 */
#include "model/display_settings.h"

#include "model/channel.h"
#include "platform/system_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Fonts that differ only in m_Height compare unequal, as the AddFont expectations show, so a
// height gives a cheap distinct font.
CTVRFont FontOfHeight(int32_t height)
{
    CTVRFont font;
    font.m_Height = height;
    return font;
}

// A width x height picture with every pixel set to fill. A zero width or height gives a picture
// without pixels, which AddBitmap refuses.
CTVRPixmap Picture(uint32_t width, uint32_t height, uint32_t fill)
{
    CTVRPixmap picture;
    picture.Create(width, height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) picture.SetPixel(int32_t(x), int32_t(y), fill);
    }
    return picture;
}

// Font is written straight into the record, so an out-of-table or negative index survives until
// something follows it.
CTVRMarkerSettings Marker(double value, int16_t font = -1, const char* text = "m")
{
    CTVRMarkerSettings marker;
    marker.Text = text;
    marker.Value = value;
    marker.Font = font;
    return marker;
}

// yIndex set here is overwritten when the plot goes through AddPlot, which stores its own yIndex
// argument.
CTVRPlotSettings NamedPlot(const char* name, int16_t yIndex = -1)
{
    CTVRPlotSettings plot;
    plot.Name = name;
    plot.YIndex = yIndex;
    return plot;
}

std::vector<int32_t> SubIndexes(const CTVRDisplaySettings& s)
{
    std::vector<int32_t> out;
    for (const auto& axis : s.YAxes) out.push_back(axis.SubIndex);
    return out;
}

std::vector<double> MarkerValues(const CTVRPlotSettings& plot)
{
    std::vector<double> out;
    for (const auto& marker : plot.Markers) out.push_back(marker.Value);
    return out;
}

// Settings with every table filled, for the copy tests.
CTVRDisplaySettings FilledSettings()
{
    // One font, one picture, one pane and a "V" axis on pane 0. Font 0 is named by both the first
    // plot's default marker and the event template, which the clearing tests rely on.
    CTVRDisplaySettings s;
    s.AddFont(FontOfHeight(-20));
    s.AddBitmap(Picture(2, 2, 0x123456));
    s.AddSubWindow();
    s.AddYAxisForUnit(0, "V");
    CTVRPlotSettings plot = NamedPlot("U1");
    plot.AddLimit();
    plot.AddMarker(nullptr, 0);
    s.AddPlot(&plot, 0);
    // A second, default plot, so the plot table holds two entries and index 2 is the first one
    // outside it.
    s.AddPlot(nullptr, 0);
    s.AddEventTemplate(Marker(0.0, 0));
    return s;
}

}  // namespace

// GetSysColor is the only platform call the defaults make, so the constructor runs without a
// window or display.
TEST(DisplaySettingsDefaults, BackgroundIsTheSystemMenuColourAndNothingNeedsADisplay)
{
    CTVRDisplaySettings s;
    EXPECT_EQ(s.BackgroundColor, tvr::platform::GetSysColor(COLOR_MENU));
    EXPECT_EQ(s.MinPaneHeight, 30);
    EXPECT_EQ(s.BitmapPosition, 12);
    EXPECT_EQ(s.Window.XPlotIndex, -1);
    EXPECT_EQ(s.XAxis.MaxValue, 10.0);
    EXPECT_TRUE(s.Fonts.empty() && s.Plots.empty() && s.EventTemplates.empty());
}

// MinPaneHeight counts as a general field and is reset to 30. The window part, AxesFontRecord and
// the tables keep their values.
TEST(DisplaySettingsDefaults, SetDefaultsResetsGeneralFieldsOnly)
{
    CTVRDisplaySettings s = FilledSettings();
    s.GridColor = 0x010203;
    s.MinPaneHeight = 45;
    s.LegendStyle = 3;
    s.Window.WindowStyle = 2;
    s.AxesFontRecord = FontOfHeight(-30);
    s.SetDefaults();
    EXPECT_EQ(s.GridColor, 0xC0C0C0u);
    EXPECT_EQ(s.MinPaneHeight, 30);
    EXPECT_EQ(s.LegendStyle, 1);
    EXPECT_EQ(s.Window.WindowStyle, 2);
    EXPECT_EQ(s.AxesFontRecord, FontOfHeight(-30));
    EXPECT_EQ(s.Plots.size(), 2u);
    EXPECT_EQ(s.Fonts.size(), 1u);
}

TEST(DisplaySettingsDefaults, ClearTablesKeepsEverythingElse)
{
    CTVRDisplaySettings s = FilledSettings();
    s.PlotBackgroundColor = 0x00FF00;
    s.LegendFontRecord = FontOfHeight(-9);
    s.BackgroundPicture = Picture(1, 1, 7);
    // Font index 0 is kept even though ClearTables empties the font table. GetFontAt then gives
    // nullptr for it.
    s.Window.LegendFont = 0;
    s.XAxis.Unit = "s";
    s.ClearTables();
    EXPECT_TRUE(s.Fonts.empty() && s.Bitmaps.empty() && s.SubWindows.empty() && s.YAxes.empty() &&
                s.Plots.empty() && s.EventTemplates.empty());
    EXPECT_EQ(s.PlotBackgroundColor, 0x00FF00u);
    EXPECT_EQ(s.LegendFontRecord, FontOfHeight(-9));
    EXPECT_EQ(s.BackgroundPicture, Picture(1, 1, 7));
    EXPECT_EQ(s.Window.LegendFont, 0);
    EXPECT_EQ(s.XAxis.Unit, "s");
}

// Each case changes one field of fresh settings and compares the result with untouched defaults.
// "equal" tells whether that field is outside the comparison.
TEST(DisplaySettingsEquality, OnlyTheGeneralFieldsCount)
{
    struct Case {
        const char* name;
        std::function<void(CTVRDisplaySettings&)> change;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"LegendGroup", [](auto& s) { s.LegendGroup = true; }, true},
        {"MinPaneHeight", [](auto& s) { s.MinPaneHeight = 45; }, true},
        {"WindowStyle", [](auto& s) { s.Window.WindowStyle = 1; }, true},
        {"X axis", [](auto& s) { s.XAxis.MaxValue = 99.0; }, true},
        {"Y axis", [](auto& s) { s.AddYAxisForUnit(0, "V"); }, true},
        {"plot", [](auto& s) { s.AddPlot(nullptr, 0); }, true},
        {"font table", [](auto& s) { s.AddFont(FontOfHeight(-8)); }, true},
        {"BitmapPosition", [](auto& s) { s.BitmapPosition = 5; }, false},
        {"AxesFontRecord", [](auto& s) { s.AxesFontRecord.m_Weight = 700; }, false},
        {"LegendFontRecord", [](auto& s) { s.LegendFontRecord.SetPointFont(100, "Arial"); }, false},
        {"BackgroundPicture", [](auto& s) { s.BackgroundPicture = Picture(1, 1, 1); }, false},
        {"BackgroundColor", [](auto& s) { s.BackgroundColor ^= 1; }, false},
        {"CursorTextName", [](auto& s) { s.CursorTextName = false; }, false},
        {"LegendAlign", [](auto& s) { s.LegendAlign = 0; }, false},
        {"SubTickLength", [](auto& s) { s.SubTickLength = 3; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for every case, so no change carries over into the next one.
        const CTVRDisplaySettings reference;
        CTVRDisplaySettings changed;
        c.change(changed);
        EXPECT_EQ(changed == reference, c.equal);
        EXPECT_EQ(changed != reference, !c.equal);
    }
}

TEST(DisplaySettingsCopy, AssignmentKeepsTheTargetsPaneHeightAndCopyConstructionCopiesIt)
{
    CTVRDisplaySettings source;
    source.MinPaneHeight = 60;
    CTVRDisplaySettings target;
    target.MinPaneHeight = 45;
    // Assignment keeps the target's 45 rather than taking the source's 60. The copy constructor
    // below copies 45 unchanged.
    target = source;
    EXPECT_EQ(target.MinPaneHeight, 45);

    CTVRDisplaySettings tall;
    tall.MinPaneHeight = 45;
    const CTVRDisplaySettings copy(tall);
    EXPECT_EQ(copy.MinPaneHeight, 45);
}

TEST(DisplaySettingsCopy, AssignmentIsDeepAndKeepsTableOrder)
{
    CTVRDisplaySettings source = FilledSettings();
    source.AddPlot(&source.Plots[0], 0);
    // The plots are now U1, the unnamed default and U3, in that order. The assigned copy must keep
    // that order.
    source.Plots[2].Name = "U3";
    source.LegendGroup = true;
    source.Window.WindowXPlotName = "X";
    source.XAxis.Type = 4;

    CTVRDisplaySettings target;
    // The target's own font and plot must be replaced rather than kept, so afterwards it holds
    // exactly 3 plots and 1 font.
    target.AddFont(FontOfHeight(-99));
    target.AddPlot(nullptr, 5);
    target = source;

    ASSERT_EQ(target.Plots.size(), 3u);
    EXPECT_EQ(target.Plots[0].Name, "U1");
    EXPECT_EQ(target.Plots[1].Name, "");
    EXPECT_EQ(target.Plots[2].Name, "U3");
    ASSERT_EQ(target.Fonts.size(), 1u);
    EXPECT_EQ(target.Fonts[0], FontOfHeight(-20));
    EXPECT_EQ(target.Bitmaps.size(), 1u);
    EXPECT_EQ(target.SubWindows.size(), 1u);
    EXPECT_EQ(target.EventTemplates.size(), 1u);
    EXPECT_TRUE(target.LegendGroup);
    EXPECT_EQ(target.Window.WindowXPlotName, "X");
    EXPECT_EQ(target.XAxis.Type, 4);

    // Editing limits, markers and Y axes of the copy leaves the source as it was. The source
    // marker's Text is "" because AddMarker(nullptr, 0) stored a default marker.
    target.Plots[0].Limits[0].Value = 42.0;
    target.Plots[0].AddLimit();
    target.Plots[0].Markers[0].Text = "changed";
    target.YAxes[0].Unit = "A";
    EXPECT_EQ(source.Plots[0].Limits.size(), 1u);
    EXPECT_EQ(source.Plots[0].Limits[0].Value, 0.0);
    EXPECT_EQ(source.Plots[0].Markers[0].Text, "");
    EXPECT_EQ(source.YAxes[0].Unit, "V");

    const CTVRDisplaySettings copy(source);
    EXPECT_EQ(copy.Plots.size(), 3u);
    EXPECT_EQ(copy.Plots[0].Markers.size(), 1u);

    // Self-assignment through a const reference. The limit added at the AddLimit call above must
    // survive, so there are still two.
    const CTVRDisplaySettings& same = target;
    target = same;  // self-assignment changes nothing
    EXPECT_EQ(target.Plots.size(), 3u);
    EXPECT_EQ(target.Plots[0].Limits.size(), 2u);
}

TEST(DisplaySettingsAdd, FontsPicturesAndTemplatesAreSharedWhenEqual)
{
    CTVRDisplaySettings s;
    EXPECT_EQ(s.AddFont(FontOfHeight(-10)), 0);
    EXPECT_EQ(s.AddFont(FontOfHeight(-11)), 1);
    EXPECT_EQ(s.AddFont(FontOfHeight(-12)), 2);
    EXPECT_EQ(s.AddFont(FontOfHeight(-12)), 2);
    CTVRFont lowerFace = FontOfHeight(-12);
    // A different face name makes the font unequal to the height -12 entry, so it is appended as
    // index 3.
    lowerFace.SetPointFont(-1, "arial");
    EXPECT_EQ(s.AddFont(lowerFace), 3);
    EXPECT_EQ(s.Fonts.size(), 4u);

    // A default pixmap and a 0 x 5 picture have no pixels. Both give -1 and nothing is appended.
    EXPECT_EQ(s.AddBitmap(CTVRPixmap()), -1);
    EXPECT_EQ(s.AddBitmap(Picture(0, 5, 0)), -1);
    EXPECT_TRUE(s.Bitmaps.empty());
    EXPECT_EQ(s.AddBitmap(Picture(2, 1, 1)), 0);
    EXPECT_EQ(s.AddBitmap(Picture(2, 1, 2)), 1);
    // Same size and pixels as entry 0, so the existing index comes back.
    EXPECT_EQ(s.AddBitmap(Picture(2, 1, 1)), 0);

    EXPECT_EQ(s.AddEventTemplate(Marker(1.0, 0)), 0);
    EXPECT_EQ(s.AddEventTemplate(Marker(1.0, 0)), 0);
    // Only the Text case differs. Marker equality is case-sensitive, so a second template is
    // appended.
    EXPECT_EQ(s.AddEventTemplate(Marker(1.0, 0, "M")), 1);
    EXPECT_EQ(s.EventTemplates.size(), 2u);
}

TEST(DisplaySettingsAdd, RecordsGetTheirIndexFields)
{
    CTVRDisplaySettings s;
    CTVRSubWindowSettings half;
    half.RelativeHeight = 0.5;
    EXPECT_EQ(s.AddSubWindow(), 0);
    EXPECT_EQ(s.AddSubWindow(&half), 1);
    EXPECT_EQ(s.SubWindows[0].RelativeHeight, 1.0);
    EXPECT_EQ(s.SubWindows[1].RelativeHeight, 0.5);

    CTVRYAxisSettings axis;
    axis.SubIndex = 7;
    axis.Unit = "bar";
    // The subIndex argument 1 replaces the record's own SubIndex 7. The Unit is copied.
    EXPECT_EQ(s.AddYAxis(&axis, 1), 0);
    EXPECT_EQ(s.YAxes[0].SubIndex, 1);
    EXPECT_EQ(s.YAxes[0].Unit, "bar");
    // The used pane count is the largest SubIndex 1 plus 1, which gives 2. The new axis goes on
    // pane 2 as axis index 1.
    EXPECT_EQ(s.AddYAxisForNewSubWindow("V"), 1);
    EXPECT_EQ(s.YAxes[1].SubIndex, 2);
    EXPECT_EQ(s.YAxes[1].Unit, "V");

    CTVRPlotSettings plot = NamedPlot("p", 9);
    plot.AddMarker(nullptr, 70000);  // no 16-bit font index can hold it
    EXPECT_EQ(plot.Markers[0].Font, -1);
    // The plot's own YIndex 9 gives way to the argument 1. Its marker is copied with it.
    EXPECT_EQ(s.AddPlot(&plot, 1), 0);
    EXPECT_EQ(s.Plots[0].YIndex, 1);
    EXPECT_EQ(s.Plots[0].Markers.size(), 1u);
    // 40000 cannot fit an int16, so the plot is still appended at index 1 but names no axis.
    EXPECT_EQ(s.AddPlot(nullptr, 40000), 1);
    EXPECT_EQ(s.Plots[1].YIndex, -1);
}

TEST(DisplaySettingsAdd, PlotsForChannelsShareAnAxisPerUnit)
{
    CTVRDisplaySettings s;
    const struct {
        const char* name;
        const char* unit;
    } channels[] = {{"U1", "V"}, {"U2", "V"}, {"I1", "A"}};
    for (const auto& c : channels) {
        CTVRChannel channel;
        channel.m_name = c.name;
        channel.m_unit = c.unit;
        // U1 finds no "V" axis and gets a new axis 0 on pane 0. U2 reuses axis 0. I1 finds no "A"
        // axis and gets axis 1 on pane 1, the used count then being 1.
        s.AddPlotForChannel(channel);
    }
    ASSERT_EQ(s.YAxes.size(), 2u);
    EXPECT_EQ(s.YAxes[0].Unit, "V");
    EXPECT_EQ(s.YAxes[0].SubIndex, 0);
    EXPECT_EQ(s.YAxes[1].Unit, "A");
    EXPECT_EQ(s.YAxes[1].SubIndex, 1);
    ASSERT_EQ(s.Plots.size(), 3u);
    EXPECT_EQ(s.Plots[0].YIndex, 0);
    EXPECT_EQ(s.Plots[1].YIndex, 0);
    EXPECT_EQ(s.Plots[2].YIndex, 1);
    EXPECT_EQ(s.Plots[2].Name, "I1");
    EXPECT_EQ(s.Plots[2].Unit, "A");
    EXPECT_EQ(s.Plots[2].Group, "");
    // Group and Color keep their record defaults. Name and Unit come from the channel.
    EXPECT_EQ(s.Plots[2].Color, kNoColor);

    // Units compare with case.
    EXPECT_EQ(s.AddPlotForNameAndUnit("x", "v"), 3);
    // "v" does not match "V", so a new axis index 2 is made on pane 2.
    EXPECT_EQ(s.Plots[3].YIndex, 2);
}

TEST(DisplaySettingsAdd, FullTablesRefuseNewEntries)
{
    CTVRDisplaySettings s;
    // The resized table is full of default fonts, yet AddFont of a default font still finds entry
    // 0. Only a font that would need a new entry is refused.
    s.Fonts.resize(CTVRDisplaySettings::kMaxTableEntries);
    EXPECT_EQ(s.AddFont(CTVRFont()), 0);  // an equal one is still found
    EXPECT_EQ(s.AddFont(FontOfHeight(-1)), -1);
    EXPECT_EQ(s.Fonts.size(), size_t(CTVRDisplaySettings::kMaxTableEntries));

    s.Plots.resize(CTVRDisplaySettings::kMaxTableEntries);
    EXPECT_EQ(s.AddPlot(nullptr, 0), -1);
    // A full plot table must not leave an orphan axis behind.
    EXPECT_EQ(s.AddPlotForNameAndUnit("n", "V"), -1);
    // The Y axes must still be empty after the refusal: no "V" axis may have been added for a plot
    // that could not be stored.
    EXPECT_TRUE(s.YAxes.empty());
}

TEST(DisplaySettingsLookup, FindsFirstMatches)
{
    CTVRDisplaySettings s;
    // Axis 0 is on pane 3 and axes 1 and 2 share pane 1. FindYAxisBySubIndex(1) must return the
    // first of them, axis 1.
    s.AddYAxisForUnit(3, "V");
    s.AddYAxisForUnit(1, "A");
    s.AddYAxisForUnit(1, "B");
    CTVRPlotSettings a = NamedPlot("a"), b = NamedPlot("b"), b2 = NamedPlot("b");
    b2.Color = 5;
    s.AddPlot(&a, 2);
    s.AddPlot(&b, 1);
    s.AddPlot(&b2, 1);

    EXPECT_EQ(s.FindYAxisBySubIndex(1), 1);
    EXPECT_EQ(s.FindYAxisBySubIndex(0), -1);
    EXPECT_EQ(s.FindPlotByYIndex(1), 1);
    // 65537 modulo 65536 is 1, which would match plot 1. The comparison must use the full value.
    EXPECT_EQ(s.FindPlotByYIndex(65537), -1);  // not taken modulo 2^16
    ASSERT_NE(s.FindPlotByName("b"), nullptr);
    // The first "b" has the default colour. b2, with Color 5, comes later and must not be
    // returned.
    EXPECT_EQ(s.FindPlotByName("b")->Color, kNoColor);
    EXPECT_EQ(s.FindPlotByName("B"), nullptr);
}

TEST(DisplaySettingsLookup, UsedSubWindowCount)
{
    struct Case {
        std::vector<int32_t> subIndexes;
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {{}, 0},
        {{0, 3, 1}, 4},
        {{-5, -1}, 0},
        {{std::numeric_limits<int32_t>::max()}, std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.subIndexes));
        CTVRDisplaySettings s;
        for (int32_t sub : c.subIndexes) s.AddYAxis(nullptr, sub);
        EXPECT_EQ(s.GetUsedSubWindowCount(), c.expected);
    }
}

TEST(DisplaySettingsLookup, EntriesOutsideTheirTableAreNone)
{
    const CTVRDisplaySettings s = FilledSettings();
    EXPECT_NE(s.GetFontAt(0), nullptr);
    EXPECT_NE(s.GetPlotAt(1), nullptr);
    // -1 is none and 2 lies one past the two plots and further past the other tables. -32768 and
    // 65535 are the int16 and uint16 extremes.
    for (int32_t index : {-1, -32768, 2, 65535}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(s.GetFontAt(index), nullptr);
        EXPECT_EQ(s.GetBitmapAt(index), nullptr);
        EXPECT_EQ(s.GetSubWindowAt(index), nullptr);
        EXPECT_EQ(s.GetYAxisAt(index), nullptr);
        EXPECT_EQ(s.GetPlotAt(index), nullptr);
        EXPECT_EQ(s.GetEventTemplateAt(index), nullptr);
    }
}

TEST(DisplaySettingsRenumber, ReplaceSubIndexAndYIndex)
{
    CTVRDisplaySettings s;
    for (int32_t sub : {2, 0, 2}) s.AddYAxis(nullptr, sub);
    // Both axes on pane 2 move to pane 1. The axis on pane 0 is untouched.
    s.ReplaceYAxisSubIndex(2, 1);
    EXPECT_EQ(SubIndexes(s), (std::vector<int32_t>{1, 0, 1}));

    // The three axes exist, so YIndex 2 is a valid index here.
    for (int32_t y : {0, 2, 0}) s.AddPlot(nullptr, y);
    s.ReplacePlotYIndex(0, 1);
    EXPECT_EQ(s.Plots[0].YIndex, 1);
    EXPECT_EQ(s.Plots[1].YIndex, 2);
    EXPECT_EQ(s.Plots[2].YIndex, 1);
    s.ReplacePlotYIndex(2, 70000);  // cannot be stored: the plot loses its axis instead of naming another
    EXPECT_EQ(s.Plots[1].YIndex, -1);

    // Plot 0 keeps YIndex 1 although no axis is left to match it.
    s.ClearYAxes();
    EXPECT_TRUE(s.YAxes.empty());
    EXPECT_EQ(s.Plots[0].YIndex, 1);
}

TEST(DisplaySettingsRenumber, CompactSubIndexesClosesGaps)
{
    struct Case {
        std::vector<int32_t> before;
        std::vector<int32_t> after;
    };
    const std::vector<Case> cases = {
        {{2, 5, 2}, {0, 1, 0}},
        {{0, 1, 2}, {0, 1, 2}},
        {{-1, 4, 32000, 40000, 31999}, {-1, 0, 32000, 40000, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.before));
        CTVRDisplaySettings s;
        for (int32_t sub : c.before) s.AddYAxis(nullptr, sub);
        s.CompactSubIndexes();
        EXPECT_EQ(SubIndexes(s), c.after);
    }
}

TEST(DisplaySettingsRenumber, SortKeepsEachPlotOnItsAxis)
{
    CTVRDisplaySettings s;
    // Axis 0 ("one") is on pane 1 and axis 1 ("zero") is on pane 0. p0 and p2 go on axis 0, p1 on
    // axis 1.
    s.AddYAxisForUnit(1, "one");
    s.AddYAxisForUnit(0, "zero");
    for (const auto& [name, y] : {std::pair{"p0", 0}, {"p1", 1}, {"p2", 0}}) {
        CTVRPlotSettings plot = NamedPlot(name);
        s.AddPlot(&plot, y);
    }
    s.SortYAxesBySubIndex();

    // After sorting, "zero" is axis 0. p1 is the only plot on pane 0, so it comes first. p0 and p2
    // follow in their old order, and their YIndex moves from 0 to 1.
    EXPECT_EQ(SubIndexes(s), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(s.YAxes[0].Unit, "zero");
    ASSERT_EQ(s.Plots.size(), 3u);
    EXPECT_EQ(s.Plots[0].Name, "p1");
    EXPECT_EQ(s.Plots[1].Name, "p0");
    EXPECT_EQ(s.Plots[2].Name, "p2");
    EXPECT_EQ(s.YAxes[s.Plots[0].YIndex].Unit, "zero");
    EXPECT_EQ(s.YAxes[s.Plots[1].YIndex].Unit, "one");
    EXPECT_EQ(s.YAxes[s.Plots[2].YIndex].Unit, "one");
}

TEST(DisplaySettingsRenumber, SortWithPlotsNamingNoAxis)
{
    CTVRDisplaySettings s;
    s.AddYAxisForUnit(1, "one");
    s.AddYAxisForUnit(0, "zero");
    // "bad" names axis 7 of two and "none" names -1. Both go after p1 in their old order, and
    // "bad" keeps 7.
    for (const auto& [name, y] : {std::pair{"bad", 7}, {"none", -1}, {"p1", 1}}) {
        CTVRPlotSettings plot = NamedPlot(name);
        s.AddPlot(&plot, y);
    }
    s.SortYAxesBySubIndex();
    ASSERT_EQ(s.Plots.size(), 3u);
    EXPECT_EQ(s.Plots[0].Name, "p1");
    EXPECT_EQ(s.YAxes[s.Plots[0].YIndex].Unit, "zero");
    EXPECT_EQ(s.Plots[1].Name, "bad");
    EXPECT_EQ(s.Plots[1].YIndex, 7);
    EXPECT_EQ(s.Plots[2].YIndex, -1);
}

TEST(DisplaySettingsFonts, RemoveUnusedFontsMovesTheLastIntoGaps)
{
    const CTVRFont a = FontOfHeight(-1), b = FontOfHeight(-2), c = FontOfHeight(-3), d = FontOfHeight(-4);

    {
        SCOPED_TRACE("only C used, by a template");
        CTVRDisplaySettings s;
        for (const CTVRFont& f : {a, b, c}) s.AddFont(f);
        // Only c, at index 2, is used. The remaining font is c at index 0, and the template's 2
        // follows it to 0.
        s.AddEventTemplate(Marker(0.0, 2));
        s.RemoveUnusedFonts();
        ASSERT_EQ(s.Fonts.size(), 1u);
        EXPECT_EQ(s.Fonts[0], c);
        EXPECT_EQ(s.EventTemplates[0].Font, 0);
    }
    {
        SCOPED_TRACE("every kind of reference follows its font");
        CTVRDisplaySettings s;
        for (const CTVRFont& f : {a, b, c, d}) s.AddFont(f);
        s.Window.AxesFont = 3;    // d
        s.Window.LegendFont = 2;  // c
        CTVRPlotSettings plot;
        // The marker keeps its index 3 through AddMarker. AddPlot copies it.
        plot.AddMarker(nullptr, 3);
        s.AddPlot(&plot, 0);
        s.RemoveUnusedFonts();
        ASSERT_EQ(s.Fonts.size(), 2u);
        // Only the two fonts in use remain. The expectations check that each reference still
        // reaches its own font, without fixing which index it lands at.
        EXPECT_EQ(s.Fonts[s.Window.AxesFont], d);
        EXPECT_EQ(s.Fonts[s.Window.LegendFont], c);
        EXPECT_EQ(s.Fonts[s.Plots[0].Markers[0].Font], d);
    }
    {
        SCOPED_TRACE("references outside the table become none");
        CTVRDisplaySettings s;
        for (const CTVRFont& f : {a, b}) s.AddFont(f);
        s.Window.AxesFont = 1;
        // 9 lies outside the two-font table and the template's -7 is negative. Both become -1,
        // while AxesFont follows b to 0.
        s.Window.LegendFont = 9;
        s.AddEventTemplate(Marker(0.0, -7));
        s.RemoveUnusedFonts();
        ASSERT_EQ(s.Fonts.size(), 1u);
        EXPECT_EQ(s.Fonts[0], b);
        EXPECT_EQ(s.Window.AxesFont, 0);
        EXPECT_EQ(s.Window.LegendFont, -1);
        EXPECT_EQ(s.EventTemplates[0].Font, -1);
        s.AddFont(c);
        // LegendFont stays -1 after a font is appended, instead of keeping 9 and naming some later
        // entry.
        EXPECT_EQ(s.Window.LegendFont, -1);
    }
}

TEST(DisplaySettingsMarkers, CropShiftMirrorAndRemove)
{
    CTVRPlotSettings plot;
    for (double v : {0.0, 10.0, 10.5, -0.1, std::nan(""), 3.0}) {
        CTVRMarkerSettings m = Marker(v);
        plot.AddMarker(&m, -1);
    }
    // With bounds 0 to 10 inclusive, 10.5 and -0.1 are deleted. 0, 10 and 3 shift by 5 to 5, 15
    // and 8, and the NaN marker stays in place.
    plot.CropMarkers(0.0, 10.0, 5.0);
    const std::vector<double> values = MarkerValues(plot);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], 5.0);
    EXPECT_EQ(values[1], 15.0);
    EXPECT_TRUE(std::isnan(values[2]));
    EXPECT_EQ(values[3], 8.0);

    CTVRPlotSettings other;
    for (double v : {1.0, 4.0}) {
        CTVRMarkerSettings m = Marker(v);
        other.AddMarker(&m, -1);
    }
    // Each value v becomes 12 - 2 - v, so 1 becomes 9 and 4 becomes 6.
    other.MirrorMarkers(2.0, 12.0);
    EXPECT_EQ(MarkerValues(other), (std::vector<double>{9.0, 6.0}));
    other.ShiftMarkers(-1.0);
    EXPECT_EQ(MarkerValues(other), (std::vector<double>{8.0, 5.0}));

    CTVRDisplaySettings s;
    CTVRMarkerSettings typed = Marker(1.0, 0);
    typed.Type = 3;
    // The type-3 marker names font 0, which exists once the font is added below. s therefore holds
    // 4 + 3 = 7 markers, six of them of the default Type 1.
    other.AddMarker(&typed, 0);
    s.AddFont(FontOfHeight(-5));
    s.AddPlot(&plot, 0);
    s.AddPlot(&other, 0);
    EXPECT_EQ(s.GetMarkerCount(), 7);
    EXPECT_EQ(s.CountMarkersOfType(1), 6);
    EXPECT_EQ(s.CountMarkersOfType(3), 1);
    s.ShiftMarkers(1.0);
    // ShiftMarkers(1.0) moves 8, 5 and 1 to 9, 6 and 2.
    EXPECT_EQ(MarkerValues(s.Plots[1]), (std::vector<double>{9.0, 6.0, 2.0}));

    // Only the type-3 marker is left and it still names font 0, so RemoveUnusedFonts keeps that
    // font. Removing type 3 afterwards drops the font.
    s.RemoveMarkersOfType(1);
    EXPECT_EQ(s.GetMarkerCount(), 1);
    EXPECT_EQ(s.Fonts.size(), 1u);  // still used by the type-3 marker
    s.RemoveMarkersOfType(3);
    EXPECT_EQ(s.GetMarkerCount(), 0);
    EXPECT_TRUE(s.Fonts.empty());
}

TEST(DisplaySettingsMarkers, ClearAllLimitsAndMarkers)
{
    CTVRDisplaySettings s = FilledSettings();
    // Only limits go. Markers stay, and so do the fonts they name.
    s.ClearAllLimits();
    EXPECT_TRUE(s.Plots[0].Limits.empty());
    EXPECT_EQ(s.Plots[0].Markers.size(), 1u);
    // The font survives because the event template still names font 0. Once the templates are
    // cleared, the second ClearAllMarkers prunes it.
    s.ClearAllMarkers();
    EXPECT_TRUE(s.Plots[0].Markers.empty());
    EXPECT_EQ(s.Fonts.size(), 1u);  // the event template still uses it
    s.EventTemplates.clear();
    s.ClearAllMarkers();
    EXPECT_TRUE(s.Fonts.empty());
}

TEST(DisplaySettingsMarkers, MergeAddsMarkersWithTheirFonts)
{
    const CTVRFont shared = FontOfHeight(-10), extra = FontOfHeight(-20);

    CTVRDisplaySettings target;
    target.AddFont(shared);
    CTVRPlotSettings u1 = NamedPlot("U1"), u2 = NamedPlot("U2");
    CTVRMarkerSettings own = Marker(0.5, 0, "own");
    u1.AddMarker(&own, 0);
    target.AddPlot(&u1, 0);
    target.AddPlot(&u2, 0);

    CTVRDisplaySettings other;
    other.AddFont(extra);
    other.AddFont(shared);
    CTVRPlotSettings o1 = NamedPlot("U1"), o1b = NamedPlot("U1"), o3 = NamedPlot("U3");
    for (const auto& m :
         {Marker(1.0, 1, "a"), Marker(2.0, 0, "b"), Marker(3.0, 5, "c"), Marker(4.0, -1, "d")}) {
        // o1's markers name other's fonts 1 (shared), 0 (extra), 5 (outside the table) and -1.
        // AddMarker keeps these as they are.
        o1.AddMarker(&m, m.Font);
    }
    CTVRMarkerSettings second = Marker(9.0, 0, "second");
    o1b.AddMarker(&second, 0);
    // o1b is a second plot named U1 and is ignored, since only the first match in other is taken.
    // o3 has no U3 in the target.
    o3.AddMarker(&second, 0);
    other.AddPlot(&o1, 0);
    other.AddPlot(&o1b, 0);
    other.AddPlot(&o3, 0);

    target.MergeMarkers(other);
    // "own" plus a, b, c and d makes 5. "second" from o1b is not among them and U2 gets nothing.
    ASSERT_EQ(target.Plots[0].Markers.size(), 5u);
    EXPECT_TRUE(target.Plots[1].Markers.empty());
    ASSERT_EQ(target.Fonts.size(), 2u);
    EXPECT_EQ(target.Fonts[1], extra);
    const auto& merged = target.Plots[0].Markers;
    EXPECT_EQ(merged[0].Text, "own");
    EXPECT_EQ(merged[1].Text, "a");
    // a named other's font 1, which equals target font 0, so that index is reused. b named extra,
    // which is appended as target font 1.
    EXPECT_EQ(merged[1].Font, 0);  // the equal font is reused
    EXPECT_EQ(merged[2].Text, "b");
    EXPECT_EQ(merged[2].Font, 1);
    EXPECT_EQ(merged[3].Font, -1);  // other has no font 5
    EXPECT_EQ(merged[4].Font, -1);

    target.MergeMarkers(other);
    // A second merge appends the same four markers again, 5 + 4 = 9. Both of their fonts are
    // already in the table, so no font is added.
    EXPECT_EQ(target.Plots[0].Markers.size(), 9u);
    EXPECT_EQ(target.Fonts.size(), 2u);

    // Merging with itself copies the nine markers of U1 once, giving 18. Index 9 is the copy of
    // the first marker, "own".
    target.MergeMarkers(target);
    EXPECT_EQ(target.Plots[0].Markers.size(), 18u);
    EXPECT_EQ(target.Plots[0].Markers[9].Text, "own");
}
