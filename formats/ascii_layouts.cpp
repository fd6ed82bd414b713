// CAsciiFile: the writers of the six export layouts and what they share (preparation of the channels,
// the cells of a row, the time of day, the output buffer).
//
// Speed: a whole export is formatted into one large buffer that goes to the stream in pieces of about
// 1 MiB; numbers are written with std::to_chars straight into that buffer (no allocation per cell, no
// process locale); the date text is asked of the locale once per calendar day.
#include "formats/ascii_file.h"

#include "model/row_walk.h"

#include "foundation/key_sort.h"
#include "model/channel.h"
#include "model/channel_read_lock.h"
#include "model/channel_list.h"
#include "platform/sample_storage.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

// ---------------------------------------------------------------------------------------------------
// output buffer

struct CAsciiFile::Output {
    // Room for the widest number text: 309 integer digits of a double, sign, point and 17 decimals.
    static constexpr std::size_t kNumberRoom = 400;

    explicit Output(CAsciiFile& target)
        : file(&target), capacity(kFlushSize + 64 * 1024), data(new char[kFlushSize + 64 * 1024])
    {
    }
    // A text kept in memory (a block of rows formatted apart): it grows instead of being handed on.
    explicit Output(std::size_t initial) : file(nullptr), capacity(initial), data(new char[initial]) {}

    void Reserve(std::size_t n)
    {
        if (size + n <= capacity) return;
        if (file == nullptr) {
            const std::size_t grown = std::max(capacity * 2, size + n);
            std::unique_ptr<char[]> bigger(new char[grown]);
            std::memcpy(bigger.get(), data.get(), size);
            data = std::move(bigger);
            capacity = grown;
            return;
        }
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
    // A text cell between separators. A name, unit or value text may hold the separator, a quote or a
    // line break, which would split its cell or its line in every spreadsheet: such a cell goes in
    // double quotes with its quotes doubled, as spreadsheets write and read it. Other texts stay bare.
    void Field(std::string_view text, char sep)
    {
        const char special[] = {sep, '"', '\r', '\n'};
        if (text.find_first_of(std::string_view(special, sizeof special)) == std::string_view::npos) {
            Put(text);
            return;
        }
        Put('"');
        for (std::size_t from = 0; from <= text.size();) {
            const std::size_t quote = text.find('"', from);
            const std::size_t end = quote == std::string_view::npos ? text.size() : quote + 1;
            Put(text.substr(from, end - from));
            if (quote == std::string_view::npos) break;
            Put('"');
            from = end;
        }
        Put('"');
    }
    void Field(const CTVRString& text, char sep) { Field(text.View(), sep); }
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
        if (file == nullptr) return;
        if (size > 0 && !failed && !file->WriteBytes(data.get(), size)) failed = true;
        size = 0;
    }
    // Hands on a block's text after what this output holds.
    void PutBlock(const Output& block)
    {
        Flush();
        if (block.size > 0 && !failed && !file->WriteBytes(block.data.get(), block.size)) failed = true;
    }
    // The writer's result once everything is handed on: 0 or -1200.
    std::int32_t Finish()
    {
        Flush();
        const std::int32_t flushed = file->FlushStream();
        return failed ? kErrWrite : flushed;
    }
    // Tells the file's progress function how far the rows have come: false when it cancels.
    bool Report(double fraction) const { return !file->m_progress || file->m_progress(fraction); }
    std::size_t RowThreads() const { return file->m_rowThreads; }
    std::size_t BlockRows() const { return file->m_blockRows; }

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

    CAsciiFile* file;  // null for a text kept in memory
    std::size_t capacity;
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    bool failed = false;
};

namespace {

using Output = CAsciiFile::Output;

// ---------------------------------------------------------------------------------------------------
// cursors over one channel's samples

// Answers the cell queries of one channel for positions that mostly ascend, with the same results as
// CTVRChannel::GetValueAt and GetValueAtX. Over an explicit-x channel whose positions are in order and
// all numbers, a cursor that only moves forward replaces the binary search per cell; every other
// channel is asked directly. Where the channel's own search would pick among several samples of exactly
// the row's position, the channel is asked too.
class Cursor {
public:
    void Reset(const CTVRChannel* ch)
    {
        m_ch = ch;
        m_p = 0;
        m_mode = Mode::Ask;
        m_flags = nullptr;
        if (ch == nullptr || ch->GetCount() == 0 || ch->GetXType() == CTVRChannel::kZ) return;
        m_n = ch->GetCount();
        m_flags = ch->GetInvalidData();
        // Coded samples are decoded cell by cell by the channel itself.
        if (ch->IsCoded()) return;
        m_x = ch->GetXData();
        m_y = ch->GetYData();
        if (ch->GetXType() != CTVRChannel::kXY || m_x == nullptr) {
            m_mode = Mode::Equidistant;
            return;
        }
        // Between invalid samples the channel's own search finds the valid neighbours.
        if (m_n < 2 || !ch->IsXAscending() || ch->m_hasInvalid != 0) return;
        for (std::uint32_t i = 0; i + 1 < m_n; ++i)
            if (!(m_x[i] <= m_x[i + 1])) return;  // out of order, or not a number
        m_mode = Mode::Walk;
    }

    // Whether sample i (below the count) is written as a sample: an invalid one is not, whether its
    // channel is equidistant or has explicit x.
    bool IsValid(std::uint32_t i) const { return !Invalid(i); }

    // The value of sample i (below the count), 0 for an invalid one.
    double SampleValue(std::uint32_t i) const
    {
        if (m_mode == Mode::Ask) return m_ch->GetValueAt(i);
        return Invalid(i) ? 0.0 : m_y[i];
    }

