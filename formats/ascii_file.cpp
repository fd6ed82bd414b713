// CAsciiFile: life cycle, dispatch, default options and the merged axis. The layout writers are in
// ascii_layouts.cpp.
#include "formats/ascii_file.h"

#include "model/row_walk.h"

#include "model/channel.h"
#include "model/channel_read_lock.h"
#include "model/channel_list.h"
#include "model/record.h"
#include "platform/text_codec.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The share of an export's progress that the walk for the time decimals takes, where there is one: it
// visits every row as the writer does, without formatting a cell.
constexpr double kTimeDecimalsWalkShare = 0.15;

// The fewest decimals of the second (at most 6, or what tells a faster channel's samples apart) at which no
// two rows of the export show the same time and every row shows its own time: consecutive rows at least 10^-d
// apart never round to one text, and a row whose time needs more decimals (10 Hz from 23:59:58.95) would
// otherwise be written rounded, half a step away from its samples. The rows are walked at the finest count
// once; nothing is stored per row. On a long recording the walk takes a good part of the export, so report
// (when set) hears about every 64 Ki rows how far it has come, and a false from it ends the walk: then the
// answer is empty.
std::optional<std::int16_t> TimeDecimalsTellingRowsApart(const CTVRChannelList& channels, bool relative,
                                                         const CAsciiFile::ProgressFunction& report)
{
    // Six decimals unless a channel steps finer: then as many as tell its samples apart.
    constexpr std::int32_t kFinest = 6;
    std::vector<const CTVRChannel*> list;
    std::vector<std::unique_ptr<CTVRChannelReadLock>> locks;
    for (std::uint32_t i = 0; i < channels.GetCount(); ++i) {
        const CTVRChannel* ch = channels.GetAt(i);
        // Reading the positions does not change the channel; the lock keeps writers elsewhere out.
        locks.push_back(std::make_unique<CTVRChannelReadLock>(const_cast<CTVRChannel&>(*ch)));
        if (locks.back()->Result() != 0) return kFinest;
        list.push_back(ch);
    }
    CTVRRowWalk walk;
    CTVRTime start;
    if (!walk.Init(list, relative, kFinest, start)) return kFinest;
    const std::int32_t finest = walk.DecimalsTellingSamplesApart(kFinest);
    if (finest != kFinest && !walk.Init(list, relative, finest, start)) return kFinest;
    std::int32_t needed = 0;
    double previous = 0.0;
    bool first = true;
    const double bound = static_cast<double>(std::max<std::uint64_t>(walk.GetBound(), 1));
    std::uint64_t rows = 0;
    for (double pos = 0.0; needed < finest && walk.Next(pos); first = false, previous = pos) {
        if ((++rows & 0xFFFF) == 0 && report && !report(static_cast<double>(walk.GetPassed()) / bound))
            return {};
        // The row's own text at the finest count: the decimals before its trailing zeros are needed.
        std::int32_t own = finest;
        for (std::int64_t units = walk.Key().units; own > 0 && units % 10 == 0; units /= 10) --own;
        needed = std::max(needed, own);
        if (first) continue;
        const double gap = pos - previous;
        // The slack takes the rounding noise of computed positions (0.001 * i) as the step it stands for.
        while (needed < finest && gap < std::pow(10.0, -needed) * (1.0 - 1e-9)) ++needed;
    }
    return static_cast<std::int16_t>(needed);
}

}  // namespace

CAsciiFile::CAsciiFile() : CTVRFile(kModeDisk) { Reset(); }

// The stream base closes a file still open; an atomic replacement never committed is discarded there,
// so an export interrupted by an exception never replaces the user's file.
CAsciiFile::~CAsciiFile() { ReleaseText(); }

void CAsciiFile::Reset()
{
    ReleaseText();
    m_textLength = 0;
    m_readPos = 0;
    m_fileTime = CTVRTime();
    m_textPath.Empty();
    m_headerLength = -1;
    m_analysedLines = 100;
    m_groupLine = m_nameLine = m_unitLine = -1;
    m_directiveLines = 0;
    m_headerLenDirective = kNoDirective;
    m_separatorNamed = 0;
    m_channelCount = 0;
    m_dateTimeColumns = 0;
    m_rowsLeftOut = 0;
    m_rowsLeftOutByTime = false;
    m_separator = ',';
    m_lineEnd = "\n";
    m_xColumn = -1;
    m_columnKinds.clear();
    m_lines.clear();
    m_hasQuotes = false;
    m_unclosedFrom = 0xFFFFFFFFu;
}

