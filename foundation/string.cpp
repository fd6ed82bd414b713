/*
 * Implements CTVRString, a length-counted byte string on its own heap buffer, together with its
 * number formatting and parsing. Appending, inserting, deleting and SetLength size the buffer
 * through AllocBuffer, whose capacity is the length or block size rounded past the next multiple
 * of 8, always leaving room for the terminating NUL. Sources that lie in the string's own buffer
 * are copied first, since a reallocation may free them. Index errors throw kIndexError, and
 * lengths stay at most INT32_MAX - 8. Numbers are written with std::to_chars or under a per-thread
 * "C" locale and read with the _l scanners, so LC_NUMERIC never changes them.
 */
#include "foundation/string.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <new>
#include <sstream>
#include <string>

// A shared empty C text; the comparisons against a null char pointer use it in place of the null.
const char CTVRString::s_empty[1] = {'\0'};

namespace {

// Index and length errors throw the class constant kIndexError by value.
[[noreturn]] void ThrowIndex() { throw CTVRString::kIndexError; }

// One "C" locale for the whole process: number texts must carry '.' whatever LC_NUMERIC says.
locale_t CLocale()
{
    // Created once, on first use; if newlocale fails it stays null, and then the guard switches
    // nothing and the float scanners return 0.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Switches this thread to the "C" locale for the lifetime of the guard.
class CLocaleGuard {
public:
    // uselocale returns the thread's previous locale, which the destructor restores; only the
    // calling thread is switched.
    CLocaleGuard() : m_previous(CLocale() != nullptr ? uselocale(CLocale()) : nullptr) {}
    ~CLocaleGuard()
    {
        if (m_previous != nullptr) uselocale(m_previous);
    }
    CLocaleGuard(const CLocaleGuard&) = delete;
    CLocaleGuard& operator=(const CLocaleGuard&) = delete;

private:
    locale_t m_previous;
};

// Only these four bytes are white for trimming; vertical tab and form feed are not, unlike
// IsScanSpace.
bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The white space the C library's scanners skip.
bool IsScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

char ToUpperChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // ASCII letters and three bytes above 127 move by 0x20; every other byte, including other high
    // bytes, is returned unchanged.
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
    if (u == 0xE4 || u == 0xF6 || u == 0xFC) return static_cast<char>(u - 0x20);
    return c;
}

char ToLowerChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') return static_cast<char>(u + 32);
    if (u == 0xC4 || u == 0xD6 || u == 0xDC) return static_cast<char>(u + 0x20);
    return c;
}

