// CSV export of channels of different rates, offsets and x-types: the written file is read back and
// checked against the samples alone. Each sample's exact time is computed here from its integer index
// and rational step (no floating point), rounded to the chosen decimals, and turned into the text the
// layout writes. The rule checked, in every layout, for time decimals 0 to 6, with and without averaging
// and interpolation of missing values:
//   - every sample of every channel stands exactly once in its column, in order, on a row whose time
//     text is its own time as text; no row is without a sample;
//   - rows follow the samples' times: no sample of a row is earlier than a sample of the row before,
//     and row texts never descend;
//   - samples of different channels with the same text share a row: a text that no channel has twice
//     stands on one row, and two rows of one text follow each other only where a channel has a sample
//     on both (two samples of one channel never share a row).
// The text of a time: layouts 1 to 5 write the time of day, whose fraction is rounded to the decimals
// (halves up) or, without decimals, dropped; layout 7 writes the channel's own x rounded to the
// decimals (halves away from zero).
#include "formats/ascii_file.h"

#include "model/channel.h"
#include "model/channel_list.h"

#include "tests/exact_decimal.h"
#include "tests/scoped_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using tvr::test::Digits;
using tvr::test::FloorDiv;
using tvr::test::Int;
using tvr::test::Pow10;
using tvr::test::Q;
using tvr::test::R;
using tvr::test::ToDouble;
using tvr::test::Units;

// ---------------------------------------------------------------------------------------------------
// recordings

// Sample i of a channel lies at start + x(i), start counted in seconds from 10:00:00 on 15 March 2023;
// its value is base + 10 i, so that every value names its channel and index, and averages of groups
// of three stay whole numbers.
struct ChannelSpec {
    const char* name;
    Q start;
    std::uint32_t count;
    bool explicitX;
    Q x0;                       // equidistant channels
    Q dx;                       // equidistant channels
    std::function<Q(int)> xOf;  // explicit-x channels
};

ChannelSpec Equidistant(const char* name, Q start, Q x0, Q dx, std::uint32_t count)
{
    return {name, start, count, false, x0, dx, nullptr};
}

ChannelSpec Explicit(const char* name, Q start, std::uint32_t count, std::function<Q(int)> xOf)
{
    return {name, start, count, true, {}, {}, std::move(xOf)};
}

struct Recording {
    const char* name;
    std::vector<ChannelSpec> channels;
};

std::vector<Recording> Recordings()
{
    const Q zero = R(0);
    return {
        {"10 Hz before 1 kHz",
         {Equidistant("Slow", zero, zero, R(1, 10), 16), Equidistant("Fast", zero, zero, R(1, 1000), 1600)}},
        {"1 kHz before 10 Hz",
         {Equidistant("Fast", zero, zero, R(1, 1000), 1600), Equidistant("Slow", zero, zero, R(1, 10), 16)}},
        {"50 Hz before 20 Hz",
         {Equidistant("F50", zero, zero, R(1, 50), 150), Equidistant("F20", zero, zero, R(1, 20), 60)}},
        {"1 kHz half a step later",
         {Equidistant("A", zero, zero, R(1, 1000), 1000),
          Equidistant("B", R(1, 2000), zero, R(1, 1000), 1000)}},
        {"1 kHz half a step further on x",
         {Equidistant("A", zero, zero, R(1, 1000), 1000),
          Equidistant("B", zero, R(1, 2000), R(1, 1000), 1000)}},
        {"1/600 s with 1/1000 s",
         {Equidistant("Grid600", zero, zero, R(1, 600), 720),
          Equidistant("Grid1000", zero, zero, R(1, 1000), 1200)}},
        {"explicit x",
         {Explicit("Pos", zero, 600, [](int i) { return R(i, 1000); }),
          Equidistant("Force", zero, zero, R(1, 1000), 600),
          Explicit("Jitter", zero, 240, [](int i) { return R(10 * i + (i * 7) % 5, 4000); })}},
        {"far from zero",
         {Equidistant("Late", zero, R(123456, 10), R(1, 1000), 600),
          Explicit("LateXY", zero, 600, [](int i) { return R(123456, 10) + R(i + 1, 1000); }),
          Equidistant("Mic", zero, R(123456, 10), R(1, 44100), 441)}},
        {"offsets and a pretrigger",
         {Equidistant("Early", R(-1, 20), zero, R(1, 10), 30),
          Equidistant("Sevenths", R(1, 4), R(-1, 2), R(1, 7), 21),
          Equidistant("Shifted", zero, R(1, 40), R(1, 20), 60)}},
    };
}

