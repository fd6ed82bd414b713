#include "formats/tvd_file.h"

#include "formats/packed_encoder.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "model/display_settings.h"
#include "model/record.h"
#include "foundation/byte_buffer.h"
#include "foundation/file.h"
#include "foundation/variable.h"
#include "tests/block_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using tvr::test::Bytes;

namespace {

// The bytes a memory stream holds.
std::string Contents(const CTVRTvdFile& file)
{
    const CTVRByteBuffer& b = file.Buffer();
    return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
}

// A writer over a fresh memory image; Written() gives the bytes after the magic.
class MemoryWriter {
public:
    MemoryWriter() { EXPECT_EQ(0, file.CreateInMemory()); }
    std::string Written() const { return Contents(file).substr(10); }
    CTVRTvdFile file;
};

// The ids of the blocks in the bytes after the magic, walked by their framing.
std::vector<int> BlockIds(const std::string& image)
{
    CTVRTvdFile file;
    CTVRByteBuffer buffer;
    buffer.SetSize(static_cast<std::uint32_t>(image.size()));
    std::copy(image.begin(), image.end(), buffer.GetData());
    file.SetBuffer(buffer);
    std::vector<int> ids;
    if (file.CheckMagic() != 0) return ids;
    CTVRTvdBlock block;
    file.BeginWalk(nullptr);
    while (file.NextBlock(block) == 0) {
        ids.push_back(block.Id);
        file.SkipPayload(block, nullptr);
    }
    return ids;
}

void FillXT(CTVRChannel& ch, const std::vector<double>& y)
{
    for (double v : y) ch.AppendValue(v, false, 0);
}

void FillXY(CTVRChannel& ch, const std::vector<double>& x, const std::vector<double>& y)
{
    for (std::size_t i = 0; i < x.size(); ++i) ch.AppendXY(x[i], y[i]);
}

std::vector<double> Ramp(std::size_t n, double step, double start = 0.0)
{
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = start + step * static_cast<double>(i);
    return v;
}

std::string TempPath(const char* name)
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/tvd_writer_test_" + name;
    std::remove(path.c_str());
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Framing

TEST(TvdWriterFraming, LengthsAndChannelNumbers)
{
    struct Case {
        std::uint32_t value;
        Bytes length;
        Bytes number;
    };
    const Case cases[] = {
        {0, Bytes().U16(0), Bytes().U8(0)},
        {254, Bytes().U16(254), Bytes().U8(0xFE)},
        {255, Bytes().U16(255), Bytes().U8(0xFF).U16(255)},
        {300, Bytes().U16(300), Bytes().U8(0xFF).U8(0x2C).U8(0x01)},
        {65534, Bytes().U8(0xFE).U8(0xFF), Bytes().U8(0xFF).U16(65534)},
        {65535, Bytes().U16(0xFFFF).U32(65535), Bytes().U8(0xFF).U16(65535)},
        {70000, Bytes().U8(0xFF).U8(0xFF).U8(0x70).U8(0x11).U8(0x01).U8(0x00), Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        MemoryWriter w;
        w.file.WriteBlockLength(c.value);
        EXPECT_EQ(c.length.str(), w.Written());
        if (c.value <= 65535) {
            MemoryWriter n;
            n.file.WriteChannelNumber(static_cast<std::uint16_t>(c.value));
            EXPECT_EQ(c.number.str(), n.Written());
        }
    }
}

TEST(TvdWriterFraming, RgbTakesTheLowBytesInMemoryOrder)
{
    MemoryWriter w;
    w.file.WriteRgb(0x00332211u);
    EXPECT_EQ(Bytes().U8(0x11).U8(0x22).U8(0x33).str(), w.Written());
}

// ---------------------------------------------------------------------------------------------------
// Grids and packing

TEST(PackedEncoder, LevelGrid)
{
    struct Case {
        const char* name;
        std::vector<double> v;
        bool found;
        double step, minimum;
        std::int32_t levels;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"ramp", Ramp(1000, 1.0), true, 1.0, 0.0, 1000},
        {"constant", std::vector<double>(50, 3.5), true, 1.0, 3.5, 1},
        {"alternating", {0, 1, 0, 1, 0, 1}, true, 1.0, 0.0, 2},
        // The smallest neighbour difference is 0.2, but 0.1 is needed: one refinement.
        {"refined", {0.0, 0.2, 0.5, 0.3}, true, 0.1, 0.0, 6},
        {"offset grid", {-2.0, -1.5, 0.0}, true, 0.5, -2.0, 5},
        {"no grid", {0.0, 1.0, std::sqrt(2.0), 3.14159265358979}, false, 0, 0, 0},
        {"not a number", {0.0, nan, 1.0}, false, 0, 0, 0},
        {"one value", {4.0}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVRQuantGrid g;
        const auto n = static_cast<std::uint32_t>(c.v.size());
        ASSERT_EQ(c.found, tvr::formats::FindLevelGrid(c.v.data(), n, 0, n, g));
        EXPECT_NEAR(c.step, g.step, 1e-12);
        EXPECT_NEAR(c.minimum, g.minimum, 1e-12);
        EXPECT_EQ(c.levels, g.levels);
    }
}

TEST(PackedEncoder, DeltaGrid)
{
    struct Case {
        const char* name;
        std::vector<double> v;
        bool found;
        double step, minimum;
        std::int32_t levels;
    };
    const Case cases[] = {
        {"ramp", Ramp(1000, 1.0), true, 1.0, 0.0, 2},
        {"half steps", Ramp(100, 0.5), true, 0.5, 0.0, 2},
        {"alternating", {0, 1, 0, 1, 0, 1}, true, 1.0, -1.0, 3},
        {"constant", std::vector<double>(10, 2.0), true, 1.0, 0.0, 1},
        {"falling", {10, 8, 6, 4}, true, 2.0, -2.0, 2},
        {"too short", {1.0, 2.0}, true, 1.0, 0.0, 2},
        {"one value", {1.0}, false, 0, 0, 0},
        {"no grid", {0.0, 1.0, 1.0 + std::sqrt(2.0), 5.0}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVRQuantGrid g;
        const auto n = static_cast<std::uint32_t>(c.v.size());
        ASSERT_EQ(c.found, tvr::formats::FindDeltaGrid(c.v.data(), n, 0, n, g));
        EXPECT_NEAR(c.step, g.step, 1e-12);
        EXPECT_NEAR(c.minimum, g.minimum, 1e-12);
        EXPECT_EQ(c.levels, g.levels);
    }
}

TEST(PackedEncoder, BitWidthsAndPacking)
{
    EXPECT_EQ(1, tvr::formats::GetPackedBitWidth(1));
    EXPECT_EQ(1, tvr::formats::GetPackedBitWidth(2));
    EXPECT_EQ(2, tvr::formats::GetPackedBitWidth(3));
    EXPECT_EQ(10, tvr::formats::GetPackedBitWidth(1000));
    EXPECT_EQ(1, tvr::formats::GetEstimateBits(1));
    EXPECT_EQ(2, tvr::formats::GetEstimateBits(2));
    EXPECT_EQ(9, tvr::formats::GetEstimateBits(333));
    EXPECT_EQ(10, tvr::formats::GetEstimateBits(1000));

    // Codes 1, 2, 3 of 12 bits, most significant bit first (the reader's worked example).
    const double values[] = {1.0, 2.0, 3.0};
    std::uint8_t bytes[5] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    CTVRTvdFile::PackValues(bytes, 5, 3, 12, 0.0, 1.0, values);
    EXPECT_EQ((std::vector<int>{0x00, 0x10, 0x02, 0x00, 0x30}), std::vector<int>(bytes, bytes + 5));

    // A code too wide for its field is cut to its bits and leaves its neighbours alone.
    const double wide[] = {1.0, 17.0, 1.0};
    std::uint8_t packed[2] = {};
    CTVRTvdFile::PackValues(packed, 2, 3, 4, 0.0, 1.0, wide);
    EXPECT_EQ(0x11, packed[0]);
    EXPECT_EQ(0x10, packed[1]);
}

TEST(PackedEncoder, SegmentationPlans)
{
    // 0 .. 999: three segments (1186 bytes by the estimate) lose against the delta grid (279).
    std::vector<double> ramp = Ramp(1000, 1.0);
    tvr::formats::TVRYCodingPlan plan = tvr::formats::PlanYCoding(ramp.data(), 1000, 0, 1000);
    EXPECT_EQ(tvr::formats::TVRYCodingPlan::kDifferential, plan.kind);

    // Two regimes far apart with fine steps in each: one grid over everything needs many levels, sixteen
    // segments of two levels each are smaller.
    std::vector<double> twoRegimes(4096);
    for (std::size_t i = 0; i < twoRegimes.size(); ++i)
        twoRegimes[i] = (i < 2048 ? 0.0 : 1000.5) + ((i * 7919) % 5 < 2 ? 0.25 : 0.0);
    plan = tvr::formats::PlanYCoding(twoRegimes.data(), 4096, 0, 4096);
    ASSERT_EQ(tvr::formats::TVRYCodingPlan::kSegments, plan.kind);
    ASSERT_EQ(16u, plan.segmentGrids.size());
    EXPECT_EQ(0u, plan.segmentStarts.front());
    EXPECT_EQ(256u, plan.segmentStarts[1]);
    EXPECT_EQ(4096u, plan.segmentStarts.back());
    EXPECT_EQ(2, plan.segmentGrids[0].levels);
    EXPECT_DOUBLE_EQ(1000.5, plan.segmentGrids[15].minimum);

    // Fewer than 512 samples are never segmented; values on no grid are written plain.
    std::vector<double> noise = {0.0, 1.0, std::sqrt(2.0), 3.14159265358979, 0.1};
    plan = tvr::formats::PlanYCoding(noise.data(), 5, 0, 5);
    EXPECT_EQ(tvr::formats::TVRYCodingPlan::kPlain, plan.kind);
}

// ---------------------------------------------------------------------------------------------------
// Byte-exact data blocks

TEST(TvdWriterData, WorkedExamplesOfYData)
{
    {
        SCOPED_TRACE("ramp 0..999 as one differential block");
        CTVRChannel ch;
        FillXT(ch, Ramp(1000, 1.0));
        MemoryWriter w;
        ASSERT_EQ(0, w.file.WriteYData(ch, 0, 0, 1000));
        Bytes payload;
        payload.U32(999).F64(1.0).F64(0.0).F64(0.0).U8(1);
        for (int i = 0; i < 124; ++i) payload.U8(0xFF);
        payload.U8(0xFE);
        EXPECT_EQ(Bytes().DataBlock(36, 0, payload).str(), w.Written());
    }
    {
        SCOPED_TRACE("all 3.5 as a block of bit width 0");
        CTVRChannel ch;
        FillXT(ch, std::vector<double>(20, 3.5));
        MemoryWriter w;
        ASSERT_EQ(0, w.file.WriteYData(ch, 300, 0, 20));
        EXPECT_EQ(Bytes().DataBlock(38, 300, Bytes().U32(20).F64(0.0).F64(3.5).U8(0)).str(), w.Written());
    }
    {
        SCOPED_TRACE("no grid: plain, as the channel's float coding or as double");
        const std::vector<double> noise = {0.0, 1.0, std::sqrt(2.0), 0.1};
        for (int type : {4, 5, 3}) {
            SCOPED_TRACE(type);
            CTVRChannel ch;
            ch.m_storageType = static_cast<std::int16_t>(type);
            FillXT(ch, noise);
            MemoryWriter w;
            ASSERT_EQ(0, w.file.WriteYData(ch, 1, 0, 4));
            Bytes payload;
            for (double v : noise) type == 4 ? payload.F32(static_cast<float>(v)) : payload.F64(v);
            EXPECT_EQ(Bytes().DataBlock(type == 4 ? 30 : 34, 1, payload).str(), w.Written());
            EXPECT_EQ(type == 4 ? 4 : 5, ch.m_storageType);
        }
    }
}

TEST(TvdWriterData, WorkedExamplesOfXData)
{
    {
        SCOPED_TRACE("x ramp of half steps: differential");
        CTVRChannel ch;
        FillXY(ch, Ramp(100, 0.5), Ramp(100, 0.0));
        MemoryWriter w;
        ASSERT_EQ(0, w.file.WriteXData(ch, 0));
        Bytes payload;
        payload.U32(99).F64(0.5).F64(0.0).F64(0.0).U8(1);
        for (int i = 0; i < 12; ++i) payload.U8(0xFF);
        payload.U8(0xE0);
        EXPECT_EQ(Bytes().DataBlock(35, 0, payload).str(), w.Written());
    }
    {
        SCOPED_TRACE("x 0,1,0,1,0,1: level grid");
        CTVRChannel ch;
        ch.SetXType(CTVRChannel::kXY);
        FillXY(ch, {0, 1, 0, 1, 0, 1}, {1, 2, 3, 4, 5, 6});
        ASSERT_EQ(CTVRChannel::kXY, ch.GetXType());
        MemoryWriter w;
        ASSERT_EQ(0, w.file.WriteXData(ch, 2));
        EXPECT_EQ(Bytes().DataBlock(37, 2, Bytes().U32(6).F64(1.0).F64(0.0).U8(1).U8(0x54)).str(),
                  w.Written());
    }
    {
        SCOPED_TRACE("x on no grid: double even for a float channel");
        const std::vector<double> x = {0.0, 1.0, 1.0 + std::sqrt(2.0), 7.25};
        CTVRChannel ch;
        ch.m_storageType = 4;
        FillXY(ch, x, {1, 2, 3, 4});
        MemoryWriter w;
        ASSERT_EQ(0, w.file.WriteXData(ch, 0));
        Bytes payload;
        for (double v : x) payload.F64(v);
        EXPECT_EQ(Bytes().DataBlock(33, 0, payload).str(), w.Written());
    }
    {
        SCOPED_TRACE("all x equal: one bit per code, never the width 0 that readers take as no X values");
        CTVRChannel ch;
        ch.SetXType(CTVRChannel::kXY);
        FillXY(ch, {2, 2, 2}, {1, 2, 3});
        MemoryWriter w;
        ASSERT_EQ(0, w.file.WriteXData(ch, 0));
        EXPECT_EQ(Bytes().DataBlock(37, 0, Bytes().U32(3).F64(1.0).F64(2.0).U8(1).U8(0)).str(), w.Written());
    }
}

TEST(TvdWriterData, InvalidRunsSplitTheValidRuns)
{
    CTVRChannel ch;
    FillXT(ch, Ramp(100, 1.0));
    std::uint8_t* flags = ch.GetInvalidDataForWrite();
    for (int i = 10; i < 20; ++i) flags[i] = 1;
    ch.m_hasInvalid = 1;
    MemoryWriter w;
    ASSERT_EQ(0, w.file.WriteYDataWithGaps(ch, 0));
    // Runs 0-9 and 20-99 are ramps: differential blocks; between them the run of ten invalid samples.
    const std::string bytes = Contents(w.file);
    EXPECT_EQ((std::vector<int>{36, 39, 36}), BlockIds(bytes));
    EXPECT_NE(std::string::npos, w.Written().find(Bytes().DataBlock(39, 0, Bytes().U32(10)).str()));
}

TEST(TvdWriterData, ValueBlocksAndOneSampleChannels)
{
    MemoryWriter w;
    EXPECT_EQ(0, w.file.WriteValueBlock(3, 4, 1.5, false));
    EXPECT_EQ(0, w.file.WriteValueBlock(3, 5, 2.5, true));
    EXPECT_EQ(0, w.file.WriteValueBlock(3, 2, 9.0, true));  // no coding of its own: nothing
    EXPECT_EQ(0, w.file.WriteInvalidRun(3, 7));
    EXPECT_EQ(Bytes()
                  .ValueBlock(28, 3, Bytes().F32(1.5f))
                  .ValueBlock(31, 3, Bytes().F64(2.5))
                  .DataBlock(39, 3, Bytes().U32(7))
                  .str(),
              w.Written());

    CTVRChannel one;
    FillXY(one, {4.0}, {8.0});
    MemoryWriter v;
    ASSERT_EQ(0, v.file.WriteChannelData(one, 1));
    EXPECT_EQ(Bytes().ValueBlock(31, 1, Bytes().F64(4.0)).ValueBlock(32, 1, Bytes().F64(8.0)).str(),
              v.Written());
}

// ---------------------------------------------------------------------------------------------------
// Headers, value texts, variables, settings

TEST(TvdWriterBlocks, ChannelHeaderWithValueTexts)
{
    CTVRChannel ch;
    ch.m_name = "U1";
    ch.m_group = "G";
    ch.m_unit = "V";
    ch.m_colour = 0x00FF00;
    ch.m_dx = 0.5;
    ch.m_x0 = 2.0;
    ch.m_startTime = CTVRTime(40000.5, 0.25);
    for (int i = 0; i < 4; ++i)
        ch.SetValueText(static_cast<std::uint32_t>(i), i == 0 ? "zero" : (i == 2 ? "two" : "x"));
    MemoryWriter w;
    ASSERT_EQ(0, w.file.WriteChannelHeader(ch, 7, 7));
    Bytes header;
    header.U16(7).U16(7).Str8("U1").Str8("G").Str8("").Str8("s").Str8("V").Str8("");
    header.I32(0x00FF00).U8(0).U8(5).U8(0).F64(40000.5 + 0.25 / 86400.0).F64(0.5).F64(2.0);
    Bytes expected;
    expected.Block(106, header);
    expected.Block(107, Bytes().U16(7).U32(1).Str8("x"));
    expected.Block(107, Bytes().U16(7).U32(2).Str8("two"));
    expected.Block(107, Bytes().U16(7).U32(3).Str8("x"));
    EXPECT_EQ(expected.str(), w.Written());
    EXPECT_EQ(41u + 2 + 1 + 1 + 1, header.size());
}

TEST(TvdWriterBlocks, LongTextsAreCutAndKeepTheFraming)
{
    const CTVRString longName(std::string(300, 'n').c_str());
    CTVRChannel ch;
    ch.m_name = longName;
    ch.m_unit = "V";
    FillXT(ch, {1.0, 2.0, 4.0});
    MemoryWriter w;
    ASSERT_EQ(0, w.file.WriteChannel(ch, 0));
    const std::string bytes = w.Written();
    // id, uint16 length 41 + 255 + 1 + 1 ("s", "V"), channel number, X reference, 255 and the cut name.
    EXPECT_EQ(Bytes().U8(106).U16(41 + 255 + 2).U16(0).U16(0).U8(255).str(), bytes.substr(0, 8));
    EXPECT_EQ((std::vector<int>{106, 36}), BlockIds(Contents(w.file)));

    CTVRTvdFile reader;
    reader.SetBuffer(w.file.Buffer());
    ASSERT_EQ(0, reader.CheckMagic());
    CTVRChannelList list;
    ASSERT_EQ(0, reader.ReadChannels(list));
    ASSERT_EQ(1u, list.GetCount());
    EXPECT_EQ(std::string(255, 'n'), std::string(list[0]->m_name.View()));
    EXPECT_EQ("V", std::string(list[0]->m_unit.View()));
    EXPECT_EQ(3u, list[0]->GetCount());
}

TEST(TvdWriterBlocks, Variables)
{
    {
        SCOPED_TRACE("a 300-byte text has an escaped length");
        CTVRVariable v("Note", CTVRString(std::string(300, 't').c_str()));
        MemoryWriter w;
        ASSERT_EQ(0, w.file.WriteVariable(v));
        Bytes payload;
        payload.U8(0).Str8("Note").U8(0xFF).U16(300).Raw(std::string(300, 't'));
        EXPECT_EQ(Bytes().Block(50, payload).str(), w.Written());
        EXPECT_EQ(4u + 305u, payload.size());
    }
    {
        SCOPED_TRACE("typed values");
        MemoryWriter w;
        ASSERT_EQ(0, w.file.WriteVariable(CTVRVariable("b", true)));
        ASSERT_EQ(0, w.file.WriteVariable(CTVRVariable("i", std::int16_t{-2})));
        ASSERT_EQ(0, w.file.WriteVariable(CTVRVariable("l", std::int32_t{70000})));
        ASSERT_EQ(0, w.file.WriteVariable(CTVRVariable("q", std::int64_t{1} << 40)));
        ASSERT_EQ(0, w.file.WriteVariable(CTVRVariable("d", 0.5)));
        CTVRVariable precise;
        precise.SetName("p");
        precise.SetPreciseTime(CTVRTime(40000.0, 0.7));
        ASSERT_EQ(0, w.file.WriteVariable(precise));
        Bytes expected;
        expected.Block(44, Bytes().U8(0).Str8("b").U8(1));
        expected.Block(45, Bytes().U8(0).Str8("i").I16(-2));
        expected.Block(47, Bytes().U8(0).Str8("l").I32(70000));
        expected.Block(51, Bytes().U8(0).Str8("q").I64(std::int64_t{1} << 40));
        expected.Block(49, Bytes().U8(0).Str8("d").F64(0.5));
        expected.Block(53, Bytes().U8(0).Str8("p").F64(40000.0 + 0.7 / 86400.0).F64(0.7));
        EXPECT_EQ(expected.str(), w.Written());
    }
    {
        SCOPED_TRACE("hidden: scrambled in the file, plain in memory, restored by the reader");
        CTVRVariables list;
        list.SetString("Comment", "secret text", true);
        list.SetString("Visible", "plain", false);
        MemoryWriter w;
        ASSERT_EQ(0, w.file.WriteVariables(list));
        const std::string bytes = w.Written();
        EXPECT_EQ(std::string::npos, bytes.find("secret text"));
        EXPECT_EQ(std::string::npos, bytes.find("Comment"));
        EXPECT_NE(std::string::npos, bytes.find("plain"));
        EXPECT_EQ(50, static_cast<unsigned char>(bytes[0]));
        EXPECT_EQ(1, static_cast<unsigned char>(bytes[3]));  // flags after id and length
        CTVRString text;
        EXPECT_GE(list.GetString("Comment", text, true), 0);
        EXPECT_EQ("secret text", std::string(text.View()));

        CTVRTvdFile reader;
        reader.SetBuffer(w.file.Buffer());
        ASSERT_EQ(0, reader.CheckMagic());
        CTVRVariables back;
        ASSERT_EQ(0, reader.ReadVariables(back));
        EXPECT_TRUE(back == list);
    }
    {
        SCOPED_TRACE("a variable without a type is refused");
        MemoryWriter w;
        EXPECT_EQ(-1226, w.file.WriteVariable(CTVRVariable()));
        EXPECT_EQ("", w.Written());
    }
}

namespace {

CTVRDisplaySettings MakeSettings()
{
    CTVRDisplaySettings s;
    s.BackgroundColor = 0x123456;
    s.LegendStyle = 2;
    s.CursorCross = true;
    s.Window.WindowStyle = 1;
    s.Window.WindowXPlotName = "X";
    s.Window.AxesFont = 0;
    s.XAxis.Unit = "ms";
    s.XAxis.MinValue = -1.0;
    s.XAxis.Rotation = 45;
    CTVRFont font;
    font.m_FaceName = "Courier";
    font.m_Height = -13;
    s.Fonts.push_back(font);
    CTVRPixmap picture;
    picture.Create(2, 1);
    picture.GetPixels()[0] = 0x00112233;
    picture.GetPixels()[1] = 0x00445566;
    s.Bitmaps.push_back(picture);
    s.SubWindows.push_back(CTVRSubWindowSettings());
    s.SubWindows[0].RelativeHeight = 2.5;
    CTVRYAxisSettings axis;
    axis.Unit = "V";
    axis.SubIndex = 0;
    axis.MaxValue = 5.0;
    axis.Color = 0xFF;
    s.YAxes.push_back(axis);
    CTVRPlotSettings plot;
    plot.Name = "U1";
    plot.Group = "G";
    plot.YIndex = 0;
    plot.Color = 0x00FF00;
    CTVRLimitSettings limit;
    limit.Value = 4.0;
    limit.LineStyle = 2;
    plot.Limits.push_back(limit);
    CTVRMarkerSettings marker;
    marker.Text = "peak";
    marker.Value = 1.25;
    plot.Markers.push_back(marker);
    s.Plots.push_back(plot);
    CTVRPlotSettings loose;
    loose.Name = "free";  // YIndex -1: on no axis
    s.Plots.push_back(loose);
    CTVRMarkerSettings tmpl;
    tmpl.Type = 3;
    tmpl.Color = 0x0000FF;
    s.EventTemplates.push_back(tmpl);
    return s;
}

}  // namespace

TEST(TvdWriterBlocks, SettingsBlocks)
{
    const CTVRDisplaySettings s = MakeSettings();
    MemoryWriter with;
    ASSERT_EQ(0, with.file.WriteSettings(s));
    EXPECT_EQ((std::vector<int>{105, 78, 61, 93, 68, 104, 103, 9, 85, 103, 83}),
              BlockIds(Contents(with.file)));
    MemoryWriter without;
    ASSERT_EQ(0, without.file.WriteSettingsNoMarkers(s));
    EXPECT_EQ((std::vector<int>{105, 78, 61, 93, 68, 104, 103, 9, 103, 83}),
              BlockIds(Contents(without.file)));

    const std::string bytes = with.Written();
    // The bitmap: index, 2 x 1, pixels as blue, green, red of 0x00RRGGBB.
    EXPECT_NE(
        std::string::npos,
        bytes.find(Bytes()
                       .Block(93, Bytes().U16(0).U32(2).U32(1).Rgb(0x33, 0x22, 0x11).Rgb(0x66, 0x55, 0x44))
                       .str()));
    // The plot on axis 0 is on pane 0; the plot on no axis is stored with pane 0xFFFF.
    Bytes plot1;
    plot1.Str8("free").Str8("").U16(1).U16(0xFFFF).I16(-1);
    EXPECT_NE(std::string::npos, bytes.find(Bytes().U8(103).U16(30 + 4).Raw(plot1).str()));
    Bytes plot0;
    plot0.Str8("U1").Str8("G").U16(0).U16(0).I16(0);
    EXPECT_NE(std::string::npos, bytes.find(Bytes().U8(103).U16(30 + 3).Raw(plot0).str()));

    // Round trip through the settings pass.
    CTVRTvdFile reader;
    reader.SetBuffer(with.file.Buffer());
    ASSERT_EQ(0, reader.CheckMagic());
    CTVRDisplaySettings back;
    ASSERT_EQ(0, reader.ReadSettings(back));
    EXPECT_TRUE(back == s);
    EXPECT_EQ(s.Window.WindowStyle, back.Window.WindowStyle);
    EXPECT_EQ("X", std::string(back.Window.WindowXPlotName.View()));
    EXPECT_EQ(0, back.Window.AxesFont);
    EXPECT_EQ("ms", std::string(back.XAxis.Unit.View()));
    EXPECT_EQ(-1.0, back.XAxis.MinValue);
    EXPECT_EQ(45, back.XAxis.Rotation);
    ASSERT_EQ(1u, back.Fonts.size());
    EXPECT_EQ("Courier", std::string(back.Fonts[0].m_FaceName.View()));
    EXPECT_EQ(-13, back.Fonts[0].m_Height);
    ASSERT_EQ(1u, back.Bitmaps.size());
    EXPECT_TRUE(back.Bitmaps[0] == s.Bitmaps[0]);
    ASSERT_EQ(1u, back.SubWindows.size());
    EXPECT_EQ(2.5, back.SubWindows[0].RelativeHeight);
    ASSERT_EQ(1u, back.YAxes.size());
    EXPECT_EQ("V", std::string(back.YAxes[0].Unit.View()));
    EXPECT_EQ(5.0, back.YAxes[0].MaxValue);
    EXPECT_EQ(0xFFu, back.YAxes[0].Color);
    ASSERT_EQ(2u, back.Plots.size());
    EXPECT_EQ("G", std::string(back.Plots[0].Group.View()));
    EXPECT_EQ(0x00FF00u, back.Plots[0].Color);
    ASSERT_EQ(1u, back.Plots[0].Limits.size());
    EXPECT_EQ(4.0, back.Plots[0].Limits[0].Value);
    EXPECT_EQ(2, back.Plots[0].Limits[0].LineStyle);
    ASSERT_EQ(1u, back.Plots[0].Markers.size());
    EXPECT_TRUE(back.Plots[0].Markers[0] == s.Plots[0].Markers[0]);
    EXPECT_EQ(-1, back.Plots[1].YIndex);
    ASSERT_EQ(1u, back.EventTemplates.size());
    EXPECT_EQ(3, back.EventTemplates[0].Type);
    EXPECT_EQ(0x0000FFu, back.EventTemplates[0].Color);
}

// ---------------------------------------------------------------------------------------------------
// Channel lists and shared X sets

TEST(TvdWriterChannels, SharedXSets)
{
    for (bool share : {true, false}) {
        SCOPED_TRACE(share ? "sharing" : "not sharing");
        CTVRChannelList list;
        const std::vector<double> x = {0.0, 0.1, 0.35, 0.4, 1.0};
        for (int i = 0; i < 2; ++i) {
            CTVRChannel* ch = list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
            ch->m_name = i == 0 ? "A" : "B";
            FillXY(*ch, x, Ramp(5, 1.0 + i));
        }
        MemoryWriter w;
        ASSERT_EQ(0, w.file.WriteChannels(list, share));
        const std::vector<int> ids = BlockIds(Contents(w.file));
        const auto xBlocks = std::count_if(ids.begin(), ids.end(), [](int id) {
            return CTVRTvdFile::IsXDataBlockType(static_cast<std::uint8_t>(id));
        });
        EXPECT_EQ(share ? 1 : 2, xBlocks);
        // Channel 1's header: number 1, X reference 0 when shared.
        const std::string bytes = w.Written();
        const std::size_t name = bytes.find(Bytes().Str8("B").str());
        ASSERT_NE(std::string::npos, name);
        ASSERT_GE(name, 4u);
        EXPECT_EQ(Bytes().U16(1).U16(share ? 0 : 1).str(), bytes.substr(name - 4, 4));

        CTVRTvdFile reader;
        reader.SetBuffer(w.file.Buffer());
        ASSERT_EQ(0, reader.CheckMagic());
        CTVRChannelList back;
        ASSERT_EQ(0, reader.ReadChannels(back));
        ASSERT_EQ(2u, back.GetCount());
        for (std::uint32_t c = 0; c < 2; ++c) {
            ASSERT_EQ(CTVRChannel::kXY, back[c]->GetXType());
            ASSERT_EQ(5u, back[c]->GetCount());
            for (std::uint32_t i = 0; i < 5; ++i) {
                EXPECT_NEAR(x[i], back[c]->GetXAt(i), 1e-12);
                EXPECT_EQ(list[c]->GetValueAt(i), back[c]->GetValueAt(i));
            }
        }
    }
}

TEST(TvdWriterChannels, WrongStreams)
{
    CTVRChannelList list;
    list.AddNew();
    CTVRTvdFile closed;
    EXPECT_EQ(-1204, closed.WriteChannels(list, true));
    EXPECT_EQ(-1204, closed.WriteSettingsNoMarkers(CTVRDisplaySettings()));
    EXPECT_EQ(-1204, closed.WriteVariable(CTVRVariable("a", 1.0)));

    const std::string path = TempPath("readonly.kmd");
    CTVRTvdFile created;
    ASSERT_EQ(0, created.Create(path.c_str()));
    ASSERT_EQ(0, created.Close());
    CTVRTvdFile reading;
    ASSERT_EQ(0, reading.OpenRead(path.c_str()));
    EXPECT_EQ(-1213, reading.WriteChannels(list, true));
    EXPECT_EQ(-1213, reading.WriteAllChannelData(list));
    reading.Close();
    std::remove(path.c_str());
}

// ---------------------------------------------------------------------------------------------------
// Round trips of whole recordings

namespace {

void ExpectSameChannel(const CTVRChannel& a, const CTVRChannel& b, double tol)
{
    EXPECT_EQ(std::string(a.m_name.View()), std::string(b.m_name.View()));
    EXPECT_EQ(std::string(a.m_group.View()), std::string(b.m_group.View()));
    EXPECT_EQ(std::string(a.m_unit.View()), std::string(b.m_unit.View()));
    ASSERT_EQ(a.GetCount(), b.GetCount());
    for (std::uint32_t i = 0; i < a.GetCount(); ++i) {
        ASSERT_EQ(a.IsInvalidAt(i), b.IsInvalidAt(i)) << i;
        ASSERT_NEAR(a.GetValueAt(i), b.GetValueAt(i), tol) << i;
        ASSERT_NEAR(a.GetXAt(i), b.GetXAt(i), tol) << i;
    }
    ASSERT_EQ(a.GetValueTextCount(), b.GetValueTextCount());
    for (std::uint32_t i = 1; i < a.GetValueTextCount(); ++i)
        EXPECT_EQ(std::string(a.GetTextTableEntry(i).View()), std::string(b.GetTextTableEntry(i).View()));
}

}  // namespace

TEST(TvdWriterRoundTrip, EveryCodingThroughTheReader)
{
    const std::string path = TempPath("roundtrip.kmd");
    CTVRRecord record;
    record.SetDisplaySettings(MakeSettings());
    record.GetVariables().SetString("Title", "run 7", true);
    record.GetVariables().SetDouble("Gain", 2.5);
    record.GetVariables().SetInt32("Count", -4);
    CTVRChannelList& list = record.GetChannels();
    auto add = [&](const char* name) {
        CTVRChannel* ch = list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
        ch->m_name = name;
        ch->m_group = "G";
        ch->m_unit = "V";
        ch->m_startTime = CTVRTime(44000.25);
        return ch;
    };
    const std::vector<double> noise = {0.0, 1.0, std::sqrt(2.0), 0.1, -7.5e3, 1e-9};
    FillXT(*add("double"), noise);
    CTVRChannel* asFloat = add("float");
    asFloat->m_storageType = 4;
    FillXT(*asFloat, {0.5, 1.0 / 3.0, 2.0, 9.0});
    std::vector<double> levels(600);
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = 0.125 * static_cast<double>((i * 37) % 11) - 3.0;
    FillXT(*add("levels"), levels);
    FillXT(*add("ramp"), Ramp(1000, 1.0));
    std::vector<double> twoRegimes(4096);
    for (std::size_t i = 0; i < twoRegimes.size(); ++i)
        twoRegimes[i] = (i < 2048 ? 0.0 : 1000.5) + ((i * 7919) % 5 < 2 ? 0.25 : 0.0);
    FillXT(*add("segments"), twoRegimes);
    FillXT(*add("constant"), std::vector<double>(30, 3.5));
    CTVRChannel* gaps = add("gaps");
    FillXT(*gaps, Ramp(100, 1.0));
    for (int i = 10; i < 20; ++i) gaps->GetInvalidDataForWrite()[i] = 1;
    gaps->m_hasInvalid = 1;
    CTVRChannel* texts = add("texts");
    FillXT(*texts, {0, 1, 2, 3, 1});
    for (std::uint32_t i = 0; i < 4; ++i)
        texts->SetValueText(i, i == 0 ? "" : (i == 1 ? "on" : (i == 2 ? "off" : "fault")));
    const std::vector<double> x = {0.0, 0.1, 0.35, 0.4, 1.0};
    FillXY(*add("xy1"), x, {1, 2, 3, 4, 5});
    FillXY(*add("xy2"), x, {5, 4, 3, 2, 1});
    CTVRChannel* flatX = add("flat x");
    flatX->SetXType(CTVRChannel::kXY);
    FillXY(*flatX, {2.0, 2.0, 2.0}, {1, 2, 3});
    ASSERT_EQ(CTVRChannel::kXY, flatX->GetXType());

    CTVRTvdFile out;
    ASSERT_EQ(0, out.CreateAtomic(path.c_str()));
    ASSERT_EQ(0, out.WriteRecord(record, true));
    ASSERT_EQ(0, out.CommitAtomic());
    EXPECT_EQ(path, std::string(list[0]->m_sourceFile.View()));

    CTVRTvdFile in;
    ASSERT_EQ(0, in.OpenRead(path.c_str()));
    CTVRRecord back;
    bool unknown = true;
    ASSERT_EQ(0, in.ReadRecord(back, nullptr, &unknown));
    EXPECT_FALSE(unknown);
    EXPECT_TRUE(back.GetVariables() == record.GetVariables());
    ASSERT_TRUE(back.HasDisplaySettings());
    EXPECT_TRUE(*back.GetDisplaySettingsPtr() == *record.GetDisplaySettingsPtr());
    ASSERT_EQ(list.GetCount(), back.GetChannels().GetCount());
    for (std::uint32_t c = 0; c < list.GetCount(); ++c) {
        SCOPED_TRACE(std::string(list[c]->m_name.View()));
        const double tol = list[c]->m_storageType == 4 ? 1e-6 : 1e-9;
        ExpectSameChannel(*list[c], *back.GetChannels()[c], tol);
    }
    EXPECT_EQ(4, back.GetChannels()[1]->m_storageType);
    std::remove(path.c_str());
}

// ---------------------------------------------------------------------------------------------------
// Write failures

TEST(TvdWriterFailures, UnwritablePathAndFullDisk)
{
    const std::string parent = TempPath("plainfile");
    ASSERT_TRUE(Bytes().Raw("x").WriteTo(parent));
    CTVRTvdFile file;
    EXPECT_EQ(-1201, file.Create((parent + "/selection.kms").c_str()));
    EXPECT_EQ(-1201, file.CreateAtomic((parent + "/selection.kms").c_str()));
    std::remove(parent.c_str());

    // A full disk: whatever the stream buffered is lost at the latest at the close, which says so.
    for (std::uint32_t samples : {10u, 200000u}) {
        SCOPED_TRACE(samples);
        CTVRRecord record;
        CTVRChannel* ch =
            record.GetChannels().GetAt(static_cast<std::uint32_t>(record.GetChannels().AddNew()));
        std::vector<double> v(samples);
        for (std::uint32_t i = 0; i < samples; ++i) v[i] = std::sqrt(static_cast<double>(i) + 0.5);
        FillXT(*ch, v);
        CTVRTvdFile full;
        ASSERT_EQ(0, full.Create("/dev/full"));
        const std::int32_t written = full.WriteRecord(record, true);
        const std::int32_t closed = full.Close();
        EXPECT_EQ(-1200, closed);
        // More than the stream's buffer fails while writing already.
        if (samples > 10) {
            EXPECT_EQ(-1200, written);
        }
    }
}

TEST(TvdWriterFailures, AnUncommittedReplacementLeavesTheOldFile)
{
    const std::string path = TempPath("keep.kms");
    ASSERT_TRUE(Bytes::File().Raw("old").WriteTo(path));
    {
        CTVRTvdFile file;
        ASSERT_EQ(0, file.CreateAtomic(path.c_str()));
        ASSERT_EQ(0, file.WriteSettingsNoMarkers(MakeSettings()));
        file.Close();  // no commit: abandoned
    }
    EXPECT_EQ(13, GetDiskFileSize(path.c_str()));
    {
        CTVRTvdFile file;
        ASSERT_EQ(0, file.CreateAtomic(path.c_str()));
        ASSERT_EQ(0, file.WriteSettingsNoMarkers(MakeSettings()));
        ASSERT_EQ(0, file.CommitAtomic());
    }
    CTVRTvdFile in;
    ASSERT_EQ(0, in.OpenRead(path.c_str()));
    CTVRDisplaySettings back;
    ASSERT_EQ(0, in.ReadSettingsNoMarkers(back));
    ASSERT_EQ(2u, back.Plots.size());
    EXPECT_TRUE(back.Plots[0].Markers.empty());
    in.Close();
    std::remove(path.c_str());
}

TEST(TvdWriterBuffers, ImagesReadBackByNumber)
{
    CTVRChannel ch;
    ch.m_name = "U";
    FillXT(ch, Ramp(10, 0.5, 1.0));
    CTVRByteBuffer image;
    CTVRTvdFile writer;
    ASSERT_EQ(0, writer.WriteChannelToBuffer(ch, 0, image, true));  // an empty buffer to append to
    EXPECT_FALSE(writer.IsOpen());
    CTVRTvdFile reader;
    CTVRChannel back;
    ASSERT_EQ(0, reader.ReadChannelFromBuffer(back, 0, image));
    ExpectSameChannel(ch, back, 1e-12);

    CTVRVariables vars;
    vars.SetDouble("a", 1.5);
    ASSERT_EQ(0, writer.WriteVariablesToBuffer(vars, image, true));
    CTVRVariables varsBack;
    ASSERT_EQ(0, reader.ReadVariablesFromBuffer(varsBack, image));
    EXPECT_TRUE(varsBack == vars);
    CTVRChannel again;
    ASSERT_EQ(0, reader.ReadChannelFromBuffer(again, 0, image));
    EXPECT_EQ(10u, again.GetCount());
}

TEST(TvdWriterBlocks, MatrixHeaderAndSingleValueBlocks)
{
    CTVRChannel z;
    z.InitMatrixFilled(1.5, 3, 2, 0.25, 2.0);
    z.m_name = "M";
    z.m_rowUnit = "Hz";
    z.m_colourMatrix = 1;
    ASSERT_EQ(CTVRChannel::kZ, z.GetXType());
    MemoryWriter w;
    ASSERT_EQ(0, w.file.WriteChannel(z, 0));
    const std::string bytes = w.Written();
    // 63 + "M" + "s" + "Hz" (the other texts are empty).
    EXPECT_EQ(Bytes().U8(106).U16(63 + 1 + 1 + 2).str(), bytes.substr(0, 3));
    CTVRTvdFile reader;
    reader.SetBuffer(w.file.Buffer());
    ASSERT_EQ(0, reader.CheckMagic());
    CTVRChannelList back;
    ASSERT_EQ(0, reader.ReadChannels(back));
    ASSERT_EQ(1u, back.GetCount());
    const CTVRChannel& m = *back[0];
    EXPECT_EQ(CTVRChannel::kZ, m.GetXType());
    EXPECT_EQ(3u, m.GetMatrixColumns());
    EXPECT_EQ(2.0, m.m_rowStep);
    EXPECT_EQ(1, m.m_colourMatrix);
    EXPECT_EQ("Hz", std::string(m.m_rowUnit.View()));
    ASSERT_EQ(6u, m.GetCount());
    EXPECT_EQ(1.5, m.GetValueAt(5));

    CTVRChannel xy;
    FillXY(xy, {0.5, 2.0}, {1.0, -1.0});
    MemoryWriter values;
    ASSERT_EQ(0, values.file.WriteXValues(xy, 4));
    ASSERT_EQ(0, values.file.WriteYValues(xy, 4));
    EXPECT_EQ(Bytes()
                  .ValueBlock(27, 4, Bytes().F32(0.5f))
                  .ValueBlock(27, 4, Bytes().F32(2.0f))
                  .ValueBlock(28, 4, Bytes().F32(1.0f))
                  .ValueBlock(28, 4, Bytes().F32(-1.0f))
                  .str(),
              values.Written());
}
