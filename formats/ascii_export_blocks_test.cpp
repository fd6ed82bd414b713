// CSV export of big recordings: rows formatted in blocks on several threads give byte for byte the text
// of one pass, whatever the block size and the layout; a cancelled or failing export leaves the old file
// as it was and nothing beside it.
#include "formats/ascii_file.h"

#include "model/channel.h"
#include "model/channel_list.h"
#include "model/record.h"

#include "tests/child_process.h"
#include "tests/scoped_env.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds a time of day on one fixed day shared by every recording, so channels built with it
// differ only in hour, minute and seconds.
CTVRTime At(int hour, int minute, double seconds) { return CTVRTime(2023, 3, 15, hour, minute, seconds); }

// Appends a new channel to list with the given name, unit, start and step dx, and fills it with
// count samples, sample i being value(i); the reference is returned so callers can mark samples
// invalid or set value texts.
CTVRChannel& AddChannel(CTVRChannelList& list, const char* name, const char* unit, const CTVRTime& start,
                        double dx, std::uint32_t count, const std::function<double(std::uint32_t)>& value)
{
    CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
    ch.m_name = name;
    ch.m_unit = unit;
    ch.m_startTime = start;
    ch.m_dx = dx;
    // With count zero the channel has no samples at all, which is what the "Empty" channel of the
    // second layout relies on.
    for (std::uint32_t i = 0; i < count; ++i) ch.AppendValue(value(i), false, 1);
    return ch;
}

// Appends an explicit-x channel: sample i has the value cos(0.01 * i) * 40 and the position x(i).
CTVRChannel& AddXY(CTVRChannelList& list, const char* name, const CTVRTime& start, std::uint32_t count,
                   const std::function<double(std::uint32_t)>& x)
{
    CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
    ch.m_name = name;
    ch.m_unit = "u";
    ch.m_startTime = start;
    ch.SetXType(CTVRChannel::kXY);
    for (std::uint32_t i = 0; i < count; ++i) {
        ch.AppendValue(std::cos(0.01 * i) * 40.0, false, 0);
        // The position is written after AppendValue, so that index i already exists in the x data.
        ch.GetXDataForWrite()[i] = x(i);
    }
    // Run once all positions are written, so the ascending flag describes the final x data; the
    // axis walk only sorts an explicit-x channel whose flag says it is out of order.
    ch.RecheckAscending();
    return ch;
}

// Flags samples 3, 3 + every, 3 + 2 * every, ... as invalid, e.g. with every = 11 the samples 3,
// 14, 25 and so on, and sets the channel's invalid marker.
void MarkInvalid(CTVRChannel& ch, std::uint32_t every)
{
    std::uint8_t* flags = ch.GetInvalidDataForWrite();
    for (std::uint32_t i = 3; i < ch.GetCount(); i += every) flags[i] = 1;
    ch.m_hasInvalid = 1;
}