    double ValueAt(double pos, bool hold)
    {
        if (m_mode != Mode::Walk) return m_ch->GetValueAtX(pos, hold, false);
        const double* x = m_x;
        const double* y = m_y;
        const std::uint32_t n = m_n;
        if (pos <= x[0]) return y[0];
        if (pos >= x[n - 1]) return y[n - 1];
        if (std::isnan(pos)) return y[0];
        const std::uint32_t p = Seek(x, n, pos);
        if (x[p] == pos) return x[p + 1] == pos ? m_ch->GetValueAtX(pos, hold, false) : y[p];
        const std::uint32_t lo = p;
        const std::uint32_t hi = p - 1;
        if (hold) return y[hi];
        return y[hi] + (y[lo] - y[hi]) * (pos - x[hi]) / (x[lo] - x[hi]);
    }

private:
    // The first sample at or after pos, for x[0] < pos < x[n - 1] (so 1 <= result <= n - 1). The rows
    // ascend, so the cursor steps forward; a step back (a row axis out of order) searches once.
    std::uint32_t Seek(const double* x, std::uint32_t n, double pos)
    {
        if (m_p >= n || (m_p > 0 && x[m_p - 1] >= pos))
            m_p = static_cast<std::uint32_t>(std::lower_bound(x, x + n, pos) - x);
        for (std::uint32_t steps = 0; x[m_p] < pos; ++m_p) {
            if (++steps == 64) {
                m_p = static_cast<std::uint32_t>(std::lower_bound(x + m_p, x + n, pos) - x);
                break;
            }
        }
        return m_p;
    }

    enum class Mode { Ask, Equidistant, Walk };

    bool Invalid(std::uint32_t i) const { return m_flags != nullptr && m_flags[i] != 0; }

    const CTVRChannel* m_ch = nullptr;
    Mode m_mode = Mode::Ask;
    std::uint32_t m_n = 0;
    const double* m_x = nullptr;
    const double* m_y = nullptr;
    const std::uint8_t* m_flags = nullptr;  // none: no sample is invalid
    std::uint32_t m_p = 0;
};

// ---------------------------------------------------------------------------------------------------
// preparation

struct Column {
    // The channel written: the record's own, read in place, or `own` where the export has to change
    // its samples (ordering an explicit-x channel by x, averaging, counter differences).
    const CTVRChannel* ch = nullptr;
    std::unique_ptr<CTVRChannel> own;
    bool binary = false;                           // every value 0 or 1: written with hold
    bool texts = false;                            // written as value texts (layouts 1, 2 and 7 only)
    bool kept = true;                              // layout 7 leaves out the X channel's namesakes
    double offset = 0.0;                           // the channel's x at a row is the axis position plus this
    const CTVRChannel* given = nullptr;            // the channel of the list, before any change
    std::int32_t source = CTVRRowWalk::kNoSource;  // whose samples the rows carry
    std::size_t live = 0;                          // its place among the columns with samples
    Cursor cursor;
    // State of the current row.
    bool filled = false;
    bool present = false;  // the channel's sample `index` is on the row
    std::uint32_t index = 0;
};

// The export's own copy of a column's channel, made on the first change.
CTVRChannel& Writable(Column& c)
{
    if (!c.own) {
        c.own = std::make_unique<CTVRChannel>();
        c.own->CopyFrom(*c.ch);
        c.ch = c.own.get();
    }
    return *c.own;
}

struct Job {
    // The channels are read under their data locks for the whole export, shared with other readers: the
    // window draws from the same samples while the rows are written.
    std::vector<std::unique_ptr<CTVRChannelReadLock>> locks;
    std::unordered_set<const CTVRChannel*> locked;  // a list may hold tens of thousands of channels
    std::vector<Column> columns;
    char separator = ',';
    char marker = '.';
    std::int32_t rowDecimals = 0;  // of the rows' time or position texts
    std::int32_t valueDecimals = 3;
    std::int32_t timeDecimals = 0;
    std::int32_t average = 1;
    bool missing = false;
    CTVRRowWalk axis;
    CTVRTime start;
    // The row work (PrepareRows): the kept columns with samples, and the row as a sequence of those
    // columns and of runs of kept columns without samples, whose cells are the same in every row.
    struct RowPart {
        Column* column = nullptr;  // null: a run, written as `cells`
        std::string cells;
    };
    std::vector<Column*> live;
    std::vector<RowPart> parts;
    bool emptyFilled = false;     // some column without samples fills its cell in every row
    std::size_t emptyLength = 0;  // the text of every run of a row

    // Takes the channel's data lock unless this job holds it already: false when it was not given.
    bool LockChannel(const CTVRChannel* ch)
    {
        if (locked.count(ch) != 0) return true;
        // The lock guards the samples against writers elsewhere; reading them does not change the channel.
        locks.push_back(std::make_unique<CTVRChannelReadLock>(const_cast<CTVRChannel&>(*ch)));
        if (locks.back()->Result() != 0) return false;
        locked.insert(ch);
        return true;
    }
};

bool IsZName(const CTVRChannel& ch)
{
    return ch.m_name.GetLength() >= 2 && ch.m_name.GetString()[0] == 'Z' && ch.m_name.GetString()[1] == '_';
}

// Rows are matched in ascending x, which over an unordered explicit-x channel would cost a scan per row
// (hours for a large channel): such a channel is written from a copy ordered by x (samples of equal x
// keep their order; positions that are not numbers go last). Each sample is sorted with its value and
// flag, so the copy is written front to back.
struct XYRecord {
    double key;
    double y;
    std::uint32_t index;
    std::uint8_t flag;
};

void OrderByX(Column& c)
{
    const CTVRChannel& src = *c.ch;
    if (src.GetXType() != CTVRChannel::kXY || src.GetXData() == nullptr || src.IsXAscending()) return;
    const std::uint32_t n = src.GetCount();
    const double* x = src.GetXData();
    const double* y = src.GetYData();
    const std::uint8_t* flags = src.GetInvalidData();
    tvr::SortVector<XYRecord> records;
    tvr::FillRecords(records, n, [&](XYRecord* piece, std::size_t at, std::size_t count) {
        for (std::size_t j = 0; j < count; ++j) {
            const auto i = static_cast<std::uint32_t>(at + j);
            piece[j] = {x[i], y[i], i, flags != nullptr ? flags[i] : std::uint8_t{0}};
        }
    });
    CTVRChannel& ch = Writable(c);
    double* xs = ch.GetXDataForWrite();
    double* ys = ch.GetYDataForWrite();
    std::uint8_t* fs = flags != nullptr ? ch.GetInvalidDataForWrite() : nullptr;
    // Written a block at a time, through their files where the arrays are paged.
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    std::vector<double> column(kBlock);
    std::vector<std::uint8_t> flagColumn(kBlock);
    tvr::SortByKeyAndTake(records, true, [&](const XYRecord* piece, std::size_t at, std::size_t count) {
        for (std::size_t b = 0; b < count; b += kBlock) {
            const std::size_t m = std::min(kBlock, count - b);
            const XYRecord* r = piece + b;
            const std::size_t offset = at + b;
            for (std::size_t j = 0; j < m; ++j) column[j] = r[j].key;
            tvr::platform::WriteSamplesAt(xs, offset * sizeof(double), column.data(), m * sizeof(double));
            for (std::size_t j = 0; j < m; ++j) column[j] = r[j].y;
            tvr::platform::WriteSamplesAt(ys, offset * sizeof(double), column.data(), m * sizeof(double));
            if (fs != nullptr) {
                for (std::size_t j = 0; j < m; ++j) flagColumn[j] = r[j].flag;
                tvr::platform::WriteSamplesAt(fs, offset, flagColumn.data(), m);
            }
        }
    });
    ch.InvalidateValidCache();
    ch.RecheckAscending();
}

// Steps shared by every layout: the data locks, the columns, the separator and decimal marker. False
// with result 0 for a list without channels, with -1304 when a channel's data lock was not given.
bool BeginJob(Job& job, const CTVRChannelList& channels, const CAsciiOptions& options, std::int32_t& result)
{
    result = 0;
    if (channels.GetCount() == 0) return false;
    job.separator = options.GetSaveSeparatorChar();
    job.marker = options.GetSaveDecimalMarker();
    job.valueDecimals = options.GetValueDecimals();
    job.timeDecimals = options.GetTimeDecimals();
    job.average = options.GetAverageCount();
    job.missing = options.bMissingValues != 0;
    job.columns.clear();
    for (std::uint32_t i = 0; i < channels.GetCount(); ++i) {
        const CTVRChannel* ch = channels.GetAt(i);
        if (!job.LockChannel(ch)) {
            result = CAsciiFile::kErrLocked;
            return false;
        }
        Column c;
        c.ch = ch;
        c.given = ch;
        job.columns.push_back(std::move(c));
    }
    for (Column& c : job.columns) OrderByX(c);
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
            Writable(c).FreeData(true, true);
        else if (c.binary)
            Writable(c).AverageDownBinary(n);
        else
            Writable(c).AverageDown(n);
    }
}

