// ASCII import: texts built here for each rule, exports of this program read back, special formats,
// numbers under a German process locale, date and time rules, and hostile texts.
#include "formats/ascii_file.h"

#include "model/channel.h"
#include "model/channel_list.h"
#include "model/record.h"

#include "tests/csv_cells.h"
#include "tests/scoped_env.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Wraps a text in the byte buffer that SetText takes. An empty text makes no Append call at all.
// The size is cast to 32 bits, so every text built here stays far below 4 GiB.
CTVRByteBuffer Buffer(const std::string& text)
{
    CTVRByteBuffer buffer;
    if (!text.empty()) buffer.Append(text.data(), static_cast<std::uint32_t>(text.size()));
    return buffer;
}

// Ends every line with end, the last one too, so {"a", "b"} gives "a\r\nb\r\n". Passing "\n"
// builds LF texts from the same list.
std::string Crlf(std::initializer_list<const char*> lines, const char* end = "\r\n")
{
    std::string text;
    for (const char* line : lines) text += std::string(line) + end;
    return text;
}

// Loads text into reader, or into a local file when reader is null, and returns the code of
// ReadChannels with the given options. A failing SetText is recorded as a test failure, but the
// read still runs. Tests that set a thread count or a progress callback, or that inspect the
// file's findings afterwards, must pass their own reader.
std::int32_t Import(const std::string& text, CTVRChannelList& list, const CAsciiOptions* options = nullptr,
                    CAsciiFile* reader = nullptr)
{
    // own lives only for this call, so nothing it found can be asked for once Import returns.
    CAsciiFile own;
    CAsciiFile& file = reader != nullptr ? *reader : own;
    EXPECT_EQ(file.SetText(Buffer(text)), 0);
    return file.ReadChannels(list, options);
}

// The bytes of Python's "utf-16" codec on this machine: the byte order mark, then little-endian units.
std::string Utf16Le(std::u16string_view text)
{
    // FF FE marks little-endian order; each unit then goes low byte first, so u'A' (0x0041)
    // becomes the bytes 41 00.
    std::string bytes = "\xFF\xFE";
    // The view holds UTF-16 units, so a character beyond U+FFFF is already two units here and is
    // written as four bytes.
    for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// Takes every sample by index, invalid ones included. Comparisons of these vectors therefore also
// see the values the channel holds at its gaps.
std::vector<double> Values(const CTVRChannel& ch)
{
    std::vector<double> v;
    for (std::uint32_t i = 0; i < ch.GetCount(); ++i) v.push_back(ch.GetValueAt(i));
    return v;
}

// Same order and count as Values, so a position and a value of the same index belong to one
// sample.
std::vector<double> Positions(const CTVRChannel& ch)
{
    std::vector<double> v;
    for (std::uint32_t i = 0; i < ch.GetCount(); ++i) v.push_back(ch.GetXAt(i));
    return v;
}

// Builds the result from pointer and length rather than up to a terminator, so an embedded zero
// byte stays in it. SeparatorsOfADateText relies on this.
std::string Text(const CTVRString& s)
{
    return std::string(s.GetString(), static_cast<std::size_t>(s.GetLength()));
}

// The result of GetString is ignored; callers compare only the text that comes back in value.
std::string StringOf(const CTVRVariables& variables, const char* name)
{
    CTVRString value;
    variables.GetString(CTVRString(name), value);
    return Text(value);
}

// Returns the comment text that ReadVariables or ReadRecord collected.
std::string CommentOf(const CTVRVariables& variables)
{
    CTVRString value;
    variables.GetComment(value);
    return Text(value);
}

// Every test runs with the user locale set to German by ScopedUserLocale. TearDown puts the C
// library's process locale back to "C", because NumbersIgnoreTheProcessLocale changes it with
// setlocale and the next test must not inherit that.
class AsciiImportTest : public ::testing::Test {
protected:
    // Runs before the member m_locale is destroyed, so the process locale is reset while the
    // scoped user locale is still in force.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

private:
    // Initialised before each test body runs and held for the fixture's lifetime. The tests that
    // need English dates nest their own ScopedUserLocale inside it.
    tvr::test::ScopedUserLocale m_locale{"de_DE.UTF-8"};
};

// Two reads of a text give the same channels: names, units, kinds, positions, samples and start times.
void ExpectSameChannels(const CTVRChannelList& a, const CTVRChannelList& b, bool sameStart = true)
{
    // A count mismatch stops the comparison at once, because the loop below indexes both lists by
    // the same i.
    ASSERT_EQ(a.GetCount(), b.GetCount());
    for (std::uint32_t i = 0; i < a.GetCount(); ++i) {
        SCOPED_TRACE("channel " + std::to_string(i));
        const CTVRChannel& x = *a.GetAt(i);
        const CTVRChannel& y = *b.GetAt(i);
        EXPECT_EQ(Text(x.m_name), Text(y.m_name));
        EXPECT_EQ(Text(x.m_unit), Text(y.m_unit));
        EXPECT_EQ(x.GetXType(), y.GetXType());
        // x0 and dx are compared exactly: both reads parse the same text, so any difference is a
        // real divergence, not rounding.
        EXPECT_EQ(x.m_x0, y.m_x0);
        EXPECT_EQ(x.m_dx, y.m_dx);
        // Only the day part of the start time is compared. Callers pass false where one list has
        // no file time to start from.
        if (sameStart) {
            EXPECT_EQ(x.m_startTime.days, y.m_startTime.days);
        }
        // The value texts are compared in order, so the indexes that text samples hold must agree
        // as well as the texts themselves.
        ASSERT_EQ(x.GetValueTextCount(), y.GetValueTextCount());
        for (std::uint32_t k = 0; k < x.GetValueTextCount(); ++k) {
            EXPECT_EQ(Text(x.GetValueText(k)), Text(y.GetValueText(k))) << "value text " << k;
        }
        // Counts are asserted before the sample loop, which indexes both channels with the same k.
        ASSERT_EQ(x.GetCount(), y.GetCount());
        EXPECT_EQ(Positions(x), Positions(y));
        for (std::uint32_t k = 0; k < x.GetCount(); ++k) {
            const double u = x.GetValueAt(k), v = y.GetValueAt(k);
            // NaN never equals NaN, so two NaNs at one index count as the same sample; a NaN
            // against a number still fails the assertion.
            if (!(std::isnan(u) && std::isnan(v))) {
                ASSERT_EQ(u, v) << "sample " << k;
            }
        }
    }
}

// Gives the header and then row(0) to row(n - 1), each followed by end; Rows("t,v", 2, f) with
// f(i) = "i,i" gives "t,v\n0,0\n1,1\n".
std::string Rows(const char* header, int n, const std::function<std::string(int)>& row,
                 const char* end = "\n")
{
    std::string text = std::string(header) + end;
    for (int i = 0; i < n; ++i) text += row(i) + end;
    return text;
}

// printf-style formatting into 160 bytes; snprintf cuts longer output to 159 characters. The
// arguments go through a C variadic call, so %s needs a const char*, not a std::string.
std::string Format(const char* format, auto... args)
{
    char line[160];
    std::snprintf(line, sizeof line, format, args...);
    return line;
}

// The cells of CSV texts (each with its separator) as Python's csv module reads them, each told as Python
// takes it: "N" and the shortest text of its float, "D" and the seconds of an ISO date and time since
// 1970, "T" and the text (a line break in it as 0x1E), or "B" for a blank cell or a NaN. One run of Python
// for all of them: it takes a while to start.
std::vector<tvr::test::CsvCells> PythonCsvCells(const std::vector<std::pair<std::string, char>>& texts)
{
    // Each text goes to its own numbered file in a temporary directory, written in binary so its
    // line ends and bytes reach Python exactly as built.
    tvr::test::TempDir dir;
    std::string arguments;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string path = dir.Path() + "/" + std::to_string(i) + ".csv";
        std::ofstream(path, std::ios::binary) << texts[i].first;
        // Path and separator alternate, each in single quotes for the shell; the script pairs them
        // again through argv[1::2] and argv[2::2]. A tab separator passes as the tab itself.
        arguments += " '" + path + "' '" + std::string(1, texts[i].second) + "'";
    }
    // For each file the script prints the names, then one line per row of tagged cells, fields
    // joined by 0x1F, then a line holding only 0x1D. It opens with utf-8-sig, so a UTF-8 byte
    // order mark never reaches a name. float is tried before fromisoformat, so "nan" becomes B and
    // "1e3" becomes N; only cells that float refuses are tried as dates.
    const std::string script =
        "import csv, datetime, sys\n"
        "def cell(c):\n"
        "  if not c.strip(): return 'B'\n"
        "  try:\n"
        "    v = float(c)\n"
        "    return 'B' if v != v else 'N' + repr(v)\n"
        "  except ValueError:\n"
        "    pass\n"
        "  try:\n"
        "    return 'D' + repr((datetime.datetime.fromisoformat(c) - datetime.datetime(1970, 1, "
        "1)).total_seconds())\n"
        "  except ValueError:\n"
        "    return 'T' + c.replace(chr(10), chr(30))\n"
        "for path, sep in zip(sys.argv[1::2], sys.argv[2::2]):\n"
        "  rows = csv.reader(open(path, newline='', encoding='utf-8-sig'), delimiter=sep)\n"
        "  names = next(rows)\n"
        "  print(chr(31).join(n.replace(chr(10), chr(30)) for n in names))\n"
        "  for r in rows: print(chr(31).join(cell(c) for c in r))\n"
        "  print(chr(29))\n";
    // The script stands inside double quotes and holds only single quotes, so the shell passes it
    // as one argument. PYTHONIOENCODING makes the output UTF-8 whatever the process locale is.
    const std::string command = "PYTHONIOENCODING=utf-8 python3 -c \"" + script + "\"" + arguments;
    std::string out;
    // If popen fails, out stays empty and the count check below reports the failure.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        // Reads until fread returns 0, at the end of the output or on an error.
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
        EXPECT_EQ(::pclose(pipe), 0);
    }
    std::vector<tvr::test::CsvCells> files;
    // Cuts the output at each line of 0x1D. The slice also leaves out the line end before it (end
    // - from - 1), so the last row carries no trailing line end. For "a\x1Fb\n\x1D\n": end is 4,
    // the slice is "a\x1Fb", and the next search starts at 6.
    for (std::size_t from = 0, end; (end = out.find("\x1d\n", from)) != std::string::npos; from = end + 2) {
        tvr::test::CsvCells rows = tvr::test::UnitSeparatedRows(out.substr(from, end - from - 1));
        for (auto& row : rows)
            for (std::string& c : row) std::replace(c.begin(), c.end(), '\x1e', '\n');
        files.push_back(std::move(rows));
    }
    EXPECT_EQ(files.size(), texts.size());
    // Resized so callers can index by case even when Python printed fewer files; the missing
    // entries are empty and fail the first ASSERT in ExpectColumnsAsPythonReadsThem.
    files.resize(texts.size());
    return files;
}

// The import reads every column as Python's csv module reads it: a column of mostly numbers is a channel
// of those numbers at their rows (another cell of it is no sample), any other column a channel of its
// texts at their rows; names are those of the first line. A first column of rising numbers may become
// the rows' positions instead; a first column of times does; a row without its position has no sample.
// ASCII texts of one header line.
void ExpectColumnsAsPythonReadsThem(const std::string& text, const tvr::test::CsvCells& rows,
                                    CAsciiFile& file)
{
    // A name row and at least one data row are needed, because rows[1] decides below whether the
    // first column holds times.
    ASSERT_GE(rows.size(), 2u);
    const std::vector<std::string>& names = rows[0];
    CTVRChannelList list;
    // Reads with the caller's file, so the thread count set on it applies to this read.
    ASSERT_EQ(Import(text, list, nullptr, &file), 0);
    // Channels are looked up by name, not by index, because the first column may become the axis.
    // With two channels of one name, the first is found.
    const auto channelNamed = [&](const std::string& name) -> const CTVRChannel* {
        for (std::uint32_t i = 0; i < list.GetCount(); ++i)
            if (Text(list.GetAt(i)->m_name) == name) return list.GetAt(i);
        return nullptr;
    };
    // Where each row's samples stand (NaN: nowhere): at its row, or at the first column's number when
    // that column is the x axis, or at its time's seconds from the earliest time in a first column of
    // times.
    std::vector<double> rowPositions;
    // The default places the first data row (rows[1]) at 0, the next at 1, and so on.
    for (std::size_t r = 1; r < rows.size(); ++r) rowPositions.push_back(static_cast<double>(r - 1));
    // Only N and D cells carry a number after their tag; any other cell gives NaN, which marks a
    // row without a place.
    const auto firstColumnNumber = [&](std::size_t r) {
        double v = std::numeric_limits<double>::quiet_NaN();
        if (rows[r][0][0] == 'N' || rows[r][0][0] == 'D')
            std::from_chars(rows[r][0].data() + 1, rows[r][0].data() + rows[r][0].size(), v);
        return v;
    };
    // The first data cell alone decides whether the first column is read as times; that choice
    // then holds for every row.
    const bool times = rows[1][0][0] == 'D';
    if (times) {
        // The earliest time, not the first, is the origin, so times written backwards still get
        // positions from 0 upward. Rows whose time is missing are skipped here, and their
        // positions stay NaN after the subtraction below.
        double earliest = std::numeric_limits<double>::infinity();
        for (std::size_t r = 1; r < rows.size(); ++r)
            if (!std::isnan(firstColumnNumber(r))) earliest = std::min(earliest, firstColumnNumber(r));
        for (std::size_t r = 1; r < rows.size(); ++r) rowPositions[r - 1] = firstColumnNumber(r) - earliest;
    } else if (channelNamed(names[0]) == nullptr) {
        // The first column is the x axis: a row without its number has no place.
        for (std::size_t r = 1; r < rows.size(); ++r) rowPositions[r - 1] = firstColumnNumber(r);
    }
    std::size_t channels = 0;
    for (std::size_t col = 0; col < names.size(); ++col) {
        SCOPED_TRACE("column " + names[col]);
        // A column with more number cells than text cells is expected as a number channel; a tie
        // makes it a text channel. Blank and date cells count as neither.
        std::size_t numbers = 0, texts = 0;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            // A row shorter than this column counts as a blank cell.
            const char kind = col < rows[r].size() ? rows[r][col][0] : 'B';
            numbers += kind == 'N' ? 1 : 0;
            texts += kind == 'T' ? 1 : 0;
        }
        const CTVRChannel* ch = channelNamed(names[col]);
        // A first column of times is the time axis and never a channel of its own.
        if (col == 0 && times) {
            EXPECT_EQ(ch, nullptr);
        }
        // The first column is checked no further when it is the X axis or a time axis.
        if (col == 0 && (ch == nullptr || times)) continue;
        // A column of only blanks, or of only dates outside the first column, is expected to give
        // no channel and is not counted.
        if (numbers + texts == 0) continue;
        ASSERT_NE(ch, nullptr);
        // Counts the channels the columns call for; the last check compares this count with the
        // list.
        ++channels;
        std::vector<double> wantAt, gotAt;
        std::vector<std::string> want, got;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const std::string cell = col < rows[r].size() ? rows[r][col] : "B";
            // A cell gives no sample when it is blank, when it is a text in a number column, or
            // when its row has no place.
            if (cell[0] == 'B' || (cell[0] == 'T' && numbers > texts) || std::isnan(rowPositions[r - 1]))
                continue;
            wantAt.push_back(rowPositions[r - 1]);
            if (cell[0] == 'N') {
                double v = 0.0;
                std::from_chars(cell.data() + 1, cell.data() + cell.size(), v);
                // Numbers are printed with %.17g on both sides, so they compare by their exact
                // double value while number and text columns share one vector of strings.
                want.push_back(Format("%.17g", v));
            } else {
                want.push_back(cell.substr(1));
            }
        }
        // A channel's samples ascend in time, also from times written backwards.
        std::vector<std::size_t> order(wantAt.size());
        // stable_sort keeps rows of equal positions in file order.
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return wantAt[a] < wantAt[b]; });
        std::vector<double> sortedAt;
        std::vector<std::string> sorted;
        for (const std::size_t k : order) {
            sortedAt.push_back(wantAt[k]);
            sorted.push_back(want[k]);
        }
        wantAt.swap(sortedAt);
        want.swap(sorted);
        for (std::uint32_t k = 0; k < ch->GetCount(); ++k) {
            // An invalid sample is a gap that the channel keeps on its grid; it is skipped, like a
            // blank cell on the Python side.
            if (ch->IsInvalidAt(k)) continue;
            gotAt.push_back(ch->GetXAt(k));
            // In a text channel each sample value is an index into the value texts and is turned
            // back into its text.
            got.push_back(numbers > texts ? Format("%.17g", ch->GetValueAt(k))
                                          : Text(ch->GetTextForValue(ch->GetValueAt(k))));
        }
        EXPECT_EQ(gotAt, wantAt);
        EXPECT_EQ(got, want);
    }
    // The import makes no channels beyond those the columns call for.
    EXPECT_EQ(list.GetCount(), channels);
}
}  // namespace

