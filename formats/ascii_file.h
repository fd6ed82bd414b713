// CAsciiFile: the ASCII/CSV measurement file. The export writes a record's channels in one of six
// layouts (CAsciiOptions::Format):
//   1 CSV, date and time in two columns     2 CSV, date and time in one column
//   3 fixed-width text                       4 header block
//   5 '@'-separated block data               7 CSV with the relative x position
// Every layout turns channels of different x-types, steps, lengths and start times into rows over one
// merged, ascending axis of sample positions (BuildTimeAxis): every sample stands once, on a row whose
// time text is its own time rounded to the decimals written; samples of different channels with the
// same text share a row. Lines end with "\r\n"; nothing is quoted,
// so names, units and value texts are written byte for byte as they are.
//
// Writing to disk is atomic: Open writes to an anonymous file in the target's folder (CTVRFile::OpenAtomic),
// and only Close after writers that all succeeded puts it in place of the target. A failed export (a write
// error, a full disk, a row time out of range, a layout that is not written) leaves the old file as it was. A
// CAsciiFile destroyed without Close abandons its export. Targets that are not regular files (a device, a
// pipe) are written directly.
//
// Numbers carry exactly the decimal marker of the options, whatever the process locale. Dates come from
// the user's time locale (tvr::platform); times of day are 24-hour "hh:mm:ss" in every locale.
//
// The channels are read in place under their data locks for the whole export; only a channel whose
// samples the export must change (an explicit-x channel out of order, averaging, counter differences)
// is copied. Rows come from one forward walk over the merged axis, which is never stored.
//
// Big exports: the rows of layouts 1, 2 and 7 over channels that share one equidistant axis are
// formatted on every core, in blocks whose texts are written in order, byte for byte the text of one
// pass (SetRowWork). A progress function set with SetProgress hears, on the writing thread, how far the
// rows have come and may cancel the export.
//
// Result codes: 0; -1106 a row time of layout 1 or 2 before day 0 or after day 100000; -1107 the merged
// axis would hold more positions than the load budget (tvr::LoadBudgetBytes) allows for; -1108 the
// progress function cancelled the export; -1200 a write,
// flush or close of the file failed; -1201 the file could not be opened; -1204 not open; -1213 open, but
// not for writing; -1214 a layout that is not written; -1304 a channel's data lock was not given.
#pragma once

#include "foundation/byte_buffer.h"
#include "foundation/file.h"
#include "foundation/string.h"
#include "foundation/time.h"
#include "foundation/variable.h"
#include "formats/ascii_options.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CTVRChannel;
class CTVRChannelList;
class CTVRRecord;
class CTVRVariables;

class CAsciiFile : public CTVRFile {
public:
    static constexpr std::int32_t kErrRowTimeRange = -1106;
    static constexpr std::int32_t kErrTooLarge = -1107;
    static constexpr std::int32_t kErrCancelled = -1108;
    static constexpr std::int32_t kErrWrite = -1200;
    static constexpr std::int32_t kErrOpen = -1201;
    static constexpr std::int32_t kErrNotOpen = -1204;
    static constexpr std::int32_t kErrNotWritable = -1213;
    static constexpr std::int32_t kErrNoLayout = -1214;
    static constexpr std::int32_t kErrLocked = -1304;

    // Row times of layouts 1 and 2 must lie within these day counts.
    static constexpr double kMaxRowDay = 100000.0;
    // Output is collected in memory and handed to the stream in pieces of about this size.
    static constexpr std::size_t kFlushSize = 1u << 20;

    // Closed, disk mode, reader state at its defaults.
    CAsciiFile();
    // A disk file still open is closed by the stream base; an export not closed is abandoned.
    ~CAsciiFile();
    CAsciiFile(const CAsciiFile&) = delete;
    CAsciiFile& operator=(const CAsciiFile&) = delete;

