// CAsciiFile: the writers of the six export layouts and what they share (preparation of the channels,
// the cells of a row, the time of day, the output buffer).
//
// Speed: a whole export is formatted into one large buffer that goes to the stream in pieces of about
// 1 MiB; numbers are written with std::to_chars straight into that buffer (no allocation per cell, no
// process locale); the date text is asked of the locale once per calendar day.
#include "formats/ascii_file.h"

#include "model/channel.h"
#include "model/channel_list.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// ---------------------------------------------------------------------------------------------------
// output buffer

struct CAsciiFile::Output {
    // Room for the widest number text: 309 integer digits of a double, sign, point and 17 decimals.
    static constexpr std::size_t kNumberRoom = 400;

    explicit Output(CAsciiFile& target)
        : file(target), capacity(kFlushSize + 64 * 1024), data(new char[kFlushSize + 64 * 1024])
    {
    }

    void Reserve(std::size_t n)
    {
        if (size + n <= capacity) return;
        Flush();
        if (n > capacity) {
            capacity = n;
            data.reset(new char[capacity]);
        }
    }
    void Put(char c)
    {
        Reserve(1);
        data[size++] = c;
    }
    void Put(const char* p, std::size_t n)
    {
        if (n == 0) return;
        Reserve(n);
        std::memcpy(data.get() + size, p, n);
        size += n;
    }
    void Put(std::string_view text) { Put(text.data(), text.size()); }
    void Put(const CTVRString& text) { Put(text.GetString(), static_cast<std::size_t>(text.GetLength())); }
    void Blanks(std::size_t n)
    {
        if (n == 0) return;
        Reserve(n);
        std::memset(data.get() + size, ' ', n);
        size += n;
    }
    // Two digits with a leading zero (values of 0..99).
    void TwoDigits(int v)
    {
        Reserve(2);
        v = std::clamp(v, 0, 99);
        data[size++] = static_cast<char>('0' + v / 10);
        data[size++] = static_cast<char>('0' + v % 10);
    }
    void Integer(std::int32_t v)
    {
        Reserve(16);
        const auto r = std::to_chars(data.get() + size, data.get() + size + 16, v);
        size = static_cast<std::size_t>(r.ptr - data.get());
    }
    void Fixed(double v, std::int32_t decimals, char marker)
    {
        Reserve(kNumberRoom);
        size += FormatFixed(data.get() + size, v, decimals, marker);
    }
    void EndLine()
    {
        Put("\r\n", 2);
        if (size >= kFlushSize) Flush();
    }
    void Flush()
    {
        if (size > 0 && !failed && !file.WriteBytes(data.get(), size)) failed = true;
        size = 0;
    }
    // The writer's result once everything is handed on: 0 or -1200.
    std::int32_t Finish()
    {
        Flush();
        const std::int32_t flushed = file.FlushStream();
        return failed ? kErrWrite : flushed;
    }

    // Fixed-point text of v with `decimals` decimals (0..17) and the marker in place of the point, the
    // same text as CTVRString::FormatFixed. dest must hold kNumberRoom bytes. Returns the length.
    static std::size_t FormatFixed(char* dest, double v, std::int32_t decimals, char marker)
    {
        const auto r = std::to_chars(dest, dest + kNumberRoom, v, std::chars_format::fixed, decimals);
        const auto n = static_cast<std::size_t>(r.ptr - dest);
        if (marker != '.' && decimals > 0 && std::isfinite(v))
            dest[n - static_cast<std::size_t>(decimals) - 1] = marker;
        return n;
    }

    CAsciiFile& file;
    std::size_t capacity;
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    bool failed = false;
};