// Signed byte order; a proper prefix is less. Returns <0, 0, >0.
int CompareSigned(const char* a, std::int32_t lenA, const char* b, std::int32_t lenB)
{
    const std::int32_t n = std::min(lenA, lenB);
    for (std::int32_t i = 0; i < n; ++i) {
        // Bytes compare as signed, so bytes 128 to 255 sort before ASCII: "\xE4" is less than "a".
        const auto ca = static_cast<signed char>(a[i]);
        const auto cb = static_cast<signed char>(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter is less: "ab" before "abc".
    return lenA < lenB ? -1 : (lenA > lenB ? 1 : 0);
}

std::int32_t CheckedLength(std::size_t n)
{
    // The limit leaves room for WantedSize's rounding and the NUL.
    if (n > static_cast<std::size_t>(INT32_MAX - 8)) ThrowIndex();
    return static_cast<std::int32_t>(n);
}

// "%.<precision>G" as the C library writes it in the "C" locale.
std::string FormatGeneral(double value, int precision)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    std::string text(buffer, result.ptr);
    // Uppercasing gives the exponent as "E" and INF and NAN as %G writes them: 1e20 becomes
    // "1E+20".
    for (char& c : text) c = ToUpperChar(c);
    return text;
}

// Reads an optionally signed decimal integer the way "%d" does (white space skipped, stops at the first
// non-digit), saturating at the given bounds instead of overflowing.
std::int64_t ScanInteger(const char* p, std::int64_t lowest, std::int64_t highest)
{
    while (IsScanSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Negative values reach one further than positive ones, so INT64_MIN needs no special case.
    std::int64_t value = 0;  // accumulated negatively so the lowest value fits
    bool saturated = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        if (saturated) continue;
        // Checks whether value * 10 - digit would go below INT64_MIN; if so the result is pinned
        // there and the remaining digits are only skipped.
        if (value < (INT64_MIN + digit) / 10) {
            saturated = true;
            value = INT64_MIN;
        } else {
            value = value * 10 - digit;
        }
    }
    if (!negative) {
        // A magnitude above highest saturates: ToLong on "3000000000" gives 2147483647, and a
        // pinned INT64_MIN is never negated.
        if (value < -highest) return highest;
        return -value;
    }
    // Negative results clamp at lowest: "-3000000000" read by ToLong gives INT32_MIN. Text without
    // digits gives 0.
    return value < lowest ? lowest : value;
}

double ScanDouble(const char* text, bool commaAsPoint, std::int32_t length)
{
    if (length == 0 || CLocale() == nullptr) return 0.0;
    std::string copy;
    if (commaAsPoint) {
        // Only length bytes are copied, with each comma as a point; without commaAsPoint the text
        // is read in place up to its NUL.
        copy.assign(text, static_cast<std::size_t>(length));
        std::replace(copy.begin(), copy.end(), ',', '.');
        text = copy.c_str();
    }
    char* end = nullptr;
    // errno is restored so an ERANGE from strtod_l stays invisible to callers.
    const int savedErrno = errno;
    const double value = strtod_l(text, &end, CLocale());
    errno = savedErrno;
    // When no character was consumed the text held no number and 0 is returned.
    return end == text ? 0.0 : value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Allocation

std::int32_t CTVRString::WantedSize(std::int32_t count, std::int32_t blockSize)
{
    // The result is the next multiple of 8 strictly above n: 5 gives 8, 8 gives 16, 15 gives 16; a
    // block size of 20 with count 3 gives 24.
    const std::int32_t n = std::max(count, blockSize);
    if (n > INT32_MAX - 8) throw std::bad_alloc();
    return (n / 8) * 8 + 8;
}

void CTVRString::AllocBuffer(std::int32_t count)
{
    // A length of 0 frees the buffer; the data pointer then stays null until text arrives.
    if (count == 0) {
        delete[] m_pData;
        m_pData = nullptr;
        m_nCapacity = 0;
        return;
    }
    const std::int32_t wanted = WantedSize(count, m_nBlockSize);
    // The same capacity keeps the buffer, so small growth or shrinkage within one 8-byte step
    // costs nothing.
    if (wanted == m_nCapacity) return;
    char* buffer = new char[static_cast<std::size_t>(wanted)];
    if (m_pData != nullptr) {
        // The old text and its NUL are carried over, cut to the new size when shrinking; callers
        // then write the NUL at the new length.
        std::memcpy(buffer, m_pData, static_cast<std::size_t>(std::min(wanted, m_nLength + 1)));
    } else {
        // A fresh buffer starts as an empty text.
        buffer[0] = '\0';
    }
    delete[] m_pData;
    m_pData = buffer;
    m_nCapacity = wanted;
}

char& CTVRString::At(std::int64_t index)
{
    // index may equal the length and then reaches the terminating NUL; an empty string throws for
    // every index.
    if (m_nLength == 0 || index < 0 || index > m_nLength) ThrowIndex();
    return m_pData[index];
}

void CTVRString::AssignBytes(const char* bytes, std::int32_t count)
{
    if (count < 0) ThrowIndex();
    if (count > 0 && IsInside(bytes)) {
        // The source lives in our own buffer, which the re-allocation may free.
        const CTVRString copy(bytes, count);
        // The copy owns its own buffer, so this call takes the ordinary path below.
        AssignBytes(copy.m_pData, count);
        return;
    }
    // A count of 0 frees the buffer and skips the copy, leaving length 0.
    AllocBuffer(count);
    if (count > 0) {
        std::memcpy(m_pData, bytes, static_cast<std::size_t>(count));
        m_pData[count] = '\0';
    }
    m_nLength = count;
}

void CTVRString::AppendRaw(const char* bytes, std::int32_t count)
{
    // Checked in 64 bits before anything changes, so a throw leaves the string as it was.
    if (count < 0 || static_cast<std::int64_t>(m_nLength) + count > INT32_MAX - 8) ThrowIndex();
    if (count == 0) return;
    if (IsInside(bytes)) {
        const CTVRString copy(bytes, count);
        AppendRaw(copy.m_pData, count);
        return;
    }
    // AllocBuffer keeps the present text, so only the new bytes are copied behind it.
    AllocBuffer(m_nLength + count);
    std::memcpy(m_pData + m_nLength, bytes, static_cast<std::size_t>(count));
    m_nLength += count;
    m_pData[m_nLength] = '\0';
}

void CTVRString::InsertRaw(std::int32_t index, const char* bytes, std::int32_t count)
{
    // An index equal to the length inserts at the end. The index is checked before the count, so a
    // bad index throws even with nothing to insert.
    if (index < 0 || index > m_nLength) ThrowIndex();
    if (count <= 0) return;
    if (static_cast<std::int64_t>(m_nLength) + count > INT32_MAX - 8) ThrowIndex();
    if (IsInside(bytes)) {
        const CTVRString copy(bytes, count);
        InsertRaw(index, copy.m_pData, count);
        return;
    }
    AllocBuffer(m_nLength + count);
    // The tail with its NUL moves count places up; the ranges overlap, hence memmove. Inserting 2
    // bytes at 1 into "abc" moves "bc" and the NUL to positions 3 to 5.
    std::memmove(m_pData + index + count, m_pData + index, static_cast<std::size_t>(m_nLength - index + 1));
    std::memcpy(m_pData + index, bytes, static_cast<std::size_t>(count));
    m_nLength += count;
}

// ---------------------------------------------------------------------------------------------------------
// Construction and assignment

CTVRString::CTVRString(const char* text)
{
    // A null pointer is accepted; nothing is assigned then.
    if (text != nullptr) AssignBytes(text, CheckedLength(std::strlen(text)));
}

CTVRString::CTVRString(const char* bytes, std::int32_t count)
{
    if (count < 0) ThrowIndex();
    // A null source is allowed only with a count of 0.
    if (count > 0 && bytes == nullptr) ThrowIndex();
    AssignBytes(bytes, count);
}

CTVRString::CTVRString(std::string_view text) { AssignBytes(text.data(), CheckedLength(text.size())); }

CTVRString::CTVRString(char c) { AssignBytes(&c, 1); }

CTVRString::CTVRString(char c, std::int32_t count)
{
    if (count < 0 || count > INT32_MAX - 9) ThrowIndex();
    // A block size of count + 1 makes the first allocation already the final one: count 10 gives
    // block 11 and capacity 16, which SetLength then keeps.
    m_nBlockSize = count + 1;
    AllocBuffer(m_nBlockSize);
    SetLength(count);
    if (count > 0) std::memset(m_pData, c, static_cast<std::size_t>(count));
}

CTVRString::CTVRString(std::int32_t blockSize)
{
    if (blockSize < 0) ThrowIndex();
    m_nBlockSize = blockSize;
    // A block size of 0 allocates nothing.
    if (blockSize > 0) AllocBuffer(blockSize);  // writes the NUL into the first byte
}

// Only the bytes are copied; the block size of other is not.
CTVRString::CTVRString(const CTVRString& other) { AssignBytes(other.m_pData, other.m_nLength); }

CTVRString::CTVRString(CTVRString&& other) noexcept
    : m_pData(other.m_pData),
      m_nLength(other.m_nLength),
      m_nCapacity(other.m_nCapacity),
      m_nBlockSize(other.m_nBlockSize)
{
    // The source keeps its block size but is left empty, without a buffer.
    other.m_pData = nullptr;
    other.m_nLength = 0;
    other.m_nCapacity = 0;
}

CTVRString& CTVRString::operator=(const CTVRString& other)
{
    if (this != &other) AssignBytes(other.m_pData, other.m_nLength);
    return *this;
}

CTVRString& CTVRString::operator=(CTVRString&& other) noexcept
{
    if (this == &other) return *this;
    // Take the other buffer only when it is what the allocation rule would give this string, so that a
    // moved-in value behaves exactly like a copied one (this string keeps its block size).
    const bool fits = other.m_nLength == 0
                          ? other.m_pData == nullptr
                          : other.m_nCapacity == (std::max(other.m_nLength, m_nBlockSize) / 8) * 8 + 8;
    delete[] m_pData;
    m_pData = other.m_pData;
    m_nLength = other.m_nLength;
    m_nCapacity = other.m_nCapacity;
    other.m_pData = nullptr;
    other.m_nLength = 0;
    other.m_nCapacity = 0;
    if (!fits) {
        try {
            // Reallocates to this string's own rule, copying the taken text; for length 0 this
            // frees a leftover buffer.
            AllocBuffer(m_nLength);
        } catch (const std::bad_alloc&) {
            // The taken buffer stays: it holds the text, only with another size than the rule's.
        }
    }
    return *this;
}

CTVRString& CTVRString::operator=(const char* text)
{
    if (text == nullptr) {
        // A null text empties the string.
        Empty();
    } else {
        AssignBytes(text, CheckedLength(std::strlen(text)));
    }
    return *this;
}

CTVRString& CTVRString::Empty()
{
    AllocBuffer(0);
    // AllocBuffer(0) frees the buffer but leaves the length, which is reset here.
    m_nLength = 0;
    return *this;
}

void CTVRString::SetLength(std::int32_t length)
{
    if (length < 0) ThrowIndex();
    // Growing keeps the old bytes and writes only the NUL; the bytes between are filled by callers
    // such as PadOrCut and the fill constructor.
    AllocBuffer(length);
    m_nLength = length;
    // The buffer is null only for length 0, where there is no NUL to write.
    if (m_pData != nullptr) m_pData[length] = '\0';
}

void CTVRString::SetBlockSize(std::int32_t blockSize)
{
    if (blockSize < 0) ThrowIndex();
    m_nBlockSize = blockSize;
    // The new block size applies at once: length 3 with block 64 reallocates to capacity 72.
    AllocBuffer(m_nLength);
}

void CTVRString::SetBytes(const void* bytes, std::int32_t count)
{
    if (count < 0) ThrowIndex();
    AssignBytes(static_cast<const char*>(bytes), count);
}

// ---------------------------------------------------------------------------------------------------------
// Appending

CTVRString& CTVRString::Append(const CTVRString& other)
{
    // Appending a string to itself reaches AppendRaw's copy path, because the source lies in this
    // buffer.
    AppendRaw(other.m_pData, other.m_nLength);
    return *this;
}

CTVRString& CTVRString::Append(const char* text)
{
    if (text != nullptr) AppendRaw(text, CheckedLength(std::strlen(text)));
    return *this;
}

CTVRString& CTVRString::Append(char c)
{
    AppendRaw(&c, 1);
    return *this;
}

CTVRString& CTVRString::operator+=(std::int32_t value)
{
    char buffer[16];
    // std::to_chars writes plain decimal without any locale; "-2147483648" fits the 16 bytes.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    AppendRaw(buffer, static_cast<std::int32_t>(result.ptr - buffer));
    return *this;
}

CTVRString& CTVRString::operator+=(std::int64_t value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    AppendRaw(buffer, static_cast<std::int32_t>(result.ptr - buffer));
    return *this;
}

CTVRString& CTVRString::operator+=(float value)
{
    char buffer[32];
    // Six significant digits in the shortest form, like %G: 0.1f gives "0.1", 1e10f gives "1E+10".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    for (char* p = buffer; p != result.ptr; ++p) *p = ToUpperChar(*p);
    AppendRaw(buffer, static_cast<std::int32_t>(result.ptr - buffer));
    return *this;
}

CTVRString& CTVRString::operator+=(double value)
{
    // Sixteen significant digits, enough to write most doubles back to the same value.
    const std::string text = FormatGeneral(value, 16);
    AppendRaw(text.data(), static_cast<std::int32_t>(text.size()));
    return *this;
}

CTVRString& CTVRString::AppendBytes(const void* bytes, std::int32_t count)
{
    if (count < 0) ThrowIndex();
    if (count > 0 && bytes == nullptr) ThrowIndex();
    AppendRaw(static_cast<const char*>(bytes), count);
    return *this;
}

CTVRString& CTVRString::AppendStream(std::stringstream& stream)
{
    const std::string all = stream.str();
    const std::streampos pos = stream.tellg();
    // A failed tellg (-1) reads from the start; a position past the end appends nothing.
    std::size_t start = pos < 0 ? 0 : static_cast<std::size_t>(pos);
    if (start > all.size()) start = all.size();
    // Appends from the read position up to the first NUL or the end; the stream's read position
    // itself is not moved.
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    AppendRaw(all.data() + start, CheckedLength(end - start));
    return *this;
}

// ---------------------------------------------------------------------------------------------------------
// Concatenation

namespace {

template <typename A, typename B>
CTVRString Concatenate(const A& a, const B& b)
{
    // The left operand is turned into a CTVRString first, so char and char-pointer operands use
    // those constructors.
    CTVRString result(a);
    result.Append(b);
    return result;
}

}  // namespace

CTVRString operator+(const CTVRString& a, const CTVRString& b) { return Concatenate(a, b); }
CTVRString operator+(const CTVRString& a, char b) { return Concatenate(a, b); }
CTVRString operator+(const CTVRString& a, const char* b) { return Concatenate(a, b); }
CTVRString operator+(char a, const CTVRString& b) { return Concatenate(a, b); }
CTVRString operator+(const char* a, const CTVRString& b) { return Concatenate(a, b); }

// ---------------------------------------------------------------------------------------------------------
// Comparison

bool CTVRString::operator==(const CTVRString& other) const
{
    // Two empty strings are equal even without buffers, because memcmp is skipped for length 0.
    return m_nLength == other.m_nLength &&
           (m_nLength == 0 || std::memcmp(m_pData, other.m_pData, static_cast<std::size_t>(m_nLength)) == 0);
}

bool CTVRString::operator==(const char* text) const
{
    // A null pointer equals only the empty string.
    if (text == nullptr) return m_nLength == 0;
    const std::size_t n = std::strlen(text);
    // A string holding a NUL byte never equals a C text, since strlen stops at the first NUL.
    return n == static_cast<std::size_t>(m_nLength) && std::memcmp(GetString(), text, n) == 0;
}

bool CTVRString::operator<(const CTVRString& other) const
{
    return CompareSigned(GetString(), m_nLength, other.GetString(), other.m_nLength) < 0;
}

bool CTVRString::operator<(const char* text) const
{
    const char* t = text != nullptr ? text : s_empty;
    return CompareSigned(GetString(), m_nLength, t, CheckedLength(std::strlen(t))) < 0;
}

bool CTVRString::operator>(const CTVRString& other) const
{
    return CompareSigned(GetString(), m_nLength, other.GetString(), other.m_nLength) > 0;
}

bool CTVRString::operator>(const char* text) const
{
    const char* t = text != nullptr ? text : s_empty;
    return CompareSigned(GetString(), m_nLength, t, CheckedLength(std::strlen(t))) > 0;
}

bool CTVRString::LessNoCase(CTVRString a, CTVRString b)
{
    // The parameters are copies, so uppercasing leaves the caller's strings alone; "abc" is then
    // less than "ABD" as "ABC" against "ABD".
    a.MakeUpper();
    b.MakeUpper();
    return a < b;
}

bool CTVRString::LessForSort(CTVRString a, CTVRString b) { return LessNoCase(std::move(a), std::move(b)); }

// ---------------------------------------------------------------------------------------------------------
// Search

std::int32_t CTVRString::Find(const CTVRString& pattern, std::int32_t start) const
{
    // A start at or past the end gives -1 even for an empty pattern; otherwise an empty pattern
    // matches at start.
    if (start < 0 || start >= m_nLength) return -1;
    const std::int32_t n = pattern.m_nLength;
    if (n == 0) return start;
    // The library search: the same first match as comparing at every position, found much faster.
    const std::size_t at = View().find(pattern.View(), static_cast<std::size_t>(start));
    return at == std::string_view::npos ? -1 : static_cast<std::int32_t>(at);
}

std::int32_t CTVRString::Find(char c, std::int32_t start) const
{
    if (start < 0 || start >= m_nLength) return -1;
    for (std::int32_t i = start; i < m_nLength; ++i) {
        if (m_pData[i] == c) return i;
    }
    return -1;
}

std::int32_t CTVRString::ReverseFind(char c) const
{
    // Searches from the end; an empty string or a missing byte gives -1.
    for (std::int32_t i = m_nLength - 1; i >= 0; --i) {
        if (m_pData[i] == c) return i;
    }
    return -1;
}

std::int32_t CTVRString::CountChar(char c) const
{
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < m_nLength; ++i) count += m_pData[i] == c ? 1 : 0;
    return count;
}

// ---------------------------------------------------------------------------------------------------------
// Substrings: the result is built with a block size equal to the count it takes.

CTVRString CTVRString::Left(std::int32_t count) const
{
    if (count < 0) ThrowIndex();
    count = std::min(count, m_nLength);
    // The block size equals the count, so Left(5) gets capacity 8; counts beyond the length are
    // cut to it.
    CTVRString result(count);
    result.AssignBytes(m_pData, count);
    return result;
}

CTVRString CTVRString::Right(std::int32_t count) const
{
    if (count < 0) ThrowIndex();
    count = std::min(count, m_nLength);
    CTVRString result(count);
    // Right(2) of "hello" starts at 3 and gives "lo".
    result.AssignBytes(m_pData + (m_nLength - count), count);
    return result;
}

CTVRString CTVRString::Mid(std::int32_t first, std::int32_t count) const
{
    if (first < 0 || count < 0) ThrowIndex();
    // On an empty string only a first of 0 is allowed and gives an empty result.
    if (m_nLength == 0) {
        if (first != 0) ThrowIndex();
        return CTVRString();
    }
    // A first at or past the end throws here, while Mid(first) returns empty: "abc".Mid(3, 1)
    // throws, "abc".Mid(3) gives "".
    if (first >= m_nLength) ThrowIndex();
    // The count is cut to the rest: "abc".Mid(1, 10) gives "bc".
    count = std::min(count, m_nLength - first);
    CTVRString result(count);
    result.AssignBytes(m_pData + first, count);
    return result;
}

CTVRString CTVRString::Mid(std::int32_t first) const
{
    if (first < 0) ThrowIndex();
    // A first at or past the end gives an empty result instead of an error.
    if (first >= m_nLength) return CTVRString();
    const std::int32_t count = m_nLength - first;
    CTVRString result(count);
    result.AssignBytes(m_pData + first, count);
    return result;
}

CTVRString CTVRString::MidStrict(std::int32_t first) const
{
    // The same result as Mid(first), but a first at or past the end throws, as in Mid(first,
    // count).
    if (first < 0) ThrowIndex();
    if (m_nLength == 0) {
        if (first != 0) ThrowIndex();
        return CTVRString();
    }
    if (first >= m_nLength) ThrowIndex();
    return Mid(first);
}

// ---------------------------------------------------------------------------------------------------------
// Editing

std::int32_t CTVRString::Insert(std::int32_t index, const CTVRString& text)
{
    InsertRaw(index, text.m_pData, text.m_nLength);
    return m_nLength;
}

std::int32_t CTVRString::Insert(std::int32_t index, char c)
{
    InsertRaw(index, &c, 1);
    return m_nLength;
}

std::int32_t CTVRString::Delete(std::int32_t index, std::int32_t count)
{
    // The range test runs before the index test: on "abc", Delete(-1, 5) returns 3 unchanged,
    // while Delete(-1, 2) throws.
    if (static_cast<std::int64_t>(index) + count > m_nLength) return m_nLength;
    if (index < 0) ThrowIndex();
    if (count <= 0) return m_nLength;  // a negative count deletes nothing
    // The tail and its NUL move down over the deleted bytes before the buffer shrinks, so nothing
    // beyond the new length is lost.
    std::memmove(m_pData + index, m_pData + index + count,
                 static_cast<std::size_t>(m_nLength - index - count + 1));
    const std::int32_t length = m_nLength - count;
    // Shrinks to the rule's size for the new length; length 0 frees the buffer.
    AllocBuffer(length);
    m_nLength = length;
    if (m_pData != nullptr) m_pData[length] = '\0';
    return m_nLength;
}

std::int32_t CTVRString::Truncate(std::int32_t count)
{
    // A negative count or one at or beyond the length leaves the text.
    if (count < 0 || count >= m_nLength) return m_nLength;
    SetLength(count);
    return m_nLength;
}

void CTVRString::RemoveLast()
{
    if (m_nLength > 0) SetLength(m_nLength - 1);
}

std::int32_t CTVRString::Remove(char c)
{
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < m_nLength; ++i) {
        // Kept bytes move down in place; the order of the rest is kept.
        if (m_pData[i] != c) m_pData[kept++] = m_pData[i];
    }
    const std::int32_t removed = m_nLength - kept;
    // The length changes only when a byte was removed.
    if (removed > 0) SetLength(kept);
    return removed;
}