// The most samples of any written channel.
std::uint32_t MaxCount(const Job& job)
{
    std::uint32_t n = 0;
    for (const Column& c : job.columns) n = std::max(n, c.ch->GetCount());
    return n;
}

// The earliest first-sample time of the written channels (the first channel's when none has samples).
CTVRTime FirstSampleTime(const Job& job)
{
    bool found = false;
    CTVRTime t;
    for (const Column& c : job.columns) {
        if (c.ch->GetCount() == 0) continue;
        const CTVRTime s = c.ch->GetFirstSampleTime();
        if (!found || s < t) t = s;
        found = true;
    }
    return found ? t : job.columns.front().ch->GetFirstSampleTime();
}

// The x unit of the first explicit-x channel, else of the first channel.
CTVRString XUnit(const Job& job)
{
    for (const Column& c : job.columns)
        if (c.ch->GetXType() == CTVRChannel::kXY) return c.ch->m_xUnit;
    return job.columns.front().ch->m_xUnit;
}

// The decimals of the rows' texts, and the end for lists without samples: false when nothing is to be
// written. Samples share a row when their texts with these decimals are the same (ascii_axis.h).
bool FinishPreparation(Job& job, std::int32_t rowDecimals)
{
    job.rowDecimals = rowDecimals;
    return MaxCount(job) > 0;
}

// Sets up the walk over the rows, each column's offset from their positions, its source and its
// cursor: false when the rows would exceed the load budget. normalise: times of day of layouts 1 to 4
// without decimals carry into the next second from half a microsecond before it.
bool BuildAxis(Job& job, bool relative, bool normalise = false)
{
    std::vector<const CTVRChannel*> channels;
    for (const Column& c : job.columns) channels.push_back(c.ch);
    if (!job.axis.Init(channels, relative, job.rowDecimals, job.start, normalise)) return false;
    for (std::size_t k = 0; k < job.columns.size(); ++k) {
        Column& c = job.columns[k];
        c.offset = relative ? (job.start - c.ch->GetStartTime()).GetTotalSeconds() : 0.0;
        c.source = job.axis.SourceOf(k);
        c.cursor.Reset(c.ch);
    }
    return true;
}

// A recording may name a high channel number and so hold thousands of channels without samples. Such
// a channel has no sample at any position and reads 0 between them, so its cell is the same in every
// row: the rows leave it out of their work, and write each run of such columns as one prepared text.
// `separated`: each cell follows the separator (every layout but the fixed-width text, whose filled
// cells are numbers right-aligned in `width` and whose empty cells are `width` blanks).
void PrepareRows(Job& job, bool separated, std::size_t width)
{
    job.live.clear();
    job.parts.clear();
    job.emptyFilled = false;
    job.emptyLength = 0;
    char zero[Output::kNumberRoom];
    const std::size_t n = Output::FormatFixed(zero, 0.0, job.valueDecimals, job.marker);
    for (Column& c : job.columns) {
        if (!c.kept) continue;
        if (c.ch->GetCount() > 0) {
            c.live = job.live.size();
            job.live.push_back(&c);
            job.parts.push_back(Job::RowPart{&c, {}});
            continue;
        }
        c.present = false;
        c.filled = job.missing;
        job.emptyFilled = job.emptyFilled || c.filled;
        if (job.parts.empty() || job.parts.back().column != nullptr) job.parts.emplace_back();
        std::string& cells = job.parts.back().cells;
        if (separated) cells += job.separator;
        // A value text cell names no text at 0.
        if (!c.filled || (separated && c.texts)) {
            if (!separated) cells.append(width, ' ');
            continue;
        }
        if (width > n) cells.append(width - n, ' ');
        cells.append(zero, n);
    }
    for (const Job::RowPart& part : job.parts) job.emptyLength += part.cells.size();
}

// ---------------------------------------------------------------------------------------------------
// cells

// Decides for every kept column with samples whether its cell on the current row is filled: by its
// sample on the row, or by interpolation of missing values. True when any cell of the row is.
bool EvaluateRow(Job& job)
{
    bool any = job.emptyFilled;
    for (Column* c : job.live) {
        c->index = job.axis.SampleOf(c->source);
        c->present = c->index != CTVRRowWalk::kNone && c->cursor.IsValid(c->index);
        c->filled = job.missing || c->present;
        any = any || c->filled;
    }
    return any;
}

