/*
 * Implements a growable byte buffer on malloc/realloc memory, with one position shared by reads
 * and writes. SetCapacity is where the buffer grows, and SetSize, Append, Write, AssignPart and
 * ReadFromFile all go through it. ConvertLatin1ToUtf8 instead builds a fresh block and installs it
 * with ReplaceWith. The position normally stays in 0..size, but readers that try to take a byte at
 * the end set it to size + 1. The string readers report that as -1205, and a later Write fills the
 * gap with a zero byte. The encoding converters rewrite or replace the bytes and reset the
 * position to 0.
 */
#include "foundation/byte_buffer.h"

#include "foundation/logical_line.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// The size stays below UINT32_MAX so that the one-past-the-end position of memory reads is representable.
constexpr std::uint64_t kMaxSize = 0xFFFFFFFEu;

// The RFC 4648 base64 alphabet; ToBase64 indexes it with 6-bit values 0..63.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Builds every string result of this file; a zero count yields the default string, so the data
// pointer, which is null for a buffer with no storage, is never handed to the string constructor.
CTVRString MakeString(const std::uint8_t* bytes, std::uint32_t count)
{
    if (count == 0) return CTVRString();
    return CTVRString(reinterpret_cast<const char*>(bytes), static_cast<std::int32_t>(count));
}

}  // namespace

CTVRByteBuffer::CTVRByteBuffer() = default;

// The first allocation is max(0 + 100, capacity): a request of 40 gets 100 bytes, while 2000 gets
// 2000 bytes and raises the growth step to 200.
CTVRByteBuffer::CTVRByteBuffer(std::uint32_t capacity)
{
    if (capacity != 0) SetCapacity(capacity);
}

// Assign runs on the default member values, so its Free releases nothing and the copy starts at
// position 0.
CTVRByteBuffer::CTVRByteBuffer(const CTVRByteBuffer& other) { Assign(other); }

// Unlike Assign, this does not Free: existing storage is reused when large enough, so the capacity
// never shrinks and this buffer's growth step is kept.
CTVRByteBuffer& CTVRByteBuffer::operator=(const CTVRByteBuffer& other)
{
    if (this == &other) return *this;
    if (other.m_size > m_capacity) SetCapacity(other.m_size);
    if (other.m_size != 0) std::memcpy(m_data, other.m_data, other.m_size);
    m_size = other.m_size;
    // The position is kept, but never left beyond the new size.
    m_position = std::min(m_position, m_size);
    return *this;
}

// The source is left in the default-constructed state (no storage, step 100), so it can be reused
// or destroyed.
CTVRByteBuffer::CTVRByteBuffer(CTVRByteBuffer&& other) noexcept
    : m_data(other.m_data),
      m_size(other.m_size),
      m_capacity(other.m_capacity),
      m_growthStep(other.m_growthStep),
      m_position(other.m_position)
{
    other.m_data = nullptr;
    other.m_size = other.m_capacity = other.m_position = 0;
    other.m_growthStep = 100;
}

// The own block is released before taking over the other's, which is then reset like a moved-from
// constructed buffer.
CTVRByteBuffer& CTVRByteBuffer::operator=(CTVRByteBuffer&& other) noexcept
{
    if (this == &other) return *this;
    std::free(m_data);
    m_data = other.m_data;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    m_growthStep = other.m_growthStep;
    m_position = other.m_position;
    other.m_data = nullptr;
    other.m_size = other.m_capacity = other.m_position = 0;
    other.m_growthStep = 100;
    return *this;
}

CTVRByteBuffer::~CTVRByteBuffer() { std::free(m_data); }

// Returns the buffer to exactly the default-constructed state, including the growth step.
void CTVRByteBuffer::Free()
{
    std::free(m_data);
    m_data = nullptr;
    m_size = m_capacity = m_position = 0;
    m_growthStep = 100;
}