std::int32_t CTVRString::Replace(char from, char to)
{
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < m_nLength; ++i) {
        // Exchanged in place; the length never changes.
        if (m_pData[i] == from) {
            m_pData[i] = to;
            ++count;
        }
    }
    return count;
}

std::int32_t CTVRString::Replace(const CTVRString& from, const CTVRString& to)
{
    // An empty text or an empty pattern gives 0 replacements.
    if (m_nLength == 0 || from.m_nLength == 0) return 0;
    // Most calls find nothing: they cost one search and no copies.
    if (Find(from, 0) < 0) return 0;
    // Copies guard against patterns that live in this string.
    const CTVRString pattern(from);
    const CTVRString replacement(to);
    // The search resumes after each replaced occurrence, so the result is the text as it was with its
    // occurrences exchanged left to right: built in one pass, not by moving the rest of the text at
    // every occurrence (a long text of many occurrences took time growing with the square of its length).
    std::int32_t count = 0;
    std::string result;
    std::int32_t done = 0;
    // Matches never overlap: replacing "aa" by "b" in "aaa" gives "ba" with count 1. Find returns
    // -1 once done reaches the length, ending the loop.
    for (std::int32_t pos = Find(pattern, 0); pos >= 0; pos = Find(pattern, done)) {
        result.append(m_pData + done, static_cast<std::size_t>(pos - done));
        if (replacement.m_nLength > 0)
            result.append(replacement.m_pData, static_cast<std::size_t>(replacement.m_nLength));
        done = pos + pattern.m_nLength;
        ++count;
    }
    if (count == 0) return 0;
    result.append(m_pData + done, static_cast<std::size_t>(m_nLength - done));
    // The grown result is checked against the length limit before it replaces the text.
    if (result.size() > static_cast<std::size_t>(INT32_MAX - 8)) ThrowIndex();
    AssignBytes(result.data(), static_cast<std::int32_t>(result.size()));
    return count;
}

