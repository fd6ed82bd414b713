// The x queries against oracles that look at every sample: positions exactly on samples of steps that are
// not binary fractions (0.1 s is not 1/10 in a double), positions that are not numbers, infinite or out
// of order, and the callers that cut, fill and measure between two positions.
#include "model/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------------------------------
// equidistant channels: every sample's own position

struct Grid {
    const char* name;
    double x0;
    double dx;
    std::uint32_t count;
};

// 10 Hz, 1 kHz, 3 Hz and 600 Hz from 0, and the same on a start 12345.6 s after the recording's: the
// quotient (x - x0) / dx of a sample's own position falls just below its index for hundreds to
// thousands of these samples.
const Grid kGrids[] = {
    {"10 Hz", 0.0, 0.1, 20000},
    {"1 kHz", 0.0, 0.001, 20000},
    {"3 Hz", 0.0, 1.0 / 3.0, 20000},
    {"600 Hz", 0.0, 1.0 / 600.0, 20000},
    {"10 Hz late", 12345.6, 0.1, 20000},
    {"1 kHz late", 12345.6, 0.001, 20000},
    {"3 Hz late", 12345.6, 1.0 / 3.0, 20000},
    {"600 Hz late", 12345.6, 1.0 / 600.0, 20000},
};

// Values 0, 1, 2, ...: a value names its sample. `gaps` flags every 7th sample from 3 on.
void FillGrid(CTVRChannel& ch, const Grid& g, bool gaps)
{
    ch.m_x0 = g.x0;
    ch.m_dx = g.dx;
    ch.SetCapacity(g.count);
    for (std::uint32_t i = 0; i < g.count; ++i) ch.AppendValue(i, gaps && i % 7 == 3, 1);
}

bool Flagged(const CTVRChannel& ch, std::int64_t i) { return ch.IsInvalidAt(static_cast<std::uint32_t>(i)); }

TEST(ChannelPositions, EverySamplePositionFindsItsOwnSample)
{
    for (const Grid& g : kGrids) {
        for (const bool gaps : {false, true}) {
            SCOPED_TRACE(std::string(g.name) + (gaps ? ", with invalid samples" : ""));
            CTVRChannel ch;
            FillGrid(ch, g, gaps);
            const std::int64_t n = g.count;
            std::int64_t lastValid = -1;  // the last valid sample up to i
            std::int64_t misses = 0;      // reported once per channel, not per sample
            for (std::int64_t i = 0; i < n && misses < 5; ++i) {
                const double x = ch.GetXAt(static_cast<std::uint32_t>(i));
                // A millionth of a step away is off the sample; two units in the last place are rounding
                // noise, and on it.
                const double below = x - g.dx * 1e-6;
                const double above = x + g.dx * 1e-6;
                const double nearBelow = std::nextafter(std::nextafter(x, -kInf), -kInf);
                const double nearAbove = std::nextafter(std::nextafter(x, kInf), kInf);
                const std::int64_t validBefore = lastValid;  // up to i - 1
                if (!Flagged(ch, i)) lastValid = i;
                const auto u = [](std::int64_t k) { return static_cast<std::uint32_t>(k); };
                const std::uint32_t atOrBefore = ch.FindIndexAtOrBefore(x);
                const std::uint32_t atOrAfter = ch.FindIndexAtOrAfter(x);
                const std::uint32_t nearest = ch.FindNearestIndex(x);
                const std::uint32_t beforeBelow = ch.FindIndexAtOrBefore(below);
                const std::uint32_t afterBelow = ch.FindIndexAtOrAfter(below);
                const std::uint32_t beforeAbove = ch.FindIndexAtOrBefore(above);
                const std::uint32_t afterAbove = ch.FindIndexAtOrAfter(above);
                bool ok = atOrBefore == u(std::max<std::int64_t>(lastValid, 0)) && atOrAfter == u(i) &&
                          nearest == u(i) && afterBelow == u(i) &&
                          beforeBelow == u(std::max<std::int64_t>(validBefore, 0)) &&
                          beforeAbove == u(std::max<std::int64_t>(lastValid, 0)) &&
                          afterAbove == u(std::min(i + 1, n - 1));
                // An exact zero has no rounding to it.
                for (const double near : {nearBelow, nearAbove}) {
                    if (x == 0.0) break;
                    ok = ok && ch.FindIndexAtOrBefore(near) == atOrBefore &&
                         ch.FindIndexAtOrAfter(near) == u(i) &&
                         ch.GetValueAtX(near, true, false) == ch.GetValueAtX(x, true, false) &&
                         ch.GetValueAtX(near, false, false) == ch.GetValueAtX(x, false, false);
                }
                // The value there is the sample's own, held or not.
                if (!Flagged(ch, i)) {
                    ok = ok && ch.GetValueAtX(x, true, false) == i && ch.GetValueAtX(x, false, false) == i;
                    // Held just before the sample, the one before it still stands.
                    if (validBefore >= 0) ok = ok && ch.GetValueAtX(below, true, false) == validBefore;
                }
                // The samples strictly after the sample before, up to this one: this one alone; and none in
                // the open gap between the two.
                bool windows = true;
                if (i > 0 && !Flagged(ch, i)) {
                    const double previous = ch.GetXAt(u(i - 1));
                    std::uint32_t first = 0;
                    std::uint32_t last = 0;
                    windows = ch.FindIndexRange(previous, x, first, last) && first == u(i) && last == u(i) &&
                              ch.FindIndexRange(std::nextafter(previous, kInf), nearBelow, first, last) &&
                              first == u(i) && last == u(i) &&
                              ch.HasDataInXRange(previous + g.dx * 1e-6, x) &&
                              ch.HasDataInXRange(previous + g.dx * 1e-6, nearBelow) &&
                              !ch.HasDataInXRange(previous + g.dx * 1e-6, below);
                }
                ok = ok && windows;
                if (!ok) {
                    ++misses;
                    ADD_FAILURE() << "sample " << i << " at " << x << ": at or before " << atOrBefore
                                  << ", at or after " << atOrAfter << ", nearest " << nearest
                                  << "; just below: at or before " << beforeBelow << ", at or after "
                                  << afterBelow << "; just above: at or before " << beforeAbove
                                  << ", at or after " << afterAbove << "; windows "
                                  << (windows ? "right" : "wrong") << "; value held "
                                  << ch.GetValueAtX(x, true, false) << ", interpolated "
                                  << ch.GetValueAtX(x, false, false);
                }
            }
        }
    }
}

