/*
 * Tests the TVD writer, from its smallest framing primitives up to whole recordings. The checks
 * cover byte-exact output, round trips through the reader, error codes, and digests that pin the
 * coding choices. Most tests write into a MemoryWriter and compare its bytes with images built
 * with tvr::test::Bytes. BlockIds walks an image by its framing to list the block ids in order.
 * Grid finders and PackValues are called directly on (data, count, start, end) ranges; channel and
 * record tests go through CTVRTvdFile. Files on disk follow CreateAtomic, WriteRecord,
 * CommitAtomic, and readers over an in-memory image call SetBuffer and CheckMagic before any Read.
 */
#include "formats/tvd_file.h"

#include "formats/packed_encoder.h"
#include "model/channel.h"
#include "model/channel_list.h"
#include "model/display_settings.h"
#include "model/record.h"
#include "foundation/byte_buffer.h"
#include "foundation/file.h"
#include "foundation/tools.h"
#include "foundation/variable.h"
#include "platform/sample_storage.h"
#include "tests/block_builder.h"
#include "tests/child_process.h"
#include "tests/memory_group.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using tvr::test::Bytes;

namespace {

// The bytes a memory stream holds.
std::string Contents(const CTVRTvdFile& file)
{
    // The buffer holds the whole image with its magic, which is what BlockIds expects. The bytes
    // are copied, so later writes to the file don't change the returned string.
    const CTVRByteBuffer& b = file.Buffer();
    return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
}

// A writer over a fresh memory image; Written() gives the bytes after the magic.
class MemoryWriter {
public:
    // EXPECT rather than ASSERT, because a constructor can't return early: a failed create shows
    // up once here and then again as wrong bytes.
    MemoryWriter() { EXPECT_EQ(0, file.CreateInMemory()); }
    // The first ten bytes are the magic written by CreateInMemory; dropping them lets every
    // expected image start at the first block's id byte. substr throws if the image is shorter
    // than ten bytes.
    std::string Written() const { return Contents(file).substr(10); }
    CTVRTvdFile file;
};

// The ids of the blocks in the bytes after the magic, walked by their framing.
std::vector<int> BlockIds(const std::string& image)
{
    // Reads through a fresh file object so the writer's state plays no part. Callers pass the full
    // image (Contents, not Written), since CheckMagic needs the magic.
    CTVRTvdFile file;
    CTVRByteBuffer buffer;
    buffer.SetSize(static_cast<std::uint32_t>(image.size()));
    std::copy(image.begin(), image.end(), buffer.GetData());
    file.SetBuffer(buffer);
    std::vector<int> ids;
    // Without a valid magic no ids come back, so any expected list fails instead of the walk
    // reading garbage.
    if (file.CheckMagic() != 0) return ids;
    CTVRTvdBlock block;
    file.BeginWalk(nullptr);
    // NextBlock returns 0 for each block header it reads, and SkipPayload moves past the payload
    // by its length. Only the framing decides where the next id is found.
    while (file.NextBlock(block) == 0) {
        ids.push_back(block.Id);
        file.SkipPayload(block, nullptr);
    }
    return ids;
}

// Each value is appended as valid (flag false) with the channel's implicit X; the third argument
// stays 0.
void FillXT(CTVRChannel& ch, const std::vector<double>& y)
{
    for (double v : y) ch.AppendValue(v, false, 0);
}

// x drives the loop, so y must be at least as long as x.
void FillXY(CTVRChannel& ch, const std::vector<double>& x, const std::vector<double>& y)
{
    for (std::size_t i = 0; i < x.size(); ++i) ch.AppendXY(x[i], y[i]);
}

std::vector<double> Ramp(std::size_t n, double step, double start = 0.0)
{
    std::vector<double> v(n);
    // Each value is start + step * i rather than a running sum, so rounding does not pile up:
    // Ramp(4, 0.5, 1.0) gives 1.0, 1.5, 2.0, 2.5.
    for (std::size_t i = 0; i < n; ++i) v[i] = start + step * static_cast<double>(i);
    return v;
}

// A reproducible sample source (64-bit LCG) for fixtures that must look like measured data.
class Samples {
public:
    // The seed is the first state as is. Equal seeds give equal sequences, which the pinned
    // digests depend on.
    explicit Samples(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Bits(int n)
    {
        // One step of the generator; the unsigned multiply and add wrap modulo 2^64.
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        // Returns the top n bits of the new state; n must be 1 to 64, since n = 0 would shift by
        // 64. Unit takes 53 bits and scales by 0x1.0p-53, which is 2^-53, so its largest result is
        // 1 - 2^-53.
        return m_state >> (64 - n);
    }
    // In [0, 1), with 53 random bits: on no grid.
    double Unit() { return static_cast<double>(Bits(53)) * 0x1.0p-53; }

private:
    // Advanced by every Bits call, including the ones inside Unit, so the order of draws fixes
    // every later value.
    std::uint64_t m_state;
};

// Array sizes from 2 to about 3000: below and above the 512 samples where segmenting starts.
std::size_t DrawSize(Samples& r) { return static_cast<std::size_t>(2 + r.Bits(12) % 3000); }

std::string TempPath(const char* name)
{
    // TMPDIR when set, otherwise /tmp.
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/tvd_writer_test_" + name;
    // Removes a file left by an earlier run so each test starts without it. The path is only
    // returned here, not created.
    std::remove(path.c_str());
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Framing

TEST(TvdWriterFraming, LengthsAndChannelNumbers)
{
    // Each value paired with the bytes WriteBlockLength and WriteChannelNumber should give for it.
    // Bytes writes multi-byte fields low byte first, as the 65534 row shows with 0xFE, 0xFF.
    struct Case {
        std::uint32_t value;
        Bytes length;
        Bytes number;
    };
    // Lengths below 65535 are a plain uint16; 65535 itself becomes the escape 0xFFFF followed by a
    // uint32, so 70000 (0x00011170) is FF FF 70 11 01 00. Channel numbers take one byte up to 254,
    // and from 255 on the byte 0xFF followed by a uint16, so 300 is FF 2C 01.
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
        // Channel numbers are 16-bit, so the 70000 row checks only the length; its empty number
        // bytes are never compared.
        if (c.value <= 65535) {
            // A second writer, so the number is checked on its own and not after the length bytes.
            MemoryWriter n;
            n.file.WriteChannelNumber(static_cast<std::uint16_t>(c.value));
            EXPECT_EQ(c.number.str(), n.Written());
        }
    }
}

TEST(TvdWriterFraming, RgbTakesTheLowBytesInMemoryOrder)
{
    MemoryWriter w;
    // 0x00332211 comes out as 11 22 33: the three low bytes, lowest first, with the top byte
    // dropped.
    w.file.WriteRgb(0x00332211u);
    EXPECT_EQ(Bytes().U8(0x11).U8(0x22).U8(0x33).str(), w.Written());
}

// ---------------------------------------------------------------------------------------------------
// Grids and packing

TEST(PackedEncoder, LevelGrid)
{
    // found is what FindLevelGrid returns; step, minimum and levels are what it leaves in the
    // grid, with levels = (max - min) / step + 1.
    struct Case {
        const char* name;
        std::vector<double> v;
        bool found;
        double step, minimum;
        std::int32_t levels;
    };
    const double nan = std::nan("");
    // The ramp spans 0 to 999 at step 1, giving 1000 levels. The offset grid spans -2 to 0 at step
    // 0.5, giving 5, and the refined row spans 0 to 0.5 at step 0.1, giving 6. A constant gets
    // step 1 and one level. Rows that are not found expect 0 in every field, so the grid must hold
    // zeros after a failed search.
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
        // The arguments are the samples, their count, and the start and end of the range searched.
        // ASSERT ends the test at a wrong decision, before the grid fields of that case are
        // compared.
        ASSERT_EQ(c.found, tvr::formats::FindLevelGrid(c.v.data(), n, 0, n, g));
        EXPECT_NEAR(c.step, g.step, 1e-12);
        EXPECT_NEAR(c.minimum, g.minimum, 1e-12);
        EXPECT_EQ(c.levels, g.levels);
    }
}

TEST(PackedEncoder, DeltaGrid)
{
    // Same layout as the level table, but the grid is of the differences between neighbours.
    struct Case {
        const char* name;
        std::vector<double> v;
        bool found;
        double step, minimum;
        std::int32_t levels;
    };
    // In these rows the grid covers zero as well as every difference. The ramp's differences are
    // all 1, giving minimum 0 and levels 2. The alternating row has -1 and 1, giving minimum -1
    // and three levels, and the falling row has only -2, giving step 2, minimum -2 and two levels.
    // One value has no difference and so no grid; two values have one difference.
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
    // GetPackedBitWidth gives the bits for codes 0 to levels - 1, at least one: 3 levels need 2
    // bits, and 1000 need 10 because 999 < 1024. GetEstimateBits follows the bit length of its
    // argument instead: 2 is binary 10, two bits, and 333 lies in 256 to 511, nine bits.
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
    // The arguments are the output bytes and their size, the number of values, the bit width, then
    // minimum 0 and step 1, so each code is the value itself. The 36 bits 000000000001
    // 000000000010 000000000011 fill four and a half bytes. The last nibble is padded with zeros,
    // which also overwrites the 0xAA fill.
    CTVRTvdFile::PackValues(bytes, 5, 3, 12, 0.0, 1.0, values);
    EXPECT_EQ((std::vector<int>{0x00, 0x10, 0x02, 0x00, 0x30}), std::vector<int>(bytes, bytes + 5));

    // A code too wide for its field is cut to its bits and leaves its neighbours alone.
    const double wide[] = {1.0, 17.0, 1.0};
    std::uint8_t packed[2] = {};
    // In 4-bit fields, 17 (binary 10001) keeps only 0001. The codes 1, 1, 1 then give 0x11, and
    // 0x10 with its low nibble as padding.
    CTVRTvdFile::PackValues(packed, 2, 3, 4, 0.0, 1.0, wide);
    EXPECT_EQ(0x11, packed[0]);
    EXPECT_EQ(0x10, packed[1]);
}

TEST(PackedEncoder, SegmentationPlans)
{
    // 0 .. 999: three segments (1186 bytes by the estimate) lose against the delta grid (279).
    std::vector<double> ramp = Ramp(1000, 1.0);
    // The plan covers samples 0 to 1000 of 1000, and kind names the coding it chose.
    tvr::formats::TVRYCodingPlan plan = tvr::formats::PlanYCoding(ramp.data(), 1000, 0, 1000);
    EXPECT_EQ(tvr::formats::TVRYCodingPlan::kDifferential, plan.kind);

    // Two regimes far apart with fine steps in each: one grid over everything needs many levels, sixteen
    // segments of two levels each are smaller.
    std::vector<double> twoRegimes(4096);
    for (std::size_t i = 0; i < twoRegimes.size(); ++i)
        twoRegimes[i] = (i < 2048 ? 0.0 : 1000.5) + ((i * 7919) % 5 < 2 ? 0.25 : 0.0);
    plan = tvr::formats::PlanYCoding(twoRegimes.data(), 4096, 0, 4096);
    ASSERT_EQ(tvr::formats::TVRYCodingPlan::kSegments, plan.kind);
    // segmentStarts holds one entry more than segmentGrids: the start of each segment, beginning
    // 0, 256, and then the end, 4096.
    ASSERT_EQ(16u, plan.segmentGrids.size());
    EXPECT_EQ(0u, plan.segmentStarts.front());
    EXPECT_EQ(256u, plan.segmentStarts[1]);
    EXPECT_EQ(4096u, plan.segmentStarts.back());
    EXPECT_EQ(2, plan.segmentGrids[0].levels);
    // The last segment lies in the upper regime, so its minimum is 1000.5.
    EXPECT_DOUBLE_EQ(1000.5, plan.segmentGrids[15].minimum);

    // Fewer than 512 samples are never segmented; values on no grid are written plain.
    std::vector<double> noise = {0.0, 1.0, std::sqrt(2.0), 3.14159265358979, 0.1};
    plan = tvr::formats::PlanYCoding(noise.data(), 5, 0, 5);
    EXPECT_EQ(tvr::formats::TVRYCodingPlan::kPlain, plan.kind);
}

// The grid tests decide the file's coding, so their results on many shapes of data are pinned: sample
// arrays on a grid, on a grid with one sample off it (at the start, inside, at the end), with a value
// that is not finite, random walks, steps that need refinement, and ranges right at the step limit.
// Each family is summarised by one digest over every grid and plan it produced.
TEST(PackedEncoder, GridDecisionsArePinned)
{
    // A named generator of sample arrays, with one digest pinned over all its draws.
    struct Family {
        const char* name;
        // Fills v for draw number i; r is the family's own sample source.
        void (*make)(std::vector<double>& v, Samples& r, int i);
        const char* md5;
    };
    const Family families[] = {
        {"codes on a grid",
         [](std::vector<double>& v, Samples& r, int i) {
             // DrawSize takes Bits(12), which is 0 to 4095, modulo 3000, which is 0 to 2999, so
             // sizes run from 2 to 3001; a draw of 4095 gives 1095 + 2 = 1097. The vector is
             // resized, not assigned, because every element is overwritten below.
             v.resize(DrawSize(r));
             // One draw per statement: the order of draws inside an expression is the compiler's.
             const double mantissa = 1.0 + r.Unit();
             // The step is a mantissa in [1, 2) times 2^e with e from -16 to 15, so it ranges from
             // about 1.5e-5 to under 65536.
             const double step = std::ldexp(mantissa, static_cast<int>(r.Bits(5)) - 16);
             // The code width grows from 1 to 16 bits with i, so the number of levels varies too.
             const int bits = 1 + i % 16;
             const double minimum = 100.0 * (r.Unit() - 0.5);
             // Each value is minimum + step * code, so every sample lies on the grid by
             // construction.
             for (double& x : v) x = minimum + step * static_cast<double>(r.Bits(bits));
         },
         "626a041e4b47a2f2b002f6ef3bfffb90"},
        {"one sample off the grid",
         [](std::vector<double>& v, Samples& r, int i) {
             v.resize(DrawSize(r));
             // Steps of 0.001 to 0.007 by i % 7, with 10-bit codes.
             const double step = 0.001 * (1 + i % 7);
             for (double& x : v) x = step * static_cast<double>(r.Bits(10));
             // i % 3 picks the sample moved off: the first, the last, or one drawn at random.
             const std::size_t at = i % 3 == 0 ? 0 : (i % 3 == 1 ? v.size() - 1 : r.Bits(20) % v.size());
             // Moved by 1% to 91% of a step, never a whole step, so the sample stays off the grid.
             v[at] += step * (0.01 + 0.9 * r.Unit());
         },
         "9a616741c95403d70fb89dacbbdae307"},
        {"not finite somewhere",
         [](std::vector<double>& v, Samples& r, int i) {
             v.resize(DrawSize(r));
             // Half steps from 0 to 31.5; one sample is then replaced by NaN, +infinity or
             // -infinity in turn by i % 3.
             for (double& x : v) x = 0.5 * static_cast<double>(r.Bits(6));
             const double bad[] = {std::nan(""), HUGE_VAL, -HUGE_VAL};
             v[r.Bits(20) % v.size()] = bad[i % 3];
         },
         "886a839898c2a514b8b7ee48414d5c74"},
        {"random walks",
         [](std::vector<double>& v, Samples& r, int i) {
             v.resize(DrawSize(r));
             // Step 0.1 to 0.5 and spread 1 to 9 bits. Each increment is step times a code minus
             // half of 2^spread, so it runs from -2^(spread-1) to 2^(spread-1) - 1 steps.
             const double step = 0.1 * (1 + i % 5);
             const int spread = 1 + i % 9;
             double x = 1000.0 * r.Unit();
             for (double& y : v) {
                 y = x;
                 x += step * (static_cast<double>(r.Bits(spread)) - 0.5 * std::ldexp(1.0, spread));
             }
             // Every fourth draw moves one sample by 0.37 of a step, off the walk's grid.
             if (i % 4 == 3) v[r.Bits(20) % v.size()] += 0.37 * step;
         },
         "3c658ab5a43ce79dfcd98183b93e8b45"},
        {"steps that need refinement",
         [](std::vector<double>& v, Samples& r, int i) {
             v.resize(DrawSize(r));
             // Only multiples of a and b occur, so the smallest difference is not the grid step.
             const double a = 2.0 + i % 5;
             const double b = 3.0 + i % 7;
             const double unit = 0.01 * (1 + i % 3);
             for (double& x : v) x = unit * (r.Bits(1) != 0 ? a * r.Bits(4) : b * r.Bits(4) + 1.0);
         },
         "a75a630ca4ea43bbd619fa1005398bd0"},
        {"ranges at the step limit",
         [](std::vector<double>& v, Samples& r, int i) {
             v.assign(DrawSize(r), 0.0);
             // Samples are 0 or 1 before two neighbours are set to 0.5 and 0.5 + gap.
             for (double& x : v) x = static_cast<double>(r.Bits(1));
             // Two neighbours this close make the range need about 2^31 steps of their difference.
             const double gap = std::ldexp(1.0, -31) * (0.25 + 0.25 * (i % 7));
             // at runs from 1 to size - 1, so at - 1 is a valid index whenever size is at least 2.
             const std::size_t at = 1 + r.Bits(20) % (v.size() - 1);
             v[at - 1] = 0.5;
             v[at] = 0.5 + gap;
         },
         "e9dcd1788949e7fd30e72aafea29c2e3"},
        {"noise and regimes",
         [](std::vector<double>& v, Samples& r, int i) {
             // Even draws add 4096 samples, so half the draws are long enough for segmenting.
             v.resize(DrawSize(r) + (i % 2 == 0 ? 4096 : 0));
             // The segment that gets noise when i % 5 == 1.
             const std::size_t spoiled = r.Bits(4);
             for (std::size_t k = 0; k < v.size(); ++k) {
                 // k * 16 / size splits the array by position into 16 equal segments, numbered 0
                 // to 15.
                 const std::size_t segment = k * 16 / v.size();
                 if (i % 5 == 0) {
                     v[k] = r.Unit();
                     continue;
                 }
                 // Segment s holds 1000 * s plus 0, 0.5, 1 or 1.5, a four-level grid far from its
                 // neighbours. Draws with i % 5 == 0 are pure noise instead, and draws with i % 5
                 // == 1 spoil one segment with noise.
                 v[k] = 1e3 * static_cast<double>(segment) + 0.5 * static_cast<double>(r.Bits(2));
                 if (i % 5 == 1 && segment == spoiled) v[k] += r.Unit();
             }
         },
         "05752742caa0e7ef21ec349364222478"},
        {"tiny wiggles before large steps",
         [](std::vector<double>& v, Samples& r, int i) {
             v.resize(DrawSize(r) + 8);
             // The wiggles change the differences by far less than 1e-12 of their final range, but not of
             // the range seen while they are read.
             const std::size_t wiggles = 4 + r.Bits(10) % (v.size() - 4);
             const double step = 0.5 * (1 + i % 3);
             double x = 0.0;
             // Increments of 1.0e-13 to 1.3e-13 first, then step times 0 to 7 with step 0.5, 1 or
             // 1.5.
             for (std::size_t k = 0; k < v.size(); ++k) {
                 v[k] = x;
                 x += k < wiggles ? 1e-13 * (1.0 + 0.1 * static_cast<double>(r.Bits(2)))
                                  : step * static_cast<double>(r.Bits(3));
             }
             // Every third draw ends with a difference of 1e-14, finer than any before it.
             if (i % 3 == 2) v[v.size() - 1] = v[v.size() - 2] + 1e-14;
         },
         "53cd3cf0b25ae3e873869f6dcb7eab57"},
        {"zeros of both signs at the extremes",
         [](std::vector<double>& v, Samples& r, int i) {
             v.resize(DrawSize(r));
             // The grid's minimum is the first smallest value met, and -0.0 and 0.0 are stored apart.
             const double sign = i % 2 == 0 ? 1.0 : -1.0;
             for (double& x : v) {
                 x = sign * 0.5 * static_cast<double>(r.Bits(2));
                 // -0.0 compares equal to 0.0, so both signs of zero are caught, and about half of
                 // them are flipped to the other sign.
                 if (x == 0.0 && r.Bits(1) != 0) x = -x;
             }
         },
         "74f91ed7f3a2c420352db57ed77cef73"},
    };
    // Appends the object's raw bytes, so the digest follows the platform's representation of bool,
    // double, int32 and the plan's kind.
    auto put = [](std::string& out, const auto& value) {
        out.append(reinterpret_cast<const char*>(&value), sizeof(value));
    };
    auto putGrid = [&](std::string& out, bool found, const TVRQuantGrid& g) {
        put(out, found);
        put(out, g.step);
        put(out, g.minimum);
        put(out, g.levels);
    };
    for (const Family& family : families) {
        SCOPED_TRACE(family.name);
        // &family - families is the family's index, so each family gets its own seed, counting up
        // from 11.
        Samples r(static_cast<std::uint64_t>(&family - families) + 11);
        std::string out;
        std::vector<double> v;
        // 60 draws per family; the draw number i selects sizes, steps and variants inside make.
        for (int i = 0; i < 60; ++i) {
            family.make(v, r, i);
            const auto n = static_cast<std::uint32_t>(v.size());
            // The whole array, then a range from a random start to the end. The start is below n
            // because n is at least 2 in every family.
            const std::uint32_t ranges[2][2] = {{0, n}, {static_cast<std::uint32_t>(r.Bits(20) % n), n}};
            for (const auto& range : ranges) {
                TVRQuantGrid g;
                // g is reused, so each call's found flag is digested with the grid as that call
                // leaves it.
                putGrid(out, tvr::formats::FindLevelGrid(v.data(), n, range[0], range[1], g), g);
                putGrid(out, tvr::formats::FindDeltaGrid(v.data(), n, range[0], range[1], g), g);
                const tvr::formats::TVRYCodingPlan plan =
                    tvr::formats::PlanYCoding(v.data(), n, range[0], range[1]);
                put(out, plan.kind);
                putGrid(out, true, plan.grid);
                // Segment boundaries and grids go in after the plan's own grid, so a moved
                // boundary changes the digest.
                for (std::uint32_t start : plan.segmentStarts) put(out, start);
                for (const TVRQuantGrid& sg : plan.segmentGrids) putGrid(out, true, sg);
            }
        }
        const CTVRString md5 = CTVRTools::GetMD5OfBytes(reinterpret_cast<const std::uint8_t*>(out.data()),
                                                        static_cast<std::uint32_t>(out.size()));
        // One digest per family: a mismatch names the family through SCOPED_TRACE, but not the
        // draw.
        EXPECT_EQ(std::string(family.md5), std::string(md5.View()));
    }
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
        // WriteYData takes the channel, its number and the sample range 0 to 1000.
        ASSERT_EQ(0, w.file.WriteYData(ch, 0, 0, 1000));
        Bytes payload;
        // 999 codes, one per difference of the 1000 samples, then three doubles and bit width 1.
        // 1.0 is the step; the two zeros agree with both the grid minimum and the first sample, so
        // this case doesn't tell those fields apart.
        payload.U32(999).F64(1.0).F64(0.0).F64(0.0).U8(1);
        // 999 one-bit codes of 1: 124 bytes hold 992 of them, and the last byte holds the other 7
        // and one padding zero, hence 0xFE.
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
        // Block 38 on channel 300: 20 samples, 0.0 and 3.5, then width 0 and no code bytes at all.
        EXPECT_EQ(Bytes().DataBlock(38, 300, Bytes().U32(20).F64(0.0).F64(3.5).U8(0)).str(), w.Written());
    }
    {
        SCOPED_TRACE("no grid: plain, as the channel's float coding or as double");
        const std::vector<double> noise = {0.0, 1.0, std::sqrt(2.0), 0.1};
        // Storage type 4 is written as floats in block 30; types 5 and 3 are written as doubles in
        // block 34.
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
            // The writer stores the type it used back in the channel: type 3 becomes 5, and 4
            // stays 4.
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
        // 99 codes for the 100 x values, with step 0.5.
        payload.U32(99).F64(0.5).F64(0.0).F64(0.0).U8(1);
        // 96 codes fill 12 bytes; the last 3 ones and five padding zeros make 0xE0.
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
        // Level grid block 37: 6 codes, step 1.0, minimum 0.0, width 1. The codes 0 1 0 1 0 1 and
        // two padding zeros give 01010100, which is 0x54.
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
        // Plain X goes as doubles in block 33, whatever the channel's storage type.
        EXPECT_EQ(Bytes().DataBlock(33, 0, payload).str(), w.Written());
    }
    {
        SCOPED_TRACE("all x equal: one bit per code, never the width 0 that readers take as no X values");
        CTVRChannel ch;
        ch.SetXType(CTVRChannel::kXY);
        FillXY(ch, {2, 2, 2}, {1, 2, 3});
        MemoryWriter w;
        ASSERT_EQ(0, w.file.WriteXData(ch, 0));
        // Three one-bit codes of 0 plus padding make a single 0x00 after step 1.0 and minimum 2.0.
        EXPECT_EQ(Bytes().DataBlock(37, 0, Bytes().U32(3).F64(1.0).F64(2.0).U8(1).U8(0)).str(), w.Written());
    }
}