CTVRString CTVRString::PadOrCut(std::int32_t length, char fill)
{
    if (length < 0) ThrowIndex();
    // "ab".PadOrCut(4, '*') gives "ab**"; a shorter length cuts. The changed string is also
    // returned as a copy.
    if (length > m_nLength) {
        const std::int32_t old = m_nLength;
        SetLength(length);
        std::memset(m_pData + old, fill, static_cast<std::size_t>(length - old));
    } else {
        SetLength(length);
    }
    return *this;
}

// ---------------------------------------------------------------------------------------------------------
// Trimming and case

CTVRString& CTVRString::Trim()
{
    // Trims only space, tab, CR and LF from both ends.
    TrimLeft();
    return TrimRight();
}

CTVRString& CTVRString::TrimLeft()
{
    std::int32_t n = 0;
    while (n < m_nLength && IsWhite(m_pData[n])) ++n;
    // Delete moves the rest down and shrinks the buffer.
    if (n > 0) Delete(0, n);
    return *this;
}

CTVRString& CTVRString::TrimRight()
{
    std::int32_t n = m_nLength;
    while (n > 0 && IsWhite(m_pData[n - 1])) --n;
    if (n < m_nLength) SetLength(n);
    return *this;
}

CTVRString& CTVRString::TrimLeft(char c)
{
    std::int32_t n = 0;
    while (n < m_nLength && m_pData[n] == c) ++n;
    if (n > 0) Delete(0, n);
    return *this;
}