// The value of a filled cell. The channel's sample on the row gives its own value (the row's position
// is its earliest sample's, which may lie a little before); otherwise the value is interpolated at the
// row's position, or held for two-state channels and value texts, whose in-between values mean nothing.
double CellValue(Column& c, double pos, bool hold)
{
    if (c.present) return c.cursor.SampleValue(c.index);
    return c.cursor.ValueAt(pos + c.offset, hold || c.binary);
}

// The text a value of a channel with value texts stands for; null for a value that names none (0, whose
// entry is always empty, an index the table has no text for, NaN): such a value is written as the number it
// is, as every view of it shows it, instead of an empty cell that would lose the sample.
const CTVRString* ValueTextOf(const CTVRChannel& ch, double value)
{
    const int k = RoundToInt(value);
    return k > 0 ? ch.FindTextTableEntry(static_cast<std::uint32_t>(k)) : nullptr;
}

void PutCell(Output& out, const Job& job, Column& c, double pos)
{
    if (!c.filled) return;
    if (c.texts) {
        if (job.average > 1) return;
        const double value = CellValue(c, pos, true);
        const CTVRString* text = ValueTextOf(*c.ch, value);
        if (text != nullptr)
            out.Field(*text, job.separator);
        else
            out.Fixed(value, job.valueDecimals, job.marker);
        return;
    }
    out.Fixed(CellValue(c, pos, false), job.valueDecimals, job.marker);
}

CTVRString UnitText(const CTVRChannel& ch) { return ch.m_linkFlag ? ch.GetLinkText() : ch.m_unit; }

// A unit as its header cell shows it: in brackets.
std::string UnitCell(const CTVRString& unit) { return "[" + std::string(unit.View()) + "]"; }

// One cell per written column, each after the separator; layout 7 leaves out the X channel's namesakes.
template <typename PutOne>
void PutColumns(Output& out, Job& job, char sep, PutOne putOne)
{
    for (Column& c : job.columns) {
        if (!c.kept) continue;
        out.Put(sep);
        putOne(c);
    }
}

void PutGroupCells(Output& out, Job& job, char sep)
{
    PutColumns(out, job, sep, [&](const Column& c) { out.Field(c.ch->m_group, sep); });
}

void PutNameCells(Output& out, Job& job, char sep)
{
    PutColumns(out, job, sep, [&](const Column& c) { out.Field(c.ch->m_name, sep); });
}

void PutUnitCells(Output& out, Job& job, char sep)
{
    PutColumns(out, job, sep, [&](const Column& c) { out.Field(UnitCell(UnitText(*c.ch)), sep); });
}

// The cells of a row. Room for every number of the row is made once; a value text makes its own.
void PutRowCells(Output& out, Job& job, char sep, double pos)
{
    const std::size_t room = job.live.size() * (Output::kNumberRoom + 1) + job.emptyLength;
    out.Reserve(room);
    for (const Job::RowPart& part : job.parts) {
        if (part.column == nullptr) {
            std::memcpy(out.data.get() + out.size, part.cells.data(), part.cells.size());
            out.size += part.cells.size();
            continue;
        }
        Column& c = *part.column;
        out.data[out.size++] = sep;
        if (!c.filled) continue;
        if (c.texts) {
            PutCell(out, job, c, pos);
            out.Reserve(room);
            continue;
        }
        out.size += Output::FormatFixed(out.data.get() + out.size, CellValue(c, pos, false),
                                        job.valueDecimals, job.marker);
    }
}

// ---------------------------------------------------------------------------------------------------
// time of day

// The time of a row, start + pos, exactly as CTVRTime's addition computes it, with its day part taken
// once per whole second of the position: the rows of fast channels share it. Positions whose fraction
// would carry into the seconds take the addition itself.
class RowClock {
public:
    explicit RowClock(const CTVRTime& start) : m_start(start) {}

    CTVRTime At(double pos)
    {
        if (!std::isfinite(pos)) return m_start + pos;
        const double whole = std::trunc(pos);
        const double part = pos - whole;
        CTVRTime t;
        t.frac = m_start.frac + part;
        if (std::fabs(part - 1.0) < 1e-13 || std::fabs(part + 1.0) < 1e-13 ||
            !(t.frac >= 0.0 && t.frac < 1.0))
            return m_start + pos;
        const auto key = std::bit_cast<std::uint64_t>(whole);
        if (!m_valid || key != m_key) {
            m_days = CTVRTime::RoundToSecond(m_start.days + whole / 86400.0);
            m_key = key;
            m_valid = true;
        }
        t.days = m_days;
        return t;
    }

private:
    CTVRTime m_start;
    bool m_valid = false;
    std::uint64_t m_key = 0;
    double m_days = 0.0;
};

// A row time ready to be written: whole seconds in `time`, and the digits of the fraction.
struct SplitTime {
    CTVRTime time;
    char digits[CAsciiOptions::kMaxDecimals + 1] = {};
    std::int32_t decimals = 0;
};

// The `decimals` digits of units (0 <= units < 10^decimals), with leading zeros.
void UnitDigits(std::int64_t units, std::int32_t decimals, char* digits)
{
    for (std::int32_t i = decimals - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + units % 10);
        units /= 10;
    }
}

// The time of a row's text (CTVRRowWalk::Key with relative positions): the whole seconds counted
// from the common start's whole second, each second's day count computed once.
class KeyClock {
public:
    explicit KeyClock(const CTVRTime& start) : m_second(start.days, 0.0) {}

    SplitTime At(const CTVRRowKey& key, std::int32_t decimals)
    {
        SplitTime s;
        if (!m_valid || key.whole != m_whole) {
            m_time = m_second + key.whole;
            m_time.frac = 0.0;
            m_whole = key.whole;
            m_valid = true;
        }
        s.time = m_time;
        s.decimals = decimals;
        UnitDigits(key.units, decimals, s.digits);
        return s;
    }

private:
    CTVRTime m_second;
    bool m_valid = false;
    double m_whole = 0.0;
    CTVRTime m_time;
};

