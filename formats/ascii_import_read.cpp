// CAsciiFile, the ASCII import: the data columns, the header rows, the header variables and the three
// readers built from them.
#include "formats/ascii_file.h"

#include "model/channel.h"
#include "model/channel_list.h"
#include "model/record.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <sched.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <numeric>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using Fields = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

CTVRString Upper(CTVRString text)
{
    text.MakeUpper();
    return text;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The zone at the end of a date and time text ("...10:00:00Z", "+01:00", "-0530"): its offset from UTC
// in seconds and the length of the text without it. Only after a time of day: "2026-01-05" ends in no
// zone.
bool ZoneOf(const char* f, std::size_t len, double& offset, std::size_t& without)
{
    const auto timeBefore = [&](std::size_t end) {
        return end >= 2 && IsDigit(f[end - 1]) && std::memchr(f, ':', end) != nullptr;
    };
    if (len >= 6 && (f[len - 1] == 'Z' || f[len - 1] == 'z') && timeBefore(len - 1)) {
        offset = 0.0;
        without = len - 1;
        return true;
    }
    const auto zone = [&](std::size_t at, std::size_t minuteAt) {
        if ((f[at] != '+' && f[at] != '-') || !timeBefore(at)) return false;
        const std::size_t digitsAt[] = {at + 1, at + 2, minuteAt, minuteAt + 1};
        for (const std::size_t k : digitsAt)
            if (!IsDigit(f[k])) return false;
        const double hours = (f[at + 1] - '0') * 10 + (f[at + 2] - '0');
        const double minutes = (f[minuteAt] - '0') * 10 + (f[minuteAt + 1] - '0');
        if (hours > 18 || minutes > 59) return false;
        offset = (f[at] == '-' ? -1.0 : 1.0) * (hours * 3600.0 + minutes * 60.0);
        without = at;
        return true;
    };
    if (len >= 9 && f[len - 3] == ':' && zone(len - 6, len - 2)) return true;
    if (len >= 8 && zone(len - 5, len - 2)) return true;
    return false;
}

// A header field as a date or time text, normalised: the field itself, or the value of a "name: value"
// field ("Datum: 5. März 2026", "Start: 10:00:00"). Empty when it is neither.
CTVRString HeaderDateText(const CTVRString& field, bool& both, bool& dateOnly, bool& timeOnly)
{
    both = dateOnly = timeOnly = false;
    const auto test = [&](CTVRString text) {
        text.Trim();
        CTVRTime::NormalizeDateText(text, false);
        both = CTVRTime::IsDateTimeText(text);
        // "5. 03 2026" (a month written out) is no strict date text, but a date of three numbers.
        dateOnly =
            !both && (CTVRTime::IsDateText(text) || (text.Find(':') < 0 && CTVRTime::IsDateOrTimeText(text)));
        timeOnly = !both && !dateOnly && CTVRTime::IsTimeText(text);
        return both || dateOnly || timeOnly ? text : CTVRString();
    };
    CTVRString result = test(field);
    if (!result.IsEmpty()) return result;
    const std::int32_t colon = field.Find(':');
    if (colon <= 0) return result;
    bool named = false;
    for (std::int32_t i = 0; i < colon; ++i) named = named || IsLetter(field[i]);
    return named ? test(field.Mid(colon + 1)) : result;
}

// Samples of one column, gathered row by row and handed to its channel in one bulk append. While every
// row has a sample, the positions are the row numbers and are not stored.
struct ColumnSamples {
    std::vector<double> x;
    std::vector<double> y;
    bool dense = true;

    void Add(double row, double v)
    {
        if (dense && row == static_cast<double>(y.size())) {
            y.push_back(v);
            return;
        }
        if (dense) {
            dense = false;
            x.resize(y.size());
            for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i);
        }
        x.push_back(row);
        y.push_back(v);
    }
};

// rows: 0, 1, 2 ... for at least as many samples as the column has, the positions of a dense column.
void AppendSamples(CTVRChannel& ch, const ColumnSamples& s, const std::vector<double>& rows)
{
    const auto n = static_cast<std::uint32_t>(s.y.size());
    if (n == 0) return;
    // Room first (the bulk append below then writes positions and values in one pass and keeps the
    // order flag as it goes).
    ch.BeginAppend(n);
    ch.AppendXYDoubles(s.dense ? rows.data() : s.x.data(), s.y.data(), n);
}

// The numbers of one place of the rows' date and time fields. While every row from the first has one
// they go straight into an equidistant channel, whose positions are then the row numbers: nothing is
// copied afterwards. From the first row without one they are kept with their rows.
struct ComponentSamples {
    std::unique_ptr<CTVRChannel> dense = std::make_unique<CTVRChannel>(CTVRChannel::kXT, 0);
    ColumnSamples rows;  // from the first gap on
    bool isDense = true;
    std::int32_t column = -1;  // of the field the numbers stand in

    void Add(double row, double v)
    {
        if (isDense && row == static_cast<double>(dense->GetCount())) {
            dense->AppendValue(v, false, 1);
            return;
        }
        if (isDense) {
            isDense = false;
            rows.y.assign(dense->GetYData(), dense->GetYData() + dense->GetCount());
            dense.reset();
        }
        rows.Add(row, v);
    }
};

// What a date or time field of a column gave, kept for the next field of that column: a field of the
// same text gives the same, and a field of the same shape (the same characters apart from other
// digits) after one that normalised to itself is read as a date or time text directly.
struct DateTimeMemo {
    bool valid = false;
    bool identity = false;
    bool isDateTime = false;
    std::string raw;
    CTVRString normal;
    double numbers[10] = {};
    std::int32_t count = 0;
};

bool SameShape(const char* f, std::size_t n, const std::string& other)
{
    if (n != other.size()) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const bool d1 = f[i] >= '0' && f[i] <= '9';
        const bool d2 = other[i] >= '0' && other[i] <= '9';
        if (d1 != d2 || (!d1 && f[i] != other[i])) return false;
    }
    return true;
}

// 'A' or 'P' for a time that ends in " AM" or " PM" (in any case, with or without the blank), with the
// length of the text before it; else 0.
int Meridiem(const char* f, std::size_t len, std::size_t& before)
{
    if (len < 4) return 0;
    const char m = static_cast<char>(f[len - 1] & ~0x20);
    const char half = static_cast<char>(f[len - 2] & ~0x20);
    if (m != 'M' || (half != 'A' && half != 'P')) return 0;
    std::size_t k = len - 2;
    while (k > 0 && f[k - 1] == ' ') --k;
    if (k == 0 || f[k - 1] < '0' || f[k - 1] > '9') return 0;
    before = k;
    return half;
}

// A date or time field of a column through its memo (see DateTimeMemo): true when it is one, with the
// numbers in memo.numbers.
bool DateTimeField(DateTimeMemo& memo, const char* f, std::size_t len)
{
    const bool same = memo.valid && memo.raw.size() == len && std::memcmp(memo.raw.data(), f, len) == 0;
    if (!same && memo.valid && memo.identity && memo.isDateTime && SameShape(f, len, memo.raw)) {
        memo.raw.assign(f, len);
        // The normalised text is the field itself; it is made for the first field of the shape only.
        memo.count = CAsciiFile::DateTimeNumbers(f, len, memo.numbers);
    } else if (!same) {
        memo.valid = true;
        memo.raw.assign(f, len);
        // A twelve-hour time ("1/5/2026 1:00:00 PM", as English systems write it): the hour is read on the
        // twenty-four-hour clock, 12 AM being midnight.
        std::size_t clockLength = len;
        const int meridiem = Meridiem(f, len, clockLength);
        memo.normal = CTVRString(f, static_cast<std::int32_t>(clockLength));
        CAsciiFile::SeparateIsoDateAndTime(memo.normal);
        CTVRTime::NormalizeDateText(memo.normal, false);
        memo.identity = memo.normal.GetLength() == static_cast<std::int32_t>(len) &&
                        std::memcmp(memo.normal.GetString(), f, len) == 0;
        memo.isDateTime = CTVRTime::IsDateOrTimeText(memo.normal);
        memo.count = CAsciiFile::DateTimeNumbers(
            memo.normal.GetString(), static_cast<std::size_t>(memo.normal.GetLength()), memo.numbers);
        const std::int32_t colon = memo.normal.Find(':');
        if (meridiem != 0 && memo.isDateTime && colon > 0) {
            double before[CAsciiFile::kMaxDateTimeNumbers] = {};
            const std::int32_t hour = CAsciiFile::DateTimeNumbers(memo.normal.GetString(),
                                                                  static_cast<std::size_t>(colon), before) -
                                      1;
            if (hour >= 0 && hour < memo.count) {
                double& h = memo.numbers[hour];
                if (h > 12.0 || h < 1.0) {
                    memo.isDateTime = false;  // no hour of a twelve-hour clock
                } else if (meridiem == 'A' && h == 12.0) {
                    h = 0.0;
                } else if (meridiem == 'P' && h < 12.0) {
                    h += 12.0;
                }
            }
        }
    }
    return memo.isDateTime;
}

// Places each sample of ch, which stands at its row, at the axis value of the same row. The axis holds its
// rows as positions; both rows ascend. With `backwards` the axis values stand in the reverse order of its
// rows (a time column written backwards, turned round), and the channel's samples are turned round too, so
// that they ascend. A sample on a row the axis lacks (a row without its time) has no place on the axis
// and is left out; its row is marked in `leftOut` (by row, grown as needed) where given. With `countOnly`
// the channel stays as it is. Returns the number of samples left out.
std::uint32_t JoinAtRows(const CTVRChannel& axis, CTVRChannel& ch, bool backwards, bool countOnly = false,
                         std::vector<char>* leftOut = nullptr)
{
    const std::uint32_t m = axis.GetCount();
    const std::uint32_t n = ch.GetCount();
    const double* axisValues = axis.GetYData();
    std::uint32_t lonely = 0;
    if (countOnly) {
        std::uint32_t j = 0;
        for (std::uint32_t k = 0; k < n; ++k) {
            const double row = ch.GetXAt(k);
            while (j < m && axis.GetXAt(j) < row) ++j;
            if (j >= m || axis.GetXAt(j) != row) ++lonely;
        }
        return lonely;
    }
    ch.ConvertToXY(0.0);
    ch.m_x0 = 0.0;
    if (n == 0) return 0;
    double* x = ch.GetXDataForWrite();
    std::uint32_t j = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        const double row = x[k];
        while (j < m && axis.GetXAt(j) < row) ++j;
        if (j < m && axis.GetXAt(j) == row) {
            x[k] = axisValues[backwards ? m - 1 - j : j];
        } else {
            x[k] = std::numeric_limits<double>::quiet_NaN();
            ++lonely;
            if (leftOut != nullptr && row >= 0.0) {
                const auto r = static_cast<std::size_t>(row);
                if (leftOut->size() <= r) leftOut->resize(r + 1, 0);
                (*leftOut)[r] = 1;
            }
        }
    }
    if (lonely > 0) {
        std::vector<double> xs, ys;
        std::vector<std::uint32_t> invalid;
        xs.reserve(n - lonely);
        ys.reserve(n - lonely);
        const double* y = ch.GetYData();
        for (std::uint32_t k = 0; k < n; ++k) {
            if (std::isnan(x[k])) continue;
            if (ch.IsInvalidAt(k)) invalid.push_back(static_cast<std::uint32_t>(xs.size()));
            xs.push_back(x[k]);
            ys.push_back(y[k]);
        }
        ch.FreeData(true, false);
        ch.SetXType(CTVRChannel::kXY);
        const auto kept = static_cast<std::uint32_t>(xs.size());
        if (kept > 0) {
            ch.BeginAppend(kept);
            ch.AppendXYDoubles(xs.data(), ys.data(), kept);
        }
        for (const std::uint32_t k : invalid) ch.SetInvalidAt(k, true);
    }
    const std::uint32_t kept = ch.GetCount();
    if (backwards && kept > 0) {
        double* xw = ch.GetXDataForWrite();
        std::reverse(xw, xw + kept);
        double* y = ch.GetYDataForWrite();
        std::reverse(y, y + kept);
        if (ch.GetInvalidData() != nullptr) {
            std::uint8_t* flags = ch.GetInvalidDataForWrite();
            std::reverse(flags, flags + kept);
        }
        ch.InvalidateValidCache();
    }
    ch.RecheckAscending();
    return lonely;
}

// Marks a cell without a sample while the rows are read apart (a NaN no number text gives: those are
// all made the plain quiet NaN).
constexpr std::uint64_t kGapBits = 0x7FF4'0000'0BAD'CE11ull;
double GapValue()
{
    double v = 0.0;
    std::memcpy(&v, &kGapBits, sizeof v);
    return v;
}
bool IsGap(double v)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    return bits == kGapBits;
}

}  // namespace