CTVRString& CTVRString::TrimRight(char c)
{
    std::int32_t n = m_nLength;
    while (n > 0 && m_pData[n - 1] == c) --n;
    if (n < m_nLength) SetLength(n);
    return *this;
}

CTVRString& CTVRString::Unquote()
{
    // At most one quote is removed from each end, each test on its own: "\"abc" gives "abc", and a
    // lone quote becomes empty after the first step.
    if (m_nLength > 0 && m_pData[0] == '"') Delete(0, 1);
    if (m_nLength > 0 && m_pData[m_nLength - 1] == '"') SetLength(m_nLength - 1);
    return *this;
}

CTVRString& CTVRString::MakeLower()
{
    // In place, with the byte mapping of ToLowerChar, which mirrors ToUpperChar.
    for (std::int32_t i = 0; i < m_nLength; ++i) m_pData[i] = ToLowerChar(m_pData[i]);
    return *this;
}

CTVRString& CTVRString::MakeUpper()
{
    for (std::int32_t i = 0; i < m_nLength; ++i) m_pData[i] = ToUpperChar(m_pData[i]);
    return *this;
}

// ---------------------------------------------------------------------------------------------------------
// Number texts

CTVRString CTVRString::FormatFixed(double value, std::int32_t decimals, char separator)
{
    // The text must fit 399 characters: the widest integer part of a double is 310 characters, so the
    // number of decimals is cut to what is left rather than overflowing the buffer.
    constexpr std::int32_t kMaxText = 399;
    char buffer[kMaxText + 1];
    // Negative decimals count as 0.
    decimals = std::clamp(decimals, 0, kMaxText);
    // The limit is kMaxText, not the full buffer, so one byte always stays unused.
    auto result = std::to_chars(buffer, buffer + kMaxText, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) {
        const auto whole = std::to_chars(buffer, buffer + kMaxText, value, std::chars_format::fixed, 0);
        const auto wholeLength = static_cast<std::int32_t>(whole.ptr - buffer);
        // The decimals are cut to what fits after the integer part and the point: a whole part of
        // 309 characters leaves 399 - 309 - 1 = 89.
        decimals = std::max(0, kMaxText - wholeLength - 1);
        result = std::to_chars(buffer, buffer + kMaxText, value, std::chars_format::fixed, decimals);
        // If that still fails, the whole-number text is used.
        if (result.ec != std::errc()) result.ptr = whole.ptr;
    }
    CTVRString text(buffer, static_cast<std::int32_t>(result.ptr - buffer));
    // Only the decimal point is exchanged.
    if (separator != '.') text.Replace('.', separator);
    return text;
}

