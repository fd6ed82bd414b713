// libFuzzer target over the recording reader in memory mode: the whole record load, the headers-only
// pass and the one-channel library reader, then the CSV export of what the load produced. The first
// kOptionBytes bytes of the input choose the export's options; the rest is taken as the blocks after
// the file magic (the target puts the magic in front), so no effort goes into guessing it.
#include "formats/ascii_file.h"
#include "formats/ascii_options.h"
#include "formats/tvd_file.h"

#include "model/channel.h"
#include "model/channel_list.h"
#include "model/load_budget.h"
#include "model/record.h"
#include "foundation/byte_buffer.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kOptionBytes = 4;

// An export has at most as many rows as samples. Exports of more cells (rows times columns) reach no
// code that smaller ones do not, and their text would only cost the fuzzer's time and memory.
constexpr std::uint64_t kMaxExportCells = std::uint64_t{1} << 16;

// Every layout the export writes, in the order the first option byte picks them.
constexpr std::int32_t kLayouts[] = {CAsciiOptions::kFormatCsvTime, CAsciiOptions::kFormatCsvDateTime,
                                     CAsciiOptions::kFormatText,    CAsciiOptions::kFormatHeaderBlock,
                                     CAsciiOptions::kFormatBData,   CAsciiOptions::kFormatCsvSeconds,
                                     CAsciiOptions::kFormatNone};

// The option set of the input's first bytes. Fields are set past their ranges too, as a settings file
// may hold them, so that the clamps are reached.
CAsciiOptions DrawOptions(const std::uint8_t* o)
{
    CAsciiOptions options;
    options.Format = kLayouts[o[0] % (sizeof kLayouts / sizeof kLayouts[0])];
    options.Header = (o[0] >> 3) & 1;
    options.SaveSeparator = (o[0] >> 4) & 3;
    options.SaveDecMarker = (o[0] >> 6) & 1;
    options.AverageCount = o[1] & 7;
    options.bMissingValues = (o[1] >> 3) & 1;
    options.Fraction = static_cast<std::int16_t>(static_cast<std::int8_t>(o[1] & 0xF0) >> 4);
    options.FractionTime = static_cast<std::int16_t>(static_cast<std::int8_t>(o[2]) % 20);
    options.FieldLength = static_cast<std::int16_t>(static_cast<std::int8_t>(o[3]) % 24);
    return options;
}

std::uint64_t SampleCount(const CTVRChannelList& channels)
{
    std::uint64_t n = 0;
    for (std::uint32_t i = 0; i < channels.GetCount(); ++i) n += channels.GetAt(i)->GetCount();
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Runs of invalid or constant samples need no bytes in the file, and a high channel number makes
    // the empty channels below it. Each channel keeps the real sample cap; the load as a whole gets a
    // small budget (some 29 000 samples or 450 channels: every code path is reached with fewer), so such
    // inputs reach the refusal instead of the fuzzer's time and memory. make test-fuzz runs with
    // -malloc_limit_mb far above this budget: a load that allocates beyond its budget fails the run.
    static const bool budgeted = (tvr::SetLoadBudgetBytes(std::uint64_t{1} << 18), true);
    (void)budgeted;
    if (size < kOptionBytes || size > (1u << 20)) return 0;
    const CAsciiOptions options = DrawOptions(data);
    data += kOptionBytes;
    size -= kOptionBytes;

    CTVRByteBuffer buffer;
    buffer.Append(CTVRTvdFile::kMagic, static_cast<std::uint32_t>(CTVRTvdFile::kMagicLength));
    buffer.Append(data, static_cast<std::uint32_t>(size));

    CTVRTvdFile file;
    file.SetBuffer(buffer);
    if (file.CheckMagic() != 0) return 0;
    bool unknown = false;
    CTVRRecord record;
    file.ReadRecord(record, nullptr, &unknown);

    // A selective load with the first channel of the headers-only pass as the selection. It differs from
    // the whole load in the channels pass only, so the settings and variables are not read again.
    CTVRChannelList headers;
    if (file.ReadChannelHeaders(headers, false, &unknown) != -1218 && headers.GetCount() > 0) {
        headers.GetAt(0)->m_selected = 1;
        CTVRChannelList selected;
        file.ReadChannels(selected, &headers, false, &unknown);
    }
    CTVRChannel one;
    file.ReadChannelByNumber(one, 1, &unknown);

    // The export, with the first channel as the curve window's X channel for the relative layout.
    const CTVRChannelList& channels = record.m_channels;
    if (channels.GetCount() == 0 || SampleCount(channels) * channels.GetCount() > kMaxExportCells) return 0;
    CAsciiFile csv;
    csv.OpenMemory();
    csv.WriteRecord(record, options, channels.GetAt(0));
    return 0;
}
