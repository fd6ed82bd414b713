// CTVRTvdFile: whether a block states the length of its own layout.
//
// Channel headers, value texts, variables and settings blocks have layouts fixed by their id, with only
// their texts (and a header's x-type, a bitmap's size) deciding how long they are, and every writer states
// exactly that length. When a walk has lost step, the bytes it takes for such a block are a piece of
// something else, most often of the samples around a lost or extra byte, and they almost never state the
// length their own fields then ask for. The walk asks this of the blocks it meets behind the samples.
#include "formats/tvd_file.h"

namespace {

// The sizes of the fixed fields, in the order the layouts of the readers take them.
constexpr std::uint64_t kFontRecordFixed = 1 + 1 + 4 + 4 + 1 + 4 + 1 + 1 + 1 + 1 + 1 + 4 + 4;

bool IsHeaderId(std::uint8_t id)
{
    return id == CTVRTvdFile::kIdChannelHeaderV1 || id == CTVRTvdFile::kIdChannelHeaderV2 ||
           id == CTVRTvdFile::kIdChannelHeaderV3 || id == CTVRTvdFile::kIdChannelHeaderV4;
}

}  // namespace

bool CTVRTvdFile::HasOwnLayout(std::uint8_t id)
{
    // The 16-bit forms of two variables carry a length of their own kind and are left out.
    if (id == CTVRTvdFile::kIdVarString16 || id == CTVRTvdFile::kIdVarDouble16) return false;
    return IsHeaderId(id) || id == CTVRTvdFile::kIdValueTextV1 || id == CTVRTvdFile::kIdValueTextV2 ||
           id == CTVRTvdFile::kIdValueText || CTVRTvdFile::IsVariableBlockType(id) ||
           CTVRTvdFile::GetSettingsBlockVersion(id) != 0 || id == CTVRTvdFile::kIdLimit ||
           id == CTVRTvdFile::kIdEventTemplate || id == CTVRTvdFile::kIdFont ||
           id == CTVRTvdFile::kIdBitmap || id == CTVRTvdFile::kIdSubWindow;
}

bool CTVRTvdFile::IsOnlyInsideSections(std::uint8_t id)
{
    switch (id) {
        case CTVRTvdFile::kIdReserved41:
        case CTVRTvdFile::kIdPageHeaderV1:
        case CTVRTvdFile::kIdPageElement:
        case CTVRTvdFile::kIdPageTextV1:
        case CTVRTvdFile::kIdPageNumericV1:
        case CTVRTvdFile::kIdPageTextV2:
        case CTVRTvdFile::kIdPageValueSheet:
        case CTVRTvdFile::kIdPageButton:
        case CTVRTvdFile::kIdPageNumericV2:
        case CTVRTvdFile::kIdPagePicture:
        case CTVRTvdFile::kIdPageHeaderV2:
        case CTVRTvdFile::kIdPageCamera:
        case CTVRTvdFile::kIdPageNumericV3:
            return true;
        default:
            return false;
    }
}