// The data rows read by worker threads (one per core up to eight, one for a text of less than two pieces),
// straight into the channels at the rows' places. The text is cut into pieces of whole lines; a thread takes
// the next piece, counts its rows, and once the rows of every piece before it are counted (so that it knows
// where its rows stand) reads its fields and lets go of its pages. It reads the common files only: no quotes
// in the data rows, no special format, no value-text or link columns, zones in every row or in none, no
// blank ending the first data row, the columns and the date and time numbers all in the first data row, every
// field a number, a date or time, or empty. Anything else ends it with the list as it was, and the one-thread
// read takes the text from the start. What it leaves is what the one-thread read leaves at the end of the
// rows.
struct CAsciiFile::ParallelRead {
    struct Steps {
        std::uint64_t rises = 0, falls = 0;
        std::uint64_t firstRise = UINT64_MAX, firstFall = UINT64_MAX;
        double first = 0.0, last = 0.0;
    };
    // Which number is which kind, and for two-digit years the century added to the rows before a row
    // and from it on (ExpandTwoDigitYears).
    struct DateRule {
        DateTimeKinds kinds{};
        bool twoDigitYears = false;
        double before = 0.0, after = 0.0;
        std::uint64_t from = UINT64_MAX;
        bool operator==(const DateRule&) const = default;
    };
    struct Piece {
        std::uint32_t from = 0, to = 0;
        std::uint64_t rows = 0, firstRow = 0;
        bool counted = false;
        std::vector<std::uint64_t> gaps;           // by column
        std::vector<std::uint64_t> componentGaps;  // by date and time number
        std::string firstDateTime;
        bool haveDateTime = false;
        // Of the date and time numbers, by their place: the largest, and the rises and falls from row
        // to row (with the rows of the first of each) that two-digit years are read by.
        std::vector<double> maxima;
        std::vector<Steps> steps;
        // By column: the texts of a column of texts in the order the piece meets them (its samples hold
        // their numbers from 1 on until the end), and the first row of a number and of another text.
        std::vector<std::vector<std::string>> texts;
        std::vector<std::uint64_t> firstNumber, firstText;
    };
    // A column of texts keeps every text once while it has at most this many (the channel's table looks
    // its texts up up to there, and beyond it takes each text as it comes): the threads' tables merge into
    // the same table.
    static constexpr std::size_t kMaxTexts = 98;

    // Where every row has all its date and time numbers, they are not kept: each row's become its
    // seconds from the start as it is read (timeline, XT over the rows; start), as ResolveDateTime
    // makes them of all rows' numbers. Which number is which kind (and the century of two-digit years)
    // is told before the rows are read by the first row's numbers, or given by `rule`; the read checks
    // at the end that all rows' numbers tell the same, and where they do not returns 2 with the rule
    // they tell, for a second read by it.
    struct Timeline {
        const CAsciiOptions* options = nullptr;
        const DateRule* rule = nullptr;  // told before by all rows
        DateRule found{};
        bool off = false;  // the numbers are kept (a row lacks some of them)
        CTVRChannel seconds{CTVRChannel::kXT, 0};
        CTVRTime start;
    };

    // The end of the record at p as RecordEnd finds it (next: where the record after it begins), where it
    // lies before limit; false where a quoted field does not close before limit. Nothing of the reader
    // changes: the threads call it at once.
    static bool RecordWithin(const CAsciiFile& file, std::uint32_t p, std::uint32_t limit,
                             std::uint32_t& next)
    {
        const char* text = file.m_data;
        const char sep = file.m_separator;
        bool fieldStart = true;
        for (std::uint32_t i = p; i < limit;) {
            const char c = text[i];
            if (c == '\n') {
                next = i + 1;
                return true;
            }
            if (c == '"' && fieldStart) {
                std::uint32_t j = i + 1;
                bool closed = false;
                while (j < limit) {
                    const void* q = std::memchr(text + j, '"', limit - j);
                    if (q == nullptr) break;
                    const auto at = static_cast<std::uint32_t>(static_cast<const char*>(q) - text);
                    if (at + 1 < file.m_textLength && text[at + 1] == '"') {
                        j = at + 2;
                        continue;
                    }
                    i = at + 1;
                    closed = true;
                    break;
                }
                if (!closed) return false;
                fieldStart = false;
                continue;
            }
            fieldStart = c == sep || c == ',' || c == ';' || c == '\t' || c == '@';
            ++i;
        }
        next = limit;
        return true;
    }