namespace {

using Output = CAsciiFile::Output;

// ---------------------------------------------------------------------------------------------------
// preparation

struct Column {
    CTVRChannel* ch = nullptr;
    bool binary = false;  // every value 0 or 1: written with hold
    bool texts = false;   // written as value texts (layouts 1, 2 and 7 only)
    bool kept = true;     // layout 7 leaves out the X channel's namesakes
    double offset = 0.0;  // the channel's x at a row is the axis position plus this
    // State of the current row.
    bool filled = false;
    bool present = false;
    std::uint32_t index = 0;
};

struct Job {
    CTVRChannelList copy;  // the channels written (a copy: averaging and differencing change them)
    std::vector<Column> columns;
    char separator = ',';
    char marker = '.';
    double tol = 0.001;
    std::int32_t valueDecimals = 3;
    std::int32_t timeDecimals = 0;
    std::int32_t average = 1;
    bool missing = false;
    CTVRChannel axis;
    CTVRTime start;
};

bool IsZName(const CTVRChannel& ch)
{
    return ch.m_name.GetLength() >= 2 && ch.m_name.GetString()[0] == 'Z' && ch.m_name.GetString()[1] == '_';
}

// Rows are looked up in ascending x, which over an unordered explicit-x channel would cost a scan per
// row (hours for a large channel): the copy is ordered by x first (stably, so samples of equal x keep
// their order; positions that are not numbers go last).
void OrderByX(CTVRChannel& ch)
{
    if (ch.GetXType() != CTVRChannel::kXY || ch.GetXData() == nullptr || ch.IsXAscending()) return;
    const std::uint32_t n = ch.GetCount();
    double* x = ch.GetXDataForWrite();
    double* y = ch.GetYDataForWrite();
    std::uint8_t* flags = ch.GetInvalidDataForWrite();
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [x](std::uint32_t a, std::uint32_t b) {
        if (std::isnan(x[a])) return false;
        return std::isnan(x[b]) || x[a] < x[b];
    });
    std::vector<double> xs(n);
    std::vector<double> ys(n);
    std::vector<std::uint8_t> fs(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        xs[i] = x[order[i]];
        ys[i] = y[order[i]];
        fs[i] = flags[order[i]];
    }
    std::copy(xs.begin(), xs.end(), x);
    std::copy(ys.begin(), ys.end(), y);
    std::copy(fs.begin(), fs.end(), flags);
    ch.InvalidateValidCache();
    ch.RecheckAscending();
}

// Steps shared by every layout: nothing for a list without channels (false); the copy; the separator
// and decimal marker.
bool BeginJob(Job& job, const CTVRChannelList& channels, const CAsciiOptions& options)
{
    if (channels.GetCount() == 0) return false;
    job.copy.CopyFrom(channels);
    job.separator = options.GetSaveSeparatorChar();
    job.marker = options.GetSaveDecimalMarker();
    job.valueDecimals = options.GetValueDecimals();
    job.timeDecimals = options.GetTimeDecimals();
    job.average = options.GetAverageCount();
    job.missing = options.bMissingValues != 0;
    job.columns.clear();
    for (std::uint32_t i = 0; i < job.copy.GetCount(); ++i) {
        Column c;
        c.ch = job.copy.GetAt(i);
        OrderByX(*c.ch);
        job.columns.push_back(c);
    }
    return true;
}

void NoteFlags(Job& job, bool textRule)
{
    for (Column& c : job.columns) {
        c.binary = c.ch->IsBinary();
        c.texts = textRule && c.ch->GetValueTextCount() > 0;
    }
}

// Averaging over groups of `average` samples. Under the value-text rule a text channel is emptied: an
// average of text indexes names no text.
void AverageColumns(Job& job, bool textRule)
{
    if (job.average <= 1) return;
    const auto n = static_cast<std::uint32_t>(job.average);
    for (Column& c : job.columns) {
        if (c.ch->GetCount() == 0) continue;
        if (textRule && c.texts)
            c.ch->FreeData(true, true);
        else if (c.binary)
            c.ch->AverageDownBinary(n);
        else
            c.ch->AverageDown(n);
    }
}

// The matching tolerance and the end for lists without samples: false when nothing is to be written.
// The tolerance is 1 / 10^exponent when the options write decimals of the second, else 0.001.
bool FinishPreparation(Job& job, std::int32_t exponent)
{
    job.tol = job.timeDecimals > 0 ? std::pow(10.0, -exponent) : 0.001;
    const std::uint32_t maxCount = job.copy.GetMaxCount();
    if (maxCount == 0) return false;
    if (maxCount == 1) job.tol = 0.001;
    return true;
}