// The text of a position's key (layout 7): the whole part, the marker and the units' digits; a
// negative whole with units stands for whole + units / 10^decimals, written with its sign in front.
void PutKeyNumber(Output& out, const CTVRRowKey& key, std::int32_t decimals, char marker)
{
    out.Reserve(Output::kNumberRoom);
    double whole = key.whole;
    std::int64_t units = key.units;
    if (whole < 0.0) {
        out.data[out.size++] = '-';
        whole = -whole;
        if (units > 0) {
            whole -= 1.0;
            units = CTVRRowKey::Scale(decimals) - units;
        }
    }
    const auto r = std::to_chars(out.data.get() + out.size, out.data.get() + out.capacity, whole,
                                 std::chars_format::fixed, 0);
    out.size = static_cast<std::size_t>(r.ptr - out.data.get());
    if (decimals <= 0) return;
    out.data[out.size++] = marker;
    UnitDigits(units, decimals, out.data.get() + out.size);
    out.size += static_cast<std::size_t>(decimals);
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

// The text of a row's whole second, the date, a separator and "hh:mm:ss", built once per second: the
// rows of fast channels share it.
class SecondText {
public:
    std::string_view Get(const SplitTime& s, char sep, DateCache& dates)
    {
        if (!m_valid || s.time.days != m_days) {
            const CTVRString& date = dates.Get(s.time);
            m_text.assign(date.GetString(), static_cast<std::size_t>(date.GetLength()));
            m_text += sep;
            std::int16_t hour = 0;
            std::int16_t minute = 0;
            std::int16_t second = 0;
            CTVRTime::SplitTimeOfDay(s.time.days, &hour, &minute, &second);
            for (const int v : {static_cast<int>(hour), static_cast<int>(minute), static_cast<int>(second)}) {
                const int d = std::clamp(v, 0, 99);
                m_text += static_cast<char>('0' + d / 10);
                m_text += static_cast<char>('0' + d % 10);
                m_text += ':';
            }
            m_text.pop_back();
            m_days = s.time.days;
            m_valid = true;
        }
        return m_text;
    }

private:
    bool m_valid = false;
    double m_days = 0.0;
    std::string m_text;
};

// The row time as the CSV layouts write it: the whole second's text, then the marker and the digits of
// the fraction when there are decimals.
void PutRowTime(Output& out, const SplitTime& s, char sep, char marker, DateCache& dates, SecondText& seconds)
{
    out.Put(seconds.Get(s, sep, dates));
    if (s.decimals > 0) {
        out.Put(marker);
        out.Put(s.digits, static_cast<std::size_t>(s.decimals));
    }
}

// ---------------------------------------------------------------------------------------------------
// rows formatted on every core

// The rows of the CSV layouts are found in order, by the one walk over the merged axis or, for channels
// that share one equidistant axis, by their number alone, and handed out in blocks. Every core formats
// blocks into texts of their own, and the writing thread hands them on in order. A block brings its own
// cursors and caches, whose answers do not depend on where they start, so the text is byte for byte the
// text of one pass.

// A block holds about this many cells (rows of many channels make short blocks), and at most
// kMaxBlockRows rows.
constexpr std::size_t kBlockCells = 32768;
constexpr std::size_t kMaxBlockRows = 4096;
constexpr std::size_t kMaxRowThreads = 64;

// The cells of a row whose samples were found before (`samples`: one per column with samples, kNone
// where it has no valid sample on the row), read through the block's own cursors. The same cells as
// EvaluateRow and PutRowCells write.
void PutCellsOfRow(Output& out, const Job& job, char sep, double pos, const std::uint32_t* samples,
                   Cursor* cursors)
{
    const std::size_t room = job.live.size() * (Output::kNumberRoom + 1) + job.emptyLength;
    out.Reserve(room);
    for (const Job::RowPart& part : job.parts) {
        if (part.column == nullptr) {
            std::memcpy(out.data.get() + out.size, part.cells.data(), part.cells.size());
            out.size += part.cells.size();
            continue;
        }
        const Column& c = *part.column;
        out.data[out.size++] = sep;
        const std::uint32_t i = samples[c.live];
        const bool present = i != CTVRRowWalk::kNone;
        if (!present && !job.missing) continue;
        Cursor& cursor = cursors[c.live];
        if (c.texts) {
            if (job.average > 1) continue;
            const double value = present ? cursor.SampleValue(i) : cursor.ValueAt(pos + c.offset, true);
            const CTVRString* text = ValueTextOf(*c.ch, value);
            if (text != nullptr)
                out.Field(*text, sep);
            else
                out.size +=
                    Output::FormatFixed(out.data.get() + out.size, value, job.valueDecimals, job.marker);
            out.Reserve(room);
            continue;
        }
        const double v = present ? cursor.SampleValue(i) : cursor.ValueAt(pos + c.offset, c.binary);
        out.size += Output::FormatFixed(out.data.get() + out.size, v, job.valueDecimals, job.marker);
    }
}

// What formatting rows needs besides the job, once per block: cursors and caches of its own.
struct RowTools {
    RowTools(const Job& job, const Cursor& x) : xCursor(x), clock(job.start), texts(job.start)
    {
        for (const Column* c : job.live) cursors.push_back(c->cursor);
    }
    std::vector<Cursor> cursors;  // of the columns with samples
    Cursor xCursor;               // of layout 7's X channel
    RowClock clock;
    KeyClock texts;
    DateCache dates;
    SecondText seconds;
};

// A row's samples as the cells take them (kNone where the sample is not valid), `extraSource`'s raw
// sample after them. True when some cell of the row is filled.
template <typename SampleOf>
bool FindRowSamples(const Job& job, std::int32_t extraSource, std::uint32_t* samples,
                    const SampleOf& sampleOf)
{
    bool any = job.emptyFilled || (job.missing && !job.live.empty());
    for (std::size_t k = 0; k < job.live.size(); ++k) {
        const Column& c = *job.live[k];
        std::uint32_t i = sampleOf(c.source);
        if (i != CTVRRowWalk::kNone && !c.cursor.IsValid(i)) i = CTVRRowWalk::kNone;
        samples[k] = i;
        any = any || i != CTVRRowWalk::kNone;
    }
    samples[job.live.size()] = sampleOf(extraSource);
    return any;
}

struct RowBlock {
    std::uint64_t first = 0;  // one grid: the number of its first row
    std::size_t rows = 0;     // rows found by the walk, or (one grid) rows to look at
    std::vector<double> positions;
    std::vector<CTVRRowKey> keys;
    std::vector<std::uint32_t> samples;  // `slots` per row
    bool stopped = false;   // a row out of the layout's range ends the export after the rows before it
    double fraction = 0.0;  // of the rows done once this block is written
    Output text{std::size_t{64 * 1024}};
    std::exception_ptr error;
    bool claimed = false;
    bool done = false;
};

// One CSV layout's rows. Layout has: bool InRange(RowTools&, double pos) const (false ends the export
// with stopCode at that row), void Row(Output&, RowTools&, double pos, const CTVRRowKey&, const
// std::uint32_t* samples) const, and extraSource, the source whose sample the last slot carries.
template <typename Layout>
std::int32_t WriteRowBlocks(Output& out, Job& job, const Layout& layout, const Cursor& xCursor,
                            std::int32_t stopCode)
{
    const bool grid = job.axis.IsOneGrid();
    // Where the rows must be found by the walk, this thread finds them about as fast as it formats
    // them, and handing the blocks over would cost more than it gains: the other cores format the rows
    // of channels that share one equidistant axis, whose rows every thread finds by their number.
    std::size_t threads = out.RowThreads();
    if (threads == 0) threads = grid ? std::max(1u, std::thread::hardware_concurrency()) : 1;
    threads = std::min(threads, kMaxRowThreads);
    const std::size_t blockRows =
        out.BlockRows() > 0 ? out.BlockRows()
                            : std::clamp<std::size_t>(kBlockCells / std::max<std::size_t>(job.live.size(), 1),
                                                      1, kMaxBlockRows);
    const std::size_t slots = job.live.size() + 1;
    const std::uint64_t total = job.axis.GetBound();
    const double bound = static_cast<double>(std::max<std::uint64_t>(total, 1));
    const CTVRRowWalk& axis = job.axis;

    // Formats a block (on any thread).
    auto format = [&](RowBlock& b) {
        RowTools tools(job, xCursor);
        if (!grid) {
            for (std::size_t r = 0; r < b.rows; ++r)
                layout.Row(b.text, tools, b.positions[r], b.keys[r], b.samples.data() + r * slots);
            return;
        }
        std::vector<std::uint32_t> samples(slots);
        for (std::size_t r = 0; r < b.rows; ++r) {
            const std::uint64_t row = b.first + r;
            const double pos = axis.GridPosition(row);
            if (!layout.InRange(tools, pos)) {
                b.stopped = true;
                return;
            }
            const auto index = static_cast<std::uint32_t>(row);
            const bool any =
                FindRowSamples(job, layout.extraSource, samples.data(),
                               [&](std::int32_t source) { return source < 0 ? CTVRRowWalk::kNone : index; });
            if (any) layout.Row(b.text, tools, pos, axis.KeyAt(0, pos), samples.data());
        }
    };

    // Finds the next block's rows on this thread: false when there are none left.
    RowTools finder(job, xCursor);
    std::uint64_t walked = 0;
    bool end = false;
    auto fill = [&](RowBlock& b) {
        if (grid) {
            b.first = walked;
            b.rows = static_cast<std::size_t>(std::min<std::uint64_t>(blockRows, total - walked));
            walked += b.rows;
            end = walked >= total;
            b.fraction = static_cast<double>(walked) / bound;
            return;
        }
        b.positions.reserve(blockRows);
        b.keys.reserve(blockRows);
        b.samples.reserve(blockRows * slots);
        std::vector<std::uint32_t> samples(slots);
        const auto sampleOf = [&](std::int32_t source) { return job.axis.SampleOf(source); };
        double pos = 0.0;
        while (b.rows < blockRows) {
            if (!job.axis.Next(pos)) {
                end = true;
                break;
            }
            ++walked;
            if (!layout.InRange(finder, pos)) {
                b.stopped = true;
                end = true;
                break;
            }
            if (!FindRowSamples(job, layout.extraSource, samples.data(), sampleOf)) continue;
            b.positions.push_back(pos);
            b.keys.push_back(job.axis.Key());
            b.samples.insert(b.samples.end(), samples.begin(), samples.end());
            ++b.rows;
        }
        // The samples the rows took: rows that channels of different rates share count each sample.
        b.fraction = static_cast<double>(job.axis.GetPassed()) / bound;
    };

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<RowBlock>> queue;  // in the order of their rows
    bool quit = false;
    // Formats a block claimed by the calling thread, and tells it done.
    auto formatOne = [&](RowBlock& b) {
        try {
            format(b);
        } catch (...) {
            b.error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            b.done = true;
        }
        changed.notify_all();
    };
    auto work = [&] {
        for (;;) {
            RowBlock* b = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] {
                    if (quit) return true;
                    for (const auto& q : queue)
                        if (!q->claimed) return true;
                    return false;
                });
                if (quit) return;
                for (const auto& q : queue) {
                    if (!q->claimed) {
                        b = q.get();
                        break;
                    }
                }
                b->claimed = true;
            }
            formatOne(*b);
        }
    };
    std::vector<std::thread> workers;
    struct Join {
        std::vector<std::thread>& workers;
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& quit;
        ~Join()
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                quit = true;
            }
            changed.notify_all();
            for (std::thread& t : workers) t.join();
        }
    } join{workers, mutex, changed, quit};
    if (threads > 1)
        for (std::size_t k = 0; k < threads; ++k) workers.emplace_back(work);

    // Hands on the oldest block once it is formatted: its result, 0 to go on.
    std::exception_ptr error;
    std::vector<std::unique_ptr<RowBlock>> spare;
    auto writeOldest = [&]() -> std::int32_t {
        std::unique_ptr<RowBlock> b;
        {
            std::unique_lock<std::mutex> lock(mutex);
            // Waiting for the oldest block, this thread formats one of the blocks no thread has taken:
            // on a busy machine a worker may stand still for a while, and the others would wait with it.
            while (!queue.front()->done) {
                RowBlock* open = nullptr;
                for (const auto& q : queue) {
                    if (!q->claimed) {
                        open = q.get();
                        break;
                    }
                }
                if (open == nullptr) {
                    changed.wait(lock);
                    continue;
                }
                open->claimed = true;
                lock.unlock();
                formatOne(*open);
                lock.lock();
            }
            b = std::move(queue.front());
            queue.pop_front();
        }
        if (b->error) {
            error = b->error;
            return CAsciiFile::kErrWrite;
        }
        out.PutBlock(b->text);
        if (out.failed) return CAsciiFile::kErrWrite;
        if (b->stopped) return stopCode;
        if (!out.Report(b->fraction)) return CAsciiFile::kErrCancelled;
        // The block's memory serves the next one: fresh pages for every block would cost more than
        // formatting their text.
        b->rows = 0;
        b->positions.clear();
        b->keys.clear();
        b->samples.clear();
        b->text.size = 0;
        b->claimed = b->done = false;
        spare.push_back(std::move(b));
        return 0;
    };

    if (!out.Report(0.0)) return CAsciiFile::kErrCancelled;
    const std::size_t inFlight = threads > 1 ? 8 * threads : 1;
    std::int32_t result = 0;
    while (result == 0) {
        if (!end) {
            std::unique_ptr<RowBlock> b;
            if (!spare.empty()) {
                b = std::move(spare.back());
                spare.pop_back();
            } else {
                b = std::make_unique<RowBlock>();
            }
            fill(*b);
            if (b->rows == 0 && !b->stopped) continue;
            if (threads <= 1) {
                format(*b);
                b->done = true;
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                queue.push_back(std::move(b));
            }
            changed.notify_all();
        }
        if (queue.empty()) break;
        while (result == 0 && !queue.empty() && (queue.size() >= inFlight || end)) result = writeOldest();
        if (end && queue.empty()) break;
    }
    if (result == 0 && out.failed) result = CAsciiFile::kErrWrite;
    {
        std::lock_guard<std::mutex> lock(mutex);
        quit = true;
    }
    changed.notify_all();
    for (std::thread& t : workers) t.join();
    workers.clear();
    if (error) std::rethrow_exception(error);
    return result;
}