// Any n other than the current capacity, even a smaller one, yields at least capacity + step, so
// this never shrinks the buffer; e.g. capacity 0, step 100, n 5000 gives 5000 and step 500, and a
// later Grow gives 5500.
void CTVRByteBuffer::SetCapacity(std::uint32_t n)
{
    if (n == m_capacity) return;
    // Small writes grow by the step, large requests raise the step to a tenth of themselves, so a buffer
    // filled piece by piece re-allocates a bounded number of times.
    std::uint64_t wanted = std::max<std::uint64_t>(static_cast<std::uint64_t>(m_capacity) + m_growthStep, n);
    // The 64-bit sum can exceed 32 bits; it is clamped to the largest capacity m_capacity can
    // hold.
    wanted = std::min<std::uint64_t>(wanted, 0xFFFFFFFFu);
    void* grown = std::realloc(m_data, static_cast<std::size_t>(wanted));
    // On failure realloc leaves the old block in place, and no field has been changed yet, so the
    // buffer stays usable after the throw.
    if (grown == nullptr) throw std::bad_alloc();
    m_data = static_cast<std::uint8_t*>(grown);
    m_capacity = static_cast<std::uint32_t>(wanted);
    // The step is raised only after a successful allocation and never lowered here; only Free and
    // the move operations reset it.
    if (n / 10 > m_growthStep) m_growthStep = n / 10;
}

// Growing leaves the added bytes uninitialized; clamping the position also turns an end-of-data
// marker (size + 1) back into size.
void CTVRByteBuffer::SetSize(std::uint32_t n)
{
    if (n > m_capacity) SetCapacity(n);
    m_size = n;
    m_position = std::min(m_position, m_size);
}

// Because of the clamp, the size + 1 end-of-data marker can only be set by the readers, never
// through this call.
void CTVRByteBuffer::SetPosition(std::uint32_t n) { m_position = std::min(n, m_size); }

// The 64-bit signed index lets negative values be rejected by the same check.
std::uint8_t& CTVRByteBuffer::operator[](std::int64_t index)
{
    if (index < 0 || index >= static_cast<std::int64_t>(m_size)) throw static_cast<int>(-1103);
    return m_data[index];
}

const std::uint8_t& CTVRByteBuffer::operator[](std::int64_t index) const
{
    if (index < 0 || index >= static_cast<std::int64_t>(m_size)) throw static_cast<int>(-1103);
    return m_data[index];
}

void CTVRByteBuffer::Assign(const CTVRByteBuffer& other) { AssignPart(other, other.m_size); }

// The self check must come before Free, which would otherwise release the source bytes; after Free
// the step is 100, so e.g. copying 4 bytes allocates max(100, 4) = 100.
void CTVRByteBuffer::AssignPart(const CTVRByteBuffer& other, std::uint32_t n)
{
    if (this == &other) return;
    Free();
    const std::uint32_t count = std::min(n, other.m_size);
    if (count != 0) {
        SetCapacity(count);
        std::memcpy(m_data, other.m_data, count);
    }
    m_size = count;
    m_position = 0;
}

// Appending to itself goes through a temporary copy, so exactly the bytes present before the call
// are appended, e.g. "abcd" becomes "abcdabcd".
void CTVRByteBuffer::Append(const CTVRByteBuffer& other)
{
    if (this == &other) {
        const CTVRByteBuffer copy(other);
        Append(copy.m_data, copy.m_size);
    } else {
        Append(other.m_data, other.m_size);
    }
}

void CTVRByteBuffer::Append(const void* data, std::uint32_t n)
{
    if (n == 0) return;
    // The end is summed in 64 bits so it cannot wrap; anything above kMaxSize is refused before
    // any change.
    const std::uint64_t end = static_cast<std::uint64_t>(m_size) + n;
    if (end > kMaxSize) throw std::bad_alloc();
    // The source may lie inside this buffer; re-allocation would move it.
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The source's offset is recorded before SetCapacity may move the block, then turned back into
    // a pointer into the new block.
    const bool inside = m_data != nullptr && bytes >= m_data && bytes < m_data + m_capacity;
    const std::size_t offset = inside ? static_cast<std::size_t>(bytes - m_data) : 0;
    if (end > m_capacity) SetCapacity(static_cast<std::uint32_t>(end));
    if (inside) bytes = m_data + offset;
    // memmove rather than memcpy, since the source may overlap the destination inside this buffer.
    std::memmove(m_data + m_size, bytes, n);
    m_size = static_cast<std::uint32_t>(end);
}