// A big text is read on several threads, each a run of its lines; what comes of it is what the reading
// thread alone makes of the same text, for every kind of file, also those the threads leave to it.
TEST_F(AsciiImportTest, ReadOnSeveralThreadsAsOnOne)
{
    struct Case {
        const char* name;
        std::string text;
    };
    // Each case is a text of at least 60 rows, so the three threads of the second read each get a
    // run of lines.
    const Case cases[] = {
        {"numbers", Rows("t,a,b", 60, [](int i) { return Format("%d,%.3f,%.2f", i, i * 0.5, -i * 1.25); })},
        {"decimal commas, CRLF",
         Rows(
             "Zeit;Wert", 60, [](int i) { return Format("%d,5;-%d,25", i, i); }, "\r\n")},
        {"gaps, missing values, short rows", Rows("t,a,b", 60,
                                                  [](int i) {
                                                      // i % 7 == 3 is tested first, so row 38, which also
                                                      // has i % 11 == 5, gets the blank cell and NaN, not
                                                      // the short row.
                                                      if (i % 7 == 3) return Format("%d,,NaN", i);
                                                      if (i % 11 == 5) return Format("%d,1", i);
                                                      return Format("%d,%d,%d", i, i * 2, i * 3);
                                                  })},
        {"a column that ends early",
         Rows("t,a,b", 60, [](int i) { return i < 25 ? Format("%d,1,%d", i, i) : Format("%d,1", i); })},
        {"a blank first cell",
         Rows("t,a,b", 60, [](int i) { return i == 0 ? "0,,1" : Format("%d,2,%d", i, i); })},
        {"ISO dates and times",
         Rows("time,v", 90, [](int i) { return Format("2026-01-05 10:%02d:%02d,%d.5", i / 60, i % 60, i); })},
        {"German date and time in two columns, over midnight",
         Rows("Datum;Zeit;Wert", 90,
              [](int i) {
                  // s starts 60 s before midnight (86340 = 86400 - 60), so the rows from i = 60 on
                  // fall on the 6th. For example, i = 60 gives s = 86400, date 06.01.2026 and time
                  // 00:00:00,5.
                  const int s = 86340 + i;
                  return Format("%02d.01.2026;%02d:%02d:%02d,5;%d,5", 5 + s / 86400, s / 3600 % 24,
                                s / 60 % 60, s % 60, i);
              })},
        // The first row's numbers (1, 1, 2026) rate as other kinds than all rows' do (days up to 23).
        {"days that pass 12 further down",
         Rows("time,v", 90,
              [](int i) { return Format("%02d/01/2026 10:%02d:%02d,%d", 1 + i / 4, i % 60, i % 7, i); })},
        // 00:00.5 rates its first number as the hour, all rows (up to 44:...) as the minute.
        {"minutes and seconds",
         Rows("t,v", 90, [](int i) { return Format("%02d:%02d.5,%d", i / 2, (i * 7) % 60, i); })},
        // 97 ... 99, 0: the years from the 0 on are of the next century; 1, 0, 99, 98: of the one before.
        {"two-digit years over a century",
         Rows("Datum;Wert", 60,
              [](int i) { return Format("%02d.01.%02d 10:00:00;%d", 1 + i % 28, (97 + i / 15) % 100, i); })},
        {"two-digit years back over a century",
         Rows("Datum;Wert", 60,
              [](int i) { return Format("%02d.01.%02d 10:00:00;%d", 1 + i % 28, (101 - i / 15) % 100, i); })},
        {"a row without its time", Rows("time,v", 60,
                                        [](int i) {
                                            // Row 33 holds a date without its time of day, in a
                                            // column of full times.
                                            return i == 33 ? std::string("2026-01-05,1")
                                                           : Format("2026-01-05 10:00:%02d,%d", i, i);
                                        })},
        {"a row without its time among full rows",
         Rows("time,v,w", 60,
              [](int i) {
                  // Row 33 has a blank first cell, so its two values have no time.
                  return i == 33 ? std::string(",33,-33") : Format("2026-01-05 10:00:%02d,%d,%d", i, i, -i);
              })},
        {"times of day over midnight", Rows("t,v", 90,
                                            [](int i) {
                                                // Two seconds apart, starting at 23:59:00; i = 30
                                                // gives s = 0, midnight, and the times of day begin
                                                // again from 00:00:00.
                                                const int s = (86340 + 2 * i) % 86400;
                                                return Format("%02d:%02d:%02d,%d", s / 3600, s / 60 % 60,
                                                              s % 60, i);
                                            })},
        {"times of day back over midnight", Rows("t,v", 90,
                                                 [](int i) {
                                                     // Two seconds apart, going back from 00:01:00; i =
                                                     // 30 gives midnight and i = 31 gives 23:59:58.
                                                     const int s = (86400 + 60 - 2 * i) % 86400;
                                                     return Format("%02d:%02d:%02d,%d", s / 3600, s / 60 % 60,
                                                                   s % 60, i);
                                                 })},
        {"twelve-hour times over noon and midnight",
         Rows("Time,Value", 90,
              [](int i) {
                  // Starts 30 s before noon (43170 s), 1000 s apart. For example, i = 0 gives
                  // "1/15/2026 11:59:30 AM", and i = 44 gives 87170 s, so the 16th at 770 s,
                  // "12:12:50 AM".
                  const int s = (43170 + 1000 * i) % 86400;
                  // The hours 0 and 12 are both shown as 12, the hour before 1 in the twelve-hour
                  // clock.
                  const int h = s / 3600 % 12 == 0 ? 12 : s / 3600 % 12;
                  return Format("1/%d/2026 %d:%02d:%02d %s,%d", 15 + (43170 + 1000 * i) / 86400, h,
                                s / 60 % 60, s % 60, s < 43200 ? "AM" : "PM", i);
              })},
        {"a blank date in a column of its own",
         Rows("Datum;Zeit;Wert", 60,
              [](int i) {
                  // Row 20 has a blank date cell while its time and value stand in their own
                  // columns.
                  return i == 20 ? std::string(";10:00:20;20") : Format("05.01.2026;10:00:%02d;%d", i, i);
              })},
        {"a stray text cell",
         Rows("t,v", 60, [](int i) { return i == 17 ? std::string("17,abc") : Format("%d,%d", i, i); })},
        {"more columns further down",
         Rows("t,v", 60,
              [](int i) { return i < 30 ? Format("%d,%d", i, i) : Format("%d,%d,%d", i, i, -i); })},
        // pandas' zone-aware times over the change to summer time: instants one second apart.
        {"zones over the change to summer time",
         Rows("time,v", 60,
              [](int i) {
                  // UTC seconds from 3590 on; local time is one hour ahead before 3600 and two
                  // hours from then on. So i = 9 gives 01:59:59+01:00 and i = 10 gives
                  // 03:00:00+02:00, one second later.
                  const int utc = 3590 + i;
                  const int local = utc + (utc < 3600 ? 3600 : 7200);
                  return Format("2026-03-29 %02d:%02d:%02d%s,%d", local / 3600, local / 60 % 60, local % 60,
                                utc < 3600 ? "+01:00" : "+02:00", i);
              })},
        {"ISO times in UTC",
         Rows("time,v", 60, [](int i) { return Format("2026-01-05T10:00:%02dZ,%d", i, i); })},
        {"a row without its zone",
         Rows("time,v", 60,
              [](int i) { return Format("2026-01-05 10:00:%02d%s,%d", i, i == 30 ? "" : "+0100", i); })},
        // A logger's rows between blanks, its date and time two fields.
        {"blanks between the fields", Rows("Datum Zeit T1 T2", 60,
                                           [](int i) {
                                               // %6.2f pads to six characters, so the number of
                                               // blanks between fields varies. Every ninth row from
                                               // row 4 has a negative last value.
                                               return Format("05.01.2026  10:00:%02d %6.2f  %d", i, i * 0.25,
                                                             i % 9 == 4 ? -i : i);
                                           })},
        {"blanks, rows of fewer values ending in a blank",
         Rows("t a b", 60,
              [](int i) { return i % 5 == 2 ? Format("%d %d ", i, i) : Format(" %d %d %d", i, i, i); })},
        {"blanks, the first row ending in one",
         Rows("t a b", 60, [](int i) { return Format("%d %d %d ", i, i, i); })},
        // A spreadsheet's names in quotes, one holding the separator and a line break.
        {"quoted names", Rows("\"Zeit [s]\";\"Temperatur; \xD6l\n[\xB0"
                              "C]\";\"Kraft \"\"F\"\" [N]\"",
                              60, [](int i) { return Format("%d;%d,5;-%d,25", i, i, i); })},
        {"a quoted cell in the rows",
         Rows("\"t\",\"v\"", 60,
              [](int i) { return i == 41 ? std::string("41,\"4\n1\"") : Format("%d,%d", i, i); })},
        {"a number in a date column", Rows("time,v", 60,
                                           [](int i) {
                                               return i == 40 ? std::string("12.5,1")
                                                              : Format("2026-01-05 10:00:%02d,%d", i, i);
                                           })},
        // Python's csv module with QUOTE_ALL, a spreadsheet's quoted decimal commas.
        {"quoted numbers",
         Rows(
             "\"t\",\"v\"", 60, [](int i) { return Format("\"%d\",\"%d.5\"", i, -i); }, "\r\n")},
        {"quoted decimal commas and a quoted empty cell",
         Rows(
             "\"Zeit\";\"Wert\"", 60,
             [](int i) { return i == 7 ? std::string("\"7\";\"\"") : Format("\"%d,5\";\"-%d,25\"", i, i); })},
        // A logger's state column, as Python's csv module writes it with QUOTE_NONNUMERIC.
        {"a column of texts", Rows("\"t\",\"v\",\"state\"", 60,
                                   [](int i) {
                                       // Since 7 % 6 == 1, i * 7 % 6 equals i % 6, so the rows
                                       // cycle through all six: quoted texts, one holding the
                                       // separator, an empty cell, a bare number and nan.
                                       static const char* const kStates[] = {
                                           "\"ok\"", "\"on, heating\"", "", "\"Heizung aus\"", "12", "nan"};
                                       return Format("%d,%d.5,%s", i, i, kStates[i * 7 % 6]);
                                   })},
        {"a column of more texts than a table keeps",
         Rows("t,id", 150, [](int i) { return Format("%d,id%d", i, i % 120); })},
        {"a text above the numbers of its column",
         Rows("t,v", 60,
              [](int i) { return i < 30 ? Format("%d,", i) : Format("%d,%s", i, i == 30 ? "x" : "1"); })},
    };
    // The texts the threads leave to the reading thread alone.
    static constexpr std::string_view kReadAlone[] = {
        "more columns further down", "a row without its zone", "a number in a date column",
        "a column of more texts than a table keeps", "a text above the numbers of its column"};
    // Each case is read by a file with one thread and by one with three; the return code, the
    // channels and the file's findings must agree.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannelList one, several;
        CAsciiFile alone, shared;
        // With 1 only the reading thread works, which the check on RowsReadByWorkers below
        // confirms.
        alone.SetRowWork(1);
        shared.SetRowWork(3);
        // The bar never goes back, also where the threads' read gives way to a second read.
        std::vector<double> told;
        // Records every fraction reported and returns true so the read goes on.
        shared.SetProgress([&told](double fraction) {
            told.push_back(fraction);
            return true;
        });
        const std::int32_t r = Import(c.text, one, nullptr, &alone);
        EXPECT_EQ(Import(c.text, several, nullptr, &shared), r);
        ExpectSameChannels(one, several);
        // The fractions never fall, even where the threads' read is dropped and read again, and
        // the last is at most 1.
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end())) << ::testing::PrintToString(told);
        EXPECT_LE(told.empty() ? 0.0 : told.back(), 1.0);
        // Both files must find the same date and time columns and the same X column.
        EXPECT_EQ(alone.GetDateTimeColumns(), shared.GetDateTimeColumns());
        EXPECT_EQ(alone.GetXColumn(), shared.GetXColumn());
        EXPECT_FALSE(alone.RowsReadByWorkers());
        // The three-thread file is expected to have read by workers exactly for the cases not
        // listed in kReadAlone.
        EXPECT_EQ(shared.RowsReadByWorkers(), std::find(std::begin(kReadAlone), std::end(kReadAlone),
                                                        std::string_view(c.name)) == std::end(kReadAlone));
    }
    // A cancel before the threads begin stops the read with nothing in the list.
    for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
        CAsciiFile file;
        file.SetRowWork(threads);
        int reports = 0;
        // The first call makes reports 1 and returns false, so the read stops at its first report;
        // reports staying at 1 shows that no later report came.
        file.SetProgress([&reports](double) { return ++reports > 1; });
        CTVRChannelList list;
        EXPECT_EQ(Import(cases[0].text, list, nullptr, &file), CAsciiFile::kErrCancelled);
        EXPECT_EQ(list.GetCount(), 0u);
        EXPECT_EQ(reports, 1);
    }
}