// Tells the progress of the layouts written in one pass, every so many rows: false when it cancels. The
// progress is the share of the samples the rows took: channels of different rates share rows, so the
// rows end short of their bound.
class RowProgress {
public:
    RowProgress(const Output& out, const CTVRRowWalk& walk)
        : m_out(out), m_walk(walk), m_bound(static_cast<double>(std::max<std::uint64_t>(walk.GetBound(), 1)))
    {
    }
    // After each row the walk found; tells the share the rows before it took.
    bool Step()
    {
        const std::uint64_t before = m_before;
        m_before = m_walk.GetPassed();
        if (m_rows++ % kEvery != 0) return true;
        return m_out.Report(static_cast<double>(before) / m_bound);
    }

private:
    static constexpr std::uint64_t kEvery = 65536;
    const Output& m_out;
    const CTVRRowWalk& m_walk;
    double m_bound;
    std::uint64_t m_rows = 0;
    std::uint64_t m_before = 0;
};

std::int32_t Cancelled(Output& out)
{
    const std::int32_t written = out.Finish();
    return written != 0 ? written : CAsciiFile::kErrCancelled;
}

// Ends a writer whose merged axis would exceed the load budget.
std::int32_t TooLarge(Output& out)
{
    const std::int32_t written = out.Finish();
    return written != 0 ? written : CAsciiFile::kErrTooLarge;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// layouts 1 and 2

std::int32_t CAsciiFile::WriteCsvTime(const CTVRChannelList& channels, const CAsciiOptions& options)
{
    Job job;
    std::int32_t begun = 0;
    if (!BeginJob(job, channels, options, begun)) return begun;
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
            out.Field(options.TimeColumnTitle, sep);
        PutNameCells(out, job, sep);
        out.EndLine();
        if (twoColumns) out.Put(sep);
        PutUnitCells(out, job, sep);
        out.EndLine();
    }

    if (!BuildAxis(job, true, true)) return TooLarge(out);
    PrepareRows(job, true, 0);
    struct Layout {
        const Job& job;
        char sep;
        char timeSep;
        std::int32_t extraSource = CTVRRowWalk::kNoSource;
        bool InRange(RowTools& tools, double pos) const
        {
            const CTVRTime t = tools.clock.At(pos);
            const bool inside = t.days > 1e-5 && t.days < kMaxRowDay - 1e-5;
            return inside || !(t < CTVRTime(0.0) || t > CTVRTime(kMaxRowDay));
        }
        void Row(Output& o, RowTools& tools, double pos, const CTVRRowKey& key,
                 const std::uint32_t* samples) const
        {
            const SplitTime split = tools.texts.At(key, job.timeDecimals);
            PutRowTime(o, split, timeSep, job.marker, tools.dates, tools.seconds);
            PutCellsOfRow(o, job, sep, pos, samples, tools.cursors.data());
            o.EndLine();
        }
    };
    const Layout layout{job, sep, twoColumns ? sep : ' '};
    const std::int32_t rows = WriteRowBlocks(out, job, layout, Cursor(), kErrRowTimeRange);
    const std::int32_t written = out.Finish();
    return written != 0 ? written : rows;
}