TEST(TvdWriterData, InvalidRunsSplitTheValidRuns)
{
    CTVRChannel ch;
    FillXT(ch, Ramp(100, 1.0));
    // The flags for samples 10 to 19 are set through the raw array, so m_hasInvalid is set by hand
    // as well.
    std::uint8_t* flags = ch.GetInvalidDataForWrite();
    for (int i = 10; i < 20; ++i) flags[i] = 1;
    ch.m_hasInvalid = 1;
    MemoryWriter w;
    ASSERT_EQ(0, w.file.WriteYDataWithGaps(ch, 0));
    // Runs 0-9 and 20-99 are ramps: differential blocks; between them the run of ten invalid samples.
    const std::string bytes = Contents(w.file);
    EXPECT_EQ((std::vector<int>{36, 39, 36}), BlockIds(bytes));
    // The invalid run block carries only its sample count, 10.
    EXPECT_NE(std::string::npos, w.Written().find(Bytes().DataBlock(39, 0, Bytes().U32(10)).str()));
}

TEST(TvdWriterData, ValueBlocksAndOneSampleChannels)
{
    MemoryWriter w;
    // Type 4 goes as a float in block 28, and type 5 as a double in block 31.
    EXPECT_EQ(0, w.file.WriteValueBlock(3, 4, 1.5, false));
    EXPECT_EQ(0, w.file.WriteValueBlock(3, 5, 2.5, true));
    EXPECT_EQ(0, w.file.WriteValueBlock(3, 2, 9.0, true));  // no coding of its own: nothing
    // A run of 7 invalid samples uses the data block framing and carries only its count.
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
    // A channel of one sample gets value blocks instead of data blocks: its X in block 31 and its
    // Y in block 32, both doubles.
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
    // Entry 0 is "zero", entries 1 and 3 are "x", and entry 2 is "two".
    for (int i = 0; i < 4; ++i)
        ch.SetValueText(static_cast<std::uint32_t>(i), i == 0 ? "zero" : (i == 2 ? "two" : "x"));
    MemoryWriter w;
    // Both the channel number and the X reference are 7, so the channel refers to its own X.
    ASSERT_EQ(0, w.file.WriteChannelHeader(ch, 7, 7));
    Bytes header;
    // Six texts: name, group, an empty one, "s", the unit, and another empty one. "s" is written
    // although the channel set no X unit.
    header.U16(7).U16(7).Str8("U1").Str8("G").Str8("").Str8("s").Str8("V").Str8("");
    // The CTVRTime goes out as one double, 40000.5 days plus 0.25 / 86400, followed by m_dx and
    // m_x0.
    header.I32(0x00FF00).U8(0).U8(5).U8(0).F64(40000.5 + 0.25 / 86400.0).F64(0.5).F64(2.0);
    Bytes expected;
    expected.Block(106, header);
    // Value texts follow as one block 107 each for entries 1 to 3 (channel, index, text). Entry 0
    // is not written.
    expected.Block(107, Bytes().U16(7).U32(1).Str8("x"));
    expected.Block(107, Bytes().U16(7).U32(2).Str8("two"));
    expected.Block(107, Bytes().U16(7).U32(3).Str8("x"));
    EXPECT_EQ(expected.str(), w.Written());
    // 41 is the fixed fields, 2 + 2 + 4 + 3 + 3 * 8 = 35 bytes, plus one length byte for each of
    // the six texts; the rest is text bytes.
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
    // Exactly one data block follows the header, so the cut text kept the framing intact.
    EXPECT_EQ((std::vector<int>{106, 36}), BlockIds(Contents(w.file)));

    CTVRTvdFile reader;
    reader.SetBuffer(w.file.Buffer());
    ASSERT_EQ(0, reader.CheckMagic());
    CTVRChannelList list;
    ASSERT_EQ(0, reader.ReadChannels(list));
    ASSERT_EQ(1u, list.GetCount());
    // The reader gets the name cut to 255 bytes, the unit after it in place, and all three
    // samples.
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
        // Flags 0, then the name, then the length 300 escaped as 0xFF and a uint16, then the text
        // itself.
        payload.U8(0).Str8("Note").U8(0xFF).U16(300).Raw(std::string(300, 't'));
        EXPECT_EQ(Bytes().Block(50, payload).str(), w.Written());
        // 309 bytes: 1 for the flags, 5 for the name, 3 for the escaped length and 300 of text.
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
        // Each type has its own block id: 44 bool, 45 int16, 47 int32, 51 int64, 49 double, 53
        // precise time.
        expected.Block(44, Bytes().U8(0).Str8("b").U8(1));
        expected.Block(45, Bytes().U8(0).Str8("i").I16(-2));
        expected.Block(47, Bytes().U8(0).Str8("l").I32(70000));
        expected.Block(51, Bytes().U8(0).Str8("q").I64(std::int64_t{1} << 40));
        expected.Block(49, Bytes().U8(0).Str8("d").F64(0.5));
        // The precise time is written twice: first as days plus 0.7 / 86400, then as 0.7 again.
        expected.Block(53, Bytes().U8(0).Str8("p").F64(40000.0 + 0.7 / 86400.0).F64(0.7));
        EXPECT_EQ(expected.str(), w.Written());
    }
    {
        SCOPED_TRACE("hidden: scrambled in the file, plain in memory, restored by the reader");
        CTVRVariables list;
        // The third argument marks the variable hidden.
        list.SetString("Comment", "secret text", true);
        list.SetString("Visible", "plain", false);
        MemoryWriter w;
        ASSERT_EQ(0, w.file.WriteVariables(list));
        const std::string bytes = w.Written();
        // Neither the hidden name nor its text appears in the bytes, while the visible text does.
        EXPECT_EQ(std::string::npos, bytes.find("secret text"));
        EXPECT_EQ(std::string::npos, bytes.find("Comment"));
        EXPECT_NE(std::string::npos, bytes.find("plain"));
        // The hidden variable comes first: block 50, with flags 1 at offset 3.
        EXPECT_EQ(50, static_cast<unsigned char>(bytes[0]));
        EXPECT_EQ(1, static_cast<unsigned char>(bytes[3]));  // flags after id and length
        CTVRString text;
        // The list in memory still gives the text in plain.
        EXPECT_GE(list.GetString("Comment", text, true), 0);
        EXPECT_EQ("secret text", std::string(text.View()));

        CTVRTvdFile reader;
        reader.SetBuffer(w.file.Buffer());
        ASSERT_EQ(0, reader.CheckMagic());
        CTVRVariables back;
        ASSERT_EQ(0, reader.ReadVariables(back));
        // The reader restores the hidden variable, so the whole list compares equal.
        EXPECT_TRUE(back == list);
    }
    {
        SCOPED_TRACE("a variable without a type is refused");
        MemoryWriter w;
        // -1226 for an untyped variable, and not a byte is written.
        EXPECT_EQ(-1226, w.file.WriteVariable(CTVRVariable()));
        EXPECT_EQ("", w.Written());
    }
}