    // ---- life cycle ----
    // Restores the reader state to its defaults (the writers keep no state between calls).
    void Reset();
    // Opens path for writing (a new file, or the replacement of an existing one): 0, or -1201 after Reset
    // (also for a directory or a folder that cannot take a new file).
    std::int32_t Open(const CTVRString& path);
    // Writes to an open descriptor (the standard output of a script) as the rows come; `name` is the
    // file name layout 4 states. 0, or -1201 after Reset.
    std::int32_t OpenDescriptor(int descriptor, const CTVRString& name);
    // Finishes the file: on disk, the replacement is committed when every writer succeeded and every
    // write went through, else the target is left untouched. Then Reset. Returns 0; the failure of a
    // writer since Open (its code); or -1200 when writing, flushing, syncing or renaming failed.
    std::int32_t Close();
    // Opens the memory buffer for writing, emptied: 0.
    std::int32_t OpenMemory();
    // Copies what was written to memory: 0.
    std::int32_t GetBuffer(CTVRByteBuffer& buffer) const;

    // ---- export ----
    // Called between pieces of the rows with the fraction of the rows done (0..1); returning false stops
    // the writer with -1108, so Close commits nothing. Empty: no progress is told.
    using ProgressFunction = std::function<bool(double)>;
    void SetProgress(ProgressFunction progress) { m_progress = std::move(progress); }
    // The threads that format the rows of layouts 1, 2 and 7 (0: one per core where the channels share
    // one equidistant axis, else the writing thread alone; 1: the writing thread alone) and the rows of
    // a block (0: the default). The text written is the same whatever they are.
    void SetRowWork(std::size_t threads, std::size_t rowsPerBlock = 0)
    {
        m_rowThreads = threads;
        m_blockRows = rowsPerBlock;
    }

    // Writes the record's channels in the layout of options.Format; xChannel (may be null, not owned) is
    // the curve window's X channel and is used by layout 7 only. Layouts 1, 2 and 7 first run
    // WriteVariables when options.Header is set. The record is not changed.
    std::int32_t WriteRecord(const CTVRRecord& record, const CAsciiOptions& options,
                             const CTVRChannel* xChannel = nullptr);
    // The same for a bare channel list, without the variables hook.
    std::int32_t WriteChannels(const CTVRChannelList& channels, const CAsciiOptions& options,
                               const CTVRChannel* xChannel = nullptr);
    // WriteChannelsDefault on the record's channels.
    std::int32_t WriteRecordDefault(const CTVRRecord& record);
    // Writes with default options adapted to the first channel: fast channels (step below 1 s) get 3
    // decimals of the second, and layout 7 when they span less than 1800 s, else layout 1.
    std::int32_t WriteChannelsDefault(const CTVRChannelList& channels);
    // Hook run before the header of layouts 1, 2 and 7: this program writes no variables section. 0.
    std::int32_t WriteVariables(const CTVRVariables& variables, std::int32_t saveSeparator);

    // ---- the writers of the single layouts (no open-state checks; WriteChannels dispatches) ----
    // Layouts 1 and 2 (options.Format tells which).
    std::int32_t WriteCsvTime(const CTVRChannelList& channels, const CAsciiOptions& options);
    // Layout 7.
    std::int32_t WriteCsvSeconds(const CTVRChannelList& channels, const CAsciiOptions& options,
                                 const CTVRChannel* xChannel);
    // Layout 3.
    std::int32_t WriteText(const CTVRChannelList& channels, const CAsciiOptions& options);
    // Layout 4.
    std::int32_t WriteHeaderBlock(const CTVRChannelList& channels, const CAsciiOptions& options);
    // Layout 5.
    std::int32_t WriteBData(const CTVRChannelList& channels, const CAsciiOptions& options);

