/*
 * Builds TVD file images in memory with the test byte builder and checks how CTVRTvdFile reads
 * display settings back from them. Each image is handed to a fresh file object, its magic is
 * checked, and then a settings pass runs: ReadSettings, ReadSettingsNoMarkers, ReadSettingsBlocks
 * or, for whole recordings, ReadRecord. The payload helpers write the window, X axis, Y axis, plot
 * and marker blocks of every layout version, and the id tables map each version to its block id.
 * The tests check that fields a version lacks keep or reset their values, that indexes grow the
 * tables within the load budget, and that cut, mislabelled, unknown or bit-flipped blocks are
 * skipped or reported as damage.
 */
#include "formats/tvd_file.h"

#include "model/channel.h"
#include "model/channel_list.h"
#include "model/display_settings.h"
#include "model/load_budget.h"
#include "model/record.h"
#include "tests/block_builder.h"
#include "tests/load_budget_scope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

using tvr::test::Bytes;
using tvr::test::LoadBudgetScope;

namespace {

// Copies the bytes into a fresh buffer and gives it to the file, then returns CheckMagic's result;
// the tests treat 0 as a good header. An empty image skips Append, so the file is handed an empty
// buffer.
std::int32_t LoadMemory(CTVRTvdFile& file, const Bytes& bytes)
{
    CTVRByteBuffer buffer;
    if (bytes.size() > 0) buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file.SetBuffer(buffer);
    return file.CheckMagic();
}

// Reads the settings of a memory image of `bytes`.
std::int32_t ReadFrom(const Bytes& bytes, CTVRDisplaySettings& settings, bool noMarkers = false,
                      bool* unknown = nullptr)
{
    // A new file object for every call, so no pass inherits position or damage state from an
    // earlier one.
    CTVRTvdFile file;
    const std::int32_t opened = LoadMemory(file, bytes);
    // A failed magic check is returned unchanged and no settings pass runs.
    if (opened != 0) return opened;
    // The flag picks the pass that steps over marker blocks; `unknown` may be null and is passed
    // through as it is.
    return noMarkers ? file.ReadSettingsNoMarkers(settings, unknown) : file.ReadSettings(settings, unknown);
}

// Fields in the order the reader takes them. Everything except face, height and weight is fixed,
// so the font test can check each field: escapement 900, orientation 450, width 7, charset 1 and
// so on.
Bytes FontRecord(const char* face, std::int32_t height, std::int32_t weight)
{
    return Bytes()
        .Str8(face)
        .U8(1)     // Charset
        .U8(2)     // ClipPrecision
        .I32(900)  // Escapement
        .I32(height)
        .U8(1)     // Italic
        .I32(450)  // Orientation
        .U8(3)     // OutPrecision
        .U8(0x22)  // PitchAndFamily
        .U8(4)     // Quality
        .U8(1)     // Strikeout
        .U8(0)     // Underline
        .I32(weight)
        .I32(7);  // Width
}

// The window block of each version, every field set to a value that differs from the defaults.
Bytes WindowPayload(int version)
{
    // Six colours, then five 16-bit values. The window test expects the first colour as
    // BackgroundColor (0x010203), the last as GridColor (0x101112), the first U16 as BorderWidth
    // (7) and the last as AutoTickDistY (26).
    Bytes p;
    p.U32(0x010203).U32(0x040506).U32(0x070809).U32(0x0A0B0C).U32(0x0D0E0F).U32(0x101112);
    p.U16(7).U16(8).U16(3).U16(91).U16(26);
    // XPlotIndex exists only up to version 5; the window test expects -1 from version 6 on.
    if (version <= 5) p.U16(2);       // XPlotIndex
    p.U8(2);                          // LegendStyle
    if (version >= 4) p.U8(6);        // LegendAlign
    if (version >= 2) p.U8(1);        // LegendGroup
    p.U8(3);                          // WindowStyle
    if (version >= 3) p.U8(2);        // WindowStructure
    p.U8(0);                          // GridVisible
    if (version >= 4) p.U8(1);        // BColorGradient
    if (version >= 5) p.U8(1).U8(0);  // CursorCross, CursorTextName
    // Version 1 stores both fonts inline as full records. Later versions store 16-bit indexes, and
    // version 1 then leaves Window.AxesFont at -1.
    if (version == 1) p.Raw(FontRecord("Courier", -13, 700)).Raw(FontRecord("Times", -20, 400));
    if (version >= 2) p.U16(4).U16(5);  // AxesFont, LegendFont
    if (version >= 7) p.U16(1).U8(7);   // BackgroundBitmap, BitmapPosition
    if (version >= 8) p.U8(1);          // WindowOrientation
    // The X plot name is the last field, so a version 6 block ends with a Str8.
    if (version >= 6) p.Str8("Time");   // WindowXPlotName
    return p;
}

// Copies GetCount() samples starting at the channel's Y data pointer, so the samples can be
// compared as one vector.
std::vector<double> Samples(const CTVRChannel& channel)
{
    return std::vector<double>(channel.GetYData(), channel.GetYData() + channel.GetCount());
}

// Block id of each window layout version, indexed by version minus 1; for example kWindowIds[7] is
// 105 for version 8. The lengths of these tables set the upper bound of each version loop below.
const std::uint8_t kWindowIds[] = {2, 62, 69, 76, 77, 87, 92, 105};
// Four X axis versions; 78 is version 4, the one most tests write.
const std::uint8_t kXAxisIds[] = {3, 6, 63, 78};
// Seven Y axis versions; 104 is version 7, used by the index and budget tests.
const std::uint8_t kYAxisIds[] = {4, 7, 64, 71, 90, 102, 104};
const std::uint8_t kPlotIds[] = {5, 65, 70, 84, 94, 99, 103};
// Three marker versions; 85 is version 3.
const std::uint8_t kMarkerIds[] = {10, 66, 85};

Bytes XAxisPayload(int version)
{
    Bytes p;
    // Unit "s", type 2, min -1.5, max 8.5, range 10, tick width 0.5 and TickAuto 0, in the order
    // the X axis test checks them.
    p.Str8("s").U8(2).F64(-1.5).F64(8.5).F64(10.0).F64(0.5).U8(0);
    if (version >= 4) p.U8(1);              // TicksAtPoints
    p.U8(2);                                // AxisAuto
    // Version 1 has two unit flags instead of a type; with a=0 and b=1 the test expects UnitType
    // 1.
    if (version == 1) p.U8(0).U8(1);        // unit flags a, b
    // 0xFFA6 read as a signed 16-bit value is 0xFFA6 - 0x10000 = -90, which the test expects as
    // Rotation.
    if (version >= 3) p.U8(4).U16(0xFFA6);  // UnitType, Rotation (-90)
    if (version >= 2) p.U8(1);              // OnlyStandard
    return p;
}

Bytes YAxisPayload(int version, std::uint16_t index, std::int16_t subIndex)
{
    Bytes p;
    // `index` picks the YAxes entry and `subIndex` the sub window, so both can grow their tables;
    // a negative subIndex names no sub window.
    p.Str8("V").U16(index).I16(subIndex);
    if (version >= 4) p.U8(1);  // Type
    // Min -5, max 5, tick width 2.5, then TickAuto and AxisAuto both 0.
    p.F64(-5).F64(5).F64(2.5).U8(0).U8(0);
    if (version == 1) {
        // With flags a=1 and b=0 the Y axis test expects UnitType 3 for version 1.
        p.U8(1).U8(0);  // unit flags a, b
    } else {
        p.U8(2);  // UnitType
    }
    // Axis colour 0x00FF00, checked as Color.
    p.U32(0x00FF00);
    if (version >= 3) p.U8(1);             // Reversed
    if (version >= 5) p.U8(1).F64(135.0);  // Hidden, MeterAngle
    if (version >= 6) p.U8(1);             // ZeroCentered
    if (version >= 7) p.U16(45);           // Rotation
    return p;
}

Bytes PlotPayload(int version, std::uint16_t index)
{
    Bytes p;
    // Plot name "U1"; a Group string follows only from version 3, and older versions leave Group
    // empty.
    p.Str8("U1");
    if (version >= 3) p.Str8("G");
    // `index` selects the Plots entry. The test expects YIndex 1, PlotStyle 2 and Symbol 3 from
    // the fields after it.
    p.U16(index).U16(0).U16(1).U8(2).U8(3);
    if (version >= 5) p.U8(1);   // ValueList
    p.U32(0x0000FF).U8(0);       // Color, Visible
    if (version >= 2) p.U8(1);   // GapInterpol
    if (version >= 5) p.U8(1);   // ShowValue
    if (version >= 4) p.U16(0);  // EventTemplateIndex
    // Version 6 fields; the test expects ShowInLegend to read false and Precision 3 from them.
    if (version >= 6) p.U8(0).U8(0).U16(3);
    // Version 7 adds Color2 0x123456 and BarHeight 20.
    if (version >= 7) p.U32(0x123456).U16(20);
    return p;
}

Bytes MarkerPayload(int version, std::uint16_t plot, const std::string& text)
{
    Bytes p;
    // The text length goes through the builder's ChannelNumber form rather than a single byte, and
    // the raw text follows with no terminator.
    p.ChannelNumber(static_cast<std::uint32_t>(text.size())).Raw(text);
    // Plot index, type 2, value 3.5, colour, frame 0, background colour, rotation 90.
    p.U16(plot).U16(2).F64(3.5).U32(0x0000FF).U8(0).U32(0xFFFFFF).U16(90);
    // From version 2 the marker test expects AtPoint false and Font 0 from these fields; version 3
    // adds the byte that gives Pointer false.
    if (version >= 2) p.U8(0).U16(0);
    if (version >= 3) p.U8(0);
    return p;
}

}  // namespace