    // 1: read; 0: left to the one-thread read; 2: read again with timeline.found; 3: read again with
    // timeline.off; kErrCancelled.
    template <typename Columns, typename Components>
    static std::int32_t Run(CAsciiFile& file, std::int32_t format, CTVRChannelList& list,
                            std::vector<CTVRChannel*>& byColumn, Columns& samples, std::vector<char>& direct,
                            Components& components, std::string& firstDateTime, Timeline& timeline)
    {
        const char* text = file.m_data;
        const std::uint32_t length = file.m_textLength;
        const std::int32_t h = file.m_headerLength;
        if (format != kDetectedPlain || h < 0 || static_cast<std::size_t>(h) >= file.m_lines.size() ||
            file.m_rowThreads == 1)
            return 0;
        for (std::size_t i = static_cast<std::size_t>(h); i < file.m_lines.size(); ++i)
            if (file.m_lines[i].directive) return 0;
        const std::uint32_t dataStart = file.m_lines[static_cast<std::size_t>(h)].start;
        for (std::int32_t i = 0; i < h; ++i) {
            const AnalysedLine& l = file.m_lines[static_cast<std::size_t>(i)];
            for (std::uint32_t k = 0; k + 1 < l.length; ++k)
                if (text[l.start + k] == '[' && text[l.start + k + 1] == '@') return 0;
        }
        // A thread for every 2 MiB of rows; pieces of a quarter of that: each thread holds the pages of
        // its piece until its rows are read, and the threads write their rows close together, so that
        // the columns' memory, taken in large pages, is touched little ahead of the rows written.
        constexpr std::uint32_t kThreadBytes = 2u << 20;
        constexpr std::uint32_t kPieceBytes = kThreadBytes / 4;
        std::size_t threads = file.m_rowThreads;
        std::uint32_t pieceBytes = kPieceBytes;
        if (threads == 0) {
            cpu_set_t cpus;
            CPU_ZERO(&cpus);
            const int usable = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
            threads = std::min<std::size_t>(
                {static_cast<std::size_t>(std::max(usable, 1)), 8, (length - dataStart) / kThreadBytes});
            // One core or a small text: one worker, which still makes each row's date and time its
            // seconds as it reads, where the one-thread read keeps every number of them until the end.
            threads = std::max<std::size_t>(threads, 1);
        } else {
            // Chosen by the caller: pieces of a few lines each, so that a small text is cut as well.
            pieceBytes =
                std::max<std::uint32_t>(1, (length - dataStart) / static_cast<std::uint32_t>(4 * threads));
        }
        const std::uint64_t bound = file.m_lineFeeds + 1;  // rows at most
        if (bound >= CTVRChannel::kMaxSamples) return 0;
        // Records end at line feeds (RecordEnd).
        const char first = '\n';
        constexpr std::uint32_t endLength = 1;

        // The columns and the date and time numbers, from the first data row.
        Fields fields;
        std::uint32_t next = 0;
        if (file.SplitLine(dataStart, fields, next) == kErrNoData) return 0;
        // A quote that never closes is a character from there on, as the one-thread read finds it.
        if (file.m_unclosedFrom != 0xFFFFFFFFu) return 0;
        // Between blanks an empty field is only the end of a line that ends in blanks: no column.
        const bool blanks = file.m_separator == ' ';
        if (blanks && !fields.empty() && fields.back().second == 0) fields.pop_back();
        const std::size_t columnCount = fields.size();
        std::string scratch;
        std::vector<char> isDate(columnCount, 0);
        std::vector<char> isText(columnCount, 0);
        // What the first row's date and time fields gave: each piece begins with it, so that a field of the
        // same shape reads as the one-thread read reads it after the first row, wherever the piece begins.
        std::vector<DateTimeMemo> firstMemos(columnCount);
        std::size_t componentCount = 0;
        // By column: the place of its first date and time number among the row's, and how many it has.
        std::vector<std::size_t> columnBase(columnCount, 0), numbersOf(columnCount, 0);
        double firstNumbers[kMaxDateTimeNumbers] = {};
        std::string firstText;
        // Times with a zone are instants: each row's seconds are moved by its zone's difference from the
        // first row's, as the one-thread read moves them. Every row then names its zone.
        bool zoned = false;
        double firstZone = 0.0;
        for (std::size_t col = 0; col < columnCount; ++col) {
            const char* f = text + fields[col].first;
            std::uint32_t len = fields[col].second;
            if (len > 0 && *f == '"') {
                const std::string_view meant = file.FieldText(fields[col].first, len, scratch);
                f = meant.data();
                len = static_cast<std::uint32_t>(meant.size());
            }
            double v = 0.0;
            bool blank = true;
            for (std::uint32_t k = 0; k < len && blank; ++k) blank = f[k] == ' ' || f[k] == '\t';
            // Between blanks the one-thread read makes the channel of a column whose first row has no
            // value only where a value comes: later, and after the others.
            if (blanks && (blank || IsMissingValue(f, len))) return 0;
            if (blank || IsMissingValue(f, len) || ParseNumber(f, len, v, file.m_decimalMark)) continue;
            double zone = 0.0;
            std::size_t withoutZone = len;
            // A text that is no date makes its column a column of texts.
            const bool withZone = len > 4 && ZoneOf(f, len, zone, withoutZone);
            DateTimeMemo memo;
            if (len <= 4 || !DateTimeField(memo, f, withZone ? withoutZone : len)) {
                if (withZone) return 0;
                isText[col] = 1;
                continue;
            }
            if (withZone) {
                if (!zoned) firstZone = zone;
                zoned = true;
                len = static_cast<std::uint32_t>(withoutZone);
            }
            isDate[col] = 1;
            firstMemos[col] = memo;
            columnBase[col] = componentCount;
            for (std::int32_t n = 0; n < memo.count && componentCount < kMaxDateTimeNumbers; ++n)
                firstNumbers[componentCount++] = memo.numbers[n];
            numbersOf[col] = componentCount - columnBase[col];
            if (!firstText.empty()) firstText += ' ';
            if (memo.identity)
                firstText.append(f, len);
            else
                firstText.append(memo.normal.View());
        }
        const CAsciiOptions defaults;
        const CAsciiOptions& opt = timeline.options != nullptr ? *timeline.options : defaults;
        DateRule rule;
        if (timeline.rule != nullptr) {
            rule = *timeline.rule;
        } else if (componentCount > 0) {
            rule.kinds = AssignDateTimeKinds(firstNumbers, static_cast<std::int32_t>(componentCount),
                                             GetSeparators(CTVRString(std::string_view(firstText))),
                                             opt.LoadDateFormat);
            const double year =
                rule.kinds[0] >= 0 ? firstNumbers[static_cast<std::size_t>(rule.kinds[0])] : 100.0;
            if (year < 100.0) {
                rule.twoDigitYears = true;
                rule.before = rule.after = year >= 50.0 ? 1900.0 : 2000.0;
            }
        }
        const DateTimeKinds& kinds = rule.kinds;
        // Times of day without a date pass midnight where they jump by more than half a day
        // (RunOverMidnight): which day a row is on depends on every row before it, so each row's seconds
        // are those of its time of day until all rows are read, and are then run on over midnight. Their
        // zones are placed after that, by the one-thread read.
        const bool dated = kinds[0] >= 0 || kinds[1] >= 0 || kinds[2] >= 0;
        const bool timed = componentCount > 0 && !timeline.off && (dated || !zoned);
        // Kept date and time numbers are resolved at the end, where the one-thread read places zones.
        if (zoned && !timed) return 0;
        CTVRTime reference;
        if (timed) {
            // Times of day without a date take the date a header line gives, else the file's date.
            reference = file.HeaderDate(opt);
            if (reference.days == 0.0) reference = file.m_fileTime;
        }
        DateTimeClock firstClock(reference);
        const auto rowSeconds = [&](DateTimeClock& clock, const double* numbers, std::uint64_t row) {
            const auto value = [&](std::size_t kind, double fallback) {
                return kinds[kind] >= 0 ? numbers[static_cast<std::size_t>(kinds[kind])] : fallback;
            };
            double year = value(0, clock.refYear);
            if (rule.twoDigitYears) year += row < rule.from ? rule.before : rule.after;
            return clock.Seconds(year, value(1, clock.refMonth), value(2, clock.refDay), value(3, 0.0),
                                 value(4, 0.0), value(5, 0.0));
        };
        if (timed) rowSeconds(firstClock, firstNumbers, 0);

        // The pieces, each beginning after a line end.
        std::vector<Piece> pieces;
        for (std::uint32_t at = dataStart; at < length;) {
            std::uint32_t to = length;
            if (length - at > pieceBytes) {
                const void* hit = std::memchr(text + at + pieceBytes, first, length - at - pieceBytes);
                if (hit != nullptr)
                    to = std::min<std::uint32_t>(
                        length, static_cast<std::uint32_t>(static_cast<const char*>(hit) - text) + endLength);
            }
            Piece& piece = pieces.emplace_back();
            piece.from = at;
            piece.to = to;
            at = to;
        }
        threads = std::min(threads, pieces.size());

        // The channels, made now in the order of the columns (as the first row meets them), and their room.
        file.m_columnKinds.assign(columnCount, kColumnUnknown);
        byColumn.assign(columnCount, nullptr);
        samples.resize(columnCount);
        direct.assign(columnCount, 1);
        std::vector<double*> columnOut(columnCount, nullptr);
        for (std::size_t col = 0; col < columnCount; ++col) {
            CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNewOfType(CTVRChannel::kXT, 0)));
            ch.m_channelNumber = static_cast<std::int32_t>(col);
            byColumn[col] = &ch;
            if (isDate[col] != 0) {
                file.m_columnKinds[col] = kColumnDateTime;
                ++file.m_dateTimeColumns;
            } else {
                // The pages are taken only as the rows are written.
                columnOut[col] = ch.BeginAppend(static_cast<std::uint32_t>(bound));
            }
        }
        std::vector<double*> componentOut(timed ? 0 : componentCount, nullptr);
        for (std::size_t k = 0; k < componentOut.size(); ++k)
            componentOut[k] = components.emplace_back().dense->BeginAppend(static_cast<std::uint32_t>(bound));
        for (std::size_t col = 0; col < columnCount && !componentOut.empty(); ++col)
            for (std::size_t n = 0; n < numbersOf[col]; ++n)
                components[columnBase[col] + n].column = static_cast<std::int32_t>(col);
        double* secondsOut =
            timed ? timeline.seconds.BeginAppend(static_cast<std::uint32_t>(bound)) : nullptr;
        const auto undo = [&] {
            timeline.seconds.Clear();
            list.Clear();
            byColumn.clear();
            samples.clear();
            direct.clear();
            components.clear();
            file.m_columnKinds.clear();
            file.m_dateTimeColumns = 0;
        };

        std::atomic<bool> stop{false};
        std::atomic<bool> failed{false};
        std::atomic<bool> gapped{false};
        std::atomic<std::uint64_t> done{0};
        std::atomic<std::size_t> nextPiece{0};
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t countedPrefix = 0;  // pieces before it know their first row
        std::uint64_t prefixRows = 0;
        std::size_t running = threads;
        const auto fail = [&] {
            failed = true;
            stop = true;
            const std::lock_guard<std::mutex> lock(mutex);
            changed.notify_all();
        };

        const auto work = [&] {
            std::vector<DateTimeMemo> memos(columnCount);
            Fields fields;
            std::string unquoted;
            // By column of texts: the number of each text the piece met.
            std::vector<std::unordered_map<std::string, std::uint32_t>> textNumbers(columnCount);
            const double gap = GapValue();
            double numbers[kMaxDateTimeNumbers] = {};
            for (;;) {
                const std::size_t k = nextPiece++;
                if (k >= pieces.size() || stop) return;
                Piece& piece = pieces[k];
                // Its rows, stepped as the one-thread read steps from record to record. A quoted field
                // that runs over the end of the piece (a line break inside it where the piece was cut)
                // leaves the text to the one-thread read.
                std::uint64_t rows = 0;
                if (file.m_hasQuotes &&
                    std::memchr(text + piece.from, '"', piece.to - piece.from) != nullptr) {
                    for (std::uint32_t p = piece.from; p < piece.to; ++rows)
                        if (!RecordWithin(file, p, piece.to, p)) return fail();
                } else {
                    for (std::uint32_t p = piece.from; p < piece.to;) {
                        const void* hit = std::memchr(text + p, first, piece.to - p);
                        ++rows;
                        if (hit == nullptr) break;
                        const auto end = static_cast<std::uint32_t>(static_cast<const char*>(hit) - text);
                        p = end + endLength;
                    }
                }
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    piece.rows = rows;
                    piece.counted = true;
                    while (countedPrefix < pieces.size() && pieces[countedPrefix].counted) {
                        pieces[countedPrefix].firstRow = prefixRows;
                        prefixRows += pieces[countedPrefix].rows;
                        ++countedPrefix;
                    }
                    changed.notify_all();
                    changed.wait(lock, [&] { return countedPrefix > k || stop; });
                    if (stop) return;
                }
                if (piece.firstRow + piece.rows > bound) return fail();
                piece.gaps.assign(columnCount, 0);
                piece.texts.assign(columnCount, {});
                piece.firstNumber.assign(columnCount, UINT64_MAX);
                piece.firstText.assign(columnCount, UINT64_MAX);
                for (auto& known : textNumbers) known.clear();
                piece.componentGaps.assign(componentCount, 0);
                piece.maxima.assign(timed ? componentCount : 0, -CTVRChannel::kBig);
                piece.steps.assign(timed ? componentCount : 0, Steps());
                memos = firstMemos;
                DateTimeClock clock = firstClock;
                clock.dayKnown = false;
                std::uint64_t row = piece.firstRow;
                for (std::uint32_t p = piece.from; p < piece.to; ++row) {
                    std::uint32_t next = piece.to;
                    if (file.SplitLine(p, fields, next) == kErrNoData) return fail();
                    if (blanks && !fields.empty() && fields.back().second == 0) fields.pop_back();
                    if (fields.size() > columnCount || row >= piece.firstRow + piece.rows) return fail();
                    // The date and time numbers the row has, by their place.
                    bool have[kMaxDateTimeNumbers] = {};
                    std::size_t component = 0;
                    bool rowHasDateTime = false;
                    bool rowZoned = false;
                    double rowZone = 0.0;
                    for (std::size_t col = 0; col < fields.size(); ++col) {
                        const char* f = text + fields[col].first;
                        std::uint32_t len = fields[col].second;
                        if (len > 0 && *f == '"') {
                            const std::string_view meant = file.FieldText(fields[col].first, len, unquoted);
                            f = meant.data();
                            len = static_cast<std::uint32_t>(meant.size());
                        }
                        double v = 0.0;
                        if (isText[col] != 0) {
                            // Every text but a blank one is a value text, numbers too.
                            bool blank = true;
                            for (std::uint32_t k = 0; k < len && blank; ++k)
                                blank = f[k] == ' ' || f[k] == '\t';
                            if (blank) {
                                columnOut[col][row] = gap;
                                ++piece.gaps[col];
                                continue;
                            }
                            auto [at, added] = textNumbers[col].try_emplace(
                                std::string(f, len), static_cast<std::uint32_t>(piece.texts[col].size() + 1));
                            if (added) {
                                if (piece.texts[col].size() >= kMaxTexts) return fail();
                                piece.texts[col].push_back(at->first);
                            }
                            columnOut[col][row] = at->second;
                            continue;
                        }
                        if (isDate[col] == 0) {
                            const bool numeric =
                                len > 0 && ((*f >= '0' && *f <= '9') || *f == '.' ||
                                            (*f == '-' && len > 1 && f[1] >= '0' && f[1] <= '9'));
                            if (numeric && ParseNumber(f, len, v, file.m_decimalMark)) {
                                columnOut[col][row] =
                                    std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : v;
                                if (piece.firstNumber[col] == UINT64_MAX) piece.firstNumber[col] = row;
                                continue;
                            }
                        }
                        bool blank = true;
                        for (std::uint32_t k = 0; k < len && blank; ++k) blank = f[k] == ' ' || f[k] == '\t';
                        if (blank || IsMissingValue(f, len)) {
                            if (isDate[col] == 0) {
                                columnOut[col][row] = gap;
                                ++piece.gaps[col];
                            }
                            continue;
                        }
                        if (isDate[col] == 0) {
                            if (ParseNumber(f, len, v, file.m_decimalMark)) {
                                columnOut[col][row] =
                                    std::isnan(v) ? std::numeric_limits<double>::quiet_NaN() : v;
                                if (piece.firstNumber[col] == UINT64_MAX) piece.firstNumber[col] = row;
                                continue;
                            }
                            // A date in a column of numbers: the one-thread read knows what to do.
                            double zone = 0.0;
                            std::size_t withoutZone = len;
                            if (len > 4 &&
                                (ZoneOf(f, len, zone, withoutZone) || DateTimeField(memos[col], f, len)))
                                return fail();
                            // A text below numbers is a gap of its column; above them it would make the
                            // column one of texts (checked at the end).
                            columnOut[col][row] = gap;
                            ++piece.gaps[col];
                            if (piece.firstText[col] == UINT64_MAX) piece.firstText[col] = row;
                            continue;
                        }
                        double zone = 0.0;
                        std::size_t withoutZone = len;
                        DateTimeMemo& memo = memos[col];
                        if (len <= 4) return fail();
                        if (ZoneOf(f, len, zone, withoutZone)) {
                            if (!zoned) return fail();
                            if (!rowZoned) rowZone = zone;
                            rowZoned = true;
                            len = static_cast<std::uint32_t>(withoutZone);
                        }
                        if (!DateTimeField(memo, f, len)) return fail();
                        // Each number at its column's place: a row without one column's field keeps the
                        // others' numbers where they belong. A field of more numbers than the first row's
                        // gives its column more places: the one-thread read makes them.
                        for (std::size_t n = 0; n < static_cast<std::size_t>(memo.count); ++n) {
                            if (n >= numbersOf[col]) {
                                if (componentCount < kMaxDateTimeNumbers) return fail();
                                break;
                            }
                            const std::size_t at = columnBase[col] + n;
                            have[at] = true;
                            ++component;
                            if (timed)
                                numbers[at] = memo.numbers[n];
                            else
                                componentOut[at][row] = memo.numbers[n];
                        }
                        if (!piece.haveDateTime) {
                            if (!piece.firstDateTime.empty()) piece.firstDateTime += ' ';
                            if (memo.identity)
                                piece.firstDateTime.append(f, len);
                            else
                                piece.firstDateTime.append(memo.normal.View());
                        }
                        rowHasDateTime = true;
                    }
                    if (rowHasDateTime) piece.haveDateTime = true;
                    // The columns and numbers this row has no field for.
                    for (std::size_t col = fields.size(); col < columnCount; ++col) {
                        if (isDate[col] != 0) continue;
                        columnOut[col][row] = gap;
                        ++piece.gaps[col];
                    }
                    if (timed) {
                        // A row without all its date and time numbers: they are kept for ResolveDateTime.
                        if (component != componentCount) {
                            gapped = true;
                            return fail();
                        }
                        for (std::size_t n = 0; n < componentCount; ++n) {
                            const double v = numbers[n];
                            if (std::isfinite(v)) piece.maxima[n] = std::max(piece.maxima[n], v);
                            Steps& st = piece.steps[n];
                            if (row == piece.firstRow) {
                                st.first = v;
                            } else {
                                if (v > st.last && st.rises++ == 0) st.firstRise = row;
                                if (v < st.last && st.falls++ == 0) st.firstFall = row;
                            }
                            st.last = v;
                        }
                        // A row without a zone in a text of zones: the one-thread read knows which it takes.
                        if (zoned && !rowZoned) return fail();
                        secondsOut[row] = rowSeconds(clock, numbers, row) - (rowZone - firstZone);
                    }
                    for (std::size_t n = 0; n < componentOut.size(); ++n) {
                        if (have[n]) continue;
                        componentOut[n][row] = gap;
                        ++piece.componentGaps[n];
                    }
                    p = next;
                    if (stop) return;
                }
                if (row != piece.firstRow + piece.rows) return fail();
                file.ReleaseBehind(piece.from, piece.to);
                done += piece.to - piece.from;
            }
        };

        // The progress function hears of the read before it begins: a cancel that came first stops it.
        if (!file.TellProgress(0.0)) {
            undo();
            return kErrCancelled;
        }
        std::vector<std::thread> workers;
        for (std::size_t t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                work();
                const std::lock_guard<std::mutex> lock(mutex);
                --running;
                changed.notify_all();
            });
        bool cancelled = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (running > 0) {
                changed.wait_for(lock, std::chrono::milliseconds(50));
                if (file.m_progress && !cancelled && !stop) {
                    lock.unlock();
                    cancelled = !file.TellProgress(static_cast<double>(done.load()) /
                                                   static_cast<double>(length - dataStart));
                    lock.lock();
                    if (cancelled) {
                        stop = true;
                        changed.notify_all();
                    }
                }
            }
        }
        for (std::thread& t : workers) t.join();
        if (cancelled) {
            undo();
            return kErrCancelled;
        }
        if (failed || countedPrefix != pieces.size()) {
            undo();
            return gapped ? 3 : 0;
        }
        const std::uint64_t rows = prefixRows;

        // The samples in place: a column with a sample in every row from the first on keeps them where
        // they stand; any other keeps its samples with their rows, as the one-thread read gathers them.
        const auto settle = [&](double* values, std::uint64_t gaps, auto&& keepInPlace, auto&& keepWithRows) {
            if (gaps == 0) return keepInPlace(rows);
            std::vector<double> x, y;
            std::uint64_t kept = 0;
            bool prefix = true;
            for (std::uint64_t r = 0; r < rows; ++r) {
                if (IsGap(values[r])) continue;
                if (prefix && r != kept) {
                    prefix = false;
                    y.assign(values, values + kept);
                    x.resize(kept);
                    for (std::uint64_t i = 0; i < kept; ++i) x[i] = static_cast<double>(i);
                }
                if (prefix) {
                    ++kept;
                } else {
                    x.push_back(static_cast<double>(r));
                    y.push_back(values[r]);
                }
            }
            if (prefix) return keepInPlace(kept);
            keepWithRows(std::move(x), std::move(y));
        };
        for (std::size_t col = 0; col < columnCount; ++col) {
            if (isDate[col] != 0 || isText[col] != 0) continue;
            // A text above every number of its column made it a column of texts.
            std::uint64_t firstNumber = UINT64_MAX, firstText = UINT64_MAX;
            for (const Piece& piece : pieces) {
                firstNumber = std::min(firstNumber, piece.firstNumber[col]);
                firstText = std::min(firstText, piece.firstText[col]);
            }
            if (firstText < firstNumber) {
                undo();
                return 0;
            }
        }
        // The texts of each column of texts, numbered in the order the rows meet them.
        for (std::size_t col = 0; col < columnCount; ++col) {
            if (isText[col] == 0) continue;
            std::unordered_map<std::string, std::uint32_t> numbers;
            std::vector<const std::string*> table;
            for (Piece& piece : pieces) {
                std::vector<double> renumber(piece.texts[col].size() + 1, 0.0);
                for (std::size_t k = 0; k < piece.texts[col].size(); ++k) {
                    auto [at, added] = numbers.try_emplace(piece.texts[col][k],
                                                           static_cast<std::uint32_t>(table.size() + 1));
                    if (added) table.push_back(&at->first);
                    renumber[k + 1] = at->second;
                }
                if (table.size() > kMaxTexts) {
                    undo();
                    return 0;
                }
                double* values = columnOut[col];
                for (std::uint64_t r = piece.firstRow; r < piece.firstRow + piece.rows; ++r)
                    if (!IsGap(values[r])) values[r] = renumber[static_cast<std::size_t>(values[r])];
            }
            CTVRChannel& ch = *byColumn[col];
            for (const std::string* t : table) ch.AddValueText(CTVRString(std::string_view(*t)), true);
            file.m_columnKinds[col] = kColumnText;
        }
        for (std::size_t col = 0; col < columnCount; ++col) {
            if (isDate[col] != 0) continue;
            std::uint64_t gaps = 0;
            for (const Piece& piece : pieces) gaps += piece.gaps[col];
            CTVRChannel& ch = *byColumn[col];
            settle(
                columnOut[col], gaps,
                [&](std::uint64_t n) { ch.CommitAppend(static_cast<std::uint32_t>(n)); },
                [&](std::vector<double>&& x, std::vector<double>&& y) {
                    direct[col] = 0;
                    ch.FreeData(true, false);
                    ch.SetXType(CTVRChannel::kXY);
                    auto& s = samples[col];
                    s.dense = false;
                    s.x = std::move(x);
                    s.y = std::move(y);
                });
        }
        for (std::size_t k = 0; k < componentOut.size(); ++k) {
            std::uint64_t gaps = 0;
            for (const Piece& piece : pieces) gaps += piece.componentGaps[k];
            auto& c = components[k];
            settle(
                componentOut[k], gaps,
                [&](std::uint64_t n) { c.dense->CommitAppend(static_cast<std::uint32_t>(n)); },
                [&](std::vector<double>&& x, std::vector<double>&& y) {
                    c.isDense = false;
                    c.dense.reset();
                    c.rows.dense = false;
                    c.rows.x = std::move(x);
                    c.rows.y = std::move(y);
                });
        }
        for (const Piece& piece : pieces)
            if (piece.haveDateTime) {
                firstDateTime = piece.firstDateTime;
                break;
            }
        if (timed) {
            // The kinds all rows' numbers give, as ResolveDateTime rates them.
            std::vector<double> maxima(componentCount, -CTVRChannel::kBig);
            for (const Piece& piece : pieces)
                for (std::size_t n = 0; n < componentCount; ++n)
                    maxima[n] = std::max(maxima[n], piece.maxima[n]);
            DateRule& found = timeline.found;
            found = DateRule();
            found.kinds = AssignDateTimeKinds(maxima.data(), static_cast<std::int32_t>(componentCount),
                                              GetSeparators(CTVRString(std::string_view(firstDateTime))),
                                              opt.LoadDateFormat);
            const std::int32_t year = found.kinds[0];
            if (year >= 0 && maxima[static_cast<std::size_t>(year)] < 100.0) {
                // ExpandTwoDigitYears on the years of all rows in their order.
                Steps all;
                bool begun = false;
                for (const Piece& piece : pieces) {
                    if (piece.rows == 0) continue;
                    const Steps& st = piece.steps[static_cast<std::size_t>(year)];
                    if (begun) {
                        if (st.first > all.last && all.rises++ == 0) all.firstRise = piece.firstRow;
                        if (st.first < all.last && all.falls++ == 0) all.firstFall = piece.firstRow;
                    }
                    if (all.rises == 0 && st.rises > 0) all.firstRise = st.firstRise;
                    if (all.falls == 0 && st.falls > 0) all.firstFall = st.firstFall;
                    all.rises += st.rises;
                    all.falls += st.falls;
                    all.last = st.last;
                    begun = true;
                }
                found.twoDigitYears = true;
                if (rows >= 2 && all.rises > all.falls && all.falls >= 1) {
                    found.before = 1900.0;
                    found.after = 2000.0;
                    found.from = all.firstFall;
                } else if (rows >= 2 && all.falls > all.rises && all.rises >= 1) {
                    found.before = 2000.0;
                    found.after = 1900.0;
                    found.from = all.firstRise;
                } else {
                    found.before = found.after =
                        maxima[static_cast<std::size_t>(year)] >= 50.0 ? 1900.0 : 2000.0;
                }
            }
            if (!(found == rule)) {
                undo();
                firstDateTime.clear();
                return timeline.rule == nullptr ? 2 : 0;
            }
            timeline.seconds.CommitAppend(static_cast<std::uint32_t>(rows));
            if (!dated)
                RunOverMidnight(timeline.seconds.GetYDataForWrite(), static_cast<std::uint32_t>(rows));
            timeline.seconds.m_x0 = 0.0;
            timeline.seconds.m_dx = 1.0;
            timeline.start = firstClock.start;
        }
        return 1;
    }
};