std::uint32_t CTVRByteBuffer::RemoveRange(std::uint32_t start, std::uint32_t count)
{
    // The range is checked in 64 bits so start + count cannot wrap; an out-of-range request
    // changes nothing and just reports the size.
    if (static_cast<std::uint64_t>(start) + count > m_size) return m_size;
    if (count == 0) return m_size;
    std::memmove(m_data + start, m_data + start + count, m_size - start - count);
    m_size -= count;
    // The position moves back by count wherever it was, then is clamped; e.g. "abcdabcd" at 5,
    // removing 2 bytes at 1, gives "adabcd" at 3.
    m_position = m_position < count ? 0 : m_position - count;
    m_position = std::min(m_position, m_size);
    return m_size;
}

std::uint32_t CTVRByteBuffer::Read(void* dest, std::uint32_t elemSize, std::uint32_t count)
{
    if (m_position >= m_size) {
        // The end-of-data signal of memory streams: only a read that starts at the end moves past it.
        m_position = m_size + 1;
        return 0;
    }
    // A zero-sized request reads nothing and, unlike a read at the end, leaves the position alone.
    if (elemSize == 0 || count == 0) return 0;
    const std::uint32_t left = m_size - m_position;
    const std::uint64_t bytes = static_cast<std::uint64_t>(elemSize) * count;
    // Only whole elements are copied: with 4 bytes left, elemSize 3 and count 2, 6 >= 4 gives
    // count 1, so 3 bytes are copied and the position ends at 3.
    if (bytes >= left) count = left / elemSize;
    const std::uint32_t copied = elemSize * count;
    if (copied != 0) std::memcpy(dest, m_data + m_position, copied);
    m_position += copied;
    return count;
}

std::uint32_t CTVRByteBuffer::Write(const void* src, std::uint32_t elemSize, std::uint32_t count)
{
    const std::uint64_t bytes = static_cast<std::uint64_t>(elemSize) * count;
    // An empty write succeeds and reports the requested count without touching the buffer.
    if (bytes == 0) return count;
    const std::uint64_t end = static_cast<std::uint64_t>(m_position) + bytes;
    // Refusing here leaves size, position and storage unchanged, and the 0 result tells the caller
    // nothing was written.
    if (end > kMaxSize) return 0;
    const auto* source = static_cast<const std::uint8_t*>(src);
    // As in Append, a source inside this buffer is re-based after a possible re-allocation.
    const bool inside = m_data != nullptr && source >= m_data && source < m_data + m_capacity;
    const std::size_t offset = inside ? static_cast<std::size_t>(source - m_data) : 0;
    if (end > m_capacity) SetCapacity(static_cast<std::uint32_t>(end));
    if (inside) source = m_data + offset;
    // After a read at the end the position is one past the size: that gap byte gets a defined value.
    if (m_position > m_size) std::memset(m_data + m_size, 0, m_position - m_size);
    std::memmove(m_data + m_position, source, static_cast<std::size_t>(bytes));
    m_position = static_cast<std::uint32_t>(end);
    // Writing inside the data overwrites it; the size only grows when the write runs past it. E.g.
    // "abcd" after a read at the end has position 5, so writing "z" stores a zero at 4, 'z' at 5,
    // and the size becomes 6.
    m_size = std::max(m_size, m_position);
    return count;
}

std::int32_t CTVRByteBuffer::WriteString(const CTVRString& str)
{
    const std::int32_t length = str.GetLength();
    // The Write result is not checked; this always returns 0.
    if (length > 0) Write(str.GetString(), 1, static_cast<std::uint32_t>(length));
    return 0;
}

// E.g. "abc" with n 5 writes "abc" plus two zero bytes, and "toolong" with n 3 writes "too".
std::int32_t CTVRByteBuffer::WriteFixedString(const CTVRString& str, std::uint32_t n)
{
    const std::uint32_t length = static_cast<std::uint32_t>(std::max(str.GetLength(), 0));
    const std::uint32_t copied = std::min(length, n);
    if (copied != 0) Write(str.GetString(), 1, copied);
    std::uint32_t padding = n - copied;
    static const std::uint8_t zeros[256] = {};
    // Padding is written in 256-byte pieces from a static zero block; it stops early if Write
    // refuses because the size limit would be passed.
    while (padding != 0) {
        const std::uint32_t chunk = std::min<std::uint32_t>(padding, sizeof(zeros));
        if (Write(zeros, 1, chunk) != chunk) break;
        padding -= chunk;
    }
    return 0;
}

