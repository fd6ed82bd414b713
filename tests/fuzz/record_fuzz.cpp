// libFuzzer target over the recording reader in memory mode: the whole record load, the headers-only
// pass and the one-channel library reader. The input is taken as the blocks after the file magic (the
// target puts the magic in front), so no effort goes into guessing it.
#include "formats/tvd_file.h"

#include "model/channel.h"
#include "model/channel_list.h"
#include "model/load_budget.h"
#include "model/record.h"
#include "foundation/byte_buffer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Runs of invalid or constant samples need no bytes in the file. Each channel keeps the real sample
    // cap; the load as a whole gets a small budget, so such inputs reach the refusal instead of the
    // fuzzer's time and memory. make test-fuzz runs with -malloc_limit_mb at four times this budget: a load
    // that allocates beyond its budget fails the run.
    static const bool budgeted = (tvr::SetLoadBudgetBytes(std::uint64_t{4} << 20), true);
    (void)budgeted;
    if (size > (1u << 20)) return 0;

    CTVRByteBuffer buffer;
    buffer.Append(CTVRTvdFile::kMagic, static_cast<std::uint32_t>(CTVRTvdFile::kMagicLength));
    buffer.Append(data, static_cast<std::uint32_t>(size));

    CTVRTvdFile file;
    file.SetBuffer(buffer);
    if (file.CheckMagic() != 0) return 0;
    bool unknown = false;
    CTVRRecord record;
    file.ReadRecord(record, nullptr, &unknown);

    // A selective load with the first channel of the headers-only pass as the selection.
    CTVRChannelList headers;
    if (file.ReadChannelHeaders(headers, false, &unknown) != -1218 && headers.GetCount() > 0) {
        headers.GetAt(0)->m_selected = 1;
        CTVRRecord selected;
        file.ReadRecord(selected, &headers, &unknown);
    }
    CTVRChannel one;
    file.ReadChannelByNumber(one, 1, &unknown);
    return 0;
}
