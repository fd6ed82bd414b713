// CAsciiFile: life cycle, dispatch, default options and the merged axis. The layout writers are in
// ascii_layouts.cpp.
#include "formats/ascii_file.h"

#include "model/row_walk.h"

#include "model/channel.h"
#include "model/channel_list.h"
#include "model/record.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

CAsciiFile::CAsciiFile() : CTVRFile(kModeDisk) { Reset(); }

// The stream base closes a file still open; an atomic replacement never committed is discarded there,
// so an export interrupted by an exception never replaces the user's file.
CAsciiFile::~CAsciiFile() = default;

void CAsciiFile::Reset()
{
    m_text = CTVRByteBuffer();
    m_textLength = 0;
    m_readPos = 0;
    m_fileTime = CTVRTime();
    m_textPath.Empty();
    m_headerLength = -1;
    m_analysedLines = 100;
    m_groupLine = m_nameLine = m_unitLine = -1;
    m_directiveLines = 0;
    m_headerLenDirective = kNoDirective;
    m_channelCount = 0;
    m_dateTimeColumns = 0;
    m_separator = ',';
    m_lineEnd = "\n";
    m_xColumn = -1;
    m_columnKinds.clear();
    m_lines.clear();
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
    if (GetMode() == kModeDisk && m_file != nullptr && std::fflush(m_file) != 0) return kErrWrite;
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

std::int32_t CAsciiFile::Dispatch(const CTVRChannelList& channels, const CAsciiOptions& options,
                                  const CTVRChannel* xChannel, const CTVRVariables* variables)
{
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
