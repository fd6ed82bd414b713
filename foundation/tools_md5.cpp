// MD5 of RFC 1321 for CTVRTools.
#include "foundation/tools.h"

#include "foundation/file.h"

#include <cstring>

namespace {

// Per-step additive constants, indexed by the step number 0..63 used in Transform.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// Rotation amounts by round (row) and by step within the round modulo 4 (column); step 17, for
// example, is round 1, column 1, so it rotates by 9.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Called only with amounts from kShift, all between 4 and 23, so neither shift reaches 32.
constexpr std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

// Starts an empty digest with no bits counted, a cleared block buffer and the MD5 starting words
// in m_State; Update then feeds the message and Final finishes it.
CTVRTools::CTVRMD5Checksum::CTVRMD5Checksum()
{
    std::memset(m_Buffer, 0, sizeof(m_Buffer));
    // m_Count holds the message length in bits as a 64-bit value split over two words, low word
    // first.
    m_Count[0] = m_Count[1] = 0;
    m_State[0] = 0x67452301;
    m_State[1] = 0xefcdab89;
    m_State[2] = 0x98badcfe;
    m_State[3] = 0x10325476;
}

// Packs bytes into words little-endian, four bytes per word; count is a byte count and must be a
// multiple of 4, so 64 bytes fill 16 words.
void CTVRTools::CTVRMD5Checksum::BytesToWords(std::uint32_t* words, const std::uint8_t* bytes,
                                              std::uint32_t count)
{
    for (std::uint32_t i = 0, j = 0; j < count; ++i, j += 4) {
        words[i] = std::uint32_t{bytes[j]} | (std::uint32_t{bytes[j + 1]} << 8) |
                   (std::uint32_t{bytes[j + 2]} << 16) | (std::uint32_t{bytes[j + 3]} << 24);
    }
}

// Inverse of BytesToWords: each word is written lowest byte first, and count is the number of
// bytes to write.
void CTVRTools::CTVRMD5Checksum::WordsToBytes(std::uint8_t* bytes, const std::uint32_t* words,
                                              std::uint32_t count)
{
    for (std::uint32_t i = 0, j = 0; j < count; ++i, j += 4) {
        bytes[j] = static_cast<std::uint8_t>(words[i]);
        bytes[j + 1] = static_cast<std::uint8_t>(words[i] >> 8);
        bytes[j + 2] = static_cast<std::uint8_t>(words[i] >> 16);
        bytes[j + 3] = static_cast<std::uint8_t>(words[i] >> 24);
    }
}

// Mixes one 64-byte block into m_State over 64 steps in four rounds of 16; each round has its own
// bit function and its own order for reading the 16 message words.
void CTVRTools::CTVRMD5Checksum::Transform(const std::uint8_t block[64])
{
    std::uint32_t x[16];
    BytesToWords(x, block, 64);
    std::uint32_t a = m_State[0], b = m_State[1], c = m_State[2], d = m_State[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        // Step i belongs to round i / 16 and reads message word g; for i = 17, round 1 gives g =
        // (5 * 17 + 1) % 16 = 6.
        int round = i / 16;
        switch (round) {
            case 0:
                f = (b & c) | (~b & d);
                g = i;
                break;
            case 1:
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
                break;
        }
        // The four working words shift one place per step, and the new value enters as b.
        std::uint32_t next = b + RotateLeft(a + f + kSine[i] + x[g], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added to the previous state instead of replacing it, which chains
    // every block into the next.
    m_State[0] += a;
    m_State[1] += b;
    m_State[2] += c;
    m_State[3] += d;
}

// First completes any partial block held in m_Buffer, then transforms whole blocks straight from
// the input, and keeps the remaining tail for the next call or for Final.
void CTVRTools::CTVRMD5Checksum::Update(const std::uint8_t* bytes, std::uint32_t count)
{
    if (count == 0) {
        return;
    }
    // Bytes already buffered, taken from the bit count before it grows; after 70 bytes the count
    // is 560 bits, 560 >> 3 = 70, and 70 & 0x3F = 6.
    std::uint32_t index = (m_Count[0] >> 3) & 0x3F;
    // count << 3 can lose its top three bits; the carry below and count >> 29 move them into the
    // high word.
    std::uint32_t bitsLow = count << 3;
    m_Count[0] += bitsLow;
    if (m_Count[0] < bitsLow) {
        ++m_Count[1];
    }
    m_Count[1] += count >> 29;

    std::uint32_t partLength = 64 - index;
    std::uint32_t i = 0;
    // Taken only when the input reaches the end of the current block; otherwise everything is
    // buffered at index.
    if (count >= partLength) {
        std::memcpy(m_Buffer + index, bytes, partLength);
        Transform(m_Buffer);
        // The loop stops while fewer than 64 bytes remain, which leaves i at the start of the
        // unprocessed tail.
        for (i = partLength; i + 63 < count; i += 64) {
            Transform(bytes + i);
        }
        index = 0;
    }
    std::memcpy(m_Buffer + index, bytes + i, count - i);
}

// Pads the message through Update, which changes m_Count and m_State, then returns the digest as
// 32 lowercase hex characters.
CTVRString CTVRTools::CTVRMD5Checksum::Final()
{
    std::uint8_t bits[8];
    // The length is captured before padding, so it counts only the message bytes.
    WordsToBytes(bits, m_Count, 8);
    std::uint32_t index = (m_Count[0] >> 3) & 0x3F;
    // Padding brings the buffered length to 56 modulo 64, leaving 8 bytes for the length; index 16
    // pads 40, index 60 pads 60 and spills into one more block, and index 56 pads a full 64.
    std::uint32_t padLength = index < 56 ? 56 - index : 120 - index;
    // One 0x80 byte followed by zeros; padLength is at most 64, so the array always holds enough.
    std::uint8_t padding[64] = {0x80};
    Update(padding, padLength);
    Update(bits, 8);

    std::uint8_t digest[16];
    // Digest bytes start with the lowest byte of m_State[0].
    WordsToBytes(digest, m_State, 16);
    static constexpr char kHex[] = "0123456789abcdef";
    char text[33];
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    text[32] = '\0';
    return CTVRString(text);
}

CTVRString CTVRTools::GetMD5OfBytes(const std::uint8_t* bytes, std::uint32_t count)
{
    CTVRMD5Checksum md5;
    // A null pointer hashes as empty input, whatever count says.
    if (bytes != nullptr) {
        md5.Update(bytes, count);
    }
    return md5.Final();
}

CTVRString CTVRTools::GetMD5OfText(const CTVRString& text)
{
    return GetMD5OfBytes(reinterpret_cast<const std::uint8_t*>(text.GetString()),
                         static_cast<std::uint32_t>(text.GetLength()));
}

CTVRString CTVRTools::GetMD5OfStream(CTVRFile& file)
{
    CTVRMD5Checksum md5;
    std::uint8_t piece[1024];
    for (;;) {
        // Each piece goes through Update, so the piece size does not change the digest; a Read of
        // 0 ends the input.
        std::uint32_t n = file.Read(piece, sizeof(piece));
        if (n == 0) {
            break;
        }
        md5.Update(piece, n);
    }
    return md5.Final();
}

CTVRString CTVRTools::GetMD5OfFile(const CTVRString& path)
{
    CTVRFile file;
    // A file that cannot be opened yields an empty string, not a digest.
    if (file.Open(path, 0) != 0) {
        return CTVRString();
    }
    CTVRString digest = GetMD5OfStream(file);
    file.Close();
    return digest;
}
