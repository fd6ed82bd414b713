// A channel that keeps its samples as 16-bit codes answers every query as the same channel of doubles
// does, to the bit, without decoding its samples into an array of doubles on the way; a change of its
// samples first decodes them all, after which it is the channel of doubles it stood for. Copies share the
// codes, and a change of the copy leaves the original as it was.
#include "model/channel.h"

#include "model/channel_summary.h"

#include "foundation/byte_buffer.h"
#include "foundation/file.h"

#include "platform/sample_storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Coding {
    double factor;
    double offset;
};

// Three runs of codes, each with the factor and offset of its block.
constexpr std::uint32_t kRun = 5000;
constexpr Coding kCodings[] = {{0.001, -32.768}, {1.0, 0.0}, {-2.5, 1e6}};
constexpr std::uint32_t kSamples = kRun * 3;

std::uint16_t Code(std::uint32_t i) { return static_cast<std::uint16_t>((i * 2654435761u) >> 13); }

// The value a code stands for, as the test works it out.
double Value(std::uint32_t i)
{
    const Coding& c = kCodings[i / kRun];
    const double code = Code(i);
    return c.factor == 1.0 && c.offset == 0.0 ? code : code * c.factor + c.offset;
}

bool SameBits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The coded channel, built as a reader builds it: the first run adopted, the others appended from a
// stream of their little-endian bytes.
void BuildCoded(CTVRChannel& ch)
{
    ch.m_dx = 0.002;
    ch.m_x0 = -1.0;
    auto* codes = static_cast<std::uint16_t*>(tvr::platform::AllocateSamples(kRun * 2));
    for (std::uint32_t i = 0; i < kRun; ++i) codes[i] = Code(i);
    ASSERT_TRUE(ch.AdoptCodes(codes, kRun, kCodings[0].factor, kCodings[0].offset));
    for (std::uint32_t run = 1; run < 3; ++run) {
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t i = run * kRun; i < (run + 1) * kRun; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(Code(i)));
            bytes.push_back(static_cast<std::uint8_t>(Code(i) >> 8));
        }
        CTVRByteBuffer buffer;
        buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        CTVRFile file(CTVRFile::kModeMemory);
        file.SetBuffer(buffer);
        file.OpenMemoryRead();
        ASSERT_EQ(ch.AppendCodes(file, kRun, kCodings[run].factor, kCodings[run].offset), 0);
    }
    ASSERT_TRUE(ch.IsCoded());
    ASSERT_EQ(ch.GetCount(), kSamples);
}

void BuildDoubles(CTVRChannel& ch)
{
    ch.m_dx = 0.002;
    ch.m_x0 = -1.0;
    for (std::uint32_t i = 0; i < kSamples; ++i) ch.AppendValue(Value(i), false, 1);
}

// What the queries answer, as a text to compare.
std::string Answers(const CTVRChannel& ch)
{
    std::string out;
    const auto add = [&out](double v) {
        out += std::to_string(std::bit_cast<std::uint64_t>(v));
        out += ' ';
    };
    for (const std::uint32_t i : {0u, 1u, kRun - 1, kRun, kSamples / 2, kSamples - 1}) add(ch.GetValueAt(i));
    add(ch.GetLastValue());
    for (const double x : {-5.0, -1.0, 0.0013, 9.9991, 20.0, 29.998, 40.0}) {
        add(ch.GetValueAtX(x));
        add(ch.GetValueAtX(x, true));
    }
    double minV, maxV, mean, deviation, xMin, xMax;
    for (const auto& [a, b] :
         {std::pair{0u, 0u}, std::pair{17u, kRun + 300}, std::pair{kSamples - 999, kSamples}}) {
        ch.GetStatistics(minV, maxV, mean, deviation, xMin, xMax, a, b);
        for (const double v : {minV, maxV, mean, deviation, xMin, xMax}) add(v);
    }
    ch.GetValueRange(minV, maxV, false);
    add(minV);
    add(maxV);
    ch.GetValueRange(minV, maxV, true, 100, kSamples - 100);
    add(minV);
    add(maxV);
    add(ch.GetMinValue());
    add(ch.GetMaxValue(kRun, 2 * kRun));
    add(ch.GetMean());
    CTVRChannelSummary summary;
    summary.Update(ch);
    for (const auto& [a, b] :
         {std::pair{0u, kSamples - 1}, std::pair{3u, 70u}, std::pair{kRun - 5, 2 * kRun + 3}}) {
        const CTVRChannelSummary::Extent e = summary.Query(ch, a, b);
        const CTVRChannelSummary::Extent r = summary.QueryRange(ch, a, b);
        for (const double v : {e.min, e.max, e.minPositive, r.min, r.max}) add(v);
    }
    std::vector<double> values(kSamples);
    ch.ReadValues(0, kSamples, values.data());
    for (std::uint32_t i = 0; i < kSamples; ++i)
        if (!SameBits(values[i], Value(i))) {
            out += "sample " + std::to_string(i) + " reads " + std::to_string(values[i]) + "; ";
            break;
        }
    return out;
}