namespace {

// A settings object with one item of each kind the settings blocks carry: a font, a 2 x 1 bitmap,
// a pane, a Y axis, a plot on that axis with a limit and a marker, a plot on no axis, and an event
// template. The settings, round-trip and replacement tests share it.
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
    // Pixels are 0x00RRGGBB; the block test expects each one as blue, green, red.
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
    // The block order the writer keeps. WriteSettingsNoMarkers drops only the 85 block that
    // follows the first plot's 103 and 9 blocks.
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
    // Name, group, the plot's position in Plots, the pane and YIndex. The block length is 30 plus
    // the text bytes: 4 for "free", and 3 for "U1" and "G".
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
    // operator== covers every field; the checks below name the field that differs.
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
        // Both channels get the same x values, so they may share one X block.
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
        // Counted with IsXDataBlockType, so an X block of any coding counts.
        EXPECT_EQ(share ? 1 : 2, xBlocks);
        // Channel 1's header: number 1, X reference 0 when shared.
        const std::string bytes = w.Written();
        const std::size_t name = bytes.find(Bytes().Str8("B").str());
        ASSERT_NE(std::string::npos, name);
        ASSERT_GE(name, 4u);
        // With sharing, channel 1 refers to channel 0's X; without it, to its own.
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
                // Y values must come back exactly, X within 1e-12.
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
    // A file never opened answers -1204 to channel, settings and variable writes alike.
    EXPECT_EQ(-1204, closed.WriteChannels(list, true));
    EXPECT_EQ(-1204, closed.WriteSettingsNoMarkers(CTVRDisplaySettings()));
    EXPECT_EQ(-1204, closed.WriteVariable(CTVRVariable("a", 1.0)));

