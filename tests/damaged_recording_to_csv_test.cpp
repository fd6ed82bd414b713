// Recordings whose stored values are damaged in ways the reader accepts, read and saved as CSV: the
// export writes what it can of every channel and reads nothing outside the samples.
#include "formats/ascii_file.h"
#include "formats/ascii_options.h"
#include "formats/tvd_file.h"

#include "foundation/byte_buffer.h"
#include "model/record.h"
#include "tests/block_builder.h"
#include "tests/recording_blocks.h"
#include "tests/scoped_env.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

using tvr::test::Bytes;
using tvr::test::ChannelHeader;
using tvr::test::Doubles;

namespace {

// A version-4 XY channel header (id 106) naming X set 0.
Bytes XYChannelHeader(std::uint16_t number, const char* name)
{
    Bytes p;
    p.U16(number).U16(0).Str8(name).Str8("").Str8("").Str8("s").Str8("V").Str8("");
    p.U32(0).U8(1).U8(5).U8(0).F64(45000.5);
    return Bytes().Block(106, p);
}

// Channel 0 "Y" (XY) with the values 10, 20, 30, 40 at positions from a byte X block (id 17) whose factor
// is not a number, so that every position is NaN; channel 1 "T", one sample a second, gives the rows.
Bytes NaNPositionsRecording()
{
    Bytes x;
    x.F64(std::numeric_limits<double>::quiet_NaN()).F64(0.0).U8(0).U8(1).U8(2).U8(3);
    return Bytes::File()
        .Raw(tvr::test::WindowBlock(1))
        .Raw(XYChannelHeader(0, "Y"))
        .Raw(ChannelHeader(1, "T", "", "C", 1.0, 5))
        .DataBlock(17, 0, x)
        .Raw(Doubles(0, {10.0, 20.0, 30.0, 40.0}))
        .Raw(Doubles(1, {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}));
}

std::string Export(const Bytes& recording, const CAsciiOptions& options)
{
    CTVRByteBuffer bytes;
    bytes.Append(recording.str().data(), static_cast<std::uint32_t>(recording.str().size()));
    CTVRTvdFile tvd;
    tvd.SetBuffer(bytes);
    EXPECT_EQ(tvd.CheckMagic(), 0);
    CTVRRecord record;
    EXPECT_EQ(tvd.ReadRecord(record), 0);
    EXPECT_EQ(record.m_channels.GetCount(), 2u);

    CAsciiFile csv;
    EXPECT_EQ(csv.OpenMemory(), 0);
    EXPECT_EQ(csv.WriteRecord(record, options), 0);
    CTVRByteBuffer out;
    csv.GetBuffer(out);
    return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
}

TEST(DamagedRecordingToCsv, PositionsThatAreNotNumbersWithAveragingAndMissingValues)
{
    tvr::test::ScopedTimeZone zone("UTC");
    tvr::test::ScopedUserLocale locale("de_DE.UTF-8");
    CAsciiOptions options;
    options.Format = CAsciiOptions::kFormatCsvTime;
    options.AverageCount = 2;
    options.bMissingValues = 1;
    // Averaging leaves Y with the values 15 and 35 (the arrays exactly that large) and T with 1.5, 3.5
    // and 5.5 at 0, 2 and 4 s; Y has no position that brackets a row, so each row shows its first value.
    EXPECT_EQ(Export(NaNPositionsRecording(), options),
              ",,Y,T\r\n"
              ",,[V],[C]\r\n"
              "15.03.2023,12:00:00,15.000,1.500\r\n"
              "15.03.2023,12:00:02,15.000,3.500\r\n"
              "15.03.2023,12:00:04,15.000,5.500\r\n");
}

// Channel 0 "Valve" (XY), closed (0) or open (1) for four samples at a time at positions a little off
// every quarter second, one of them lost (NaN in a double X block, id 33); channel 1 "Flow", ten samples a
// second, gives rows between the valve's samples.
Bytes ValveWithALostPositionRecording(std::size_t lost)
{
    Bytes x;
    Bytes y;
    for (std::size_t i = 0; i < 40; ++i) {
        x.F64(i == lost ? std::numeric_limits<double>::quiet_NaN() : 0.25 * i + 0.01 * (i % 3));
        y.F64(static_cast<double>((i / 4) % 2));
    }
    Bytes flow;
    for (int i = 0; i < 100; ++i) flow.F64(i * 0.5);
    return Bytes::File()
        .Raw(tvr::test::WindowBlock(1))
        .Raw(XYChannelHeader(0, "Valve"))
        .Raw(ChannelHeader(1, "Flow", "", "l/min", 0.1, 5))
        .DataBlock(33, 0, x)
        .DataBlock(34, 0, y)
        .DataBlock(34, 1, flow);
}

// Held between its samples, a two-state channel is written as 0 or 1 in every row, however the searches
// over its positions meet the lost one (they halve from sample 19 on).
TEST(DamagedRecordingToCsv, AValveWithALostPositionIsWrittenWithItsStatesOnly)
{
    tvr::test::ScopedTimeZone zone("UTC");
    tvr::test::ScopedUserLocale locale("de_DE.UTF-8");
    CAsciiOptions options;
    options.Format = CAsciiOptions::kFormatCsvSeconds;
    options.bMissingValues = 1;
    for (const std::size_t lost : {std::size_t{9}, std::size_t{19}, std::size_t{29}}) {
        SCOPED_TRACE(lost);
        std::istringstream lines(Export(ValveWithALostPositionRecording(lost), options));
        std::string line;
        while (std::getline(lines, line) && line.rfind("[s]", 0) != 0) {
        }
        int rows = 0;
        while (std::getline(lines, line)) {
            const std::size_t a = line.find(',');
            const std::size_t b = line.find(',', a + 1);
            const std::string valve = line.substr(a + 1, b - a - 1);
            EXPECT_TRUE(valve == "0.000" || valve == "1.000") << line;
            ++rows;
        }
        EXPECT_GT(rows, 90);
    }
}

}  // namespace