// Builds the merged axis and each column's offset from it.
void BuildAxis(Job& job, bool relative)
{
    CAsciiFile::BuildTimeAxis(job.copy, job.axis, job.start, relative, job.tol);
    for (Column& c : job.columns)
        c.offset = relative ? (job.start - c.ch->GetStartTime()).GetTotalSeconds() : 0.0;
}

// ---------------------------------------------------------------------------------------------------
// cells

// Decides for every kept column whether its cell at the axis position is filled; true when any is.
bool EvaluateRow(Job& job, double pos)
{
    bool any = false;
    for (Column& c : job.columns) {
        if (!c.kept) continue;
        c.present = c.ch->IsSampleAtX(pos + c.offset, job.tol, c.index);
        c.filled = job.missing || c.present;
        any = any || c.filled;
    }
    return any;
}

// The value of a filled cell. A sample matched within the tolerance gives its own value (the row may
// lie a little before or after it); otherwise the value is interpolated, or held for two-state channels
// and value texts, whose in-between values mean nothing.
double CellValue(const Column& c, double pos, bool hold)
{
    if (c.present) return c.ch->GetValueAt(c.index);
    return c.ch->GetValueAtX(pos + c.offset, hold || c.binary, false);
}

void PutCell(Output& out, const Job& job, const Column& c, double pos)
{
    if (!c.filled) return;
    if (c.texts) {
        if (job.average > 1) return;
        const int k = RoundToInt(CellValue(c, pos, true));
        const CTVRString* text = k > 0 ? c.ch->FindTextTableEntry(static_cast<std::uint32_t>(k)) : nullptr;
        if (text != nullptr) out.Put(*text);
        return;
    }
    out.Fixed(CellValue(c, pos, false), job.valueDecimals, job.marker);
}

CTVRString UnitText(const CTVRChannel& ch) { return ch.m_linkFlag ? ch.GetLinkText() : ch.m_unit; }

// One cell per written column, each after the separator; layout 7 leaves out the X channel's namesakes.
template <typename PutOne>
void PutColumns(Output& out, const Job& job, char sep, PutOne putOne)
{
    for (const Column& c : job.columns) {
        if (!c.kept) continue;
        out.Put(sep);
        putOne(c);
    }
}

void PutGroupCells(Output& out, const Job& job, char sep)
{
    PutColumns(out, job, sep, [&](const Column& c) { out.Put(c.ch->m_group); });
}

void PutNameCells(Output& out, const Job& job, char sep)
{
    PutColumns(out, job, sep, [&](const Column& c) { out.Put(c.ch->m_name); });
}

void PutUnitCells(Output& out, const Job& job, char sep)
{
    PutColumns(out, job, sep, [&](const Column& c) {
        out.Put('[');
        out.Put(UnitText(*c.ch));
        out.Put(']');
    });
}

void PutRowCells(Output& out, const Job& job, char sep, double pos)
{
    PutColumns(out, job, sep, [&](const Column& c) { PutCell(out, job, c, pos); });
}

// ---------------------------------------------------------------------------------------------------
// time of day

// A row time ready to be written: whole seconds in `time`, and the digits of the fraction.
struct SplitTime {
    CTVRTime time;
    char digits[CAsciiOptions::kMaxDecimals + 1] = {};
    std::int32_t decimals = 0;
};

// Rounds the time to `decimals` decimals of the second before it is split, so that a fraction which
// rounds up carries into the seconds (10:00:00.9996 with 3 decimals is 10:00:01.000). Without decimals
// the fraction is dropped; normalise lets a fraction within half a microsecond of the next second carry.
SplitTime SplitRowTime(const CTVRTime& t, std::int32_t decimals, bool normalise)
{
    SplitTime s;
    s.time = t;
    if (!std::isfinite(s.time.frac) || s.time.frac < 0.0) s.time.frac = 0.0;
    s.decimals = decimals;
    if (decimals > 0) {
        char text[Output::kNumberRoom];
        const auto r =
            std::to_chars(text, text + sizeof text, s.time.frac, std::chars_format::fixed, decimals);
        const std::size_t n = static_cast<std::size_t>(r.ptr - text);
        if (text[0] == '1' || n < static_cast<std::size_t>(decimals) + 2) {
            s.time.frac = 0.0;
            s.time += 1.0;
            std::memset(s.digits, '0', static_cast<std::size_t>(decimals));
        } else {
            std::memcpy(s.digits, text + 2, static_cast<std::size_t>(decimals));
        }
        s.time.frac = 0.0;
    } else {
        if (normalise) s.time.NormalizeFraction();
        s.time.frac = 0.0;
    }
    return s;
}