void CTVRString::FormatFixed(CTVRString& out, double value, std::int32_t decimals, char separator)
{
    out = FormatFixed(value, decimals, separator);
}

CTVRString CTVRString::FormatFixedGrouped(double value, std::int32_t decimals, char separator, char group)
{
    CTVRString text = FormatFixed(value, decimals, separator);
    std::int32_t pos = text.Find(separator, 1);
    if (pos < 0) pos = text.GetLength();
    const std::int32_t keep = text.GetFirstChar() == '-' ? 4 : 3;
    // From the separator leftwards a group mark goes in every 3 digits. 1234567.5 gives
    // "1,234,567.5", with pos going 7, 4, 1. keep is 4 for a minus sign, so "-123456" becomes
    // "-123,456" and never "-,123,456".
    while (pos > keep) {
        pos -= 3;
        text.Insert(pos, group);
    }
    return text;
}

namespace {

// printf-style integer text with the pad character as a flag; the result is limited to 15 characters.
CTVRString FormatPadded(std::uint32_t bits, bool isSigned, bool hex, std::int32_t width, char pad)
{
    // Widths beyond 15 either way are clamped; a negative width left-justifies through the '-'
    // flag: FormatInt(5, -3) gives "5  ".
    width = std::clamp(width, -15, 15);
    if (width < 0) {
        pad = '-';
        width = -width;
    }
    if (width == 0 && !hex) {
        // Plain decimal text, as printf's %d and %u give it, without building and parsing a format: axis
        // labels format many numbers a frame.
        char digits[16];
        // Signed values take their bits back as int32: FormatInt(-7) passes 0xFFFFFFF9 and gives
        // "-7".
        const auto r = isSigned
                           ? std::to_chars(digits, digits + sizeof digits, static_cast<std::int32_t>(bits))
                           : std::to_chars(digits, digits + sizeof digits, bits);
        return CTVRString(digits, static_cast<std::int32_t>(r.ptr - digits));
    }
    char format[16];
    const char* conversion = hex ? "X" : (isSigned ? "d" : "u");
    if (width == 0) {
        // Width 0 with hex gives "%X", uppercase digits without padding.
        std::snprintf(format, sizeof format, "%%%s", conversion);
    } else if (pad == '0' || pad == '-' || pad == '+' || pad == '#') {
        // A blank pads by the plain width; as a printf flag it would add a blank of its own.
        std::snprintf(format, sizeof format, "%%%c%d%s", pad, static_cast<int>(width), conversion);
    } else {
        // Any other pad character pads with blanks by the plain width; the blanks are exchanged
        // below.
        std::snprintf(format, sizeof format, "%%%d%s", static_cast<int>(width), conversion);
    }
    char buffer[16];
    int n = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (isSigned) {
        n = std::snprintf(buffer, sizeof buffer, format, static_cast<int>(static_cast<std::int32_t>(bits)));
    } else {
        n = std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(bits));
    }
#pragma GCC diagnostic pop
    // snprintf returns the length it wanted, which can exceed the buffer; only what was written is
    // used.
    n = std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1);
    if (pad != '0' && pad != '-' && pad != '+' && pad != '#' && pad != ' ') {
        // Leading blanks become the pad: FormatInt(42, 5, '*') gives "***42", and FormatInt(-42,
        // 6, '*') gives "***-42" with the sign kept next to the digits.
        for (int i = 0; i < n && buffer[i] == ' '; ++i) buffer[i] = pad;
    }
    return CTVRString(buffer, n);
}

}  // namespace

