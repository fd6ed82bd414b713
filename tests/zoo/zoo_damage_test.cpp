// The zoo's recordings damaged in their framing and in every field of their headers, value texts and
// display settings: one bit of a block id flipped, a length made longer or shorter, a text's length byte
// off by one, bits of numbers flipped. Every read either gives exactly the channels of the sound file or
// says the file is damaged; none is told as a newer writer's file, none brings nameless empty channels or
// more channels than the file has.
#include "tests/zoo/zoo.h"

#include "foundation/byte_buffer.h"
#include "formats/tvd_file.h"
#include "model/channel.h"
#include "model/record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kDamaged = -1205;

// A field of the file: where it stands, its kind and width, and what it is (for the trace).
struct Field {
    enum Kind { kId, kLength, kText, kNumber, kDouble };
    std::size_t at;
    Kind kind;
    std::size_t width;
    std::string what;
    bool setting = false;  // a field of the display settings
};

std::uint32_t Le(const std::string& b, std::size_t at, std::size_t width)
{
    std::uint32_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

// The fields of one payload laid out as `layout` says: b, w, l, d for numbers of 1, 2, 4 and 8 bytes,
// s for a text with a one-byte length (its length byte is the field; its letters are no field). The end
// of the layout, or -1 when it runs past `end`.
std::int64_t Lay(const std::string& b, std::size_t at, std::size_t end, const std::string& layout,
                 const std::string& block, std::vector<Field>& fields, std::size_t first = 0)
{
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const char c = layout[i];
        if (at >= end) return -1;
        const std::string what = block + " field " + std::to_string(first + i);
        switch (c) {
            case 's':
                fields.push_back({at, Field::kText, 1, what});
                at += 1 + static_cast<std::uint8_t>(b[at]);
                break;
            case 'd':
                fields.push_back({at, Field::kDouble, 8, what});
                at += 8;
                break;
            default: {
                const std::size_t width = c == 'b' ? 1 : c == 'w' ? 2 : 4;
                fields.push_back({at, Field::kNumber, width, what});
                at += width;
                break;
            }
        }
    }
    return at <= end ? static_cast<std::int64_t>(at) : -1;
}

// The fields of a zoo file: the framing of its blocks, and each field of its headers, value texts and
// settings, from the layouts the zoo writes. False when a block is not laid out as expected.
bool FieldsOf(const std::string& b, std::vector<Field>& fields)
{
    std::size_t at = 10;
    // The framing of the first blocks of samples only: the others are framed alike, and each read of a
    // long recording takes its time.
    int sampleBlocks = 0;
    while (at < b.size()) {
        const auto id = static_cast<std::uint8_t>(b[at]);
        const std::size_t first = fields.size();
        const std::string block = "block " + std::to_string(id) + " at " + std::to_string(at);
        const bool data = id == 18 || id == 22 || id == 26 || id == 33 || id == 34 || id == 39;
        const bool framed = !data || sampleBlocks++ < 3;
        if (framed) fields.push_back({at, Field::kId, 1, block + " id"});
        ++at;
        if (data) at += static_cast<std::uint8_t>(b[at]) == 0xFF ? 3 : 1;  // the channel number
        std::size_t length = Le(b, at, 2);
        std::size_t width = 2;
        if (length == 0xFFFF) {
            length = Le(b, at + 2, 4);
            width = 6;
        }
        if (framed) fields.push_back({at, Field::kLength, width, block + " length"});
        at += width;
        const std::size_t end = at + length;
        if (end > b.size()) return false;
        std::int64_t laid = static_cast<std::int64_t>(end);
        if (id == 106) {
            // The header's x-type decides the fields behind its start time.
            laid = Lay(b, at, end, "wwsssssslbbbd", block, fields);
            if (laid < 0) return false;
            std::size_t text = at + 4;
            for (int i = 0; i < 6; ++i) text += 1 + static_cast<std::uint8_t>(b[text]);
            const auto xType = static_cast<std::uint8_t>(b[text + 4]);
            const std::string rest = std::string(xType != 1 ? "dd" : "") + (xType == 2 ? "slddb" : "");
            laid = Lay(b, static_cast<std::size_t>(laid), end, rest, block, fields, 13);
        } else if (id == 107) {
            laid = Lay(b, at, end, "wls", block, fields);
        } else if (id == 105) {
            laid = Lay(b, at, end, "llllllwwwwwbbbbbbbbbwwwbbs", block, fields);
        } else if (id == 78) {
            laid = Lay(b, at, end, "sbddddbbbbwb", block, fields);
        } else if (id == 104) {
            laid = Lay(b, at, end, "swwbdddbbblbbdbw", block, fields);
        } else if (id == 103) {
            laid = Lay(b, at, end, "sswwwbbblbbbwbbwlw", block, fields);
        }
        if (laid != static_cast<std::int64_t>(end)) return false;
        for (std::size_t i = first; i < fields.size(); ++i)
            fields[i].setting = id == 105 || id == 78 || id == 104 || id == 103;
        at = end;
    }
    return at == b.size();
}