// An image holding no settings block returns -1210, even when it holds a channel header and sample
// data.
TEST(TvdSettings, FileWithoutSettingsGivesNoSettings)
{
    CTVRDisplaySettings settings;
    // Plots is filled beforehand to show that the tables are cleared before the pass, even when it
    // then finds nothing.
    settings.Plots.resize(2);
    EXPECT_EQ(ReadFrom(Bytes::File(), settings), -1210);
    EXPECT_TRUE(settings.Plots.empty());  // the tables are always rebuilt
    EXPECT_EQ(ReadFrom(Bytes::File().Block(106, Bytes().U16(0)).DataBlock(34, 0, Bytes().F64(1)), settings),
              -1210);
}

TEST(TvdSettings, WindowBlockOfEveryVersion)
{
    // Each window version is read into fresh settings preloaded with sentinels, so the test can
    // tell fields that were kept from fields that were reset.
    for (int version = 1; version <= 8; ++version) {
        SCOPED_TRACE(version);
        CTVRDisplaySettings settings;
        // Values a version without the field must leave alone (or set to its own default).
        settings.LegendAlign = 9;
        settings.LegendGroup = false;
        settings.Window.WindowStructure = 4;
        settings.BColorGradient = true;
        settings.CursorCross = true;
        settings.CursorTextName = true;
        settings.BitmapPosition = 5;
        settings.Window.WindowOrientation = 1;
        settings.Window.XPlotIndex = 9;
        settings.Window.WindowXPlotName = "old";
        settings.XAxis.Unit = "kept";
        // A Y axis entry beforehand: the tables are cleared, while plain fields such as XAxis.Unit
        // keep their value.
        settings.YAxes.resize(1);

        ASSERT_EQ(ReadFrom(Bytes::File().Block(kWindowIds[version - 1], WindowPayload(version)), settings),
                  0);
        EXPECT_TRUE(settings.YAxes.empty());
        EXPECT_EQ(settings.XAxis.Unit, "kept");
        EXPECT_EQ(settings.BackgroundColor, 0x010203u);
        EXPECT_EQ(settings.GridColor, 0x101112u);
        EXPECT_EQ(settings.BorderWidth, 7);
        EXPECT_EQ(settings.AutoTickDistY, 26);
        EXPECT_EQ(settings.LegendStyle, 2);
        EXPECT_EQ(settings.Window.WindowStyle, 3);
        EXPECT_FALSE(settings.GridVisible);
        // XPlotIndex comes from the block up to version 5; later versions set -1 and do not keep
        // the preloaded 9.
        EXPECT_EQ(settings.Window.XPlotIndex, version <= 5 ? 2 : -1);
        EXPECT_EQ(settings.LegendAlign, version >= 4 ? 6 : 9);
        EXPECT_EQ(settings.LegendGroup, version >= 2);
        EXPECT_EQ(settings.Window.WindowStructure, version >= 3 ? 2 : 4);
        EXPECT_EQ(settings.BColorGradient, version >= 4);
        // Version 4 has no cursor fields and keeps them; older ones clear them.
        EXPECT_EQ(settings.CursorCross, version >= 4);
        // Only version 4 keeps the preloaded true. Version 5 stores 0, and versions 1 to 3 clear
        // it.
        EXPECT_EQ(settings.CursorTextName, version == 4);
        // Before version 7 the preloaded 5 is replaced by 12 and the bitmap index by -1, so these
        // fields are reset rather than kept.
        EXPECT_EQ(settings.BitmapPosition, version >= 7 ? 7 : 12);
        EXPECT_EQ(settings.Window.BackgroundBitmap, version >= 7 ? 1 : -1);
        // WindowOrientation goes back to 0 without a version 8 field, but WindowXPlotName keeps
        // "old" before version 6.
        EXPECT_EQ(settings.Window.WindowOrientation, version >= 8 ? 1 : 0);
        EXPECT_EQ(settings.Window.WindowXPlotName, version >= 6 ? "Time" : "old");
        if (version == 1) {
            EXPECT_EQ(settings.AxesFontRecord.m_FaceName, "Courier");
            EXPECT_EQ(settings.AxesFontRecord.m_Weight, 700);
            EXPECT_EQ(settings.LegendFontRecord.m_FaceName, "Times");
            EXPECT_EQ(settings.LegendFontRecord.m_Height, -20);
            // A version 1 file has inline fonts, so the index into the font table stays -1.
            EXPECT_EQ(settings.Window.AxesFont, -1);
        } else {
            EXPECT_EQ(settings.Window.AxesFont, 4);
            EXPECT_EQ(settings.Window.LegendFont, 5);
        }
    }
}