std::int32_t CTVRByteBuffer::ReadZString(CTVRString& str)
{
    str.Empty();
    // Starting at or past the end gives an empty string, the size + 1 marker and -1205.
    if (m_position >= m_size) {
        m_position = m_size + 1;
        return -1205;
    }
    const std::uint8_t* start = m_data + m_position;
    const std::uint32_t left = m_size - m_position;
    // The search is limited to the bytes left, so it never reads beyond the size.
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(start, 0, left));
    if (zero != nullptr) {
        const auto count = static_cast<std::uint32_t>(zero - start);
        str = MakeString(start, count);
        m_position += count + 1;  // the terminator is consumed
    } else {
        str = MakeString(start, left);
        // The data ended before a terminator: the attempt to read one more byte passes the end.
        m_position = m_size + 1;
    }
    // -1205 means nothing is left after this read, not that it failed: in "one\0two\0" the second
    // read returns "two" with the position at 8, the size, so it reports -1205.
    return m_position < m_size ? 0 : -1205;
}

std::int32_t CTVRByteBuffer::ReadFixedZString(CTVRString& str, std::uint32_t n)
{
    str.Empty();
    const std::uint32_t fieldStart = m_position;
    std::uint32_t consumed = 0;
    std::string text;
    // Bytes are taken one at a time until n are consumed, a zero byte is consumed, or the data
    // ends; an end sets the size + 1 marker.
    while (consumed < n) {
        if (m_position >= m_size) {
            m_position = m_size + 1;
            break;
        }
        const std::uint8_t byte = m_data[m_position++];
        ++consumed;
        if (byte == 0) break;
        text.push_back(static_cast<char>(byte));
    }
    str = MakeString(reinterpret_cast<const std::uint8_t*>(text.data()),
                     static_cast<std::uint32_t>(text.size()));
    // Reaching the size reports -1205 without skipping the rest of the field; e.g. in "abc\0\0too"
    // a 3-byte field read from 5 returns "too" with -1205.
    if (m_position >= m_size) return -1205;
    // A field ended early by a zero is skipped to its end, clamped to the size: "abc\0\0" with n 5
    // consumes 4 bytes and leaves the position at 5.
    if (consumed < n)
        SetPosition(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(fieldStart) + n, m_size)));
    return 0;
}

std::int32_t CTVRByteBuffer::ReadLine(CTVRString& str)
{
    std::string line;
    // Adapts this buffer as the byte source of ReadLogicalLine, which holds the joining rules;
    // taking a byte at the end sets the size + 1 marker.
    auto next = [this](std::uint8_t& byte) {
        if (m_position >= m_size) {
            m_position = m_size + 1;
            return false;
        }
        byte = m_data[m_position++];
        return true;
    };
    tvr::foundation::ReadLogicalLine(next, line);
    str = MakeString(reinterpret_cast<const std::uint8_t*>(line.data()),
                     static_cast<std::uint32_t>(line.size()));
    // A complete last line still reports -1205: "ab\n" leaves the position at 3, the size.
    return m_position < m_size ? 0 : -1205;
}

std::int32_t CTVRByteBuffer::ReadRest(CTVRString& str)
{
    // Unlike the other readers, this sets the position to exactly the size, never to the marker,
    // and always returns 0.
    if (m_position >= m_size) {
        str.Empty();
    } else {
        str = MakeString(m_data + m_position, m_size - m_position);
    }
    m_position = m_size;
    return 0;
}

std::int32_t CTVRByteBuffer::ReadChars(CTVRString& str, std::uint32_t n)
{
    // At the end this empties the string without setting the marker.
    if (m_position >= m_size) {
        str.Empty();
        return 0;
    }
    const std::uint32_t count = std::min(n, m_size - m_position);
    str = MakeString(m_data + m_position, count);
    m_position += count;
    return 0;
}