// The damaged copies of one field, varied from field to field by its place in the file (`seed`): over the
// fields of a file every bit of an id, every change of a length and of a text's length, and low and high
// bits of numbers come by.
std::vector<std::pair<std::string, std::string>> Damages(const std::string& sound, const Field& f,
                                                         std::size_t seed)
{
    std::vector<std::pair<std::string, std::string>> out;
    auto flip = [&](std::size_t at, int mask) {
        std::string d = sound;
        d[at] = static_cast<char>(d[at] ^ mask);
        out.emplace_back(f.what + " byte " + std::to_string(at - f.at) + " ^ " + std::to_string(mask), d);
    };
    switch (f.kind) {
        case Field::kId: {
            // One bit: all eight would make an id no writer knows, which a newer writer may use.
            const auto was = static_cast<std::uint8_t>(sound[f.at]);
            const int bit = static_cast<int>(seed % 8);
            // Samples under the id of another coding whose values their length holds as well are other
            // samples, which nothing can tell from the right ones.
            if (!CTVRTvdFile::IsDataBlockType(was) ||
                !CTVRTvdFile::IsDataBlockType(static_cast<std::uint8_t>(was ^ (1 << bit))))
                flip(f.at, 1 << bit);
            break;
        }
        case Field::kLength: {
            const std::size_t at = f.width == 6 ? f.at + 2 : f.at;
            const std::size_t width = f.width == 6 ? 4 : 2;
            const std::int64_t was = Le(sound, at, width);
            const std::int64_t deltas[] = {-1001, -2, -1, 1, 2, 300, 1001, -was};
            for (int i = 0; i < 2; ++i) {
                const std::int64_t length = was + deltas[(seed + 5 * i) % 8];
                if (length < 0 || (width == 2 && length >= 0xFFFF)) continue;
                std::string d = sound;
                for (std::size_t k = 0; k < width; ++k)
                    d[at + k] = static_cast<char>((length >> (8 * k)) & 0xFF);
                out.emplace_back(f.what + " " + std::to_string(was) + " -> " + std::to_string(length), d);
            }
            break;
        }
        case Field::kText: {
            const auto length = static_cast<std::uint8_t>(sound[f.at]);
            const int changes[] = {1, -1, 0x80};
            const int change = changes[seed % 3];
            std::string d = sound;
            d[f.at] = static_cast<char>(change == 0x80 ? length ^ 0x80 : length + change);
            if (length + change >= 0)
                out.emplace_back(f.what + " text length " + std::to_string(length) + " -> " +
                                     std::to_string(static_cast<std::uint8_t>(d[f.at])),
                                 d);
            break;
        }
        case Field::kNumber:
            // A bit of one of its bytes, or the highest bit of the number. That one makes a channel's or a
            // table's 16-bit index tens of thousands of entries long, and such a read takes a while: only
            // a few of those fields get it.
            if (seed % 4 == 1 && (f.width != 2 || seed % 256 == 1))
                flip(f.at + f.width - 1, 0x80);
            else
                flip(f.at + seed / 2 % f.width, 1 << (seed / 2 % 8));
            break;
        case Field::kDouble:
            flip(f.at + 7, seed % 2 == 0 ? 0x40 : 0x80);
            break;
    }
    return out;
}