TEST(TvdSettings, XAxisBlockOfEveryVersion)
{
    for (int version = 1; version <= 4; ++version) {
        SCOPED_TRACE(version);
        CTVRDisplaySettings settings;
        // Sentinels that versions without a unit type or a rotation must keep; 7 and 5 differ from
        // every value the payload writes.
        settings.XAxis.UnitType = 7;
        settings.XAxis.Rotation = 5;
        ASSERT_EQ(ReadFrom(Bytes::File().Block(kXAxisIds[version - 1], XAxisPayload(version)), settings), 0);
        const CTVRXAxisSettings& axis = settings.XAxis;
        EXPECT_EQ(axis.Unit, "s");
        EXPECT_EQ(axis.Type, 2);
        EXPECT_EQ(axis.MinValue, -1.5);
        EXPECT_EQ(axis.MaxValue, 8.5);
        EXPECT_EQ(axis.RangeValue, 10.0);
        EXPECT_EQ(axis.TickWidth, 0.5);
        EXPECT_FALSE(axis.TickAuto);
        EXPECT_EQ(axis.TicksAtPoints, version >= 4);
        EXPECT_EQ(axis.AxisAuto, 2);
        // Version 1: from the flags (b set -> 1); version 2 keeps it; 3 and 4 store it.
        EXPECT_EQ(axis.UnitType, version == 1 ? 1 : version == 2 ? 7 : 4);
        EXPECT_EQ(axis.Rotation, version >= 3 ? -90 : 5);
        EXPECT_EQ(axis.OnlyStandard, version >= 2);
    }
}

TEST(TvdSettings, YAxisBlockOfEveryVersion)
{
    for (int version = 1; version <= 7; ++version) {
        SCOPED_TRACE(version);
        CTVRDisplaySettings settings;
        ASSERT_EQ(
            ReadFrom(Bytes::File().Block(kYAxisIds[version - 1], YAxisPayload(version, 0, 0)), settings), 0);
        ASSERT_EQ(settings.YAxes.size(), 1u);
        const CTVRYAxisSettings& axis = settings.YAxes[0];
        const CTVRYAxisSettings defaults;
        EXPECT_EQ(axis.Unit, "V");
        EXPECT_EQ(axis.SubIndex, 0);
        // Fields a version lacks are compared with a default-constructed axis rather than with
        // fixed numbers.
        EXPECT_EQ(axis.Type, version >= 4 ? 1 : defaults.Type);
        EXPECT_EQ(axis.MinValue, -5);
        EXPECT_EQ(axis.TickWidth, 2.5);
        EXPECT_FALSE(axis.TickAuto);
        EXPECT_FALSE(axis.AxisAuto);
        EXPECT_EQ(axis.UnitType, version == 1 ? 3 : 2);
        EXPECT_EQ(axis.Color, 0x00FF00u);
        EXPECT_EQ(axis.Reversed, version >= 3);
        EXPECT_EQ(axis.Hidden, version >= 5);
        EXPECT_EQ(axis.MeterAngle, version >= 5 ? 135.0 : defaults.MeterAngle);
        EXPECT_EQ(axis.ZeroCentered, version >= 6);
        EXPECT_EQ(axis.Rotation, version >= 7 ? 45 : 0);
        // An axis with sub index 0 also creates sub window 0.
        EXPECT_EQ(settings.SubWindows.size(), 1u);
    }
}