    // ---- the merged axis ----
    // The positions of the rows into axis (its values, XT): the channels' sample positions, those whose
    // texts with `decimals` decimals are the same sharing rows, one row per sample of a channel
    // (model/row_walk.h); each row at the position of its earliest sample. start becomes the
    // earliest first-sample time (day 0 when no channel has samples). With relative, every channel's
    // positions are moved by its start time minus start, so the axis counts seconds from start, and the
    // texts are times of day (the whole second without decimals); without it they stay relative to each
    // channel's own start and the texts are the positions rounded. Linear in the total number of
    // samples. The axis stays empty when it would exceed the load budget. The writers walk the same rows
    // without storing them.
    static void BuildTimeAxis(const CTVRChannelList& channels, CTVRChannel& axis, CTVRTime& start,
                              bool relative, std::int32_t decimals);

    // ---- ASCII import (reader state and readers; ascii_import*.cpp) ----
    // The import reads column text files with a free header: the layouts written above and others,
    // separated by ',', ';', tab, '@' or blanks. The whole text is held in memory; every read analyses
    // it from the start (line end, header length, separator, special formats), so the readers may run
    // in any order and repeatedly. Numbers are read without the process locale.
    //
    // Hostile text is bounded: more than kMaxColumns fields in a line, a line longer than
    // kMaxLineLength, a header length beyond the text, or no line feed at all give -1218; a file of
    // 4 GiB or more cannot be read (-1201).
    // A progress function set with SetProgress hears, on the reading thread, the fraction of the text
    // read (from 0 on, about every kReportBytes); returning false ends ReadChannels and ReadRecord with
    // -1108 and an empty list.
    static constexpr std::uint32_t kReportBytes = 1u << 20;
    static constexpr std::int32_t kErrEndOfData = -1205;
    static constexpr std::int32_t kErrNoData = -1218;
    // A fixed-width text (layout 3) whose values cannot be placed in their channels for certain: rows
    // of different numbers of values, or whole numbers that may touch. Nothing of it is read.
    static constexpr std::int32_t kErrUnplaceable = -1219;
    static constexpr std::int32_t kMaxColumns = 32767;
    static constexpr std::uint32_t kMaxLineLength = 16u << 20;
    // The most lines the analysis looks at where the first ones hold no rows of numbers.
    static constexpr std::int64_t kMaxAnalysedLines = 25600;
    // Detected special formats.
    static constexpr std::int32_t kDetectedPlain = 0;
    static constexpr std::int32_t kDetectedIdent = 6;
    static constexpr std::int32_t kDetectedDasylab = 8;
    static constexpr std::int32_t kDetectedBand = 9;
    static constexpr std::int32_t kDetectedRunTime = 10;
    static constexpr std::int32_t kDetectedSource = 11;
    // Layout 3 of the export: a date line, then per row a time-of-day line and a line of values.
    static constexpr std::int32_t kDetectedTextLayout = 3;
    // Column kinds.
    static constexpr std::int16_t kColumnUnknown = -1;
    static constexpr std::int16_t kColumnDateTime = 1;
    static constexpr std::int16_t kColumnText = 3;
    static constexpr std::int16_t kColumnLink = 4;

    // Reads the whole disk file into the text and keeps its last-write time: 0, or -1201 (after Reset)
    // when it cannot be opened or read, or holds 4 GiB or more. Its pass over the file is told to the
    // progress function as the reads are, and ends with -1108 (after Reset) where that returns false.
    std::int32_t OpenRead(const CTVRString& path);
    // Takes a copy of text as the text to read: 0, or the stream's failure.
    std::int32_t SetText(const CTVRByteBuffer& text);
    // Resets the record (display settings not kept), reads its channels and variables, and names it
    // after the file OpenRead read (no name for a text given by SetText): 0 or the first failure.
    std::int32_t ReadRecord(CTVRRecord& record, const CAsciiOptions* options);
    // Empties the list, then analyses the text, reads the data columns as channels and the header rows
    // as their names, units and groups; removes channels without samples (options null or RemoveEmpty),
    // converts what it can to equidistant channels and makes the names unique. 0 or the first failure
    // (-1204 with no text, -1218, -1219; what was read before it stays).
    std::int32_t ReadChannels(CTVRChannelList& list, const CAsciiOptions* options);
    // Empties the list, analyses the text and reads the header's "name: value" lines as variables and
    // the rest of the header as the (hidden) comment. 0, -1204 or -1218.
    std::int32_t ReadVariables(CTVRVariables& variables, const CAsciiOptions* options);