std::int32_t CAsciiFile::Open(const CTVRString& path)
{
    m_writeFailure = 0;
    std::int32_t result = kErrOpen;
    const std::string system = tvr::foundation::ToSystemPath(path);
    struct stat st {};
    const bool exists = !path.IsEmpty() && !system.empty() && stat(system.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        result = kErrOpen;
    } else if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe cannot be replaced by renaming a file over it: it is written directly.
        result = CTVRFile::Open(path, kOpenWrite);
    } else {
        result = OpenAtomic(path);
    }
    if (result != 0) {
        Reset();
        return kErrOpen;
    }
    return 0;
}

std::int32_t CAsciiFile::OpenDescriptor(int descriptor, const CTVRString& name)
{
    m_writeFailure = 0;
    if (CTVRFile::OpenDescriptor(descriptor, name) != 0) {
        Reset();
        return kErrOpen;
    }
    return 0;
}

std::int32_t CAsciiFile::Close()
{
    std::int32_t result = 0;
    if (IsAtomic()) {
        if (m_writeFailure != 0) {
            // Closing without the commit drops the temporary file; the target stays as it was.
            CTVRFile::Close();
            result = m_writeFailure;
        } else {
            result = CommitAtomic();
        }
    } else if (IsOpen()) {
        result = CTVRFile::Close();
        if (result == 0) result = m_writeFailure;
    }
    m_writeFailure = 0;
    Reset();
    return result;
}

std::int32_t CAsciiFile::OpenMemory()
{
    m_writeFailure = 0;
    if (OpenMemoryWrite() != 0) {
        Reset();
        return kErrOpen;
    }
    return 0;
}

std::int32_t CAsciiFile::GetBuffer(CTVRByteBuffer& buffer) const { return CTVRFile::GetBuffer(buffer); }

bool CAsciiFile::WriteBytes(const char* data, std::size_t n)
{
    // Exported text is UTF-8, as every editor and spreadsheet of the platform reads a text file without
    // a byte order mark; the program's Windows-1252 text is converted here, where every byte of every
    // layout passes. Windows-1252 has one byte per character, so a piece may end anywhere.
    const bool ascii =
        std::all_of(data, data + n, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        const std::string utf8 = tvr::platform::Cp1252ToUtf8(std::string_view(data, n));
        return WriteRaw(utf8.data(), utf8.size());
    }
    return WriteRaw(data, n);
}

bool CAsciiFile::WriteRaw(const char* data, std::size_t n)
{
    while (n > 0) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(n, 1u << 30));
        if (Write(data, chunk) != chunk) return false;
        data += chunk;
        n -= chunk;
    }
    return true;
}

std::int32_t CAsciiFile::FlushStream()
{
    if (GetMode() == kModeDisk && m_file != nullptr && std::fflush(m_file) != 0) {
        NoteSystemError();
        return kErrWrite;
    }
    if (GetMode() == kModeDisk && HasWriteError()) return kErrWrite;
    return 0;
}

std::int32_t CAsciiFile::CheckWritable() const
{
    if (!IsOpen()) return kErrNotOpen;
    if (GetOpenMode() != kOpenWrite) return kErrNotWritable;
    return 0;
}

std::int32_t CAsciiFile::NoteResult(std::int32_t result)
{
    if (result != 0 && m_writeFailure == 0) m_writeFailure = result;
    return result;
}