TEST(TvdSettings, YAxisIndexesGrowTheTables)
{
    struct Row {
        std::int16_t subIndex;
        std::size_t subWindows;
    } rows[] = {{2, 3}, {-1, 0}, {-7, 0}, {0, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.subIndex);
        CTVRDisplaySettings settings;
        // Table index 3 makes the reader create entries 0 to 3, so the three before it stay at
        // their defaults.
        ASSERT_EQ(ReadFrom(Bytes::File().Block(104, YAxisPayload(7, 3, row.subIndex)), settings), 0);
        ASSERT_EQ(settings.YAxes.size(), 4u);
        EXPECT_EQ(settings.YAxes[3].SubIndex, row.subIndex);
        EXPECT_EQ(settings.YAxes[3].Unit, "V");
        EXPECT_EQ(settings.YAxes[0].Unit, "");  // the entries before it are defaults
        EXPECT_EQ(settings.YAxes[0].SubIndex, CTVRYAxisSettings().SubIndex);
        EXPECT_EQ(settings.SubWindows.size(), row.subWindows);
    }
}

// A few bytes can name table entry 65535 and so ask for 65536 default records: they are charged to the
// load budget, and a block whose records it refuses changes nothing (the other blocks are read).
TEST(TvdSettings, HighIndexesStopAtTheLoadBudget)
{
    // Two small requests (plot 1, and axis 0 with sub window 1) among large ones: plot 65535, axis
    // 65535, and axis 2 with sub window 30000.
    const Bytes bytes = Bytes::File()
                            .Block(kPlotIds[6], PlotPayload(7, 1))
                            .Block(kPlotIds[6], PlotPayload(7, 65535))
                            .Block(104, YAxisPayload(7, 65535, 0))
                            .Block(104, YAxisPayload(7, 2, 30000))
                            .Block(104, YAxisPayload(7, 0, 1));
    {
        // A 64 KiB budget refuses the 65536-entry tables and the 30001 sub windows. Refused blocks
        // change nothing, so only plot 1, axis 0 and sub window 1 appear; even axis 2 is absent
        // because its block was dropped whole.
        const LoadBudgetScope small(1u << 16);
        CTVRDisplaySettings settings;
        ASSERT_EQ(ReadFrom(bytes, settings), 0);
        ASSERT_EQ(settings.Plots.size(), 2u);
        EXPECT_EQ(settings.Plots[1].Name, "U1");
        ASSERT_EQ(settings.YAxes.size(), 1u);
        EXPECT_EQ(settings.YAxes[0].SubIndex, 1);
        EXPECT_EQ(settings.SubWindows.size(), 2u);
    }
    {
        // The settings are one load: an axis that the budget grants is made once and charged once.
        const LoadBudgetScope room(1000 * sizeof(CTVRYAxisSettings) * 3 / 2);
        CTVRDisplaySettings settings;
        ASSERT_EQ(ReadFrom(Bytes::File().Block(104, YAxisPayload(7, 999, 0)), settings), 0);
        ASSERT_EQ(settings.YAxes.size(), 1000u);
        EXPECT_EQ(settings.YAxes[999].Unit, "V");
    }
    // The machine's budget takes them, as the file asks.
    CTVRDisplaySettings settings;
    // Outside the scopes the default budget applies, and the same bytes grow every table to the
    // size the file names.
    ASSERT_EQ(ReadFrom(bytes, settings), 0);
    EXPECT_EQ(settings.Plots.size(), 65536u);
    EXPECT_EQ(settings.YAxes.size(), 65536u);
    // Sub index 30000 needs entries 0 to 30000, which is 30001.
    EXPECT_EQ(settings.SubWindows.size(), 30001u);
}

TEST(TvdSettings, PlotBlockOfEveryVersion)
{
    for (int version = 1; version <= 7; ++version) {
        SCOPED_TRACE(version);
        CTVRDisplaySettings settings;
        ASSERT_EQ(ReadFrom(Bytes::File().Block(kPlotIds[version - 1], PlotPayload(version, 1)), settings), 0);
        ASSERT_EQ(settings.Plots.size(), 2u);
        const CTVRPlotSettings& plot = settings.Plots[1];
        const CTVRPlotSettings defaults;
        EXPECT_EQ(plot.Name, "U1");
        EXPECT_EQ(plot.Group, version >= 3 ? "G" : "");
        EXPECT_EQ(plot.YIndex, 1);
        EXPECT_EQ(plot.PlotStyle, 2);
        EXPECT_EQ(plot.Symbol, 3);
        EXPECT_EQ(plot.ValueList, version >= 5 ? 1 : defaults.ValueList);
        EXPECT_EQ(plot.Color, 0x0000FFu);
        EXPECT_EQ(plot.Visible, 0);
        EXPECT_EQ(plot.GapInterpol, version >= 2);
        EXPECT_EQ(plot.ShowValue, version >= 5);
        EXPECT_EQ(plot.EventTemplateIndex, version >= 4 ? 0 : defaults.EventTemplateIndex);
        // Before version 6 ShowInLegend keeps its default (true); the byte written from version 6
        // is 0.
        EXPECT_EQ(plot.ShowInLegend, version < 6);
        EXPECT_EQ(plot.Precision, version >= 6 ? 3 : defaults.Precision);
        EXPECT_EQ(plot.Color2, version >= 7 ? 0x123456u : defaults.Color2);
        EXPECT_EQ(plot.BarHeight, version >= 7 ? 20 : defaults.BarHeight);
        // Entry 0 is created only because plot 1 needs it, so it stays default.
        EXPECT_EQ(settings.Plots[0].Name, "");
    }
}