// ---------------------------------------------------------------------------------------------------
// data

void CAsciiFile::BeginRows(bool first)
{
    if (first) m_progressTold = 0.0;
    m_progressFrom = m_progressTold;
}

bool CAsciiFile::TellProgress(double fraction)
{
    if (!m_progress) return true;
    m_progressTold = std::max(m_progressTold, m_progressFrom + (1.0 - m_progressFrom) * fraction);
    return m_progress(m_progressTold);
}

std::int32_t CAsciiFile::ReadData(CTVRChannelList& list, std::int32_t format, const CAsciiOptions* options)
{
    const CAsciiOptions defaults;
    const CAsciiOptions& opt = options != nullptr ? *options : defaults;
    const char* text = m_data;
    m_columnKinds.clear();
    m_xColumn = -1;
    m_channelCount = 0;
    m_dateTimeColumns = 0;
    m_rowsLeftOut = 0;
    m_decimalMark = opt.LoadDecimalMark;
    m_rowsByWorkers = false;
    // By row: a row with a value but no place on the X axis (no time, no X value).
    std::vector<char> leftOut;

    std::vector<CTVRChannel*> byColumn;
    std::vector<ColumnSamples> samples;
    std::vector<char> direct;  // by column: its samples so far are in its channel
    std::vector<DateTimeMemo> memos;
    // The numbers of the date and time fields of each row, by their place in the row.
    std::vector<ComponentSamples> components;
    // The date and time texts that tell the order of the numbers: the first rows' (as the threads read
    // them), or, read here, each column's first text of the most numbers, the columns in their order.
    std::string firstDateTime;
    // Read here, the numbers of a date or time column keep their places whatever a row lacks: the k-th
    // number of a column's field is component slots[col][k], and the components are put in the order of
    // their columns and places at the end. A blank date before a time must not make the time's numbers
    // the date's.
    std::vector<std::vector<std::int32_t>> slots;
    std::vector<std::pair<std::size_t, std::int32_t>> slotOf;  // by component: its column and place
    std::vector<std::string> columnDateTime;                   // by column: its text of the most numbers
    std::vector<std::int32_t> columnNumbers;                   // by column: how many numbers that is
    Fields fields;
    std::string unquoted;
    // The zone of each data row's time, in seconds east of UTC (from the first row that names one).
    std::vector<double> zones;
    bool anyZone = false;

    // Room for the rows still to come, made once per column (memory is only touched when it is used;
    // each row of a column takes at least one byte of the text).
    std::uint64_t linesLeft = m_lineFeeds;
    const auto rowBound = [&](std::size_t fieldsInLine) {
        return std::min<std::uint64_t>(linesLeft + 1, m_textLength / (fieldsInLine + 1));
    };
    const auto channelOf = [&](std::size_t col) -> CTVRChannel& {
        if (byColumn[col] == nullptr) {
            CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNewOfType(CTVRChannel::kXT, 0)));
            ch.SetCapacity(static_cast<std::uint32_t>(
                std::min<std::uint64_t>(rowBound(fields.size()), CTVRChannel::kMaxSamples - 1)));
            ch.m_channelNumber = static_cast<std::int32_t>(col);
            if (m_columnKinds[col] == kColumnLink) ch.m_linkFlag = 1;
            byColumn[col] = &ch;
            direct[col] = 1;
        }
        return *byColumn[col];
    };
    // While every row from the first has a sample, a column's values go straight into its channel,
    // kept equidistant (the positions are the row numbers): nothing is gathered apart and copied. From
    // the first row without one, the column's samples are gathered with their rows.
    const auto addSample = [&](std::size_t col, double at, double v) {
        CTVRChannel& ch = *byColumn[col];
        if (direct[col] != 0) {
            if (at == static_cast<double>(ch.GetCount())) {
                ch.AppendValue(v, false, 1);
                return;
            }
            direct[col] = 0;
            ColumnSamples& s = samples[col];
            s.y.reserve(static_cast<std::size_t>(rowBound(fields.size())));
            s.y.assign(ch.GetYData(), ch.GetYData() + ch.GetCount());
            ch.FreeData(true, false);
            ch.SetXType(CTVRChannel::kXY);
        }
        samples[col].Add(at, v);
    };

    ParallelRead::Timeline timeline;
    timeline.options = &opt;
    BeginRows(true);
    std::int32_t inParallel = ParallelRead::Run(*this, format, list, byColumn, samples, direct, components,
                                                firstDateTime, timeline);
    if (inParallel == 2) {
        // The first row's numbers told another rule than all rows' do: read again by theirs.
        const ParallelRead::DateRule rule = timeline.found;
        timeline.rule = &rule;
        BeginRows(false);
        inParallel = ParallelRead::Run(*this, format, list, byColumn, samples, direct, components,
                                       firstDateTime, timeline);
    }
    if (inParallel == 3) {
        timeline.off = true;
        BeginRows(false);
        inParallel = ParallelRead::Run(*this, format, list, byColumn, samples, direct, components,
                                       firstDateTime, timeline);
    }
    if (inParallel == kErrCancelled) {
        list.Clear();
        return kErrCancelled;
    }
    m_rowsByWorkers = inParallel == 1;
    std::uint32_t pos = inParallel == 1 ? m_textLength : 0;
    BeginRows(false);
    std::int64_t line = 0;
    double row = 0.0;
    // The progress function hears how far the text has been read, from its start on, and may stop the
    // read: a cancelled read leaves nothing of the text behind.
    // The pages of the file behind the read are let go as it goes.
    std::uint32_t nextReport = 0;
    std::uint32_t released = 0;
    while (pos < m_textLength) {
        if (pos >= nextReport) {
            if (!TellProgress(static_cast<double>(pos) / static_cast<double>(m_textLength))) {
                list.Clear();
                return kErrCancelled;
            }
            ReleaseBehind(released, pos);
            released = pos;
            nextReport = pos + kReportBytes;
        }
        std::uint32_t next = m_textLength;
        const std::int32_t r = SplitLine(pos, fields, next);
        if (r == kErrNoData) return r;
        if (fields.size() > byColumn.size()) {
            byColumn.resize(fields.size(), nullptr);
            samples.resize(fields.size());
            direct.resize(fields.size(), 0);
            memos.resize(fields.size());
            m_columnKinds.resize(fields.size(), kColumnUnknown);
            slots.resize(fields.size());
            columnDateTime.resize(fields.size());
            columnNumbers.resize(fields.size(), 0);
        }
        const bool directive = line < static_cast<std::int64_t>(m_lines.size()) &&
                               m_lines[static_cast<std::size_t>(line)].directive;
        if (line < m_headerLength) {
            for (std::size_t col = 0; col < fields.size(); ++col) {
                const CTVRString field = Upper(
                    CTVRString(text + fields[col].first, static_cast<std::int32_t>(fields[col].second)));
                if (field == CTVRString("[@TEXT]")) m_columnKinds[col] = kColumnText;
                if (field.Left(6) == CTVRString("[@LINK")) m_columnKinds[col] = kColumnLink;
            }
        } else if (!directive) {
            for (std::size_t col = 0; col < fields.size(); ++col) {
                const char* f = text + fields[col].first;
                std::uint32_t len = fields[col].second;
                if (len > 0 && *f == '"') {
                    const std::string_view meant = FieldText(fields[col].first, len, unquoted);
                    f = meant.data();
                    len = static_cast<std::uint32_t>(meant.size());
                }
                double v = 0.0;
                if (format == kDetectedRunTime && col == 0) {
                    // The run time, in whole seconds.
                    channelOf(col);
                    addSample(col, row,
                              CTVRTime::ParseTimeText(CTVRString(f, static_cast<std::int32_t>(len))));
                    continue;
                }
                const std::int16_t kind = m_columnKinds[col];
                if (kind == kColumnText || kind == kColumnLink) {
                    const CTVRString field(f, static_cast<std::int32_t>(len));
                    CTVRChannel& ch = channelOf(col);
                    if (IsBlankLine(field)) continue;
                    addSample(col, row, ch.AddValueText(field, true));
                    continue;
                }
                bool blank = true;
                for (std::uint32_t k = 0; k < len && blank; ++k) blank = f[k] == ' ' || f[k] == '\t';
                if (blank || IsMissingValue(f, len)) {
                    if (m_separator != ' ') channelOf(col);
                    continue;
                }
                if (kind != kColumnDateTime && ParseNumber(f, len, v, m_decimalMark)) {
                    CTVRChannel& ch = channelOf(col);
                    // The common case inline: the next row of a column read straight into its channel.
                    if (direct[col] != 0 && row == static_cast<double>(ch.GetCount()))
                        ch.AppendValue(v, false, 1);
                    else
                        addSample(col, row, v);
                    continue;
                }
                // A date below numbers is a stray cell of a column of numbers, as a text is.
                if (len > 4 && (kind == kColumnDateTime || byColumn[col] == nullptr ||
                                (byColumn[col]->GetCount() == 0 && samples[col].y.empty()))) {
                    double zone = 0.0;
                    std::size_t withoutZone = len;
                    if (ZoneOf(f, len, zone, withoutZone)) {
                        // The first zone of a row is its zone; rows before without one take it too.
                        const auto at = static_cast<std::size_t>(row);
                        if (zones.size() <= at) zones.resize(at + 1, zone);
                        anyZone = true;
                        len = static_cast<std::uint32_t>(withoutZone);
                    }
                    DateTimeMemo& memo = memos[col];
                    DateTimeField(memo, f, len);
                    if (memo.isDateTime) {
                        channelOf(col);
                        if (kind != kColumnDateTime) ++m_dateTimeColumns;
                        m_columnKinds[col] = kColumnDateTime;
                        std::vector<std::int32_t>& places = slots[col];
                        for (std::int32_t k = 0; k < memo.count; ++k) {
                            if (static_cast<std::size_t>(k) >= places.size()) {
                                if (components.size() >= static_cast<std::size_t>(kMaxDateTimeNumbers)) break;
                                places.push_back(static_cast<std::int32_t>(components.size()));
                                slotOf.emplace_back(col, k);
                                components.emplace_back().column = static_cast<std::int32_t>(col);
                                components.back().dense->SetCapacity(
                                    static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                        rowBound(fields.size()), CTVRChannel::kMaxSamples - 1)));
                            }
                            components[static_cast<std::size_t>(places[static_cast<std::size_t>(k)])].Add(
                                row, memo.numbers[k]);
                        }
                        if (memo.count > columnNumbers[col]) {
                            columnNumbers[col] = memo.count;
                            if (memo.identity)
                                columnDateTime[col].assign(f, len);
                            else
                                columnDateTime[col].assign(memo.normal.View());
                        }
                        continue;
                    }
                }
                const CTVRString field(f, static_cast<std::int32_t>(len));
                if (kind == kColumnDateTime) continue;
                if (format == kDetectedSource && field == CTVRString("\\END")) continue;
                // A text below numbers ("abc", "n.a.", "Error") is a value the writer did not have: it
                // stays a gap of the numeric column instead of turning the numbers before it into texts.
                if (byColumn[col] != nullptr && (byColumn[col]->GetCount() > 0 || !samples[col].y.empty()))
                    continue;
                CTVRChannel& ch = channelOf(col);
                m_columnKinds[col] = kColumnText;
                addSample(col, row, ch.AddValueText(field, true));
            }
            row += 1.0;
        }
        ++line;
        if (linesLeft > 0) --linesLeft;
        pos = next;
        if (r == kErrEndOfData) break;
    }

    std::size_t longest = 0;
    for (const ColumnSamples& c : samples) longest = std::max(longest, c.y.size());
    for (const ComponentSamples& c : components) longest = std::max(longest, c.rows.y.size());
    std::vector<double> rows(longest);
    for (std::size_t i = 0; i < longest; ++i) rows[i] = static_cast<double>(i);
    // Each column's gathered samples go as soon as its channel holds them: the import never holds all
    // columns twice.
    for (std::size_t col = 0; col < byColumn.size(); ++col) {
        CTVRChannel* ch = byColumn[col];
        if (ch != nullptr && direct[col] != 0) {
            // The room and growth step a bulk append of its samples would have left; a channel without
            // samples has no arrays.
            const std::uint32_t n = ch->GetCount();
            if (n == 0) {
                ch->FreeData(true, false);
                ch->SetXType(CTVRChannel::kXY);
            } else {
                // The room made for the rows is let go only where it is worth a copy of the column: a
                // column of every row leaves a row or two of it.
                const std::uint32_t room = std::max<std::uint32_t>(n, CTVRChannel::kDefaultGrowthStep);
                if (ch->GetCapacity() >
                    room + std::max<std::uint32_t>(CTVRChannel::kDefaultGrowthStep, n / 64))
                    ch->SetCapacity(room);
                ch->SetGrowthStep(std::max<std::uint32_t>(CTVRChannel::kDefaultGrowthStep, n / 10));
            }
        } else if (ch != nullptr) {
            AppendSamples(*ch, samples[col], rows);
        }
        samples[col] = ColumnSamples();
    }
    samples.clear();
    // The components in their order; the list does not own them, `components` does until the end.
    if (!slotOf.empty()) {
        std::vector<std::size_t> order(components.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return slotOf[a] < slotOf[b]; });
        std::vector<ComponentSamples> sorted;
        sorted.reserve(components.size());
        for (const std::size_t k : order) sorted.push_back(std::move(components[k]));
        components.swap(sorted);
        firstDateTime.clear();
        for (const std::string& t : columnDateTime) {
            if (t.empty()) continue;
            if (!firstDateTime.empty()) firstDateTime += ' ';
            firstDateTime += t;
        }
    }
    CTVRChannelList componentChannels;
    for (ComponentSamples& c : components) {
        if (!c.isDense) {
            c.dense = std::make_unique<CTVRChannel>(CTVRChannel::kXY, 0);
            AppendSamples(*c.dense, c.rows, rows);
            c.rows = ColumnSamples();
        }
        c.dense->m_channelNumber = c.column;
        componentChannels.AddPointer(c.dense.get());
    }

    // 3: the largest count; an IDENT file's first channel is its line counter.
    if (format == kDetectedIdent && list.GetCount() > 0) {
        const std::int32_t col = list.GetAt(0)->m_channelNumber;
        if (col >= 0 && static_cast<std::size_t>(col) < byColumn.size())
            byColumn[static_cast<std::size_t>(col)] = nullptr;
        list.RemoveAt(0);
    }
    if (list.GetCount() == 0) return kErrNoData;
    const std::uint32_t largest = list.GetMaxCount();

    const auto dateTimeColumn = [&](const CTVRChannel* ch) {
        return ch->m_channelNumber >= 0 &&
               static_cast<std::size_t>(ch->m_channelNumber) < m_columnKinds.size() &&
               m_columnKinds[static_cast<std::size_t>(ch->m_channelNumber)] == kColumnDateTime;
    };

    // The rows' seconds, where the read made them as it went; else the date and time numbers' of the
    // rows that have a time.
    const bool timed = timeline.seconds.GetCount() > 0;
    CTVRChannel resolvedAxis;
    CTVRTime start = timeline.start;
    bool usable = timed;
    if (!timed && componentChannels.GetCount() > 0) {
        // Times of day without a date take the date a header line gives, else the file's date.
        CTVRTime reference = HeaderDate(opt);
        if (reference.days == 0.0) reference = m_fileTime;
        const std::int32_t resolved =
            ResolveDateTime(componentChannels, GetSeparators(CTVRString(std::string_view(firstDateTime))),
                            opt.LoadDateFormat, reference, resolvedAxis, start);
        // A row without a time has no place on the axis; a column of a few dates among rows of values
        // (a column of remarks) is no time axis of them: their rows stay where they are.
        usable = resolved == 0 && 2 * static_cast<std::uint64_t>(resolvedAxis.GetCount()) > largest;
        if (!usable) resolvedAxis.Clear();
    }
    if (!usable) {
        timeline.seconds.Clear();
        // 4: no usable time axis: every channel holds its row numbers as positions. Date and time
        // columns keep their texts as value texts.
        // A column read straight into its channel already stands on the row numbers, and the read ends
        // by making such channels equidistant again: only the channels whose positions change below
        // take position arrays (a copy of every column would cost as much as reading it).
        // The first column is the x axis where it holds numbers (a column of labels rises too, by the
        // numbers of its texts) and gives the samples of the others their positions: a row or two
        // without its position (a blank cell, a broken line) is left out of the axis, where its samples
        // have no place; the rows around it keep theirs. A column that many rows lack is no axis of them.
        CTVRChannel* firstChannel = list.GetAt(0);
        const std::uint32_t firstCount = firstChannel->GetCount();
        const std::uint32_t lacking = 1 + largest / 100;
        bool combineWithFirst = opt.LoadXAxis == 1 && list.GetCount() > 1 && firstCount > 1 &&
                                firstCount + lacking >= largest && firstChannel->GetValueTextCount() == 0 &&
                                !dateTimeColumn(firstChannel) && firstChannel->IsStrictlyIncreasing();
        for (std::uint32_t i = 1; i < list.GetCount() && combineWithFirst; ++i)
            combineWithFirst = JoinAtRows(*firstChannel, *list.GetAt(i), false, true) <= lacking;
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            CTVRChannel& ch = *list.GetAt(i);
            if (ch.GetXType() == CTVRChannel::kXT && dateTimeColumn(&ch)) ch.ConvertToXY(0.0);
        }
        if (m_dateTimeColumns > 0) {
            std::uint32_t p = 0;
            std::int64_t l = 0;
            double dataRow = 0.0;
            while (p < m_textLength) {
                std::uint32_t next = m_textLength;
                const std::int32_t r = SplitLine(p, fields, next);
                const bool directive = l < static_cast<std::int64_t>(m_lines.size()) &&
                                       m_lines[static_cast<std::size_t>(l)].directive;
                if (l >= m_headerLength && !directive) {
                    for (std::size_t col = 0; col < fields.size() && col < byColumn.size(); ++col) {
                        if (m_columnKinds[col] != kColumnDateTime || byColumn[col] == nullptr) continue;
                        const CTVRString field(text + fields[col].first,
                                               static_cast<std::int32_t>(fields[col].second));
                        if (IsBlankLine(field)) continue;
                        CTVRChannel& ch = *byColumn[col];
                        const std::uint32_t i = ch.AppendValue(ch.AddValueText(field, false), false, 0);
                        ch.GetXDataForWrite()[i] = dataRow;
                    }
                    dataRow += 1.0;
                }
                ++l;
                p = next;
                if (r != 0) break;
            }
            for (std::size_t col = 0; col < byColumn.size(); ++col)
                if (m_columnKinds[col] == kColumnDateTime) m_columnKinds[col] = kColumnText;
        }
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) list.GetAt(i)->m_startTime = m_fileTime;
        if (combineWithFirst) {
            CTVRChannel xs;
            xs.CopyFrom(*firstChannel);
            m_xColumn = firstChannel->m_channelNumber;
            list.RemoveAt(0);
            for (std::uint32_t i = 0; i < list.GetCount(); ++i)
                JoinAtRows(xs, *list.GetAt(i), false, false, &leftOut);
        }
    } else {
        // 5: the date and time columns become the time axis of every other column.
        for (std::uint32_t i = list.GetCount(); i-- > 0;)
            if (dateTimeColumn(list.GetAt(i))) list.RemoveAt(i);
        // The seconds of the rows: read as they went, over the rows 0, 1, 2 ... (kept equidistant: an
        // array of the rows beside them would cost as much memory as a column), else as ResolveDateTime
        // leaves them, with the rows as positions.
        CTVRChannel& axis = timed ? timeline.seconds : resolvedAxis;
        // The date and time numbers are in the axis now: their memory goes before more is taken.
        componentChannels.Clear();
        components.clear();
        const std::uint32_t n = axis.GetCount();
        if (anyZone && n > 0) {
            // Times with a zone are instants: the axis counts the seconds between them, so a change of
            // the zone (summer time) neither jumps nor folds back. The start is the first time as written.
            double* seconds = axis.GetYDataForWrite();
            const auto zoneAt = [&](double r) {
                const auto k = static_cast<std::size_t>(std::max(r, 0.0));
                return zones.empty() ? 0.0 : zones[std::min(k, zones.size() - 1)];
            };
            const double first = zoneAt(axis.GetXAt(0));
            for (std::uint32_t j = 0; j < n; ++j) seconds[j] -= zoneAt(axis.GetXAt(j)) - first;
            axis.RecheckAscending();
        }
        // A time column written backwards: everything is turned round to run forward in time (the axis
        // values here, each channel as it is placed on them).
        bool backwards = false;
        if (n > 1 && !axis.IsNonDecreasing()) {
            axis.Reverse();
            if (axis.IsNonDecreasing()) {
                const double span = axis.GetYData()[n - 1] - axis.GetYData()[0];
                start -= span;
                axis.AddToValues(span);
                backwards = true;
            } else {
                axis.Reverse();
            }
            axis.m_x0 = 0.0;
        }
        // A column read straight into its channel has a sample at every position of the axis: joined
        // to the axis, every such column gets the same positions, which the read then turns into the
        // same equidistant grid again (TryConvertAllToXT). That grid is worked out once, on the axis
        // alone, and such columns take it directly: no position array is made, copied and scanned per
        // column. When the conversion would not simply give a grid of the axis, every column is joined.
        bool gridKnown = false;
        double gridX0 = 0.0, gridDx = 0.0;
        std::uint32_t gridGrowth = 0;
        // Over rows 0, 1, 2 ... the axis' times are asked in place as the positions of a grid: a copy of
        // them would cost as much memory as a column. The answer is the one TryConvertToXT gives where
        // the steps are regular; any other axis is asked through a copy.
        bool everyRow = n >= 2;
        if (everyRow && axis.GetXType() == CTVRChannel::kXY && axis.GetXData() != nullptr) {
            for (std::uint32_t j = 0; j < n && everyRow; ++j)
                everyRow = axis.GetXData()[j] == static_cast<double>(j);
        } else {
            everyRow =
                everyRow && axis.GetXType() == CTVRChannel::kXT && axis.m_x0 == 0.0 && axis.m_dx == 1.0;
        }
        bool asked = false;
        if (everyRow) {
            const double* times = axis.GetYData();
            // GetXStepRange and GetRegularStep over the times as positions.
            double minStep = CTVRChannel::kBig, maxStep = 0.0;
            for (std::uint32_t j = 0; j + 1 < n; ++j) {
                const double d = std::fabs(times[j + 1] - times[j]);
                if (d != 0.0 && d < minStep) minStep = d;
                if (d > maxStep) maxStep = d;
            }
            if (minStep > 0.0 && minStep < CTVRChannel::kBig && maxStep / minStep < 1.001) {
                asked = true;
                const double low = 0.999 * (times[1] - times[0]);
                const double high = 1.001 * (times[1] - times[0]);
                bool regular = axis.IsNonDecreasing();
                double sum = 0.0;
                for (std::uint32_t j = 1; j < n && regular; ++j) {
                    const double s = times[j] - times[j - 1];
                    regular = s >= low && s <= high;
                    sum += s;
                }
                if (regular) {
                    gridKnown = true;
                    gridX0 = times[0];
                    gridDx = sum / (n - 1);
                    gridGrowth = std::max<std::uint32_t>(CTVRChannel::kDefaultGrowthStep, n / 10);
                }
            }
        }
        if (n >= 2 && !asked) {
            CTVRChannel grid;
            grid.CombineAsXY(axis, axis);
            gridKnown = grid.TryConvertToXT() && grid.GetCount() == n && grid.GetCapacity() == n &&
                        grid.GetInvalidData() == nullptr && grid.m_hasInvalid == 0 &&
                        std::memcmp(grid.GetYData(), axis.GetYData(), n * sizeof(double)) == 0;
            gridX0 = grid.m_x0;
            gridDx = grid.m_dx;
            gridGrowth = grid.GetGrowthStep();
        }
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            CTVRChannel& ch = *list.GetAt(i);
            // A column of every row, where the axis has every row too, stands on the grid as it is.
            if (gridKnown && everyRow && ch.GetXType() == CTVRChannel::kXT && ch.GetCount() == n &&
                ch.GetInvalidData() == nullptr && ch.m_hasInvalid == 0) {
                if (backwards) ch.Reverse();
                ch.SetCapacity(n);
                ch.SetGrowthStep(gridGrowth);
                ch.m_x0 = gridX0;
                ch.m_dx = gridDx;
                ch.m_ascending = 1;
            } else {
                JoinAtRows(axis, ch, backwards, false, &leftOut);
            }
            ch.m_startTime = start;
        }
        if (list.GetCount() == 0) return kErrNoData;
    }
    m_rowsLeftOut = static_cast<std::uint32_t>(std::count(leftOut.begin(), leftOut.end(), 1));
    m_rowsLeftOutByTime = m_rowsLeftOut > 0 && usable;
    m_channelCount = static_cast<std::int32_t>(list.GetCount());
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// header rows