// Exports list into a memory file with the given thread count and block size and returns the whole
// text; the export's return code goes to result.
std::string Export(const CTVRChannelList& list, const CAsciiOptions& options, std::size_t threads,
                   std::size_t blockRows, std::int32_t& result, const CTVRChannel* xChannel = nullptr)
{
    CAsciiFile file;
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
    // returns a string.
    EXPECT_EQ(file.OpenMemory(), 0);
    file.SetRowWork(threads, blockRows);
    result = file.WriteChannels(list, options, xChannel);
    CTVRByteBuffer buffer;
    file.GetBuffer(buffer);
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

std::string ReadFile(const fs::path& path)
{
    // Read in binary mode so the CRLF row ends compare byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every test runs with de_DE.UTF-8 held as the user locale by the member below; the expected texts
// still use '.' as the decimal mark, so the export's numbers must not follow that locale.
class AsciiExportBlocksTest : public ::testing::Test {
protected:
    // Puts the C locale back so no later test inherits the one set here.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

private:
    tvr::test::ScopedUserLocale m_locale{"de_DE.UTF-8"};
};

// The recordings: each spans many blocks of the sizes below and ends in the middle of one.
struct Layout {
    const char* name;
    std::function<void(CTVRChannelList&)> build;
};

// Three recordings; wave(scale) gives sample i the value sin(0.003 * i) * scale.
std::vector<Layout> Recordings()
{
    const auto wave = [](double scale) {
        return [scale](std::uint32_t i) { return std::sin(0.003 * i) * scale; };
    };
    return {
        {"one time axis, NaN cells, invalid samples, UTF-8 unit",
         [wave](CTVRChannelList& list) {
             // The unit is split into two literals so the C is not read as a further hex digit of
             // the escape before it.
             AddChannel(list, "A",
                        "\xB0"
                        "C",
                        At(10, 0, 0), 0.001, 3001, wave(100.0));
             // Every seventh sample (i = 0, 7, 14, ...) is NaN, the others i * 0.5, e.g. i = 3
             // gives 1.5.
             AddChannel(list, "B", "bar", At(10, 0, 0), 0.001, 3001,
                        [](std::uint32_t i) { return i % 7 == 0 ? std::nan("") : i * 0.5; });
             MarkInvalid(AddChannel(list, "C", "V", At(10, 0, 0), 0.001, 3001, wave(-2.0)), 11);
         }},
        {"several time axes and explicit x",
         [wave](CTVRChannelList& list) {
             // Fast spans 2502 * 0.01 = 25.02 s; Slow starts 5 ms later on a 30 ms step, so most
             // of its positions fall between Fast's and the merged axis has more rows than either
             // channel alone.
             AddChannel(list, "Fast", "V", At(10, 0, 0), 0.01, 2503, wave(3.0));
             AddChannel(list, "Slow", "V", At(10, 0, 0.005), 0.03, 809, wave(7.0));
             // Positions step by 0.037 plus a change in i % 3 of +0.001 or -0.002, so every step
             // is at least 0.035 and the channel stays ascending: 0, 0.038, 0.076, 0.111, ...
             AddXY(list, "Track", At(10, 0, 1), 611,
                   [](std::uint32_t i) { return 0.037 * i + 0.001 * (i % 3); });
             AddChannel(list, "Empty", "", At(10, 0, 0), 1.0, 0, wave(1.0));
         }},
        {"value texts and a two-state channel",
         [](CTVRChannelList& list) {
             // Starts two seconds before midnight and runs 1776 * 0.02 = 35.52 s, so the rows
             // cross into the next day; the value is 0, 1, 2, 3 in runs of 50 samples, and 0 has
             // no text.
             CTVRChannel& state = AddChannel(list, "State", "", At(23, 59, 58), 0.02, 1777,
                                             [](std::uint32_t i) { return static_cast<double>(i / 50 % 4); });
             state.SetValueText(1, "Aus");
             state.SetValueText(2, "\xC4nderung");  // not ASCII: converted on its way out
             state.SetValueText(3, "Ein");
             // Toggles between 0 and 1 every 13 samples over 699 * 0.05 = 34.95 s.
             AddChannel(list, "Switch", "", At(23, 59, 58), 0.05, 700,
                        [](std::uint32_t i) { return static_cast<double>(i / 13 % 2); });
         }},
    };
}

TEST_F(AsciiExportBlocksTest, EveryCoreWritesTheTextOfOnePass)
{
    struct Options {
        const char* name;
        std::int32_t format;
        std::int16_t timeDecimals;
        bool missing;
        std::int32_t separator;
    };
    const Options optionRows[] = {
        {"date and time apart, ms", CAsciiOptions::kFormatCsvTime, 3, false, CAsciiOptions::kSeparatorComma},
        {"date and time together, automatic decimals", CAsciiOptions::kFormatCsvDateTime, -1, false, 1},
        {"relative, interpolated", CAsciiOptions::kFormatCsvSeconds, 0, true, CAsciiOptions::kSeparatorComma},
        {"relative, semicolons", CAsciiOptions::kFormatCsvSeconds, 2, false, 1},
        {"date and time apart, whole seconds, interpolated", CAsciiOptions::kFormatCsvTime, 0, true, 2},
    };
    for (const Layout& recording : Recordings()) {
        CTVRChannelList list;
        recording.build(list);
        for (const Options& o : optionRows) {
            for (const bool withX : {false, true}) {
                // An X channel is only combined with the relative-seconds layout.
                if (withX && o.format != CAsciiOptions::kFormatCsvSeconds) continue;
                SCOPED_TRACE(std::string(recording.name) + " / " + o.name + (withX ? " / X channel" : ""));
                CAsciiOptions options;
                options.Format = o.format;
                options.FractionTime = o.timeDecimals;
                options.bMissingValues = o.missing ? 1 : 0;
                options.SaveSeparator = o.separator;
                const CTVRChannel* x = withX ? list.GetAt(0) : nullptr;
                std::int32_t onePassResult = 1;
                // The reference text: one thread and a block of 100000 rows, far more than the
                // largest bound of these recordings (2503 + 809 + 611 = 3923), so all rows go out
                // in one block.
                const std::string onePass = Export(list, options, 1, 100000, onePassResult, x);
                EXPECT_EQ(onePassResult, 0);
                // Guards against two nearly empty texts matching by chance; every recording has
                // well over 600 rows.
                ASSERT_GT(std::count(onePass.begin(), onePass.end(), '\n'), 600);
                for (const auto& [threads, blockRows] :
                     {std::pair<std::size_t, std::size_t>{4, 7}, {3, 64}, {8, 1}, {0, 0}}) {
                    SCOPED_TRACE(std::to_string(threads) + " threads, blocks of " +
                                 std::to_string(blockRows));
                    std::int32_t result = 1;
                    const std::string text = Export(list, options, threads, blockRows, result, x);
                    EXPECT_EQ(result, 0);
                    // EXPECT_TRUE on == keeps the message down to the offset of the first
                    // differing byte instead of printing both long texts.
                    EXPECT_TRUE(text == onePass)
                        << "first difference at byte "
                        << std::mismatch(text.begin(), text.end(), onePass.begin(), onePass.end()).first -
                               text.begin();
                }
            }
        }
    }
}

TEST_F(AsciiExportBlocksTest, RowsAgainstNumbersFormattedHere)
{
    // One equidistant channel in layout 7: x with 3 decimals, the value with 3 decimals, nothing else.
    CTVRChannelList list;
    // Sample i sits at 0.25 * i seconds and is NaN whenever i % 5 == 0.
    AddChannel(list, "A", "", At(10, 0, 0), 0.25, 10007,
               [](std::uint32_t i) { return i % 5 == 0 ? std::nan("") : std::sin(0.001 * i) * 1e4; });
    std::string expected;
    char buffer[64];
    // The expected text is built with std::to_chars, which ignores the locale: row 1 reads
    // "0.250,10.000" since sin(0.001) * 1e4 is about 9.9999983, and row 5 reads "1.250,nan".
    for (std::uint32_t i = 0; i < 10007; ++i) {
        expected.append(buffer,
                        std::to_chars(buffer, buffer + 64, 0.25 * i, std::chars_format::fixed, 3).ptr);
        expected += ',';
        const double v = i % 5 == 0 ? std::nan("") : std::sin(0.001 * i) * 1e4;
        expected.append(buffer, std::to_chars(buffer, buffer + 64, v, std::chars_format::fixed, 3).ptr);
        expected += "\r\n";
    }
    CAsciiOptions options;
    options.Format = CAsciiOptions::kFormatCsvSeconds;
    // Without a header the text starts at the first row, as the expected string does.
    options.Header = 0;
    options.Fraction = 3;
    std::int32_t result = 1;
    // 10007 rows in blocks of 100 give 100 full blocks and a last one of 7 rows.
    EXPECT_TRUE(Export(list, options, 4, 100, result) == expected);
    EXPECT_EQ(result, 0);
}

TEST_F(AsciiExportBlocksTest, ARowOutOfRangeEndsEveryPassAtTheSameByte)
{
    // Day 100000 ends at 2173-10-14 00:00: rows after it stop layouts 1 and 2 after the rows before.
    CTVRChannelList list;
    // Starting half a day before that end with a 3 s step, rows 0 to 14400 lie at or before it
    // (43200 s / 3 = 14400) and row 14401 is the first past it.
    AddChannel(list, "A", "", CTVRTime(100000.0 - 0.5), 3.0, 30000, [](std::uint32_t i) { return i; });
    CAsciiOptions options;
    std::int32_t onePassResult = 0;
    const std::string onePass = Export(list, options, 1, 0, onePassResult);
    EXPECT_EQ(onePassResult, CAsciiFile::kErrRowTimeRange);
    // Two header lines plus the 14401 rows that lie in range.
    EXPECT_EQ(std::count(onePass.begin(), onePass.end(), '\n'), 2 + 14401);
    std::int32_t result = 0;
    // With blocks of 33 rows the failing row 14401 lies inside block 436 at offset 13, so the
    // multi-threaded pass must stop at a row in the middle of a block.
    EXPECT_TRUE(Export(list, options, 4, 33, result) == onePass);
    EXPECT_EQ(result, CAsciiFile::kErrRowTimeRange);
}

class AsciiExportBlocksFileTest : public AsciiExportBlocksTest {
protected:
    void SetUp() override
    {
        // A folder per process id, so concurrent test processes do not share files.
        m_dir = fs::temp_directory_path() / ("tvr_blocks_" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        // A has 20000 samples at 1 ms and B 10000 at 2 ms from the same start, so every position
        // of B is one of A's and the axis has A's 20000 rows.
        AddChannel(m_record.m_channels, "A", "", At(10, 0, 0), 0.001, 20000,
                   [](std::uint32_t i) { return i; });
        AddChannel(m_record.m_channels, "B", "", At(10, 0, 0), 0.002, 10000,
                   [](std::uint32_t i) { return -1.0 * i; });
    }
    void TearDown() override
    {
        fs::remove_all(m_dir);
        AsciiExportBlocksTest::TearDown();
    }
    // Counts the folder's entries; a finished, cancelled or failing export must leave only the
    // target there.
    std::size_t FilesInFolder() const
    {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()));
    }

    fs::path m_dir;
    CTVRRecord m_record;
};

TEST_F(AsciiExportBlocksFileTest, ProgressIsToldAndCancelKeepsTheOldFile)
{
    const fs::path target = m_dir / "out.csv";
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
        // The callback returns false on the report whose index equals cancelAt, so 0 cancels at
        // the very first report, the one at fraction 0.
        for (const int cancelAt : {0, 3, -1}) {  // the report that cancels; -1 none
            SCOPED_TRACE(std::to_string(threads) + " threads, cancel at report " + std::to_string(cancelAt));
            {
                // Old contents that a cancelled or failing export must leave untouched.
                std::ofstream out(target, std::ios::binary);
                out << "old contents";
            }
            std::vector<double> fractions;
            CAsciiFile file;
            ASSERT_EQ(file.Open(CTVRString(target.string())), 0);
            file.SetRowWork(threads, 1000);
            file.SetProgress([&](double fraction) {
                fractions.push_back(fraction);
                return static_cast<int>(fractions.size()) - 1 != cancelAt;
            });
            const std::int32_t result = file.WriteRecord(m_record, CAsciiOptions());
            const std::int32_t closed = file.Close();
            ASSERT_FALSE(fractions.empty());
            EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
            EXPECT_EQ(fractions.front(), 0.0);
            if (cancelAt < 0) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(closed, 0);
                // Every row of A, one block of 1000 rows at a time; B's samples share A's rows, and the
                // progress counts the samples the rows took, so it ends at the whole.
                EXPECT_EQ(fractions.size(), 21u);
                // 20000 rows in blocks of 1000 give 20 reports after the first one at 0, the last
                // at exactly 1.
                EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
                EXPECT_EQ(ReadFile(target).substr(0, 7), ",,A,B\r\n");
            } else {
                EXPECT_EQ(result, CAsciiFile::kErrCancelled);
                EXPECT_EQ(closed, CAsciiFile::kErrCancelled);
                // No report follows the one that cancelled.
                EXPECT_EQ(fractions.size(), static_cast<std::size_t>(cancelAt) + 1);
                EXPECT_EQ(ReadFile(target), "old contents");
            }
            EXPECT_EQ(FilesInFolder(), 1u);
        }
    }
}