struct Read {
    std::int32_t result = 0;
    bool newer = false;
    CTVRRecord record;
};

void ReadBytes(const std::string& bytes, Read& read)
{
    CTVRByteBuffer buffer;
    buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    CTVRTvdFile file;
    file.SetBuffer(buffer);
    read.result = file.CheckMagic();
    if (read.result == 0) read.result = file.ReadRecord(read.record, nullptr, &read.newer);
}

bool SameSamples(const CTVRChannel& a, const CTVRChannel& b)
{
    if (a.GetCount() != b.GetCount() || a.m_name != b.m_name) return false;
    for (std::uint32_t i = 0; i < a.GetCount(); ++i) {
        const double x = a.GetYData()[i];
        const double y = b.GetYData()[i];
        if (std::memcmp(&x, &y, sizeof x) != 0 || a.IsInvalidAt(i) != b.IsInvalidAt(i)) return false;
    }
    return true;
}

TEST(ZooDamage, EveryHeaderFieldDamagedReadsExactlyOrAsDamage)
{
    std::size_t seed = 0;
    for (const tvr::zoo::Recording& entry : tvr::zoo::Recordings()) {
        SCOPED_TRACE(entry.name);
        const std::string sound = entry.make();
        std::vector<Field> fields;
        ASSERT_TRUE(FieldsOf(sound, fields)) << "a block not laid out as the zoo writes it";
        Read whole;
        ReadBytes(sound, whole);
        ASSERT_TRUE(whole.result == 0 || whole.result == CTVRTvdFile::kErrNoSettings);
        const CTVRChannelList& channels = whole.record.GetChannels();
        // Every field of the headers and value texts, whose damage makes channels; of the display settings
        // and of long recordings, whose reads take longer, a share that moves from field to field.
        const std::size_t share = 1 + sound.size() / (64 * 1024);
        for (const Field& field : fields) {
            const std::size_t stride = field.setting ? 4 * share : field.kind == Field::kId ? 1 : share;
            if (seed++ % stride != 0) continue;
            for (const auto& [what, bytes] : Damages(sound, field, seed)) {
                Read read;
                ReadBytes(bytes, read);
                const CTVRChannelList& list = read.record.GetChannels();
                const bool damaged = read.result == kDamaged;
                EXPECT_TRUE(damaged || read.result == 0 || read.result == CTVRTvdFile::kErrNoSettings)
                    << what << ": " << read.result;
                // The program tells of a newer writer's blocks when the read found nothing wrong besides.
                EXPECT_FALSE(read.result == 0 && read.newer) << what << ": damage told as newer data";
                EXPECT_LE(list.GetCount(), channels.GetCount()) << what;
                std::uint32_t nameless = 0;
                for (std::uint32_t k = 0; k < list.GetCount(); ++k)
                    nameless += list.GetAt(k)->m_name.IsEmpty() && list.GetAt(k)->GetCount() == 0 ? 1 : 0;
                EXPECT_EQ(nameless, 0u) << what << ": nameless empty channels";
                if (damaged) continue;
                // A header's number is the channel's place in the list: one number for another, where
                // that is the only damage, is a file written in another order.
                bool same = list.GetCount() == channels.GetCount();
                for (std::uint32_t k = 0; same && k < list.GetCount(); ++k) {
                    bool found = false;
                    for (std::uint32_t i = 0; !found && i < channels.GetCount(); ++i)
                        found = SameSamples(*list.GetAt(k), *channels.GetAt(i));
                    same = found;
                }
                EXPECT_TRUE(same) << what << ": other channels than the sound file's, and no damage told";
            }
        }
    }
}

}  // namespace