TEST(TvdSettings, MarkersLimitsAndTheirPlots)
{
    for (int version = 1; version <= 3; ++version) {
        SCOPED_TRACE(version);
        // A marker for plot 5 before any plot creates the plots; the later plot block fills the same entry.
        const Bytes bytes = Bytes::File()
                                .Block(kMarkerIds[version - 1], MarkerPayload(version, 5, "peak"))
                                .Block(9, Bytes().U16(5).U8(6).U32(0xFF).F64(1.25))
                                .Block(103, PlotPayload(7, 5));
        CTVRDisplaySettings settings;
        ASSERT_EQ(ReadFrom(bytes, settings), 0);
        ASSERT_EQ(settings.Plots.size(), 6u);
        const CTVRPlotSettings& plot = settings.Plots[5];
        EXPECT_EQ(plot.Name, "U1");
        ASSERT_EQ(plot.Markers.size(), 1u);
        const CTVRMarkerSettings& marker = plot.Markers[0];
        EXPECT_EQ(marker.Text, "peak");
        EXPECT_EQ(marker.Type, 2);
        EXPECT_EQ(marker.Value, 3.5);
        EXPECT_FALSE(marker.Frame);
        EXPECT_EQ(marker.Rotation, 90);
        EXPECT_EQ(marker.AtPoint, version == 1);  // version 1 keeps the default
        EXPECT_EQ(marker.Font, version == 1 ? -1 : 0);
        EXPECT_EQ(marker.Pointer, version < 3);
        ASSERT_EQ(plot.Limits.size(), 1u);
        EXPECT_EQ(plot.Limits[0].LineStyle, 6);
        EXPECT_EQ(plot.Limits[0].Value, 1.25);
        // Entries 0 to 4 exist only to reach index 5, and no marker may land in them.
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(settings.Plots[i].Markers.empty());

        // Without markers: stepped over, known, so no flag.
        CTVRDisplaySettings plain;
        // Preset to true so the check shows that the pass itself clears the flag.
        bool unknown = true;
        ASSERT_EQ(ReadFrom(bytes, plain, true, &unknown), 0);
        EXPECT_FALSE(unknown);
        ASSERT_EQ(plain.Plots.size(), 6u);
        EXPECT_TRUE(plain.Plots[5].Markers.empty());
        EXPECT_EQ(plain.Plots[5].Limits.size(), 1u);
    }
}

TEST(TvdSettings, LongMarkerTextUsesTheEscapedLength)
{
    // At 300 characters the length is too long for a byte, so ChannelNumber writes its longer
    // form; reading all 300 shows that the reader decodes it.
    const std::string text(300, 'm');
    CTVRDisplaySettings settings;
    ASSERT_EQ(ReadFrom(Bytes::File().Block(85, MarkerPayload(3, 0, text)), settings), 0);
    ASSERT_EQ(settings.Plots.size(), 1u);
    ASSERT_EQ(settings.Plots[0].Markers.size(), 1u);
    // A misread length would cut the text or shift the walk, and the block would then not give 300
    // characters.
    EXPECT_EQ(settings.Plots[0].Markers[0].Text.GetLength(), 300);
}

TEST(TvdSettings, FontsEventTemplatesAndPanes)
{
    // A font at table index 1, an event template at index 0, and sub window 1 with relative height
    // 2.5; each block names its own index.
    const Bytes bytes =
        Bytes::File()
            .Block(61, Bytes().U16(1).Raw(FontRecord("Arial", -15, 700)))
            .Block(83, Bytes().U16(0).U16(3).U32(0xABCDEF).U8(0).U8(0).U32(0x111111).U16(270).U16(1))
            .Block(68, Bytes().U16(1).F64(2.5));
    CTVRDisplaySettings settings;
    ASSERT_EQ(ReadFrom(bytes, settings), 0);
    ASSERT_EQ(settings.Fonts.size(), 2u);
    const CTVRFont& font = settings.Fonts[1];
    EXPECT_EQ(font.m_FaceName, "Arial");
    EXPECT_EQ(font.m_Height, -15);
    EXPECT_EQ(font.m_Weight, 700);
    EXPECT_EQ(font.m_Escapement, 900);
    EXPECT_EQ(font.m_Orientation, 450);
    EXPECT_EQ(font.m_Width, 7);
    EXPECT_EQ(font.m_CharSet, 1);
    EXPECT_EQ(font.m_ClipPrecision, 2);
    EXPECT_EQ(font.m_OutPrecision, 3);
    EXPECT_EQ(font.m_Quality, 4);
    EXPECT_EQ(font.m_Italic, 1);
    EXPECT_EQ(font.m_StrikeOut, 1);
    EXPECT_EQ(font.m_Underline, 0);
    EXPECT_EQ(font.m_PointSize, CTVRFont().m_PointSize);  // not stored
    // Entry 0 only fills the gap before index 1 and compares equal to a default font.
    EXPECT_EQ(settings.Fonts[0], CTVRFont());

    ASSERT_EQ(settings.EventTemplates.size(), 1u);
    const CTVRMarkerSettings& templ = settings.EventTemplates[0];
    EXPECT_EQ(templ.Type, 3);
    EXPECT_EQ(templ.Color, 0xABCDEFu);
    EXPECT_FALSE(templ.Frame);
    EXPECT_FALSE(templ.Pointer);
    EXPECT_EQ(templ.BackgroundColor, 0x111111u);
    EXPECT_EQ(templ.Rotation, 270);
    EXPECT_EQ(templ.Font, 1);

    ASSERT_EQ(settings.SubWindows.size(), 2u);
    EXPECT_EQ(settings.SubWindows[1].RelativeHeight, 2.5);
    EXPECT_EQ(settings.SubWindows[0].RelativeHeight, CTVRSubWindowSettings().RelativeHeight);
}