// One sample as the oracle knows it: its exact time (from 10:00:00, or its own x in layout 7) and value.
struct Sample {
    Q x;     // own x
    Q time;  // start + x
    double value;
};

// The samples a channel has when written, averaged over groups of `average` first: an equidistant
// channel keeps x0 and takes the step times the group size, an explicit-x channel the x of each
// group's last sample; the value is the mean of the group.
std::vector<Sample> SamplesOf(const ChannelSpec& spec, std::size_t channel, std::uint32_t average)
{
    const double base = 1e7 * static_cast<double>(channel + 1);
    const std::uint32_t n = std::max<std::uint32_t>(average, 1);
    std::vector<Sample> samples;
    for (std::uint32_t j = 0; j < spec.count / n; ++j) {
        const Q x = spec.explicitX ? spec.xOf(static_cast<int>(j * n + n - 1)) : spec.x0 + spec.dx * (j * n);
        const double value = base + 10.0 * (j * n) + 5.0 * (n - 1);
        samples.push_back({x, spec.start + x, value});
    }
    return samples;
}

void Build(const Recording& recording, CTVRChannelList& list)
{
    for (std::size_t c = 0; c < recording.channels.size(); ++c) {
        const ChannelSpec& spec = recording.channels[c];
        CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
        ch.m_name = spec.name;
        ch.m_unit = "V";
        // The start: whole seconds through the calendar, the fraction set exactly.
        const Int whole = FloorDiv(spec.start.num, spec.start.den);
        const Q frac = spec.start + R(-static_cast<std::int64_t>(whole));
        const int s = 36000 + static_cast<int>(whole);
        ch.m_startTime = CTVRTime(2023, 3, 15, s / 3600, s / 60 % 60, s % 60);
        ch.m_startTime.frac = ToDouble(frac);
        const double base = 1e7 * static_cast<double>(c + 1);
        if (spec.explicitX) {
            for (std::uint32_t i = 0; i < spec.count; ++i)
                ch.AppendXY(ToDouble(spec.xOf(static_cast<int>(i))), base + 10.0 * i);
            ch.RecheckAscending();
        } else {
            ch.m_x0 = ToDouble(spec.x0);
            ch.m_dx = ToDouble(spec.dx);
            for (std::uint32_t i = 0; i < spec.count; ++i) ch.AppendValue(base + 10.0 * i, false, 1);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// the texts of a time

bool IsTimeOfDayLayout(int layout) { return layout != 7; }

// The key of a sample's row text: units of 10^-d of its time of day, or of its own x in layout 7.
Int KeyOf(const Sample& s, int layout, int d)
{
    if (!IsTimeOfDayLayout(layout)) return Units(s.x, d, false);
    return Units(s.time + R(36000), d, d == 0);
}

std::string TextOfKey(Int key, int layout, int d)
{
    const Int scale = Pow10(d);
    if (!IsTimeOfDayLayout(layout)) return tvr::test::DecimalText(key, d);
    const Int seconds = FloorDiv(key, scale);
    std::string hms =
        Digits(seconds / 3600, 2) + ":" + Digits(seconds / 60 % 60, 2) + ":" + Digits(seconds % 60, 2);
    if (d > 0) hms += "." + Digits(key - seconds * scale, d);
    switch (layout) {
        case 1:
        case 4:
            return "15.03.2023," + hms;
        case 2:
            return "15.03.2023 " + hms;
        case 5:
            return "2023.03.15 " + hms;
        default:
            return hms;
    }
}

// ---------------------------------------------------------------------------------------------------
// reading the file back

struct Row {
    std::string time;
    std::string seconds;             // layout 4: the seconds since the start
    std::vector<std::string> cells;  // one per channel, empty when the cell is
};

std::vector<std::string> Split(const std::string& line, char sep)
{
    std::vector<std::string> fields(1);
    for (const char c : line) {
        if (c == sep)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

constexpr std::size_t kFieldLength = 16;

// The rows of an export; false (with a message) when a line does not have the layout's form.
bool ReadRows(const std::string& text, int layout, std::size_t channels, std::vector<Row>& rows,
              std::string& error)
{
    std::vector<std::string> lines;
    for (std::size_t p = 0; p < text.size();) {
        const std::size_t e = text.find("\r\n", p);
        if (e == std::string::npos) {
            error = "a line without its line end";
            return false;
        }
        lines.push_back(text.substr(p, e - p));
        p = e + 2;
    }
    std::size_t first = 0;
    if (layout == 3) first = 1;
    if (layout == 4) first = 4;
    if (layout == 5) first = 2;
    for (std::size_t i = first; i < lines.size(); ++i) {
        Row row;
        std::vector<std::string> f;
        std::size_t cellsFrom = 0;
        if (layout == 3) {
            if (i + 1 >= lines.size()) {
                error = "a time line without its value line";
                return false;
            }
            row.time = lines[i];
            const std::string& values = lines[++i];
            row.cells.assign(channels, "");
            if (values.size() != channels * kFieldLength) {
                error = "a value line of another number of fields: " + values;
                return false;
            }
            // An absent cell is a blank field; a value, which tells its channel, stands in its channel's.
            for (std::size_t p = 0; p < values.size(); p += kFieldLength) {
                std::string cell = values.substr(p, kFieldLength);
                cell.erase(0, cell.find_first_not_of(' '));
                if (cell.empty()) continue;
                const long c = std::lround(std::strtod(cell.c_str(), nullptr) / 1e7) - 1;
                if (c != static_cast<long>(p / kFieldLength)) {
                    error = "a value in another channel's field: " + values;
                    return false;
                }
                row.cells[static_cast<std::size_t>(c)] = cell;
            }
            rows.push_back(row);
            continue;
        }
        f = Split(lines[i], layout == 5 ? '@' : ',');
        switch (layout) {
            case 1:
                if (f.size() >= 2) row.time = f[0] + "," + f[1];
                cellsFrom = 2;
                break;
            case 4:
                if (f.size() >= 3) {
                    row.time = f[0] + "," + f[1];
                    row.seconds = f[2];
                }
                cellsFrom = 3;
                break;
            default:
                row.time = f[0];
                cellsFrom = 1;
                break;
        }
        if (f.size() != cellsFrom + channels) {
            error = "a row of another number of cells: " + lines[i];
            return false;
        }
        row.cells.assign(f.begin() + static_cast<std::ptrdiff_t>(cellsFrom), f.end());
        rows.push_back(row);
    }
    return true;
}

std::string Export(const CTVRChannelList& list, const CAsciiOptions& options,
                   const CTVRChannel* xChannel = nullptr)
{
    CAsciiFile file;
    EXPECT_EQ(file.OpenMemory(), 0);
    EXPECT_EQ(file.WriteChannels(list, options, xChannel), 0);
    CTVRByteBuffer buffer;
    file.GetBuffer(buffer);
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

// ---------------------------------------------------------------------------------------------------
// the checks

struct Expected {
    std::vector<std::vector<Sample>> samples;  // per channel
    std::vector<std::vector<Int>> keys;        // per channel, per sample
    std::map<std::string, Int> keyOfText;
    std::map<Int, std::size_t> mostOfKey;  // the most samples one channel has of each text
    Q earliest;                            // the time of the first sample of all
};

Expected Expect(const Recording& recording, int layout, int d, std::uint32_t average)
{
    Expected e;
    bool first = true;
    for (std::size_t c = 0; c < recording.channels.size(); ++c) {
        e.samples.push_back(SamplesOf(recording.channels[c], c, average));
        for (const Sample& s : e.samples.back()) {
            if (first || s.time < e.earliest) e.earliest = s.time;
            first = false;
        }
        std::map<Int, std::size_t> perKey;
        std::vector<Int> keys;
        for (const Sample& s : e.samples.back()) {
            const Int key = KeyOf(s, layout, d);
            keys.push_back(key);
            e.keyOfText[TextOfKey(key, layout, d)] = key;
            ++perKey[key];
        }
        for (const auto& [key, n] : perKey) e.mostOfKey[key] = std::max(e.mostOfKey[key], n);
        e.keys.push_back(std::move(keys));
    }
    return e;
}

// The time a sample is ordered by: its time from 10:00:00, or its own x in layout 7.
Q OrderTime(const Sample& s, int layout) { return IsTimeOfDayLayout(layout) ? s.time : s.x; }

// Every sample once, in order, on a row of its own text; no empty row; rows in the samples' order;
// samples of one text share rows. Reports the first few faults.
void CheckRows(const Expected& e, const std::vector<Row>& rows, int layout, int d)
{
    int faults = 0;
    const auto fault = [&faults](const std::string& what) {
        if (++faults <= 5) ADD_FAILURE() << what;
    };
    std::vector<Int> rowKeys;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto k = e.keyOfText.find(rows[r].time);
        if (k == e.keyOfText.end()) {
            fault("row " + std::to_string(r) + " at " + rows[r].time + ", the time of no sample");
            return;
        }
        rowKeys.push_back(k->second);
        if (r > 0 && rowKeys[r] < rowKeys[r - 1])
            fault("row " + std::to_string(r) + " at " + rows[r].time + " after " + rows[r - 1].time);
    }
    // The samples on each row, by channel.
    std::vector<std::vector<const Sample*>> onRow(rows.size(), std::vector<const Sample*>(e.samples.size()));
    for (std::size_t c = 0; c < e.samples.size(); ++c) {
        const std::vector<Sample>& samples = e.samples[c];
        std::size_t next = 0;  // the sample expected next in this column
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const std::string& cell = rows[r].cells[c];
            if (cell.empty()) continue;
            const double v = std::strtod(cell.c_str(), nullptr);
            if (next >= samples.size() || v != samples[next].value) {
                fault("channel " + std::to_string(c) + ": " + cell + " on row " + std::to_string(r) + " (" +
                      rows[r].time + ") where sample " + std::to_string(next) + " is due");
                return;
            }
            const std::string own = TextOfKey(e.keys[c][next], layout, d);
            if (rows[r].time != own)
                fault("channel " + std::to_string(c) + ": sample " + std::to_string(next) + " on row " +
                      rows[r].time + ", its own time is " + own);
            onRow[r][c] = &samples[next];
            ++next;
        }
        if (next < samples.size())
            fault("channel " + std::to_string(c) + ": " + std::to_string(samples.size() - next) +
                  " samples not written, the first of them " + std::to_string(next));
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string where = "row " + std::to_string(r) + " (" + rows[r].time + ")";
        if (std::all_of(onRow[r].begin(), onRow[r].end(), [](const Sample* s) { return s == nullptr; })) {
            fault(where + " without a sample");
            continue;
        }
        // Layout 4 counts the seconds of its earliest sample since the first of all, rounded as its
        // time of day is: halves up.
        if (layout == 4) {
            const Sample* earliest = nullptr;
            for (const Sample* s : onRow[r])
                if (s != nullptr && (earliest == nullptr || s->time < earliest->time)) earliest = s;
            const std::string seconds =
                tvr::test::DecimalText(Units(earliest->time - e.earliest, 3, false), 3);
            if (rows[r].seconds != seconds)
                fault(where + ": " + rows[r].seconds + " seconds, not " + seconds);
        }
        if (r == 0) continue;
        if (rowKeys[r] == rowKeys[r - 1]) {
            if (e.mostOfKey.at(rowKeys[r]) < 2)
                fault(where + ": a second row of a text that no channel has twice");
            bool shared = false;
            for (std::size_t c = 0; c < e.samples.size(); ++c)
                shared = shared || (onRow[r][c] != nullptr && onRow[r - 1][c] != nullptr);
            if (!shared) fault(where + ": a row of the same text as the one before and no channel on both");
        }
        for (const Sample* a : onRow[r - 1]) {
            for (const Sample* b : onRow[r]) {
                if (a != nullptr && b != nullptr && OrderTime(*b, layout) < OrderTime(*a, layout))
                    fault(where + ": a sample earlier than one of the row before");
            }
        }
    }
}

// With missing values interpolated, the rows are those written without, the samples' cells the same, and
// every other cell a value between the channel's last sample of an earlier text and its first sample of
// a later text (its first or last sample beyond them).
void CheckFilled(const Expected& e, const std::vector<Row>& sparse, const std::vector<Row>& filled)
{
    ASSERT_EQ(filled.size(), sparse.size());
    int faults = 0;
    for (std::size_t r = 0; r < filled.size() && faults < 5; ++r) {
        EXPECT_EQ(filled[r].time, sparse[r].time) << "row " << r;
        const auto k = e.keyOfText.find(sparse[r].time);
        if (k == e.keyOfText.end()) return;  // reported by CheckRows
        for (std::size_t c = 0; c < e.samples.size(); ++c) {
            const std::string& cell = filled[r].cells[c];
            if (!sparse[r].cells[c].empty()) {
                if (cell != sparse[r].cells[c]) {
                    ++faults;
                    ADD_FAILURE() << "row " << r << ", channel " << c << ": " << cell << " instead of "
                                  << sparse[r].cells[c];
                }
                continue;
            }
            const std::vector<Int>& keys = e.keys[c];
            const auto before = std::lower_bound(keys.begin(), keys.end(), k->second);
            const auto after = std::upper_bound(keys.begin(), keys.end(), k->second);
            const std::size_t lo =
                before == keys.begin() ? 0 : static_cast<std::size_t>(before - keys.begin()) - 1;
            const std::size_t hi =
                after == keys.end() ? keys.size() - 1 : static_cast<std::size_t>(after - keys.begin());
            const double v = cell.empty() ? std::nan("") : std::strtod(cell.c_str(), nullptr);
            if (!(v >= e.samples[c][lo].value - 0.001 && v <= e.samples[c][hi].value + 0.001)) {
                ++faults;
                ADD_FAILURE() << "row " << r << " (" << sparse[r].time << "), channel " << c << ": '" << cell
                              << "' outside " << e.samples[c][lo].value << " .. " << e.samples[c][hi].value;
            }
        }
    }
}

class AsciiExportRowsTest : public ::testing::Test {
protected:
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

private:
    tvr::test::ScopedUserLocale m_locale{"de_DE.UTF-8"};
};

TEST_F(AsciiExportRowsTest, EverySampleOnceInTheRowOfItsOwnTime)
{
    for (const Recording& recording : Recordings()) {
        CTVRChannelList list;
        Build(recording, list);
        for (const int layout : {1, 2, 3, 4, 5, 7}) {
            for (int d = 0; d <= 6; ++d) {
                for (const std::uint32_t average : {0u, 3u}) {
                    SCOPED_TRACE(std::string(recording.name) + ", layout " + std::to_string(layout) + ", " +
                                 std::to_string(d) + " decimals" + (average > 1 ? ", averaged" : ""));
                    CAsciiOptions options;
                    options.Format = layout;
                    options.Header = 0;
                    options.FieldLength = kFieldLength;
                    options.AverageCount = static_cast<std::int32_t>(average);
                    // Layout 7 writes x with the value decimals; the values are whole numbers.
                    if (layout == 7)
                        options.Fraction = static_cast<std::int16_t>(d);
                    else
                        options.FractionTime = static_cast<std::int16_t>(d);
                    const Expected e = Expect(recording, layout, d, average);
                    std::vector<Row> sparse;
                    std::string error;
                    const std::string text = Export(list, options);
                    ASSERT_TRUE(ReadRows(text, layout, recording.channels.size(), sparse, error)) << error;
                    CheckRows(e, sparse, layout, d);
                    options.bMissingValues = 1;
                    std::vector<Row> filled;
                    ASSERT_TRUE(
                        ReadRows(Export(list, options), layout, recording.channels.size(), filled, error))
                        << error;
                    CheckFilled(e, sparse, filled);
                    if (HasFailure()) return;
                }
            }
        }
    }
}

}  // namespace

// An XY display writes layout 7 with its X channel: the first cell of each row is the X channel's value
// at the row, its own sample where it has one on the row, averaged like every other channel.
TEST_F(AsciiExportRowsTest, XyDisplayWritesEachPositionOnce)
{
    struct Case {
        const char* name;
        bool explicitX;  // the X channel's positions i / 1000 stored, else 0.001 as its step
        bool withX;
        bool forceFirst;  // the rows' positions are the force's where the two are the same
        int average;
    };
    // The X channel and the force have the same sample times, computed two ways in the first cases:
    // every row carries one sample of each, the 0.009 s row included.
    const Case cases[] = {
        {"X channel of explicit x", true, true, false, 0},
        {"X channel of explicit x, listed second", true, true, true, 0},
        {"without X channel", true, false, false, 0},
        {"without X channel, listed second", true, false, true, 0},
        {"averaged X channel", false, true, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannelList list;
        const std::int32_t first = list.AddNew();
        const std::int32_t second = list.AddNew();
        CTVRChannel& pos = *list.GetAt(static_cast<std::uint32_t>(c.forceFirst ? second : first));
        pos.m_name = "Pos";
        pos.m_unit = "mm";
        pos.m_startTime = CTVRTime(2023, 3, 15, 10, 0, 0);
        CTVRChannel& force = *list.GetAt(static_cast<std::uint32_t>(c.forceFirst ? first : second));
        force.m_name = "Force";
        force.m_unit = "N";
        force.m_startTime = pos.m_startTime;
        force.m_dx = 0.001;
        for (int i = 0; i < 1000; ++i) {
            if (c.explicitX)
                pos.AppendXY(i / 1000.0, 0.5 * i);
            else
                pos.AppendValue(0.5 * i, false, 1);
            force.AppendValue(10.0 * i, false, 1);
        }
        pos.m_dx = 0.001;
        pos.RecheckAscending();

        CAsciiOptions options;
        options.Format = 7;
        options.Header = 0;
        options.AverageCount = c.average;
        const int n = std::max(c.average, 1);
        std::string expected;
        char line[128];
        for (int j = 0; j < 1000 / n; ++j) {
            const double mean = j * n + (n - 1) / 2.0;
            const double a = c.forceFirst ? 10.0 * mean : 0.5 * mean;
            const double b = c.forceFirst ? 0.5 * mean : 10.0 * mean;
            if (c.withX)
                std::snprintf(line, sizeof line, "%.3f,%.3f\r\n", 0.5 * mean, 10.0 * mean);
            else
                std::snprintf(line, sizeof line, "0.%03d,%.3f,%.3f\r\n", j, a, b);
            expected += line;
        }
        EXPECT_EQ(Export(list, options, c.withX ? &pos : nullptr), expected);
    }
}

// An invalid sample is no sample, whether its channel is equidistant or has explicit x: its cell stays
// empty, or with missing values interpolated it is filled from the valid samples around it. The same
// samples stored both ways are written alike in every layout.
TEST_F(AsciiExportRowsTest, InvalidSamplesAreLeftOutWhateverTheirPositions)
{
    CTVRChannelList list;
    CTVRChannel& grid = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
    CTVRChannel& placed = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
    grid.m_name = "Grid";
    placed.m_name = "Placed";
    grid.m_dx = 0.001;
    for (CTVRChannel* ch : {&grid, &placed}) {
        ch->m_unit = "V";
        ch->m_startTime = CTVRTime(2023, 3, 15, 10, 0, 0);
    }
    // Dropouts: a run at the start, one inside, one at the end; the stored values there are nonsense.
    const auto invalid = [](std::uint32_t i) {
        return i < 3 || (i >= 40 && i < 46) || i % 37 == 0 || i >= 197;
    };
    for (std::uint32_t i = 0; i < 200; ++i) {
        const double value = invalid(i) ? 1e6 + i : 0.5 * i;
        grid.AppendValue(value, invalid(i), 1);
        placed.AppendXY(grid.GetXAt(i), value);
        placed.SetInvalidAt(i, invalid(i));
    }
    placed.RecheckAscending();
    ASSERT_EQ(placed.GetXType(), CTVRChannel::kXY);
    for (const int layout : {1, 2, 4, 5, 7}) {
        for (const bool missing : {false, true}) {
            SCOPED_TRACE("layout " + std::to_string(layout) + (missing ? ", missing values" : ""));
            CAsciiOptions options;
            options.Format = layout;
            options.Header = 0;
            options.FractionTime = 3;
            options.bMissingValues = missing ? 1 : 0;
            std::vector<Row> rows;
            std::string error;
            ASSERT_TRUE(ReadRows(Export(list, options), layout, 2, rows, error)) << error;
            std::size_t filled = 0;
            for (const Row& row : rows) {
                EXPECT_EQ(row.cells[1], row.cells[0]) << row.time;
                EXPECT_EQ(row.cells[0].find("100"), std::string::npos) << row.time << ": " << row.cells[0];
                filled += row.cells[0].empty() ? 0 : 1;
            }
            EXPECT_EQ(rows.size(), missing ? 200u : 183u);
            EXPECT_EQ(filled, rows.size());
        }
    }
}