    const std::string path = TempPath("readonly.kmd");
    CTVRTvdFile created;
    // Creates an empty file on disk to be opened for reading.
    ASSERT_EQ(0, created.Create(path.c_str()));
    ASSERT_EQ(0, created.Close());
    CTVRTvdFile reading;
    ASSERT_EQ(0, reading.OpenRead(path.c_str()));
    // A stream opened for reading answers -1213 to writes.
    EXPECT_EQ(-1213, reading.WriteChannels(list, true));
    EXPECT_EQ(-1213, reading.WriteAllChannelData(list));
    reading.Close();
    std::remove(path.c_str());
}

// ---------------------------------------------------------------------------------------------------
// Round trips of whole recordings

namespace {

// Compares names, per-sample invalid flags, values and X within tol, then the text table. An
// ASSERT here returns only from this helper, so the calling loop goes on to the next channel.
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
    // Entry 0 is skipped; the header test shows the writer does not write it.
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
    // One channel per coding: plain double, float, level grid, differential, segments, constant,
    // invalid runs, value texts, sparse texts, shared explicit X, and an X of one level.
    FillXT(*add("double"), noise);
    CTVRChannel* asFloat = add("float");
    asFloat->m_storageType = 4;
    // Storage type 4, so its values come back as floats; hence the wider tolerance below.
    FillXT(*asFloat, {0.5, 1.0 / 3.0, 2.0, 9.0});
    std::vector<double> levels(600);
    // (i * 37) % 11 takes every value from 0 to 10, so 11 levels of 0.125 from -3.0 to -1.75, over
    // 600 samples.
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
    // Sparse indexes: every entry up to the highest is written, and only the two texts come back stored.
    CTVRChannel* sparse = add("sparse texts");
    FillXT(*sparse, {70000, 3});
    sparse->SetValueText(70000, "far");
    sparse->SetValueText(3, "near");
    const std::vector<double> x = {0.0, 0.1, 0.35, 0.4, 1.0};
    FillXY(*add("xy1"), x, {1, 2, 3, 4, 5});
    FillXY(*add("xy2"), x, {5, 4, 3, 2, 1});
    CTVRChannel* flatX = add("flat x");
    flatX->SetXType(CTVRChannel::kXY);
    FillXY(*flatX, {2.0, 2.0, 2.0}, {1, 2, 3});
    ASSERT_EQ(CTVRChannel::kXY, flatX->GetXType());