std::int32_t CAsciiFile::FirstDataFieldCount()
{
    if (m_headerLength < 0 || static_cast<std::size_t>(m_headerLength) >= m_lines.size()) return 0;
    Fields fields;
    std::uint32_t next = 0;
    SplitLine(m_lines[static_cast<std::size_t>(m_headerLength)].start, fields, next);
    return static_cast<std::int32_t>(fields.size());
}

void CAsciiFile::ScoreHeaderLines(std::int32_t format, const CAsciiOptions* options, std::int32_t fieldCount,
                                  std::int32_t& groupLine, std::int32_t& nameLine, std::int32_t& unitLine)
{
    const std::int32_t h = m_headerLength;
    groupLine = nameLine = unitLine = -1;
    const double R = fieldCount;
    if (h > 0) {
        std::vector<double> g(static_cast<std::size_t>(h), 0.0), n(g), u(g);
        Fields fields;
        std::string scratch;
        for (std::int32_t i = 0; i < h; ++i) {
            const CTVRString line = LineText(i);
            // The letters count at most kFieldLetters per field: one long name would otherwise outweigh
            // every other sign of what a line holds, and its line would rate as the group line.
            constexpr std::int32_t kFieldLetters = 16;
            std::int32_t letters = 0, digits = 0, seps = 0, brackets = 0, colons = 0;
            std::int32_t fieldLetters = 0;
            for (std::int32_t k = 0; k < line.GetLength(); ++k) {
                const char c = line.GetString()[k];
                if (IsLetter(c) && fieldLetters < kFieldLetters) ++letters, ++fieldLetters;
                if (c >= '0' && c <= '9') ++digits;
                if (c == m_separator) ++seps, fieldLetters = 0;
                if (c == '[' || c == ']') ++brackets;
                if (c == ':') ++colons;
            }
            // The fields of the line: a separator inside a quoted name separates nothing.
            std::uint32_t next = 0;
            const bool split =
                m_hasQuotes && static_cast<std::size_t>(i) < m_lines.size() &&
                SplitLine(m_lines[static_cast<std::size_t>(i)].start, fields, next) != kErrNoData;
            if (split) {
                seps = static_cast<std::int32_t>(fields.size()) - 1;
                letters = 0;
                for (const auto& [offset, length] : fields) {
                    const std::string_view f = FieldText(offset, length, scratch);
                    letters += std::min<std::int32_t>(kFieldLetters, static_cast<std::int32_t>(std::count_if(
                                                                         f.begin(), f.end(), IsLetter)));
                }
            }
            auto& G = g[static_cast<std::size_t>(i)];
            auto& N = n[static_cast<std::size_t>(i)];
            auto& U = u[static_cast<std::size_t>(i)];
            if (i == h - 3) G += 1.5 * seps, N += 0.5 * R, U += 0.5 * R;
            if (i == h - 2) G += 0.5 * seps, N += 2.5 * R, U += 0.5 * R;
            if (i == h - 1) G += 0.5 * seps, N += 0.5 * R, U += 1.5 * R;
            const double p = 1.5 * std::fabs(R - seps);
            G -= p + colons;
            N -= p + colons;
            U -= p + colons;
            G += letters / 10;
            N += letters / 5;
            U += brackets;
            G -= N / 3 + U / 3;
            const CTVRString upper = Upper(line);
            if (upper.Find("NAME") >= 0) N += 2 * R;
            if (upper.Find("UNIT") >= 0) U += 2 * R;
            if (upper.Find("EINHEIT") >= 0) U += 2 * R;
            std::set<std::string> distinct;
            std::int32_t nonEmpty = 0;
            if (split) {
                for (const auto& [offset, length] : fields) {
                    if (length == 0) continue;
                    ++nonEmpty;
                    distinct.emplace(FieldText(offset, length, scratch));
                }
            } else {
                std::int32_t startField = 0;
                for (std::int32_t k = 0; k <= line.GetLength(); ++k) {
                    if (k < line.GetLength() && line.GetString()[k] != m_separator) continue;
                    if (k > startField) {
                        ++nonEmpty;
                        distinct.emplace(line.GetString() + startField,
                                         static_cast<std::size_t>(k - startField));
                    }
                    startField = k + 1;
                }
            }
            const double repeated = nonEmpty - static_cast<double>(distinct.size());
            G += repeated;
            N -= repeated;
        }
        // The line that names the separator holds no names.
        if (m_separatorNamed != 0 && h > 0) g[0] = n[0] = u[0] = -std::numeric_limits<double>::infinity();
        const auto best = [](const std::vector<double>& s) {
            return static_cast<std::int32_t>(std::max_element(s.begin(), s.end()) - s.begin());
        };
        groupLine = best(g);
        nameLine = best(n);
        unitLine = best(u);
        // A header block of "key<tab>value" lines above the names (loggers write one) can outscore the
        // names by its place. Names head every data column: when the line chosen has fewer fields than
        // the data rows and a later line has as many, mostly texts, that line holds the names, and the
        // group and unit lines must then head every column too.
        const std::int32_t dataFields = FirstDataFieldCount();
        const auto fieldsOf = [&](std::int32_t line) -> std::int32_t {
            std::uint32_t next = 0;
            if (line < 0 || static_cast<std::size_t>(line) >= m_lines.size() ||
                m_lines[static_cast<std::size_t>(line)].directive ||
                SplitLine(m_lines[static_cast<std::size_t>(line)].start, fields, next) == kErrNoData)
                return -1;
            return static_cast<std::int32_t>(fields.size());
        };
        if (dataFields > 1 && fieldsOf(nameLine) < dataFields) {
            for (std::int32_t i = h - 1; i > nameLine; --i) {
                if (fieldsOf(i) != dataFields) continue;
                std::int32_t texts = 0;
                for (const auto& [offset, length] : fields) {
                    const std::string_view f = FieldText(offset, length, scratch);
                    double v = 0.0;
                    if (!f.empty() && !ParseNumber(f.data(), f.size(), v)) ++texts;
                }
                if (2 * texts < dataFields) continue;
                nameLine = i;
                if (fieldsOf(unitLine) != dataFields) unitLine = nameLine;
                if (fieldsOf(groupLine) != dataFields) groupLine = -1;
                break;
            }
        }
        if (groupLine == nameLine || groupLine == unitLine) groupLine = -1;
    }
    if (format == kDetectedIdent) {
        nameLine = 5;
        unitLine = 7;
        groupLine = -1;
    }
    if (format == kDetectedDasylab || format == kDetectedRunTime) nameLine = unitLine = h - 1;
    if (m_groupLine > 0) groupLine = m_groupLine - 1 + m_directiveLines;
    if (m_nameLine > 0) nameLine = m_nameLine - 1 + m_directiveLines;
    if (m_unitLine > 0) unitLine = m_unitLine - 1 + m_directiveLines;
    if (options != nullptr && options->SuppressGroup != 0) groupLine = -1;
    if (groupLine >= h) groupLine = -1;
}

