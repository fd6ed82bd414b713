// CTVRByteBuffer: a growable byte buffer with its own read/write position. It is the memory side of the
// file stream (CTVRFile) and a general byte container: whole-file loads, text-encoding conversions, base64.
#pragma once

#include "foundation/string.h"

#include <cstdint>
#include <cstdio>

// Result codes: -1103 (thrown as a plain int) byte index outside the buffer; -1200 short whole-buffer
// read or write; -1205 a read reached the end of the data.
class CTVRByteBuffer {
public:
    CTVRByteBuffer();
    // Empty, then SetCapacity(capacity) when it is not 0.
    explicit CTVRByteBuffer(std::uint32_t capacity);
    // A copy of the other's bytes and size; position 0.
    CTVRByteBuffer(const CTVRByteBuffer& other);
    // Copies the other's bytes and size and keeps this buffer's position (clamped to the new size).
    CTVRByteBuffer& operator=(const CTVRByteBuffer& other);
    CTVRByteBuffer(CTVRByteBuffer&& other) noexcept;
    CTVRByteBuffer& operator=(CTVRByteBuffer&& other) noexcept;
    ~CTVRByteBuffer();

    // Releases the storage; size, capacity and position 0; growth step 100.
    void Free();
    // Re-allocates to max(capacity + growth step, n) unless n equals the capacity; the growth step then
    // becomes n / 10 when that is larger. Throws std::bad_alloc when memory runs out.
    void SetCapacity(std::uint32_t n);
    void Grow() { SetCapacity(m_capacity + m_growthStep); }
    void Reserve(std::uint32_t n) { SetCapacity(n); }
    // Capacity raised to n if smaller; size = n; added bytes are undefined; position unchanged
    // (clamped to the size).
    void SetSize(std::uint32_t n);
    // Position = min(n, size).
    void SetPosition(std::uint32_t n);

    std::uint32_t GetSize() const { return m_size; }
    std::uint32_t GetCapacity() const { return m_capacity; }
    std::uint32_t GetGrowthStep() const { return m_growthStep; }
    // The read/write position; size + 1 after a memory read that started at the end of the data.
    std::uint32_t GetPosition() const { return m_position; }
    bool IsEmpty() const { return m_size == 0; }
    // The bytes (null while nothing is allocated). Valid until the next operation that re-allocates.
    std::uint8_t* GetData() { return m_data; }
    const std::uint8_t* GetData() const { return m_data; }

    // The byte at index; outside 0 .. size-1 throws the int -1103.
    std::uint8_t& operator[](std::int64_t index);
    const std::uint8_t& operator[](std::int64_t index) const;

    // Self does nothing; else Free, copy the other's bytes and size, position 0.
    void Assign(const CTVRByteBuffer& other);
    // As Assign with at most n bytes.
    void AssignPart(const CTVRByteBuffer& other, std::uint32_t n);
    // Appends after the size; the position is unchanged.
    void Append(const CTVRByteBuffer& other);
    void Append(const void* data, std::uint32_t n);
    // When start + count <= size: removes those bytes and moves the position back by count (to 0 if it
    // was smaller); else nothing. Returns the size.
    std::uint32_t RemoveRange(std::uint32_t start, std::uint32_t count);

    // Reads whole elements at the position; returns the number copied. A read that starts at the end
    // moves the position to size + 1 (the end-of-data signal of memory streams) and returns 0.
    std::uint32_t Read(void* dest, std::uint32_t elemSize, std::uint32_t count);
    // Copies elemSize * count bytes to the position, growing capacity and size; returns count, or 0
    // (nothing written) when the result would not fit the 32-bit size.
    std::uint32_t Write(const void* src, std::uint32_t elemSize, std::uint32_t count);
    // The string's characters, no terminator; 0.
    std::int32_t WriteString(const CTVRString& str);
    // A field of exactly n bytes: the first n characters, or the whole string padded with zero bytes; 0.
    std::int32_t WriteFixedString(const CTVRString& str, std::uint32_t n);

    // Characters up to a zero byte (consumed, not stored) or the end: 0 when the position is then below
    // the size, else -1205.
    std::int32_t ReadZString(CTVRString& str);
    // A field of n bytes holding a zero-terminated string: -1205 when the position has reached the size,
    // else the position skips to the end of the field; 0.
    std::int32_t ReadFixedZString(CTVRString& str, std::uint32_t n);
    // One logical line: the line feed is consumed, a backslash before an optional carriage return and a
    // line feed joins the next line. 0 when the position is then below the size, else -1205.
    std::int32_t ReadLine(CTVRString& str);
    // The bytes from the position to the end; position = size; 0.
    std::int32_t ReadRest(CTVRString& str);
    // n bytes (at most up to the end); the position advances; 0.
    std::int32_t ReadChars(CTVRString& str, std::uint32_t n);
    // n bytes at offset (at most up to the end); the position is unchanged; 0.
    std::int32_t CopyAt(CTVRString& str, std::uint32_t offset, std::uint32_t n) const;
    // Index of the first occurrence of the pattern at or after start, or -1 (also for a start outside
    // 0 .. size-1). An empty pattern matches at start.
    std::int32_t Find(const CTVRString& pattern, std::int32_t start = 0) const;
    std::int32_t FindBytes(const void* pattern, std::uint32_t patternLength, std::int32_t start = 0) const;

    // Capacity raised to n; position 0; reads n bytes: 0, or -1200 when fewer came (the size is then the
    // count that came).
    std::int32_t ReadFromFile(std::FILE* file, std::uint32_t n);
    // Writes all size bytes: 0, or -1200 when fewer were written.
    std::int32_t WriteToFile(std::FILE* file) const;

    // From the position to the end, each 2-byte unit (little-endian unless bigEndian) below 256 becomes
    // one byte; larger units and an odd trailing byte are dropped. The result replaces the buffer
    // (position 0).
    void ConvertFromUtf16(bool bigEndian = false);
    // From the position: C2 A0..BF and C3 80..BF become one Latin-1 byte, FE and FF are dropped, other
    // bytes stay; the last byte is always copied. The result replaces the buffer (position 0).
    void ConvertUtf8ToLatin1();
    // Every byte from offset 0: A0..FF become two-byte UTF-8 sequences, others stay (position 0).
    void ConvertLatin1ToUtf8();
    // All bytes from 0 as base64 (RFC 4648, "=" padding, no line breaks).
    void ToBase64(CTVRString& str) const;

private:
    void ReplaceWith(std::uint8_t* data, std::uint32_t size, std::uint32_t capacity);

    std::uint8_t* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_growthStep = 100;
    std::uint32_t m_position = 0;
};