// Cutting, filling and measuring between two sample positions take both edge samples; random windows
// over every grid, and windows of one sample and of two neighbours.
TEST(ChannelPositions, WindowsEdgedOnSamplesTakeBothEdgeSamples)
{
    std::mt19937 random(60);
    for (const Grid& g : kGrids) {
        for (const bool gaps : {false, true}) {
            SCOPED_TRACE(std::string(g.name) + (gaps ? ", with invalid samples" : ""));
            CTVRChannel ch;
            FillGrid(ch, g, gaps);
            std::uniform_int_distribution<std::uint32_t> pick(0, g.count - 1);
            std::vector<std::pair<std::uint32_t, std::uint32_t>> windows = {
                {0, 0}, {0, 1}, {g.count - 2, g.count - 1}, {42, 43}, {4000, 4000}};
            for (int k = 0; k < 200; ++k) {
                const std::uint32_t a = pick(random);
                const std::uint32_t b = pick(random);
                windows.emplace_back(std::min(a, b), std::max(a, b));
            }
            for (const auto& [a, b] : windows) {
                SCOPED_TRACE(std::to_string(a) + ".." + std::to_string(b));
                const double xa = ch.GetXAt(a);
                const double xb = ch.GetXAt(b);
                // From a up to the last valid sample up to b; stored values take part, flagged or not (the
                // values are the indexes). An empty range gives 0.
                std::uint32_t lastValid = b;
                while (lastValid > a && Flagged(ch, lastValid)) --lastValid;
                const bool none = Flagged(ch, lastValid);
                EXPECT_EQ(ch.GetMaxValueBetween(xa, xb), none ? 0 : lastValid);
                EXPECT_EQ(ch.GetMinValueBetween(xa, xb), none ? 0 : a);
                double lo = 0.0;
                double hi = 0.0;
                if (!Flagged(ch, a) && !Flagged(ch, b)) {
                    ASSERT_TRUE(ch.GetValueRangeInXRange(xa, xb, lo, hi));
                    EXPECT_EQ(lo, a);
                    EXPECT_EQ(hi, b);
                }
                if (a + 1 < g.count) {
                    EXPECT_EQ(ch.GetNextX(xa), ch.GetXAt(a + 1));
                }

                CTVRChannel filled;
                filled.CopyFrom(ch);
                filled.FillBetweenX(xa, xb, -1.0);
                const double* y = filled.GetYData();
                // The fill ends at the last valid sample up to b.
                if (!Flagged(ch, b)) {
                    EXPECT_EQ(std::count(y, y + g.count, -1.0), b - a + 1);
                    EXPECT_EQ(y[a], -1.0);
                    EXPECT_EQ(y[b], -1.0);
                }

                // A crop keeps the samples from a up to, not including, b (the valid ones at its ends).
                CTVRChannel cut;
                cut.CopyFrom(ch);
                cut.CropToXRange(xa, xb, true);
                std::uint32_t first = a;
                std::uint32_t end = b;
                while (first < end && Flagged(ch, first)) ++first;
                while (end > first && Flagged(ch, end - 1)) --end;
                ASSERT_EQ(cut.GetCount(), end - first);
                if (end > first) {
                    EXPECT_EQ(cut.GetYData()[0], first);
                    EXPECT_EQ(cut.GetYData()[end - first - 1], end - 1);
                }
            }
        }
    }
}

// A cursor read-out of a two-state channel at the very sample where the state changed reads the new
// state, whether held or drawn as a line.
TEST(ChannelPositions, TwoStateChannelReadsItsNewStateAtTheSampleOfTheChange)
{
    for (const Grid& g : kGrids) {
        SCOPED_TRACE(g.name);
        CTVRChannel valve;
        valve.m_x0 = g.x0;
        valve.m_dx = g.dx;
        for (std::uint32_t i = 0; i < 3000; ++i) valve.AppendValue((i / 25) % 2, false, 1);
        for (std::uint32_t i = 25; i < 3000; i += 25) {
            const double x = valve.GetXAt(i);
            ASSERT_EQ(valve.GetValueAtX(x, true, false), (i / 25) % 2) << "change at sample " << i;
            ASSERT_EQ(valve.GetValueAt(valve.FindIndexAtOrBefore(x)), (i / 25) % 2)
                << "change at sample " << i;
            ASSERT_EQ(valve.GetValueAtTime(valve.GetTimeAtX(x), true), (i / 25) % 2)
                << "change at sample " << i;
        }
    }
}