    // What the analysis makes of a text's layout, for a user to confirm where the text leaves it open.
    struct TextLayout {
        char separator = ',';
        std::int32_t headerLines = 0;
        // The decimal mark the numbers are read with (CAsciiOptions::kDecimalAuto when the text has no
        // number a point and a comma would read differently).
        std::int32_t decimalMark = CAsciiOptions::kDecimalAuto;
        // False when the separator chosen does not clearly read the data rows as columns of numbers
        // better than another separator would, or when numbers such as "1,234" read differently with a
        // point and with a comma as the decimal mark.
        bool certain = true;
        // The separator whose columns hold the most numbers (the separator chosen where none holds
        // more): the one to offer where the layout is not certain.
        char proposed = ',';
        // The header lines with every digit as '#', and the data rows' field count: texts written by one
        // program in one layout share it, whatever their values and dates.
        std::string signature;
        // The first rows as the import splits them (header lines, then data rows), fields without quotes.
        std::vector<std::vector<std::string>> rows;
    };
    // Analyses the text under options (may be null) and describes its layout with up to dataRows data
    // rows: 0, or the analysis' failure.
    std::int32_t DescribeLayout(const CAsciiOptions* options, TextLayout& layout, std::int32_t dataRows = 8);

    // Line and field readers on the text from the read position. 0, or -1205 when the text ended before
    // a line end (the characters read are kept). ReadField splits at the separator (with the blank as
    // separator, blanks before a field are skipped) and sets endOfLine at the line end and at the end
    // of the text.
    std::int32_t ReadLine(CTVRString& line);
    std::int32_t ReadField(CTVRString& field, bool& endOfLine);
    // Moves the read position (0 .. text length).
    void SetReadPosition(std::uint32_t position);

    // The analysis run before every read: line end, directive lines, header length, separator, and
    // (when format is 0 on entry) the special format. 0 or -1218.
    std::int32_t AnalyseText(std::int32_t& format, const CAsciiOptions* options);
    // AnalyseText over at least `lines` lines.
    std::int32_t AnalyseLines(std::int32_t& format, const CAsciiOptions* options, std::int64_t lines);
    // Whether most data lines of the analysed ones hold numbers, dates or missing values in at least half
    // of their fields, as the separator splits them.
    bool DataLinesHoldNumbers();
    // Whether a cell of a data line reads as a number or a missing value, or (with `dates`) as a date or a
    // time of day.
    static bool IsNumberCell(std::string_view cell, bool dates);
    // How the analysed data lines read when split at `separator`: -1 unless every line has as many
    // fields, at least two, and at least half of the cells are numbers (for the blank, numbers only: a
    // date and its time of day stand apart by one; for the others, dates and times too, but no field of
    // numbers apart such as "0 1" of a blank-separated line cut at its decimal comma); else the share of
    // the cells that are numbers, with the fields of a line in fieldCount.
    double ColumnShare(char separator, std::int32_t& fieldCount);
    // The special format of the analysed lines (one of the kDetected... codes).
    std::int32_t DetectFormat();
    // The header lines holding groups, names and units (-1 none), by their scores, the directives and
    // the special format; fieldCount is the reference field count.
    void ScoreHeaderLines(std::int32_t format, const CAsciiOptions* options, std::int32_t fieldCount,
                          std::int32_t& groupLine, std::int32_t& nameLine, std::int32_t& unitLine);
    // Names, units and groups of the channels read by ReadData from the header rows; a date and time in
    // the other header lines becomes the start time when the data held none. 0.
    std::int32_t ReadHeaderRows(CTVRChannelList& list, std::int32_t format, const CAsciiOptions* options);
    // The data columns into channels (numbers, value texts, links, date and time columns). 0, or -1218
    // when no channel resulted or the text breaks a bound.
    std::int32_t ReadData(CTVRChannelList& list, std::int32_t format, const CAsciiOptions* options);
    // The header lines as variables and comment. 0.
    std::int32_t ReadHeaderVariables(CTVRVariables& variables, std::int32_t format,
                                     const CAsciiOptions* options);