// Independent of the position; an offset at or past the size gives an empty string.
std::int32_t CTVRByteBuffer::CopyAt(CTVRString& str, std::uint32_t offset, std::uint32_t n) const
{
    if (offset >= m_size) {
        str.Empty();
        return 0;
    }
    str = MakeString(m_data + offset, std::min(n, m_size - offset));
    return 0;
}

std::int32_t CTVRByteBuffer::Find(const CTVRString& pattern, std::int32_t start) const
{
    // A negative length is treated as 0, so such a pattern matches at start like an empty one.
    return FindBytes(pattern.GetString(), static_cast<std::uint32_t>(std::max(pattern.GetLength(), 0)),
                     start);
}

std::int32_t CTVRByteBuffer::FindBytes(const void* pattern, std::uint32_t patternLength,
                                       std::int32_t start) const
{
    // A start equal to the size is rejected, so even an empty pattern finds nothing at the end.
    if (start < 0 || static_cast<std::uint32_t>(start) >= m_size) return -1;
    if (patternLength == 0) return start;
    const auto* first = m_data + start;
    const auto* last = m_data + m_size;
    const auto* p = static_cast<const std::uint8_t*>(pattern);
    // A pattern longer than the remaining bytes makes search return last, and so -1.
    const auto* hit = std::search(first, last, p, p + patternLength);
    if (hit == last) return -1;
    const auto index = static_cast<std::int64_t>(hit - m_data);
    // An index that would not fit the int32 result is reported as not found.
    return index > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(index);
}

std::int32_t CTVRByteBuffer::ReadFromFile(std::FILE* file, std::uint32_t n)
{
    // Too large a request fails before anything is changed; otherwise the old contents are
    // replaced from offset 0.
    if (n > kMaxSize) return -1200;
    if (n > m_capacity) SetCapacity(n);
    m_position = 0;
    m_size = n;
    if (n == 0) return 0;
    // A null file counts as a short read and leaves the size 0.
    const std::size_t got = file != nullptr ? std::fread(m_data, 1, n, file) : 0;
    if (got < n) {
        // Never leave undefined bytes behind a short read.
        m_size = static_cast<std::uint32_t>(got);
        return -1200;
    }
    return 0;
}

std::int32_t CTVRByteBuffer::WriteToFile(std::FILE* file) const
{
    // An empty buffer reports success even for a null file.
    if (m_size == 0) return 0;
    if (file == nullptr) return -1200;
    return std::fwrite(m_data, 1, m_size, file) < m_size ? -1200 : 0;
}

// Takes ownership of a malloc'd block, later released with free; the growth step is left as it
// was.
void CTVRByteBuffer::ReplaceWith(std::uint8_t* data, std::uint32_t size, std::uint32_t capacity)
{
    std::free(m_data);
    m_data = data;
    m_size = size;
    m_capacity = capacity;
    m_position = 0;
}

void CTVRByteBuffer::ConvertFromUtf16(bool bigEndian)
{
    const std::uint32_t start = std::min(m_position, m_size);
    // Starting at the position lets a caller skip a byte-order mark; the min covers the size + 1
    // marker, and the /2 drops an odd trailing byte.
    const std::uint32_t units = (m_size - start) / 2;
    // The result is never longer than the units; the work is done in place.
    std::uint32_t out = 0;
    for (std::uint32_t i = 0; i < units; ++i) {
        const std::uint8_t b0 = m_data[start + 2 * i];
        const std::uint8_t b1 = m_data[start + 2 * i + 1];
        // E.g. the little-endian pair 41 00 gives 0x0041, one byte 0x41; the pair 00 01 gives
        // 0x0100 and is dropped.
        const std::uint32_t unit = bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0);
        // Output is written from offset 0 while input is read at start + 2i, so the write index
        // stays behind the read index; bytes before start are discarded.
        if (unit <= 0xFF) m_data[out++] = static_cast<std::uint8_t>(unit);
    }
    m_size = out;
    m_position = 0;
}