TEST(ChannelCoded, QueriesAnswerAsTheChannelOfDoublesWithoutDecodingIt)
{
    CTVRChannel coded;
    BuildCoded(coded);
    CTVRChannel doubles;
    BuildDoubles(doubles);
    const std::uint64_t decoded = CTVRChannel::CodedChannelsDecoded();
    EXPECT_EQ(Answers(coded), Answers(doubles));
    CTVRChannel copy;
    copy.CopyFrom(coded);
    EXPECT_TRUE(copy.IsCoded());
    EXPECT_EQ(copy.GetCodes(), coded.GetCodes());
    EXPECT_EQ(Answers(copy), Answers(doubles));
    EXPECT_EQ(CTVRChannel::CodedChannelsDecoded(), decoded);
    EXPECT_TRUE(coded.IsCoded());
    // Their runs are the blocks' codings, in order.
    const std::vector<CTVRChannel::CodedRun> runs = coded.GetCodedRuns();
    ASSERT_EQ(runs.size(), 3u);
    for (std::uint32_t r = 0; r < 3; ++r)
        EXPECT_TRUE(runs[r].first == r * kRun && SameBits(runs[r].factor, kCodings[r].factor) &&
                    SameBits(runs[r].offset, kCodings[r].offset))
            << r;
}