CTVRTime CAsciiFile::HeaderDate(const CAsciiOptions& options)
{
    Fields fields;
    std::string scratch;
    for (std::int32_t i = 0; i < m_headerLength && static_cast<std::size_t>(i) < m_lines.size(); ++i) {
        const AnalysedLine& l = m_lines[static_cast<std::size_t>(i)];
        std::uint32_t next = 0;
        if (l.directive || SplitLine(l.start, fields, next) == kErrNoData) continue;
        for (const auto& [offset, length] : fields) {
            bool both = false, dateOnly = false, timeOnly = false;
            const CTVRString date =
                HeaderDateText(CTVRString(FieldText(offset, length, scratch)), both, dateOnly, timeOnly);
            if (!both && !dateOnly) continue;
            CTVRChannelList components;
            SplitDateTimeText(date, 0.0, components);
            CTVRChannel axis;
            CTVRTime start;
            if (ResolveDateTime(components, GetSeparators(date), options.LoadDateFormat, m_fileTime, axis,
                                start) == 0)
                return start;
        }
    }
    return CTVRTime();
}

std::int32_t CAsciiFile::ReadHeaderRows(CTVRChannelList& list, std::int32_t format,
                                        const CAsciiOptions* options)
{
    const CAsciiOptions defaults;
    const CAsciiOptions& opt = options != nullptr ? *options : defaults;
    std::int32_t groupLine = -1, nameLine = -1, unitLine = -1;
    ScoreHeaderLines(format, options, m_channelCount, groupLine, nameLine, unitLine);

    // Channels by column: each header field goes straight to its channel.
    std::vector<CTVRChannel*> byColumn;
    for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
        CTVRChannel* ch = list.GetAt(i);
        if (ch->m_channelNumber < 0 || ch->m_channelNumber >= kMaxColumns) continue;
        const auto col = static_cast<std::size_t>(ch->m_channelNumber);
        if (col >= byColumn.size()) byColumn.resize(col + 1, nullptr);
        if (byColumn[col] == nullptr) byColumn[col] = ch;
    }
    CTVRString date, time;
    Fields fields;
    std::string scratch;
    const char* text = m_data;
    for (std::int32_t i = 0; i < m_headerLength && static_cast<std::size_t>(i) < m_lines.size(); ++i) {
        std::uint32_t next = 0;
        if (SplitLine(m_lines[static_cast<std::size_t>(i)].start, fields, next) == kErrNoData) continue;
        const bool rowLine = i == nameLine || i == unitLine || i == groupLine;
        // numpy and R put their header behind a comment sign ("# t v", "# t,v"): the sign heads no column.
        std::uint32_t commentSign = 0;
        if (rowLine && !fields.empty() && fields[0].second > 0 && text[fields[0].first] == '#') {
            if (fields[0].second == 1 && m_separator == ' ') {
                fields.erase(fields.begin());
            } else {
                commentSign = 1;
                while (commentSign < fields[0].second && text[fields[0].first + commentSign] == ' ')
                    ++commentSign;
            }
        }
        for (std::size_t col = 0; col < fields.size(); ++col) {
            const std::uint32_t skip = col == 0 ? commentSign : 0;
            CTVRString field(FieldText(fields[col].first + skip, fields[col].second - skip, scratch));
            if (!rowLine) {
                bool both = false, dateOnly = false, timeOnly = false;
                const CTVRString normal = HeaderDateText(field, both, dateOnly, timeOnly);
                if (date.IsEmpty() && (both || dateOnly)) date = normal;
                if (time.IsEmpty() && timeOnly) time = normal;
                continue;
            }
            if (format == kDetectedIdent && col < 2) continue;
            if (field.GetLength() > 0 && field.GetString()[0] == '@') field.Empty();
            CTVRChannel* ch = col < byColumn.size() ? byColumn[col] : nullptr;
            if (ch == nullptr) {
                if (i == unitLine && static_cast<std::int32_t>(col) == m_xColumn && m_dateTimeColumns == 0) {
                    const CTVRString unit = nameLine == unitLine ? CTVRString() : StripBrackets(field);
                    CTVRString name, nameUnit;
                    if (nameLine == unitLine) SplitNameUnit(field, name, nameUnit);
                    const CTVRString& xUnit = nameLine == unitLine ? nameUnit : unit;
                    if (!xUnit.IsEmpty())
                        for (std::uint32_t k = 0; k < list.GetCount(); ++k) list.GetAt(k)->m_xUnit = xUnit;
                }
                continue;
            }
            if (nameLine == unitLine && i == nameLine) {
                if (field.Find('[') >= 0)
                    SplitNameUnit(field, ch->m_name, ch->m_unit);
                else
                    ch->m_name = field;
            } else if (i == nameLine) {
                ch->m_name = field;
            } else if (i == unitLine) {
                ch->m_unit = StripBrackets(field);
            }
            if (i == groupLine) ch->m_group = field;
        }
    }
    // A column without a name beside the date and time that counts the seconds since the first row
    // (the header-block layout writes one) is the time axis again, not a measured channel.
    if (m_dateTimeColumns > 0 && nameLine >= 0 && list.GetCount() > 1) {
        for (std::uint32_t i = list.GetCount(); i-- > 0;) {
            const CTVRChannel& ch = *list.GetAt(i);
            const std::uint32_t n = ch.GetCount();
            if (!ch.m_name.IsEmpty() || !ch.m_unit.IsEmpty() || n < 2 || ch.m_hasInvalid != 0 ||
                ch.GetValueTextCount() > 0)
                continue;
            bool seconds = true;
            for (std::uint32_t k = 0; k < n && seconds; ++k) {
                const double x = ch.GetXAt(k);
                seconds = std::fabs(ch.GetValueAt(k) - x) <= 0.0005 + 1e-12 * std::fabs(x);
            }
            if (seconds) list.RemoveAt(i);
        }
    }
    if (list.GetCount() > 1) {
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
            CTVRChannel& ch = *list.GetAt(i);
            if (ch.m_name.IsEmpty()) ch.m_name = CTVRString(std::to_string(i + 1).c_str());
        }
    }
    if (!date.IsEmpty() && m_dateTimeColumns == 0) {
        CTVRString both = date;
        if (!time.IsEmpty()) both += CTVRString(" ") + time;
        CTVRChannelList components;
        SplitDateTimeText(both, 0.0, components);
        CTVRChannel axis;
        CTVRTime start;
        if (ResolveDateTime(components, GetSeparators(both), opt.LoadDateFormat, m_fileTime, axis, start) ==
            0)
            for (std::uint32_t i = 0; i < list.GetCount(); ++i) list.GetAt(i)->m_startTime = start;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// variables

std::int32_t CAsciiFile::ReadHeaderVariables(CTVRVariables& variables, std::int32_t format,
                                             const CAsciiOptions* options)
{
    const std::int32_t reference = m_channelCount > 0 ? m_channelCount : FirstDataFieldCount();
    std::int32_t groupLine = -1, nameLine = -1, unitLine = -1;
    ScoreHeaderLines(format, options, reference, groupLine, nameLine, unitLine);
    const char key = format == kDetectedIdent ? '\t' : ':';
    std::string comment;  // one growing text: header lines by the thousand
    Fields fields;
    std::string scratch;
    for (std::int32_t i = 0; i < m_headerLength && static_cast<std::size_t>(i) < m_lines.size(); ++i) {
        std::uint32_t next = 0;
        if (SplitLine(m_lines[static_cast<std::size_t>(i)].start, fields, next) == kErrNoData) continue;
        const auto field = [&](std::size_t k) {
            return CTVRString(FieldText(fields[k].first, fields[k].second, scratch));
        };
        if (format == kDetectedIdent) {
            if (i <= 4 && fields.size() >= 2) {
                CTVRString name = field(0), value = field(1);
                variables.SetString(name.Trim(), value.Trim());
            }
            if (i <= 6) continue;
        }
        if (i == groupLine || i == nameLine || i == unitLine) continue;
        if (i == 0 && m_separatorNamed != 0) continue;
        const CTVRString line = LineText(i);
        if (line.GetLength() > 0 && line.GetString()[0] == '@') continue;
        const bool quoted = line.GetLength() > 0 && line.GetString()[0] == '\'';
        bool allKeyed = !quoted;
        bool any = false;
        for (std::size_t k = 0; k < fields.size() && allKeyed; ++k) {
            const CTVRString f = field(k);
            if (f.IsEmpty()) continue;
            any = true;
            if (f.Find(key) < 0) allKeyed = false;
        }
        if (allKeyed && any) {
            for (std::size_t k = 0; k < fields.size(); ++k) {
                const CTVRString f = field(k);
                const std::int32_t at = f.Find(key);
                if (at < 1) continue;
                CTVRString name = f.Left(at), value = f.Mid(at + 1);
                variables.SetString(name.Trim(), value.Trim());
            }
        } else {
            comment.append((quoted ? line.Mid(1) : line).View());
            comment += "\r\n";
        }
    }
    if (!comment.empty()) variables.SetComment(CTVRString(std::string_view(comment)), true);
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// layout

std::int32_t CAsciiFile::DescribeLayout(const CAsciiOptions* options, TextLayout& layout,
                                        std::int32_t dataRows)
{
    layout = TextLayout();
    std::int32_t r = BeginRead();
    if (r != 0) return r;
    std::int32_t format = kDetectedPlain;
    if ((r = AnalyseText(format, options)) != 0) return r;
    layout.separator = m_separator;
    // Layout 3 of the export leaves nothing open.
    if (format == kDetectedTextLayout) return 0;
    layout.headerLines = m_headerLength;
    Fields fields;
    std::string scratch;
    std::uint32_t next = 0;
    const std::int32_t last = std::min(m_analysedLines, m_headerLength + std::max(dataRows, 0));
    for (std::int32_t i = 0; i < last; ++i) {
        const AnalysedLine& l = m_lines[static_cast<std::size_t>(i)];
        if (l.directive || SplitLine(l.start, fields, next) == kErrNoData) continue;
        std::vector<std::string>& row = layout.rows.emplace_back();
        for (const auto& [offset, length] : fields) row.emplace_back(FieldText(offset, length, scratch));
    }

    // A separator reads the data rows as columns as ColumnShare has it. The separator chosen settles the
    // question when it reads such columns and clearly more of its cells as numbers than any other does
    // (a semicolon file's decimal commas give the comma columns too, but half of them are no numbers).
    const char chosen = m_separator;
    double chosenShare = -1.0;
    double otherShare = -1.0;
    double bestShare = -1.0;
    layout.proposed = chosen;
    std::int32_t dataFields = 0;
    for (const char candidate : {',', ';', '\t', '@', ' '}) {
        std::int32_t count = 0;
        const double share = ColumnShare(candidate, count);
        if (share < 0.0) continue;
        if (share > bestShare || (share == bestShare && candidate == chosen)) {
            bestShare = share;
            layout.proposed = candidate;
        }
        if (candidate == chosen) {
            chosenShare = share;
            dataFields = count;
        } else {
            otherShare = std::max(otherShare, share);
        }
    }
    m_separator = chosen;
    const bool chosenByUser = options != nullptr && options->LoadSeparator != CAsciiOptions::kSeparatorAuto &&
                              options->HeaderLines >= 0;
    // Rows that no separator reads as numbers leave nothing to choose: the read refuses them itself.
    const bool noColumns = chosenShare < 0.0 && otherShare < 0.0;
    layout.certain = chosenByUser || noColumns || (m_separatorNamed != 0 && chosenShare >= 0.0) ||
                     (chosenShare >= 0.0 && chosenShare - otherShare > 0.25);

    // The decimal mark. "1,234" and "1.234" are a number with three decimals or a thousand and more, as
    // the writer's country has it; another number of the rows may tell ("0,5": a comma is the decimal
    // mark; "1.234,5" or "1.234.567": a point groups thousands). A text with such numbers and none that
    // tells leaves it open.
    bool commaDecimal = false, pointDecimal = false;
    char open = 0;
    for (std::int32_t i = m_headerLength; i < m_analysedLines; ++i) {
        const AnalysedLine& l = m_lines[static_cast<std::size_t>(i)];
        if (l.directive || l.length == 0 || SplitLine(l.start, fields, next) == kErrNoData) continue;
        for (const auto& [offset, length] : fields) {
            std::string_view f = FieldText(offset, length, scratch);
            while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
            while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
            if (!f.empty() && (f.front() == '-' || f.front() == '+')) f.remove_prefix(1);
            if (f.empty() || f.find_first_not_of("0123456789.,") != std::string_view::npos) continue;
            const std::size_t commas = static_cast<std::size_t>(std::count(f.begin(), f.end(), ','));
            const std::size_t points = static_cast<std::size_t>(std::count(f.begin(), f.end(), '.'));
            if (commas > 0 && points > 0) {
                (f.find_last_of(",.") == f.rfind(',') ? commaDecimal : pointDecimal) = true;
            } else if (commas + points > 1) {
                // Groups of three after one to three digits, or no number at all (a date "15.03.2026").
                bool groups = true;
                std::size_t digits = 0;
                std::size_t marks = 0;
                for (const char c : f) {
                    if (c == ',' || c == '.') {
                        groups = groups && digits >= 1 && (marks == 0 ? digits <= 3 : digits == 3);
                        ++marks;
                        digits = 0;
                    } else {
                        ++digits;
                    }
                }
                if (groups && digits == 3) (commas > 1 ? pointDecimal : commaDecimal) = true;
            } else if (commas + points == 1) {
                const std::size_t at = f.find_first_of(",.");
                const bool comma = f[at] == ',';
                if (f.size() - at - 1 != 3 || at == 0 || at > 3)
                    (comma ? commaDecimal : pointDecimal) = true;
                else
                    open = f[at];
            }
        }
    }
    const bool markGiven = options != nullptr && options->LoadDecimalMark != CAsciiOptions::kDecimalAuto;
    if (markGiven)
        layout.decimalMark = options->LoadDecimalMark;
    else if (commaDecimal != pointDecimal)
        layout.decimalMark = commaDecimal ? CAsciiOptions::kDecimalComma : CAsciiOptions::kDecimalPoint;
    else if (open != 0 && !commaDecimal)
        layout.decimalMark = open == ',' ? CAsciiOptions::kDecimalComma : CAsciiOptions::kDecimalPoint;
    if (!markGiven && open != 0 && !commaDecimal && !pointDecimal) layout.certain = false;

    std::string& signature = layout.signature;
    for (std::int32_t i = 0; i < m_headerLength && signature.size() < 1024; ++i) {
        const CTVRString line = LineText(i);
        for (const char c : line.View()) signature += c >= '0' && c <= '9' ? '#' : c;
        signature += '\n';
    }
    signature += "|" + std::to_string(dataFields) + "|" + std::string(1, chosen);
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// layout 3

// Layout 3 writes each value right-aligned in a field of the export's field length, and blanks of that
// length for a channel without a value on the row (older files: nothing); a value as long as its field,
// or every value at field length 0, touches the one before it. Values are placed in their channels only
// where the text leaves no doubt:
// - by their place, where every value line is as long as the others and every value ends on the
//   boundary of fields of one width that hold it (whole numbers after at least one blank, the shortest
//   filling at most half its field): a value belongs to the field it ends with, a blank field is no
//   sample. Of the widths that fit, the widest is taken: a narrower one would only add channels that
//   are blank on every row;
// - otherwise by their order, where every row holds as many values: a row short of one cannot tell
//   whose value is missing;
// - values with decimals part at their marks (each has the same number of decimals after its mark);
// - whole numbers part only at blanks: every value line is as long as the others, its values end on the
//   field boundaries of one width, each after at least one blank, and the shortest value fills at most
//   half its field (rounded up): otherwise fields of a smaller width, holding a short value and a value
//   that fills its field, would read the same text as well.
// Any other text is refused with kErrUnplaceable.

namespace {

struct TextLayoutToken {
    std::size_t from = 0, to = 0;
    std::size_t marks = 0;
};

void TextLayoutTokens(const char* line, std::size_t length, std::vector<TextLayoutToken>& tokens)
{
    tokens.clear();
    std::size_t i = 0;
    while (i < length) {
        while (i < length && line[i] == ' ') ++i;
        if (i == length) break;
        TextLayoutToken& t = tokens.emplace_back();
        t.from = i;
        while (i < length && line[i] != ' ') {
            if (line[i] == '.' || line[i] == ',') ++t.marks;
            ++i;
        }
        t.to = i;
    }
}

// A whole number as the export writes it: a sign and digits.
bool IsWholeNumberText(std::string_view token)
{
    std::size_t k = token.empty() || token[0] != '-' ? 0 : 1;
    if (k == token.size()) return false;
    for (; k < token.size(); ++k)
        if (token[k] < '0' || token[k] > '9') return false;
    return true;
}

// The values of one token: a number without a mark (a whole number, nan, inf), or values that each
// carry `decimals` digits after their mark, touching or not. `ends` hears where each value ends in the
// token and how long it is.
bool TextLayoutTokenValues(std::string_view token, std::size_t marks, std::int32_t decimals,
                           std::vector<double>& values,
                           const std::function<void(std::size_t end, std::size_t length)>& ends = {})
{
    double v = 0.0;
    if (marks == 0) {
        if (!CAsciiFile::ParseNumber(token.data(), token.size(), v)) return false;
        values.push_back(v);
        if (ends) ends(token.size(), token.size());
        return true;
    }
    std::size_t k = 0;
    while (k < token.size()) {
        const std::size_t from = k;
        if (token[k] == '-') ++k;
        const std::size_t whole = k;
        while (k < token.size() && token[k] >= '0' && token[k] <= '9') ++k;
        if (k == whole || k >= token.size() || (token[k] != '.' && token[k] != ',')) return false;
        ++k;
        for (std::int32_t n = 0; n < decimals; ++n, ++k)
            if (k >= token.size() || token[k] < '0' || token[k] > '9') return false;
        if (!CAsciiFile::ParseNumber(token.data() + from, k - from, v)) return false;
        values.push_back(v);
        if (ends) ends(k, k - from);
    }
    return true;
}

}  // namespace

std::int32_t CAsciiFile::ReadTextLayout(CTVRChannelList& list, const CAsciiOptions& /*options*/)
{
    const char* text = m_data;
    std::uint32_t next = 0;
    RecordEnd(0, next);
    const auto number = [&](std::uint32_t at, std::uint32_t n) {
        double v = 0.0;
        for (std::uint32_t i = 0; i < n; ++i) v = v * 10.0 + (text[at + i] - '0');
        return v;
    };
    const double month = number(0, 2), day = number(3, 2), year = number(6, 4);
    const std::uint32_t rowsAt = next;

    // The rows twice: first their times and what their values look like, then the values.
    std::vector<TextLayoutToken> tokens;
    std::int32_t decimals = -1;  // the digits after a value's mark; -1 while no value had a mark
    bool wholeNumbers = false;   // a token of digits alone
    bool sameCount = true, sameLength = true, onFields = true;
    std::size_t count = 0, length = 0, width = 0, shortest = SIZE_MAX;
    std::uint32_t rows = 0;
    double first = 0.0;  // the first row's time of day
    const auto readRows = [&](const auto& row) {
        double previous = 0.0, dayOffset = 0.0;
        std::uint32_t pos = rowsAt;
        std::uint32_t at = 0;
        while (pos < m_textLength) {
            // The time of day, then the values.
            const std::uint32_t timeEnd = RecordEnd(pos, next);
            const std::uint32_t timeLength = timeEnd - pos;
            if (timeLength == 0 && next >= m_textLength) break;
            if (timeLength < 8 || text[pos + 2] != ':' || text[pos + 5] != ':') return kErrNoData;
            double second = number(pos, 2) * 3600.0 + number(pos + 3, 2) * 60.0 + number(pos + 6, 2);
            if (timeLength > 9) {
                double fraction = 0.0;
                if (!ParseNumber(("0." + std::string(text + pos + 9, timeLength - 9)).c_str(), timeLength - 7,
                                 fraction))
                    return kErrNoData;
                second += fraction;
            }
            const std::uint32_t valuesAt = next;
            if (valuesAt >= m_textLength) break;
            const std::uint32_t valuesEnd = RecordEnd(valuesAt, next);
            if (at == 0) first = previous = second;
            // Times of day only: a time before the one above it is on the next day.
            if (second < previous) dayOffset += 86400.0;
            previous = second;
            const std::int32_t r = row(at, dayOffset + second - first, text + valuesAt, valuesEnd - valuesAt);
            if (r != 0) return r;
            ++at;
            pos = next;
        }
        rows = at;
        return 0;
    };

    std::int32_t r = readRows([&](std::uint32_t at, double, const char* line, std::size_t n) {
        TextLayoutTokens(line, n, tokens);
        if (tokens.empty()) return kErrUnplaceable;
        if (at == 0) {
            count = tokens.size();
            length = n;
            width = n % count == 0 ? n / count : 0;
        }
        sameCount = sameCount && tokens.size() == count;
        sameLength = sameLength && n == length;
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            const TextLayoutToken& t = tokens[k];
            const std::string_view token(line + t.from, t.to - t.from);
            if (t.marks > 0) {
                std::size_t last = token.find_last_of(".,");
                const auto d = static_cast<std::int32_t>(token.size() - last - 1);
                if (decimals >= 0 && d != decimals) return kErrUnplaceable;
                decimals = d;
            } else if (IsWholeNumberText(token)) {
                wholeNumbers = true;
            }
            shortest = std::min(shortest, token.size());
            onFields = onFields && width > 0 && t.to == (k + 1) * width && t.from > k * width;
        }
        return 0;
    });
    if (r != 0) return r;
    if (rows == 0) return kErrNoData;
    // Every value of the export has the decimals of the others.
    if (decimals >= 0 && wholeNumbers) return kErrUnplaceable;
    std::vector<double> values;

    // The widest fields on whose boundaries every value ends: the greatest common divisor of the line
    // length and the values' ends.
    std::size_t field = 0;  // the field width of values placed by their place; 0: by their order
    if (sameLength) {
        std::size_t g = length, longest = 0, shortestValue = SIZE_MAX;
        const std::int32_t unreadable = 1;
        r = readRows([&](std::uint32_t, double, const char* line, std::size_t n) {
            TextLayoutTokens(line, n, tokens);
            for (const TextLayoutToken& t : tokens) {
                values.clear();
                if (!TextLayoutTokenValues(std::string_view(line + t.from, t.to - t.from), t.marks, decimals,
                                           values, [&](std::size_t end, std::size_t valueLength) {
                                               g = std::gcd(g, t.from + end);
                                               longest = std::max(longest, valueLength);
                                               shortestValue = std::min(shortestValue, valueLength);
                                           }))
                    return unreadable;
            }
            return 0;
        });
        // A value ends its field and lies within it; a whole number leaves a blank before it.
        const bool fits = decimals >= 0 ? longest <= g : longest < g && shortestValue <= (g + 1) / 2;
        if (r == 0 && g > 0 && fits && length / g <= static_cast<std::size_t>(kMaxColumns)) field = g;
    }
    if (field == 0) {
        if (!sameCount) return kErrUnplaceable;
        if (decimals < 0 && (!sameLength || !onFields || shortest > (width + 1) / 2)) return kErrUnplaceable;
        if (count > static_cast<std::size_t>(kMaxColumns)) return kErrNoData;
    }

    std::vector<std::vector<double>> xs, ys;
    if (field > 0) {
        xs.resize(length / field);
        ys.resize(length / field);
    }
    r = readRows([&](std::uint32_t at, double x, const char* line, std::size_t n) {
        TextLayoutTokens(line, n, tokens);
        values.clear();
        for (const TextLayoutToken& t : tokens) {
            if (!TextLayoutTokenValues(std::string_view(line + t.from, t.to - t.from), t.marks, decimals,
                                       values, [&](std::size_t end, std::size_t) {
                                           if (field == 0) return;
                                           const std::size_t k = (t.from + end) / field - 1;
                                           xs[k].push_back(x);
                                           ys[k].push_back(values.back());
                                       }))
                return kErrNoData;
            if (values.size() > static_cast<std::size_t>(kMaxColumns)) return kErrNoData;
        }
        if (field > 0) return 0;
        if (at == 0) {
            xs.resize(values.size());
            ys.resize(values.size());
        }
        if (values.size() != xs.size()) return kErrUnplaceable;
        for (std::size_t k = 0; k < values.size(); ++k) {
            xs[k].push_back(x);
            ys[k].push_back(values[k]);
        }
        return 0;
    });
    if (r != 0) return r;
    if (xs.empty()) return kErrNoData;
    CTVRTime start(static_cast<int>(year), static_cast<int>(std::clamp(month, 1.0, 12.0)),
                   static_cast<int>(std::clamp(day, 1.0, 31.0)), 0, 0, 0.0);
    start += first;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNewOfType(CTVRChannel::kXY, 0)));
        ch.m_channelNumber = static_cast<std::int32_t>(k);
        // The layout writes no names: the channels are named by their place.
        ch.m_name = CTVRString(std::to_string(k + 1).c_str());
        ch.m_startTime = start;
        const auto n = static_cast<std::uint32_t>(ys[k].size());
        ch.BeginAppend(n);
        ch.AppendXYDoubles(xs[k].data(), ys[k].data(), n);
        xs[k] = std::vector<double>();
        ys[k] = std::vector<double>();
    }
    m_channelCount = static_cast<std::int32_t>(list.GetCount());
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// readers