std::int32_t CAsciiFile::Dispatch(const CTVRChannelList& channels, const CAsciiOptions& given,
                                  const CTVRChannel* xChannel, const CTVRVariables* variables)
{
    CAsciiOptions chosen;
    // The rows' progress follows the walk that finds the time decimals, as the rest of the job's.
    struct Restore {
        ProgressFunction& slot;
        ProgressFunction saved;
        ~Restore() { slot = std::move(saved); }
    } restore{m_progress, m_progress};
    if (given.FractionTime < 0) {
        const ProgressFunction& outer = restore.saved;
        ProgressFunction walked;
        if (outer) walked = [&outer](double fraction) { return outer(fraction * kTimeDecimalsWalkShare); };
        const std::optional<std::int16_t> decimals =
            TimeDecimalsTellingRowsApart(channels, given.Format != CAsciiOptions::kFormatCsvSeconds, walked);
        if (!decimals) return kErrCancelled;
        chosen = given;
        chosen.FractionTime = *decimals;
        if (outer)
            m_progress = [&outer](double fraction) {
                return outer(kTimeDecimalsWalkShare + (1.0 - kTimeDecimalsWalkShare) * fraction);
            };
    }
    const CAsciiOptions& options = given.FractionTime < 0 ? chosen : given;
    switch (options.Format) {
        case CAsciiOptions::kFormatCsvTime:
        case CAsciiOptions::kFormatCsvDateTime:
        case CAsciiOptions::kFormatCsvSeconds:
            if (variables != nullptr && options.Header) {
                const std::int32_t result = WriteVariables(*variables, options.SaveSeparator);
                if (result != 0) return result;
            }
            if (options.Format == CAsciiOptions::kFormatCsvSeconds)
                return WriteCsvSeconds(channels, options, xChannel);
            return WriteCsvTime(channels, options);
        case CAsciiOptions::kFormatText:
            return WriteText(channels, options);
        case CAsciiOptions::kFormatHeaderBlock:
            return WriteHeaderBlock(channels, options);
        case CAsciiOptions::kFormatBData:
            return WriteBData(channels, options);
        default:
            return kErrNoLayout;
    }
}

std::int32_t CAsciiFile::WriteRecord(const CTVRRecord& record, const CAsciiOptions& options,
                                     const CTVRChannel* xChannel)
{
    const std::int32_t check = CheckWritable();
    if (check != 0) return check;
    try {
        return NoteResult(Dispatch(record.GetChannels(), options, xChannel, &record.GetVariables()));
    } catch (...) {
        // Whatever the caller does with the exception, the half-written export is not committed.
        NoteResult(kErrWrite);
        throw;
    }
}

std::int32_t CAsciiFile::WriteChannels(const CTVRChannelList& channels, const CAsciiOptions& options,
                                       const CTVRChannel* xChannel)
{
    const std::int32_t check = CheckWritable();
    if (check != 0) return check;
    try {
        return NoteResult(Dispatch(channels, options, xChannel, nullptr));
    } catch (...) {
        NoteResult(kErrWrite);
        throw;
    }
}

std::int32_t CAsciiFile::WriteRecordDefault(const CTVRRecord& record)
{
    return WriteChannelsDefault(record.GetChannels());
}

std::int32_t CAsciiFile::WriteChannelsDefault(const CTVRChannelList& channels)
{
    const std::int32_t check = CheckWritable();
    if (check != 0) return check;
    const CTVRChannel* first = channels.GetAt(0);
    if (first == nullptr) return 0;
    CAsciiOptions options;
    const double dx = first->GetXDelta();
    const double span = first->GetXEnd() - first->GetXStart();
    options.FractionTime = dx < 1.0 ? 3 : 0;
    options.SaveSeparator = CAsciiOptions::kSeparatorComma;
    options.FieldLength = 0;
    options.Fraction = 3;
    options.AverageCount = 0;
    options.bMissingValues = 0;
    options.Format =
        dx < 1.0 && span < 1800.0 ? CAsciiOptions::kFormatCsvSeconds : CAsciiOptions::kFormatCsvTime;
    return WriteChannels(channels, options, nullptr);
}

std::int32_t CAsciiFile::WriteVariables(const CTVRVariables& variables, std::int32_t saveSeparator)
{
    (void)variables;
    (void)saveSeparator;
    return 0;
}

void CAsciiFile::BuildTimeAxis(const CTVRChannelList& channels, CTVRChannel& axis, CTVRTime& start,
                               bool relative, std::int32_t decimals)
{
    axis.Clear();
    std::vector<const CTVRChannel*> list;
    for (std::uint32_t i = 0; i < channels.GetCount(); ++i) list.push_back(channels.GetAt(i));
    CTVRRowWalk walk;
    if (!walk.Init(list, relative, decimals, start) || walk.GetBound() == 0) return;
    double* p = axis.BeginAppend(static_cast<std::uint32_t>(walk.GetBound()));
    std::uint32_t n = 0;
    for (double pos = 0.0; walk.Next(pos);) p[n++] = pos;
    axis.CommitAppend(n);
}
