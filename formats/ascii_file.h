// CAsciiFile: the ASCII/CSV measurement file. The export writes a record's channels in one of six
// layouts (CAsciiOptions::Format):
//   1 CSV, date and time in two columns     2 CSV, date and time in one column
//   3 fixed-width text                       4 header block
//   5 '@'-separated block data               7 CSV with the relative x position
// Every layout turns channels of different x-types, steps, lengths and start times into rows over one
// merged, ascending axis of sample positions (BuildTimeAxis). Lines end with "\r\n"; nothing is quoted,
// so names, units and value texts are written byte for byte as they are.
//
// Writing to disk is atomic: Open writes to a temporary file in the target's folder, and only Close after
// writers that all succeeded renames it over the target. A failed export (a write error, a full disk, a
// row time out of range, a layout that is not written) leaves the old file as it was. A CAsciiFile
// destroyed without Close abandons its export. Targets that are not regular files (a device, a pipe) are
// written directly.
//
// Numbers carry exactly the decimal marker of the options, whatever the process locale. Dates come from
// the user's time locale (tvr::platform); times of day are 24-hour "hh:mm:ss" in every locale.
//
// The channels are read in place under their data locks for the whole export; only a channel whose
// samples the export must change (an explicit-x channel out of order, averaging, counter differences)
// is copied. Rows come from one forward walk over the merged axis, which is never stored.
//
// Result codes: 0; -1106 a row time of layout 1 or 2 before day 0 or after day 100000; -1107 the merged
// axis would hold more positions than the load budget (tvr::LoadBudgetBytes) allows for; -1200 a write,
// flush or close of the file failed; -1201 the file could not be opened; -1204 not open; -1213 open, but
// not for writing; -1214 a layout that is not written; -1304 a channel's data lock was not given.
#pragma once

#include "foundation/byte_buffer.h"
#include "foundation/file.h"
#include "foundation/string.h"
#include "foundation/time.h"
#include "foundation/variable.h"
#include "formats/ascii_options.h"

#include <cstddef>
#include <cstdint>

class CTVRChannel;
class CTVRChannelList;
class CTVRRecord;

class CAsciiFile : public CTVRFile {
public:
    static constexpr std::int32_t kErrRowTimeRange = -1106;
    static constexpr std::int32_t kErrTooLarge = -1107;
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
    // Finishes the file: on disk, the replacement is committed when every writer succeeded and every
    // write went through, else the target is left untouched. Then Reset. Returns 0; the failure of a
    // writer since Open (its code); or -1200 when writing, flushing, syncing or renaming failed.
    std::int32_t Close();
    // Opens the memory buffer for writing, emptied: 0.
    std::int32_t OpenMemory();
    // Copies what was written to memory: 0.
    std::int32_t GetBuffer(CTVRByteBuffer& buffer) const;

    // ---- export ----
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
    // The ascending union of the channels' sample positions into axis (its values, XT), positions closer
    // than tol to one already taken dropped (earlier channels win); start becomes the earliest
    // first-sample time (day 0 when no channel has samples). With relative, every channel's positions
    // are moved by its start time minus start, so the axis counts seconds from start; without it they
    // stay relative to each channel's own start. Linear in the total number of samples. The axis stays
    // empty when it would exceed the load budget. The writers walk the same axis without storing it
    // (formats/ascii_axis.h).
    static void BuildTimeAxis(const CTVRChannelList& channels, CTVRChannel& axis, CTVRTime& start,
                              bool relative, double tol);

    // ---- ASCII import (reader state and readers) ----
    // Kept free for the ASCII reader.
    // ---- end of ASCII import ----

    // The export's output buffer, defined with the writers.
    struct Output;

private:
    // Hands n bytes to the stream; false when it took fewer.
    bool WriteBytes(const char* data, std::size_t n);
    // Pushes the stream's own buffer to the system: 0, or -1200 when that failed or a write failed before.
    std::int32_t FlushStream();
    // Checks the stream before a write: 0, -1204 or -1213.
    std::int32_t CheckWritable() const;
    // Remembers the first failed writer so that Close does not commit its output; returns result.
    std::int32_t NoteResult(std::int32_t result);
    std::int32_t Dispatch(const CTVRChannelList& channels, const CAsciiOptions& options,
                          const CTVRChannel* xChannel, const CTVRVariables* variables);

    std::int32_t m_writeFailure = 0;  // first failure of a writer since Open, 0 when none
};
