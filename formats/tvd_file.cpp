// CTVRTvdFile: opening, framing, low-level reads, skips and the block walk shared by every pass.
#include "formats/tvd_file.h"

#include <algorithm>
#include <cstring>

namespace {

// A stored uint16 length equal to this value announces a uint32 length after it, so lengths 0 to
// 65534 take two bytes and a length of 70000 takes six: FF FF 70 11 01 00.
constexpr std::uint16_t kLengthEscape = 0xFFFF;
// A channel byte equal to this value announces a uint16 number after it, so numbers 0 to 254 take
// one byte and 300 takes three: FF 2C 01.
constexpr std::uint8_t kChannelEscape = 0xFF;
// Longest text read through the string buffer in one go when no payload limit bounds it; longer ones
// go through the stream's own piece-wise reader so a corrupt length costs no more than the file holds.
constexpr std::uint32_t kDirectTextLimit = 1u << 20;

}  // namespace

// ---------------------------------------------------------------------------------------------------
// opening

std::int32_t CTVRTvdFile::WriteMagic()
{
    // Gives 0 only when the stream took all ten magic bytes, else -1200, the value of kErrWrite.
    return Write(kMagic, kMagicLength) == static_cast<std::uint32_t>(kMagicLength) ? 0 : -1200;
}

// Leaves the stream at offset 10, which is kFirstBlockOffset, so a walk that does not move first
// starts at the first block.
std::int32_t CTVRTvdFile::OpenRead(const CTVRString& name)
{
    // A payload limit or short-read state from an earlier stream must not reach the reads of this
    // one, and a data size of -1 makes LimitToPayload and GetPayloadLeft ask for the size anew.
    m_limited = false;
    m_shortRead = false;
    m_dataSize = -1;
    if (Open(name, kOpenRead) != 0) return kErrOpen;
    CTVRString magic;
    ReadString(magic, kMagicLength);
    // The comparison alone decides: any text other than the magic closes the stream and gives
    // -1209.
    if (!(magic == CTVRString(kMagic))) {
        Close();
        return kErrMagic;
    }
    return 0;
}

std::int32_t CTVRTvdFile::CheckMagic()
{
    m_limited = false;
    m_shortRead = false;
    m_dataSize = -1;
    // A disk file still open would be forgotten, not closed, by the switch to the buffer.
    if (m_mode == kModeDisk && m_file != nullptr) Close();
    const std::int32_t opened = OpenMemoryRead();
    // The code of OpenMemoryRead is passed on unchanged; for an empty buffer the header names
    // -1218.
    if (opened != 0) return opened;
    CTVRString magic;
    ReadString(magic, kMagicLength);
    if (!(magic == CTVRString(kMagic))) {
        Close();
        return kErrMagic;
    }
    return 0;
}

// The write-side openings reset the limit and the noted size but not the short-read state, and the
// result of WriteMagic is not looked at, so 0 reports the open alone.
std::int32_t CTVRTvdFile::Create(const CTVRString& name)
{
    m_limited = false;
    m_dataSize = -1;
    if (Open(name, kOpenWrite) != 0) return kErrOpen;
    WriteMagic();
    return 0;
}

std::int32_t CTVRTvdFile::CreateAtomic(const CTVRString& name)
{
    m_limited = false;
    m_dataSize = -1;
    if (OpenAtomic(name) != 0) return kErrOpen;
    WriteMagic();
    return 0;
}

std::int32_t CTVRTvdFile::CreateInMemory()
{
    m_limited = false;
    m_dataSize = -1;
    const std::int32_t opened = OpenMemoryWrite();
    if (opened != 0) return opened;
    WriteMagic();
    return 0;
}

std::int32_t CTVRTvdFile::OpenAppend(const CTVRString& name)
{
    m_limited = false;
    m_dataSize = -1;
    if (Open(name, kOpenAppend) != 0) return kErrOpen;
    // Seek with origin 2 places the stream at its end, so the next block written follows the
    // existing ones; no magic is checked here.
    Seek(0, 2);
    return 0;
}