TEST(TvdSettings, BitmapBlocks)
{
    // 2 x 1 pixels: length 16, six pixel bytes.
    const Bytes good = Bytes().U16(0).U32(2).U32(1).Rgb(1, 2, 3).Rgb(4, 5, 6);
    // 2 bytes of index, 4 of width and 4 of height, plus 2 x 1 pixels of 3 bytes each, gives 16.
    ASSERT_EQ(good.size(), 16u);
    {
        CTVRDisplaySettings settings;
        ASSERT_EQ(ReadFrom(Bytes::File().Block(93, good), settings), 0);
        ASSERT_EQ(settings.Bitmaps.size(), 1u);
        const CTVRPixmap& picture = settings.Bitmaps[0];
        ASSERT_EQ(picture.GetWidth(), 2u);
        ASSERT_EQ(picture.GetHeight(), 1u);
        // Bytes 1, 2, 3 read as 0x030201: the first pixel byte becomes the lowest byte of the
        // value.
        EXPECT_EQ(picture.GetPixel(0, 0), 0x030201u);
        EXPECT_EQ(picture.GetPixel(1, 0), 0x060504u);
    }
    // Sizes that disagree with the block are refused before any picture is made; the walk goes on.
    struct Row {
        const char* name;
        Bytes payload;
    } rows[] = {
        {"one pixel too few", Bytes().U16(0).U32(2).U32(1).Rgb(1, 2, 3)},
        {"one byte too many", Bytes().U16(0).U32(2).U32(1).Rgb(1, 2, 3).Rgb(4, 5, 6).U8(0)},
        {"size overflowing 32 bits", Bytes().U16(0).U32(0x10000).U32(0x10000).Rgb(1, 2, 3)},
        {"huge size", Bytes().U16(0).U32(0xFFFFFFFF).U32(0xFFFFFFFF)},
        {"no size", Bytes().U16(0).U32(2)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CTVRDisplaySettings settings;
        // The sub window block after the bitmap proves that the walk stayed in step past the
        // refused block.
        ASSERT_EQ(ReadFrom(Bytes::File().Block(93, row.payload).Block(68, Bytes().U16(0).F64(3.0)), settings),
                  0);
        EXPECT_TRUE(settings.Bitmaps.empty());
        ASSERT_EQ(settings.SubWindows.size(), 1u);
        EXPECT_EQ(settings.SubWindows[0].RelativeHeight, 3.0);
    }
}

TEST(TvdSettings, SectionMarks)
{
    CTVRDisplaySettings settings;
    // A stray section end outside a section.
    EXPECT_EQ(ReadFrom(Bytes::File().Block(105, WindowPayload(8)).U8(101).U8(0), settings), -1236);

    // A page section is stepped over whole: the display settings of its elements stay out.
    Bytes page;
    // Two nested sections, opened by 100 0 and 100 1 and closed by 101 1 and 101 0, with a window
    // block and an X axis block inside.
    page.U8(100)
        .U8(0)
        .U8(100)
        .U8(1)
        .Block(105, WindowPayload(8))
        .Block(78, XAxisPayload(4))
        .U8(101)
        .U8(1)
        .U8(101)
        .U8(0);
    CTVRDisplaySettings outer;
    outer.XAxis.Unit = "kept";
    bool unknown = true;
    // The Y axis block after the page checks that the walk resumes after the page and that the
    // page's blocks do not raise the unknown flag.
    ASSERT_EQ(ReadFrom(Bytes::File().Raw(page).Block(104, YAxisPayload(7, 0, 0)), outer, false, &unknown), 0);
    EXPECT_EQ(outer.XAxis.Unit, "kept");
    // The window block inside the page must not reach the outer settings.
    EXPECT_NE(outer.BackgroundColor, 0x010203u);
    EXPECT_EQ(outer.YAxes.size(), 1u);
    EXPECT_FALSE(unknown);

    // Inside a section the pass stops at the section end and leaves the tag byte.
    CTVRTvdFile file;
    ASSERT_EQ(
        LoadMemory(file, Bytes::File().Block(105, WindowPayload(8)).U8(101).U8(1).Block(78, XAxisPayload(4))),
        0);
    CTVRDisplaySettings inside;
    // With the last argument true the pass stops at tag 101: the window block before it is read,
    // and the X axis block after it is not.
    EXPECT_EQ(file.ReadSettingsBlocks(inside, true, nullptr, true), 0);
    EXPECT_EQ(inside.BackgroundColor, 0x010203u);
    EXPECT_NE(inside.XAxis.Unit, "s");
    std::uint8_t tag = 0;
    // The next tag read is 1, the byte after 101, so the pass consumed only the 101 tag byte.
    EXPECT_EQ(file.ReadTag(tag), 0);
    EXPECT_EQ(tag, 1);
    // A section holding nothing of the settings.
    ASSERT_EQ(LoadMemory(file, Bytes::File().U8(101).U8(1)), 0);
    EXPECT_EQ(file.ReadSettingsBlocks(inside, true, nullptr, true), -1210);
}

TEST(TvdSettings, UnknownBlocksRaiseTheFlagAndAreSkipped)
{
    // Value, data and id 120 blocks that the settings pass does not read, followed by an X axis
    // block that it does read.
    const Bytes bytes = Bytes::File()
                            .ValueBlock(32, 0, Bytes().F64(1))
                            .ValueBlock(16, 300, Bytes().U8(1))
                            .DataBlock(39, 0, Bytes().U32(5))
                            .Block(120, Bytes().U32(0x05050505))
                            .Block(78, XAxisPayload(4));
    CTVRDisplaySettings settings;
    bool unknown = false;
    ASSERT_EQ(ReadFrom(bytes, settings, false, &unknown), 0);
    // The flag goes up for the unknown blocks, and the X axis is still read, so each skipped block
    // was stepped over by its length.
    EXPECT_TRUE(unknown);
    EXPECT_EQ(settings.XAxis.Unit, "s");
}

TEST(TvdSettings, CutFilesKeepWhatWasComplete)
{
    // `first` is the header plus one window block, and `whole` adds an X axis block; the loop cuts
    // at every byte inside that X axis block.
    const Bytes first = Bytes::File().Block(105, WindowPayload(8));
    const Bytes whole = Bytes(first).Block(78, XAxisPayload(4));
    for (std::size_t cut = first.size(); cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        CTVRDisplaySettings settings;
        settings.XAxis.Unit = "kept";
        settings.XAxis.MinValue = 42.0;
        // A cut file still returns 0, because the window block before the cut is complete.
        ASSERT_EQ(ReadFrom(whole.Truncated(cut), settings), 0);
        EXPECT_EQ(settings.BackgroundColor, 0x010203u);
        // The cut block changes nothing: no field takes zeros or leftovers.
        EXPECT_EQ(settings.XAxis.Unit, "kept");
        EXPECT_EQ(settings.XAxis.MinValue, 42.0);
    }
    // A file whose only settings block is cut holds no settings.
    for (std::size_t cut = 11; cut < first.size(); ++cut) {
        SCOPED_TRACE(cut);
        CTVRDisplaySettings settings;
        EXPECT_EQ(ReadFrom(first.Truncated(cut), settings), -1210);
        // The partial window block must leave no colour behind.
        EXPECT_NE(settings.BackgroundColor, 0x010203u);
    }
}

TEST(TvdSettings, StatedLengthsKeepTheWalkInStep)
{
    struct Row {
        const char* name;
        Bytes window;  // the first block
        bool windowRead;
    } rows[] = {
        // A newer writer's extra fields are stepped over.
        {"longer than its layout", Bytes().Block(105, Bytes(WindowPayload(8)).U32(0xDEAD).Str8("extra")),
         true},
        // A length shorter than the layout: the block cannot be trusted, is dropped whole and told as damage.
        {"shorter than its layout",
         Bytes()
             .U8(105)
             .Length(static_cast<std::uint32_t>(WindowPayload(8).size() - 3))
             .Raw(WindowPayload(8).Truncated(WindowPayload(8).size() - 3)),
         false},
        {"text longer than its block", Bytes().Block(3, Bytes().U8(200).Raw("abc")), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CTVRTvdFile file;
        // The Y axis block after each first block checks that the walk resumes at the stated
        // length, whatever became of the first block.
        ASSERT_EQ(LoadMemory(file, Bytes::File().Raw(row.window).Block(104, YAxisPayload(7, 0, 0))), 0);
        CTVRDisplaySettings settings;
        bool unknown = true;
        ASSERT_EQ(file.ReadSettings(settings, &unknown), 0);
        // The window is read only for the longer block; the short block and the block whose text
        // claims 200 bytes but holds 3 are dropped.
        EXPECT_EQ(settings.BackgroundColor == 0x010203u, row.windowRead);
        // Damage is reported exactly when the first block is dropped, and neither case raises the
        // unknown flag.
        EXPECT_EQ(file.WereSettingsDamaged(), !row.windowRead);
        ASSERT_EQ(settings.YAxes.size(), 1u);
        EXPECT_EQ(settings.YAxes[0].Unit, "V");
        EXPECT_FALSE(unknown);
    }
}

// Every settings block of a recording with one bit of its id flipped: the recording reads with its own
// settings, or it is told as damaged. Never a newer writer's data, never other settings without a word.
TEST(TvdSettings, AFlippedBitInASettingsBlockIdIsToldAsDamage)
{
    Bytes file = Bytes::File();
    std::vector<std::size_t> ids;  // offsets of the settings blocks' ids
    // Records the offset of the block's id byte before the block is written, so every settings
    // block id can be flipped later.
    auto add = [&](std::uint8_t id, const Bytes& payload) {
        ids.push_back(file.size());
        file.Block(id, payload);
    };
    add(105, WindowPayload(8));
    add(78, XAxisPayload(4));
    add(61, Bytes().U16(1).Raw(FontRecord("Arial", -15, 700)));
    add(93, Bytes().U16(0).U32(2).U32(1).Rgb(1, 2, 3).Rgb(4, 5, 6));
    add(68, Bytes().U16(1).F64(2.5));
    add(104, YAxisPayload(7, 0, 0));
    // A Y axis whose two-letter unit and last byte 0 fit the window's layout to the byte.
    Bytes millivolt;
    // The layout of a version 7 Y axis: unit, index 1, sub index -1, type, three doubles, flags,
    // unit type, colour and reversed.
    millivolt.Str8("mV").U16(1).I16(-1).U8(1).F64(0).F64(10).F64(1).U8(0).U8(0).U8(2).U32(0xFF).U8(0);
    // Hidden, meter angle, zero-centred and rotation complete the version 7 layout.
    millivolt.U8(0).F64(0).U8(0).U16(0);
    add(104, millivolt);
    add(103, PlotPayload(7, 0));
    add(9, Bytes().U16(0).U8(6).U32(0xFF).F64(1.25));
    add(85, MarkerPayload(3, 0, "peak"));
    add(83, Bytes().U16(0).U16(3).U32(0xABCDEF).U8(0).U8(0).U32(0x111111).U16(270).U16(1));
    // A long note of the recording, its text the letter I (73, the id of a page element) throughout: where
    // a misread length ends inside it, a page's block seems to begin.
    file.Block(50, Bytes().U8(0).Str8("Note").ChannelNumber(40000).Raw(std::string(40000, 'I')));
    // One channel (header version 4: number, X set, name, group, comment, X unit, unit, link, colour,
    // x-type, ..., start, dx, x0) with three samples.
    file.Block(106, Bytes()
                        .U16(0)
                        .U16(0)
                        .Str8("U1")
                        .Str8("G")
                        .Str8("")
                        .Str8("s")
                        .Str8("V")
                        .Str8("")
                        .U32(0)
                        .U8(0)
                        .U8(4)
                        .U8(1)
                        .F64(45000.25)
                        .F64(0.5)
                        .F64(0.0));
    // Three samples for the single channel; every flipped image must still give exactly these.
    file.DataBlock(34, 0, Bytes().F64(1.0).F64(2.0).F64(3.0));

    // Reads a whole recording from the given bytes; a bad magic returns -1, so it can never pass
    // as 0.
    auto read = [](const std::string& bytes, CTVRRecord& record, bool& unknown) {
        CTVRTvdFile f;
        CTVRByteBuffer buffer;
        buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        f.SetBuffer(buffer);
        if (f.CheckMagic() != 0) return std::int32_t{-1};
        return f.ReadRecord(record, nullptr, &unknown);
    };
    CTVRRecord sound;
    bool unknown = false;
    // The unflipped image is the reference: its settings hold one marker and one bitmap, so a flip
    // that drops either one shows up as a difference.
    ASSERT_EQ(read(file.str(), sound, unknown), 0);
    ASSERT_TRUE(sound.HasDisplaySettings());
    ASSERT_EQ(sound.GetDisplaySettingsPtr()->Plots[0].Markers.size(), 1u);
    ASSERT_EQ(sound.GetDisplaySettingsPtr()->Bitmaps.size(), 1u);

    // Each of the 8 bits of each recorded id byte is flipped in turn, on a fresh copy of the
    // image.
    for (const std::size_t at : ids) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string bytes = file.str();
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
            // The failure label names the original id and the flipped one, both as numbers.
            const std::string what = "block " + std::to_string(static_cast<unsigned char>(file.str()[at])) +
                                     " read as " + std::to_string(static_cast<unsigned char>(bytes[at]));
            CTVRRecord record;
            unknown = false;
            const std::int32_t r = read(bytes, record, unknown);
            EXPECT_FALSE(unknown) << what << ": damage told as a newer writer's data";
            // The channel's header and samples lie behind the settings: whatever became of these, they read.
            if (record.m_channels.GetCount() != 1u) {
                ADD_FAILURE() << what << ": " << record.m_channels.GetCount() << " channels, result " << r;
                continue;
            }
            EXPECT_EQ(Samples(*record.m_channels.GetAt(0)), (std::vector<double>{1.0, 2.0, 3.0})) << what;
            // A result of 0 must come with settings equal to the reference; any other result must
            // be -1205.
            if (r == 0) {
                EXPECT_TRUE(record.HasDisplaySettings() &&
                            *record.GetDisplaySettingsPtr() == *sound.GetDisplaySettingsPtr())
                    << what << ": other settings read and nothing said";
            } else {
                EXPECT_EQ(r, -1205) << what;
            }
            // The recording's variables are its own: the note, whole, and nothing read in other bytes.
            EXPECT_EQ(record.m_variables.GetCount(), 1) << what;
            if (record.m_variables.GetCount() == 1) {
                EXPECT_EQ(record.m_variables.GetAt(0)->GetStringValue().GetLength(), 40000) << what;
            }
            // The selective open offers the channel too.
            CTVRTvdFile f;
            // ReadChannelHeaders on the flipped image must also find the one channel.
            ASSERT_EQ(LoadMemory(f, Bytes().Raw(bytes)), 0);
            CTVRChannelList heads;
            f.ReadChannelHeaders(heads, false, nullptr);
            EXPECT_EQ(heads.GetCount(), 1u) << what;
        }
    }
}