// A matrix (spectra over time, say) read at the very position of its columns and rows: each cell gives its
// own value, and a range edged on two neighbouring columns or rows holds the later one alone.
TEST(ChannelPositions, MatrixCellsAtTheirOwnPositions)
{
    const struct Axes {
        const char* name;
        double x0;
        double dx;
        double rowStart;
        double rowStep;
    } axes[] = {
        {"0.1 s columns, rows a third", 0.0, 0.1, 0.0, 1.0 / 3.0},
        {"late columns, rows 1/600", 12345.6, 0.1, 0.7, 1.0 / 600.0},
        {"columns 1/600, late rows", 0.0, 1.0 / 600.0, 12345.6, 0.001},
    };
    constexpr std::uint32_t kColumns = 120;
    constexpr std::uint32_t kRows = 90;
    for (const Axes& a : axes) {
        SCOPED_TRACE(a.name);
        CTVRChannel map;
        map.InitMatrixFilled(0.0, kColumns, kRows, a.dx, a.rowStep);
        map.m_x0 = a.x0;
        map.m_rowStart = a.rowStart;
        for (std::uint32_t r = 0; r < kRows; ++r)
            for (std::uint32_t c = 0; c < kColumns; ++c) map.SetMatrixValue(c, r, r * 1000.0 + c);
        int misses = 0;
        for (std::uint32_t c = 0; c < kColumns && misses < 5; ++c) {
            const double x = a.x0 + c * a.dx;
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            const bool range = c == 0 || (map.XRangeToColumns(a.x0 + (c - 1) * a.dx, x, first, last) &&
                                          first == c && last == c);
            if (map.XToColumn(x) != c || !range) {
                ++misses;
                ADD_FAILURE() << "column " << c << ": XToColumn " << map.XToColumn(x) << ", range " << first
                              << ".." << last;
            }
            for (std::uint32_t r = 0; r < kRows && misses < 5; ++r) {
                const double y = a.rowStart + r * a.rowStep;
                const bool rows =
                    r == 0 || (map.YRangeToRows(a.rowStart + (r - 1) * a.rowStep, y, first, last) &&
                               first == r && last == r);
                const double v = map.GetMatrixValueAt(x, y);
                if (v != r * 1000.0 + c || map.RowValueToRow(y) != r || !rows) {
                    ++misses;
                    ADD_FAILURE() << "cell " << c << ", " << r << ": " << v << ", row "
                                  << map.RowValueToRow(y);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// positions given as decimal times

// A rate and an origin in tenths of a second: the exact time of sample k is x0Tenths / 10 + k / rate.
struct DecimalGrid {
    std::string name;
    std::int64_t x0Tenths;
    std::int64_t rate;
};

// 10 Hz, 1 kHz, 3 Hz, 600 Hz and 44.1 kHz, from 0, from a pretrigger -0.5 s and from 12345.6 s.
std::vector<DecimalGrid> DecimalGrids()
{
    std::vector<DecimalGrid> grids;
    for (const std::int64_t x0Tenths : {0, -5, 123456})
        for (const std::int64_t rate : {10, 1000, 3, 600, 44100})
            grids.push_back(
                {std::to_string(rate) + " Hz from " + std::to_string(x0Tenths / 10.0), x0Tenths, rate});
    return grids;
}

// The decimal text of a / b (b > 0) as a user writes the time: every digit when it ends within 17
// significant digits, else rounded to 16 (as the range dialog offers it).
std::string DecimalText(std::int64_t a, std::int64_t b)
{
    const bool negative = a < 0;
    std::int64_t rest = negative ? -a : a;
    std::string digits = std::to_string(rest / b);  // integer digits, then fraction digits
    std::size_t point = digits.size();
    rest %= b;
    for (int i = 0; i < 40 && rest != 0; ++i) {
        rest *= 10;
        digits += static_cast<char>('0' + rest / b);
        rest %= b;
    }
    const std::size_t lead = std::min(digits.find_first_not_of('0'), digits.size());
    if (rest != 0 || digits.size() - lead > 17) {
        // Round half up at the 16th significant digit.
        const std::size_t keep = lead + 16;
        const bool up = digits[keep] >= '5';
        digits.resize(keep);
        for (std::size_t i = keep; up && i-- > 0;) {
            if (digits[i] != '9') {
                ++digits[i];
                break;
            }
            digits[i] = '0';
            if (i == 0) {
                digits.insert(digits.begin(), '1');
                ++point;
            }
        }
    }
    std::string text = digits.substr(0, point);
    std::string fraction = digits.size() > point ? digits.substr(point) : "";
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return (negative && text.find_first_not_of("0.") != std::string::npos ? "-" : "") + text;
}

// The time of sample k of g as the double a user's text reads back as.
double TypedTime(const DecimalGrid& g, std::int64_t k)
{
    const std::string text = DecimalText(g.x0Tenths * g.rate + 10 * k, 10 * g.rate);
    return std::strtod(text.c_str(), nullptr);
}

void FillDecimalGrid(CTVRChannel& ch, const DecimalGrid& g, std::uint32_t count)
{
    ch.m_x0 = g.x0Tenths / 10.0;
    ch.m_dx = 1.0 / static_cast<double>(g.rate);
    ch.SetCapacity(count);
    for (std::uint32_t i = 0; i < count; ++i) ch.AppendValue(i, false, 1);
}

TEST(ChannelPositions, DecimalTimesFindTheirSamples)
{
    EXPECT_EQ(DecimalText(3, 10), "0.3");
    EXPECT_EQ(DecimalText(-5 * 600 + 10 * 1, 6000), "-0.4983333333333333");
    EXPECT_EQ(DecimalText(1, 600), "0.001666666666666667");
    EXPECT_EQ(DecimalText(2, 3), "0.6666666666666667");
    constexpr std::uint32_t kCount = 6000;
    // A start on a whole second and one at a fraction of a second: times of day keep their fraction apart.
    const CTVRTime starts[] = {CTVRTime(2024, 5, 6, 7, 8, 9.0), CTVRTime(2024, 5, 6, 7, 8, 9.25)};
    for (const DecimalGrid& g : DecimalGrids()) {
        SCOPED_TRACE(g.name);
        CTVRChannel ch;
        FillDecimalGrid(ch, g, kCount);
        int misses = 0;
        double previous = 0.0;
        for (std::uint32_t k = 0; k < kCount && misses < 5; ++k) {
            const double q = TypedTime(g, k);
            std::uint32_t first = 0;
            std::uint32_t last = 0;
            std::uint32_t index = 0;
            const bool range =
                k == 0 || (ch.FindIndexRange(previous, q, first, last) && first == k && last == k);
            const bool found = ch.FindIndexAtOrBefore(q) == k && ch.FindIndexAtOrAfter(q) == k &&
                               ch.GetValueAtX(q, true, false) == k && ch.GetValueAtX(q, false, false) == k &&
                               ch.HasDataInXRange(q, q) && ch.IsSampleAtX(q, ch.m_dx / 1000, index) &&
                               index == k && range;
            bool timed = true;
            for (const CTVRTime& start : starts) {
                ch.m_startTime = start;
                const CTVRTime t = start + q;
                timed = timed && ch.FindIndexAtTime(t) == k && ch.GetValueAtTime(t, true) == k &&
                        ch.GetValueAtTime(t, false) == k && ch.FindIndexAtOrAfterTime(t) == k &&
                        ch.GetXAtTime(ch.GetTimeAtX(ch.GetXAt(k))) == ch.GetXAt(k) &&
                        (k + 1 == kCount || ch.GetNextSampleTime(t) == ch.GetTimeAtX(ch.GetXAt(k + 1)));
            }
            if (!found || !timed) {
                ++misses;
                ADD_FAILURE() << "sample " << k << " typed as "
                              << DecimalText(g.x0Tenths * g.rate + 10 * k, 10 * g.rate) << " (own position "
                              << ch.GetXAt(k) << "): at or before " << ch.FindIndexAtOrBefore(q)
                              << ", at or after " << ch.FindIndexAtOrAfter(q) << ", held "
                              << ch.GetValueAtX(q, true, false) << ", range " << first << ".." << last
                              << (timed ? "" : "; wrong by time");
            }
            // A range from the typed time keeps that sample first (the export's cut).
            if (k % 331 == 7 && k + 50 < kCount) {
                CTVRChannel cut;
                cut.CopyFrom(ch);
                cut.CropToXRange(q, TypedTime(g, k + 50), false);
                EXPECT_EQ(cut.GetCount(), 50u) << "range from sample " << k;
                EXPECT_EQ(cut.GetValueAt(0), k) << "range from sample " << k;
            }
            previous = q;
        }
    }
}

// Matrix columns and rows typed as decimal times: each cell reads its own value, a colour its own bytes.
TEST(ChannelPositions, MatrixCellsAtDecimalTimes)
{
    constexpr std::uint32_t kColumns = 300;
    constexpr std::uint32_t kRows = 120;
    const std::vector<DecimalGrid> grids = DecimalGrids();
    for (std::size_t n = 0; n < grids.size(); ++n) {
        const DecimalGrid& columns = grids[n];
        const DecimalGrid& rows = grids[(n + 7) % grids.size()];
        for (const bool colour : {false, true}) {
            SCOPED_TRACE(columns.name + " columns, " + rows.name + " rows" + (colour ? ", colours" : ""));
            CTVRChannel map;
            map.InitMatrixFilled(0.0, kColumns, kRows, 1.0 / static_cast<double>(columns.rate),
                                 1.0 / static_cast<double>(rows.rate));
            map.m_x0 = columns.x0Tenths / 10.0;
            map.m_rowStart = rows.x0Tenths / 10.0;
            map.m_colourMatrix = colour;
            // Neighbouring colours differ in every byte.
            const auto cell = [colour](std::uint32_t c, std::uint32_t r) {
                return colour ? (c * 37 + 11) % 256 + ((c * 91 + r) % 256) * 256.0 +
                                    ((r * 53 + 5) % 256) * 65536.0
                              : r * 1000.0 + c;
            };
            for (std::uint32_t r = 0; r < kRows; ++r)
                for (std::uint32_t c = 0; c < kColumns; ++c) map.SetMatrixValue(c, r, cell(c, r));
            int misses = 0;
            for (std::uint32_t c = 0; c < kColumns && misses < 5; ++c) {
                const double x = TypedTime(columns, c);
                std::uint32_t first = 0;
                std::uint32_t last = 0;
                const bool range =
                    c == 0 || (map.XRangeToColumns(TypedTime(columns, c - 1), x, first, last) && first == c &&
                               last == c);
                if (map.XToColumn(x) != c || !range) {
                    ++misses;
                    ADD_FAILURE() << "column " << c << ": " << map.XToColumn(x) << ", range " << first << ".."
                                  << last;
                }
                for (std::uint32_t r = c % 7; r < kRows && misses < 5; r += 7) {
                    const double y = TypedTime(rows, r);
                    const bool rowRange =
                        r == 0 ||
                        (map.YRangeToRows(TypedTime(rows, r - 1), y, first, last) && first == r && last == r);
                    if (map.GetMatrixValueAt(x, y) != cell(c, r) || map.RowValueToRow(y) != r || !rowRange) {
                        ++misses;
                        ADD_FAILURE() << "cell " << c << ", " << r << ": " << map.GetMatrixValueAt(x, y)
                                      << " for " << cell(c, r) << ", row " << map.RowValueToRow(y);
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// positions that are not numbers, infinite or out of order

// What every x query must answer, found by looking at every sample. A sample whose position is not a
// number lies nowhere; the value queries also pass over flagged samples.
class Oracle {
public:
    explicit Oracle(const CTVRChannel& ch) : m_ch(ch), m_n(ch.GetCount())
    {
        for (std::uint32_t i = 0; i < m_n; ++i)
            if (Placed(i)) m_placed.push_back(i);
        m_ordered = ch.m_ascending != 0;
        for (std::size_t k = 1; k < m_placed.size(); ++k)
            if (X(m_placed[k]) < X(m_placed[k - 1])) m_ordered = false;
        for (std::uint32_t i : m_placed)
            if (!ch.IsInvalidAt(i)) m_usable.push_back(i);
    }

    bool Ordered() const { return m_ordered; }
    const std::vector<std::uint32_t>& Placed() const { return m_placed; }
    double X(std::uint32_t i) const { return m_ch.GetXData()[i]; }
    double Y(std::uint32_t i) const { return m_ch.GetYData()[i]; }

    // q as the queries take it: a probe a few units in the last place from a finite position (rounding
    // noise) stands for that position.
    double Snapped(double q) const
    {
        for (std::uint32_t i : m_placed) {
            const double p = X(i);
            if (!std::isfinite(p) || std::fabs(p) < std::numeric_limits<double>::min()) continue;
            const double ulp = std::nextafter(std::fabs(p), kInf) - std::fabs(p);
            if (std::fabs(p - q) <= 4 * ulp) return p;
        }
        return q;
    }

    // The usable samples that bracket q, in the channel's order: the last at or before it and the first
    // after it; false for positions out of order, q not a number, or none on one side.
    bool Around(double q, std::uint32_t& before, std::uint32_t& after) const
    {
        bool below = false;
        bool above = false;
        for (std::uint32_t i : m_usable) {
            if (X(i) <= q) {
                before = i;
                below = true;
            } else if (!above) {
                after = i;
                above = true;
            }
        }
        return m_ordered && !std::isnan(q) && below && above;
    }

    // The samples at the lowest and at the highest position.
    std::vector<std::uint32_t> Lowest() const { return Extreme(true); }
    std::vector<std::uint32_t> Highest() const { return Extreme(false); }

    // The samples of the highest position at or before q; before every position (or q not a number) the
    // lowest.
    std::vector<std::uint32_t> AtOrBefore(double q) const
    {
        if (m_placed.empty()) return {0};
        std::vector<std::uint32_t> found;
        for (std::uint32_t i : m_placed) {
            if (!(X(i) <= q)) continue;
            if (!found.empty() && X(i) > X(found[0])) found.clear();
            if (found.empty() || X(i) == X(found[0])) found.push_back(i);
        }
        return found.empty() ? Lowest() : found;
    }

    std::vector<std::uint32_t> AtOrAfter(double q) const
    {
        if (m_placed.empty()) return {0};
        if (std::isnan(q)) return Lowest();
        std::vector<std::uint32_t> found;
        for (std::uint32_t i : m_placed) {
            if (!(X(i) >= q)) continue;
            if (!found.empty() && X(i) < X(found[0])) found.clear();
            if (found.empty() || X(i) == X(found[0])) found.push_back(i);
        }
        return found.empty() ? Highest() : found;
    }

    // The samples nearest to q: those of the highest position at or below q or of the lowest at or above
    // it, whichever lies nearer; of two at the same distance, the higher.
    std::vector<std::uint32_t> Nearest(double q) const
    {
        if (m_placed.empty()) return {0};
        if (std::isnan(q)) return Lowest();
        std::vector<std::uint32_t> below;
        std::vector<std::uint32_t> above;
        for (std::uint32_t i : m_placed) {
            if (X(i) <= q && (below.empty() || X(i) >= X(below[0]))) {
                if (!below.empty() && X(i) > X(below[0])) below.clear();
                below.push_back(i);
            }
            if (X(i) >= q && (above.empty() || X(i) <= X(above[0]))) {
                if (!above.empty() && X(i) < X(above[0])) above.clear();
                above.push_back(i);
            }
        }
        if (below.empty()) return above;
        if (above.empty() || X(below[0]) == q) return below;
        return q - X(below[0]) < X(above[0]) - q ? below : above;
    }

    bool IsSampleAt(double q, double tol) const
    {
        for (std::uint32_t i : m_placed)
            if (std::fabs(X(i) - q) < tol) return true;
        return false;
    }

    bool HasData(double q1, double q2) const
    {
        for (std::uint32_t i : m_placed)
            if (q1 <= X(i) && X(i) <= q2) return true;
        return false;
    }

    // The extent: the lowest and highest finite positions (no axis reaches an infinite one); 0 without.
    double MinX() const { return FiniteExtreme(true); }
    double MaxX() const { return FiniteExtreme(false); }
    double FiniteExtreme(bool lowest) const
    {
        bool any = false;
        double v = 0.0;
        for (std::uint32_t i : m_placed) {
            if (!std::isfinite(X(i))) continue;
            if (!any || (lowest ? X(i) < v : X(i) > v)) v = X(i);
            any = true;
        }
        return v;
    }

    // The values the channel may give at q: more than one where samples share a position.
    std::vector<double> ValueAt(double q, bool hold, bool zeroOutside) const
    {
        if (m_usable.empty()) {
            for (std::uint32_t i = 0; i < m_n; ++i)
                if (!m_ch.IsInvalidAt(i)) return {zeroOutside ? 0.0 : Y(i)};
            return {0.0};
        }
        if (m_ordered) return OrderedValueAt(q, hold, zeroOutside);
        // Out of order: the first sample at q, else the pair of consecutive usable samples around q with
        // the sample nearest to q (the first of equals), held from the pair's first sample.
        for (std::uint32_t i : m_usable)
            if (X(i) == q) return {Y(i)};
        std::size_t best = m_usable.size();
        double bestDistance = kInf;
        for (std::size_t k = 0; k < m_usable.size(); ++k) {
            const bool left = k > 0 && Between(q, m_usable[k - 1], m_usable[k]);
            const bool right = k + 1 < m_usable.size() && Between(q, m_usable[k], m_usable[k + 1]);
            if (!left && !right) continue;
            const double d = std::fabs(X(m_usable[k]) - q);
            if (best == m_usable.size() || d < bestDistance) {
                best = k;
                bestDistance = d;
            }
        }
        if (best == m_usable.size()) return {Y(m_usable.front())};
        const std::size_t from = best > 0 && Between(q, m_usable[best - 1], m_usable[best]) ? best - 1 : best;
        return {Line(m_usable[from], m_usable[from + 1], q, hold)};
    }

private:
    bool Placed(std::uint32_t i) const { return !std::isnan(X(i)); }

    std::vector<std::uint32_t> Extreme(bool lowest) const
    {
        std::vector<std::uint32_t> found;
        for (std::uint32_t i : m_placed) {
            if (!found.empty() && (lowest ? X(i) < X(found[0]) : X(i) > X(found[0]))) found.clear();
            if (found.empty() || X(i) == X(found[0])) found.push_back(i);
        }
        return found;
    }

    bool Between(double q, std::uint32_t a, std::uint32_t b) const
    {
        return (X(a) < q && q < X(b)) || (X(b) < q && q < X(a));
    }

    // Held: a's value; else the straight line from a to b, which an infinite position leaves flat at a.
    double Line(std::uint32_t a, std::uint32_t b, double q, bool hold) const
    {
        if (hold || !std::isfinite(X(a)) || !std::isfinite(X(b)) || X(a) == X(b)) return Y(a);
        return Y(a) + (Y(b) - Y(a)) * (q - X(a)) / (X(b) - X(a));
    }

    std::vector<double> OrderedValueAt(double q, bool hold, bool zeroOutside) const
    {
        const std::uint32_t first = m_usable.front();
        const std::uint32_t last = m_usable.back();
        // At or before the first position and at or after the last, the end values stand (0 asked for).
        if (std::isnan(q) || q <= X(first)) return {zeroOutside ? 0.0 : Y(first)};
        if (q >= X(last)) return {zeroOutside ? 0.0 : Y(last)};
        std::vector<double> hits;
        for (std::uint32_t i : m_usable)
            if (X(i) == q) hits.push_back(Y(i));
        if (!hits.empty()) return hits;
        // The last usable sample below q and the first above it.
        std::uint32_t a = first;
        std::uint32_t b = last;
        for (std::uint32_t i : m_usable)
            if (X(i) < q) a = i;
        for (auto it = m_usable.rbegin(); it != m_usable.rend(); ++it)
            if (X(*it) > q) b = *it;
        return {Line(a, b, q, hold)};
    }

    const CTVRChannel& m_ch;
    std::uint32_t m_n;
    std::vector<std::uint32_t> m_placed;
    std::vector<std::uint32_t> m_usable;
    bool m_ordered = true;
};

struct PositionCase {
    const char* name;
    std::vector<double> x;
};

// Damaged files bring positions that are not numbers (an x block with a NaN factor) and infinite ones;
// explicit x out of order comes from XY displays and merged channels.
const PositionCase kPositionCases[] = {
    {"in order", {0, 1, 2, 3, 4, 5, 6, 7}},
    {"NaN first", {kNaN, 1, 2, 3, 4, 5, 6, 7}},
    {"NaN in the middle", {0, 1, 2, kNaN, 4, 5, 6, 7}},
    {"NaN last", {0, 1, 2, 3, 4, 5, 6, kNaN}},
    {"NaN at both ends", {kNaN, 1, 2, 3, 4, 5, 6, kNaN}},
    {"NaN runs", {kNaN, kNaN, 0.5, kNaN, kNaN, kNaN, 3.25, 4, kNaN, 6.5, kNaN}},
    {"NaN hiding a step down", {0, 5, 6, kNaN, 1, 2, 3, 4}},
    {"out of order", {0, 3, 1, 2, 7, 5, 4, 6}},
    {"out of order with NaN", {3, kNaN, 1, 2, 7, 5, kNaN, 6}},
    {"all NaN", {kNaN, kNaN, kNaN, kNaN}},
    {"infinite ends", {-kInf, 1, 2, 3, 4, 5, 6, kInf}},
    {"infinite in the middle", {0, 1, 2, kInf, kInf, 5, 6, 7}},
    {"infinite and NaN", {kNaN, -kInf, 1, 2, kNaN, 5, kInf, kNaN}},
    {"a long run of NaN", {}},  // filled below: 0, 40 NaN, 1, 2, 45 NaN, 3
    {"equal positions", {0, 1, 1, 2, 2, 2, 3}},
};

std::vector<double> Positions(const PositionCase& c)
{
    if (!c.x.empty()) return c.x;
    std::vector<double> x = {0};
    x.insert(x.end(), 40, kNaN);
    x.push_back(1);
    x.push_back(2);
    x.insert(x.end(), 45, kNaN);
    x.push_back(3);
    return x;
}

// Query positions: every position, the midpoints and neighbours of neighbouring positions, outside,
// infinite and not a number.
std::vector<double> Probes(const Oracle& o)
{
    std::vector<double> probes = {kNaN, -kInf, kInf, -100.0, 100.0, 0.0, 2.5, 4.75};
    std::vector<double> xs;
    for (std::uint32_t i : o.Placed()) xs.push_back(o.X(i));
    std::sort(xs.begin(), xs.end());
    for (std::size_t k = 0; k < xs.size(); ++k) {
        probes.push_back(xs[k]);
        probes.push_back(std::nextafter(xs[k], -kInf));
        probes.push_back(std::nextafter(xs[k], kInf));
        if (k + 1 < xs.size()) probes.push_back(xs[k] + (xs[k + 1] - xs[k]) / 3.0);
    }
    return probes;
}

bool Contains(const std::vector<std::uint32_t>& set, std::uint32_t v)
{
    return std::find(set.begin(), set.end(), v) != set.end();
}

std::string Text(const std::vector<std::uint32_t>& set)
{
    std::string s;
    for (std::uint32_t v : set) s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
}

void CheckQueries(const CTVRChannel& ch)
{
    const Oracle o(ch);
    EXPECT_EQ(ch.IsXAscending(), o.Ordered());
    EXPECT_EQ(ch.GetMinX(), o.MinX());
    EXPECT_EQ(ch.GetMaxX(), o.MaxX());
    const std::vector<double> probes = Probes(o);
    for (const double probe : probes) {
        SCOPED_TRACE(testing::Message() << "at " << probe);
        const double q = o.Snapped(probe);
        const std::uint32_t before = ch.FindIndexAtOrBefore(probe);
        EXPECT_TRUE(Contains(o.AtOrBefore(q), before))
            << "at or before: " << before << ", not " << Text(o.AtOrBefore(q));
        const std::uint32_t after = ch.FindIndexAtOrAfter(probe);
        EXPECT_TRUE(Contains(o.AtOrAfter(q), after))
            << "at or after: " << after << ", not " << Text(o.AtOrAfter(q));
        const std::uint32_t nearest = ch.FindNearestIndex(probe);
        EXPECT_TRUE(Contains(o.Nearest(q), nearest))
            << "nearest: " << nearest << ", not " << Text(o.Nearest(q));
        if (std::isfinite(q)) {
            for (const double tol : {1e-9, 0.3}) {
                std::uint32_t index = 0;
                const bool found = ch.IsSampleAtX(probe, tol, index);
                EXPECT_EQ(found, o.IsSampleAt(q, tol)) << "tolerance " << tol;
                if (found) {
                    EXPECT_LT(std::fabs(o.X(index) - q), tol);
                }
            }
        }
        for (const bool hold : {false, true}) {
            for (const bool zeroOutside : {false, true}) {
                // Out of order, positions outside every pair read the first value either way.
                const double v = ch.GetValueAtX(probe, hold, zeroOutside);
                const std::vector<double> expected = o.ValueAt(q, hold, zeroOutside);
                bool ok = false;
                for (const double e : expected) ok = ok || e == v || std::fabs(e - v) <= 1e-12 * std::fabs(e);
                EXPECT_TRUE(ok) << (hold ? "held" : "interpolated") << (zeroOutside ? ", 0 outside" : "")
                                << ": " << v << ", not " << expected.front();
            }
        }
        std::uint32_t before0 = 0, after0 = 0, before1 = 0, after1 = 0;
        const bool around = ch.FindUsableAround(q, before0, after0);
        EXPECT_EQ(around, o.Around(q, before1, after1));
        if (around && o.Around(q, before1, after1)) {
            EXPECT_EQ(before0, before1);
            EXPECT_EQ(after0, after1);
        }
        for (const double probe2 : probes) {
            const double q2 = o.Snapped(probe2);
            if (std::isnan(q2) || q2 < q) continue;
            EXPECT_EQ(ch.HasDataInXRange(probe, probe2), o.HasData(q, q2)) << "window to " << probe2;
        }
    }
}

// The flagged samples of each pattern: none, the first and last, two in the middle.
const std::vector<std::vector<std::size_t>> kFlagSets = {{}, {0, 7}, {3, 4}};

TEST(ChannelPositions, PositionsThatAreNotNumbersInfiniteOrOutOfOrder)
{
    for (const PositionCase& c : kPositionCases) {
        const std::vector<double> xs = Positions(c);
        for (const std::vector<std::size_t>& flags : kFlagSets) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(flags.size()) + " flagged");
            CTVRChannel ch;
            for (std::size_t i = 0; i < xs.size(); ++i) {
                ch.AppendXY(xs[i], 10.0 + static_cast<double>((i * 7) % 5) + 0.25 * static_cast<double>(i));
                if (std::find(flags.begin(), flags.end(), i) != flags.end())
                    ch.SetInvalidAt(static_cast<std::uint32_t>(i), true);
            }
            CheckQueries(ch);
            // Sorted by x (the export orders a channel out of order so), the positions that are not
            // numbers come last and the rest ascend.
            ch.SortByX(true);
            SCOPED_TRACE("sorted");
            CheckQueries(ch);
        }
    }
}

// Explicit stamps far from 0 and close together: epoch seconds 1 us apart, and 1e5 s at 1 ns. Every
// double between two samples is asked for: at-or-before gives the sample below it and at-or-after the
// one above, except that a position within the noise of its own size and a quarter of the gap of a
// sample may count as that sample; a position farther off from both is never taken as a sample.
TEST(ChannelPositions, FineStampsFarFromZeroKeepPositionsBetweenSamples)
{
    const struct Case {
        const char* name;
        double start;
        double step;
    } cases[] = {
        {"epoch seconds at 1 MHz", 1.7e9, 1e-6},
        {"1e5 s at 1 GHz", 1e5, 1e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTVRChannel ch;
        std::vector<double> xs;
        for (int i = 0; i < 200; ++i) xs.push_back(c.start + i * c.step);
        for (std::size_t i = 0; i < xs.size(); ++i) ch.AppendXY(xs[i], static_cast<double>(i));
        int between = 0;
        for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
            const double gap = xs[k + 1] - xs[k];
            for (double x = std::nextafter(xs[k], kInf); x < xs[k + 1]; x = std::nextafter(x, kInf)) {
                SCOPED_TRACE(testing::Message() << "between samples " << k << " and " << k + 1 << ", "
                                                << (x - xs[k]) / gap << " of the gap");
                const double noise = std::fabs(x) * 0x1p-51;
                const auto near = [&](std::size_t i) {
                    return std::fabs(xs[i] - x) <= noise && std::fabs(xs[i] - x) <= gap / 4;
                };
                const std::uint32_t before = ch.FindIndexAtOrBefore(x);
                const std::uint32_t after = ch.FindIndexAtOrAfter(x);
                ASSERT_TRUE(before == k || (before == k + 1 && near(k + 1))) << "at or before: " << before;
                ASSERT_TRUE(after == k + 1 || (after == k && near(k))) << "at or after: " << after;
                if (!near(k) && !near(k + 1)) {
                    ++between;
                    ASSERT_EQ(ch.SnapToSample(x), x);
                    ASSERT_EQ(ch.GetValueAtX(x, true, false), static_cast<double>(k));
                }
            }
        }
        EXPECT_GT(between, 100);
    }
}

// A valve (0 closed, 1 open) sampled with explicit x, one position lost: held, it reads 0 or 1 and
// nothing between, at its own positions and between them.
TEST(ChannelPositions, HeldValveWithAPositionThatIsNotANumberReadsOnlyItsStates)
{
    // The searches halve from sample 19 on: a lost position there, or at 9 or 29, meets most of them.
    for (const std::size_t lost :
         {std::size_t{0}, std::size_t{9}, std::size_t{19}, std::size_t{29}, std::size_t{39}}) {
        for (const bool sorted : {false, true}) {
            SCOPED_TRACE(std::to_string(lost) + (sorted ? ", sorted" : ""));
            CTVRChannel valve;
            for (std::size_t i = 0; i < 40; ++i) valve.AppendXY(i == lost ? kNaN : i * 0.1, (i / 4) % 2);
            if (sorted) valve.SortByX(true);
            for (int k = -5; k < 420; ++k) {
                const double v = valve.GetValueAtX(k * 0.01, true, false);
                ASSERT_TRUE(v == 0.0 || v == 1.0) << "at " << k * 0.01 << ": " << v;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// window copies

// A copy of an x window is the whole copy cropped, for windows edged on samples and drawn at random,
// over steps that are not binary fractions, with the time origin kept or moved.
TEST(ChannelPositions, WindowCopyIsTheWholeCopyCropped)
{
    const Grid grids[] = {
        {"200 Hz", 0.0, 0.005, 4000},
        {"1 kHz", 0.0, 0.001, 4000},
        {"600 Hz", 0.0, 1.0 / 600.0, 4000},
        {"44.1 kHz", 0.0, 1.0 / 44100.0, 4000},
        {"3 Hz late", 12345.6, 1.0 / 3.0, 4000},
        {"10 Hz late", 12345.6, 0.1, 4000},
    };
    std::mt19937 random(44100);
    for (const Grid& g : grids) {
        for (const bool gaps : {false, true}) {
            CTVRChannel src;
            FillGrid(src, g, gaps);
            src.m_startTime = CTVRTime(45000.25);
            src.SetValueText(3, "Offen");
            std::uniform_int_distribution<std::uint32_t> pick(0, g.count - 1);
            std::uniform_real_distribution<double> anywhere(g.x0 - 5 * g.dx, g.x0 + (g.count + 5) * g.dx);
            std::vector<std::pair<double, double>> windows = {{src.GetXAt(1453), src.GetXAt(2000)},
                                                              {g.x0 - 1.0, src.GetXAt(10)},
                                                              {src.GetXAt(3990), g.x0 + 1e6},
                                                              {src.GetXAt(7), src.GetXAt(7)},
                                                              {g.x0 - 2.0, g.x0 - 1.0}};
            for (int k = 0; k < 60; ++k) {
                const std::uint32_t a = pick(random);
                const std::uint32_t b = pick(random);
                windows.emplace_back(src.GetXAt(std::min(a, b)), src.GetXAt(std::max(a, b)));
                const double u = anywhere(random);
                const double v = anywhere(random);
                windows.emplace_back(std::min(u, v), std::max(u, v));
            }
            for (const auto& [from, to] : windows) {
                for (const bool keep : {false, true}) {
                    SCOPED_TRACE(testing::Message() << g.name << (gaps ? " with gaps " : " ") << from << ".."
                                                    << to << (keep ? " keep" : ""));
                    CTVRChannel whole;
                    whole.CopyFrom(src);
                    const double wholeResult = whole.CropToXRange(from, to, keep);
                    CTVRChannel part;
                    const double partResult = part.CopyCroppedToXRange(src, from, to, keep);
                    EXPECT_EQ(partResult, wholeResult);
                    ASSERT_EQ(part.GetCount(), whole.GetCount());
                    EXPECT_EQ(part.m_x0, whole.m_x0);
                    EXPECT_EQ(part.m_dx, whole.m_dx);
                    EXPECT_TRUE(part.GetStartTime() == whole.GetStartTime());
                    EXPECT_EQ(part.m_hasInvalid, whole.m_hasInvalid);
                    EXPECT_EQ(part.GetValueTextCount(), whole.GetValueTextCount());
                    for (std::uint32_t i = 0; i < part.GetCount(); ++i) {
                        ASSERT_EQ(part.GetYData()[i], whole.GetYData()[i]) << i;
                        ASSERT_EQ(part.IsInvalidAt(i), whole.IsInvalidAt(i)) << i;
                    }
                }
            }
        }
    }
}

}  // namespace