    CTVRTvdFile out;
    ASSERT_EQ(0, out.CreateAtomic(path.c_str()));
    // After the commit, each channel's m_sourceFile names the path written.
    ASSERT_EQ(0, out.WriteRecord(record, true));
    ASSERT_EQ(0, out.CommitAtomic());
    EXPECT_EQ(path, std::string(list[0]->m_sourceFile.View()));

    CTVRTvdFile in;
    ASSERT_EQ(0, in.OpenRead(path.c_str()));
    CTVRRecord back;
    bool unknown = true;
    // unknown starts true, so the check shows ReadRecord cleared it.
    ASSERT_EQ(0, in.ReadRecord(back, nullptr, &unknown));
    EXPECT_FALSE(unknown);
    EXPECT_TRUE(back.GetVariables() == record.GetVariables());
    ASSERT_TRUE(back.HasDisplaySettings());
    EXPECT_TRUE(*back.GetDisplaySettingsPtr() == *record.GetDisplaySettingsPtr());
    ASSERT_EQ(list.GetCount(), back.GetChannels().GetCount());
    for (std::uint32_t c = 0; c < list.GetCount(); ++c) {
        SCOPED_TRACE(std::string(list[c]->m_name.View()));
        // 1e-6 for the float channel, 1e-9 for the others.
        const double tol = list[c]->m_storageType == 4 ? 1e-6 : 1e-9;
        ExpectSameChannel(*list[c], *back.GetChannels()[c], tol);
    }
    // Channel 1, the float one, keeps storage type 4 through the file.
    EXPECT_EQ(4, back.GetChannels()[1]->m_storageType);
    const CTVRChannel* sparseBack =
        back.GetChannels().FindByGroupAndName(CTVRString("G"), CTVRString("sparse texts"));
    ASSERT_NE(sparseBack, nullptr);
    EXPECT_EQ(2u, sparseBack->GetStoredValueTexts().size());
    // GetTextForValue(70000) finds the far text.
    EXPECT_EQ("far", std::string(sparseBack->GetTextForValue(sparseBack->GetValueAt(0)).View()));
    std::remove(path.c_str());
}

// ---------------------------------------------------------------------------------------------------
// A recording larger than the memory left

namespace {

// 24-bit codes of a quarter each, in no order a grid of differences could shorten.
double NoisySample(std::uint32_t i) { return static_cast<double>((i * 2654435761u) >> 8) * 0.25 - 100.0; }

}  // namespace

