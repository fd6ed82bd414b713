// CTVRTvdFile: the block analysis dump, a diagnostic listing of a container's blocks as text, and the
// count of channel headers.
//
// The listing walks the blocks with each id's real framing, so X data, value blocks and section marks
// (which have no length field of their own) are listed with their true length and never put the walk
// out of step; a page section is walked by the reader's own section code (its value-sheet rows and
// criteria have no length either). Only a length block of an unlisted id with length 0 ends the listing.
#include "formats/tvd_file.h"

#include "model/channel.h"

#include <charconv>
#include <cstring>
#include <string>

namespace {

bool IsHeaderId(std::uint8_t id) { return id == 1 || id == 8 || id == 67 || id == 106; }

const char* HeaderLabel(std::uint8_t id)
{
    switch (id) {
        case 1:
            return "[Channel Header V1:  ";
        case 8:
            return "[Channel Header V2:  ";
        case 67:
            return "[Channel Header V3:  ";
        default:
            return "[Channel Header V4:  ";
    }
}

// The labels of the settings blocks and the string variable, or null for other ids.
const char* SettingsLabel(std::uint8_t id)
{
    switch (id) {
        case 9:
            return "[Settings Limit  01: ";
        case 10:
            return "[Settings Marker 01: ";
        case 50:
            return "[Variable String 01: ";
        case 61:
            return "[Settings Font   01: ";
        case 66:
            return "[Settings Marker 02: ";
        case 68:
            return "[Settings SubWin 01: ";
        case 78:
            return "[Settings X-Axis 04: ";
        case 83:
            return "[Settings Event  01: ";
        case 85:
            return "[Settings Marker 03: ";
        case 92:
            return "[Settings Window 07: ";
        case 93:
            return "[Settings Bitmap 01: ";
        case 103:
            return "[Settings Plot   07: ";
        case 104:
            return "[Settings Y-Axis 07: ";
        case 105:
            return "[Settings Window 08: ";
        default:
            return nullptr;
    }
}

// One line of the listing under construction.
class Line {
public:
    Line& operator<<(const char* text)
    {
        m_text += text;
        return *this;
    }
    Line& operator<<(const CTVRString& text)
    {
        m_text.append(text.GetString(), static_cast<std::size_t>(text.GetLength()));
        return *this;
    }
    Line& operator<<(std::int64_t v)
    {
        char digits[24];
        const auto r = std::to_chars(digits, digits + sizeof digits, v);
        m_text.append(digits, r.ptr);
        return *this;
    }
    // Writes the line with its end; false when the stream took fewer bytes.
    bool WriteTo(CTVRFile& out, bool lineFeedOnly)
    {
        m_text += lineFeedOnly ? "\n" : "\r\n";
        const auto n = static_cast<std::uint32_t>(m_text.size());
        const bool ok = out.Write(m_text.data(), n) == n;
        m_text.clear();
        return ok;
    }

private:
    std::string m_text;
};

// A length as the listing prints it: the 32-bit signed value of the field.
std::int64_t Signed32(std::uint32_t v) { return static_cast<std::int32_t>(v); }

}  // namespace