// A file is read from the disk in pieces (its bytes mapped, the part up to its last non-ASCII character
// converted): the channels are those of the same bytes read from memory, texts in the program's
// characters.
TEST_F(AsciiImportTest, FilesFromTheDiskAsFromMemory)
{
    // 9000 rows under a header whose unit is written in UTF-8; the row umlautRow holds a place
    // name with a UTF-8 character, and -1 keeps every row ASCII.
    const auto data = [](int n, int umlautRow) {
        return Rows(
            "t,Temperatur [\xC2\xB0"
            "C],Ort",
            n, [umlautRow](int i) {
                return Format("%d,%.4f,%s", i, 20.0 + i * 1e-3, i == umlautRow ? "M\xC3\xBCnchen" : "Berlin");
            });
    };
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"ASCII", Rows("t,v", 9000, [](int i) { return Format("%d,%d", i, i % 97); })},
        {"byte order mark",
         "\xEF\xBB\xBF" + Rows("t,v", 9000, [](int i) { return Format("%d,%d", i, i % 97); })},
        {"UTF-8 in the header", data(9000, -1)},
        {"UTF-8 in the middle of the data", data(9000, 4500)},
        {"UTF-8 near the end", data(9000, 8999)},
        {"Windows-1252", Rows("t,Temperatur [\xB0"
                              "C]",
                              9000, [](int i) { return Format("%d,%d", i, i % 97); })},
    };
    // Every case writes the same file name, and ofstream truncates it each time.
    tvr::test::TempDir dir;
    // UTF-16 as Python's "utf-16" codec writes it (either byte order), decoded in pieces of 4 MiB: a
    // character of two units across the end of the first piece.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // All four pairings of byte order and mark.
    for (const auto& [bigEndian, mark] :
         {std::pair{false, true}, std::pair{true, true}, std::pair{false, false}, std::pair{true, false}}) {
        std::u16string u = u"t,Name\n";
        const auto ascii = [&u](const std::string& t) { u.append(t.begin(), t.end()); };
        // kPairAt units take 4 MiB minus 2 bytes, so counted after the mark, the first unit of
        // U+1F600 takes the last two bytes of the first 4 MiB and its second unit the next two.
        constexpr std::size_t kPairAt = ((std::size_t{4} << 20) - 2) / 2;  // units after the mark
        int i = 0;
        while (u.size() < kPairAt - 40) ascii(Format("%d,Berlin\n", i++));
        ascii(Format("%d,M", i++));
        while (u.size() < kPairAt) u += u'x';
        u += u"\U0001F600\u00FC\n";
        // 100 rows after the pair, so the decoding of the second piece is checked on many names.
        for (int k = 0; k < 100; ++k) {
            ascii(Format("%d,K", i++));
            u += u"\u00F6ln\n";
        }
        // Without the mark the bytes give no hint of their order, yet both orders must read alike.
        std::string bytes = !mark ? "" : bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (const char16_t c : u) {
            const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
            bytes += bigEndian ? high : low;
            bytes += bigEndian ? low : high;
        }
        all.push_back(
            {mark ? (bigEndian ? "UTF-16, big-endian" : "UTF-16")
                  : (bigEndian ? "UTF-16, big-endian, without its mark" : "UTF-16, without its mark"),
             bytes});
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path() + "/data.csv";
        std::ofstream(path, std::ios::binary) << c.text;
        CAsciiFile disk, memory;
        // The disk read goes through OpenRead; the memory read takes the same bytes through
        // SetText.
        ASSERT_EQ(disk.OpenRead(CTVRString(path.c_str())), 0);
        CTVRChannelList fromDisk, fromMemory;
        ASSERT_EQ(disk.ReadChannels(fromDisk, nullptr), 0);
        ASSERT_EQ(Import(c.text, fromMemory, nullptr, &memory), 0);
        // A text from memory has no file time to start at.
        ExpectSameChannels(fromDisk, fromMemory, false);
        // Both ways give the same text length, so the pieces decode to the same text as the whole.
        EXPECT_EQ(disk.GetTextLength(), memory.GetTextLength());
        // The UTF-8 cases and the Windows-1252 case alike must give the unit as the byte 0xB0
        // followed by C.
        if (std::string_view(c.name).find("UTF-8 in") == 0 || c.text.find('\xB0') != std::string::npos) {
            ASSERT_GE(fromDisk.GetCount(), 1u);
            EXPECT_EQ(Text(fromDisk.GetAt(0)->m_unit),
                      "\xB0"
                      "C");
        }
        if (std::string_view(c.name).find("UTF-16") == 0) {
            // The names, over t as their X axis.
            ASSERT_EQ(fromDisk.GetCount(), 1u);
            const CTVRChannel& a = *fromDisk.GetAt(0);
            const CTVRChannel& b = *fromMemory.GetAt(0);
            // The last 102 samples reach back past the row that holds the pair. Each sample value
            // is an index into the value texts, so the texts are compared, not the indexes.
            for (std::uint32_t k = a.GetCount() - 102; k < a.GetCount(); ++k)
                EXPECT_EQ(Text(a.GetValueText(static_cast<std::uint32_t>(a.GetValueAt(k)))),
                          Text(b.GetValueText(static_cast<std::uint32_t>(b.GetValueAt(k)))));
            EXPECT_EQ(Text(a.GetValueText(static_cast<std::uint32_t>(a.GetValueAt(a.GetCount() - 1)))),
                      "K\xF6ln");
        }
        // Row 4500's place name must come through the UTF-8 decoding in the middle of the data.
        if (std::string_view(c.name).find("in the middle") != std::string::npos) {
            ASSERT_EQ(fromDisk.GetCount(), 2u);
            const CTVRChannel& town = *fromDisk.GetAt(1);
            EXPECT_EQ(Text(town.GetValueText(static_cast<std::uint32_t>(town.GetValueAt(4500)))),
                      "M\xFCnchen");
        }
    }
}

namespace {

// ---------------------------------------------------------------------------------------------------
// this program's exports

TEST_F(AsciiImportTest, ExportsReadBack)
{
    // Two channels of six samples 0.5 s apart from the same start; only the first has a group, and
    // the second's values lie 1 above the first's.
    CTVRChannelList source;
    for (int c = 0; c < 2; ++c) {
        CTVRChannel& ch = *source.GetAt(static_cast<std::uint32_t>(source.AddNew()));
        ch.m_name = c == 0 ? "Temp" : "Press";
        ch.m_group = c == 0 ? "Oven" : "";
        ch.m_unit = c == 0 ? "C" : "bar";
        ch.m_startTime = CTVRTime(2023, 3, 15, 10, 0, 0.0);
        ch.m_dx = 0.5;
        for (int i = 0; i < 6; ++i) ch.AppendValue(1.25 * i + c, false, 1);
    }
    struct Case {
        const char* name;
        std::int32_t separator;
        char expected;
    };
    const Case cases[] = {{"comma", CAsciiOptions::kSeparatorComma, ','},
                          {"semicolon and decimal commas", CAsciiOptions::kSeparatorSemicolon, ';'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAsciiOptions options;
        options.SaveSeparator = c.separator;
        options.FractionTime = 1;
        CAsciiFile writer;
        // The writer writes into memory; GetBuffer then hands over the written bytes for the
        // reader.
        ASSERT_EQ(writer.OpenMemory(), 0);
        ASSERT_EQ(writer.WriteChannels(source, options), 0);
        CTVRByteBuffer written;
        writer.GetBuffer(written);

        CAsciiFile reader;
        ASSERT_EQ(reader.SetText(written), 0);
        CTVRChannelList list;
        ASSERT_EQ(reader.ReadChannels(list, nullptr), 0);
        // The reader must find the export's CR LF line end, its separator and its three header
        // lines.
        EXPECT_EQ(Text(reader.GetLineEnd()), "\r\n");
        EXPECT_EQ(reader.GetSeparator(), c.expected);
        EXPECT_EQ(reader.GetHeaderLength(), 3);
        ASSERT_EQ(list.GetCount(), 2u);
        for (std::uint32_t i = 0; i < 2; ++i) {
            const CTVRChannel& in = *list.GetAt(i);
            const CTVRChannel& out = *source.GetAt(i);
            EXPECT_EQ(Text(in.m_name), Text(out.m_name));
            EXPECT_EQ(Text(in.m_unit), Text(out.m_unit));
            EXPECT_EQ(Text(in.m_group), Text(out.m_group));
            EXPECT_EQ(in.GetXType(), CTVRChannel::kXT);
            EXPECT_DOUBLE_EQ(in.GetXDelta(), 0.5);
            EXPECT_TRUE(in.GetFirstSampleTime() == out.GetFirstSampleTime());
            std::vector<double> expected = Values(out);
            std::vector<double> got = Values(in);
            ASSERT_EQ(got.size(), expected.size());
            // The values pass through their text in the file, so they are compared within 1e-9.
            for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], expected[k], 1e-9);
        }
    }
}

// Every layout with columns, in both languages' dates and separators, reads back to the channels it
// was written from: names holding the separators and quotes, units, groups where the layout writes them,
// values and times.
TEST_F(AsciiImportTest, EveryLayoutReadsBack)
{
    // Repeats a 14-character piece holding semicolon, quotes and comma until the name has 255
    // characters.
    std::string longName;
    while (longName.size() < 255) longName += "Kanal; \"a\", b ";
    longName.resize(255);
    CTVRChannelList source;
    // The second name points into longName, which lives until the end of the test.
    const char* const names[] = {"Kraft; \"links\", 1", longName.c_str()};
    for (int c = 0; c < 2; ++c) {
        CTVRChannel& ch = *source.GetAt(static_cast<std::uint32_t>(source.AddNew()));
        ch.m_name = names[c];
        ch.m_group = c == 0 ? "Pr\xFC"
                              "fstand; 2"
                            : "";
        ch.m_unit = c == 0 ? "N"
                           : "\xB0"
                             "C";
        ch.m_startTime = CTVRTime(2023, 3, 15, 10, 0, 0.0);
        ch.m_dx = 0.5;
        // 1.25 * i - 2c gives short binary fractions, so Values below can compare exactly after
        // the text round trip.
        for (int i = 0; i < 6; ++i) ch.AppendValue(1.25 * i - 2.0 * c, false, 1);
    }
    struct Layout {
        const char* name;
        std::int32_t format;
        bool groups;
        bool absoluteTime;
        bool names = true;
        std::int16_t fieldLength = 0;
    };
    const Layout layouts[] = {
        {"date and time columns", CAsciiOptions::kFormatCsvTime, true, true},
        {"date-time column", CAsciiOptions::kFormatCsvDateTime, true, true},
        {"header block", CAsciiOptions::kFormatHeaderBlock, false, true},
        {"block data", CAsciiOptions::kFormatBData, false, true},
        {"relative seconds", CAsciiOptions::kFormatCsvSeconds, true, false},
        // No names: the channels are named by their place.
        {"fixed-width text", CAsciiOptions::kFormatText, false, true, false, 10},
        {"fixed-width text, values touching", CAsciiOptions::kFormatText, false, true, false, 0},
    };
    struct Language {
        const char* locale;
        std::int32_t separator;
    };
    const Language languages[] = {{"de_DE.UTF-8", CAsciiOptions::kSeparatorSemicolon},
                                  {"en_US.UTF-8", CAsciiOptions::kSeparatorComma}};
    for (const Language& language : languages) {
        // Sets the user locale for this language's layouts only; the fixture's German locale is
        // back in force after the loop body.
        tvr::test::ScopedUserLocale locale(language.locale);
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(std::string(language.locale) + ", " + layout.name);
            CAsciiOptions options;
            options.Format = layout.format;
            options.SaveSeparator = language.separator;
            options.FractionTime = 1;
            options.FieldLength = layout.fieldLength;
            CAsciiFile writer;
            ASSERT_EQ(writer.OpenMemory(), 0);
            ASSERT_EQ(writer.WriteChannels(source, options), 0);
            CTVRByteBuffer written;
            writer.GetBuffer(written);

            CAsciiFile reader;
            ASSERT_EQ(reader.SetText(written), 0);
            CTVRChannelList list;
            // On failure the written text is printed, so the layout that did not read back can be
            // seen.
            ASSERT_EQ(reader.ReadChannels(list, nullptr), 0)
                << std::string(reinterpret_cast<const char*>(written.GetData()), written.GetSize());
            ASSERT_EQ(list.GetCount(), 2u)
                << std::string(reinterpret_cast<const char*>(written.GetData()), written.GetSize());
            for (std::uint32_t i = 0; i < 2; ++i) {
                const CTVRChannel& in = *list.GetAt(i);
                const CTVRChannel& out = *source.GetAt(i);
                if (layout.names) {
                    EXPECT_EQ(Text(in.m_name), Text(out.m_name));
                    EXPECT_EQ(Text(in.m_unit), Text(out.m_unit));
                } else {
                    // Without names the channels are numbered from 1 by their place.
                    EXPECT_EQ(Text(in.m_name), std::to_string(i + 1));
                }
                if (layout.groups) {
                    EXPECT_EQ(Text(in.m_group), Text(out.m_group));
                }
                EXPECT_EQ(Values(in), Values(out));
                // Every layout must keep the 0.5 s step; the absolute start is checked only where
                // the layout writes one.
                EXPECT_DOUBLE_EQ(in.GetXDelta(), 0.5);
                if (layout.absoluteTime) {
                    EXPECT_TRUE(in.GetFirstSampleTime() == out.GetFirstSampleTime())
                        << Text(in.GetFirstSampleTime().FormatLocaleDateTime());
                }
            }
        }
    }
}