// A channel whose packed codes (50 MiB) take more than the memory a child is given by a control group
// (32 MiB), its samples paged: the codes are packed as they are written instead of ahead on the heap, and
// the file read back holds every sample. (Packed ahead, they got the child killed.)
TEST(TvdWriterShortOfMemory, CodesLargerThanTheMemoryLeftAreNotPackedAhead)
{
    // A control group limited to 32 MiB.
    TVR_MEMORY_GROUP_OR_SKIP(group, std::uint64_t{32} << 20);
    // 16 Mi samples, appended in 16 pieces of 1 Mi.
    constexpr std::uint32_t kSamples = 16u << 20;
    constexpr std::uint32_t kPiece = 1u << 20;
    CTVRRecord record;
    CTVRChannel& noise =
        *record.GetChannels().GetAt(static_cast<std::uint32_t>(record.GetChannels().AddNew()));
    noise.m_name = "Noise";
    noise.m_dx = 0.001;
    {
        // Appends inside this scope go to paged storage, as the assert after the block checks.
        tvr::platform::PagedSamplesScope paged;
        std::vector<double> piece(kPiece);
        for (std::uint32_t at = 0; at < kSamples; at += kPiece) {
            // NoisySample multiplies i by a 32-bit constant, which wraps modulo 2^32, and keeps
            // the top 24 bits. Each sample is such a code times 0.25, minus 100.
            for (std::uint32_t i = 0; i < kPiece; ++i) piece[i] = NoisySample(at + i);
            noise.AppendYValues(piece.data(), kPiece);
        }
    }
    ASSERT_TRUE(tvr::platform::IsPagedSamples(noise.GetYData()));
    const std::string path = TempPath("short_of_memory.kmd");
    // The write runs in a child process that enters the group first. The child returns an empty
    // string on success, or a message naming the step that failed, which the parent compares.
    EXPECT_EQ(tvr::test::RunInChild([&]() -> std::string {
                  if (!group.Enter()) return "could not enter the control group";
                  CTVRTvdFile out;
                  if (out.CreateAtomic(path.c_str()) != 0) return "not created";
                  if (const std::int32_t r = out.WriteRecord(record, true); r != 0)
                      return "written with " + std::to_string(r);
                  if (out.CommitAtomic() != 0) return "not committed";
                  return "";
              }),
              "");
    // The file exists only if the child's commit went through. 16 Mi samples at 4 bytes each is 64
    // MiB, and the file must stay below that.
    ASSERT_TRUE(std::filesystem::exists(path));
    // The codes (25 bits a sample), not the values.
    EXPECT_LT(std::filesystem::file_size(path), std::uint64_t{kSamples} * 4);
    CTVRTvdFile in;
    ASSERT_EQ(0, in.OpenRead(path.c_str()));
    CTVRRecord back;
    {
        // The read goes to paged storage too.
        tvr::platform::PagedSamplesScope paged;
        // A recording without display settings says so, and gives its channels.
        ASSERT_EQ(CTVRTvdFile::kErrNoSettings, in.ReadRecord(back, nullptr, nullptr));
    }
    ASSERT_EQ(back.GetChannels().GetCount(), 1u);
    const CTVRChannel& read = *back.GetChannels()[0];
    ASSERT_EQ(read.GetCount(), kSamples);
    std::uint32_t wrong = 0;
    // Counts mismatches instead of asserting each one, so a bad read gives one failure, not
    // millions.
    for (std::uint32_t i = 0; i < kSamples; ++i) wrong += read.GetYData()[i] != NoisySample(i) ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
    std::remove(path.c_str());
}

// ---------------------------------------------------------------------------------------------------
// Write failures

TEST(TvdWriterFailures, UnwritablePathAndFullDisk)
{
    const std::string parent = TempPath("plainfile");
    // parent is a plain file, so no path below it can be created.
    ASSERT_TRUE(Bytes().Raw("x").WriteTo(parent));
    CTVRTvdFile file;
    // Create and CreateAtomic both answer -1201.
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
        // Square roots lie on no grid, so the samples go out plain; 200000 doubles make 1.6 MB.
        for (std::uint32_t i = 0; i < samples; ++i) v[i] = std::sqrt(static_cast<double>(i) + 0.5);
        FillXT(*ch, v);
        CTVRTvdFile full;
        // /dev/full opens, but every write to it fails with no space left.
        ASSERT_EQ(0, full.Create("/dev/full"));
        // The 10-sample write can still succeed because its bytes can wait in the buffer, so its
        // result is checked only in the large case.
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
    // The file to be replaced.
    ASSERT_TRUE(Bytes::File().Raw("old").WriteTo(path));
    {
        CTVRTvdFile file;
        ASSERT_EQ(0, file.CreateAtomic(path.c_str()));
        ASSERT_EQ(0, file.WriteSettingsNoMarkers(MakeSettings()));
        // Closed without CommitAtomic.
        file.Close();  // no commit: abandoned
    }
    // 13 bytes: the file written above, unchanged.
    EXPECT_EQ(13, GetDiskFileSize(path.c_str()));
    {
        CTVRTvdFile file;
        ASSERT_EQ(0, file.CreateAtomic(path.c_str()));
        ASSERT_EQ(0, file.WriteSettingsNoMarkers(MakeSettings()));
        // Committed this time, so the new settings replace the old file.
        ASSERT_EQ(0, file.CommitAtomic());
    }
    CTVRTvdFile in;
    ASSERT_EQ(0, in.OpenRead(path.c_str()));
    CTVRDisplaySettings back;
    ASSERT_EQ(0, in.ReadSettingsNoMarkers(back));
    ASSERT_EQ(2u, back.Plots.size());
    // ReadSettingsNoMarkers gives both plots without their markers.
    EXPECT_TRUE(back.Plots[0].Markers.empty());
    in.Close();
    std::remove(path.c_str());
}

TEST(TvdWriterBuffers, ImagesReadBackByNumber)
{
    CTVRChannel ch;
    ch.m_name = "U";
    // Ten samples from 1.0 to 5.5 in half steps.
    FillXT(ch, Ramp(10, 0.5, 1.0));
    CTVRByteBuffer image;
    CTVRTvdFile writer;
    ASSERT_EQ(0, writer.WriteChannelToBuffer(ch, 0, image, true));  // an empty buffer to append to
    // Writing to a buffer leaves the file object closed.
    EXPECT_FALSE(writer.IsOpen());
    CTVRTvdFile reader;
    CTVRChannel back;
    ASSERT_EQ(0, reader.ReadChannelFromBuffer(back, 0, image));
    ExpectSameChannel(ch, back, 1e-12);

    CTVRVariables vars;
    vars.SetDouble("a", 1.5);
    // The variables go into the same image after the channel.
    ASSERT_EQ(0, writer.WriteVariablesToBuffer(vars, image, true));
    CTVRVariables varsBack;
    ASSERT_EQ(0, reader.ReadVariablesFromBuffer(varsBack, image));
    EXPECT_TRUE(varsBack == vars);
    CTVRChannel again;
    // Channel 0 is still found by its number with the variables in the image.
    ASSERT_EQ(0, reader.ReadChannelFromBuffer(again, 0, image));
    EXPECT_EQ(10u, again.GetCount());
}