// "hh:mm:ss", then the marker and the fraction digits when there are decimals. The platform writes
// every locale's time of day as 24-hour "hh:mm:ss", so the text is built here without asking the
// locale for each row.
void PutTimeOfDay(Output& out, const SplitTime& s, char marker, bool withFraction)
{
    std::int16_t hour = 0;
    std::int16_t minute = 0;
    std::int16_t second = 0;
    CTVRTime::SplitTimeOfDay(s.time.days, &hour, &minute, &second);
    out.TwoDigits(hour);
    out.Put(':');
    out.TwoDigits(minute);
    out.Put(':');
    out.TwoDigits(second);
    if (withFraction && s.decimals > 0) {
        out.Put(marker);
        out.Put(s.digits, static_cast<std::size_t>(s.decimals));
    }
}

// The user's locale date of a time, asked of the locale once per calendar day.
class DateCache {
public:
    const CTVRString& Get(const CTVRTime& t)
    {
        // Before day 0 the time of day is subtracted: -0.5 and 0.5 are different days.
        const double day = std::signbit(t.days) ? std::trunc(t.days) - 0.5 : std::trunc(t.days);
        if (!m_valid || day != m_day) {
            m_text = t.FormatLocaleDate();
            m_day = day;
            m_valid = true;
        }
        return m_text;
    }

private:
    bool m_valid = false;
    double m_day = 0.0;
    CTVRString m_text;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// layouts 1 and 2

std::int32_t CAsciiFile::WriteCsvTime(const CTVRChannelList& channels, const CAsciiOptions& options)
{
    Job job;
    if (!BeginJob(job, channels, options)) return 0;
    NoteFlags(job, true);
    AverageColumns(job, true);
    if (!FinishPreparation(job, job.timeDecimals)) return 0;

    const bool twoColumns = options.Format != CAsciiOptions::kFormatCsvDateTime;
    const char sep = job.separator;
    Output out(*this);
    if (options.Header) {
        const bool anyGroup = std::any_of(job.columns.begin(), job.columns.end(),
                                          [](const Column& c) { return !c.ch->m_group.IsEmpty(); });
        if (anyGroup) {
            if (twoColumns) out.Put(sep);
            PutGroupCells(out, job, sep);
            out.EndLine();
        }
        if (twoColumns)
            out.Put(sep);
        else
            out.Put(options.TimeColumnTitle);
        PutNameCells(out, job, sep);
        out.EndLine();
        if (twoColumns) out.Put(sep);
        PutUnitCells(out, job, sep);
        out.EndLine();
    }

    BuildAxis(job, true);
    const double* axis = job.axis.GetYData();
    const std::uint32_t rows = job.axis.GetCount();
    const CTVRTime firstDay(0.0);
    const CTVRTime lastDay(kMaxRowDay);
    DateCache dates;
    for (std::uint32_t r = 0; r < rows && !out.failed; ++r) {
        const double pos = axis[r];
        const CTVRTime t = job.start + pos;
        if (t < firstDay || t > lastDay) {
            const std::int32_t written = out.Finish();
            return written != 0 ? written : kErrRowTimeRange;
        }
        if (!EvaluateRow(job, pos)) continue;
        const SplitTime split = SplitRowTime(t, job.timeDecimals, true);
        out.Put(dates.Get(split.time));
        out.Put(twoColumns ? sep : ' ');
        PutTimeOfDay(out, split, job.marker, true);
        PutRowCells(out, job, sep, pos);
        out.EndLine();
    }
    return out.Finish();
}

// ---------------------------------------------------------------------------------------------------
// layout 7

std::int32_t CAsciiFile::WriteCsvSeconds(const CTVRChannelList& channels, const CAsciiOptions& options,
                                         const CTVRChannel* xChannel)
{
    Job job;
    if (!BeginJob(job, channels, options)) return 0;
    NoteFlags(job, true);
    AverageColumns(job, true);
    if (!FinishPreparation(job, job.valueDecimals)) return 0;

    CTVRString xName;
    CTVRString xGroup;
    if (xChannel != nullptr) {
        xName = xChannel->m_name;
        xGroup = xChannel->m_group;
        for (Column& c : job.columns) c.kept = !(c.ch->m_name == xName);
    }

    const char sep = job.separator;
    Output out(*this);
    if (options.Header) {
        CTVRTime first = job.copy.GetStartTime();
        first.NormalizeFraction();
        const SplitTime split = SplitRowTime(first, 0, false);
        DateCache dates;
        out.Put(dates.Get(split.time));
        out.Put(sep);
        PutTimeOfDay(out, split, job.marker, false);
        out.EndLine();

        const bool anyGroup = std::any_of(job.columns.begin(), job.columns.end(),
                                          [](const Column& c) { return !c.ch->m_group.IsEmpty(); });
        if (anyGroup) {
            out.Put(xGroup);
            PutGroupCells(out, job, sep);
            out.EndLine();
        }
        out.Put(xName);
        PutNameCells(out, job, sep);
        out.EndLine();
        out.Put('[');
        out.Put(xChannel != nullptr ? xChannel->m_unit : job.copy.GetXUnit());
        out.Put(']');
        PutUnitCells(out, job, sep);
        out.EndLine();
    }

    BuildAxis(job, false);
    const double* axis = job.axis.GetYData();
    const std::uint32_t rows = job.axis.GetCount();
    for (std::uint32_t r = 0; r < rows && !out.failed; ++r) {
        const double pos = axis[r];
        if (!EvaluateRow(job, pos)) continue;
        const double x = xChannel != nullptr ? xChannel->GetValueAtX(pos, false, false) : pos;
        out.Fixed(x, job.valueDecimals, job.marker);
        PutRowCells(out, job, sep, pos);
        out.EndLine();
    }
    return out.Finish();
}

// ---------------------------------------------------------------------------------------------------
// layout 3

std::int32_t CAsciiFile::WriteText(const CTVRChannelList& channels, const CAsciiOptions& options)
{
    Job job;
    if (!BeginJob(job, channels, options)) return 0;
    NoteFlags(job, false);
    AverageColumns(job, false);
    if (!FinishPreparation(job, job.timeDecimals)) return 0;

    Output out(*this);
    std::int16_t year = 0;
    std::int16_t month = 0;
    std::int16_t day = 0;
    CTVRTime::DaysToDate(job.copy.GetStartTime().days, &year, &month, &day);
    out.TwoDigits(month);
    out.Put('-');
    out.TwoDigits(day);
    out.Put('-');
    out.Integer(year);
    out.EndLine();

    BuildAxis(job, true);
    const double* axis = job.axis.GetYData();
    const std::uint32_t rows = job.axis.GetCount();
    const auto width = static_cast<std::size_t>(options.GetFieldLength());
    char number[Output::kNumberRoom];
    for (std::uint32_t r = 0; r < rows && !out.failed; ++r) {
        const double pos = axis[r];
        if (!EvaluateRow(job, pos)) continue;
        const SplitTime split = SplitRowTime(job.start + pos, job.timeDecimals, true);
        PutTimeOfDay(out, split, job.marker, true);
        out.EndLine();
        for (const Column& c : job.columns) {
            if (!c.filled) continue;
            const std::size_t n =
                Output::FormatFixed(number, CellValue(c, pos, false), job.valueDecimals, job.marker);
            if (width > n) out.Blanks(width - n);
            out.Put(number, n);
        }
        out.EndLine();
    }
    return out.Finish();
}

// ---------------------------------------------------------------------------------------------------
// layout 4

std::int32_t CAsciiFile::WriteHeaderBlock(const CTVRChannelList& channels, const CAsciiOptions& options)
{
    Job job;
    if (!BeginJob(job, channels, options)) return 0;

    const char sep = job.separator;
    Output out(*this);
    out.Put(std::string_view("Datei:"));
    out.Put(sep);
    out.Put(GetFileName());
    out.EndLine();
    out.Put(std::string_view("Messintervall [s]:"));
    out.Put(sep);
    out.Put(job.columns.front().ch->m_infoText);
    out.EndLine();
    out.Put(sep);
    out.Put(sep);
    PutNameCells(out, job, sep);
    out.EndLine();
    out.Put(sep);
    out.Put(sep);
    PutUnitCells(out, job, sep);
    out.EndLine();

    NoteFlags(job, false);
    AverageColumns(job, false);
    if (!FinishPreparation(job, job.timeDecimals)) return out.Finish();

    BuildAxis(job, true);
    const double* axis = job.axis.GetYData();
    const std::uint32_t rows = job.axis.GetCount();
    DateCache dates;
    for (std::uint32_t r = 0; r < rows && !out.failed; ++r) {
        const double pos = axis[r];
        if (!EvaluateRow(job, pos)) continue;
        const CTVRTime t = job.start + pos;
        const SplitTime split = SplitRowTime(t, job.timeDecimals, true);
        out.Put(dates.Get(split.time));
        out.Put(sep);
        PutTimeOfDay(out, split, job.marker, true);
        out.Put(sep);
        out.Fixed((t - job.start).GetTotalSeconds(), 3, job.marker);
        PutRowCells(out, job, sep, pos);
        out.EndLine();
    }
    return out.Finish();
}

// ---------------------------------------------------------------------------------------------------
// layout 5

std::int32_t CAsciiFile::WriteBData(const CTVRChannelList& channels, const CAsciiOptions& options)
{
    Job job;
    if (!BeginJob(job, channels, options)) return 0;
    job.separator = '@';
    job.marker = '.';

    Output out(*this);
    bool firstCell = true;
    for (const Column& c : job.columns) {
        if (!firstCell) out.Put('@');
        firstCell = false;
        // Counter channels are marked by the prefix "Z_", which is not part of their name.
        if (IsZName(*c.ch))
            out.Put(c.ch->m_name.GetString() + 2, static_cast<std::size_t>(c.ch->m_name.GetLength() - 2));
        else
            out.Put(c.ch->m_name);
    }
    out.EndLine();
    firstCell = true;
    for (const Column& c : job.columns) {
        if (!firstCell) out.Put('@');
        firstCell = false;
        out.Put(c.ch->m_unit);
    }
    out.EndLine();

    NoteFlags(job, false);
    const auto average = static_cast<std::uint32_t>(job.average);
    for (Column& c : job.columns) {
        CTVRChannel& ch = *c.ch;
        const std::uint32_t n = ch.GetCount();
        if (n == 0) continue;
        const bool counter = IsZName(ch);
        if (average > 1) {
            if (counter) {
                // A counter reading above 90000000 is a transfer fault: the previous reading stands in.
                for (std::uint32_t i = 0; i < n; ++i) {
                    if (!(ch.GetYData()[i] > 90000000.0)) continue;
                    if (i > 0)
                        ch.SetValueAt(i, ch.GetYData()[i - 1]);
                    else if (n > 1)
                        ch.SetValueAt(0, ch.GetYData()[1]);
                }
                const double step = ch.GetXDelta() * static_cast<double>(average);
                ch.SetRunningSumOf(ch);
                ch.Resample(step, false);
            } else if (c.binary) {
                ch.AverageDownBinary(average);
            } else {
                ch.AverageDown(average);
            }
        }
        if (counter) ch.SetDifferencesOf(ch);
    }
    if (!FinishPreparation(job, job.timeDecimals)) return out.Finish();

    BuildAxis(job, true);
    const double* axis = job.axis.GetYData();
    const std::uint32_t rows = job.axis.GetCount();
    for (std::uint32_t r = 0; r < rows && !out.failed; ++r) {
        const double pos = axis[r];
        if (!EvaluateRow(job, pos)) continue;
        const SplitTime split = SplitRowTime(job.start + pos, job.timeDecimals, false);
        std::int16_t year = 0;
        std::int16_t month = 0;
        std::int16_t day = 0;
        CTVRTime::DaysToDate(split.time.days, &year, &month, &day);
        out.Integer(year);
        out.Put('.');
        out.TwoDigits(month);
        out.Put('.');
        out.TwoDigits(day);
        out.Put(' ');
        PutTimeOfDay(out, split, '.', true);
        PutRowCells(out, job, '@', pos);
        out.EndLine();
    }
    return out.Finish();
}