// ---------------------------------------------------------------------------------------------------
// layout 7

std::int32_t CAsciiFile::WriteCsvSeconds(const CTVRChannelList& channels, const CAsciiOptions& options,
                                         const CTVRChannel* xChannel)
{
    Job job;
    std::int32_t begun = 0;
    if (!BeginJob(job, channels, options, begun)) return begun;
    if (xChannel != nullptr && !job.LockChannel(xChannel)) return kErrLocked;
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
        CTVRTime first = FirstSampleTime(job);
        first.NormalizeFraction();
        SplitTime split;
        split.time = first;
        split.time.frac = 0.0;
        DateCache dates;
        out.Put(dates.Get(split.time));
        out.Put(sep);
        PutTimeOfDay(out, split, job.marker, false);
        out.EndLine();

        const bool anyGroup = std::any_of(job.columns.begin(), job.columns.end(),
                                          [](const Column& c) { return !c.ch->m_group.IsEmpty(); });
        if (anyGroup) {
            out.Field(xGroup, sep);
            PutGroupCells(out, job, sep);
            out.EndLine();
        }
        out.Field(xName, sep);
        PutNameCells(out, job, sep);
        out.EndLine();
        out.Field(UnitCell(xChannel != nullptr ? xChannel->m_unit : XUnit(job)), sep);
        PutUnitCells(out, job, sep);
        out.EndLine();
    }

    if (!BuildAxis(job, false)) return TooLarge(out);
    // Positions a fraction of a microsecond apart would repeat row after row with the value decimals:
    // they get as many as tell them apart, while everything slower keeps its layout to the byte.
    constexpr std::int32_t kMicroseconds = 6;
    const std::int32_t apart = job.axis.DecimalsTellingSamplesApart(kMicroseconds);
    if (xChannel == nullptr && apart > kMicroseconds && apart > job.rowDecimals) {
        job.rowDecimals = apart;
        if (!BuildAxis(job, false)) return TooLarge(out);
    }
    PrepareRows(job, true, 0);
    // The X cell: the X channel as it is written (averaged with the others), its own sample where it
    // has one on the row; a channel from outside the list is interpolated.
    Column* xColumn = nullptr;
    for (Column& c : job.columns) {
        if (xChannel != nullptr && c.given == xChannel) {
            xColumn = &c;
            break;
        }
    }
    Cursor xCursor;
    xCursor.Reset(xColumn != nullptr ? xColumn->ch : xChannel);
    struct Layout {
        const Job& job;
        char sep;
        bool withX;
        std::int32_t extraSource;
        bool InRange(RowTools&, double) const { return true; }
        void Row(Output& o, RowTools& tools, double pos, const CTVRRowKey& key,
                 const std::uint32_t* samples) const
        {
            if (!withX) {
                PutKeyNumber(o, key, job.rowDecimals, job.marker);
            } else {
                const std::uint32_t i = samples[job.live.size()];
                const bool own = i != CTVRRowWalk::kNone && tools.xCursor.IsValid(i);
                o.Fixed(own ? tools.xCursor.SampleValue(i) : tools.xCursor.ValueAt(pos, false),
                        job.valueDecimals, job.marker);
            }
            PutCellsOfRow(o, job, sep, pos, samples, tools.cursors.data());
            o.EndLine();
        }
    };
    const Layout layout{job, sep, xChannel != nullptr,
                        xColumn != nullptr ? xColumn->source : CTVRRowWalk::kNoSource};
    const std::int32_t rows = WriteRowBlocks(out, job, layout, xCursor, 0);
    const std::int32_t written = out.Finish();
    return written != 0 ? written : rows;
}

