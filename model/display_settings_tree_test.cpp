/*
 * Tests the display-settings tree reader and writer. Filled builds settings whose keyed fields all
 * differ from their defaults, and Tree writes settings into a fresh root. The tests read trees
 * back and compare trees rather than structs, so both value and attribute type must match. The
 * cases cover node names and order, the reading rules (gaps, missing keys, duplicates, what is
 * skipped), the conversion of text attributes as a file supplies them, a full round trip, and
 * round trips through XML and INI text held in memory.
 */
#include "model/display_settings_tree.h"

#include "foundation/font.h"
#include "foundation/ini_file.h"
#include "foundation/xml_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// Used to add nodes by name, including a second node of a name that already exists, which the
// equal-name case below relies on.
CTVRSettingsNode* Child(CTVRSettingsNode& parent, const char* name) { return parent.AddChild(name); }

// Settings whose every keyed field differs from its default (int32 fields within 16 bits, doubles with
// at most 16 significant digits).
CTVRDisplaySettings Filled()
{
    CTVRDisplaySettings s;
    // Each colour differs, and 0xFFFFFFFF uses the full unsigned range, so any sign or width
    // mistake in storing colours shows up in the tree comparison.
    s.BackgroundColor = 0x010203;
    s.PlotBackgroundColor = 0xFFFFFFFF;
    s.XTextColor = 0x0A0B0C;
    s.YTextColor = 0x00FF00;
    s.LegendTextColor = 0x123456;
    s.GridColor = 0x654321;
    s.BorderWidth = 7;
    s.MainTickLength = 9;
    s.SubTickLength = 3;
    s.AutoTickDistX = 91;
    s.AutoTickDistY = 26;
    // A negative value within 16 bits, so a reader that fails to sign-extend gives a different
    // tree.
    s.LegendStyle = -2;
    s.LegendAlign = 6;
    s.LegendGroup = true;
    s.GridVisible = false;
    s.BColorGradient = false;
    s.CursorCross = true;
    s.CursorTextName = false;
    s.Window.WindowStyle = 3;
    s.Window.WindowStructure = 2;
    s.Window.WindowOrientation = 1;
    s.Window.WindowXPlotName = "time x";
    s.Window.AxesFont = 1;
    s.Window.LegendFont = 0;
    s.XAxis.Unit = "s";
    s.XAxis.Type = 2;
    s.XAxis.MinValue = -1.25;
    // Sixteen significant digits: the value must pass through text unchanged, which the test
    // checks exactly.
    s.XAxis.MaxValue = 1234567.890123456;
    s.XAxis.RangeValue = 0.1;
    // Close to the bottom of the double range, so a textual form that loses the exponent would be
    // caught.
    s.XAxis.TickWidth = 1e-300;
    s.XAxis.TickAuto = false;
    s.XAxis.TicksAtPoints = true;
    s.XAxis.AxisAuto = 2;
    s.XAxis.UnitType = 1;
    s.XAxis.Rotation = -90;
    s.XAxis.OnlyStandard = true;

    CTVRFont font;
    font.m_FaceName = "Arial";
    font.m_CharSet = 1;
    font.m_ClipPrecision = 3;
    font.m_Escapement = 900;
    // Outside 16 bits, so this field must be stored wider than the 16-bit ones; the round-trip
    // test reads -70000 back.
    font.m_Height = -70000;
    font.m_Italic = 1;
    font.m_Orientation = 450;
    font.m_OutPrecision = 4;
    font.m_PitchAndFamily = 0x31;
    font.m_Quality = 5;
    font.m_StrikeOut = 1;
    font.m_Underline = 1;
    font.m_Weight = 700;
    font.m_Width = 12;
    font.m_PointSize = 95;
    // A default second font still gets its own node (FONT_001), so every entry of a table is
    // written, not only the changed ones.
    s.Fonts = {font, CTVRFont()};
    s.SubWindows.resize(2);
    // Only the second subwindow changes; the first is written with default values.
    s.SubWindows[1].RelativeHeight = 2.5;

    CTVRYAxisSettings y;
    y.Unit = "V";
    y.Type = 1;
    y.SubIndex = 100000;  // int32 field stored as int32
    y.MinValue = -3.5;
    y.MaxValue = 7e10;
    y.TickWidth = 0.5;
    y.TickAuto = false;
    y.AxisAuto = false;
    y.UnitType = 2;
    y.Color = 0x00C0FF;
    y.Reversed = true;
    y.Hidden = true;
    y.MeterAngle = 270;
    y.ZeroCentered = true;
    y.Rotation = 45;
    s.YAxes = {y};

    CTVRPlotSettings p;
    p.Name = "speed";
    p.Group = "engine";
    p.YIndex = 0;
    p.PlotStyle = 4;
    p.Symbol = 3;
    p.ValueList = 1;
    p.Color = 0xFF;
    p.Visible = 2;
    p.GapInterpol = true;
    p.ShowValue = true;
    p.EventTemplateIndex = 0;
    p.ShowInLegend = false;
    p.ShowAtCursor = false;
    p.Precision = 4;
    p.Color2 = 0xFF00;
    p.BarHeight = 12;
    CTVRLimitSettings limit;
    limit.LineStyle = 5;
    limit.Color = 0x808080;
    limit.Value = 99.5;
    // Two limits and one marker give PLOT_000 three children: LIMIT_000, LIMIT_001 and MARKER_000.
    p.Limits = {limit, CTVRLimitSettings()};
    CTVRMarkerSettings marker;
    marker.Text = "peak";
    marker.Type = 2;
    marker.Value = 12.75;
    marker.AtPoint = false;
    marker.Color = 0x10;
    marker.Frame = false;
    marker.Pointer = false;
    marker.BackgroundColor = 0x20;
    marker.Rotation = 30;
    marker.Font = 1;
    p.Markers = {marker};
    s.Plots = {p, CTVRPlotSettings()};

    CTVRMarkerSettings event = marker;
    // ETEMPLATE nodes carry no Text or AtPoint (checked below), so these values never reach the
    // tree and do not affect the comparison.
    event.Text = CTVRString();
    event.Value = 0;
    event.AtPoint = true;
    s.EventTemplates = {event};
    return s;
}

