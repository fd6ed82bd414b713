// Runs the block container's walk, section skipping, settings pass, block listing, header count and page
// pass over arbitrary bytes in memory; a page that was read is written again and must read back without
// an error.
// Inputs that do not start with the magic get it put in front, so the fuzzer spends its time on blocks.
#include "formats/tvd_file.h"

#include "model/display_settings.h"
#include "model/load_budget.h"
#include "model/process_page.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool Load(CTVRTvdFile& file, const CTVRByteBuffer& buffer)
{
    return file.SetBuffer(buffer) == 0 && file.CheckMagic() == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A settings block can name table entry 65535 in a few bytes; the default records up to it are
    // charged to a small load budget, so such inputs reach the refusal instead of the fuzzer's time.
    static const bool budgeted = (tvr::SetLoadBudgetBytes(std::uint64_t{1} << 18), true);
    (void)budgeted;
    if (size > (1u << 20)) return 0;
    CTVRByteBuffer raw;
    if (size > 0) raw.Append(data, static_cast<std::uint32_t>(size));
    {
        // The magic check on the bytes as they are.
        CTVRTvdFile file;
        Load(file, raw);
    }

    CTVRByteBuffer buffer;
    const bool hasMagic = size >= 10 && std::memcmp(data, CTVRTvdFile::kMagic, 10) == 0;
    if (!hasMagic) buffer.Append(CTVRTvdFile::kMagic, 10);
    buffer.Append(raw);

    CTVRTvdFile file;
    if (!Load(file, buffer)) return 0;

    // The shared walk, stepping over everything.
    bool unknown = false;
    if (file.BeginWalk(&unknown) == 0) {
        CTVRTvdBlock block;
        while (file.NextBlock(block) == 0) file.SkipPayload(block, &unknown);
    }

    // A section skip from the first block on.
    file.MoveTo(CTVRTvdFile::kFirstBlockOffset);
    file.SkipSection(0);

    // The settings pass in one of its modes, by the length of the input (which the mutations change): the
    // modes share all but a few branches, and each pass may grow tables of thousands of entries.
    CTVRDisplaySettings settings;
    switch (size % 3) {
        case 0:
            file.ReadSettings(settings, &unknown);
            break;
        case 1:
            file.ReadSettingsNoMarkers(settings, &unknown);
            break;
        default:
            file.MoveTo(CTVRTvdFile::kFirstBlockOffset);
            file.ReadSettingsBlocks(settings, false, nullptr, true);
            break;
    }

    // The block listing into memory, and the header count.
    CTVRFile text(CTVRFile::kModeMemory);
    text.OpenMemoryWrite();
    file.WriteDump(text, false);
    std::int32_t headers = 0;
    file.CountChannelHeaders(headers, &unknown);

    CTVRProcessPage page;
    file.ReadProcessPage(page, &unknown);
    // A stored index of up to 65535 grows a table that far; writing such a page again only costs time.
    if (page.Elements.size() + page.Fonts.size() + page.Bitmaps.size() > 1024) return 0;
    CTVRTvdFile out;
    out.CreateInMemory();
    if (out.WriteProcessPage(page) != 0) std::abort();
    CTVRByteBuffer written;
    out.GetBuffer(written);
    CTVRTvdFile again;
    CTVRProcessPage back;
    if (!Load(again, written) || again.ReadProcessPage(back) != 0) std::abort();
    return 0;
}