TEST(TvdWriterBlocks, MatrixHeaderAndSingleValueBlocks)
{
    CTVRChannel z;
    // Three columns by two rows, every value 1.5; the last argument comes back as m_rowStep.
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
    // The reader rebuilds the matrix: kind kZ, 3 columns, 6 values.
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
    // One value block per sample: X as block 27 and Y as block 28, here as floats.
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

// ---------------------------------------------------------------------------------------------------
// Pinned output: the coding choices of the writer are part of the file format that older readers and
// stored files see, so every fixture's bytes are pinned by their digest. A change here means the writer
// decides differently on the same samples.

namespace {

// A fixed start time keeps the header bytes, and with them the digests, the same on every run.
CTVRChannel& NewChannel(CTVRChannelList& list, const char* name)
{
    CTVRChannel* ch = list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
    ch->m_name = name;
    ch->m_startTime = CTVRTime(2024, 5, 17, 8, 30, 12.25);
    return *ch;
}

// invalid must be at least as long as y.
void FillWithFlags(CTVRChannel& ch, const std::vector<double>& y, const std::vector<bool>& invalid)
{
    for (std::size_t i = 0; i < y.size(); ++i) ch.AppendValue(y[i], invalid[i], 0);
}

// One fixture: how it is written, the channels it builds, and the digest and size of the bytes
// after the magic.
struct PinnedCase {
    const char* name;
    // kShared and kUnshared call WriteChannels with sharing on or off; kAllData calls
    // WriteAllChannelData.
    enum How { kShared, kUnshared, kAllData } how;
    void (*build)(CTVRChannelList&);
    const char* md5;
    std::size_t size;
};

const PinnedCase kPinnedCases[] = {
    {"no grid: double, float and other storage types", PinnedCase::kShared,
     [](CTVRChannelList& list) {
         Samples s(1);
         // Storage types 5, 4 and 2 on the same kind of noise, 700 samples each.
         for (std::int16_t type : {5, 4, 2}) {
             CTVRChannel& ch = NewChannel(list, "noise");
             ch.m_storageType = type;
             // 0.001 * i plus a value in [0, 1), so on no grid.
             for (int i = 0; i < 700; ++i) ch.AppendValue(0.001 * i + s.Unit(), false, 0);
         }
         FillXT(NewChannel(list, "not finite"), {1.0, 2.0, std::nan(""), 4.0, 5.0, HUGE_VAL, 1.0});
     },
     "1a4d9f703aede7d468ca2e4eda09e454", 14277},
    {"level grids: converter codes, refined step, two states, one level", PinnedCase::kShared,
     [](CTVRChannelList& list) {
         Samples s(2);
         CTVRChannel& adc = NewChannel(list, "adc");
         // 12-bit codes in steps of 0.005, starting at -10.
         for (int i = 0; i < 3000; ++i) adc.AppendValue(-10.0 + 0.005 * s.Bits(12), false, 0);
         CTVRChannel& refined = NewChannel(list, "refined");
         // Values 0, 0.6 and 1.0: the smallest difference is 0.4, but the grid step is 0.2.
         for (int i = 0; i < 900; ++i)
             refined.AppendValue(i % 3 == 0 ? 0.0 : (i % 3 == 1 ? 0.6 : 1.0), false, 0);
         CTVRChannel& bits = NewChannel(list, "two-state");
         // Bits(6) < 5 holds for 5 draws in 64, so the channel is mostly zeros.
         for (int i = 0; i < 5000; ++i) bits.AppendValue(s.Bits(6) < 5 ? 1.0 : 0.0, false, 0);
         FillXT(NewChannel(list, "constant"), std::vector<double>(600, 3.5));
         FillXT(NewChannel(list, "short"), {0.25, 0.5, 1.25});
         FillXT(NewChannel(list, "pair"), {7.0, 7.5});
         FillXT(NewChannel(list, "single"), {2.0});
     },
     "72720e006aa7730110ceb611dae8ba72", 5985},
    {"delta grids: integer and decimal ramps, a random walk", PinnedCase::kShared,
     [](CTVRChannelList& list) {
         Samples s(3);
         FillXT(NewChannel(list, "ramp"), Ramp(1000, 1.0));
         // 5000 samples from -3.0 in steps of 0.1.
         FillXT(NewChannel(list, "decimal"), Ramp(5000, 0.1, -3.0));
         CTVRChannel& walk = NewChannel(list, "walk");
         double v = 100.0;
         for (int i = 0; i < 4500; ++i) {
             walk.AppendValue(v, false, 0);
             // Increments of 0.25 times -3 to 4.
             v += 0.25 * (static_cast<double>(s.Bits(3)) - 3.0);
         }
     },
     "96869511c310f39947f923a42fab6b23", 2687},
    {"segments: taken, and abandoned at a segment off the grid", PinnedCase::kShared,
     [](CTVRChannelList& list) {
         Samples s(4);
         CTVRChannel& steps = NewChannel(list, "segments");
         // Ten regimes of 600 samples, 1e6 apart, each holding codes 0 to 3.
         for (int i = 0; i < 6000; ++i) steps.AppendValue(1e6 * (i / 600) + s.Bits(2), false, 0);
         CTVRChannel& spoiled = NewChannel(list, "spoiled");
         // Samples 3000 to 3399 are noise, inside the sixth regime.
         for (int i = 0; i < 6000; ++i)
             spoiled.AppendValue(i >= 3000 && i < 3400 ? s.Unit() : 1e6 * (i / 600) + s.Bits(2), false, 0);
         CTVRChannel& few = NewChannel(list, "two segments");
         // 600 samples in two halves: first 0 or 1, then 5e5 plus 0, 0.5, 1 or 1.5.
         for (int i = 0; i < 600; ++i) few.AppendValue(i < 300 ? s.Bits(1) : 5e5 + 0.5 * s.Bits(2), false, 0);
     },
     "e2f7bbaadbfa11e4807824ab7cc7072f", 56985},
    {"invalid runs at the start, inside and at the end", PinnedCase::kShared,
     [](CTVRChannelList& list) {
         Samples s(5);
         std::vector<double> y = Ramp(3000, 0.5);
         std::vector<bool> flags(y.size(), false);
         // Invalid at the start (0 to 4), alone (10), as a pair (1500, 1501) and at the end (2997
         // to 2999), plus the run 100 to 119 below.
         for (std::size_t i : {0, 1, 2, 3, 4, 10, 1500, 1501, 2997, 2998, 2999}) flags[i] = true;
         for (std::size_t i = 100; i < 120; ++i) flags[i] = true;
         // Noise of 0 to 0.375 on the ramp keeps every value on the 0.125 grid.
         for (double& v : y) v += 0.125 * s.Bits(2);
         FillWithFlags(NewChannel(list, "gaps"), y, flags);
         std::vector<double> codes(1300);
         std::vector<bool> gap(codes.size(), false);
         for (std::size_t i = 0; i < codes.size(); ++i) {
             codes[i] = (i < 650 ? 0.0 : 1e4) + 0.5 * static_cast<double>(s.Bits(4));
             // Samples 640 to 659 are invalid, a run that spans the jump at 650.
             gap[i] = i >= 640 && i < 660;
         }
         FillWithFlags(NewChannel(list, "gaps on grids"), codes, gap);
         std::vector<bool> all(5, true);
         // Every sample invalid.
         FillWithFlags(NewChannel(list, "all invalid"), {1, 2, 3, 4, 5}, all);
     },
     "f666ceb7203636c9e7373a1c9910c480", 2155},
    {"explicit x: shared, differential, level, plain, float", PinnedCase::kShared,
     [](CTVRChannelList& list) {
         Samples s(6);
         std::vector<double> noise(300);
         // Noise Y in [0, 10), used by two channels below.
         for (double& v : noise) v = s.Unit() * 10.0;
         FillXY(NewChannel(list, "xy a"), Ramp(300, 0.5), noise);
         FillXY(NewChannel(list, "xy b"), Ramp(300, 0.5), Ramp(300, 2.0));
         std::vector<double> levels(300);
         for (double& v : levels) v = 0.25 * static_cast<double>(s.Bits(8));
         FillXY(NewChannel(list, "xy level"), levels, noise);
         std::vector<double> rising(300);
         double x = 0.0;
         // X rises by random amounts in [0, 1), so it lies on no grid and never falls.
         for (double& v : rising) v = x += s.Unit();
         CTVRChannel& f = NewChannel(list, "xy float");
         f.m_storageType = 4;
         FillXY(f, rising, Ramp(300, 0.25));
         CTVRChannel& same = NewChannel(list, "xy equal x");
         // Ten equal x values.
         FillXY(same, std::vector<double>(10, 4.0), Ramp(10, 1.0));
     },
     "b1070d9abf569023460ce70e68ae59f2", 7991},
    {"explicit x without sharing", PinnedCase::kUnshared,
     [](CTVRChannelList& list) {
         FillXY(NewChannel(list, "xy a"), Ramp(300, 0.5), Ramp(300, 1.0));
         // Two channels with the same x, written without sharing.
         FillXY(NewChannel(list, "xy b"), Ramp(300, 0.5), Ramp(300, 3.0));
     },
     "3d3fa3d1b7739fbedae522a40a759818", 350},
    {"value texts and header fields", PinnedCase::kShared,
     [](CTVRChannelList& list) {
         CTVRChannel& state = NewChannel(list, "state");
         state.m_group = "machine";
         state.m_unit = "-";
         state.m_infoText = "operating state";
         state.m_linkPattern = "{}";
         state.m_colour = 0x123456;
         state.m_dx = 0.01;
         state.m_x0 = -2.5;
         // Entry 2 is empty; the others read "state 0", "state 1" and "state 3".
         for (std::uint32_t i = 0; i < 4; ++i)
             state.SetValueText(i, i == 2 ? "" : ("state " + std::to_string(i)).c_str());
         // The value steps through 0 to 3 every 50 samples, so it cycles through the table.
         for (int i = 0; i < 400; ++i) state.AppendValue(static_cast<double>((i / 50) % 4), false, 0);
         CTVRChannel& m = NewChannel(list, "matrix");
         m.InitMatrixFilled(0.0, 40, 20, 0.5, 2.0);
         m.m_startTime = CTVRTime(2024, 5, 17, 8, 30, 12.25);
         // 0.5 times (7r + 3c) mod 11: values from 0 to 5 in halves.
         for (std::uint32_t r = 0; r < 20; ++r)
             for (std::uint32_t c = 0; c < 40; ++c) m.SetMatrixValue(c, r, 0.5 * ((r * 7 + c * 3) % 11));
     },
     "53458c35f644e5cee414b4ecdd38a0d8", 742},
    {"channel data only", PinnedCase::kAllData,
     [](CTVRChannelList& list) {
         FillXT(NewChannel(list, "ramp"), Ramp(600, 2.0));
         FillXY(NewChannel(list, "xy"), Ramp(3, 1.0), {1.0, 2.0, 4.0});
         FillXY(NewChannel(list, "one"), {0.5}, {1.5});
         // A channel with no samples.
         NewChannel(list, "empty");
     },
     "32ed02f3d5eaec94fb88549d4cb4ef69", 188},
};

}  // namespace

TEST(TvdWriterPinned, SameBytesForTheSameSamples)
{
    for (const PinnedCase& c : kPinnedCases) {
        SCOPED_TRACE(c.name);
        CTVRChannelList list;
        c.build(list);
        MemoryWriter w;
        // The fixture's writing call; the image is then checked by size and digest.
        switch (c.how) {
            case PinnedCase::kShared:
                ASSERT_EQ(0, w.file.WriteChannels(list, true));
                break;
            case PinnedCase::kUnshared:
                ASSERT_EQ(0, w.file.WriteChannels(list, false));
                break;
            case PinnedCase::kAllData:
                ASSERT_EQ(0, w.file.WriteAllChannelData(list));
                break;
        }
        const std::string bytes = w.Written();
        const CTVRString md5 = CTVRTools::GetMD5OfBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                        static_cast<std::uint32_t>(bytes.size()));
        // Size first, so a change is reported with its numbers and not only as a different digest.
        EXPECT_EQ(c.size, bytes.size());
        EXPECT_EQ(std::string(c.md5), std::string(md5.View()));
    }
}