// A fixed-width text (date line, then per row a time line and a line of values) is read only where
// every value can be placed in its channel for certain; any other is refused whole, never read with a
// value in another channel or two values run together.
TEST_F(AsciiImportTest, FixedWidthValuesArePlacedOrRefused)
{
    struct Case {
        const char* name;
        std::vector<const char*> valueLines;  // one per row; rows one second apart
        std::int32_t result;
        std::vector<std::vector<double>> channels;
        double step = 1.0;                    // every channel's
        std::vector<double> starts = {0, 0};  // each channel's first row, in seconds after 10:00:00
    };
    const Case cases[] = {
        {"right-aligned in fields of 8",
         {"   1.000  22.250", "  -2.500   0.125"},
         0,
         {{1.0, -2.5}, {22.25, 0.125}}},
        {"decimals part values that touch", {"1.00022.250", "2.000-3.500"}, 0, {{1.0, 2.0}, {22.25, -3.5}}},
        {"whole numbers in fields of 4", {"   1  22", "  -3 100"}, 0, {{1, -3}, {22, 100}}},
        {"one whole number per field of 6", {"     5", " 12345"}, 0, {{5, 12345}}},
        // A blank field is no sample: the values stay in the channels they end under.
        {"channels that never share a row",
         {"   1.000        ", "          22.250", "   2.000        ", "          23.500"},
         0,
         {{1.0, 2.0}, {22.25, 23.5}},
         2.0,
         {0, 1}},
        {"whole numbers of channels that never share a row",
         {"   1    ", "      22", "  -3    ", "     -24"},
         0,
         {{1, -3}, {22, -24}},
         2.0,
         {0, 1}},
        {"blank fields and a value longer than its field",
         {"   1.000        ", "          22.250", "123456.000  2.000"},
         CAsciiFile::kErrUnplaceable,
         {}},
        // 22.500 could be either channel's.
        {"a row lacks a value", {"   1.000  22.250", "  22.500"}, CAsciiFile::kErrUnplaceable, {}},
        {"the first row lacks a value", {"  22.500", "   1.000  22.250"}, CAsciiFile::kErrUnplaceable, {}},
        {"touching values, a row lacks one", {"1.00022.250", "2.000"}, CAsciiFile::kErrUnplaceable, {}},
        // Field length 0: 122 is 1 and 22, or 12 and 2, or 122.
        {"whole numbers without a gap", {"122", "234"}, CAsciiFile::kErrUnplaceable, {}},
        {"whole numbers, one fills its field", {"   1  22", "   11234"}, CAsciiFile::kErrUnplaceable, {}},
        // Fields of 8, or fields of 4 whose second value always fills its field.
        {"whole numbers that may fill fields of half the width",
         {"   11234", "   21500"},
         CAsciiFile::kErrUnplaceable,
         {}},
        {"rows of different lengths", {"   1  22", "  1  22"}, CAsciiFile::kErrUnplaceable, {}},
        {"a whole number among decimals",
         {"   1.000      22", "   2.000      23"},
         CAsciiFile::kErrUnplaceable,
         {}},
        {"different decimals", {"   1.00   2.000", "   1.00   2.000"}, CAsciiFile::kErrUnplaceable, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A date line with the month first, then a time line and a value line per row, all ending
        // in CR LF.
        std::string text = "03-15-2023\r\n";
        for (std::size_t i = 0; i < c.valueLines.size(); ++i)
            text += Format("10:00:%02d\r\n", static_cast<int>(i)) + c.valueLines[i] + "\r\n";
        CTVRChannelList list;
        // Read with default options; every refused case must return kErrUnplaceable.
        ASSERT_EQ(Import(text, list), c.result);
        if (c.result != 0) {
            // A refused read leaves the list empty rather than half filled.
            EXPECT_EQ(list.GetCount(), 0u);
            continue;
        }
        ASSERT_EQ(list.GetCount(), c.channels.size());
        for (std::uint32_t k = 0; k < list.GetCount(); ++k) {
            EXPECT_EQ(Values(*list.GetAt(k)), c.channels[k]);
            // The step is compared exactly: 1 s where each row fills every channel, 2 s where the
            // channels take turns.
            EXPECT_EQ(list.GetAt(k)->GetXDelta(), c.step);
            EXPECT_TRUE(list.GetAt(k)->GetFirstSampleTime() == CTVRTime(2023, 3, 15, 10, 0, c.starts[k]));
        }
    }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------------
// analysis, header and variables

TEST_F(AsciiImportTest, TextsWithoutLinesOrText)
{
    CAsciiFile file;
    CTVRChannelList list;
    CTVRVariables variables;
    // Before SetText or OpenRead nothing is open, for channels and variables alike.
    EXPECT_EQ(file.ReadChannels(list, nullptr), CAsciiFile::kErrNotOpen);
    EXPECT_EQ(file.ReadVariables(variables, nullptr), CAsciiFile::kErrNotOpen);
    ASSERT_EQ(file.SetText(Buffer("1,2,3")), 0);
    // A text without any line end gives no data rows, so both reads report kErrNoData.
    EXPECT_EQ(file.ReadChannels(list, nullptr), CAsciiFile::kErrNoData);
    EXPECT_EQ(file.ReadVariables(variables, nullptr), CAsciiFile::kErrNoData);
}

TEST_F(AsciiImportTest, DirectivesCommentsAndVariables)
{
    const std::string text =
        Crlf({"@Headerlen:4", "@Nameline:2", "@Unitline:3", "'Measured by hand", "Operator: Smith,Place: Lab",
              "A,B", "[V],[s]", "Freely written note", "1,2", "3,4"},
             "\n");
    CAsciiFile file;
    CAsciiOptions options;
    // LoadXAxis 0 keeps the first column as a channel, so A is checked as a channel too.
    options.LoadXAxis = 0;
    options.SuppressGroup = 1;
    CTVRChannelList list;
    ASSERT_EQ(Import(text, list, &options, &file), 0);
    // Four directive and comment lines, then the four lines the directive counts; the name and unit
    // lines count from the first of those.
    EXPECT_EQ(file.GetDirectiveLines(), 4);
    EXPECT_EQ(file.GetHeaderLength(), 8);
    EXPECT_EQ(Text(file.GetLineEnd()), "\n");
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(Text(list.GetAt(0)->m_name), "A");
    EXPECT_EQ(Text(list.GetAt(1)->m_name), "B");
    EXPECT_EQ(Text(list.GetAt(1)->m_unit), "s");
    EXPECT_EQ(Values(*list.GetAt(1)), (std::vector<double>{2, 4}));

    CTVRVariables variables;
    // Variables come from the same file after ReadChannels: "Name: value" pairs split at the
    // comma, and the comment and note lines are joined with CR LF although the text uses LF.
    ASSERT_EQ(file.ReadVariables(variables, &options), 0);
    EXPECT_EQ(StringOf(variables, "Operator"), "Smith");
    EXPECT_EQ(StringOf(variables, "Place"), "Lab");
    EXPECT_EQ(CommentOf(variables), "Measured by hand\r\nFreely written note\r\n");
}

TEST_F(AsciiImportTest, NamesUnitsAndGroupsFromTheHeader)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> names, units, groups;
    };
    // One case with separate group, name and unit lines, one with units in brackets after the
    // names, and one without names, where the columns get their numbers from 1.
    const Case cases[] = {
        {"rows of groups, names and units",
         Crlf({"Oven,Oven,Tank", "T1,T2,Level", "[C],[C],[m]", "1,2,3", "4,5,6"}),
         {"T1", "T2", "Level"},
         {"C", "C", "m"},
         {"Oven", "Oven", "Tank"}},
        {"names with units in brackets",
         Crlf({"Time [s];Volt [V]", "1;2", "3;4", "5;6"}),
         {"Time", "Volt"},
         {"s", "V"},
         {"", ""}},
        {"unnamed columns are numbered",
         Crlf({"1 2 3", "4 5 6", "7 8 9"}),
         {"1", "2", "3"},
         {"", "", ""},
         {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAsciiOptions options;
        // LoadXAxis 0 keeps every column as a channel, so all names are checked.
        options.LoadXAxis = 0;
        CTVRChannelList list;
        ASSERT_EQ(Import(c.text, list, &options), 0);
        ASSERT_EQ(list.GetCount(), c.names.size());
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            EXPECT_EQ(Text(list.GetAt(i)->m_name), c.names[i]);
            EXPECT_EQ(Text(list.GetAt(i)->m_unit), c.units[i]);
            EXPECT_EQ(Text(list.GetAt(i)->m_group), c.groups[i]);
        }
    }
}

TEST_F(AsciiImportTest, EmptyColumnsAndTheXAxis)
{
    // Every row ends in the separator, so B holds only blank cells, while X has the positions 1, 2
    // and 3.5.
    const std::string text = Crlf({"X,A,B", "1,5,", "2,6,", "3.5,7,"});
    struct Case {
        std::uint8_t removeEmpty;
        std::int32_t loadXAxis;
        std::vector<std::string> names;
    };
    // All four pairings of RemoveEmpty and LoadXAxis, each with the names it leaves.
    const Case cases[] = {{1, 1, {"A"}}, {0, 1, {"A", "B"}}, {1, 0, {"X", "A"}}, {0, 0, {"X", "A", "B"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "RemoveEmpty " << int(c.removeEmpty) << ", LoadXAxis " << c.loadXAxis);
        CAsciiOptions options;
        options.RemoveEmpty = c.removeEmpty;
        options.LoadXAxis = c.loadXAxis;
        CTVRChannelList list;
        ASSERT_EQ(Import(text, list, &options), 0);
        ASSERT_EQ(list.GetCount(), c.names.size());
        for (std::uint32_t i = 0; i < list.GetCount(); ++i)
            EXPECT_EQ(Text(list.GetAt(i)->m_name), c.names[i]);
        // A is channel 0 when X is the axis and channel 1 when X stays a channel.
        const CTVRChannel& a = *list.GetAt(c.loadXAxis == 1 ? 0 : 1);
        EXPECT_EQ(Values(a), (std::vector<double>{5, 6, 7}));
        // With the x axis the first column gives the positions, else the row number does.
        EXPECT_EQ(Positions(a),
                  c.loadXAxis == 1 ? (std::vector<double>{1, 2, 3.5}) : (std::vector<double>{0, 1, 2}));
    }
}

TEST_F(AsciiImportTest, ValueTextAndLinkColumns)
{
    // The units [@TEXT] and [@LINK] mark a text column and a link column; Doc is blank in row 1,
    // and Level holds a text in its last row.
    const std::string text = Crlf(
        {"State,Doc,Level", "[@TEXT],[@LINK],[m]", "On,a.pdf,1", "Off,,2", "On,b.pdf,3", "Broken,c.pdf,x"});
    CAsciiOptions options;
    options.LoadXAxis = 0;
    // Rows of texts read like header lines: the header length is given.
    options.HeaderLines = 2;
    CTVRChannelList list;
    ASSERT_EQ(Import(text, list, &options), 0);
    ASSERT_EQ(list.GetCount(), 3u);
    const CTVRChannel& state = *list.GetAt(0);
    // State's sample values are indexes into its texts; rows 1 and 2 read back as Off and On.
    EXPECT_EQ(Text(state.GetTextForValue(state.GetValueAt(1))), "Off");
    EXPECT_EQ(Text(state.GetTextForValue(state.GetValueAt(2))), "On");
    EXPECT_EQ(list.GetAt(1)->m_linkFlag, 1);
    // The last value of Doc is the text of the last row.
    EXPECT_EQ(Text(list.GetAt(1)->GetTextForValue(list.GetAt(1)->GetLastValue())), "c.pdf");
    // A text below the numbers of a column is a value the writer did not have: the numbers stay.
    EXPECT_EQ(Values(*list.GetAt(2)), (std::vector<double>{1, 2, 3}));
}

// ---------------------------------------------------------------------------------------------------
// numbers

TEST_F(AsciiImportTest, NumbersIgnoreTheProcessLocale)
{
    // The process locale becomes German, so any parse through the C locale would read commas as
    // decimals; the cases give the same values whatever the locale.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    struct Case {
        const char* text;
        bool number;
        double value;
    };
    // Among the cases: points group thousands only in groups of three digits ("1.2345.6" is
    // refused), a last point after groups is the decimal mark ("1.234.56" gives 1234.56), blanks
    // between digits are dropped ("1 2" gives 12), and TRUE and false read as 1 and 0.
    const Case cases[] = {
        {"1.234.567", true, 1234567.0},
        {"1,5", true, 1.5},
        {"TRUE", true, 1.0},
        {"false", true, 0.0},
        {"1.2345.6", false, 0.0},
        {"12.345.678.901", true, 12345678901.0},
        {"1.234.567.8", true, 1234567.8},
        {"1.234.56", true, 1234.56},
        {"1.234.5678", true, 1234.5678},
        {"007.50", true, 7.5},
        {"123456789.123456", true, 123456789.123456},
        {"1234567890123456.5", true, 1234567890123456.5},
        {"+5", true, 5.0},
        {" 7 ", true, 7.0},
        {"1e3", true, 1000.0},
        {"\"3\"", true, 3.0},
        {"0x10", true, 16.0},
        {"1,234.5", true, 1234.5},
        {"-2.5", true, -2.5},
        {"", false, 0.0},
        {"abc", false, 0.0},
        {"1 2", true, 12.0},
        // As a French spreadsheet shows numbers: a no-break space between the thousands.
        {"1\xA0"
         "234,5",
         true, 1234.5},
        {"5 V", false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The refused cases expect 0, so a failed parse writes 0 into v instead of leaving its -1.
        double v = -1.0;
        EXPECT_EQ(CAsciiFile::ParseNumber(CTVRString(c.text), v), c.number);
        EXPECT_EQ(v, c.value);
    }
    double v = 0.0;
    EXPECT_TRUE(CAsciiFile::ParseNumber(CTVRString("nan"), v));
    EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(CAsciiFile::ParseNumber(CTVRString("INF"), v));
    EXPECT_TRUE(std::isinf(v));
    // IsNumber refuses "1.234.567" although ParseNumber reads it, so the two do not accept the
    // same texts.
    EXPECT_TRUE(CAsciiFile::IsNumber(CTVRString("1,5")));
    EXPECT_FALSE(CAsciiFile::IsNumber(CTVRString("1.234.567")));
}

// ---------------------------------------------------------------------------------------------------
// dates and times

TEST_F(AsciiImportTest, TwoDigitYears)
{
    struct Case {
        std::vector<double> years;
        std::vector<double> expected;
    };
    const Case cases[] = {{{98, 99, 0, 1}, {1998, 1999, 2000, 2001}},
                          {{5, 6, 7}, {2005, 2006, 2007}},
                          {{70, 71}, {1970, 1971}},
                          {{2, 1, 99, 98}, {2002, 2001, 1999, 1998}}};
    for (const Case& c : cases) {
        // The years go into a channel; ExpandTwoDigitYears gets the largest of them (99, 7, 71 or
        // 99 here) and rewrites every value in place.
        CTVRChannel years;
        for (double y : c.years) years.AppendValue(y, false, 1);
        // The cases show two-digit years going forward or back over a century, years 5 to 7
        // becoming 2000s, and 70 and 71 becoming 1970s.
        CAsciiFile::ExpandTwoDigitYears(years, years.GetMaxValue());
        EXPECT_EQ(Values(years), c.expected);
    }
}

TEST_F(AsciiImportTest, DateAndTimeColumns)
{
    struct Case {
        const char* name;
        std::string text;
        std::int32_t dateFormat;
        CTVRTime start;
        std::vector<double> positions;
        std::vector<double> values;
    };
    const Case cases[] = {
        {"German, two columns",
         Crlf({"15.03.2023;10:00:00,5;1", "15.03.2023;10:00:01,5;2"}),
         0,
         CTVRTime(2023, 3, 15, 10, 0, 0.5),
         {0, 1},
         {1, 2}},
        // As many decimal commas as semicolons: the semicolon and comma scores tie.
        {"German, date and time in one column",
         Crlf({"13.12.2024 08:00:00,5;1,5", "13.12.2024 08:00:01,5;2,5"}),
         0,
         CTVRTime(2024, 12, 13, 8, 0, 0.5),
         {0, 1},
         {1.5, 2.5}},
        {"English",
         Crlf({"03/15/2023 10:00:00,1", "03/15/2023 10:00:02,2"}),
         0,
         CTVRTime(2023, 3, 15, 10, 0, 0.0),
         {0, 2},
         {1, 2}},
        {"day first by the option",
         Crlf({"05.06.2023 10:00:00,1", "05.06.2023 10:00:01,2"}),
         1,
         CTVRTime(2023, 6, 5, 10, 0, 0.0),
         {0, 1},
         {1, 2}},
        {"month first by the option",
         Crlf({"05.06.2023 10:00:00,1", "05.06.2023 10:00:01,2"}),
         2,
         CTVRTime(2023, 5, 6, 10, 0, 0.0),
         {0, 1},
         {1, 2}},
        {"two-digit years across the century",
         Crlf({"31.12.98 12:00:00,1", "31.12.99 12:00:00,2", "01.01.00 12:00:00,3", "01.01.01 12:00:00,4"}),
         0,
         CTVRTime(1998, 12, 31, 12, 0, 0.0),
         {0, 365 * 86400.0, 366 * 86400.0, 732 * 86400.0},
         {1, 2, 3, 4}},
        {"hour 24 is midnight of the next day",
         Crlf({"15.03.2023 23:59:59,1", "15.03.2023 24:00:00,2"}),
         0,
         CTVRTime(2023, 3, 15, 23, 59, 59.0),
         {0, 1},
         {1, 2}},
        {"a row without a value keeps the others at their times",
         Crlf({"15.03.2023 10:00:00,1", "15.03.2023 10:00:01,", "15.03.2023 10:00:02,3"}),
         0,
         CTVRTime(2023, 3, 15, 10, 0, 0.0),
         {0, 2},
         {1, 3}},
        {"a time column written backwards",
         Crlf({"15.03.2023 10:00:02,3", "15.03.2023 10:00:01,2", "15.03.2023 10:00:00,1"}),
         0,
         CTVRTime(2023, 3, 15, 10, 0, 0.0),
         {0, 1, 2},
         {1, 2, 3}},
        // A row without its time has no place; the rows after it keep their own times.
        {"a row without its time among full rows",
         Crlf({"15.03.2023 10:00:00;1", ";2", "15.03.2023 10:00:02;3", "15.03.2023 10:00:03;4"}),
         0,
         CTVRTime(2023, 3, 15, 10, 0, 0.0),
         {0, 2, 3},
         {1, 3, 4}},
        {"a blank date in a column of its own",
         Crlf({"15.03.2023;10:00:00;1", ";10:00:01;2", "15.03.2023;10:00:02;3", "15.03.2023;10:00:03;4"}),
         0,
         CTVRTime(2023, 3, 15, 10, 0, 0.0),
         {0, 2, 3},
         {1, 3, 4}},
        {"a blank time in a column of its own",
         Crlf({"15.03.2023;10:00:00;1", "15.03.2023;;2", "15.03.2023;10:00:02;3", "15.03.2023;10:00:03;4"}),
         0,
         CTVRTime(2023, 3, 15, 10, 0, 0.0),
         {0, 2, 3},
         {1, 3, 4}},
        // A logger's times of day run on over midnight, dated by its header.
        {"times of day over midnight",
         Crlf({"Datum: 15.03.2023", "Zeit;Wert", "23:59:58;1", "23:59:59;2", "00:00:00;3", "00:00:01;4"}),
         0,
         CTVRTime(2023, 3, 15, 23, 59, 58.0),
         {0, 1, 2, 3},
         {1, 2, 3, 4}},
        // Latest first: the rows go back over midnight into the day before the header's.
        {"times of day back over midnight",
         Crlf({"Datum: 15.03.2023", "Zeit;Wert", "00:00:01;4", "00:00:00;3", "23:59:59;2", "23:59:58;1"}),
         0,
         CTVRTime(2023, 3, 14, 23, 59, 58.0),
         {0, 1, 2, 3},
         {1, 2, 3, 4}},
        {"twelve-hour times",
         Crlf({"01/15/2026 11:59:59 AM,1", "01/15/2026 12:00:00 PM,2", "01/15/2026 01:00:00 PM,3",
               "01/15/2026 11:59:59 PM,4", "01/16/2026 12:00:00 AM,5", "01/16/2026 12:30:00 am,6"}),
         0,
         CTVRTime(2026, 1, 15, 11, 59, 59.0),
         {0, 1, 3601, 43200, 43201, 45001},
         {1, 2, 3, 4, 5, 6}},
        {"a date without its time of day is its midnight",
         Crlf({"15.03.2023 23:59:59;1", "16.03.2023;2", "16.03.2023 00:00:01;3", "16.03.2023 00:00:02;4"}),
         0,
         CTVRTime(2023, 3, 15, 23, 59, 59.0),
         {0, 1, 2, 3},
         {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAsciiOptions options;
        // 0 lets the import choose the date order; 1 reads the day first and 2 the month first, as
        // the two cases on 05.06.2023 show.
        options.LoadDateFormat = c.dateFormat;
        CTVRChannelList list;
        EXPECT_EQ(Import(c.text, list, &options), 0);
        // A wrong channel count is reported and the case skipped, so the remaining cases still
        // run.
        if (list.GetCount() != 1) {
            ADD_FAILURE() << list.GetCount() << " channels";
            continue;
        }
        const CTVRChannel& ch = *list.GetAt(0);
        // The start is compared as ISO text, so a difference shows as readable dates.
        EXPECT_EQ(Text(ch.GetFirstSampleTime().FormatIso()), Text(c.start.FormatIso()));
        // The samples that hold a value (a gap on a grid is an invalid sample).
        std::vector<double> positions, values;
        for (std::uint32_t i = 0; i < ch.GetCount(); ++i) {
            if (ch.IsInvalidAt(i)) continue;
            positions.push_back(ch.GetXAt(i));
            values.push_back(ch.GetValueAt(i));
        }
        EXPECT_EQ(positions, c.positions);
        EXPECT_EQ(values, c.values);
    }
    // A column of remarks holding a date in a row or two is no time axis of the rows: they keep their
    // places on the first column, the remarks become texts.
    CTVRChannelList list;
    // The first column t gives the positions, v is channel 0 and the remarks channel 1; the one
    // date among the remarks does not make a time axis.
    ASSERT_EQ(
        Import(Crlf({"t;v;Bemerkung", "0;1;15.03.2023 10:00:00", "1;2;", "2;3;", "3;4;", "4;5;"}), list), 0);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(Text(list.GetAt(0)->m_name), "v");
    EXPECT_EQ(Positions(*list.GetAt(0)), (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Values(*list.GetAt(0)), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Text(list.GetAt(1)->GetTextForValue(list.GetAt(1)->GetValueAt(0))), "15.03.2023 10:00:00");
}

// Rows whose values have no place on the X axis are counted, once a row however many values it holds,
// whichever way the rows are read.
TEST_F(AsciiImportTest, RowsWithoutAPlaceAreCounted)
{
    struct Case {
        const char* name;
        std::string text;
        std::uint32_t leftOut;
        bool byTime;
    };
    const Case cases[] = {
        {"every row has its time", Crlf({"15.03.2023 10:00:00;1;5", "15.03.2023 10:00:01;2;6"}), 0, false},
        {"two rows without their time, two values each",
         Crlf({"15.03.2023 10:00:00;1;5", ";2;6", "15.03.2023 10:00:02;3;7", " ;4;8",
               "15.03.2023 10:00:04;5;9"}),
         2, true},
        {"a row without its time and without a value",
         Crlf({"15.03.2023 10:00:00;1", ";", "15.03.2023 10:00:02;3", "15.03.2023 10:00:03;4"}), 0, false},
        {"a blank date in a column of its own, backwards",
         Crlf({"15.03.2023;10:00:03;4", ";10:00:02;3", "15.03.2023;10:00:01;2", "15.03.2023;10:00:00;1"}), 1,
         true},
        {"pandas' NaT",
         Crlf({"time,v", "2026-01-05 10:00:00,1", "NaT,2", "2026-01-05 10:00:02,3", "2026-01-05 10:00:03,4"}),
         1, true},
        {"a blank in the column that is the X axis",
         [] {
             // 150 rows, the first cell of row 40 blank, so that row has no place on the X axis of
             // t.
             std::string s = "t;v\r\n";
             for (int i = 0; i < 150; ++i)
                 s += (i == 40 ? std::string() : std::to_string(i)) + ";" + std::to_string(2 * i) + "\r\n";
             return s;
         }(),
         1, false},
    };
    for (const Case& c : cases) {
        // Each case is read with one thread and with three; the count and its cause must not
        // depend on the threads.
        for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            CAsciiFile file;
            file.SetRowWork(threads);
            CTVRChannelList list;
            ASSERT_EQ(Import(c.text, list, nullptr, &file), 0);
            // A row with two values left out counts once, and a row with no values and no time
            // counts not at all.
            EXPECT_EQ(file.GetRowsLeftOut(), c.leftOut);
            // True only where the X axis is times; a blank in a number column that is the X axis
            // counts as a row without a place, but not as one without its time.
            EXPECT_EQ(file.RowsLeftOutLackTime(), c.byTime);
        }
    }
    // A read after one that left rows out tells only of its own.
    CAsciiFile file;
    CTVRChannelList list;
    ASSERT_EQ(Import(cases[1].text, list, nullptr, &file), 0);
    // The same file reads the text with two rows left out, then a text without any; the count is
    // reset for each read.
    ASSERT_EQ(Import(cases[0].text, list, nullptr, &file), 0);
    EXPECT_EQ(file.GetRowsLeftOut(), 0u);
}

TEST_F(AsciiImportTest, SeparatorsOfADateText)
{
    // The separators come in order and are followed by a zero byte, which Text keeps because it
    // takes the string's length.
    EXPECT_EQ(Text(CAsciiFile::GetSeparators(CTVRString("15.03.2023 10:20:30"))), std::string(".. ::\0", 6));
    // Only the first 256 characters are examined.
    std::string longText(300, '1');
    // The slash falls within the first 256 characters, the colon at 280 beyond them, so only the
    // slash is found.
    longText[10] = '/';
    longText[280] = ':';
    EXPECT_EQ(Text(CAsciiFile::GetSeparators(CTVRString(longText.c_str()))), std::string("/\0", 2));
}

// ---------------------------------------------------------------------------------------------------
// special formats

TEST_F(AsciiImportTest, SpecialFormats)
{
    struct Case {
        const char* name;
        std::string text;
        std::int32_t format;
        std::vector<std::string> names;
        std::vector<double> firstValues;
    };
    const Case cases[] = {
        {"DASYLAB",
         Crlf({"DASYLAB export", "Time [s],Volt [V]", "0,1.5", "1,2.5", "2,3.5"}),
         CAsciiFile::kDetectedDasylab,
         {"Volt"},
         {1.5, 2.5, 3.5}},
        {"run time column",
         Crlf({"LAUFZEIT[HH:MM:SS];Temp", "00:00:01;5", "00:01:00;6", "01:00:00;7"}),
         CAsciiFile::kDetectedRunTime,
         {"Temp"},
         {5, 6, 7}},
        {"source list",
         Crlf({"\\SOURCE list", "Pressure Temperature", "[bar] [C]", "3 2", "1 4", "\\END"}),
         CAsciiFile::kDetectedSource,
         {"Pressure", "Temperature"},
         {3, 1}},
        {"three band lines",
         Crlf({"BAND 1", "BAND 2", "BUND 3", "1,2", "3,4", "5,6"}),
         CAsciiFile::kDetectedBand,
         {},
         {}},
        {"IDENT",
         Crlf({"IDENT,4711", "Place,Lab", "Date,x", "Op,Smith", "Mode,2", "N,Time,Temp,Press", "x,x,x,x",
               "-,s,C,bar", "1,0,20,1", "2,1,21,2", "3,2,22,3"}),
         CAsciiFile::kDetectedIdent,
         {"Temp", "Press"},
         {20, 21, 22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAsciiFile file;
        ASSERT_EQ(file.SetText(Buffer(c.text)), 0);
        std::int32_t format = 0;
        // AnalyseText only reports the detected format; the channels come from a separate
        // ReadChannels afterwards.
        ASSERT_EQ(file.AnalyseText(format, nullptr), 0);
        EXPECT_EQ(format, c.format);
        // The band case checks detection only.
        if (c.names.empty()) continue;
        CTVRChannelList list;
        ASSERT_EQ(file.ReadChannels(list, nullptr), 0);
        // In the IDENT case the columns N and Time give no channels, only Temp and Press.
        ASSERT_EQ(list.GetCount(), c.names.size());
        for (std::uint32_t i = 0; i < list.GetCount(); ++i)
            EXPECT_EQ(Text(list.GetAt(i)->m_name), c.names[i]);
        EXPECT_EQ(Values(*list.GetAt(0)), c.firstValues);
    }
}

// ---------------------------------------------------------------------------------------------------
// lines, fields and hostile texts

TEST_F(AsciiImportTest, LinesAndFields)
{
    CAsciiFile file;
    ASSERT_EQ(file.SetText(Buffer("a;b\r\n\r\nc")), 0);
    std::int32_t format = 0;
    ASSERT_EQ(file.AnalyseText(format, nullptr), 0);
    // Goes back to the start of the text after the analysis has moved the read position.
    file.SetReadPosition(0);
    CTVRString field;
    bool end = false;
    // end turns true with the last field of a line; b is followed by the line end.
    EXPECT_EQ(file.ReadField(field, end), 0);
    EXPECT_EQ(Text(field), "a");
    EXPECT_FALSE(end);
    EXPECT_EQ(file.ReadField(field, end), 0);
    EXPECT_EQ(Text(field), "b");
    EXPECT_TRUE(end);
    CTVRString line;
    // The next line is the empty one between the two CR LF pairs.
    EXPECT_EQ(file.ReadLine(line), 0);
    EXPECT_EQ(Text(line), "");
    // The last line has no line end: ReadLine returns kErrEndOfData yet still fills line with "c".
    EXPECT_EQ(file.ReadLine(line), CAsciiFile::kErrEndOfData);
    EXPECT_EQ(Text(line), "c");
}

TEST_F(AsciiImportTest, HostileTexts)
{
    // 40 001 columns per line, and the line appears twice, so two rows are offered.
    std::string manyColumns = "1";
    for (int i = 0; i < 40000; ++i) manyColumns += ",1";
    manyColumns += "\n";
    // A line of 20 MiB of digits, then a short line.
    std::string longLine(20u << 20, '1');
    longLine += "\n1\n";
    std::string binary;
    // 4096 bytes of many different values, no text.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) & 0xFF);
    struct Case {
        const char* name;
        std::string text;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"header length beyond the text", Crlf({"@Headerlen:32767", "1,2", "3,4"}), CAsciiFile::kErrNoData},
        {"negative header length", Crlf({"@Headerlen:-5", "1,2", "3,4"}), CAsciiFile::kErrNoData},
        {"40 000 columns", manyColumns + manyColumns, CAsciiFile::kErrNoData},
        {"a line of 20 MiB", longLine, CAsciiFile::kErrNoData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAsciiFile file;
        ASSERT_EQ(file.SetText(Buffer(c.text)), 0);
        CTVRChannelList list;
        CTVRVariables variables;
        // ReadChannels and ReadVariables must refuse each case with the same code.
        EXPECT_EQ(file.ReadChannels(list, nullptr), c.expected);
        EXPECT_EQ(file.ReadVariables(variables, nullptr), c.expected);
    }
    // An IDENT file whose date column gives no time axis once the line counter is gone.
    const std::string identDates(
        "IDENT,4711\x0a"
        "Place,Lax\x0a"
        "x\x0a"
        "@Fb\x0a"
        "Date,x\x0a"
        "Op,Smith\x0a"
        "Mode,\x00"
        "\x00"
        "\x00"
        "2\x0a"
        "NFALS\x00"
        "S9\x5c"
        "\x00"
        "\x00"
        "\x00"
        "\x0a"
        "00:01;\xff"
        "\x0a"
        "\xd0"
        "\xcf"
        ":010;2\x0a"
        "12:00:00;1\x0a"
        "01.01.0: ,ea",
        106);
    // Only that both reads return is checked here, not their codes.
    for (const std::string& text : {binary, identDates}) {
        SCOPED_TRACE("binary bytes");
        CAsciiFile file;
        ASSERT_EQ(file.SetText(Buffer(text)), 0);
        CTVRChannelList list;
        CTVRVariables variables;
        file.ReadChannels(list, nullptr);
        file.ReadVariables(variables, nullptr);
    }
    {
        SCOPED_TRACE("no final line end");
        CAsciiOptions options;
        options.LoadXAxis = 0;
        CTVRChannelList list;
        // The last line has no line end, yet its row is read; B holds 2 and 4.
        ASSERT_EQ(Import("Alpha,Beta\n1,2\n3,4", list, &options), 0);
        ASSERT_EQ(list.GetCount(), 2u);
        EXPECT_EQ(Values(*list.GetAt(1)), (std::vector<double>{2, 4}));
    }
}

// ---------------------------------------------------------------------------------------------------
// files and records

// Files as other programs write them: missing values in their spellings, UTF-8 with and without a
// byte order mark, Windows-1252 from older writers, ISO 8601 times and quoted header fields.
TEST_F(AsciiImportTest, FilesAsOtherProgramsWriteThem)
{
    // t,v and 20 rows 0.1 .. 2.0, with the cell of row `missingRow` (1-based) spelled `missing`.
    const auto series = [](int missingRow, const char* missing) {
        // The row times run 0.1 to 2.0: row 12 gives "1.2" and row 20 "2.0". The values are 0.101
        // to 0.120, except the cell spelled missing.
        std::string text = "t,v\n";
        for (int row = 1; row <= 20; ++row) {
            text += std::to_string(row / 10) + "." + std::to_string(row % 10) + ",";
            text += row == missingRow ? std::string(missing) : "0." + std::to_string(100 + row);
            text += "\n";
        }
        return text;
    };
    std::string spellings = "t,a,b\n";
    const char* const kMissing[] = {"nan", "NaN", "-inf", "", "NA", "#N/A", "null", "inf", "-nan", "N/A"};
    // Even rows put a spelling in a and 1.5 in b, odd rows 2.5 in a... no: even rows set a to the
    // spelling and b to 2.5, odd rows a to 1.5 and b to the spelling. Each column keeps five
    // values; a's first is at row 1 and b's at row 0.
    for (int row = 0; row < 10; ++row) {
        spellings += std::to_string(row) + "," + (row % 2 == 0 ? kMissing[row] : "1.5") + "," +
                     (row % 2 == 1 ? kMissing[row] : "2.5") + "\n";
    }
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> names;
        std::vector<std::string> units;     // empty: not checked
        std::vector<std::uint32_t> counts;  // valid samples (a missing one may be absent or flagged)
        std::vector<double> firstX;         // of the first valid sample
        CTVRTime start;                     // day 0: not checked
    };
    const Case cases[] = {
        {"numpy nan in the 7th row", series(7, "nan"), {"v"}, {}, {19}, {0.1}, CTVRTime()},
        {"nan in the first row", series(1, "nan"), {"v"}, {}, {19}, {0.2}, CTVRTime()},
        {"pandas empty cell", series(7, ""), {"v"}, {}, {19}, {0.1}, CTVRTime()},
        {"R's NA", series(12, "NA"), {"v"}, {}, {19}, {0.1}, CTVRTime()},
        {"every spelling of a missing value", spellings, {"a", "b"}, {}, {5, 5}, {1.0, 0.0}, CTVRTime()},
        {"a logger's header of more lines than the first look takes in",
         [] {
             std::string text;
             for (int i = 0; i < 150; ++i) text += Format("Kanal %d: Sensor %d Beschreibung\n", i, i);
             return text + Rows("t,v", 50, [](int i) { return Format("%d,%d.5", i, i); });
         }(),
         {"v"},
         {""},
         {50},
         {0.0},
         CTVRTime()},
        // A spreadsheet's line naming the separator holds no names, quoted or not.
        {"a spreadsheet's separator line",
         "sep=;\r\nZeit;Wert\r\n0;1,5\r\n1;2,5\r\n2;3,5\r\n",
         {"Wert"},
         {""},
         {3},
         {0.0},
         CTVRTime()},
        {"a spreadsheet's separator line over three columns",
         "sep=;\r\nZeit;Wert;Kraft\r\n0;1,5;2\r\n1;2,5;3\r\n2;3,5;4\r\n",
         {"Wert", "Kraft"},
         {"", ""},
         {3, 3},
         {0.0, 0.0},
         CTVRTime()},
        {"a spreadsheet's quoted separator line, no names",
         "\"sep=,\"\n0,1.5\n1,2.5\n2,3.5\n",
         {""},
         {},
         {3},
         {0.0},
         CTVRTime()},
        {"UTF-8 byte order mark",
         "\xEF\xBB\xBF"
         "Force,Way\n5,1\n4,2\n3,3\n",
         {"Force", "Way"},
         {},
         {3, 3},
         {0.0, 0.0},
         CTVRTime()},
        {"UTF-8 degree",
         "Zeit,Temp\n[s],[\xC2\xB0"
         "C]\n0,20.5\n1,21\n2,21.5\n",
         {"Temp"},
         {"\xB0"
          "C"},
         {3},
         {0.0},
         CTVRTime()},
        {"Windows-1252 degree of older files",
         "Zeit,Temp\n[s],[\xB0"
         "C]\n0,20.5\n1,21\n2,21.5\n",
         {"Temp"},
         {"\xB0"
          "C"},
         {3},
         {0.0},
         CTVRTime()},
        {"Windows-1252 umlaut and UTF-8 degree in one file",
         "Zeit,Dr\xFC"
         "ck\n[s],[\xC2\xB0"
         "C]\n0,1\n1,2\n",
         {"Dr\xFC"
          "ck"},
         {"\xB0"
          "C"},
         {2},
         {0.0},
         CTVRTime()},
        {"UTF-8 German month name",
         "Datum;Wert\n5. M\xC3\xA4rz 2026 10:00:00;1\n5. M\xC3\xA4rz 2026 10:00:01;2\n",
         {"Wert"},
         {},
         {2},
         {0.0},
         CTVRTime(2026, 3, 5, 10, 0, 0.0)},
        {"ISO 8601 with T",
         "time,v\n2026-01-05T10:00:00,1\n2026-01-05T10:00:01,2\n2026-01-05T10:00:02,3\n",
         {"v"},
         {},
         {3},
         {0.0},
         CTVRTime(2026, 1, 5, 10, 0, 0.0)},
        {"quoted header fields",
         "\"a\",\"b \"\"x\"\"\"\n3,1\n2,2\n1,3\n",
         {"a", "b \"x\""},
         {},
         {3, 3},
         {0.0, 0.0},
         CTVRTime()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannelList list;
        EXPECT_EQ(Import(c.text, list), 0);
        EXPECT_EQ(list.GetCount(), c.names.size());
        if (list.GetCount() != c.names.size()) continue;
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            const CTVRChannel& ch = *list.GetAt(i);
            EXPECT_EQ(Text(ch.m_name), c.names[i]);
            if (!c.units.empty()) {
                EXPECT_EQ(Text(ch.m_unit), c.units[i]);
            }
            std::vector<double> valid;
            for (std::uint32_t k = 0; k < ch.GetCount(); ++k) {
                // GetInvalidData may be null where the channel flags no sample; otherwise a
                // nonzero flag marks a gap.
                if (ch.GetInvalidData() != nullptr && ch.GetInvalidData()[k] != 0) continue;
                valid.push_back(ch.GetXAt(k));
                // Every valid sample is finite, so none of the spellings, inf and -inf included,
                // becomes a value.
                EXPECT_TRUE(std::isfinite(ch.GetValueAt(k))) << ch.GetValueAt(k);
            }
            EXPECT_EQ(valid.size(), c.counts[i]);
            if (!valid.empty()) {
                EXPECT_NEAR(valid.front(), c.firstX[i], 1e-9);
            }
            // A start with day 0 means the case does not check it.
            if (c.start.days != 0.0) {
                EXPECT_TRUE(ch.m_startTime == c.start) << Text(ch.m_startTime.FormatLocaleDateTime());
            }
        }
    }
    // Negative numbers after the minus sign U+2212 (UTF-8 and UTF-16) are the numbers they show.
    for (const std::string& text : {std::string("t;v\n0;\xE2\x88\x92"
                                                "1,5\n1;2,5\n2;\xE2\x88\x92"
                                                "3,5\n"),
                                    Utf16Le(u"t;v\n0;\u22121,5\n1;2,5\n2;\u22123,5\n")}) {
        CTVRChannelList list;
        // The UTF-8 and the UTF-16 text must both give the values -1.5, 2.5 and -3.5.
        EXPECT_EQ(Import(text, list), 0);
        ASSERT_EQ(list.GetCount(), 1u);
        EXPECT_EQ(Values(*list.GetAt(0)), (std::vector<double>{-1.5, 2.5, -3.5}));
    }
}

// Fields as RFC 4180 writes them (Python's csv module, spreadsheets), UTF-16 and stray cells: every
// value stays with the channel whose name stands above it.
TEST_F(AsciiImportTest, QuotedFieldsEncodingsAndStrayCells)
{
    struct Channel {
        std::string name;
        std::string unit;
        std::vector<double> positions;  // of the valid samples
        std::vector<double> values;
    };
    struct Case {
        const char* name;
        std::string text;
        std::vector<Channel> channels;
    };
    const Case cases[] = {
        {"spreadsheet: mark, semicolons and decimal commas inside quoted names",
         "\xEF\xBB\xBF\"Zeit [s]\";\"Temperatur; \xC3\x96l [\xC2\xB0"
         "C]\";\"Kraft \"\"F\"\" [N]\"\r\n0,0;20,5;1,5\r\n0,5;21,0;1,6\r\n1,0;21,5;1,7\r\n",
         {{"Temperatur; \xD6l",
           "\xB0"
           "C",
           {0, 0.5, 1},
           {20.5, 21, 21.5}},
          {"Kraft \"F\"", "N", {0, 0.5, 1}, {1.5, 1.6, 1.7}}}},
        {"Python csv, QUOTE_ALL, None in a cell",
         "\"t\",\"v\"\r\n\"0\",\"1.5\"\r\n\"1\",\"\"\r\n\"2\",\"2.5\"\r\n",
         {{"v", "", {0, 2}, {1.5, 2.5}}}},
        {"a name of two lines in a file of CRLF lines",
         "t,\"Kraft\nlinks [N]\"\r\n0,-15.000\r\n1,-14.000\r\n2,-13.000\r\n",
         {{"Kraft\nlinks", "N", {0, 1, 2}, {-15, -14, -13}}}},
        {"a value text holding the separator",
         "t,state,v\n0,\"on, heating\",1\n1,off,2\n2,\"on, heating\",3\n",
         {{"state", "", {0, 1, 2}, {}}, {"v", "", {0, 1, 2}, {1, 2, 3}}}},
        {"UTF-16 with its byte order mark",
         Utf16Le(u"t\tTemp [\u00B0C]\r\n0\t1.5\r\n1\t2\r\n"),
         {{"Temp",
           "\xB0"
           "C",
           {0, 1},
           {1.5, 2}}}},
        // Python's "utf-16-le" and "utf-16-be" codecs write no mark.
        {"UTF-16 without its byte order mark",
         Utf16Le(u"t\tTemp [\u00B0C]\r\n0\t1.5\r\n1\t2\r\n").substr(2),
         {{"Temp",
           "\xB0"
           "C",
           {0, 1},
           {1.5, 2}}}},
        {"UTF-16, big-endian, without its byte order mark",
         [] {
             // Swapping each pair of bytes turns the little-endian units into big-endian ones.
             std::string le = Utf16Le(u"t;Temp [\u00B0C]\n0;1,5\n1;2\n").substr(2);
             for (std::size_t i = 0; i + 1 < le.size(); i += 2) std::swap(le[i], le[i + 1]);
             return le;
         }(),
         {{"Temp",
           "\xB0"
           "C",
           {0, 1},
           {1.5, 2}}}},
        {"a text cell below numbers", "t,v\n0,1\n1,2\n2,abc\n3,4\n", {{"v", "", {0, 1, 3}, {1, 2, 4}}}},
        {"a text cell in the first data row of two columns",
         "t,a,b\n0,n.a.,1\n1,2,2\n2,3,3\n",
         {{"a", "", {0, 1, 2}, {}}, {"b", "", {0, 1, 2}, {1, 2, 3}}}},
        {"a logger's header block above the names",
         "Logger\tL7\nRate\t1 Hz\nTime\tT1\tT2\n0\t20.5\t21\n1\t20.6\t21.1\n",
         {{"T1", "", {0, 1}, {20.5, 20.6}}, {"T2", "", {0, 1}, {21, 21.1}}}},
        {"a quote inside an unquoted name",
         "t,Rohr 5\" [mm]\n0,1\n1,2\n",
         {{"Rohr 5\"", "mm", {0, 1}, {1, 2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannelList list;
        ASSERT_EQ(Import(c.text, list), 0);
        ASSERT_EQ(list.GetCount(), c.channels.size());
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            const CTVRChannel& ch = *list.GetAt(i);
            const Channel& want = c.channels[i];
            EXPECT_EQ(Text(ch.m_name), want.name);
            EXPECT_EQ(Text(ch.m_unit), want.unit);
            std::vector<double> positions, values;
            for (std::uint32_t k = 0; k < ch.GetCount(); ++k) {
                // Only valid samples are taken, so a cell that is None or a stray text leaves no
                // position.
                if (ch.GetInvalidData() != nullptr && ch.GetInvalidData()[k] != 0) continue;
                positions.push_back(ch.GetXAt(k));
                values.push_back(ch.GetValueAt(k));
            }
            EXPECT_EQ(positions, want.positions);
            // An empty values list means a text column, whose positions alone are checked.
            if (!want.values.empty()) {
                EXPECT_EQ(values, want.values);
            }
        }
    }
    // The value texts of a column keep the separators inside their quotes.
    CTVRChannelList list;
    // cases[3] is the text whose state column holds a quoted comma; row 2 must read back as the
    // whole quoted text.
    ASSERT_EQ(Import(cases[3].text, list), 0);
    const CTVRChannel& state = *list.GetAt(0);
    EXPECT_EQ(Text(state.GetTextForValue(state.GetValueAt(2))), "on, heating");
}

// Files as other programs write them read as Python's csv module reads them: no row lost to the header,
// every value in its column and row.
TEST_F(AsciiImportTest, ColumnsAsPythonCsvReadsThem)
{
    struct Case {
        const char* name;
        std::string text;
        char separator;
    };
    const Case cases[] = {
        {"a logger's state column and a row without its time",
         "t,v,state\n0,1.5,ok\n1,2.5,Heizung aus\n,3.5,ok\n3,4.5,Heizung ein\n4,5.5,ok\n5,6.5,Heizung aus\n",
         ','},
        {"three state columns",
         "t,v,state,mode,door\n0,1.5,ok,auto,zu\n1,2.5,Heizung aus,manuell,offen\n2,3.5,ok,auto,zu\n"
         "3,4.5,Heizung ein,auto,zu\n4,5.5,ok,auto,offen\n5,6.5,Heizung aus,manuell,zu\n",
         ','},
        {"Python csv, QUOTE_ALL, a state column with separators and quotes",
         "\"t\";\"v\";\"state\"\r\n\"0\";\"1.5\";\"on; heating\"\r\n\"1\";\"\";\"off\"\r\n"
         "\"2\";\"2.5\";\"q\"\"uote\"\r\n\"\";\"3.5\";\"off\"\r\n\"4\";\"4.5\";\"\"\r\n"
         "\"5\";\"5.5\";\"on; heating\"\r\n",
         ';'},
        {"Python csv, QUOTE_ALL, short names over quoted numbers",
         "\"v1\",\"v2\"\r\n\"62.289\",\"-970.052\"\r\n\"-284.55\",\"565.65889\"\r\n\"874\",\"43090\"\r\n"
         "\"0.58\",\"824.0\"\r\n",
         ','},
        {"states in rows without a value",
         "v\tstate\n1.5\tok\n\tHeizung aus\n2.5\tok\n\tHeizung aus\n3.5\tok\n\tHeizung aus\n4.5\tok\n", '\t'},
        {"rising first column and gaps in other rows", "t,v\n0,0\n1,1\n2,\n,3\n4,4\n5,5\n", ','},
        {"a row without its time and a gap in another row",
         "time,v\n2026-01-05 10:00:00,0\n2026-01-05 10:00:01,1\n2026-01-05 10:00:02,2\n,3\n"
         "2026-01-05 10:00:04,4\n2026-01-05 10:00:05,5\n2026-01-05 10:00:06,6\n2026-01-05 10:00:07,\n",
         ','},
        {"rows without their time among full rows",
         "time,v,w\n2026-01-05 10:00:00,0,0\n,1,10\n2026-01-05 10:00:02,2,20\n2026-01-05 10:00:03,3,30\n"
         ",4,40\n2026-01-05 10:00:05,5,50\n2026-01-05 10:00:06,6,60\n2026-01-05 10:00:07,7,70\n",
         ','},
        {"pandas' NaT in a column of times",
         "time,v\n2026-01-05 10:00:00,1\nNaT,2\n2026-01-05 10:00:02,3\n2026-01-05 10:00:03,4\n", ','},
        {"a date without its time of day at midnight",
         "time,v\n2026-01-05 23:59:57,0\n2026-01-05 23:59:58,1\n2026-01-05 23:59:59,2\n2026-01-06,3\n"
         "2026-01-06 00:00:01,4\n2026-01-06 00:00:02,5\n",
         ','},
        {"times written backwards, with gaps",
         "time,v,w\n2026-01-05 10:00:07,7,70\n2026-01-05 10:00:06,,60\n2026-01-05 10:00:05,5,50\n,4,40\n"
         "2026-01-05 10:00:03,3,30\n2026-01-05 10:00:02,2,\n2026-01-05 10:00:01,1,10\n"
         "2026-01-05 10:00:00,0,0\n",
         ','},
        {"a first column of labels", "probe,v\nA,1\nB,2\nC,3\n", ','},
        // Parts written on two systems: lines that end in CR LF and lines that end in LF.
        {"mostly LF lines, some CR LF", "t,v\r\n0,0.5\r\n1,1.5\r\n2,2.5\n3,3.5\n4,4.5\n5,5.5\n", ','},
        {"CR LF lines, then LF lines",
         [] {
             // The first 120 rows end in CR LF and the last 30 in LF.
             std::string text = "t;v\r\n";
             for (int i = 0; i < 150; ++i) text += Format("%d;%d.5", i, -i) + (i < 120 ? "\r\n" : "\n");
             return text;
         }(),
         ';'},
    };
    // All the texts go to one run of Python, which returns their cells in the same order.
    std::vector<std::pair<std::string, char>> texts;
    for (const Case& c : cases) texts.emplace_back(c.text, c.separator);
    const std::vector<tvr::test::CsvCells> cells = PythonCsvCells(texts);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
            SCOPED_TRACE(std::string(cases[i].name) + ", threads " + std::to_string(threads));
            CAsciiFile file;
            file.SetRowWork(threads);
            // Each case is read with one thread and with three, against the same cells from
            // Python.
            ExpectColumnsAsPythonReadsThem(cases[i].text, cells[i], file);
        }
    }
}

// Times with a zone are instants; a date given once in the header dates times of day below it.
TEST_F(AsciiImportTest, ZonesAndHeaderDates)
{
    struct Case {
        const char* name;
        std::string text;
        CTVRTime start;
        std::vector<double> positions;
    };
    const Case cases[] = {
        {"pandas, zone-aware column",
         "time,v\n2026-01-05 10:00:00+01:00,1\n2026-01-05 10:00:01+01:00,2\n2026-01-05 10:00:02+01:00,3\n",
         CTVRTime(2026, 1, 5, 10, 0, 0.0),
         {0, 1, 2}},
        {"ISO 8601 in UTC",
         "time,v\n2026-01-05T09:00:00Z,1\n2026-01-05T09:00:00.5Z,2\n2026-01-05T09:00:01Z,3\n",
         CTVRTime(2026, 1, 5, 9, 0, 0.0),
         {0, 0.5, 1}},
        {"summer time begins: one second, not an hour",
         "time;v\n2026-03-29T01:59:58+0100;1\n2026-03-29T01:59:59+0100;2\n2026-03-29T03:00:00+0200;3\n",
         CTVRTime(2026, 3, 29, 1, 59, 58.0),
         {0, 1, 2}},
        {"summer time ends: the repeated hour runs on",
         "time,v\n2026-10-25 02:59:59+02:00,1\n2026-10-25 02:00:00+01:00,2\n2026-10-25 02:00:01+01:00,3\n",
         CTVRTime(2026, 10, 25, 2, 59, 59.0),
         {0, 1, 2}},
        {"a date in the header above times of day",
         "Datum: 5. M\xC3\xA4rz 2026\nZeit;Wert\n10:00:00;1\n10:00:01;2\n10:00:02;3\n",
         CTVRTime(2026, 3, 5, 10, 0, 0.0),
         {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannelList list;
        ASSERT_EQ(Import(c.text, list), 0);
        ASSERT_EQ(list.GetCount(), 1u);
        const CTVRChannel& ch = *list.GetAt(0);
        // The start is the first row's time as written (10:00 for +01:00), and the positions are
        // seconds between instants: 02:59:59+02:00 and 02:00:00+01:00 lie one second apart.
        EXPECT_TRUE(ch.m_startTime == c.start) << Text(ch.m_startTime.FormatLocaleDateTime());
        EXPECT_EQ(Positions(ch), c.positions);
        EXPECT_EQ(Values(ch), (std::vector<double>{1, 2, 3}));
    }
}

// Where the separator is beyond doubt the layout is certain; where another separator reads the rows as
// numbers as well or better, it is open. Files of one layout share their signature.
TEST_F(AsciiImportTest, LayoutsCertainAndOpen)
{
    struct Case {
        const char* name;
        std::string text;
        bool certain;
        char separator;
        std::int32_t headerLines;
    };
    const Case cases[] = {
        {"pandas with its index", ",a,b\n0,1.5,2\n1,,3\n2,2.5,4\n", true, ',', 1},
        {"numpy savetxt",
         "# t v\n0.000000000000000000e+00 1.500000000000000000e+00\n"
         "1.000000000000000000e+00 2.500000000000000000e+00\n",
         true, ' ', 1},
        {"spreadsheet, decimal commas", "Zeit;Wert\n0,5;12,5\n1,0;13,5\n1,5;14,5\n", true, ';', 1},
        {"logger, tabs", "Logger\tL7\nTime\tT1\tT2\n0\t20.5\t21\n1\t20.6\t21.1\n", true, '\t', 2},
        {"spreadsheet's Unicode text, two columns with decimal commas",
         "Zeit\tTemperatur [\xC2\xB0"
         "C]\r\n0,0\t20,00\r\n0,5\t20,25\r\n1,0\t20,50\r\n",
         true, '\t', 1},
        {"blanks between numbers with decimal commas", "t v\n0 1,5\n1 2,5\n2 3,5\n", true, ' ', 1},
        {"the same, the separator named by a spreadsheet's line", "sep= \nt v\n0 1,5\n1 2,5\n2 3,5\n", true,
         ' ', -1},
        // No separator makes numbers of it: nothing to ask, the read refuses it.
        {"names and states only", "name,state\nPump,on\nValve,off\nFan,on\n", true, ',', -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAsciiFile file;
        ASSERT_EQ(file.SetText(Buffer(c.text)), 0);
        CAsciiFile::TextLayout layout;
        // With 2 as the last argument the layout's rows are the header lines and two more, as the
        // size check below shows.
        ASSERT_EQ(file.DescribeLayout(nullptr, layout, 2), 0);
        EXPECT_EQ(layout.certain, c.certain);
        EXPECT_EQ(layout.separator, c.separator);
        // What the question offers: the import's choice, or where another separator reads more of the
        // cells as numbers (the blank between numbers with decimal commas), that one.
        EXPECT_EQ(layout.proposed, std::string_view(c.name).find("blanks between") == 0 ? ' ' : c.separator);
        ASSERT_FALSE(layout.rows.empty());
        // -1 marks the cases whose header line count is not checked.
        if (c.headerLines >= 0) {
            EXPECT_EQ(layout.headerLines, c.headerLines);
            EXPECT_EQ(layout.rows.size(), static_cast<std::size_t>(c.headerLines) + 2);
        }
    }
    // The rows as the import splits them, quotes read; another file of the same program shares the
    // signature, a file of other columns does not.
    const auto describe = [](const std::string& text) {
        CAsciiFile file;
        EXPECT_EQ(file.SetText(Buffer(text)), 0);
        CAsciiFile::TextLayout layout;
        EXPECT_EQ(file.DescribeLayout(nullptr, layout), 0);
        return layout;
    };
    const CAsciiFile::TextLayout first = describe("Run 12\nt,\"a, b\"\n0,1\n1,2\n");
    // The quoted "a, b" stays one field, the quotes removed.
    EXPECT_EQ(first.rows[1], (std::vector<std::string>{"t", "a, b"}));
    EXPECT_EQ(first.rows[3], (std::vector<std::string>{"1", "2"}));
    // The same header over other data gives the same signature; one column more gives another.
    EXPECT_EQ(describe("Run 13\nt,\"a, b\"\n5,6\n7,8\n9,1\n").signature, first.signature);
    EXPECT_NE(describe("Run 12\nt,\"a, b\",c\n0,1,2\n1,2,3\n").signature, first.signature);
}

// Blank-separated numbers with decimal commas, as German programs write them: the commas would cut each
// row into fields of numbers apart, so the blanks separate, and the file opens without a question where
// every cell between the blanks is a number and the numbers tell their decimal mark.
TEST_F(AsciiImportTest, BlanksBetweenNumbersWithDecimalCommas)
{
    struct Channel {
        const char* name;
        std::vector<double> values;
    };
    struct Case {
        const char* name;
        std::string text;
        bool certain;
        std::vector<double> positions;  // of every channel
        std::vector<Channel> channels;  // read where certain
    };
    const Case cases[] = {
        {"a measuring program's text export",
         "Zeit Temperatur Druck\r\n0,0 20,5 1,013\r\n0,5 20,75 1,014\r\n1,0 21,0 1,015\r\n",
         true,
         {0.0, 0.5, 1.0},
         {{"Temperatur", {20.5, 20.75, 21.0}}, {"Druck", {1.013, 1.014, 1.015}}}},
        {"a spreadsheet's formatted text, blanks before the numbers",
         "      Zeit     Kraft       Weg\r\n       0,0     12,50     -3,25\r\n"
         "       0,5     12,75     -3,50\r\n       1,0     13,00     -3,75\r\n",
         true,
         {0.0, 0.5, 1.0},
         {{"Kraft", {12.5, 12.75, 13.0}}, {"Weg", {-3.25, -3.5, -3.75}}}},
        {"a logger's missing values among them",
         "t x y\n1 -1,5 nan\n2 -2,25 3,5\n3 -3,0 4,5\n",
         true,
         {1.0, 2.0, 3.0},
         {{"x", {-1.5, -2.25, -3.0}}, {"y", {3.5, 4.5}}}},
        // Still asked: three decimals or thousands ("1,250"), a word between the numbers.
        {"every number of three decimals", "a b\n1,250 2,500\n3,750 5,000\n6,250 7,500\n", false, {}, {}},
        {"a word among the numbers", "t v s\n0 1,5 ok\n1 2,5 ok\n2 3,5 off\n", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAsciiFile file;
        ASSERT_EQ(file.SetText(Buffer(c.text)), 0);
        CAsciiFile::TextLayout layout;
        ASSERT_EQ(file.DescribeLayout(nullptr, layout), 0);
        EXPECT_EQ(layout.certain, c.certain);
        // The blank is proposed in every case, also where the layout stays open.
        EXPECT_EQ(layout.proposed, ' ');
        if (!c.certain) continue;
        EXPECT_EQ(layout.separator, ' ');
        CTVRChannelList list;
        ASSERT_EQ(file.ReadChannels(list, nullptr), 0);
        ASSERT_EQ(list.GetCount(), c.channels.size());
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            const CTVRChannel& ch = *list.GetAt(i);
            EXPECT_EQ(std::string(ch.m_name.View()), c.channels[i].name);
            std::vector<double> values, positions;
            for (std::uint32_t k = 0; k < ch.GetCount(); ++k) {
                if (ch.IsInvalidAt(k)) continue;
                values.push_back(ch.GetValueAt(k));
                positions.push_back(ch.GetXAt(k));
            }
            EXPECT_EQ(values, c.channels[i].values);
            // Positions are compared only for channels with a value in every row; y lacks one, so
            // its positions are not checked.
            if (values.size() == c.positions.size()) {
                for (std::size_t k = 0; k < positions.size(); ++k)
                    EXPECT_NEAR(positions[k], c.positions[k], 1e-12) << k;
            }
        }
    }
}

// "1,234" is 1.234 where a comma is the decimal mark and 1234 where it groups thousands: a text whose
// numbers do not tell leaves it open, one number that tells settles it, and a mark given reads the rows.
TEST_F(AsciiImportTest, DecimalMarks)
{
    struct Case {
        const char* name;
        std::string text;
        std::int32_t given;
        bool certain;
        std::int32_t mark;
    };
    constexpr std::int32_t kAuto = CAsciiOptions::kDecimalAuto, kPoint = CAsciiOptions::kDecimalPoint,
                           kComma = CAsciiOptions::kDecimalComma;
    // Three digits after a single mark leave the choice open, one other number settles it, a date
    // gives no mark, and a given mark makes the layout certain.
    const Case cases[] = {
        {"three digits after a comma", "a;b\n1,234;2\n5,678;3\n", kAuto, false, kComma},
        {"three digits after a point", "a,b\n1.234,2\n5.678,3\n", kAuto, false, kPoint},
        {"and a comma before one digit", "a;b\n1,234;0,5\n5,678;3\n", kAuto, true, kComma},
        {"both marks", "a;b\n1.234,5;2\n5,678;3\n", kAuto, true, kComma},
        {"points grouping thousands", "a;b\n1.234.567;2\n5,678;3\n", kAuto, true, kComma},
        {"a date is no number", "Datum;Wert\n15.03.2026;1\n16.03.2026;2\n", kAuto, true, kAuto},
        {"the mark given", "a;b\n1,234;2\n5,678;3\n", kPoint, true, kPoint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAsciiFile file;
        ASSERT_EQ(file.SetText(Buffer(c.text)), 0);
        CAsciiOptions options;
        options.LoadDecimalMark = c.given;
        CAsciiFile::TextLayout layout;
        ASSERT_EQ(file.DescribeLayout(&options, layout), 0);
        EXPECT_EQ(layout.certain, c.certain);
        EXPECT_EQ(layout.decimalMark, c.mark);
    }

    struct Number {
        const char* text;
        std::int32_t mark;
        bool number;
        double value;
    };
    const Number numbers[] = {
        {"1,234", kPoint, true, 1234.0},
        {"1,234", kComma, true, 1.234},
        {"1.234,5", kComma, true, 1234.5},
        {"1,234.5", kPoint, true, 1234.5},
        {"-1,234,567.25", kPoint, true, -1234567.25},
        {"12", kComma, true, 12.0},
        {"1e3", kPoint, true, 1000.0},
        {"1,23", kPoint, false, 0.0},
        {"1.5", kComma, false, 0.0},
        {"1,2345", kPoint, false, 0.0},
        {"1.234,5", kPoint, false, 0.0},
        {",234", kPoint, false, 0.0},
    };
    for (const Number& n : numbers) {
        SCOPED_TRACE(std::string(n.text) + (n.mark == kPoint ? " point" : " comma"));
        double value = -1.0;
        // This overload takes the text's length and the mark to use; with a point mark, a comma
        // must group exactly three digits, so "1,23" and "1,2345" are refused.
        EXPECT_EQ(CAsciiFile::ParseNumber(n.text, std::strlen(n.text), value, n.mark), n.number);
        if (n.number) {
            EXPECT_EQ(value, n.value);
        }
    }

    // The rows read with the mark given.
    for (const std::size_t threads : {std::size_t{1}, std::size_t{3}}) {
        CAsciiOptions options;
        options.LoadXAxis = 0;
        options.LoadDecimalMark = kPoint;
        CAsciiFile file;
        file.SetRowWork(threads);
        CTVRChannelList list;
        // With the point given, "1,234" reads as 1234 and "10,000" as 10000, while b's "2.5" keeps
        // its decimal.
        ASSERT_EQ(Import("a;b\n1,234;2.5\n5,678;3\n10,000;4\n", list, &options, &file), 0);
        ASSERT_EQ(list.GetCount(), 2u);
        EXPECT_EQ(Values(*list.GetAt(0)), (std::vector<double>{1234.0, 5678.0, 10000.0}));
        EXPECT_EQ(Values(*list.GetAt(1)), (std::vector<double>{2.5, 3.0, 4.0}));
    }
}

// A file that is no text (a recording, a picture) is refused, never read as columns of garbage.
TEST_F(AsciiImportTest, BinaryFilesAreRefused)
{
    // A recording's bytes, and 16-bit numbers, small ones with a zero in every other byte as UTF-16 has.
    std::string numbers;
    // 300 pairs of a small byte and a zero byte, as 16-bit numbers below 40 would be stored.
    for (int i = 0; i < 300; ++i) numbers += std::string{static_cast<char>(i % 40), '\0'};
    // The length 18 is given because the bytes hold zeros that would end a C string early.
    for (const std::string& binary : {std::string("KMD\x01\0\0\0\x10,\n\x7F\0\0\x3F\n1,2\n", 18), numbers}) {
        CTVRChannelList list;
        EXPECT_EQ(Import(binary, list), CAsciiFile::kErrNoData);
        EXPECT_EQ(list.GetCount(), 0u);
    }
}

// A UTF-8 file with a byte order mark read from the disk: the mark is no part of the first variable's
// name, and the texts arrive as the program's characters.
TEST_F(AsciiImportTest, Utf8FileWithByteOrderMark)
{
    tvr::test::TempDir dir;
    const std::string path = dir.Path() + "/utf8.csv";
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFTitel: M\xC3\xA4rz\r\nAlpha,Beta\r\n[\xC2\xB0"
                                             "C],[s]\r\n1,2\r\n3,4\r\n";
    CAsciiFile file;
    ASSERT_EQ(file.OpenRead(CTVRString(path.c_str())), 0);
    CTVRRecord record;
    CAsciiOptions options;
    options.LoadXAxis = 0;
    // ReadRecord reads the variables and the channels in one call.
    ASSERT_EQ(file.ReadRecord(record, &options), 0);
    // The value of Titel arrives as M, then the single byte 0xE4, then rz.
    EXPECT_EQ(StringOf(record.GetVariables(), "Titel"), "M\xE4rz");
    ASSERT_EQ(record.GetChannels().GetCount(), 2u);
    EXPECT_EQ(Text(record.GetChannels().GetAt(0)->m_unit),
              "\xB0"
              "C");
}

TEST_F(AsciiImportTest, RecordFromAFile)
{
    tvr::test::TempDir dir;
    const std::string path = dir.Path() + "/data.csv";
    std::ofstream(path, std::ios::binary) << "Title: Run 1\r\nAlpha,Beta\r\n[V],[s]\r\n1,2\r\n3,4\r\n";
    CAsciiFile file;
    ASSERT_EQ(file.OpenRead(CTVRString(path.c_str())), 0);
    // IsOpen reports false right after a successful OpenRead, and ReadRecord still reads the text
    // below.
    EXPECT_FALSE(file.IsOpen());
    CTVRRecord record;
    CAsciiOptions options;
    options.LoadXAxis = 0;
    options.SuppressGroup = 1;
    ASSERT_EQ(file.ReadRecord(record, &options), 0);
    EXPECT_EQ(record.GetChannels().GetCount(), 2u);
    // The record is named by the file's path.
    EXPECT_EQ(Text(record.GetName()), path);
    EXPECT_EQ(StringOf(record.GetVariables(), "Title"), "Run 1");
    // Opening a missing file returns kErrOpen, and the text of the earlier file is gone: its
    // length is 0.
    EXPECT_EQ(file.OpenRead(CTVRString((dir.Path() + "/missing.csv").c_str())), CAsciiFile::kErrOpen);
    EXPECT_EQ(file.GetTextLength(), 0u);
}

}  // namespace