    // A number text: decimal commas, thousands points ("1.234.567"), blanks and quotes, TRUE and FALSE,
    // and everything strtod reads in the "C" locale (a leading '+', hex forms, INF, NAN); the whole text
    // must be used. value is 0 when it is none.
    static bool ParseNumber(const CTVRString& text, double& value);
    static bool ParseNumber(const char* text, std::size_t length, double& value);
    // The same with a decimal mark given (CAsciiOptions::kDecimalPoint or kDecimalComma: the other mark
    // groups thousands and is left out; kDecimalAuto as above).
    static bool ParseNumber(const char* text, std::size_t length, double& value, std::int32_t decimalMark);
    // The same test without the thousands rule and without the value.
    static bool IsNumber(const CTVRString& text);
    // True for a text of blanks and tabs only (an empty text too).
    static bool IsBlankLine(const CTVRString& text);
    // A cell that other programs write for a value they do not have ("nan", "NaN", "-inf", "NA", "#N/A",
    // "null", pandas' "NaT" and their kin, in any case): read as an empty cell, never as a number or a text.
    static bool IsMissingValue(const char* text, std::size_t length);
    // The numbers of a date or time text, each appended at x to the next channel of components from
    // index first on (created as needed, at most 10 per text). Returns the index after the last one.
    static std::int32_t SplitDateTimeText(const CTVRString& text, double x, CTVRChannelList& components,
                                          std::int32_t first = 0);
    // The numbers of a date or time text as SplitDateTimeText takes them (at most kMaxDateTimeNumbers).
    static std::int32_t DateTimeNumbers(const char* text, std::size_t length, double* numbers);
    static constexpr std::int32_t kMaxDateTimeNumbers = 10;
    // Every non-digit character that follows a digit, in order, in the first 256 characters of text,
    // and a terminating zero.
    static CTVRString GetSeparators(const CTVRString& text);
    // Rates the components as year, month, day, hour, minute and second and turns them into an explicit-x
    // axis of seconds from start (x of each row as in the components). reference gives the year, month
    // and day a text leaves out. A component's channel number names the column its numbers stand in; a
    // row without the first number of a column or without a number of the date has no time and is left
    // out of the axis. 0, or -1218 without components or without a row that has a time.
    static std::int32_t ResolveDateTime(const CTVRChannelList& components, const CTVRString& separators,
                                        std::int32_t dateFormat, const CTVRTime& reference, CTVRChannel& axis,
                                        CTVRTime& start);
    // Which date and time number (-1 none) is the year, month, day, hour, minute and second, rated by
    // the numbers' largest values, the separators between them and the date order (ResolveDateTime).
    using DateTimeKinds = std::array<std::int32_t, 6>;
    static DateTimeKinds AssignDateTimeKinds(const double* maxima, std::int32_t count,
                                             const CTVRString& separators, std::int32_t dateFormat);
    // A row's year, month, day, hour, minute and second as seconds from the first row's time (the start,
    // set by the first row given): the sum ResolveDateTime makes of each row.
    struct DateTimeClock {
        explicit DateTimeClock(const CTVRTime& reference);
        double Seconds(double year, double month, double day, double hour, double minute, double second);
        std::int16_t refYear = 0, refMonth = 0, refDay = 0;  // what a text leaves out
        CTVRTime start;
        bool begun = false;     // start is set
        bool dayKnown = false;  // dayOffset holds for lastYear, lastMonth, lastDay
        CTVRTime dayStart;
        double dayOffset = 0.0, lastYear = 0.0, lastMonth = 0.0, lastDay = 0.0;
    };
    // Times of day without a date, as seconds of the rows (all on one day), run on over midnight: a
    // logger's rows cross it forwards, or backwards where the file was written latest first.
    static void RunOverMidnight(double* seconds, std::uint32_t n);
    // "2026-01-05T10:00:00" (ISO 8601) with a blank for its 'T', as the date rules read a date and time.
    static void SeparateIsoDateAndTime(CTVRString& text);
    // Two-digit years to four digits, by the wrap of the sequence or else by the reference year.
    static void ExpandTwoDigitYears(CTVRChannel& years, double reference);
    // "name [unit]" into its parts (to the end when ']' is missing).
    static void SplitNameUnit(const CTVRString& field, CTVRString& name, CTVRString& unit);
    // The text without its '[' and ']'.
    static CTVRString StripBrackets(const CTVRString& text);