// ---------------------------------------------------------------------------------------------------
// layout 3

std::int32_t CAsciiFile::WriteText(const CTVRChannelList& channels, const CAsciiOptions& options)
{
    Job job;
    std::int32_t begun = 0;
    if (!BeginJob(job, channels, options, begun)) return begun;
    NoteFlags(job, false);
    AverageColumns(job, false);
    if (!FinishPreparation(job, job.timeDecimals)) return 0;

    Output out(*this);
    std::int16_t year = 0;
    std::int16_t month = 0;
    std::int16_t day = 0;
    CTVRTime::DaysToDate(FirstSampleTime(job).days, &year, &month, &day);
    out.TwoDigits(month);
    out.Put('-');
    out.TwoDigits(day);
    out.Put('-');
    out.Integer(year);
    out.EndLine();

    if (!BuildAxis(job, true, true)) return TooLarge(out);
    const auto width = static_cast<std::size_t>(options.GetFieldLength());
    PrepareRows(job, false, width);
    char number[Output::kNumberRoom];
    KeyClock texts(job.start);
    RowProgress progress(out, job.axis);
    for (double pos = 0.0; !out.failed && job.axis.Next(pos);) {
        if (!progress.Step()) return Cancelled(out);
        if (!EvaluateRow(job)) continue;
        const SplitTime split = texts.At(job.axis.Key(), job.timeDecimals);
        PutTimeOfDay(out, split, job.marker, true);
        out.EndLine();
        for (const Job::RowPart& part : job.parts) {
            if (part.column == nullptr) {
                out.Put(part.cells);
                continue;
            }
            Column& c = *part.column;
            // An absent value keeps its field as blanks, so every value stays in its channel's columns
            // and a reader tells whose it is by where it ends. Without a field length the values touch
            // and nothing can stand for an absent one: such rows cannot say whose their values are.
            if (!c.filled) {
                out.Blanks(width);
                continue;
            }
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
    std::int32_t begun = 0;
    if (!BeginJob(job, channels, options, begun)) return begun;

    const char sep = job.separator;
    Output out(*this);
    out.Put(std::string_view("Datei:"));
    out.Put(sep);
    out.Field(GetFileName(), sep);
    out.EndLine();
    out.Put(std::string_view("Messintervall [s]:"));
    out.Put(sep);
    out.Field(job.columns.front().ch->m_infoText, sep);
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

    if (!BuildAxis(job, true, true)) return TooLarge(out);
    PrepareRows(job, true, 0);
    DateCache dates;
    SecondText seconds;
    KeyClock texts(job.start);
    RowProgress progress(out, job.axis);
    for (double pos = 0.0; !out.failed && job.axis.Next(pos);) {
        if (!progress.Step()) return Cancelled(out);
        if (!EvaluateRow(job)) continue;
        const SplitTime split = texts.At(job.axis.Key(), job.timeDecimals);
        PutRowTime(out, split, sep, job.marker, dates, seconds);
        out.Put(sep);
        // The seconds since the start are rounded as the time of day is: both say the row's time.
        PutKeyNumber(out, job.axis.PositionKey(3), 3, job.marker);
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
    std::int32_t begun = 0;
    if (!BeginJob(job, channels, options, begun)) return begun;
    job.separator = '@';
    job.marker = '.';

    Output out(*this);
    // The time column heads its cells with an empty cell, so every name and unit stands above its own
    // values (without it every reader put each name over the column before its values).
    for (const Column& c : job.columns) {
        out.Put('@');
        // Counter channels are marked by the prefix "Z_", which is not part of their name.
        if (IsZName(*c.ch))
            out.Field(c.ch->m_name.View().substr(2), '@');
        else
            out.Field(c.ch->m_name, '@');
    }
    out.EndLine();
    for (const Column& c : job.columns) {
        out.Put('@');
        out.Field(c.ch->m_unit, '@');
    }
    out.EndLine();

    NoteFlags(job, false);
    const auto average = static_cast<std::uint32_t>(job.average);
    for (Column& c : job.columns) {
        const std::uint32_t n = c.ch->GetCount();
        if (n == 0) continue;
        const bool counter = IsZName(*c.ch);
        if (average <= 1 && !counter) continue;
        CTVRChannel& ch = Writable(c);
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

    if (!BuildAxis(job, true)) return TooLarge(out);
    PrepareRows(job, true, 0);
    KeyClock texts(job.start);
    RowProgress progress(out, job.axis);
    for (double pos = 0.0; !out.failed && job.axis.Next(pos);) {
        if (!progress.Step()) return Cancelled(out);
        if (!EvaluateRow(job)) continue;
        const SplitTime split = texts.At(job.axis.Key(), job.timeDecimals);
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