std::int32_t CAsciiFile::ReadChannels(CTVRChannelList& list, const CAsciiOptions* options)
{
    // A text of more samples than a channel can hold (2^29) ends the read like a text without data.
    try {
        return ReadChannelsFrom(list, options);
    } catch (const std::bad_alloc&) {
        return kErrNoData;
    }
}

std::int32_t CAsciiFile::ReadChannelsFrom(CTVRChannelList& list, const CAsciiOptions* options)
{
    list.Clear();
    std::int32_t r = BeginRead();
    if (r != 0) return r;
    std::int32_t format = kDetectedPlain;
    if ((r = AnalyseText(format, options)) != 0) return r;
    if (format == kDetectedTextLayout) {
        const CAsciiOptions defaults;
        if ((r = ReadTextLayout(list, options != nullptr ? *options : defaults)) != 0) return r;
    } else {
        if ((r = ReadData(list, format, options)) != 0) return r;
        if ((r = ReadHeaderRows(list, format, options)) != 0) return r;
    }
    if (options == nullptr || options->RemoveEmpty != 0) {
        for (std::uint32_t i = list.GetCount(); i-- > 0;)
            if (list.GetAt(i)->GetCount() == 0) list.RemoveAt(i);
    }
    list.TryConvertAllToXT();
    list.MakeUniqueNames();
    return 0;
}

std::int32_t CAsciiFile::ReadVariables(CTVRVariables& variables, const CAsciiOptions* options)
{
    variables.RemoveAll();
    std::int32_t r = BeginRead();
    if (r != 0) return r;
    std::int32_t format = kDetectedPlain;
    if ((r = AnalyseText(format, options)) != 0) return r;
    // Layout 3 has no header but its date.
    if (format == kDetectedTextLayout) return 0;
    return ReadHeaderVariables(variables, format, options);
}

std::int32_t CAsciiFile::ReadRecord(CTVRRecord& record, const CAsciiOptions* options)
{
    record.Reset(false);
    std::int32_t r = ReadChannels(record.GetChannels(), options);
    if (r == kErrCancelled) return r;
    const std::int32_t v = ReadVariables(record.GetVariables(), options);
    if (r == 0) r = v;
    record.SetName(m_textPath);
    return r;
}