    // Reader state.
    std::uint32_t GetTextLength() const { return m_textLength; }
    std::int32_t GetHeaderLength() const { return m_headerLength; }
    std::int32_t GetAnalysedLines() const { return m_analysedLines; }
    std::int32_t GetDirectiveLines() const { return m_directiveLines; }
    std::int32_t GetChannelCount() const { return m_channelCount; }
    std::int32_t GetDateTimeColumns() const { return m_dateTimeColumns; }
    char GetSeparator() const { return m_separator; }
    const CTVRString& GetLineEnd() const { return m_lineEnd; }
    std::int32_t GetXColumn() const { return m_xColumn; }
    // True when the last read's data rows were read by the worker threads (SetRowWork), false when the
    // reading thread read them alone.
    bool RowsReadByWorkers() const { return m_rowsByWorkers; }
    // The data rows of the last read whose values have no place on the X axis and are left out of every
    // channel: rows without their time where the times make the axis (RowsLeftOutLackTime), else rows
    // without a value in the column that became the X axis.
    std::uint32_t GetRowsLeftOut() const { return m_rowsLeftOut; }
    bool RowsLeftOutLackTime() const { return m_rowsLeftOutByTime; }
    // The last-write time of the file read (the start of channels that get no date from the text).
    const CTVRTime& GetTextFileTime() const { return m_fileTime; }
    // ---- end of ASCII import ----

    // The export's output buffer, defined with the writers.
    struct Output;

private:
    // Hands n bytes of the program's text to the stream as UTF-8; false when it took fewer.
    bool WriteBytes(const char* data, std::size_t n);
    bool WriteRaw(const char* data, std::size_t n);
    // Pushes the stream's own buffer to the system: 0, or -1200 when that failed or a write failed before.
    std::int32_t FlushStream();
    // Checks the stream before a write: 0, -1204 or -1213.
    std::int32_t CheckWritable() const;
    // Remembers the first failed writer so that Close does not commit its output; returns result.
    std::int32_t NoteResult(std::int32_t result);
    std::int32_t Dispatch(const CTVRChannelList& channels, const CAsciiOptions& options,
                          const CTVRChannel* xChannel, const CTVRVariables* variables);

    std::int32_t m_writeFailure = 0;  // first failure of a writer since Open, 0 when none
    ProgressFunction m_progress;
    std::size_t m_rowThreads = 0;
    std::size_t m_blockRows = 0;