CTVRString CTVRString::FormatInt(std::int32_t value, std::int32_t width, char pad)
{
    return FormatPadded(static_cast<std::uint32_t>(value), true, false, width, pad);
}

CTVRString CTVRString::FormatHex(std::uint32_t value, std::int32_t width, char pad)
{
    return FormatPadded(value, false, true, width, pad);
}

// Eight uppercase hex digits with leading zeros: 255 gives "000000FF".
CTVRString CTVRString::FormatHex8(std::uint32_t value) { return FormatPadded(value, false, true, 8, '0'); }

CTVRString& CTVRString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
    return *this;
}

CTVRString& CTVRString::FormatV(const char* format, va_list args)
{
    if (format == nullptr) return Empty();
    // The guard spans both formatting passes, so each writes with the C locale.
    const CLocaleGuard cLocale;  // doubles are written with '.' whatever the process locale is
    char small[1000];
    va_list attempt;
    // A va_list may be read only once, so each pass works on its own copy of args.
    va_copy(attempt, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int needed = std::vsnprintf(small, sizeof small, format, attempt);
#pragma GCC diagnostic pop
    va_end(attempt);
    // A result of 0 bytes or an error empties the string.
    if (needed <= 0) return Empty();  // nothing written, or an encoding error
    if (static_cast<std::size_t>(needed) < sizeof small) {
        AssignBytes(small, needed);  // the arguments may point into this string: copied from outside it
        return *this;
    }
    if (needed > INT32_MAX - 16) ThrowIndex();
    // One byte more than needed for the NUL vsnprintf writes.
    std::unique_ptr<char[]> large(new char[static_cast<std::size_t>(needed) + 1]);
    va_copy(attempt, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int written = std::vsnprintf(large.get(), static_cast<std::size_t>(needed) + 1, format, attempt);
#pragma GCC diagnostic pop
    va_end(attempt);
    if (written <= 0) return Empty();
    // The text is assigned only after formatting, so arguments that point into this string are
    // read while it is still unchanged.
    AssignBytes(large.get(), std::min(written, needed));
    return *this;
}

// ---------------------------------------------------------------------------------------------------------
// Number parsing

double CTVRString::ToDouble(bool commaAsPoint) const
{
    // With commaAsPoint "1,5" gives 1.5; without, the scan stops at the comma and gives 1.
    return ScanDouble(GetString(), commaAsPoint, m_nLength);
}

float CTVRString::ToFloat(bool commaAsPoint) const
{
    if (m_nLength == 0 || CLocale() == nullptr) return 0.0F;
    std::string copy(GetString(), static_cast<std::size_t>(m_nLength));
    if (commaAsPoint) std::replace(copy.begin(), copy.end(), ',', '.');
    char* end = nullptr;
    const int savedErrno = errno;
    const float value = strtof_l(copy.c_str(), &end, CLocale());
    errno = savedErrno;
    return end == copy.c_str() ? 0.0F : value;
}

std::int64_t CTVRString::ToInt64() const { return ScanInteger(GetString(), INT64_MIN, INT64_MAX); }

std::int32_t CTVRString::ToLong() const
{
    // Saturates instead of wrapping: ToShort on "40000" gives 32767.
    return static_cast<std::int32_t>(ScanInteger(GetString(), INT32_MIN, INT32_MAX));
}

std::int16_t CTVRString::ToShort() const
{
    return static_cast<std::int16_t>(ScanInteger(GetString(), INT16_MIN, INT16_MAX));
}

std::uint32_t CTVRString::ToULongHex() const
{
    const char* p = GetString();
    while (IsScanSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // The 0x prefix is skipped only when a hex digit follows, so "0x" alone reads the '0' and
    // gives 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexValue(p[2]) >= 0) p += 2;
    std::uint64_t value = 0;
    for (; hexValue(*p) >= 0; ++p) {
        value = value * 16 + static_cast<std::uint64_t>(hexValue(*p));
        // Stops at UINT32_MAX: "1FFFFFFFF" gives 0xFFFFFFFF, and the digits after it are not read.
        if (value > UINT32_MAX) {
            value = UINT32_MAX;  // saturate, as the C library's unsigned conversions do
            break;
        }
    }
    auto result = static_cast<std::uint32_t>(value);
    // A minus sign negates modulo 2^32: "-1" gives 0xFFFFFFFF.
    return negative ? 0U - result : result;
}

// ---------------------------------------------------------------------------------------------------------
// Tests of the whole text

bool CTVRString::IsNumber(bool allowComma) const
{
    for (std::int32_t i = 0; i < m_nLength; ++i) {
        const char c = m_pData[i];
        // Checks characters only, not the form: "1.2.3" and "" pass, and a minus is allowed only
        // first.
        if ((c >= '0' && c <= '9') || c == '.') continue;
        if (c == '-' && i == 0) continue;
        if (c == ',' && allowComma) continue;
        return false;
    }
    return true;
}

bool CTVRString::IsDigits() const
{
    for (std::int32_t i = 0; i < m_nLength; ++i) {
        // An empty string counts as digits.
        if (m_pData[i] < '0' || m_pData[i] > '9') return false;
    }
    return true;
}

bool CTVRString::IsInteger() const
{
    // One to ten characters, with a sign allowed only first.
    if (m_nLength == 0 || m_nLength > 10) return false;
    for (std::int32_t i = 0; i < m_nLength; ++i) {
        const char c = m_pData[i];
        if (c >= '0' && c <= '9') continue;
        if (i == 0 && (c == '+' || c == '-')) continue;
        return false;
    }
    return true;
}

bool CTVRString::IsBlank() const
{
    for (std::int32_t i = 0; i < m_nLength; ++i) {
        // Only the space counts as blank; an empty string is blank.
        if (m_pData[i] != ' ') return false;
    }
    return true;
}

// Only the exact text "0" is zero; "00" and "0.0" count as not zero.
bool CTVRString::IsNotZero() const { return !(*this == "0"); }