TEST_F(AsciiExportBlocksFileTest, LayoutsWrittenInOnePassAreCancelledToo)
{
    const fs::path target = m_dir / "out.csv";
    for (const std::int32_t format :
         {CAsciiOptions::kFormatText, CAsciiOptions::kFormatHeaderBlock, CAsciiOptions::kFormatBData}) {
        SCOPED_TRACE(format);
        {
            std::ofstream out(target, std::ios::binary);
            out << "old contents";
        }
        CAsciiFile file;
        ASSERT_EQ(file.Open(CTVRString(target.string())), 0);
        CAsciiOptions options;
        options.Format = format;
        std::vector<double> fractions;
        file.SetProgress([&](double fraction) {
            fractions.push_back(fraction);
            return false;
        });
        EXPECT_EQ(file.WriteRecord(m_record, options), CAsciiFile::kErrCancelled);
        EXPECT_EQ(file.Close(), CAsciiFile::kErrCancelled);
        // Only the opening report at 0 was made.
        EXPECT_EQ(fractions, std::vector<double>{0.0});
        EXPECT_EQ(ReadFile(target), "old contents");
        EXPECT_EQ(FilesInFolder(), 1u);
    }
}

// With the time decimals found by the export, every row is walked once before the first is written: on a
// long recording that walk takes a good part of the export, so the progress moves and a cancel is heard
// during it already, and it still ends at the whole.
TEST(AsciiExportTimeDecimals, TheWalkBeforeTheRowsTellsItsProgressAndHearsACancel)
{
    CTVRChannelList list;
    // 300000 rows at 1 ms, enough that the walk before the rows reports progress more than once.
    AddChannel(list, "A", "V", At(10, 0, 0), 0.001, 300000, [](std::uint32_t i) { return i % 100; });
    for (const std::int32_t format : {CAsciiOptions::kFormatCsvTime, CAsciiOptions::kFormatCsvSeconds}) {
        for (const bool cancel : {false, true}) {
            SCOPED_TRACE(std::to_string(format) + (cancel ? ", cancelled at the first report" : ""));
            CAsciiOptions options;
            options.Format = format;
            // Automatic time decimals make the export walk every row to find the decimals before
            // writing any.
            options.FractionTime = CAsciiOptions::kTimeDecimalsAutomatic;
            CAsciiFile file;
            ASSERT_EQ(file.OpenMemory(), 0);
            file.SetRowWork(1, 1000);
            std::vector<double> fractions;
            std::vector<double> beforeAnyText;  // fractions told while nothing was written yet
            file.SetProgress([&](double fraction) {
                fractions.push_back(fraction);
                // A report is recorded here only while every report before it also saw an empty
                // buffer, so once text has appeared the list stops growing for good.
                if (fractions.size() == beforeAnyText.size() + 1) {
                    CTVRByteBuffer written;
                    file.GetBuffer(written);
                    if (written.GetSize() == 0) beforeAnyText.push_back(fraction);
                }
                return !cancel;
            });
            const std::int32_t result = file.WriteChannels(list, options);
            ASSERT_FALSE(fractions.empty());
            if (cancel) {
                EXPECT_EQ(result, CAsciiFile::kErrCancelled);
                // Refusing the first report ends the export with exactly that one report.
                EXPECT_EQ(fractions.size(), 1u);
                continue;
            }
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
            EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
            ASSERT_FALSE(beforeAnyText.empty());
            EXPECT_GT(beforeAnyText.back(), 0.0)
                << "the progress stood still until the first rows were written";
            // Milliseconds, found by the walk.
            CTVRByteBuffer buffer;
            file.GetBuffer(buffer);
            const std::string text(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
            // A 1 ms step needs three decimals: the second row of the seconds layout starts with
            // 0.001 and the time layout shows 10:00:00.001.
            EXPECT_NE(text.find(format == CAsciiOptions::kFormatCsvSeconds ? "\r\n0.001," : "10:00:00.001"),
                      std::string::npos);
        }
    }
}

TEST_F(AsciiExportBlocksFileTest, ADiskFullPartWayIsAFailureAndKeepsTheOldFile)
{
    // The file-size limit lets the first blocks through and stops a later one (in a child, whose limit
    // ends with it).
    const fs::path target = m_dir / "out.csv";
    for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        {
            std::ofstream out(target, std::ios::binary);
            out << "old contents";
        }
        // The lambda runs in a child process and its returned string comes back as the answer, so
        // the file-size limit set there does not reach this process.
        const std::string answer = tvr::test::RunInChild([&] {
            // Any answer other than the expected one fails the check below, including when the
            // limit cannot be set.
            if (!tvr::test::LimitFileSize(200000)) return std::string("no limit");
            CAsciiFile file;
            if (file.Open(CTVRString(target.string())) != 0) return std::string("not opened");
            file.SetRowWork(threads, 500);
            const std::int32_t result = file.WriteRecord(m_record, CAsciiOptions());
            return std::to_string(result) + " " + std::to_string(file.Close());
        });
        // Both the write and the close report kErrWrite.
        EXPECT_EQ(answer,
                  std::to_string(CAsciiFile::kErrWrite) + " " + std::to_string(CAsciiFile::kErrWrite));
        EXPECT_EQ(ReadFile(target), "old contents");
        EXPECT_EQ(FilesInFolder(), 1u);
    }
}

}  // namespace