void CTVRByteBuffer::ConvertUtf8ToLatin1()
{
    std::uint32_t i = std::min(m_position, m_size);
    std::uint32_t out = 0;  // in place: the output never overtakes the input
    while (i < m_size) {
        const std::uint8_t b = m_data[i];
        // A final byte has no follower to pair with, so it is copied as is, even C3 or FF: "a\xFE"
        // "b\xFF" becomes "ab\xFF".
        if (i + 1 == m_size) {
            m_data[out++] = b;  // the last byte is always kept
            break;
        }
        const std::uint8_t next = m_data[i + 1];
        // C2 followed by A0..BF keeps the second byte: C2 A0 gives A0; C2 85 falls through and
        // both bytes stay.
        if (b == 0xC2 && next >= 0xA0 && next <= 0xBF) {
            m_data[out++] = next;
            i += 2;
        } else if (b == 0xC3 && next >= 0x80 && next <= 0xBF) {
            // C3 xx stands for xx + 0x40: C3 A4 gives A4 + 40 = E4.
            m_data[out++] = static_cast<std::uint8_t>(next + 0x40);
            i += 2;
        } else if (b == 0xFE || b == 0xFF) {
            ++i;
        } else {
            m_data[out++] = b;
            ++i;
        }
    }
    m_size = out;
    m_position = 0;
}

void CTVRByteBuffer::ConvertLatin1ToUtf8()
{
    std::uint64_t grownSize = m_size;
    // The first pass counts the output size (one extra byte per byte >= A0), so the limit can be
    // checked before allocating.
    for (std::uint32_t i = 0; i < m_size; ++i)
        if (m_data[i] >= 0xA0) ++grownSize;
    if (grownSize > kMaxSize) throw std::bad_alloc();
    // No byte needs two bytes: the data stays as is and only the position is reset.
    if (grownSize == m_size) {
        m_position = 0;
        return;
    }
    auto* result = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(grownSize)));
    if (result == nullptr) throw std::bad_alloc();
    std::uint32_t out = 0;
    for (std::uint32_t i = 0; i < m_size; ++i) {
        const std::uint8_t b = m_data[i];
        // C0..FF become C3 and b - 0x40 (E4 gives C3 A4), A0..BF become C2 and b, and bytes below
        // A0, including 80..9F, stay single.
        if (b >= 0xC0) {
            result[out++] = 0xC3;
            result[out++] = static_cast<std::uint8_t>(b - 0x40);
        } else if (b >= 0xA0) {
            result[out++] = 0xC2;
            result[out++] = b;
        } else {
            result[out++] = b;
        }
    }
    // The new block's capacity is exactly the output size.
    ReplaceWith(result, out, out);
}

void CTVRByteBuffer::ToBase64(CTVRString& str) const
{
    std::string text;
    // Four characters for every started group of three bytes.
    text.reserve((static_cast<std::size_t>(m_size) + 2) / 3 * 4);
    std::uint32_t i = 0;
    for (; i + 3 <= m_size; i += 3) {
        // Three bytes packed into 24 bits, split into four 6-bit indexes from the top.
        const std::uint32_t v = m_data[i] << 16 | m_data[i + 1] << 8 | m_data[i + 2];
        text.push_back(kBase64Alphabet[(v >> 18) & 63]);
        text.push_back(kBase64Alphabet[(v >> 12) & 63]);
        text.push_back(kBase64Alphabet[(v >> 6) & 63]);
        text.push_back(kBase64Alphabet[v & 63]);
    }
    const std::uint32_t rest = m_size - i;
    // One leftover byte gives two characters and "==": "a" gives "YQ==", and two leftover bytes
    // give three characters and "=".
    if (rest == 1) {
        const std::uint32_t v = m_data[i] << 16;
        text.push_back(kBase64Alphabet[(v >> 18) & 63]);
        text.push_back(kBase64Alphabet[(v >> 12) & 63]);
        text += "==";
    } else if (rest == 2) {
        const std::uint32_t v = m_data[i] << 16 | m_data[i + 1] << 8;
        text.push_back(kBase64Alphabet[(v >> 18) & 63]);
        text.push_back(kBase64Alphabet[(v >> 12) & 63]);
        text.push_back(kBase64Alphabet[(v >> 6) & 63]);
        text.push_back('=');
    }
    // The string length must fit the int32 that MakeString passes on.
    if (text.size() > 0x7FFFFFFF) throw static_cast<int>(-1103);
    str = MakeString(reinterpret_cast<const std::uint8_t*>(text.data()),
                     static_cast<std::uint32_t>(text.size()));
}