// Every change is made on the coded channel and on the channel of doubles: afterwards they hold the same
// samples, and the coded one is coded no more; a copy made before keeps the codes and the values.
TEST(ChannelCoded, ChangesDecodeFirstAndGiveWhatTheyGiveOnDoubles)
{
    struct Row {
        const char* name;
        std::function<void(CTVRChannel&)> change;
    };
    const Row rows[] = {
        {"factor", [](CTVRChannel& c) { c.SetYFactor(3.0); }},
        {"offset", [](CTVRChannel& c) { c.SetYOffset(-0.25); }},
        {"one sample", [](CTVRChannel& c) { c.SetValueAt(kRun + 1, 12.5); }},
        {"an append", [](CTVRChannel& c) { c.AppendValue(7.0, true, 1); }},
        {"a filter", [](CTVRChannel& c) { c.LowPass(20.0, 0, 2, 0.0, false); }},
        {"a crop", [](CTVRChannel& c) { c.CropToIndexRange(kRun - 3, 2 * kRun + 9, true); }},
        {"taken for writing", [](CTVRChannel& c) { c.GetYDataForWrite()[2] = -1.0; }},
        {"a matching copy",
         [](CTVRChannel& c) {
             CTVRChannel other;
             other.CopyFrom(c);
             c.AppendChannel(other);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CTVRChannel coded;
        BuildCoded(coded);
        CTVRChannel before;
        before.CopyFrom(coded);
        CTVRChannel doubles;
        BuildDoubles(doubles);
        const std::uint64_t decoded = CTVRChannel::CodedChannelsDecoded();
        row.change(coded);
        row.change(doubles);
        EXPECT_FALSE(coded.IsCoded());
        EXPECT_GT(CTVRChannel::CodedChannelsDecoded(), decoded);
        ASSERT_EQ(coded.GetCount(), doubles.GetCount());
        std::uint32_t wrong = 0;
        for (std::uint32_t i = 0; i < coded.GetCount(); ++i)
            if (!SameBits(coded.GetYData()[i], doubles.GetYData()[i]) ||
                coded.IsInvalidAt(i) != doubles.IsInvalidAt(i))
                ++wrong;
        EXPECT_EQ(wrong, 0u);
        EXPECT_TRUE(before.IsCoded());
        CTVRChannel original;
        BuildDoubles(original);
        EXPECT_EQ(Answers(before), Answers(original));
    }
}

// Asked for its array of doubles, a coded channel decodes its samples once; freeing or replacing them
// never decodes them first.
TEST(ChannelCoded, TheArrayOfDoublesIsDecodedOnceAndNeverJustToBeFreed)
{
    CTVRChannel coded;
    BuildCoded(coded);
    std::uint64_t decoded = CTVRChannel::CodedChannelsDecoded();
    const double* y = coded.GetYData();
    EXPECT_EQ(CTVRChannel::CodedChannelsDecoded(), decoded + 1);
    EXPECT_FALSE(coded.IsCoded());
    std::uint32_t wrong = 0;
    for (std::uint32_t i = 0; i < kSamples; ++i) wrong += SameBits(y[i], Value(i)) ? 0 : 1;
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(coded.GetYData(), y);
    EXPECT_EQ(CTVRChannel::CodedChannelsDecoded(), decoded + 1);

    decoded = CTVRChannel::CodedChannelsDecoded();
    const std::function<void(CTVRChannel&)> frees[] = {
        [](CTVRChannel& c) { c.Clear(); },
        [](CTVRChannel& c) { c.FreeData(true, false); },
        [](CTVRChannel& c) { c.FreeData(false, true); },
        [](CTVRChannel& c) {
            CTVRChannel other;
            other.AppendValue(1.0, false, 1);
            c.CopyFrom(other);
        },
        [](CTVRChannel& c) {
            CTVRChannel other;
            c.CopyHeader(other);
        },
    };
    for (const auto& free : frees) {
        CTVRChannel ch;
        BuildCoded(ch);
        free(ch);
        EXPECT_FALSE(ch.IsCoded());
        EXPECT_LE(ch.GetCount(), 1u);
    }
    {
        CTVRChannel gone;
        BuildCoded(gone);
    }
    EXPECT_EQ(CTVRChannel::CodedChannelsDecoded(), decoded);
}

// A road that reads every sample through the array (a state bar's paint) decodes the channel while an
// export reads its codes on a worker: the worker reads on, every value right, and the codes go only when
// the channel changes.
TEST(ChannelCoded, ADecodeLeavesTheCodesToAReaderOfTheMoment)
{
    for (int round = 0; round < 20; ++round) {
        CTVRChannel ch;
        BuildCoded(ch);
        std::atomic<int> passes{0};
        std::atomic<bool> stop{false};
        std::atomic<std::uint32_t> wrong{0};
        std::thread reader([&] {
            std::vector<double> values(kSamples);
            while (!stop) {
                ch.ReadValues(0, kSamples, values.data());
                for (std::uint32_t i = 0; i < kSamples; ++i)
                    if (!SameBits(values[i], Value(i))) ++wrong;
                ++passes;
            }
        });
        while (passes < 2) std::this_thread::yield();
        const double* y = ch.GetYData();
        const int after = passes;
        while (passes < after + 2) std::this_thread::yield();
        stop = true;
        reader.join();
        EXPECT_EQ(wrong, 0u);
        ASSERT_NE(y, nullptr);
        EXPECT_TRUE(SameBits(y[kSamples - 1], Value(kSamples - 1)));
        EXPECT_FALSE(ch.IsCoded());
        // A change lets the codes go: the samples stay the doubles.
        ch.GetYDataForWrite()[0] = 7.0;
        EXPECT_EQ(ch.GetValueAt(0), 7.0);
        EXPECT_TRUE(SameBits(ch.GetValueAt(1), Value(1)));
    }
}

}  // namespace
