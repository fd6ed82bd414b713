// CSV export: every layout against texts written by hand, the cell rules, the time of day, averaging,
// value texts, invalid samples, and what happens to the target file when an export fails.
#include "formats/ascii_file.h"

#include "model/channel.h"
#include "model/channel_list.h"
#include "model/load_budget.h"
#include "model/record.h"
#include "platform/locale_text.h"

#include "tests/child_process.h"
#include "tests/csv_cells.h"
#include "tests/memory_group.h"
#include "tests/scoped_env.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <set>
#include <cctype>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The unit as the program holds it (Windows-1252) and as an export writes it (UTF-8).
const char kDegCWritten[] =
    "\xC2\xB0"
    "C";
const char kDegC[] =
    "\xB0"
    "C";

// Joins the lines into the text an export is expected to write. Every line, the last one included,
// ends in a carriage return and a line feed, so the expected text of an export with no lines is
// empty and a single row still carries its CRLF.
std::string Lines(std::initializer_list<const char*> lines)
{
    std::string text;
    for (const char* line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

CTVRTime At(int hour, int minute, double seconds) { return CTVRTime(2023, 3, 15, hour, minute, seconds); }

// Appends an equidistant channel. AddNew gives the new index, and GetAt turns that index into the
// reference that is filled in and returned, so callers can chain a further setting. Each value is
// appended with its second argument false, the argument that InvalidSamples sets to true for a
// sample meant to be invalid. With an empty value list the channel stays empty, and several tests
// then append their own samples to it.
CTVRChannel& AddChannel(CTVRChannelList& list, const char* name, const char* group, const char* unit,
                        const CTVRTime& start, double dx, std::initializer_list<double> values)
{
    CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
    ch.m_name = name;
    ch.m_group = group;
    ch.m_unit = unit;
    ch.m_startTime = start;
    ch.m_dx = dx;
    for (double v : values) ch.AppendValue(v, false, 1);
    return ch;
}

// Builds a channel with an explicit x for each sample, as a pair of position and value. Points may
// come in any order and may hold NaN positions, which the sorting and merging tests rely on.
CTVRChannel& AddXY(CTVRChannelList& list, const char* name, const CTVRTime& start,
                   std::initializer_list<std::pair<double, double>> points)
{
    CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
    ch.m_name = name;
    ch.m_unit = "u";
    ch.m_startTime = start;
    ch.SetXType(CTVRChannel::kXY);
    for (const auto& [x, y] : points) {
        // The y is appended first so that GetCount already covers the new sample. Its x is then
        // written at index count minus one, through the writable x data.
        ch.AppendValue(y, false, 0);
        ch.GetXDataForWrite()[ch.GetCount() - 1] = x;
    }
    // The x values were written past the channel's own appending, so the ascending state is
    // checked again here. IsXAscending then tells an unordered channel from an ordered one, as
    // MergedAxis asserts before it builds its axis.
    ch.RecheckAscending();
    return ch;
}

// Flags the given sample indexes as invalid by writing the flag bytes directly. Each index must be
// below the channel's sample count, because nothing here checks the bounds.
void MarkInvalid(CTVRChannel& ch, std::initializer_list<std::uint32_t> indexes)
{
    std::uint8_t* flags = ch.GetInvalidDataForWrite();
    for (std::uint32_t i : indexes) flags[i] = 1;
    ch.m_hasInvalid = 1;
}

// The two channels of different rates that most cases use: Temp (group Oven, step 1 s) and Press
// (no group, step 2 s), both starting at 10:00:00.
void AddExample(CTVRChannelList& list)
{
    // Temp's info text "1 s" is what layout 4 writes after "Messintervall [s]:". Temp has samples
    // at 0 s and 1 s and Press at 0 s and 2 s, so the merged rows are 0, 1 and 2 s. Press is empty
    // at 1 s and Temp at 2 s unless missing values are filled.
    AddChannel(list, "Temp", "Oven", kDegC, At(10, 0, 0), 1.0, {21.5, 22.25}).m_infoText = "1 s";
    AddChannel(list, "Press", "", "bar", At(10, 0, 0), 2.0, {1.0, 2.0});
}

// Copies the bytes written so far out of the file's memory buffer. Exactly GetSize bytes are
// taken, so any byte value, zero included, reaches the comparison as it was written.
std::string BufferText(const CAsciiFile& file)
{
    CTVRByteBuffer buffer;
    file.GetBuffer(buffer);
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

// Exports into memory; the result code goes to *result.
std::string Export(const CTVRChannelList& list, const CAsciiOptions& options, std::int32_t* result = nullptr,
                   const CTVRChannel* xChannel = nullptr)
{
    CAsciiFile file;
    // A failed OpenMemory is recorded but does not stop the helper, so the write is still tried
    // and its own result is reported as well.
    EXPECT_EQ(file.OpenMemory(), 0);
    const std::int32_t r = file.WriteChannels(list, options, xChannel);
    // A caller that passes result checks the code itself, as the tests of failing exports do.
    // Otherwise any nonzero code fails the test, and in both cases the text written before the end
    // is returned.
    if (result != nullptr)
        *result = r;
    else
        EXPECT_EQ(r, 0);
    return BufferText(file);
}

std::string ReadFile(const fs::path& path)
{
    // Binary mode keeps the CRLF line ends and every byte as written, so file contents compare
    // byte for byte with the texts of in-memory exports.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteTextFile(const fs::path& path, const std::string& text)
{
    // Writes the text unchanged, with no translation of line ends. It stands for an old target
    // file, or for an export that is handed to another reader.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Every test runs under a German user locale unless it pins another one. TearDown sets the process
// locale back to C, because NumbersIgnoreTheProcessLocale sets a German one with setlocale, which
// would otherwise carry over into the tests that follow.
class AsciiExportTest : public ::testing::Test {
protected:
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
    // Replaces the user locale that dates are formatted in for the rest of the test, such as en_US
    // for the MM/DD/YYYY order.
    void PinLocale(const char* name) { m_locale.Set(name); }

private:
    // German by default, which gives the DD.MM.YYYY dates that most expected texts hold.
    tvr::test::ScopedUserLocale m_locale{"de_DE.UTF-8"};
};

// ---------------------------------------------------------------------------------------------------
// the example table of two channels of different rates

TEST_F(AsciiExportTest, ExampleInLayouts127)
{
    CTVRChannelList list;
    AddExample(list);
    // The unit row is built once for layouts 1 and 2. Layout 1 leaves two empty cells for its date
    // and time columns, and layout 2 takes the same text from its second character, leaving one
    // empty cell for its combined column. Each unit is bracketed and written in UTF-8.
    const std::string degUnits = std::string(",,[") + kDegCWritten + "],[bar]";
    struct Case {
        std::int32_t format;
        std::string expected;
    };
    // Layout 1 splits date and time into two columns, and layout 2 joins them in one cell. Layout
    // 7 heads the file with the start date and time, then writes seconds since the start under the
    // unit [s]. In every layout the group row names only Oven, and Press is empty at 1 s while
    // Temp is empty at 2 s.
    const Case cases[] = {
        {1, Lines({",,Oven,", ",,Temp,Press", degUnits.c_str(), "15.03.2023,10:00:00,21.500,1.000",
                   "15.03.2023,10:00:01,22.250,", "15.03.2023,10:00:02,,2.000"})},
        {2, Lines({",Oven,", ",Temp,Press", degUnits.c_str() + 1, "15.03.2023 10:00:00,21.500,1.000",
                   "15.03.2023 10:00:01,22.250,", "15.03.2023 10:00:02,,2.000"})},
        {7, Lines({"15.03.2023,10:00:00", ",Oven,", ",Temp,Press",
                   (std::string("[s],[") + kDegCWritten + "],[bar]").c_str(), "0.000,21.500,1.000",
                   "1.000,22.250,", "2.000,,2.000"})},
    };
    for (const Case& c : cases) {
        // Names the layout in any failure message, since all cases share the one assertion below.
        SCOPED_TRACE(c.format);
        CAsciiOptions options;
        options.Format = c.format;
        EXPECT_EQ(Export(list, options), c.expected);
    }
}

// Every text of an export is UTF-8, checked by a decoder that knows nothing of the program's text.
TEST_F(AsciiExportTest, TextsAreWrittenAsUtf8)
{
    // The code points of UTF-8 bytes; an empty result for anything that is not well-formed UTF-8.
    const auto decode = [](const std::string& bytes) {
        std::u32string out;
        for (std::size_t i = 0; i < bytes.size();) {
            const auto lead = static_cast<unsigned char>(bytes[i]);
            // The lead byte tells how many continuation bytes follow: none below 0x80, one from
            // 0xC2, two from 0xE0 and three from 0xF0. A byte from 0x80 to 0xC1 cannot start a
            // character, and the value 9 marks that case.
            const std::size_t extra = lead < 0x80    ? 0
                                      : lead >= 0xF0 ? 3
                                      : lead >= 0xE0 ? 2
                                      : lead >= 0xC2 ? 1
                                                     : 9;
            // Rejects a marked lead byte and a sequence cut off by the end of the text. For a
            // single byte the added 1 keeps the test from ever firing, since i is always below the
            // size inside the loop.
            if (extra == 9 || i + extra >= bytes.size() + (extra == 0 ? 1 : 0)) return std::u32string();
            // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three and
            // 0x07 for four. For the bytes 0xC3 0x80, 0xC3 & 0x1F is 3, and (3 << 6) | (0x80 &
            // 0x3F) gives 0xC0.
            char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
            for (std::size_t k = 1; k <= extra; ++k) {
                const auto next = static_cast<unsigned char>(bytes[i + k]);
                // Every following byte must have the form 10xxxxxx. Anything else empties the
                // whole result, which the ASSERT below turns into a failure of that layout.
                if ((next & 0xC0) != 0x80) return std::u32string();
                cp = (cp << 6) | (next & 0x3F);
            }
            out += cp;
            i += extra + 1;
        }
        return out;
    };
    CTVRChannelList list;
    // The name and group are given in the program's single-byte text. The checks below look for
    // the code points they must have become in the written file, and the unit uses kDegC for the
    // same reason.
    AddChannel(list,
               "Dr\xFC"
               "ck \x80",
               "\x96", kDegC, At(10, 0, 0), 1.0, {1.0});
    // Layout 3 takes part only in the checks for well-formed UTF-8, the missing replacement
    // character and the missing byte order mark. The name and unit searches are skipped for it.
    for (const std::int32_t format : {1, 2, 3, 4, 5, 7}) {
        SCOPED_TRACE(format);
        CAsciiOptions options;
        options.Format = format;
        const std::u32string text = decode(Export(list, options));
        // An empty result means the export was either not well-formed UTF-8 or wrote nothing at
        // all, and either ends this layout's checks.
        ASSERT_FALSE(text.empty());
        // The fixed-width layout writes neither names nor units.
        if (format != 3) {
            EXPECT_NE(text.find(U"\u00B0C"), std::u32string::npos);
        }
        if (format != 3) {
            EXPECT_NE(text.find(U"Dr\u00FCck \u20AC"), std::u32string::npos);
        }
        // No replacement character anywhere, so no byte of the single-byte texts was replaced in
        // the conversion.
        EXPECT_EQ(text.find(U'\uFFFD'), std::u32string::npos);
        // rfind from position 0 can only match at the very start, so this checks that the first
        // character is not a byte order mark.
        EXPECT_NE(text.rfind(U"\uFEFF", 0), 0u) << "no byte order mark";
    }
}

// While no count is chosen, the time column gets the fewest decimals (at most 6, unless a channel steps
// finer than a microsecond) at which the rows show different times; a chosen count holds.
TEST_F(AsciiExportTest, TimeDecimalsTellTheRowsApartUntilAChosenCount)
{
    struct Row {
        const char* label;
        double stepA, stepB, offsetB;  // offsetB: B starts this much after A; stepB 0: no B
        std::int16_t fractionTime;
        std::int32_t decimals;  // of the written seconds
    };
    // Expected counts: a 1 ms step needs 3 decimals, and 0.1 s together with 1 s needs 1. Two 1 s
    // channels half a second apart also need 1, a 20 µs step needs 5, and 100 ns needs 7, beyond
    // the cap of 6 because that step is finer than a microsecond. The chosen counts 1 and 0 hold
    // even where rows then share a time text.
    const Row rows[] = {
        {"1 kHz", 0.001, 0, 0, -1, 3},
        {"1 s", 1.0, 0, 0, -1, 0},
        {"10 Hz and 1 s", 0.1, 1.0, 0, -1, 1},
        {"1 s, one channel half a second later", 1.0, 1.0, 0.5, -1, 1},
        {"50 kHz", 0.00002, 0, 0, -1, 5},
        {"10 MHz", 1e-7, 0, 0, -1, 7},
        {"1 kHz with 1 chosen", 0.001, 0, 0, 1, 1},
        {"1 kHz with 0 chosen", 0.001, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CTVRChannelList list;
        AddChannel(list, "A", "", "V", At(10, 0, 0), row.stepA, {1.0, 2.0, 3.0});
        if (row.stepB > 0) {
            CTVRTime startB = At(10, 0, 0);
            // Adding seconds to a CTVRTime gives B's start. With an offset of 0, B starts together
            // with A.
            startB = startB + row.offsetB;
            AddChannel(list, "B", "", "V", startB, row.stepB, {4.0, 5.0});
        }
        CAsciiOptions options;
        // The header is off, so every line of the text is a data row, which the row count below
        // relies on.
        options.Header = 0;
        options.FractionTime = row.fractionTime;
        const std::string text = Export(list, options);
        // The first row's time: "10:00:00" and the decimals behind the marker.
        const std::size_t at = text.find("10:00:00");
        ASSERT_NE(at, std::string::npos) << text;
        // Counts the digits after a point that comes right behind "10:00:00". No point there means
        // zero decimals.
        std::size_t decimals = 0;
        if (text[at + 8] == '.')
            while (std::isdigit(static_cast<unsigned char>(text[at + 9 + decimals]))) ++decimals;
        EXPECT_EQ(decimals, static_cast<std::size_t>(row.decimals)) << text;
        // Every row of an automatic count shows its own time.
        if (row.fractionTime < 0) {
            std::set<std::string> times;
            std::size_t lines = 0;
            // Walks the CRLF-ended lines. Each key is the line up to its second comma, which
            // covers the date and time cells of layout 1, so the set has as many entries as there
            // are lines only if no two rows print the same time.
            for (std::size_t start = 0; start < text.size(); ++lines) {
                const std::size_t end = text.find("\r\n", start);
                const std::string line = text.substr(start, end - start);
                times.insert(line.substr(0, line.find(',', line.find(',') + 1)));
                start = end + 2;
            }
            EXPECT_EQ(times.size(), lines) << text;
        }
    }
}

// An automatic count shows each row's own time: a logger that started between two steps of its rate
// needs more decimals than tell its rows apart, or every row is written half a step off its samples.
TEST_F(AsciiExportTest, AnAutomaticTimeCountShowsEachRowsOwnTime)
{
    struct Row {
        const char* label;
        double start;  // seconds after 23:59:58
        double step;
        std::int32_t format;
        std::vector<std::string> times;  // of the rows, as written
    };
    // Each start lies between two steps of its rate. At 10 Hz from .95 s, one decimal would tell
    // the rows apart, yet two are needed to show where each sample really lies; at 2 Hz from .125
    // s three are needed. The rows also cross midnight into the new year, so the date follows the
    // written time.
    const Row rows[] = {
        {"10 Hz from .95 s, date and time",
         0.95,
         0.1,
         1,
         {"12/31/2023,23:59:58.95", "12/31/2023,23:59:59.05", "12/31/2023,23:59:59.15",
          "12/31/2023,23:59:59.25", "12/31/2023,23:59:59.35", "12/31/2023,23:59:59.45",
          "12/31/2023,23:59:59.55", "12/31/2023,23:59:59.65", "12/31/2023,23:59:59.75",
          "12/31/2023,23:59:59.85", "12/31/2023,23:59:59.95", "01/01/2024,00:00:00.05"}},
        {"1 Hz from .25 s, combined",
         0.25,
         1.0,
         2,
         {"12/31/2023 23:59:58.25", "12/31/2023 23:59:59.25", "01/01/2024 00:00:00.25",
          "01/01/2024 00:00:01.25", "01/01/2024 00:00:02.25", "01/01/2024 00:00:03.25",
          "01/01/2024 00:00:04.25", "01/01/2024 00:00:05.25", "01/01/2024 00:00:06.25",
          "01/01/2024 00:00:07.25", "01/01/2024 00:00:08.25", "01/01/2024 00:00:09.25"}},
        {"2 Hz from .125 s",
         0.125,
         0.5,
         1,
         {"12/31/2023,23:59:58.125", "12/31/2023,23:59:58.625", "12/31/2023,23:59:59.125",
          "12/31/2023,23:59:59.625", "01/01/2024,00:00:00.125", "01/01/2024,00:00:00.625",
          "01/01/2024,00:00:01.125", "01/01/2024,00:00:01.625", "01/01/2024,00:00:02.125",
          "01/01/2024,00:00:02.625", "01/01/2024,00:00:03.125", "01/01/2024,00:00:03.625"}},
    };
    // English dates in MM/DD/YYYY order make the change of year visible, from 12/31/2023 to
    // 01/01/2024.
    PinLocale("en_US.UTF-8");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CTVRChannelList list;
        CTVRTime start(2023, 12, 31, 23, 59, 58.0);
        start = start + row.start;
        AddChannel(list, "A", "", "V", start, row.step, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
        CAsciiOptions options;
        options.Header = 0;
        options.Format = row.format;
        options.FractionTime = CAsciiOptions::kTimeDecimalsAutomatic;
        std::istringstream lines(Export(list, options));
        std::vector<std::string> times;
        for (std::string line; std::getline(lines, line);)
            times.push_back(line.substr(0, line.find(',', row.format == 1 ? line.find(',') + 1 : 0)));
        EXPECT_EQ(times, row.times);
    }
}

TEST_F(AsciiExportTest, RecordGoesThroughTheSameWriters)
{
    CTVRRecord record;
    AddExample(record.m_channels);
    CAsciiFile file;
    ASSERT_EQ(file.OpenMemory(), 0);
    CAsciiOptions options;
    options.Header = 0;
    EXPECT_EQ(file.WriteRecord(record, options), 0);
    // Several writes into one open file follow each other.
    EXPECT_EQ(file.WriteRecord(record, options), 0);
    const std::string rows = Lines(
        {"15.03.2023,10:00:00,21.500,1.000", "15.03.2023,10:00:01,22.250,", "15.03.2023,10:00:02,,2.000"});
    // With the header off, the two writes give the same three rows twice, in order, with nothing
    // written between them.
    EXPECT_EQ(BufferText(file), rows + rows);
    // Writing reads the record's channels without using up or changing their samples: Temp still
    // holds two.
    EXPECT_EQ(record.m_channels.GetAt(0)->GetCount(), 2u);
}

TEST_F(AsciiExportTest, SeparatorsMarkersAndInterpolation)
{
    CTVRChannelList list;
    AddExample(list);
    struct Case {
        const char* name;
        std::int32_t separator;
        std::int32_t decMarker;
        bool missing;
        std::string expected;
    };
    // Filled, Press at 1 s is 1.5, halfway between 1.0 at 0 s and 2.0 at 2 s, and Temp at 2 s,
    // past its last sample, keeps 22.250. A semicolon separator brings the comma marker. With a
    // tab the marker option chooses, 1 giving a point and 0 a comma. With a comma separator the
    // marker stays a point, so a number never splits into two cells.
    const Case cases[] = {
        {"comma, interpolated", 0, 1, true,
         Lines({"15.03.2023,10:00:00,21.500,1.000", "15.03.2023,10:00:01,22.250,1.500",
                "15.03.2023,10:00:02,22.250,2.000"})},
        {"semicolon", 1, 1, false,
         Lines({"15.03.2023;10:00:00;21,500;1,000", "15.03.2023;10:00:01;22,250;",
                "15.03.2023;10:00:02;;2,000"})},
        {"tab with point", 2, 1, false,
         Lines({"15.03.2023\t10:00:00\t21.500\t1.000", "15.03.2023\t10:00:01\t22.250\t",
                "15.03.2023\t10:00:02\t\t2.000"})},
        {"tab with comma", 2, 0, false,
         Lines({"15.03.2023\t10:00:00\t21,500\t1,000", "15.03.2023\t10:00:01\t22,250\t",
                "15.03.2023\t10:00:02\t\t2,000"})},
        {"comma ignores the marker", 0, 0, false,
         Lines({"15.03.2023,10:00:00,21.500,1.000", "15.03.2023,10:00:01,22.250,",
                "15.03.2023,10:00:02,,2.000"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAsciiOptions options;
        options.Header = 0;
        options.SaveSeparator = c.separator;
        options.SaveDecMarker = c.decMarker;
        options.bMissingValues = c.missing ? 1 : 0;
        EXPECT_EQ(Export(list, options), c.expected);
    }
}

TEST_F(AsciiExportTest, NumbersIgnoreTheProcessLocale)
{
    // A German numeric locale in the process must change no decimal marker, and an English time locale
    // gives its own date order.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    PinLocale("en_US.UTF-8");
    CTVRChannelList list;
    AddExample(list);
    CAsciiOptions options;
    options.Header = 0;
    // Two time decimals show up in the seconds as ".00", so the date order and the time text both
    // come from the pinned English locale.
    options.FractionTime = 2;
    EXPECT_EQ(Export(list, options),
              Lines({"03/15/2023,10:00:00.00,21.500,1.000", "03/15/2023,10:00:01.00,22.250,",
                     "03/15/2023,10:00:02.00,,2.000"}));
    // Layout 7 with the semicolon separator turns every decimal marker into a comma, in the
    // seconds and in the values at two decimals alike, while the start line keeps the English date
    // order.
    options.Format = 7;
    options.Header = 1;
    options.Fraction = 2;
    options.SaveSeparator = 1;
    EXPECT_EQ(Export(list, options), Lines({"03/15/2023;10:00:00", ";Oven;", ";Temp;Press",
                                            (std::string("[s];[") + kDegCWritten + "];[bar]").c_str(),
                                            "0,00;21,50;1,00", "1,00;22,25;", "2,00;;2,00"}));
}

// ---------------------------------------------------------------------------------------------------
// headers

TEST_F(AsciiExportTest, HeaderDetails)
{
    CTVRChannelList list;
    AddChannel(list, "A,B", "", "V", At(10, 0, 0), 1.0, {1.0});
    // A link channel's unit cell holds "@Link:" followed by its link pattern, never the unit set
    // on the channel.
    CTVRChannel& link = AddChannel(list, "Doc", "", "ignored", At(10, 0, 0), 1.0, {2.0});
    link.m_linkFlag = 1;
    link.m_linkPattern = "http://host/{}";

    CAsciiOptions options;
    options.Format = 2;
    // No group row without groups; the title heads the time column; a name holding the separator is
    // one quoted cell.
    options.TimeColumnTitle = "Zeit";
    EXPECT_EQ(Export(list, options),
              Lines({"Zeit,\"A,B\",Doc", ",[V],[@Link:http://host/{}]", "15.03.2023 10:00:00,1.000,2.000"}));
    // With an empty title the time column's name cell stays empty, and the rest of the name row is
    // unchanged.
    options.TimeColumnTitle = "";
    EXPECT_EQ(Export(list, options),
              Lines({",\"A,B\",Doc", ",[V],[@Link:http://host/{}]", "15.03.2023 10:00:00,1.000,2.000"}));
}

// Names, groups, units and value texts holding the separator, quotes or a line break: every line of the
// export has as many cells as the name line, and each text reads back whole in its own cell, whatever the
// separator.
TEST_F(AsciiExportTest, TextsHoldingTheSeparatorStayInTheirCell)
{
    CTVRRecord record;
    CTVRChannelList& list = record.m_channels;
    // The name holds a semicolon and a comma, the group holds quotes and a tab, and the unit holds
    // a semicolon. Each separator choice therefore meets its own character in some text, in the
    // name, group and unit rows alike.
    const std::string name = "Druck; vorne, links";
    const std::string group = "Kessel \"A\"\tNord";
    const std::string unit = "N;m";
    const std::string open = "offen, \"halb\"";
    const std::string closed = "zu;\r\nverriegelt";
    AddChannel(list, name.c_str(), group.c_str(), unit.c_str(), At(10, 0, 0), 1.0, {1.5, 2.5, 3.5});
    CTVRChannel& valve = AddChannel(list, "Ventil", "", "", At(10, 0, 0), 1.0, {1.0, 2.0, 1.0});
    // Value texts for indexes 1 and 2. One holds quotes, the other a CRLF line break, so a cell
    // must stay whole across a line break to read back.
    valve.SetValueText(1, CTVRString(open.c_str()));
    valve.SetValueText(2, CTVRString(closed.c_str()));
    // Kept as x, the X channel for layout 7, with a comma in its name, a semicolon in its group
    // and a quote in its unit.
    CTVRChannel& x = AddChannel(list, "Weg, gesamt", "Achse; 1", "m\"", At(10, 0, 0), 1.0, {0.0, 1.0, 2.0});

    for (const std::int32_t format : {1, 2, 4, 7}) {
        for (const std::int32_t separator : {0, 1, 2}) {
            for (const bool withX : {false, true}) {
                // Only layout 7 takes an X channel in this test. The other layouts run once,
                // without it.
                if (withX && format != 7) continue;
                SCOPED_TRACE("layout " + std::to_string(format) + ", separator " + std::to_string(separator) +
                             (withX ? ", X channel" : ""));
                CAsciiOptions options;
                options.Format = format;
                options.SaveSeparator = separator;
                options.TimeColumnTitle = "Zeit; Datum";
                CAsciiFile file;
                ASSERT_EQ(file.OpenMemory(), 0);
                ASSERT_EQ(file.WriteRecord(record, options, withX ? &x : nullptr), 0);
                // Reads the export back as lines of cells, split at the separator character that
                // the options give, so every quoting choice of the export is checked the way
                // another program would read it.
                const std::vector<std::vector<std::string>> lines =
                    tvr::test::SpreadsheetCells(BufferText(file), options.GetSaveSeparatorChar());
                std::size_t nameLine = lines.size();
                // The name line is the first line whose cells hold the full name. Finding it whole
                // already shows that the name was kept in a single cell.
                for (std::size_t l = 0; l < lines.size() && nameLine == lines.size(); ++l)
                    if (std::find(lines[l].begin(), lines[l].end(), name) != lines[l].end()) nameLine = l;
                ASSERT_LT(nameLine, lines.size()) << BufferText(file);
                const std::vector<std::string>& names = lines[nameLine];
                const auto column =
                    static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
                EXPECT_EQ(lines[nameLine + 1][column], "[" + unit + "]");
                // Layout 4 writes no group row, and when the name line is the very first there is
                // no line above it to check.
                if (nameLine > 0 && format != 4) {
                    EXPECT_EQ(lines[nameLine - 1][column], group);
                }
                if (format == 2) {
                    EXPECT_EQ(names[0], "Zeit; Datum");
                }
                // With an X channel, its name, group and unit take the first column, in place of
                // the time column.
                if (withX) {
                    EXPECT_EQ(names[0], "Weg, gesamt");
                    EXPECT_EQ(lines[nameLine - 1][0], "Achse; 1");
                    EXPECT_EQ(lines[nameLine + 1][0], "[m\"]");
                }
                std::vector<std::string> texts;
                // Data lines start two below the name line, after the unit row. Each must have as
                // many cells as the name line, and the cell to the right of the named channel is
                // Ventil's.
                for (std::size_t l = nameLine + 2; l < lines.size(); ++l) {
                    ASSERT_EQ(lines[l].size(), names.size()) << "line " << l;
                    texts.push_back(lines[l][column + 1]);
                }
                // The header block writes the indexes of value texts as numbers.
                const std::string one = separator == 1 ? "1,000" : "1.000";
                const std::string two = separator == 1 ? "2,000" : "2.000";
                if (format == 4)
                    EXPECT_EQ(texts, (std::vector<std::string>{one, two, one}));
                else
                    EXPECT_EQ(texts, (std::vector<std::string>{open, closed, open}));
            }
        }
    }
}

TEST_F(AsciiExportTest, Layout7WithXChannel)
{
    CTVRRecord record;
    CTVRChannelList& list = record.m_channels;
    CTVRChannel& x = AddChannel(list, "Pos", "Axis", "mm", At(10, 0, 0), 1.0, {0.0, 5.0, 10.0});
    AddChannel(list, "Force", "", "N", At(10, 0, 0), 1.0, {1.0, 2.0, 3.0});
    AddChannel(list, "Pos", "", "mm", At(10, 0, 0), 1.0, {7.0, 7.0, 7.0});  // a namesake, also left out
    CAsciiOptions options;
    options.Format = 7;
    options.Fraction = 1;
    CAsciiFile file;
    ASSERT_EQ(file.OpenMemory(), 0);
    // Pos, given as X, heads the first column with its group and unit, and its values become the x
    // cells. Like its namesake, it is not written again as a data column. Fraction 1 gives one
    // decimal to the x cells and the values alike.
    EXPECT_EQ(file.WriteRecord(record, options, &x), 0);
    EXPECT_EQ(BufferText(file), Lines({"15.03.2023,10:00:00", "Axis,", "Pos,Force", "[mm],[N]", "0.0,1.0",
                                       "5.0,2.0", "10.0,3.0"}));
}

TEST_F(AsciiExportTest, Layout7KeepsEachChannelsOwnStart)
{
    // Layouts 1 to 5 align channels by their start times; layout 7 counts from each channel's own start.
    CTVRChannelList list;
    AddChannel(list, "A", "", "", At(10, 0, 0), 1.0, {1.0, 2.0});
    AddChannel(list, "B", "", "", At(10, 0, 1), 1.0, {5.0, 6.0});
    CAsciiOptions options;
    options.Header = 0;
    // Layout 1 aligns by start time: B starts a second later, so it fills the rows from 10:00:01
    // on, and the first row leaves B empty.
    EXPECT_EQ(Export(list, options), Lines({"15.03.2023,10:00:00,1.000,", "15.03.2023,10:00:01,2.000,5.000",
                                            "15.03.2023,10:00:02,,6.000"}));
    options.Format = 7;
    // Layout 7 counts both channels from 0 s, so B's first sample shares the first row with A's.
    EXPECT_EQ(Export(list, options), Lines({"0.000,1.000,5.000", "1.000,2.000,6.000"}));
}

// ---------------------------------------------------------------------------------------------------
// layouts 3, 4 and 5

TEST_F(AsciiExportTest, Layout3FixedWidth)
{
    CTVRChannelList list;
    AddChannel(list, "A", "", "", At(10, 0, 0), 1.0, {1.0, 2.0});
    AddChannel(list, "B", "", "", At(10, 0, 0), 2.0, {22.25});
    CAsciiOptions options;
    options.Format = 3;
    // Fields of 8 characters, each value right-aligned in its field, so "   1.000" is three spaces
    // before five characters. B, with its 2 s step, has no value at 10:00:01, and its field there
    // is all blanks.
    options.FieldLength = 8;
    // A row is a line with its time and a line of its values; an absent value leaves its field blank.
    EXPECT_EQ(Export(list, options),
              Lines({"03-15-2023", "10:00:00", "   1.000  22.250", "10:00:01", "   2.000        "}));
    // Without a field length the values touch, and an absent one leaves nothing.
    options.FieldLength = 0;
    // One time decimal and the semicolon separator. Its comma marker appears in the time and in
    // the values, although no separator is written between the fields.
    options.FractionTime = 1;
    options.SaveSeparator = 1;
    EXPECT_EQ(Export(list, options),
              Lines({"03-15-2023", "10:00:00,0", "1,00022,250", "10:00:01,0", "2,000"}));
}

// Two channels that never share a row: each value stays in its channel's field, blanks standing for
// the other's. Python, cutting the value lines at the columns of the fields, and the import both find
// every value in its own channel at its own time.
TEST_F(AsciiExportTest, Layout3ChannelsThatNeverShareARow)
{
    CTVRChannelList list;
    AddChannel(list, "A", "", "", At(10, 0, 0), 2.0, {1.0, 2.0});
    AddChannel(list, "B", "", "", At(10, 0, 1), 2.0, {22.25, -23.5});
    CAsciiOptions options;
    options.Format = 3;
    options.FieldLength = 9;
    const std::string text = Export(list, options);
    // Each value line is two fields of 9 characters, 18 in all, with the absent channel's field
    // all spaces. A samples at the even seconds and B at the odd ones, so no row holds both.
    EXPECT_EQ(text, Lines({"03-15-2023", "10:00:00", "    1.000         ", "10:00:01", "            22.250",
                           "10:00:02", "    2.000         ", "10:00:03", "           -23.500"}));

    const tvr::test::TempDir dir("layout3");
    const fs::path path = fs::path(dir.Path()) / "values.txt";
    WriteTextFile(path, text);
    // The script takes the file, the field width and the field count. It splits the text at CRLF,
    // with newline='' keeping the CR, and reads a time line at each odd index with its value line
    // after it. It stops before the empty piece after the final CRLF, reports a value line of the
    // wrong length, and prints channel, time and value for each field that is not blank.
    const std::string script =
        "import sys\n"
        "w,n=int(sys.argv[2]),int(sys.argv[3])\n"
        "lines=open(sys.argv[1],newline='').read().split('\\r\\n')\n"
        "for i in range(1,len(lines)-1,2):\n"
        "  v=lines[i+1]\n"
        "  if len(v)!=w*n: print('line of', len(v))\n"
        "  for k in range(n):\n"
        "    cell=v[k*w:(k+1)*w].strip()\n"
        "    if cell: print(k,lines[i],float(cell))\n";
    // The script goes in double quotes and the path in single quotes, so the shell passes each to
    // Python as one argument.
    const std::string command = "python3 -c \"" + script + "\" '" + path.string() + "' 9 2";
    std::string python;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[256];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) python.append(chunk, n);
        // A nonzero exit status of the child fails the test, as a wrong output does.
        EXPECT_EQ(::pclose(pipe), 0);
    }
    EXPECT_EQ(python, "0 10:00:00 1.0\n1 10:00:01 22.25\n0 10:00:02 2.0\n1 10:00:03 -23.5\n");

    // The same text read back through the import must give two channels of two samples each, with
    // a 2 s step, A starting at 10:00:00 and B at 10:00:01.
    CAsciiFile file;
    CTVRByteBuffer buffer;
    buffer.Append(text.data(), static_cast<std::uint32_t>(text.size()));
    ASSERT_EQ(file.SetText(buffer), 0);
    CTVRChannelList read;
    ASSERT_EQ(file.ReadChannels(read, nullptr), 0);
    ASSERT_EQ(read.GetCount(), 2u);
    const std::vector<double> values[] = {{1.0, 2.0}, {22.25, -23.5}};
    for (std::uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const CTVRChannel& ch = *read.GetAt(k);
        ASSERT_EQ(ch.GetCount(), 2u);
        EXPECT_EQ(ch.GetValueAt(0), values[k][0]);
        EXPECT_EQ(ch.GetValueAt(1), values[k][1]);
        EXPECT_EQ(ch.GetXDelta(), 2.0);
        EXPECT_TRUE(ch.GetFirstSampleTime() == At(10, 0, k));
    }
}

TEST_F(AsciiExportTest, Layout4HeaderBlock)
{
    CTVRChannelList list;
    AddExample(list);
    CAsciiOptions options;
    options.Format = 4;
    // Three leading cells in the name and unit rows, for the date, the time and the seconds
    // column.
    const std::string units = std::string(",,,[") + kDegCWritten + "],[bar]";
    // "Datei:" is followed by the file name, which is empty for a memory export, and
    // "Messintervall [s]:" by Temp's info text. No group row is written, although Temp has a
    // group.
    EXPECT_EQ(Export(list, options),
              Lines({"Datei:,", "Messintervall [s]:,1 s", ",,,Temp,Press", units.c_str(),
                     "15.03.2023,10:00:00,0.000,21.500,1.000", "15.03.2023,10:00:01,1.000,22.250,",
                     "15.03.2023,10:00:02,2.000,,2.000"}));
}

TEST_F(AsciiExportTest, Layout5CounterChannels)
{
    CAsciiOptions options;
    options.Format = 5;
    options.SaveSeparator = 1;  // layout 5 has its own separator and marker
    {
        SCOPED_TRACE("differences of a counter");
        CTVRChannelList list;
        // A name starting with Z_ marks a counter. The prefix is dropped in the header, and its
        // cells hold the difference from the sample before. The first row's cell is therefore
        // empty, and the next ones read 12 - 10 = 2 and 15 - 12 = 3.
        AddChannel(list, "Z_Count", "", "n", At(10, 0, 0), 1.0, {10.0, 12.0, 15.0});
        AddChannel(list, "Temp", "", kDegC, At(10, 0, 0), 1.0, {1.0, 2.0, 3.0});
        EXPECT_EQ(
            Export(list, options),
            Lines({"@Count@Temp", (std::string("@n@") + kDegCWritten).c_str(), "2023.03.15 10:00:00@@1.000",
                   "2023.03.15 10:00:01@2.000@2.000", "2023.03.15 10:00:02@3.000@3.000"}));
    }
    {
        SCOPED_TRACE("averaged counter with a faulty reading");
        CTVRChannelList list;
        AddChannel(list, "Z_N", "", "", At(10, 0, 0), 1.0, {1.0, 95000000.0, 1.0, 1.0});
        // These are the same options as above, so the semicolon is still set and still ignored.
        // Two samples go into each row, with three time decimals. The faulty reading leaves no
        // trace: both averaged rows read 2.000.
        options.AverageCount = 2;
        options.FractionTime = 3;
        EXPECT_EQ(Export(list, options),
                  Lines({"@N", "@", "2023.03.15 10:00:02.000@2.000", "2023.03.15 10:00:04.000@2.000"}));
    }
}

// ---------------------------------------------------------------------------------------------------
// cells

TEST_F(AsciiExportTest, ValueTextsHoldBetweenSamples)
{
    CTVRChannelList list;
    AddChannel(list, "Fine", "", "", At(10, 0, 0), 1.0, {0.0, 0.0, 0.0, 0.0});
    // State samples every 2 s, with texts for indexes 1 and 2 and an index 7 that has none. Fine's
    // 1 s step adds the rows at the odd seconds.
    CTVRChannel& state = AddChannel(list, "State", "", "", At(10, 0, 0), 2.0, {1.0, 2.0, 7.0});
    state.SetValueText(1, "Off");
    state.SetValueText(2, "On");
    CAsciiOptions options;
    options.Header = 0;
    options.Format = 7;
    options.Fraction = 0;
    // Index 7 names no text: its number, as the value table and the read-outs show it (an empty cell would
    // lose the sample). Between samples nothing is shown without interpolation.
    EXPECT_EQ(Export(list, options), Lines({"0,0,Off", "1,0,", "2,0,On", "3,0,", "4,,7"}));
    // Interpolated, the text of the sample before is held: 1 and 2 interpolated at 1 s would be index 2.
    options.bMissingValues = 1;
    EXPECT_EQ(Export(list, options), Lines({"0,0,Off", "1,0,Off", "2,0,On", "3,0,On", "4,0,7"}));
}

TEST_F(AsciiExportTest, TwoStateChannelsHold)
{
    CTVRChannelList list;
    AddChannel(list, "Fine", "", "", At(10, 0, 0), 0.5, {5.0, 5.0, 5.0});
    // Switch holds only 0 and 1 and is held at 0.5 s, where it reads 0.0, while Level, going from
    // 0 to 3, is interpolated to 1.5. Fine's 0.5 s step makes the row that lies between their
    // samples.
    AddChannel(list, "Switch", "", "", At(10, 0, 0), 1.0, {0.0, 1.0});
    AddChannel(list, "Level", "", "", At(10, 0, 0), 1.0, {0.0, 3.0});
    CAsciiOptions options;
    options.Header = 0;
    options.Format = 7;
    options.Fraction = 1;
    options.bMissingValues = 1;
    EXPECT_EQ(Export(list, options), Lines({"0.0,5.0,0.0,0.0", "0.5,5.0,0.0,1.5", "1.0,5.0,1.0,3.0"}));
}

TEST_F(AsciiExportTest, Averaging)
{
    CTVRChannelList list;
    // Level's means are (1 + 2) / 2 = 1.5 and (3 + 4) / 2 = 3.5, and its fifth sample, 9, is left
    // out with the incomplete group. Switch's means, 0.5 and 0, come out as 1 and 0.
    AddChannel(list, "Level", "", "", At(10, 0, 0), 1.0, {1.0, 2.0, 3.0, 4.0, 9.0});
    AddChannel(list, "Switch", "", "", At(10, 0, 0), 1.0, {0.0, 1.0, 0.0, 0.0});
    CTVRChannel& texts = AddChannel(list, "State", "", "", At(10, 0, 0), 1.0, {1.0, 1.0, 1.0, 1.0});
    texts.SetValueText(1, "Run");
    CAsciiOptions options;
    options.Header = 0;
    options.Format = 7;
    options.AverageCount = 2;
    // Groups of two, the incomplete tail dropped; the two-state mean is again 0 or 1; texts stay empty.
    EXPECT_EQ(Export(list, options), Lines({"0.000,1.500,1.000,", "2.000,3.500,0.000,"}));
    // Filling missing values changes nothing here, because every averaged row has all of its
    // samples.
    options.bMissingValues = 1;
    EXPECT_EQ(Export(list, options), Lines({"0.000,1.500,1.000,", "2.000,3.500,0.000,"}));
    // Without the value-text rule (layout 3) the text channel is averaged like any other.
    options.Format = 3;
    options.FieldLength = 6;
    // Layout 3 writes each averaged row at the time of its first sample, 10:00:00 and 10:00:02,
    // and writes State's mean 1.000 as a number.
    EXPECT_EQ(Export(list, options),
              Lines({"03-15-2023", "10:00:00", " 1.500 1.000 1.000", "10:00:02", " 3.500 0.000 1.000"}));
}

TEST_F(AsciiExportTest, InvalidSamples)
{
    CTVRChannelList list;
    AddChannel(list, "A", "", "", At(10, 0, 0), 1.0, {1.0, 2.0, 3.0, 4.0});
    CTVRChannel& b = AddChannel(list, "B", "", "", At(10, 0, 0), 1.0, {});
    b.AppendValue(10.0, false, 1);
    // B's second sample is invalid, so its cell at 10:00:01 is empty even though the value 99 is
    // stored.
    b.AppendValue(99.0, true, 1);
    b.AppendValue(30.0, false, 1);
    b.AppendValue(40.0, false, 1);
    CTVRChannel& c = AddChannel(list, "C", "", "", At(10, 0, 10), 1.0, {});
    c.AppendValue(5.0, true, 1);  // a row of invalid samples only is not written
    CAsciiOptions options;
    options.Header = 0;
    // No value decimals, so the cells read 1, 10 and so on.
    options.Fraction = 0;
    EXPECT_EQ(Export(list, options), Lines({"15.03.2023,10:00:00,1,10,", "15.03.2023,10:00:01,2,,",
                                            "15.03.2023,10:00:02,3,30,", "15.03.2023,10:00:03,4,40,"}));
    // Interpolated over the invalid sample from its valid neighbours.
    list.RemoveAt(2);
    options.bMissingValues = 1;
    options.Format = 7;
    // B at 1 s is 20, halfway between 10 and 30, and its invalid 99 is ignored.
    EXPECT_EQ(Export(list, options), Lines({"0,1,10", "1,2,20", "2,3,30", "3,4,40"}));
}

TEST_F(AsciiExportTest, SamplesOfTheSameTextShareARow)
{
    // Channel A's samples are 1, 2, 3, ..., B's 5, 6, 7, ...
    struct Samples {
        double start;  // seconds after 10:00:00
        double step;
        int count;
    };
    struct Case {
        const char* name;
        Samples a;
        Samples b;
        std::int16_t decimals;
        bool missing;
        std::string expected;
    };
    // B's samples lie 0.4 ms after A's. With 0 or 3 time decimals their texts agree and they share
    // a row; with 4 they differ, and each sample takes a row of its own.
    const Case cases[] = {
        {"whole seconds",
         {0, 1, 2},
         {0.0004, 1, 2},
         0,
         false,
         Lines({"15.03.2023,10:00:00,1,5", "15.03.2023,10:00:01,2,6"})},
        {"the same milliseconds",
         {0, 1, 2},
         {0.0004, 1, 2},
         3,
         false,
         Lines({"15.03.2023,10:00:00.000,1,5", "15.03.2023,10:00:01.000,2,6"})},
        {"texts that differ",
         {0, 1, 2},
         {0.0004, 1, 2},
         4,
         false,
         Lines({"15.03.2023,10:00:00.0000,1,", "15.03.2023,10:00:00.0004,,5", "15.03.2023,10:00:01.0000,2,",
                "15.03.2023,10:00:01.0004,,6"})},
        // Two samples of one channel with the same text take a row each.
        {"two of one channel",
         {0, 0.5, 3},
         {0, 1, 2},
         0,
         false,
         Lines({"15.03.2023,10:00:00,1,5", "15.03.2023,10:00:00,2,", "15.03.2023,10:00:01,3,6"})},
        // Rows follow the samples' order: B's sample at 0.2 s joins A's row at 0 s; A's sample at 0.3 s
        // begins the next row; B's sample at 0.7 s joins A's row at 0.6 s, not an earlier one.
        {"in the order of the samples",
         {0, 0.3, 3},
         {0.2, 0.5, 3},
         0,
         false,
         Lines({"15.03.2023,10:00:00,1,5", "15.03.2023,10:00:00,2,", "15.03.2023,10:00:00,3,6",
                "15.03.2023,10:00:01,,7"})},
        // 50 Hz and 20 Hz with two decimals: the 20 Hz sample at 0.05 s has a row of its own.
        {"50 Hz and 20 Hz",
         {0, 0.02, 5},
         {0, 0.05, 2},
         2,
         false,
         Lines({"15.03.2023,10:00:00.00,1,5", "15.03.2023,10:00:00.02,2,", "15.03.2023,10:00:00.04,3,",
                "15.03.2023,10:00:00.05,,6", "15.03.2023,10:00:00.06,4,", "15.03.2023,10:00:00.08,5,"})},
        // Missing values (values with two decimals) are interpolated at the row's earliest sample: at
        // 1.5 s on the row of B's second sample.
        {"interpolated at the earliest sample",
         {0, 2, 2},
         {0.5, 1, 2},
         0,
         true,
         Lines({"15.03.2023,10:00:00,1.00,5.00", "15.03.2023,10:00:01,1.75,6.00",
                "15.03.2023,10:00:02,2.00,6.00"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannelList list;
        CTVRChannel& a = AddChannel(list, "A", "", "", At(10, 0, c.a.start), c.a.step, {});
        // A counts 1, 2, 3, ... and B 5, 6, 7, ..., so each cell shows which sample it came from.
        for (int i = 0; i < c.a.count; ++i) a.AppendValue(1.0 + i, false, 1);
        CTVRChannel& b = AddChannel(list, "B", "", "", At(10, 0, c.b.start), c.b.step, {});
        for (int i = 0; i < c.b.count; ++i) b.AppendValue(5.0 + i, false, 1);
        CAsciiOptions options;
        options.Header = 0;
        // Value decimals are used only in the filled case, where the interpolated 1.75 needs two.
        options.Fraction = c.missing ? 2 : 0;
        options.FractionTime = c.decimals;
        // In the filled case, A runs from 1 at 0 s to 2 at 2 s, so at 1.5 s it reads 1 + 1.5 / 2 =
        // 1.75. At 2 s, past its last sample, B keeps 6.
        options.bMissingValues = c.missing ? 1 : 0;
        EXPECT_EQ(Export(list, options), c.expected);
    }
}

TEST_F(AsciiExportTest, ChannelsOfExplicitX)
{
    CTVRChannelList list;
    CTVRChannel& xy = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
    xy.m_name = "XY";
    xy.m_startTime = At(10, 0, 0);
    // XY's positions 0, 0.25 and 3 and XT's 0 s and 1 s give rows at 0, 0.25, 1 and 3. Each
    // channel's cell is empty wherever it has no sample.
    xy.AppendXY(0.0, 1.0);
    xy.AppendXY(0.25, 2.0);
    xy.AppendXY(3.0, 3.0);
    AddChannel(list, "XT", "", "", At(10, 0, 0), 1.0, {7.0, 8.0});
    CAsciiOptions options;
    options.Header = 0;
    options.Format = 7;
    options.Fraction = 2;
    EXPECT_EQ(Export(list, options), Lines({"0.00,1.00,7.00", "0.25,2.00,", "1.00,,8.00", "3.00,3.00,"}));

    // Unordered x values are written in ascending order; the record keeps its own order.
    CTVRChannelList unordered;
    CTVRChannel& loop = *unordered.GetAt(static_cast<std::uint32_t>(unordered.AddNew()));
    loop.m_name = "Loop";
    loop.m_startTime = At(10, 0, 0);
    // Positions 2, 0, 1 and 0.5 with y ten times x, appended in that order.
    for (double x : {2.0, 0.0, 1.0, 0.5}) loop.AppendXY(x, 10.0 * x);
    ASSERT_FALSE(loop.IsXAscending());
    // Filling is switched on from here, but a single channel leaves no cell to fill.
    options.bMissingValues = 1;
    EXPECT_EQ(Export(unordered, options), Lines({"0.00,0.00", "0.50,5.00", "1.00,10.00", "2.00,20.00"}));
    // The channel's own first sample is still at 2, so the export did not reorder the channel it
    // wrote.
    EXPECT_EQ(loop.GetXAt(0), 2.0);

    // Many samples of few positions: equal positions keep the samples' order, as a stable sort by x
    // (computed here) keeps it, and positions that are not numbers give no row.
    CTVRChannelList ties;
    CTVRChannel& cloud = *ties.GetAt(static_cast<std::uint32_t>(ties.AddNew()));
    cloud.m_name = "Cloud";
    cloud.m_startTime = At(10, 0, 0);
    std::vector<double> x(5000);
    for (std::uint32_t i = 0; i < x.size(); ++i) {
        // 7919 and 97 share no factor, so k is 0 exactly when i is a multiple of 97, which gives a
        // NaN position. Every other k gives one of 96 positions from -12.25 to 11.5 in quarter
        // steps. For example, i = 1 gives k = 62 and x = (62 - 50) * 0.25 = 3.0.
        const std::uint32_t k = i * 7919u % 97u;
        x[i] = k == 0 ? std::nan("") : (static_cast<double>(k) - 50.0) * 0.25;
        cloud.AppendXY(x[i], i);
    }
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 0; i < x.size(); ++i)
        if (!std::isnan(x[i])) order.push_back(i);
    // The expected text holds the samples that are not NaN, sorted stably by x. Each line is x
    // with two decimals, then the sample index as y followed by ".00".
    std::stable_sort(order.begin(), order.end(),
                     [&x](std::uint32_t a, std::uint32_t b) { return x[a] < x[b]; });
    std::string expected;
    char line[64];
    for (const std::uint32_t i : order) {
        std::snprintf(line, sizeof line, "%.2f,%u.00\r\n", x[i], i);
        expected += line;
    }
    // About 4950 samples over 96 positions put roughly 50 samples on each, and the export must
    // keep those in the order they were appended.
    EXPECT_EQ(Export(ties, options), expected);
}

// ---------------------------------------------------------------------------------------------------
// time of day

// An XY channel out of order, larger than the memory left to the process (a child given 32 MiB by a
// control group): the export orders a copy of its samples by position, the copy and the sort's records
// paged to the disk and sorted in runs that fit, and writes the very file it writes of the same channel
// in memory. (The order on the heap, with a stable sort's buffer, got the process killed; a sort over the
// whole paged order ran for many minutes.)
TEST_F(AsciiExportTest, PositionsOutOfOrderLargerThanTheMemoryLeftAreOrdered)
{
    TVR_MEMORY_GROUP_OR_SKIP(group, std::uint64_t{32} << 20);
    // Positions in a scrambled order, each of them twice (equal positions keep their samples' order), a
    // few not numbers; the values count the samples, some flagged.
    constexpr std::uint32_t kSamples = 3u << 20;
    CTVRChannelList list;
    {
        std::vector<double> x(kSamples), y(kSamples);
        for (std::uint64_t i = 0; i < kSamples; ++i) {
            // 2654435761 is odd and not a multiple of 3, so i times it modulo 3 << 20 meets every
            // residue once. Halving then gives each position to two samples. Every 100003rd
            // sample, from index 11, gets NaN instead.
            x[i] =
                i % 100003 == 11 ? std::nan("") : static_cast<double>(i * 2654435761u % kSamples / 2) * 0.001;
            y[i] = static_cast<double>(i);
        }
        CTVRChannel& scrambled = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
        scrambled.m_name = "Scrambled";
        scrambled.m_startTime = At(10, 0, 0);
        scrambled.AppendXY(x[0], y[0]);
        scrambled.AppendXYDoubles(x.data() + 1, y.data() + 1, kSamples - 1);
        // Every 1009th sample from index 3 is flagged invalid, so the flags must follow their
        // samples through the reordering.
        for (std::uint32_t i = 3; i < kSamples; i += 1009) scrambled.SetInvalidAt(i, true);
        ASSERT_FALSE(scrambled.IsXAscending());
    }
    // Writes the channel to a real file in layout 7 with three value and three time decimals.
    // Close's result counts as well, and any failure comes back as text, so a child process can
    // report it.
    const auto exportTo = [&list](const std::string& path) -> std::string {
        CAsciiFile file;
        if (file.Open(CTVRString(path)) != 0) return "cannot open " + path;
        CAsciiOptions options;
        options.Format = 7;
        options.Fraction = 3;
        options.FractionTime = 3;
        std::int32_t result = file.WriteChannels(list, options);
        if (result == 0) result = file.Close();
        return result == 0 ? "" : "the export ended with " + std::to_string(result);
    };
    const tvr::test::TempDir dir("scrambled");
    const std::string inMemory = dir.Path() + "/in_memory.csv";
    const std::string paged = dir.Path() + "/paged.csv";
    ASSERT_EQ(exportTo(inMemory), "");
    // The first export ran in this process without the limit. The child enters the control group
    // before exporting, and an empty string back means its export finished without error.
    EXPECT_EQ(tvr::test::RunInChild([&]() -> std::string {
                  if (!group.Enter()) return "could not enter the control group";
                  return exportTo(paged);
              }),
              "");
    const auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string expected = bytes(inMemory);
    // Every one of the 3 Mi samples needs more than eight bytes, so a truncated file already shows
    // here.
    EXPECT_GT(expected.size(), std::size_t{kSamples} * 8);
    // Compared with == inside EXPECT_TRUE, so that a failure prints one line instead of a diff of
    // megabytes.
    EXPECT_TRUE(bytes(paged) == expected) << "the file written short of memory differs";
}

TEST_F(AsciiExportTest, MergedAxis)
{
    CTVRChannelList list;
    AddChannel(list, "A", "", "", At(10, 0, 0), 1.0, {1, 2, 3});
    // Unordered, with a position that is not a number and one within the tolerance of A's first.
    AddXY(list, "B", At(10, 0, 0), {{2.5, 1}, {0.0004, 2}, {1.5, 3}, {std::nan(""), 4}});
    ASSERT_FALSE(list.GetAt(1)->IsXAscending());
    // A falling step gives its positions in reverse; its twin adds nothing.
    AddChannel(list, "C", "", "", At(10, 0, 10), -0.5, {1, 2, 3}).m_x0 = 1.0;
    AddChannel(list, "D", "", "", At(10, 0, 10), -0.5, {4, 5, 6}).m_x0 = 1.0;
    struct Case {
        bool relative;
        std::vector<double> expected;
    };
    // Relative: all positions count from the common start, 10:00:00. C and D start ten seconds
    // later with x0 1 and step -0.5, so they add 11, 10.5 and 10, and D adds nothing new. B's
    // 0.0004 falls in with A's 0, and its NaN adds nothing. With their own starts, C's 1, 0.5 and
    // 0 add only 0.5.
    const Case cases[] = {
        {true, {0.0, 1.0, 1.5, 2.0, 2.5, 10.0, 10.5, 11.0}},
        {false, {0.0, 0.5, 1.0, 1.5, 2.0, 2.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative ? "relative" : "own starts");
        CTVRChannel axis;
        CTVRTime start;
        // BuildTimeAxis is called without a file. It fills the merged positions into axis and sets
        // start, here the earliest start of the four channels.
        CAsciiFile::BuildTimeAxis(list, axis, start, c.relative, 3);
        EXPECT_TRUE(start == At(10, 0, 0));
        EXPECT_EQ(std::vector<double>(axis.GetYData(), axis.GetYData() + axis.GetCount()), c.expected);
    }
}

TEST_F(AsciiExportTest, TimeIsRoundedBeforeItIsSplit)
{
    struct Case {
        const char* name;
        CTVRTime start;
        std::int16_t decimals;
        std::int32_t format;
        std::string expected;
    };
    // With three decimals, 0.9996 s rounds to 1.000 and carries into the seconds, and
    // 23:59:59.99996 at four decimals carries through minutes and hours into the next date. With
    // no decimals, 0.9 s gives 10:00:00, yet half a microsecond before the next second gives the
    // next second. Layout 5 rounds at the chosen count but leaves out that last step.
    const Case cases[] = {
        {"rounds up into the next second", At(10, 0, 0.9996), 3, 1, Lines({"15.03.2023,10:00:01.000,1.000"})},
        {"rounds down", At(10, 0, 0.1234), 3, 1, Lines({"15.03.2023,10:00:00.123,1.000"})},
        {"carries into the next day", At(23, 59, 59.99996), 4, 2, Lines({"16.03.2023 00:00:00.0000,1.000"})},
        {"no decimals drop the fraction", At(10, 0, 0.9), 0, 1, Lines({"15.03.2023,10:00:00,1.000"})},
        // Normalised: a fraction that reads 1.000000 with six decimals is the next second; not in layout 5.
        {"no decimals, half a microsecond before", At(10, 0, 0.9999996), 0, 1,
         Lines({"15.03.2023,10:00:01,1.000"})},
        {"layout 5 is not normalised", At(10, 0, 0.9999996), 0, 5,
         Lines({"@A", "@", "2023.03.15 10:00:00@1.000"})},
        {"layout 5 too", At(10, 0, 0.9996), 3, 5, Lines({"@A", "@", "2023.03.15 10:00:01.000@1.000"})},
        {"layout 3 too", At(10, 0, 0.9996), 2, 3, Lines({"03-15-2023", "10:00:01.00", "1.000"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannelList list;
        AddChannel(list, "A", "", "", c.start, 1.0, {1.0});
        CAsciiOptions options;
        options.Header = 0;
        options.Format = c.format;
        options.FractionTime = c.decimals;
        EXPECT_EQ(Export(list, options), c.expected);
    }
}

TEST_F(AsciiExportTest, RowTimesOutsideTheDayRange)
{
    CTVRChannelList list;
    // The start value is 99999 and the step one day of 86400 s, so the rows fall on 99999, 100000
    // and 100001.
    CTVRChannel& ch = AddChannel(list, "A", "", "", CTVRTime(99999.0), 86400.0, {1.0, 2.0, 3.0});
    CAsciiOptions options;
    std::int32_t result = 0;
    // Day 100000 itself is written; the row after it ends the export.
    const std::string text = Export(list, options, &result);
    EXPECT_EQ(result, CAsciiFile::kErrRowTimeRange);
    // Four line ends, for the header and the rows written before the failing one. The text written
    // before the error is returned with it.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    // A negative start fails on the first row. With the header off, nothing at all is written.
    ch.m_startTime = CTVRTime(-1.0);
    options.Header = 0;
    EXPECT_EQ(Export(list, options, &result), "");
    EXPECT_EQ(result, CAsciiFile::kErrRowTimeRange);
}

// ---------------------------------------------------------------------------------------------------
// nothing to write, wrong state, bad options

TEST_F(AsciiExportTest, EmptyListsAndChannels)
{
    CTVRChannelList none;
    CTVRChannelList empty;
    AddChannel(empty, "A", "", "V", At(10, 0, 0), 1.0, {});
    struct Case {
        std::int32_t format;
        std::string withEmptyChannel;
    };
    // An empty channel writes nothing in layouts 1, 2, 3 and 7, while layouts 4 and 5 still write
    // their header lines for it. An empty list writes nothing in any layout.
    const Case cases[] = {
        {1, ""},
        {2, ""},
        {3, ""},
        {7, ""},
        {4, Lines({"Datei:,", "Messintervall [s]:,", ",,,A", ",,,[V]"})},
        {5, Lines({"@A", "@V"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        CAsciiOptions options;
        options.Format = c.format;
        EXPECT_EQ(Export(none, options), "");
        EXPECT_EQ(Export(empty, options), c.withEmptyChannel);
    }
}

TEST_F(AsciiExportTest, StateAndLayoutChecks)
{
    CTVRRecord record;
    AddExample(record.m_channels);
    CAsciiOptions options;
    CAsciiFile file;
    // A file that was never opened refuses both the record write and the default write.
    EXPECT_EQ(file.WriteRecord(record, options), CAsciiFile::kErrNotOpen);
    EXPECT_EQ(file.WriteChannelsDefault(record.m_channels), CAsciiFile::kErrNotOpen);
    CTVRByteBuffer buffer;
    buffer.Append("x", 1);
    // A buffer opened for reading accepts no write, neither of a record nor of a channel list.
    file.SetBuffer(buffer);
    ASSERT_EQ(file.OpenMemoryRead(), 0);
    EXPECT_EQ(file.WriteRecord(record, options), CAsciiFile::kErrNotWritable);
    EXPECT_EQ(file.WriteChannels(record.m_channels, options), CAsciiFile::kErrNotWritable);
    file.Close();
    // Layouts 0, 6, 8, 9 and -1 are rejected before anything reaches the buffer. Each round opens
    // the memory file again and closes it afterwards.
    for (std::int32_t format : {0, 6, 8, 9, -1}) {
        SCOPED_TRACE(format);
        options.Format = format;
        ASSERT_EQ(file.OpenMemory(), 0);
        EXPECT_EQ(file.WriteRecord(record, options), CAsciiFile::kErrNoLayout);
        EXPECT_EQ(BufferText(file), "");
        file.Close();
    }
}

TEST_F(AsciiExportTest, OptionsFromOutsideAreBounded)
{
    CTVRChannelList list;
    AddChannel(list, "A", "", "", At(10, 0, 0), 1.0, {1e300, -0.5});
    CAsciiOptions options;
    options.Header = 0;
    options.Format = 3;
    // Values that are out of range for every option: far too many decimals, and a negative field
    // length and average count. The export must bound them and still succeed.
    options.Fraction = 32000;
    options.FractionTime = 9999;
    options.FieldLength = -20;
    options.AverageCount = -7;
    const std::string text = Export(list, options);
    // 17 decimals at most, for the values and for the seconds.
    EXPECT_NE(text.find("10:00:00.00000000000000000\r\n1"), std::string::npos);
    EXPECT_NE(text.find("\r\n-0.50000000000000000\r\n"), std::string::npos);
    // There must not be an 18th zero.
    EXPECT_EQ(text.find("10:00:00.000000000000000000"), std::string::npos);

    const CAsciiOptions defaults;
    // A negative field length reads as 0 and a negative average count as 1. The defaults read as 3
    // value decimals and 0 time decimals.
    EXPECT_EQ(options.GetFieldLength(), 0);
    EXPECT_EQ(options.GetAverageCount(), 1);
    EXPECT_EQ(defaults.GetValueDecimals(), 3);
    EXPECT_EQ(defaults.GetTimeDecimals(), 0);
}

TEST_F(AsciiExportTest, DefaultOptionsFollowTheFirstChannel)
{
    CTVRRecord record;
    AddChannel(record.m_channels, "Fast", "", "V", At(10, 0, 0), 0.5, {1.0, 2.0});
    CAsciiFile file;
    ASSERT_EQ(file.OpenMemory(), 0);
    // A first channel with a 0.5 s step gives layout 7, with its start line, its seconds column
    // under [s] and three decimals.
    EXPECT_EQ(file.WriteRecordDefault(record), 0);
    EXPECT_EQ(BufferText(file),
              Lines({"15.03.2023,10:00:00", ",Fast", "[s],[V]", "0.000,1.000", "0.500,2.000"}));

    CTVRRecord slow;
    AddChannel(slow.m_channels, "Slow", "", "V", At(10, 0, 0), 1.0, {1.0, 2.0});
    // Opening the memory file again starts an empty buffer, so the second text holds only the slow
    // record. A first channel stepping whole seconds gives layout 1, with no group row.
    ASSERT_EQ(file.OpenMemory(), 0);
    EXPECT_EQ(file.WriteRecordDefault(slow), 0);
    EXPECT_EQ(BufferText(file),
              Lines({",,Slow", ",,[V]", "15.03.2023,10:00:00,1.000", "15.03.2023,10:00:01,2.000"}));
}

// ---------------------------------------------------------------------------------------------------
// pinned output: every layout over small recordings that exercise each cell rule, so that a faster
// export can be shown to write exactly the same bytes

std::uint64_t Fingerprint(const std::string& text)
{
    // A 64-bit hash that xors in each byte and then multiplies, wrapping modulo 2^64. Together
    // with the size, it pins an export without storing its text.
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// A named builder of one recording. The lambdas below capture nothing, so each converts to this
// function pointer.
struct PinnedRecording {
    const char* name;
    void (*build)(CTVRChannelList& list);
};

// Each recording works one cell rule: rates and starts off the grid, runs of invalid samples,
// explicit x with repeated positions, unordered x with NaN, value texts with an unnamed index, a
// two-state channel beside a fine one, counters, twins and an empty channel, and empty channels in
// every place.
const PinnedRecording kPinnedRecordings[] = {
    {"no grid",
     [](CTVRChannelList& list) {
         AddChannel(list, "A", "G1", "V", At(10, 0, 0.05), 0.1,
                    {1.234567, -2.5, 3.14159, 1e-4, 1234.5, -0.0005});
         AddChannel(list, "B", "", "bar", At(10, 0, 0.2), 0.37, {9.87, 6.54, 3.21});
     }},
    {"invalid runs",
     [](CTVRChannelList& list) {
         MarkInvalid(AddChannel(list, "A", "", "V", At(10, 0, 0), 0.5, {1, 2, 3, 4, 5, 6, 7, 8, 9}),
                     {0, 3, 4, 5, 8});
         AddChannel(list, "B", "", "V", At(10, 0, 0.25), 1.0, {10, 20, 30});
         MarkInvalid(AddChannel(list, "C", "", "V", At(10, 0, 1), 1.0, {5, 6}), {0, 1});
     }},
    {"explicit x",
     [](CTVRChannelList& list) {
         MarkInvalid(
             AddXY(list, "XY", At(10, 0, 0), {{0.0, 1}, {0.3, 2}, {0.3, 2.5}, {1.7, 3}, {1.9, 6}, {4.0, 4}}),
             {4});
         AddChannel(list, "T", "", "V", At(10, 0, 0.5), 0.5, {7, 8, 9, 10, 11});
         AddXY(list, "Same", At(10, 0, 0), {{0.0, 5}, {0.3, 6}, {0.3, 6.5}, {1.7, 7}, {1.9, 8}, {4.0, 9}});
     }},
    {"unordered x",
     [](CTVRChannelList& list) {
         AddXY(list, "Loop", At(10, 0, 0),
               {{2.0, 20}, {0.0, 0}, {1.0, 10}, {std::nan(""), 5}, {0.5, 5}, {1.0, 11}, {-0.75, 3}});
         AddChannel(list, "T", "", "V", At(10, 0, 0), 0.75, {1, 2, 3, 4});
     }},
    {"value texts",
     [](CTVRChannelList& list) {
         CTVRChannel& state = AddChannel(list, "State", "", "", At(10, 0, 0), 2.0, {1, 2, 7, 0, 2, 1});
         state.SetValueText(1, "Off");
         state.SetValueText(2, "On");
         AddChannel(list, "Fine", "", "V", At(10, 0, 0.5), 0.5, {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5});
     }},
    {"two-state",
     [](CTVRChannelList& list) {
         AddChannel(list, "Switch", "", "", At(10, 0, 0), 1.0, {0, 1, 1, 0, 1});
         AddChannel(list, "Level", "", "V", At(10, 0, 0.2), 0.4, {0, 3, 1, 4, 1, 5, 9, 2, 6, 5});
     }},
    {"rates",
     [](CTVRChannelList& list) {
         AddChannel(list, "Fast", "G", "V", At(10, 0, 0), 0.1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
         AddChannel(list, "Z_Count", "", "n", At(10, 0, 0.3), 0.25, {10, 12, 15, 95000000, 21, 30});
         // Slow and its twin start half a second before 10:00, ahead of every other channel.
         AddChannel(list, "Slow", "H", "bar", At(9, 59, 59.5), 1.0, {-1, -2, -3});
         AddChannel(list, "Twin", "", "bar", At(9, 59, 59.5), 1.0, {4, 5, 6});
         AddChannel(list, "Empty", "", "", At(10, 0, 0), 1.0, {});
     }},
    // Channels without samples (a high channel number leaves the ones below it empty) at the start,
    // in a run between channels with samples and at the end; one of them has value texts.
    {"empty channels",
     [](CTVRChannelList& list) {
         AddChannel(list, "E0", "", "", At(10, 0, 0), 1.0, {});
         AddChannel(list, "A", "", "V", At(10, 0, 0.5), 0.5, {1, 2, 3, 4});
         AddChannel(list, "E1", "", "", At(10, 0, 0), 1.0, {}).SetValueText(1, "On");
         AddChannel(list, "E2", "", "", At(10, 0, 0), 1.0, {});
         AddChannel(list, "B", "", "bar", At(10, 0, 0), 1.0, {5, 6, 7});
         AddChannel(list, "E3", "", "", At(10, 0, 0), 1.0, {});
     }},
};

struct PinnedOptions {
    const char* name;
    void (*set)(CAsciiOptions& options);
};

// Each set changes a few options from the defaults. The name "filled, X channel" is also what
// makes the test pass the first channel as X, so renaming that set changes what it writes.
const PinnedOptions kPinnedOptions[] = {
    {"defaults", [](CAsciiOptions&) {}},
    {"time decimals",
     [](CAsciiOptions& o) {
         o.FractionTime = 2;
         o.FieldLength = 9;
     }},
    {"filled and averaged",
     [](CAsciiOptions& o) {
         o.bMissingValues = 1;
         o.AverageCount = 2;
         o.SaveSeparator = CAsciiOptions::kSeparatorSemicolon;
         o.FractionTime = 3;
     }},
    {"filled, X channel",
     [](CAsciiOptions& o) {
         o.bMissingValues = 1;
         o.Fraction = 4;
         o.FractionTime = 1;
     }},
    {"filled, fields of 9",
     [](CAsciiOptions& o) {
         o.bMissingValues = 1;
         o.FieldLength = 9;
     }},
};

TEST_F(AsciiExportTest, PinnedOutputOfEveryLayout)
{
    // Fingerprint and size of each export, by recording, options and layout 1, 2, 3, 4, 5, 7.
    struct Pin {
        std::uint64_t fingerprint;
        std::size_t size;
    };
    // Indexed by recording, by option set and by the layout's place in the layouts list below. The
    // braces match the text that the test prints on a failure.
    static const Pin kPins[std::size(kPinnedRecordings)][std::size(kPinnedOptions)][6] = {
        {{{17379669593398550557u, 238},
          {3276170973625119191u, 235},
          {5475523148156506668u, 146},
          {2453026398357390785u, 305},
          {4067710121959843572u, 225},
          {12602173454301217360u, 170}},
         {{18165694106065722363u, 311},
          {13728217771607204221u, 308},
          {17180855733995309060u, 309},
          {16776812508686268938u, 390},
          {9086479257615211044u, 298},
          {12602173454301217360u, 170}},
         {{12070024319887475745u, 178},
          {5300711001879150696u, 175},
          {13379356385815452606u, 119},
          {3545349287671591194u, 227},
          {4108519729137313547u, 165},
          {12409555987706631644u, 108}},
         {{1877835107515115071u, 292},
          {14142789824817522473u, 289},
          {16034106980140684922u, 200},
          {8579728090975898041u, 359},
          {15595821334530882802u, 279},
          {12567006060516898258u, 170}},
         {{2052264880843103084u, 264},
          {15947730124947287106u, 261},
          {14883718132248593387u, 222},
          {8648481601597748090u, 331},
          {2739285339736881021u, 251},
          {11678803348061458858u, 208}}},
        {{{13842001826109236042u, 206},
          {14986561357149020484u, 204},
          {2738041669788421169u, 122},
          {11079571566543698129u, 275},
          {6565023430389332114u, 198},
          {2119896159209989031u, 144}},
         {{2098773643595149450u, 251},
          {7663331647071373344u, 249},
          {15110904715005775470u, 306},
          {741721701050530667u, 325},
          {2470709046342314466u, 243},
          {2119896159209989031u, 144}},
         {{2027063149644470181u, 244},
          {11493870495440340688u, 242},
          {11191701848199883955u, 172},
          {4775131448176143804u, 306},
          {2895563221687017253u, 236},
          {2493852185558248463u, 150}},
         {{1253043437071861331u, 564},
          {235912825699023805u, 562},
          {17052050082268181524u, 408},
          {17070806108798862533u, 669},
          {16012920411603500451u, 556},
          {15954623073675783880u, 248}},
         {{3160787125005025769u, 384},
          {6404732086823534523u, 382},
          {15055588010371278143u, 363},
          {8939928705902628104u, 471},
          {16529481884454542793u, 376},
          {13670505315177499651u, 280}}},
        {{{12288408813035216941u, 326},
          {13545441456718105873u, 324},
          {14121102119799891780u, 202},
          {709494289975032940u, 412},
          {8762994946400583243u, 318},
          {12823666929342222895u, 232}},
         {{13524232937926052065u, 407},
          {17935925909898405413u, 405},
          {17363382308563205746u, 474},
          {12283852802803822271u, 505},
          {8586202982650085011u, 399},
          {12823666929342222895u, 232}},
         {{13084967086131917869u, 243},
          {12825476647086648368u, 241},
          {17884517093157683528u, 167},
          {11679265201345635229u, 305},
          {1021037126523648289u, 235},
          {13859437457864506940u, 175}},
         {{985594796005266503u, 515},
          {978011413534559051u, 513},
          {18078279349697480380u, 367},
          {7923058611362434765u, 613},
          {10122607482415425069u, 507},
          {12793697433050903084u, 270}},
         {{11083643815367369327u, 382},
          {1058192067968600635u, 380},
          {5888803636387969794u, 363},
          {1564291524524907380u, 468},
          {11129725412967345417u, 374},
          {5535365823499992352u, 305}}},
        {{{3825512252053580491u, 212},
          {7768020810417536073u, 210},
          {18136705971673849967u, 137},
          {15875667531110082492u, 280},
          {9125086256761728143u, 206},
          {15918991895117939380u, 178}},
         {{9542366159131578626u, 308},
          {4172913900775182796u, 306},
          {10443628353837095801u, 309},
          {12887088633851398543u, 394},
          {6581943256010980826u, 302},
          {15918991895117939380u, 178}},
         {{17090641470251619267u, 171},
          {13150532490945318139u, 169},
          {3866769643481395869u, 118},
          {5660518899173968175u, 227},
          {2592646628082856575u, 165},
          {3658872972085723649u, 121}},
         {{13592577531455654030u, 359},
          {16529209069465024668u, 357},
          {5468069471970362977u, 251},
          {18221454350817545319u, 445},
          {1963575870263153038u, 353},
          {11816122028953129950u, 178}},
         {{6277246094758841057u, 222},
          {12201113908614475591u, 220},
          {11350155546434145973u, 192},
          {4879173211652712900u, 290},
          {2629943091287343029u, 216},
          {17680024980432089544u, 220}}},
        {{{2017663659034476702u, 337},
          {4632233662824176794u, 335},
          {13034125526376877031u, 214},
          {15706558025467745939u, 446},
          {1061846450691299316u, 341},
          {11624202670224649671u, 215}},
         {{11550559299963468628u, 396},
          {4765034034278467780u, 394},
          {5358436067878601476u, 408},
          {6581991669736991158u, 511},
          {16313128580637625410u, 400},
          {11624202670224649671u, 215}},
         {{4488171153278419884u, 152},
          {14043845481678862048u, 150},
          {9646002750241504544u, 194},
          {17415261099026782586u, 357},
          {5484957237240420715u, 277},
          {17433957500870656798u, 102}},
         {{15051181948681645271u, 433},
          {14961245998710756047u, 431},
          {1591147072540116222u, 324},
          {12877638718231236138u, 573},
          {5104595701786615708u, 462},
          {18377446878941167144u, 221}},
         {{11246505667879315037u, 364},
          {16432658687017400769u, 362},
          {5836663270327321430u, 342},
          {14799418989853763490u, 486},
          {16728823553936407671u, 381},
          {12715748315533829083u, 250}}},
        {{{15095622465343560872u, 354},
          {11568187063524784294u, 352},
          {16797659329209561426u, 219},
          {6175919839924174059u, 452},
          {12366898118148106552u, 348},
          {13353811503122845622u, 240}},
         {{14053216087617501198u, 439},
          {11811786706140691752u, 437},
          {6303656711564967096u, 441},
          {15768362857875630655u, 549},
          {4814875488110762782u, 433},
          {13353811503122845622u, 240}},
         {{971722950677980774u, 285},
          {6160555108352762043u, 283},
          {11398570049517101985u, 194},
          {13049223204738327135u, 359},
          {1537664606203546779u, 279},
          {11414333874798669268u, 162}},
         {{13811738585203747556u, 507},
          {7724382985736134918u, 505},
          {15019835702943939240u, 350},
          {1363393169399538747u, 617},
          {8628848051361774884u, 501},
          {14574658976100122523u, 238}},
         {{3703549221554415240u, 389},
          {8900526294138367646u, 387},
          {2082097907837376292u, 342},
          {11554983526802019575u, 487},
          {4821681702831784288u, 383},
          {14663323452839725976u, 295}}},
        {{{1264390521472472051u, 570},
          {12461483210277688675u, 567},
          {14335495290104392420u, 318},
          {4211309065008333116u, 676},
          {1062410365670074370u, 544},
          {12283234044493670128u, 419}},
         {{13554366142496791256u, 728},
          {12656737081458207120u, 725},
          {14970573329357797073u, 1095},
          {18409717179245984507u, 858},
          {6243140599239000797u, 702},
          {12283234044493670128u, 419}},
         {{1470571382532249192u, 606},
          {6076004580850616328u, 603},
          {9585192464880294028u, 424},
          {2091680227205099520u, 682},
          {8107169447684062984u, 560},
          {1197322778331790586u, 393}},
         {{11643363017249715151u, 1052},
          {299405950173222671u, 1049},
          {16395419644042432496u, 772},
          {8569594867014883775u, 1170},
          {9613881458994769883u, 1031},
          {6492840389786875275u, 726}},
         {{8034319659182778523u, 826},
          {13008396837192658179u, 823},
          {11171428974511037718u, 816},
          {11680191899830213716u, 932},
          {17628411538800371433u, 798},
          {8811603914567019351u, 748}}},
        {{{4941406715163158679u, 187},
          {3091859112964432279u, 185},
          {6286381581568306640u, 95},
          {15581318393005157567u, 243},
          {538997651889561513u, 173},
          {1060517610775365175u, 166}},
         {{13749709241232245735u, 229},
          {4740018651207826067u, 227},
          {5605863166244619577u, 357},
          {14346548015737453494u, 291},
          {15439760255481281301u, 215},
          {1060517610775365175u, 166}},
         {{1953480281655459881u, 212},
          {2281179713410945076u, 210},
          {8063746429806228950u, 150},
          {15241335336324247428u, 277},
          {7912639020408985550u, 213},
          {15081466300579869806u, 142}},
         {{11462737876653099431u, 339},
          {5419085150924791987u, 337},
          {4871503615246122777u, 262},
          {17721869100340073864u, 431},
          {6224407888367107903u, 355},
          {379751136434100193u, 246}},
         {{13275834113728832730u, 252},
          {4644206892294144570u, 250},
          {13555382868626607595u, 276},
          {16775452063881308444u, 328},
          {14119342776047027022u, 258},
          {16571226738641319106u, 256}}}};
    const std::int32_t layouts[] = {1, 2, 3, 4, 5, 7};
    std::string actual;
    for (std::size_t r = 0; r < std::size(kPinnedRecordings); ++r) {
        CTVRChannelList list;
        kPinnedRecordings[r].build(list);
        // Builds the same brace layout as kPins, so the printed text can replace the table as a
        // whole.
        actual += "{";
        for (std::size_t o = 0; o < std::size(kPinnedOptions); ++o) {
            actual += "{";
            for (std::size_t l = 0; l < std::size(layouts); ++l) {
                SCOPED_TRACE(std::string(kPinnedRecordings[r].name) + ", " + kPinnedOptions[o].name +
                             ", layout " + std::to_string(layouts[l]));
                CAsciiOptions options;
                options.Format = layouts[l];
                kPinnedOptions[o].set(options);
                // Matched by name: only this option set exports with the recording's first channel
                // as X.
                const bool withX = std::string(kPinnedOptions[o].name) == "filled, X channel";
                const std::string text = Export(list, options, nullptr, withX ? list.GetAt(0) : nullptr);
                const Pin& pin = kPins[r][o][l];
                // The exported text goes into the failure message, to show what was written.
                EXPECT_EQ(pin.fingerprint, Fingerprint(text)) << text;
                EXPECT_EQ(pin.size, text.size());
                actual += std::string(l == 0 ? "{" : ", {") + std::to_string(Fingerprint(text)) + "u, " +
                          std::to_string(text.size()) + "}";
            }
            actual += o + 1 < std::size(kPinnedOptions) ? "},\n" : "}";
        }
        actual += r + 1 < std::size(kPinnedRecordings) ? "},\n" : "}\n";
    }
    // On a deliberate change of the output, this prints the new table.
    if (HasFailure()) std::printf("%s", actual.c_str());
}

// ---------------------------------------------------------------------------------------------------
// the target file

class AsciiExportFileTest : public AsciiExportTest {
protected:
    void SetUp() override
    {
        // A folder for each process and test, under TMPDIR or /tmp, is emptied first in case an
        // earlier run left files behind. Every test starts from the example record.
        AsciiExportTest::SetUp();
        const char* tmp = std::getenv("TMPDIR");
        m_dir = fs::path(tmp != nullptr ? tmp : "/tmp") /
                ("ascii_export_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        AddExample(m_record.m_channels);
    }
    void TearDown() override
    {
        fs::remove_all(m_dir);
        AsciiExportTest::TearDown();
    }
    // Only the target itself may be in the folder afterwards: no temporary file is left behind.
    std::size_t FilesInFolder() const
    {
        // Counts every entry of the folder, the target included, so a result of 1 means nothing
        // else is left there.
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()));
    }

    fs::path m_dir;
    CTVRRecord m_record;
};

TEST_F(AsciiExportFileTest, ReplacesTheOldFileWhenComplete)
{
    const fs::path target = m_dir / "out.csv";
    WriteTextFile(target, "old contents");
    CAsciiFile file;
    ASSERT_EQ(file.Open(CTVRString(target.string())), 0);
    CAsciiOptions options;
    // Layout 4 writes its "Datei:" line with the target's path even with the header off.
    options.Format = 4;
    options.Header = 0;
    EXPECT_EQ(file.WriteRecord(m_record, options), 0);
    // Nothing replaces the old file before the export is complete.
    EXPECT_EQ(ReadFile(target), "old contents");
    // Only Close puts the new text in place of the old.
    EXPECT_EQ(file.Close(), 0);
    const std::string text = ReadFile(target);
    // rfind from 0 checks that the text begins with the path line and the info line.
    EXPECT_EQ(text.rfind("Datei:," + target.string() + "\r\nMessintervall [s]:,1 s\r\n", 0), 0u);
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(AsciiExportFileTest, FailedExportsKeepTheOldFile)
{
    const fs::path target = m_dir / "out.csv";
    // The example's merged axis takes the positions of both channels: 4 positions of 8 bytes.
    constexpr std::uint64_t kAxisBytes = 4 * sizeof(double);
    struct Case {
        const char* name;
        std::int32_t format;
        CTVRTime start;
        std::uint64_t budget;  // 0: the machine's
        bool locked;           // the first channel's data lock is held elsewhere
        std::int32_t expected;
    };
    // Layout 6 is not written, and day 100000 puts Press out of range. A budget one byte short of
    // the merged axis stops layouts 1 and 7 with kErrTooLarge, while the exact size passes. A lock
    // held on the first channel stops layout 3.
    const Case cases[] = {
        {"layout not written", 6, At(10, 0, 0), 0, false, CAsciiFile::kErrNoLayout},
        {"row time out of range", 1, CTVRTime(100000.0), 0, false, CAsciiFile::kErrRowTimeRange},
        {"merged axis beyond the load budget", 1, At(10, 0, 0), kAxisBytes - 1, false,
         CAsciiFile::kErrTooLarge},
        {"merged axis within the load budget", 1, At(10, 0, 0), kAxisBytes, false, 0},
        {"layout 7 beyond the load budget", 7, At(10, 0, 0), kAxisBytes - 1, false, CAsciiFile::kErrTooLarge},
        {"a data lock not given", 3, At(10, 0, 0), 0, true, CAsciiFile::kErrLocked},
    };
    CTVRChannel& first = *m_record.m_channels.GetAt(0);
    // A wait of 1 ms keeps the locked case short.
    first.SetLockWaitMs(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTextFile(target, "old contents");
        // Each case sets Press's start again, so no case inherits the out-of-range start.
        m_record.m_channels.GetAt(1)->m_startTime = c.start;
        tvr::SetLoadBudgetBytes(c.budget);
        // Held in an optional, so the lock exists only in the locked case and can be released
        // before the checks.
        std::optional<CTVRChannelLock> elsewhere;
        if (c.locked) elsewhere.emplace(first);
        CAsciiFile file;
        ASSERT_EQ(file.Open(CTVRString(target.string())), 0);
        CAsciiOptions options;
        options.Format = c.format;
        const std::int32_t result = file.WriteRecord(m_record, options);
        // Budget and lock are undone right after the write, so Close, the checks and later cases
        // run without them. A budget of 0 restores the machine's own.
        tvr::SetLoadBudgetBytes(0);
        elsewhere.reset();
        EXPECT_EQ(result, c.expected);
        // Close reports the same result as the write: 0 on success, the write's error otherwise.
        EXPECT_EQ(file.Close(), c.expected);
        // The old contents survive exactly when the export failed. On success the file holds the
        // export.
        EXPECT_EQ(ReadFile(target) == "old contents", c.expected != 0);
        EXPECT_EQ(FilesInFolder(), 1u);
        // The export leaves no lock behind.
        EXPECT_EQ(first.Lock(), 0);
        EXPECT_EQ(first.Unlock(), 0);
    }
}

TEST_F(AsciiExportFileTest, ExportAbandonedWithoutClose)
{
    const fs::path target = m_dir / "out.csv";
    WriteTextFile(target, "old contents");
    {
        CAsciiFile file;
        ASSERT_EQ(file.Open(CTVRString(target.string())), 0);
        // The file object goes out of scope without Close: the old contents stay, and no other
        // file is left beside the target.
        EXPECT_EQ(file.WriteRecord(m_record, CAsciiOptions()), 0);
    }
    EXPECT_EQ(ReadFile(target), "old contents");
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(AsciiExportFileTest, TargetsThatCannotBeWritten)
{
    // The tests may run as root, whom permissions do not stop: these paths fail for anyone.
    const fs::path plain = m_dir / "plain";
    WriteTextFile(plain, "x");
    // A path below a regular file, a file in /proc, the folder itself and an empty path.
    for (const std::string& path :
         {(plain / "out.csv").string(), std::string("/proc/out.csv"), m_dir.string(), std::string()}) {
        SCOPED_TRACE(path);
        CAsciiFile file;
        EXPECT_EQ(file.Open(CTVRString(path)), CAsciiFile::kErrOpen);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.WriteRecord(m_record, CAsciiOptions()), CAsciiFile::kErrNotOpen);
    }
}

TEST_F(AsciiExportFileTest, FullDeviceReportsFailure)
{
    CAsciiFile file;
    // /dev/full opens, but every write to it fails for lack of space. The error must surface from
    // the write and again from Close.
    ASSERT_EQ(file.Open("/dev/full"), 0);
    const std::int32_t written = file.WriteRecord(m_record, CAsciiOptions());
    const std::int32_t closed = file.Close();
    EXPECT_EQ(written, CAsciiFile::kErrWrite);
    EXPECT_NE(closed, 0);
}

TEST_F(AsciiExportFileTest, FullDiskKeepsTheOldFile)
{
    // A file size limit makes every write past it fail, as a full disk does.
    const fs::path target = m_dir / "out.csv";
    const std::string old(100, 'o');
    WriteTextFile(target, old);
    CTVRRecord big;
    CTVRChannel& ch = AddChannel(big.m_channels, "A", "", "", At(10, 0, 0), 1.0, {});
    for (int i = 0; i < 100000; ++i) ch.AppendValue(i, false, 1);

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of ending the process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // The 100 old bytes were written before the limit; the 100,000 rows of the default layout run
    // past 64 KiB.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::int32_t written = 0;
    std::int32_t closed = 0;
    {
        CAsciiFile file;
        if (file.Open(CTVRString(target.string())) == 0) {
            written = file.WriteRecord(big, CAsciiOptions());
            closed = file.Close();
        }
    }
    // The limit and the handler are restored before any check, so no failing expectation can leave
    // the process limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(written, CAsciiFile::kErrWrite);
    // Close reports the write error as well, and the old file stays whole.
    EXPECT_EQ(closed, CAsciiFile::kErrWrite);
    EXPECT_EQ(ReadFile(target), old);
    EXPECT_EQ(FilesInFolder(), 1u);
}

// ---------------------------------------------------------------------------------------------------
// options record and keyword tables

TEST(AsciiOptionsTest, DefaultsCopyAndKeywords)
{
    CAsciiOptions options;
    EXPECT_EQ(options.Format, 1);
    EXPECT_EQ(options.LoadXAxis, 1);
    EXPECT_EQ(options.Header, 1);
    EXPECT_EQ(options.LoadSeparator, 3);
    EXPECT_EQ(options.SaveSeparator, 0);
    EXPECT_EQ(options.SaveDecMarker, 1);
    EXPECT_EQ(options.LoadDateFormat, 0);
    EXPECT_EQ(options.FieldLength, 0);
    EXPECT_EQ(options.Fraction, 3);
    EXPECT_EQ(options.AverageCount, 0);
    EXPECT_EQ(options.bMissingValues, 0);
    EXPECT_EQ(options.FractionTime, 0);
    EXPECT_EQ(options.RemoveEmpty, 1);
    EXPECT_EQ(options.SuppressGroup, 0);
    EXPECT_EQ(options.HeaderLines, -1);
    EXPECT_TRUE(options.GetTimeColumnTitle().IsEmpty());

    options.Format = 7;
    options.TimeColumnTitle = "Zeit";
    // Assignment copies every field shown here, the time column title included.
    CAsciiOptions copy;
    copy = options;
    EXPECT_EQ(copy.Format, 7);
    EXPECT_EQ(copy.GetTimeColumnTitle(), "Zeit");

    const CTVRKeywordTable& formats = CAsciiOptions::GetFormatKeywords();
    // Keywords map to layout numbers: CSV_SECONDS to 7 and SPLASH to 4. csv_time gives 0, a number
    // that no layout uses, and layout 2 has no keyword.
    EXPECT_EQ(formats.GetValue("CSV_SECONDS"), 7);
    EXPECT_EQ(formats.GetValue("SPLASH"), 4);
    EXPECT_EQ(formats.GetValue("csv_time"), 0);
    EXPECT_EQ(formats.GetText(2), "");
    EXPECT_EQ(formats.GetText(9), "KORVA");
    EXPECT_EQ(CAsciiOptions::GetLoadXAxisKeywords().GetValue("AUTO"), 1);
    EXPECT_EQ(CAsciiOptions::GetLoadXAxisKeywords().GetText(0), "NONE");
}

TEST(AsciiOptionsTest, SetFromVariables)
{
    // Stored under their keyword names: a format keyword, separators as text, Precision for
    // Fraction, Average for AverageCount and Interpolation for bMissingValues.
    CTVRVariables stored;
    stored.SetString("Format", "CSV_SECONDS");
    stored.SetString("Separator", "TAB");
    stored.SetString("LoadSeparator", ";");
    stored.SetInt16("Precision", 5);
    stored.SetInt32("Average", 10);
    stored.SetBool("Interpolation", true);
    CAsciiOptions options;
    // Set before reading. SaveDecMarker has no key in the list and keeps 0, while the title, also
    // absent, is cleared.
    options.SaveDecMarker = 0;
    options.TimeColumnTitle = "Zeit";
    EXPECT_EQ(options.SetFromVariables(stored), 0);
    EXPECT_EQ(options.Format, 7);
    EXPECT_EQ(options.SaveSeparator, 2);
    EXPECT_EQ(options.LoadSeparator, 1);
    EXPECT_EQ(options.Fraction, 5);
    EXPECT_EQ(options.AverageCount, 10);
    EXPECT_EQ(options.bMissingValues, 1);
    EXPECT_EQ(options.SaveDecMarker, 0);
    EXPECT_TRUE(options.TimeColumnTitle.IsEmpty());
    // Missing keys: the defaults of the stored values (not all equal the record's own defaults).
    EXPECT_EQ(options.Header, 1);
    EXPECT_EQ(options.FractionTime, 0);
    EXPECT_EQ(options.RemoveEmpty, 0);
    EXPECT_EQ(options.HeaderLines, -1);
    // A missing text key keeps the text read before it: "LoadXAxis" looks up "CSV_SECONDS" and finds 0.
    EXPECT_EQ(options.LoadXAxis, 0);
    // Missing keys with a default now hold it in the list; stored ones and text keys are left alone.
    bool flag = false;
    std::int16_t number = 0;
    // The Get calls must find the keys that SetFromVariables wrote back into the list.
    EXPECT_GE(stored.GetBoolExact("Header", flag), 0);
    EXPECT_TRUE(flag);
    EXPECT_GE(stored.GetBoolExact("LoadIgnoreEmpty", flag), 0);
    EXPECT_FALSE(flag);
    EXPECT_GE(stored.GetInt16("LoadHeaderLines", number), 0);
    EXPECT_EQ(number, -1);
    EXPECT_GE(stored.GetInt16("FieldLength", number), 0);
    EXPECT_EQ(number, 0);
    EXPECT_GE(stored.GetInt16("Precision", number), 0);
    EXPECT_EQ(number, 5);
    EXPECT_LT(stored.FindAnyIndex("LoadXAxis"), 0);
    EXPECT_LT(stored.FindAnyIndex("LoadDateFormat"), 0);

    CTVRVariables unknown;
    // A format keyword that no layout has gives layout 1. The separator is missing from this list,
    // so it returns to 0 even though TAB was read before.
    unknown.SetString("Format", "DIAGRAM");
    options.SetFromVariables(unknown);
    EXPECT_EQ(options.Format, 1);
    EXPECT_EQ(options.SaveSeparator, 0);
}

}  // namespace