TEST(TvdSettings, SelectionFileOnDisk)
{
    // Uses TMPDIR if set and /tmp otherwise; the process id in the file name keeps runs in
    // parallel from sharing a file.
    const char* dir = std::getenv("TMPDIR");
    const std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/tvd_settings_test_" +
                             std::to_string(getpid()) + ".kms";
    const Bytes bytes = Bytes::File()
                            .Block(105, WindowPayload(8))
                            .Block(78, XAxisPayload(4))
                            .Block(103, PlotPayload(7, 0))
                            .Block(85, MarkerPayload(3, 0, "m"))
                            .DataBlock(34, 0, Bytes().Raw(std::string(100000, '\0')));
    ASSERT_TRUE(bytes.WriteTo(path));
    CTVRTvdFile file;
    ASSERT_EQ(file.OpenRead(CTVRString(path.c_str())), 0);
    CTVRDisplaySettings settings;
    // The pass without markers leaves plot 0's markers empty.
    EXPECT_EQ(file.ReadSettingsNoMarkers(settings), 0);
    ASSERT_EQ(settings.Plots.size(), 1u);
    EXPECT_TRUE(settings.Plots[0].Markers.empty());
    // Passes can run again on the same open file.
    EXPECT_EQ(file.ReadSettings(settings), 0);
    ASSERT_EQ(settings.Plots.size(), 1u);
    EXPECT_EQ(settings.Plots[0].Markers.size(), 1u);
    EXPECT_EQ(settings.XAxis.Unit, "s");
    file.Close();
    // The file is closed before it is removed.
    std::remove(path.c_str());
}