// The writer's result is ignored, because the header gives it as always 0.
CTVRSettingsNode Tree(const CTVRDisplaySettings& settings, bool noMarkers = false)
{
    CTVRSettingsNode root;
    WriteDisplaySettingsTree(root, settings, noMarkers);
    return root;
}

TEST(DisplaySettingsTree, NodeNames)
{
    EXPECT_EQ(FormatNodeIndex(0), "000");
    EXPECT_EQ(FormatNodeIndex(7), "007");
    EXPECT_EQ(FormatNodeIndex(123), "123");
    EXPECT_EQ(FormatNodeIndex(1234), "1234");

    const CTVRSettingsNode root = Tree(Filled());
    std::string names;
    // Collects the child names in order, which fixes the order GENERAL, WINDOW, XAXIS and then the
    // numbered families.
    for (std::int32_t i = 0; i < root.GetChildCount(); ++i)
        names += std::string(root.GetChild(i)->Name().View()) + " ";
    EXPECT_EQ(names,
              "GENERAL WINDOW XAXIS FONT_000 FONT_001 SUBWINDOW_000 SUBWINDOW_001 YAXIS_000 PLOT_000 "
              "PLOT_001 ETEMPLATE_000 ");
    const CTVRSettingsNode* plot = root.FindChild("PLOT_000");
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->GetChildCount(), 3);
    EXPECT_EQ(plot->GetChild(2)->Name(), "MARKER_000");
    // With noMarkers the MARKER_000 child is not written, leaving only the two limits.
    EXPECT_EQ(Tree(Filled(), true).FindChild("PLOT_000")->GetChildCount(), 2);
    std::int32_t count = 0;
    // GENERAL records the table sizes; a non-negative result means the key was found.
    EXPECT_GE(root.FindChild("GENERAL")->Attributes().GetInt32("PlotCount", count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(root.FindChild("ETEMPLATE_000")->Attributes().Exists("Text"));
    EXPECT_FALSE(root.FindChild("ETEMPLATE_000")->Attributes().Exists("AtPoint"));

    // Index 999 still fits in three digits and 1000 needs four, so the reader must find PLOT_1000
    // by the same naming, and the size cap must allow at least 1001 plots.
    for (const int plots : {1000, 1001}) {
        SCOPED_TRACE(plots);
        CTVRDisplaySettings many;
        many.Plots.resize(static_cast<std::size_t>(plots));
        const CTVRSettingsNode tree = Tree(many);
        EXPECT_EQ(tree.GetChild(tree.GetChildCount() - 1)->Name(), plots == 1000 ? "PLOT_999" : "PLOT_1000");
        CTVRDisplaySettings back;
        ReadDisplaySettingsTree(tree, back, false);
        EXPECT_EQ(back.Plots.size(), static_cast<std::size_t>(plots));
    }

    CTVRPixmap picture;
    // A 3 x 4 picture, so the node's Size must be 3 * 4 = 12.
    picture.Create(3, 4);
    CTVRSettingsNode parent;
    WriteBitmapNode(parent, picture, 2);
    std::int32_t size = 0;
    ASSERT_EQ(parent.GetChildCount(), 1);
    EXPECT_EQ(parent.GetChild(0)->Name(), "BITMAP_002");
    parent.GetChild(0)->Attributes().GetInt32("Size", size);
    EXPECT_EQ(size, 12);
}

TEST(DisplaySettingsTree, ReadingRules)
{
    // Holds non-default window values that an absent WINDOW must leave alone, and four plots that
    // the reader's clearing must drop.
    CTVRDisplaySettings base;
    base.BitmapPosition = 7;
    base.Window.BackgroundBitmap = 3;
    base.Window.XPlotIndex = 2;
    base.Window.WindowOrientation = 1;
    base.Plots.resize(4);
    base.Plots[0].PlotStyle = 9;

    {
        SCOPED_TRACE("gap ends a family; missing keys keep the record defaults");
        CTVRSettingsNode root;
        Child(root, "PLOT_000")->Attributes().SetString("Color", "255");
        // PLOT_001 is missing, so the family ends there and PLOT_002 is never read.
        Child(root, "PLOT_002")->Attributes().SetString("PlotStyle", "3");
        CTVRDisplaySettings s = base;
        ReadDisplaySettingsTree(root, s, false);
        ASSERT_EQ(s.Plots.size(), 1u);
        // 0, not the 9 in base: the plot table was cleared, so the entry is a fresh record; only
        // Color comes from the text "255".
        EXPECT_EQ(s.Plots[0].PlotStyle, 0);
        EXPECT_EQ(s.Plots[0].Symbol, 0);
        EXPECT_EQ(s.Plots[0].Color, 255u);
        // No WINDOW: the picture, its position and the X plot stay.
        EXPECT_EQ(s.BitmapPosition, 7);
        EXPECT_EQ(s.Window.BackgroundBitmap, 3);
        EXPECT_EQ(s.Window.XPlotIndex, 2);
        EXPECT_EQ(s.Window.WindowOrientation, 1);
    }
    {
        SCOPED_TRACE("an empty WINDOW");
        CTVRSettingsNode root;
        // A WINDOW without keys still resets the picture, its position, the X plot and the
        // orientation to fixed values, while keyed fields such as BorderWidth keep their earlier
        // values.
        Child(root, "WINDOW");
        CTVRDisplaySettings s = base;
        ReadDisplaySettingsTree(root, s, false);
        EXPECT_EQ(s.BitmapPosition, 12);
        EXPECT_EQ(s.Window.BackgroundBitmap, -1);
        EXPECT_EQ(s.Window.XPlotIndex, -1);
        EXPECT_EQ(s.Window.WindowOrientation, 0);
        EXPECT_EQ(s.BorderWidth, base.BorderWidth);
    }
    {
        SCOPED_TRACE("markers left out, limits read; GENERAL and BITMAP not read");
        CTVRSettingsNode root;
        // This PlotCount of 5 has no effect: plots are counted by their PLOT nodes, and GENERAL is
        // not read.
        Child(root, "GENERAL")->Attributes().SetInt32("PlotCount", 5);
        Child(root, "BITMAP_000")->Attributes().SetInt32("Size", 4);
        CTVRSettingsNode* plot = Child(root, "PLOT_000");
        Child(*plot, "LIMIT_000")->Attributes().SetString("Value", "2.5");
        // A LIMIT with no keys still counts as an entry, which makes two limits.
        Child(*plot, "LIMIT_001");
        Child(*plot, "MARKER_000")->Attributes().SetString("Text", "m");
        CTVRDisplaySettings s = base;
        ApplySettingsTree(root, s);
        ASSERT_EQ(s.Plots.size(), 1u);
        ASSERT_EQ(s.Plots[0].Limits.size(), 2u);
        EXPECT_EQ(s.Plots[0].Limits[0].Value, 2.5);
        EXPECT_TRUE(s.Plots[0].Markers.empty());
        EXPECT_TRUE(s.Bitmaps.empty());
        // Reading again into the same settings clears the tables first, so there is still one
        // plot, now with its marker.
        ReadDisplaySettingsTree(root, s, false);
        ASSERT_EQ(s.Plots[0].Markers.size(), 1u);
        EXPECT_EQ(s.Plots[0].Markers[0].Text, "m");
    }
    {
        SCOPED_TRACE("the first of two equal names");
        CTVRSettingsNode root;
        Child(root, "YAXIS_000")->Attributes().SetString("Unit", "first");
        Child(root, "YAXIS_000")->Attributes().SetString("Unit", "second");
        CTVRDisplaySettings s;
        ReadDisplaySettingsTree(root, s, false);
        ASSERT_EQ(s.YAxes.size(), 1u);
        EXPECT_EQ(s.YAxes[0].Unit, "first");
    }
}

TEST(DisplaySettingsTree, TextAttributesAreConverted)
{
    const struct {
        const char* key;
        const char* text;
    } window[] = {{"BorderWidth", "12"}, {"MainTickLength", "-3"}, {"AutoTickDistX", "70000"},
                  {"LegendStyle", "-3"}, {"GridVisible", "2"},     {"BackgroundColor", "-1"}};
    CTVRSettingsNode root;
    CTVRSettingsNode* windowNode = Child(root, "WINDOW");
    for (const auto& k : window) windowNode->Attributes().SetString(k.key, k.text);
    // "1e999" overflows a double and is read as infinity.
    Child(root, "XAXIS")->Attributes().SetString("MaxValue", "1e999");
    root.FindChild("XAXIS")->Attributes().SetString("Type", "70000");
    Child(root, "FONT_000")->Attributes().SetString("Charset", "300");
    root.FindChild("FONT_000")->Attributes().SetString("Height", "-12");
    CTVRSettingsNode* marker = Child(*Child(root, "PLOT_000"), "MARKER_000");
    marker->Attributes().SetString("Frame", "0");
    // Text that is not a number reads as 0.0, and "0" makes a boolean false.
    marker->Attributes().SetString("Value", "x");

    CTVRDisplaySettings s;
    ReadDisplaySettingsTree(root, s, false);
    EXPECT_EQ(s.BorderWidth, 12);
    EXPECT_EQ(s.MainTickLength, -3);
    EXPECT_EQ(s.AutoTickDistX, 32767);
    EXPECT_EQ(s.LegendStyle, -3);  // sign-extended from 16 bits
    EXPECT_TRUE(s.GridVisible);
    EXPECT_EQ(s.BackgroundColor, 0xFFFFFFFFu);
    EXPECT_TRUE(std::isinf(s.XAxis.MaxValue));
    EXPECT_EQ(s.XAxis.Type, 32767);
    ASSERT_EQ(s.Fonts.size(), 1u);
    EXPECT_EQ(s.Fonts[0].m_Height, -12);
    EXPECT_EQ(s.Fonts[0].m_FaceName, CTVRFont().m_FaceName);
    ASSERT_EQ(s.Plots.size(), 1u);
    ASSERT_EQ(s.Plots[0].Markers.size(), 1u);
    EXPECT_FALSE(s.Plots[0].Markers[0].Frame);
    EXPECT_EQ(s.Plots[0].Markers[0].Value, 0.0);
}

// Every keyed field survives writing and reading: the tree of the read-back settings equals the tree
// written, value for value and type for type.
TEST(DisplaySettingsTree, EveryKeyedFieldReadsBack)
{
    const CTVRDisplaySettings filled = Filled();
    const CTVRSettingsNode written = Tree(filled);
    CTVRDisplaySettings back;
    ReadDisplaySettingsTree(written, back, false);
    // Comparing trees covers every keyed field, including those with no expectation of their own
    // below.
    EXPECT_TRUE(Tree(back) == written);
    EXPECT_EQ(back.Fonts[0].m_Height, -70000);
    EXPECT_EQ(back.YAxes[0].SubIndex, 100000);
    EXPECT_EQ(back.XAxis.MaxValue, 1234567.890123456);

    // An int32 field kept in 16 bits loses its high bits.
    CTVRDisplaySettings wide = filled;
    // Only the low 16 bits survive: 0x12345 gives 0x2345, and 0xFFFF sign-extends to -1. The
    // reused back struct does not matter, because its tables are cleared on each read.
    wide.Plots[0].PlotStyle = 0x12345;
    ReadDisplaySettingsTree(Tree(wide), back, false);
    EXPECT_EQ(back.Plots[0].PlotStyle, 0x2345);
    wide.Plots[0].PlotStyle = 0xFFFF;
    ReadDisplaySettingsTree(Tree(wide), back, false);
    EXPECT_EQ(back.Plots[0].PlotStyle, -1);
}

TEST(DisplaySettingsTree, ThroughXmlAndIniText)
{
    // Written once and compared against each tree parsed from text, where every value arrives as a
    // string.
    const CTVRSettingsNode written = Tree(Filled());
    {
        SCOPED_TRACE("xml");
        CTVRXmlFile out;
        out.OpenMemoryWrite();
        ASSERT_EQ(out.WriteTree(written), 0);
        CTVRSettingsNode text;
        CTVRXmlFile in;
        ASSERT_EQ(in.ParseBuffer(text, out.Buffer()), 0);
        CTVRDisplaySettings back;
        ReadDisplaySettingsTree(text, back, false);
        EXPECT_TRUE(Tree(back) == written);
    }
    {
        SCOPED_TRACE("ini");
        CTVRIniFile out;
        out.OpenMemoryWrite();
        ASSERT_EQ(out.WriteTree(written), 0);
        CTVRIniFile in;
        in.SetBuffer(out.Buffer());
        ASSERT_EQ(in.OpenMemoryRead(), 0);
        CTVRSettingsNode text;
        ASSERT_EQ(in.ReadTree(text, true, false), 0);
        CTVRDisplaySettings back;
        ReadDisplaySettingsTree(text, back, false);
        EXPECT_TRUE(Tree(back) == written);
    }
}

}  // namespace