    // ---- ASCII import state ----
    // What the analysis measured of one line.
    struct AnalysedLine {
        std::uint32_t start = 0;  // offset in the text
        std::uint32_t length = 0;
        bool directive = false;
        std::int32_t letters = 0, digits = 0, tabs = 0, blanks = 0, points = 0, commas = 0, semicolons = 0,
                     ats = 0;
        double distance = 0.0;  // character distance to the next line
    };
    // The fields of one line, split at the separator as ReadField splits them.
    std::int32_t SplitLine(std::uint32_t start, std::vector<std::pair<std::uint32_t, std::uint32_t>>& fields,
                           std::uint32_t& next) const;
    // The end of the record that starts at start: the first line end outside a quoted field. next
    // becomes the start of the following record (the text length when the text ends first).
    std::uint32_t RecordEnd(std::uint32_t start, std::uint32_t& next) const;
    // The text of a field as it was meant: a field in double quotes without them ("" for one quote),
    // copied into scratch; any other field as it stands.
    std::string_view FieldText(std::uint32_t offset, std::uint32_t length, std::string& scratch) const;
    // The date (and time) a header line gives ("Datum: 5. März 2026"); day 0 when none does.
    CTVRTime HeaderDate(const CAsciiOptions& options);
    CTVRString LineText(std::int32_t line) const;
    std::int32_t BeginRead();
    std::int32_t ReadChannelsFrom(CTVRChannelList& list, const CAsciiOptions* options);
    std::int32_t FirstDataFieldCount();

    // The text read: m_data points into m_text (SetText, UTF-16 files) or into a read-only map of the
    // file (OpenRead), whose pages from m_mappedFrom on are the file's own and are let go behind the
    // read (ReleaseBehind), so a big file is never held whole.
    struct TextMap;
    friend struct TextMap;
    struct ParallelRead;
    friend struct ParallelRead;
    void ReleaseText();
    // Lets go of the file's pages of text[from, to) (a read past them finds them again in the file).
    void ReleaseBehind(std::uint32_t from, std::uint32_t to) const;
    std::int32_t ReadTextLayout(CTVRChannelList& list, const CAsciiOptions& options);
    // Tells the progress function how far the read of the rows has come, never less than it was told
    // before: a pass over the rows begun again (the threads' read gave way to another) goes on from where
    // the last pass stood, over what is left. The answer of the progress function (true without one).
    bool TellProgress(double fraction);
    // A new pass over the rows begins (BeginRows: the first of a read).
    void BeginRows(bool first);
    const char* m_data = nullptr;
    void* m_map = nullptr;
    std::size_t m_mapLength = 0;
    std::uint32_t m_mappedFrom = 0xFFFFFFFFu;
    std::uint64_t m_lineFeeds = 0;   // '\n' in the whole text
    bool m_hasZero = false;          // a zero byte somewhere: no text file
    std::int32_t m_decimalMark = 0;  // CAsciiOptions::kDecimal... of the read
    bool m_rowsByWorkers = false;
    double m_progressFrom = 0.0;  // where the bar stood when this pass over the rows began
    double m_progressTold = 0.0;  // the most told so far in this read
    CTVRByteBuffer m_text;
    std::uint32_t m_textLength = 0;
    std::uint32_t m_readPos = 0;
    CTVRTime m_fileTime;
    CTVRString m_textPath;  // the file OpenRead read; empty for SetText
    std::int32_t m_headerLength = -1;
    std::int32_t m_analysedLines = 100;
    std::int32_t m_groupLine = -1;
    std::int32_t m_nameLine = -1;
    std::int32_t m_unitLine = -1;
    std::int32_t m_directiveLines = 0;
    static constexpr std::int32_t kNoDirective = -2147483647 - 1;
    std::int32_t m_headerLenDirective = kNoDirective;  // n of "@Headerlen:"
    char m_separatorNamed = 0;                         // of a first line "sep=;", as spreadsheets write it
    std::int32_t m_channelCount = 0;
    std::int32_t m_dateTimeColumns = 0;
    std::uint32_t m_rowsLeftOut = 0;
    bool m_rowsLeftOutByTime = false;
    char m_separator = ',';
    CTVRString m_lineEnd = "\n";
    std::int32_t m_xColumn = -1;
    std::vector<std::int16_t> m_columnKinds;
    std::vector<AnalysedLine> m_lines;
    bool m_hasQuotes = false;  // the text holds a double quote: fields may be quoted
    // From this offset on an opening quote is a plain character: a quote found open to the end of the
    // text once is never searched to the end again (a text of such quotes would take quadratic time).
    mutable std::uint32_t m_unclosedFrom = 0xFFFFFFFFu;
};