std::int32_t CTVRTvdFile::WriteDump(CTVRFile& text, bool lineFeedOnly)
{
    const std::int32_t begun = BeginWalk(nullptr);
    if (begun != 0) return begun;
    bool ok = true;
    bool zeroLength = false;
    Line line;
    // Lists one block, positioned at its payload; false ends the listing. The caller moves past the block.
    auto list = [&](const CTVRTvdBlock& block) -> bool {
        const std::uint8_t id = block.Id;
        const std::int64_t length = Signed32(block.Length);
        if (block.Framing == kFramingMark || block.Framing == kFramingSheet) {
            // Section marks, and the value-sheet rows and criteria that have no length field inside a
            // section, are listed with the bytes they really take.
            line << "[Unknown Block   " << std::int64_t{id} << ": " << length << "]"
                 << "?????";
            return ok = line.WriteTo(text, lineFeedOnly);
        }
        if (block.Framing == kFramingLength && IsHeaderId(id)) {
            CTVRChannel channel;
            std::uint16_t number = 0;
            std::uint16_t xReference = 0;
            LimitToPayload(block);
            if (ReadValue(number)) ReadChannelHeader(channel, id, xReference);
            FinishPayload(block);
            const std::int32_t xType = channel.GetXType();
            line << HeaderLabel(id) << length << "]"
                 << (xType == CTVRChannel::kXY
                         ? " XY-Channel: "
                         : (xType == CTVRChannel::kZ ? "  Z-Channel: " : " XT-Channel: "))
                 << std::int64_t{number} << " Name: " << channel.m_name << " Gruppe: " << channel.m_group;
        } else if (const char* label = block.Framing == kFramingLength ? SettingsLabel(id) : nullptr) {
            line << label << length << "]";
        } else if (block.Framing == kFramingData && IsYDataBlockType(id)) {
            const std::int64_t channel = block.Channel;
            std::uint32_t count = 0;
            std::uint8_t bits = 0;
            if (id == kIdBitYData || id == kIdDiffYData || id == kIdBitYDataV2) {
                // The leading fields of the packed codings: [count,] factor, offset, [start,] bit width.
                double skipped = 0.0;
                LimitToPayload(block);
                if (id != kIdBitYData) ReadValue(count);
                ReadValue(skipped);
                ReadValue(skipped);
                if (id == kIdDiffYData) ReadValue(skipped);
                ReadValue(bits);
                FinishPayload(block);
            }
            const auto values = static_cast<std::int64_t>(block.Length);
            const std::int64_t scaled = values >= 16 ? values - 16 : 0;
            switch (id) {
                case kIdBitYData:
                    line << "[Y-Block " << std::int64_t{bits} << "-Bit V1:           " << length << "]"
                         << " Channel: " << channel;
                    break;
                case kIdByteYData:
                    line << "[Y-Block BYTE:                " << length << "]"
                         << " Channel: " << channel << " Values: " << scaled;
                    break;
                case kIdUShortYData:
                    line << "[Y-Block USHORT:              " << length << "]"
                         << " Channel: " << channel << " Values: " << scaled / 2;
                    break;
                case kIdULongYData:
                    line << "[Y-Block ULONG:               " << length << "]"
                         << " Channel: " << channel << " Values: " << scaled / 4;
                    break;
                case kIdFloatYData:
                    line << "[Y-Block FLOAT:               " << length << "]"
                         << " Channel: " << channel << " Values: " << values / 4;
                    break;
                case kIdDoubleYData:
                    line << "[Y-Block DOUBLE:              " << length << "]"
                         << " Channel: " << channel << " Values: " << values / 8;
                    break;
                case kIdDiffYData:
                    line << "[Y-Block " << std::int64_t{bits} << "-Bit differential: " << length << "]"
                         << " Channel: " << channel << " Values: " << Signed32(count);
                    break;
                default:
                    line << "[Y-Block " << std::int64_t{bits} << "-Bit V2:           " << length << "]"
                         << " Channel: " << channel << " Values: " << Signed32(count);
                    break;
            }
        } else {
            if (block.Framing == kFramingLength && block.Length == 0) {
                zeroLength = true;
                return false;
            }
            line << "[Unknown Block   " << std::int64_t{id} << ": " << length << "]"
                 << "?????";
        }
        return ok = line.WriteTo(text, lineFeedOnly);
    };
    CTVRTvdBlock block;
    while (ok && !zeroLength && NextBlock(block) == 0) {
        if (!list(block)) break;
        // A page section is walked by the reader's own section code, so the blocks without a length
        // inside it keep the listing in step.
        if (block.Id == kIdSectionStart)
            WalkSection(block.Tag, list);
        else
            MoveTo(block.PayloadEnd);
    }
    if (ok && zeroLength) {
        line << "Block with Length 0 detected, Analysis terminated";
        ok = line.WriteTo(text, lineFeedOnly);
    }
    return ok ? 0 : kErrWrite;
}

std::int32_t CTVRTvdFile::Dump(const CTVRString& name, bool lineFeedOnly)
{
    if (!IsOpen()) return kErrNotOpen;
    CTVRFile text(kModeDisk);
    const std::int32_t opened = text.OpenAtomic(name);
    if (opened != 0) return opened;
    const std::int32_t written = WriteDump(text, lineFeedOnly);
    if (written != 0) return written;  // the temporary file is discarded when `text` closes
    return text.CommitAtomic();
}

std::int32_t CTVRTvdFile::CountChannelHeaders(std::int32_t& count, bool* unknownBlocks)
{
    count = 0;
    const std::int32_t begun = BeginWalk(unknownBlocks);
    if (begun != 0) return begun;
    auto countHeader = [&count](const CTVRTvdBlock& block) {
        if (block.Framing == kFramingLength && IsHeaderId(block.Id)) ++count;
        return true;
    };
    CTVRTvdBlock block;
    while (NextBlock(block) == 0) {
        countHeader(block);
        // Headers are counted inside sections too, walked by the reader's own section code.
        if (block.Id == kIdSectionStart)
            WalkSection(block.Tag, countHeader);
        else
            SkipPayload(block, unknownBlocks);
    }
    return 0;
}
