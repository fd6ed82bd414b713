// The main road end to end: a recording file built byte by byte is opened, read into a record and saved
// as CSV on disk; the CSV bytes are compared with a text written by hand.
#include "formats/ascii_file.h"
#include "formats/ascii_options.h"
#include "formats/tvd_file.h"

#include "model/record.h"
#include "platform/locale_text.h"
#include "tests/block_builder.h"
#include "tests/recording_blocks.h"

#include "tests/scoped_env.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

using tvr::test::Bytes;
using tvr::test::ChannelHeader;
using tvr::test::Doubles;
using tvr::test::WindowBlock;

namespace {

namespace fs = std::filesystem;

std::string Lines(std::initializer_list<const char*> lines)
{
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// Temp (group Oven, unit C, step 1 s) with the given data blocks, and Press (no group, unit bar,
// step 2 s, values 1 and 2).
Bytes Recording(const Bytes& tempData)
{
    return Bytes::File()
        .Raw(WindowBlock(1))  // so that the record has display settings
        .Raw(ChannelHeader(0, "Temp", "Oven", "C", 1.0, 5))
        .Raw(ChannelHeader(1, "Press", "", "bar", 2.0, 5))
        .Raw(tempData)
        .Raw(Doubles(1, {1.0, 2.0}));
}

class RecordingToCsvTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("tvr_recording_to_csv_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Writes the recording, reads it with the record load and saves it as CSV_SECONDS; the CSV text.
    std::string RoundTrip(const Bytes& recording)
    {
        const fs::path source = dir_ / "in.tvd";
        const fs::path target = dir_ / "out.csv";
        EXPECT_TRUE(recording.WriteTo(source.string()));

        CTVRTvdFile tvd;
        EXPECT_EQ(tvd.OpenRead(CTVRString(source.string().c_str())), 0);
        CTVRRecord record;
        EXPECT_EQ(tvd.ReadRecord(record), 0);
        EXPECT_EQ(record.m_channels.GetCount(), 2u);

        CAsciiOptions options;
        options.Format = CAsciiOptions::kFormatCsvSeconds;
        CAsciiFile csv;
        EXPECT_EQ(csv.Open(CTVRString(target.string().c_str())), 0);
        EXPECT_EQ(csv.WriteRecord(record, options), 0);
        EXPECT_EQ(csv.Close(), 0);

        std::ifstream in(target, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    tvr::test::ScopedTimeZone zone_{"UTC"};
    tvr::test::ScopedUserLocale locale_{"de_DE.UTF-8"};
    fs::path dir_;
};

TEST_F(RecordingToCsvTest, CleanRecording)
{
    EXPECT_EQ(RoundTrip(Recording(Doubles(0, {21.5, 22.25, 23.0}))),
              Lines({"15.03.2023,12:00:00", ",Oven,", ",Temp,Press", "[s],[C],[bar]", "0.000,21.500,1.000",
                     "1.000,22.250,", "2.000,23.000,2.000"}));
}

TEST_F(RecordingToCsvTest, InvalidSampleLeavesItsCellEmpty)
{
    // Temp's third sample comes from a run of one invalid sample (id 39).
    const Bytes tempData = Bytes().Raw(Doubles(0, {21.5, 22.25})).DataBlock(39, 0, Bytes().U32(1));
    EXPECT_EQ(RoundTrip(Recording(tempData)),
              Lines({"15.03.2023,12:00:00", ",Oven,", ",Temp,Press", "[s],[C],[bar]", "0.000,21.500,1.000",
                     "1.000,22.250,", "2.000,,2.000"}));
}

TEST_F(RecordingToCsvTest, ChannelsOfDifferentRatesShareTheRowsOfTheirOwnTime)
{
    // A 10 Hz channel listed before a 1 kHz one: every sample once, the slow ones on the rows of the fast
    // ones at the same time (1.500 s among them), and no fast sample lost (1.499 s among them).
    Bytes slow;
    for (int j = 0; j < 16; ++j) slow.F64(100.0 + j);
    Bytes fast;
    for (int i = 0; i < 1600; ++i) fast.F64(i);
    const Bytes recording = Bytes::File()
                                .Raw(WindowBlock(1))
                                .Raw(ChannelHeader(0, "Slow", "", "C", 0.1, 5))
                                .Raw(ChannelHeader(1, "Fast", "", "bar", 0.001, 5))
                                .DataBlock(34, 0, slow)
                                .DataBlock(34, 1, fast);
    std::string expected = Lines({"15.03.2023,12:00:00", ",Slow,Fast", "[s],[C],[bar]"});
    char line[64];
    for (int i = 0; i < 1600; ++i) {
        if (i % 100 == 0)
            std::snprintf(line, sizeof line, "%d.%03d,%d.000,%d.000\r\n", i / 1000, i % 1000, 100 + i / 100,
                          i);
        else
            std::snprintf(line, sizeof line, "%d.%03d,,%d.000\r\n", i / 1000, i % 1000, i);
        expected += line;
    }
    EXPECT_EQ(RoundTrip(recording), expected);
}

}  // namespace