// Channels are planned on several threads while earlier ones are written; the file must not show it. A
// list of more channels than threads, of every shape, gives the same bytes as the channels written one
// by one, each planned just before it is written.
TEST(TvdWriterPinned, ChannelsPlannedAheadGiveTheSameBytes)
{
    CTVRChannelList list;
    Samples s(77);
    for (int c = 0; c < 40; ++c) {
        CTVRChannel& ch = NewChannel(list, "c");
        // 1 to 8192 samples per channel.
        const std::size_t n = 1 + s.Bits(13);
        switch (c % 5) {
            case 0:  // converter codes, with a gap now and then
                // A gap wherever all 12 bits are zero, about one sample in 4096.
                for (std::size_t i = 0; i < n; ++i) ch.AppendValue(0.01 * s.Bits(10), s.Bits(12) == 0, 0);
                break;
            case 1:  // on no grid
                for (std::size_t i = 0; i < n; ++i) ch.AppendValue(s.Unit(), false, 0);
                break;
            case 2:  // a random walk
                // Each sample adds 0 to 3.5 to the last value.
                for (std::size_t i = 0; i < n; ++i)
                    ch.AppendValue(0.5 * s.Bits(3) + (i > 0 ? ch.GetLastValue() : 0.0), false, 0);
                break;
            case 3: {  // explicit x
                double x = 0.0;
                // x rises by 0.25 or 0.5; y is 1000 times the sixteenth of the channel it falls
                // in, plus 0 to 3.
                for (std::size_t i = 0; i < n; ++i)
                    ch.AppendXY(x += 0.25 * (1 + s.Bits(1)), 1e3 * (i * 16 / n) + s.Bits(2));
                break;
            }
            default:  // regimes far apart: segments
                // Sixteen regimes 1e6 apart.
                for (std::size_t i = 0; i < n; ++i) ch.AppendValue(1e6 * (i * 16 / n) + s.Bits(3), false, 0);
                break;
        }
    }
    MemoryWriter together;
    ASSERT_EQ(0, together.file.WriteAllChannelData(list));
    MemoryWriter oneByOne;
    for (std::uint32_t i = 0; i < list.GetCount(); ++i)
        ASSERT_EQ(0, oneByOne.file.WriteChannelData(*list[i], static_cast<std::uint16_t>(i)));
    EXPECT_EQ(oneByOne.Written().size(), together.Written().size());
    // EXPECT_TRUE on == keeps a mismatch from printing both images in full.
    EXPECT_TRUE(oneByOne.Written() == together.Written());
}

// A crafted value-text index near the top of the 32-bit range must not make a save spell out billions
// of empty entries; the table still reads back whole.
TEST(TvdWriterValueTexts, FarIndexWritesOnlyWhatTheTableHolds)
{
    struct Row {
        const char* name;
        std::uint32_t farIndex;
        std::uint32_t maxBytes;
    };
    // The first row allows 12 bytes for each entry up to 200, plus 4096. The second allows only
    // 4096 in all, which fits only if the empty entries below the far index are not written one by
    // one.
    const Row rows[] = {{"short gap spelled out", 200, 200 * 12 + 4096},
                        {"gap near the top of the range", 0xFFFFFFF0u, 4096}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = TempPath("far_texts.kmd");
        CTVRRecord record;
        CTVRChannel& channel =
            *record.GetChannels().GetAt(static_cast<std::uint32_t>(record.GetChannels().AddNew()));
        channel.m_name = "state";
        // The samples are the two indexes themselves.
        FillXT(channel, {3, static_cast<double>(row.farIndex)});
        ASSERT_TRUE(channel.SetValueText(3, "near"));
        ASSERT_TRUE(channel.SetValueText(row.farIndex, "far"));
        // An empty entry just past the far one. 0xFFFFFFF0 + 1 still fits in 32 bits, and the
        // table count becomes farIndex + 2.
        ASSERT_TRUE(channel.SetValueText(row.farIndex + 1, ""));

        CTVRTvdFile out;
        ASSERT_EQ(0, out.CreateAtomic(path.c_str()));
        ASSERT_EQ(0, out.WriteRecord(record, true));
        ASSERT_EQ(0, out.CommitAtomic());
        EXPECT_LT(GetDiskFileSize(CTVRString(path.c_str())), static_cast<std::int64_t>(row.maxBytes));

        CTVRTvdFile in;
        ASSERT_EQ(0, in.OpenRead(path.c_str()));
        CTVRRecord read;
        // No display settings were written, which the reader reports after loading everything else.
        ASSERT_EQ(CTVRTvdFile::kErrNoSettings, in.ReadRecord(read, nullptr, nullptr));
        in.Close();
        std::remove(path.c_str());
        ASSERT_EQ(1u, read.GetChannels().GetCount());
        const CTVRChannel& back = *read.GetChannels()[0];
        // The count runs up to the empty last entry, while only the two non-empty texts are
        // stored.
        EXPECT_EQ(row.farIndex + 2, back.GetValueTextCount());
        EXPECT_EQ(2u, back.GetStoredValueTexts().size());
        EXPECT_EQ("near", std::string(back.GetTextTableEntry(3).View()));
        EXPECT_EQ("far", std::string(back.GetTextTableEntry(row.farIndex).View()));
    }
}