std::int32_t CTVRTvdFile::OpenUpdate(const CTVRString& name)
{
    m_limited = false;
    m_dataSize = -1;
    if (Open(name, kOpenReadWrite) != 0) return kErrOpen;
    Seek(0, 2);
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// low-level reads

bool CTVRTvdFile::ReadOneByte(std::uint8_t& byte)
{
    // The byte is zeroed first, so every failed read delivers 0; this is why a missing id reads as
    // id 0.
    byte = 0;
    // The allowance is tested before the stream is touched, so a spent limit consumes nothing; it
    // is decremented before the read, so a byte the stream cannot deliver still uses it up.
    if (m_limited) {
        if (m_payloadLeft == 0) {
            m_shortRead = true;
            return false;
        }
        --m_payloadLeft;
    }
    if (!ReadByte(byte)) {
        byte = 0;
        m_shortRead = true;
        return false;
    }
    return true;
}

bool CTVRTvdFile::ReadLimited(void* dest, std::uint32_t n)
{
    if (n == 0) return true;
    if (m_limited) {
        // Too long for the allowance: the whole destination is zeroed, nothing is read, and the
        // allowance drops to 0 so every later read of this payload also fails. With 3 bytes left,
        // a 4-byte read gives four zeros and reads none.
        if (n > m_payloadLeft) {
            std::memset(dest, 0, n);
            m_payloadLeft = 0;
            m_shortRead = true;
            return false;
        }
        m_payloadLeft -= n;
    }
    const std::uint32_t got = Read(dest, n);
    if (got < n) {
        // Bytes that did arrive stay in place; only the missing tail is zeroed.
        std::memset(static_cast<std::uint8_t*>(dest) + got, 0, n - got);
        m_shortRead = true;
        return false;
    }
    return true;
}

std::int32_t CTVRTvdFile::ReadBlockType(std::uint8_t& id) { return ReadOneByte(id) ? 0 : kErrEndOfData; }

std::int32_t CTVRTvdFile::ReadTag(std::uint8_t& tag) { return ReadOneByte(tag) ? 0 : kErrEndOfData; }

// The result carries no status, so callers learn of a cut read through the short-read state.
// Example: 34 12 gives 0x1234, and FF FF 70 11 01 00 gives 70000. A cut read decodes the missing
// bytes as zeros.
std::uint32_t CTVRTvdFile::ReadBlockLength(std::uint32_t& length)
{
    std::uint16_t shortLength = 0;
    ReadValue(shortLength);
    if (shortLength == kLengthEscape) {
        ReadValue(length);
    } else {
        length = shortLength;
    }
    return length;
}

// Example: 2A gives 42, and FF 2C 01 gives 300. As with lengths, a cut read shows only in the
// short-read state.
std::uint16_t CTVRTvdFile::ReadChannelNumber(std::uint16_t& number)
{
    std::uint8_t byte = 0;
    ReadOneByte(byte);
    if (byte == kChannelEscape) {
        ReadValue(number);
    } else {
        number = byte;
    }
    return number;
}

bool CTVRTvdFile::ReadValue(char& value)
{
    std::uint8_t byte = 0;
    const bool ok = ReadOneByte(byte);
    value = static_cast<char>(byte);
    return ok;
}

bool CTVRTvdFile::ReadValue(std::int8_t& value)
{
    std::uint8_t byte = 0;
    const bool ok = ReadOneByte(byte);
    value = static_cast<std::int8_t>(byte);
    return ok;
}

bool CTVRTvdFile::ReadValue(std::uint8_t& value) { return ReadOneByte(value); }

bool CTVRTvdFile::ReadValue(bool& value)
{
    // Files hold any byte here; only its being non-zero is a bool.
    std::uint8_t byte = 0;
    const bool ok = ReadOneByte(byte);
    value = byte != 0;
    return ok;
}

namespace {

// Builds the value from the bytes in file order whatever the byte order of the host; {0x34, 0x12}
// gives 0x1234.
template <typename Unsigned>
Unsigned DecodeLittleEndian(const std::uint8_t* bytes)
{
    Unsigned value = 0;
    // The cast comes before the shift, so shifts of up to 56 bits happen in the width of Unsigned
    // and not in int.
    for (std::size_t i = 0; i < sizeof(Unsigned); ++i) value |= static_cast<Unsigned>(bytes[i]) << (8 * i);
    return value;
}

}  // namespace

// The bytes are decoded as an unsigned integer and copied bit for bit into Type, so floats and
// doubles keep their IEEE pattern and signed types their two's complement; after a short read the
// missing bytes count as zeros.
#define TVR_TVD_READ_VALUE(Type, Unsigned)                        \
    bool CTVRTvdFile::ReadValue(Type& value)                      \
    {                                                             \
        std::uint8_t bytes[sizeof(Type)];                         \
        const bool ok = ReadLimited(bytes, sizeof(Type));         \
        const Unsigned raw = DecodeLittleEndian<Unsigned>(bytes); \
        std::memcpy(&value, &raw, sizeof(Type));                  \
        return ok;                                                \
    }

TVR_TVD_READ_VALUE(std::int16_t, std::uint16_t)
TVR_TVD_READ_VALUE(std::uint16_t, std::uint16_t)
TVR_TVD_READ_VALUE(std::int32_t, std::uint32_t)
TVR_TVD_READ_VALUE(std::uint32_t, std::uint32_t)
TVR_TVD_READ_VALUE(std::int64_t, std::uint64_t)
TVR_TVD_READ_VALUE(std::uint64_t, std::uint64_t)
TVR_TVD_READ_VALUE(float, std::uint32_t)
TVR_TVD_READ_VALUE(double, std::uint64_t)

#undef TVR_TVD_READ_VALUE

bool CTVRTvdFile::ReadRgb(COLORREF& color)
{
    std::uint8_t bytes[3];
    const bool ok = ReadLimited(bytes, 3);
    // RGB packs red, green and blue in that order; after a short read the missing colour bytes are
    // 0.
    color = RGB(bytes[0], bytes[1], bytes[2]);
    return ok;
}

std::int32_t CTVRTvdFile::ReadText(CTVRString& text, std::int32_t n)
{
    // Zero is an empty text and a success. A negative length raises the short-read state and gives
    // -1205.
    if (n <= 0) {
        text.Empty();
        if (n == 0) return 0;
        m_shortRead = true;
        return kErrEndOfData;
    }
    const auto wanted = static_cast<std::uint32_t>(n);
    // Each path refuses a length its source cannot hold before anything is allocated, so a corrupt
    // length costs no memory.
    if (m_limited) {
        if (wanted > m_payloadLeft) {
            // Nothing that long is allocated: the payload cannot hold it.
            text.Empty();
            m_payloadLeft = 0;
            m_shortRead = true;
            return kErrEndOfData;
        }
    } else if (m_mode == kModeMemory) {
        const std::uint32_t size = m_buffer.GetSize();
        const std::uint32_t position = m_buffer.GetPosition();
        // Testing position >= size first keeps size - position from wrapping. With size 100 and
        // position 90, a text of 10 bytes passes and one of 11 fails.
        if (position >= size || wanted > size - position) {
            text.Empty();
            m_buffer.SetPosition(size);
            m_buffer.Read(nullptr, 1, 0);  // the end-of-data state of memory streams
            m_shortRead = true;
            return kErrEndOfData;
        }
    } else if (wanted > kDirectTextLimit) {
        const std::int32_t result = ReadString(text, n);
        // The stream's piece-wise reader may deliver fewer than n bytes when the file ends; only
        // exactly n counts as a success.
        if (result != 0 || text.GetLength() != n) {
            text.Empty();
            m_shortRead = true;
            return kErrEndOfData;
        }
        return 0;
    }
    // Reached by limited reads that fit, by memory reads that fit, and by disk reads without a
    // limit of at most 1 MiB.
    text.SetLength(n);
    // ReadLimited has already raised the short-read state, so it is not raised again here.
    if (!ReadLimited(text.GetBuffer(), wanted)) {
        text.Empty();
        return kErrEndOfData;
    }
    return 0;
}

std::int32_t CTVRTvdFile::ReadText8(CTVRString& text)
{
    std::uint8_t length = 0;
    if (!ReadValue(length)) {
        text.Empty();
        return kErrEndOfData;
    }
    // A one-byte length limits the text to 255 bytes; ReadText16 below allows up to 65535.
    return ReadText(text, length);
}

std::int32_t CTVRTvdFile::ReadText16(CTVRString& text)
{
    std::uint16_t length = 0;
    if (!ReadValue(length)) {
        text.Empty();
        return kErrEndOfData;
    }
    return ReadText(text, length);
}

std::int32_t CTVRTvdFile::ReadTextEscaped(CTVRString& text)
{
    // ReadChannelNumber returns no status, so the short-read state is cleared around it to learn
    // whether this length alone came up short, then the earlier state is put back and combined
    // with it.
    const bool before = m_shortRead;
    m_shortRead = false;
    std::uint16_t length = 0;
    ReadChannelNumber(length);
    const bool cut = m_shortRead;
    m_shortRead = before || cut;
    if (cut) {
        text.Empty();
        return kErrEndOfData;
    }
    return ReadText(text, length);
}

// ---------------------------------------------------------------------------------------------------
// moving

void CTVRTvdFile::SkipBytes(std::uint64_t n)
{
    if (n == 0) return;
    // The allowance shrinks by at most what is left and never wraps below zero.
    if (m_limited) m_payloadLeft -= std::min(n, m_payloadLeft);
    if (m_mode == kModeMemory) {
        // In 64 bits: the buffer's own 32-bit arithmetic would wrap a huge skip back to the start.
        const std::uint64_t target = static_cast<std::uint64_t>(m_buffer.GetPosition()) + n;
        m_buffer.SetPosition(static_cast<std::uint32_t>(std::min<std::uint64_t>(target, m_buffer.GetSize())));
        return;
    }
    // On disk the count goes to a relative Seek (origin 1) as a signed 64-bit offset.
    Seek(static_cast<std::int64_t>(n), 1);
}

void CTVRTvdFile::MoveTo(std::int64_t position)
{
    // Negative positions become 0; in memory mode a position past the buffer becomes its end.
    if (position < 0) position = 0;
    if (m_mode == kModeMemory) {
        m_buffer.SetPosition(static_cast<std::uint32_t>(
            std::min<std::int64_t>(position, static_cast<std::int64_t>(m_buffer.GetSize()))));
        return;
    }
    Seek(position, 0);
}

// ---------------------------------------------------------------------------------------------------
// skips

std::int32_t CTVRTvdFile::SkipBlock(std::uint8_t id, bool* unknownBlocks)
{
    const bool before = m_shortRead;
    m_shortRead = false;
    std::uint32_t length = 0;
    ReadBlockLength(length);
    const bool cut = m_shortRead;
    m_shortRead = before || cut;
    // The unknown-id flag is raised even when the length was cut short.
    if (!IsKnownBlockType(id) && unknownBlocks != nullptr) *unknownBlocks = true;
    if (cut) return kErrEndOfData;
    SkipBytes(length);
    return 0;
}

std::int32_t CTVRTvdFile::SkipDataBlock(bool withChannelNumber)
{
    const bool before = m_shortRead;
    m_shortRead = false;
    std::uint16_t channel = 0;
    // The channel number is read only to stay in step; its value is not used.
    if (withChannelNumber) ReadChannelNumber(channel);
    std::uint32_t length = 0;
    ReadBlockLength(length);
    const bool cut = m_shortRead;
    m_shortRead = before || cut;
    if (cut) return kErrEndOfData;
    SkipBytes(length);
    return 0;
}

std::int32_t CTVRTvdFile::SkipValueBlock(std::uint8_t id, bool withChannelNumber)
{
    const bool before = m_shortRead;
    m_shortRead = false;
    std::uint16_t channel = 0;
    if (withChannelNumber) ReadChannelNumber(channel);
    const bool cut = m_shortRead;
    m_shortRead = before || cut;
    if (cut) return kErrEndOfData;
    // GetValueWidth is 0 for an id that is not a value block, so such an id moves past the channel
    // number only.
    SkipBytes(GetValueWidth(id));
    return 0;
}

// An empty visitor makes WalkSection only move.
std::int32_t CTVRTvdFile::SkipSection(std::uint8_t tag) { return WalkSection(tag, SectionVisitor()); }

std::int32_t CTVRTvdFile::WalkSection(std::uint8_t tag, const SectionVisitor& visit)
{
    // Tells a walk that could not read a single id (-1205) from one that met the end of the data
    // after some blocks (0).
    bool anyId = false;
    // Cleared once the section's end mark is met (or the visitor stops the walk).
    m_sectionUnended = true;
    for (;;) {
        std::uint8_t id = 0;
        // Ending at the end of the data leaves m_sectionUnended raised, and so do the early
        // returns below.
        if (ReadBlockType(id) != 0) return anyId ? 0 : kErrEndOfData;
        anyId = true;
        CTVRTvdBlock block;
        block.Id = id;
        switch (id) {
            // Nesting is not counted: the first end mark whose tag byte equals tag ends the walk.
            case kIdSectionStart:
            case kIdSectionEnd:
                // Marks carry their tag byte and no length; a nested section is walked through.
                block.Framing = kFramingMark;
                if (ReadTag(block.Tag) != 0) return 0;
                block.PayloadStart = block.PayloadEnd = Tell();
                break;
            case kIdPageRow:
            case kIdPageCriterion: {
                // Value-sheet rows and criteria carry no length inside a section.
                block.Framing = kFramingSheet;
                block.PayloadStart = Tell();
                // A row takes 4 fixed bytes. A criterion takes two texts with uint16 lengths: 03
                // 00 a b c 00 00 takes 7 bytes.
                if (id == kIdPageRow) {
                    SkipBytes(4);
                } else {
                    for (int text = 0; text < 2; ++text) {
                        std::uint16_t length = 0;
                        if (!ReadValue(length)) return 0;
                        SkipBytes(length);
                    }
                }
                block.PayloadEnd = Tell();
                // The extent is measured, not stated, so in memory mode, where SkipBytes stops at
                // the end, it can be shorter than the fields.
                block.Length = static_cast<std::uint32_t>(block.PayloadEnd - block.PayloadStart);
                break;
            }
            default:
                if (ReadFraming(id, block) != 0) return 0;
                break;
        }
        if (visit) {
            // The visitor starts at the payload, and the walk goes on at PayloadEnd however much
            // it read.
            MoveTo(block.PayloadStart);
            const bool goOn = visit(block);
            MoveTo(block.PayloadEnd);
            if (!goOn) {
                m_sectionUnended = false;
                return 0;
            }
        } else {
            MoveTo(block.PayloadEnd);
        }
        // The tag is checked after the visitor has seen the end mark.
        if (id == kIdSectionEnd && block.Tag == tag) {
            m_sectionUnended = false;
            return 0;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// the block walk

void CTVRTvdFile::NoteDataSize() { m_dataSize = GetSize(); }

std::int32_t CTVRTvdFile::BeginWalk(bool* unknownBlocks, bool fromStart)
{
    if (!IsOpen()) return kErrNotOpen;
    if (unknownBlocks != nullptr) *unknownBlocks = false;
    m_limited = false;
    m_payloadLeft = 0;
    m_shortRead = false;
    // The size is noted once per walk, so later limits measure against the data as it was when the
    // walk began.
    NoteDataSize();
    if (fromStart) MoveTo(kFirstBlockOffset);
    return 0;
}

std::int32_t CTVRTvdFile::NextBlock(CTVRTvdBlock& block)
{
    // Not being open gives -1205 rather than -1204, so a pass loop just ends.
    if (!IsOpen()) return kErrEndOfData;
    std::uint8_t id = 0;
    if (ReadBlockType(id) != 0) {
        // On a missing id the block is reset, so the caller never sees the previous block's
        // fields.
        block = CTVRTvdBlock{};
        return kErrEndOfData;
    }
    return ReadFraming(id, block);
}

std::int32_t CTVRTvdFile::ReadFraming(std::uint8_t id, CTVRTvdBlock& block)
{
    // Example: a data block of id 30 whose id is at 100, with channel byte 05 and length 10 00,
    // gets PayloadStart 104 and PayloadEnd 120.
    block = CTVRTvdBlock{};
    block.Id = id;
    block.Framing = GetFraming(id);
    const bool before = m_shortRead;
    m_shortRead = false;
    switch (block.Framing) {
        case kFramingData:
            ReadChannelNumber(block.Channel);
            ReadBlockLength(block.Length);
            break;
        case kFramingValue:
            ReadChannelNumber(block.Channel);
            // Value blocks have no length field; id 32, for example, gets a Length of 8.
            block.Length = GetValueWidth(id);
            break;
        case kFramingMark:
            // Length stays 0, so PayloadStart and PayloadEnd are the same position, just after the
            // tag.
            ReadTag(block.Tag);
            break;
        default:
            ReadBlockLength(block.Length);
            break;
    }
    const bool cut = m_shortRead;
    m_shortRead = before || cut;
    if (cut) return kErrEndOfData;
    block.PayloadStart = Tell();
    // Taken from the stated length, so it may lie beyond the end of the data.
    block.PayloadEnd = block.PayloadStart + static_cast<std::int64_t>(block.Length);
    return 0;
}

void CTVRTvdFile::SkipPayload(const CTVRTvdBlock& block, bool* unknownBlocks)
{
    switch (block.Framing) {
        case kFramingMark:
            // A page section is read by the page pass only; the others step over it whole, so the
            // display settings of its elements never mix with the file's own.
            if (block.Id == kIdSectionStart) SkipSection(block.Tag);
            return;
        case kFramingLength:
            // Only length-framed ids raise the flag here; data blocks, value blocks and marks
            // never do.
            if (unknownBlocks != nullptr && !IsKnownBlockType(block.Id)) *unknownBlocks = true;
            break;
        default:
            break;
    }
    MoveTo(block.PayloadEnd);
}

void CTVRTvdFile::LimitToPayload(const CTVRTvdBlock& block)
{
    if (m_dataSize < 0) NoteDataSize();
    const std::int64_t position = Tell();
    // The allowance is the smaller of the bytes to the stated end and the bytes to the end of the
    // data, never negative. At position 104, with PayloadEnd 120 and a data size of 110, 6 bytes
    // are allowed.
    const std::int64_t toEnd = std::max<std::int64_t>(0, block.PayloadEnd - position);
    const std::int64_t inData = std::max<std::int64_t>(0, m_dataSize - position);
    m_payloadLeft = static_cast<std::uint64_t>(std::min(toEnd, inData));
    m_limited = true;
    m_shortRead = false;
}

void CTVRTvdFile::FinishPayload(const CTVRTvdBlock& block)
{
    m_limited = false;
    m_payloadLeft = 0;
    // The stated end may lie beyond the data; in memory mode MoveTo stops at the buffer's end.
    if (Tell() != block.PayloadEnd) MoveTo(block.PayloadEnd);
}

std::uint64_t CTVRTvdFile::GetPayloadLeft() const
{
    if (m_limited) return m_payloadLeft;
    // Without a limit, the bytes from the position to the size noted for the walk (or the current
    // size when none was noted), and 0 once past it.
    const std::int64_t size = m_dataSize >= 0 ? m_dataSize : GetSize();
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, size - Tell()));
}

// Pattern: bool e = BeginFields(); field reads; if (EndFields(e)) the group came up short.
bool CTVRTvdFile::BeginFields()
{
    const bool earlier = m_shortRead;
    m_shortRead = false;
    return earlier;
}

bool CTVRTvdFile::EndFields(bool earlier)
{
    const bool cut = m_shortRead;
    // The result is for this group only, while the state stays raised when either the group or an
    // earlier read came up short.
    m_shortRead = earlier || cut;
    return cut;
}