std::int32_t CTVRTvdFile::CompareWithLayout(const CTVRTvdBlock& block)
{
    const std::uint8_t id = block.Id;
    if (block.Framing != kFramingLength || !HasOwnLayout(id)) return 0;

    const std::int64_t start = Tell();
    const bool earlier = BeginFields();
    LimitToPayload(block);
    std::uint64_t size = 0;
    // Fixed fields are stepped over; the bytes that decide the length are read where they stand.
    auto fixed = [&](std::uint64_t n) {
        SkipBytes(n);
        size += n;
    };
    auto text8 = [&] {
        std::uint8_t n = 0;
        ReadValue(n);
        size += 1;
        fixed(n);
    };
    auto textEscaped = [&] {
        std::uint16_t n = 0;
        const std::uint64_t before = static_cast<std::uint64_t>(Tell());
        ReadChannelNumber(n);
        size += static_cast<std::uint64_t>(Tell()) - before;
        fixed(n);
    };
    auto fontRecord = [&] {
        text8();
        fixed(kFontRecordFixed);
    };

    const std::int32_t version = GetSettingsBlockVersion(id);
    if (IsHeaderId(id)) {
        const int v = id == kIdChannelHeaderV1   ? 1
                      : id == kIdChannelHeaderV2 ? 2
                      : id == kIdChannelHeaderV3 ? 3
                                                 : 4;
        fixed(4);
        for (int i = 0; i < (v >= 4 ? 6 : 5); ++i) text8();
        fixed(4);
        std::uint8_t xType = 0;
        ReadValue(xType);
        size += 1;
        fixed(1 + (v >= 4 ? 1 : 0) + (v == 1 ? 4 : 8));
        // An x-type the program does not know is laid out as XT.
        if (xType != 1) fixed(16);
        if (xType == 2) {
            text8();
            fixed(4 + 8 + 8 + 1);
        }
    } else if (id == kIdValueTextV1 || id == kIdValueTextV2 || id == kIdValueText) {
        fixed(id == kIdValueTextV1 ? 4 : 6);
        text8();
    } else if (IsVariableBlockType(id)) {
        fixed(1);
        text8();
        switch (id) {
            case kIdVarStringEarly:
            case kIdVarString:
                textEscaped();
                break;
            case kIdVarBool:
                fixed(1);
                break;
            case kIdVarInt16:
                fixed(2);
                break;
            case kIdVarInt32:
                fixed(4);
                break;
            case kIdVarPreciseTime:
                fixed(16);
                break;
            default:  // the doubles, the 64-bit integer and the time
                fixed(8);
                break;
        }
    } else {
        switch (id) {
            case kIdWindowV1:
            case kIdWindowV2:
            case kIdWindowV3:
            case kIdWindowV4:
            case kIdWindowV5:
            case kIdWindowV6:
            case kIdWindowV7:
            case kIdWindowV8:
                fixed(24 + 10 + (version <= 5 ? 2 : 0) + 1 + (version >= 4 ? 1 : 0) + (version >= 2 ? 1 : 0) +
                      1 + (version >= 3 ? 1 : 0) + 1 + (version >= 4 ? 1 : 0) + (version >= 5 ? 2 : 0));
                if (version == 1) {
                    fontRecord();
                    fontRecord();
                } else {
                    fixed(4);
                }
                fixed((version >= 7 ? 3 : 0) + (version >= 8 ? 1 : 0));
                if (version >= 6) text8();
                break;
            case kIdXAxisV1:
            case kIdXAxisV2:
            case kIdXAxisV3:
            case kIdXAxisV4:
                text8();
                fixed(1 + 32 + 1 + (version == 4 ? 1 : 0) + 1 + (version == 1 ? 2 : 0) +
                      (version >= 3 ? 3 : 0) + (version >= 2 ? 1 : 0));
                break;
            case kIdYAxisV1:
            case kIdYAxisV2:
            case kIdYAxisV3:
            case kIdYAxisV4:
            case kIdYAxisV5:
            case kIdYAxisV6:
            case kIdYAxisV7:
                text8();
                fixed(4 + (version >= 4 ? 1 : 0) + 24 + 2 + (version == 1 ? 2 : 1) + 4 +
                      (version >= 3 ? 1 : 0) + (version >= 5 ? 9 : 0) + (version >= 6 ? 1 : 0) +
                      (version == 7 ? 2 : 0));
                break;
            case kIdPlotV1:
            case kIdPlotV2:
            case kIdPlotV3:
            case kIdPlotV4:
            case kIdPlotV5:
            case kIdPlotV6:
            case kIdPlotV7:
                text8();
                if (version >= 3) text8();
                fixed(6 + 2 + (version >= 5 ? 1 : 0) + 4 + 1 + (version >= 2 ? 1 : 0) +
                      (version >= 5 ? 1 : 0) + (version >= 4 ? 2 : 0) + (version >= 6 ? 4 : 0) +
                      (version == 7 ? 6 : 0));
                break;
            case kIdLimit:
                fixed(15);
                break;
            case kIdMarkerV1:
            case kIdMarkerV2:
            case kIdMarkerV3:
                textEscaped();
                fixed(2 + 2 + 8 + 4 + 1 + 4 + 2 + (version >= 2 ? 3 : 0) + (version == 3 ? 1 : 0));
                break;
            case kIdEventTemplate:
                fixed(18);
                break;
            case kIdFont:
                fixed(2);
                fontRecord();
                break;
            case kIdBitmap: {
                fixed(2);
                std::uint32_t width = 0, height = 0;
                ReadValue(width);
                ReadValue(height);
                size += 8 + 3 * std::uint64_t{width} * height;
                break;
            }
            case kIdSubWindow:
                fixed(10);
                break;
            default:
                break;
        }
    }
    const bool cut = EndFields(earlier);
    m_limited = false;
    m_payloadLeft = 0;
    MoveTo(start);
    if (cut || size > block.Length) return -1;
    return size < block.Length ? 1 : 0;
}

bool CTVRTvdFile::IsDamagedId(const CTVRTvdBlock& block, std::int32_t* fit)
{
    if (fit != nullptr) *fit = 0;
    if (block.Framing != kFramingLength) return false;
    const std::int32_t own = HasOwnLayout(block.Id) ? CompareWithLayout(block) : 0;
    if (fit != nullptr) *fit = own;
    // A known block too short for its own layout is dropped by its reader and never read as its id says.
    if (IsKnownBlockType(block.Id) && !IsOnlyInsideSections(block.Id) &&
        (!HasOwnLayout(block.Id) || own <= 0))
        return false;
    // One flipped bit is the damage a disk or a transfer leaves most; a block of a layout the length decides
    // fits another id's layout to the byte only by chance.
    CTVRTvdBlock other = block;
    for (int bit = 0; bit < 8; ++bit) {
        other.Id = static_cast<std::uint8_t>(block.Id ^ (1u << bit));
        if (HasOwnLayout(other.Id) && CompareWithLayout(other) == 0) return true;
    }
    return false;
}
