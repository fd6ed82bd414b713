// CAsciiFile, the ASCII import: loading the text, reading lines and fields, the text analysis, the
// format detection, numbers, and the date and time rules. The data, header and variable readers are in
// ascii_import_read.cpp.
#include "formats/ascii_file.h"

#include "model/channel.h"
#include "model/channel_list.h"
#include "platform/text_codec.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The "C" locale for strtod_l, made once: numbers never follow the process locale.
locale_t CLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool StartsWith(const char* p, std::size_t n, const char* prefix)
{
    const std::size_t k = std::strlen(prefix);
    return n >= k && std::memcmp(p, prefix, k) == 0;
}

// A double limited to [lo, hi]; NaN gives lo.
double Bounded(double v, double lo, double hi)
{
    if (std::isnan(v)) return lo;
    return std::clamp(v, lo, hi);
}

// A plain decimal ("-12.345", "7"): at most 15 digits, so the digits make an integer below 2^53 and
// the value is that integer divided by a power of ten up to 10^15, both exact doubles; one division
// rounds as correctly as from_chars does, at a fraction of its cost. Anything else returns false and
// goes the general way.
bool PlainDecimal(const char* text, std::size_t length, double& value)
{
    static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = text;
    const char* end = text + length;
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    const auto digit = [](char c) { return static_cast<unsigned char>(c - '0') <= 9; };
    std::uint64_t digits = 0;
    const char* whole = p;
    for (; p < end && digit(*p); ++p) digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    const std::size_t wholeCount = static_cast<std::size_t>(p - whole);
    std::size_t fraction = 0;
    if (p < end) {
        if (*p != '.') return false;
        const char* part = ++p;
        for (; p < end && digit(*p); ++p) digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
        fraction = static_cast<std::size_t>(p - part);
        // Digits on both sides of the point, and nothing after them.
        if (fraction == 0 || p != end) return false;
    }
    // Past 15 digits the integer may wrap or leave the exact range: those take the general way.
    if (wholeCount == 0 || wholeCount + fraction > 15) return false;
    const double v = static_cast<double>(digits) / kPowers[fraction];
    value = negative ? -v : v;
    return true;
}

// The fields of text[start, end) split at sep as (offset, length) pairs; false (fields partly made)
// when there would be more than kMaxColumns of them.
bool SplitFields(const char* text, std::uint32_t start, std::uint32_t end, char sep,
                 std::vector<std::pair<std::uint32_t, std::uint32_t>>& fields)
{
    constexpr auto kMax = static_cast<std::size_t>(CAsciiFile::kMaxColumns);
    std::uint32_t fieldStart = start;
    std::uint32_t p = start;
#if defined(__SSE2__)
    const __m128i seps = _mm_set1_epi8(sep);
    for (; end - p >= 16; p += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
        auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, seps)));
        for (; mask != 0; mask &= mask - 1) {
            const std::uint32_t at = p + static_cast<std::uint32_t>(__builtin_ctz(mask));
            if (fields.size() >= kMax) return false;
            fields.emplace_back(fieldStart, at - fieldStart);
            fieldStart = at + 1;
        }
    }
#endif
    for (; p < end; ++p) {
        if (text[p] != sep) continue;
        if (fields.size() >= kMax) return false;
        fields.emplace_back(fieldStart, p - fieldStart);
        fieldStart = p + 1;
    }
    if (fields.size() >= kMax) return false;
    fields.emplace_back(fieldStart, end - fieldStart);
    return true;
}

// UTF-16 (little or big endian, after its byte order mark) as UTF-8; a lone surrogate becomes U+FFFD,
// which the program's text then holds as '?'.
std::string Utf16ToUtf8(const unsigned char* data, std::size_t size, bool bigEndian)
{
    std::string out;
    out.reserve(size / 2 + size / 8);
    const auto unit = [&](std::size_t i) -> char32_t {
        return bigEndian ? static_cast<char32_t>(data[i] << 8 | data[i + 1])
                         : static_cast<char32_t>(data[i + 1] << 8 | data[i]);
    };
    const auto put = [&](char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < size) {
            const char32_t low = unit(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                c = 0xFFFD;
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        put(c);
    }
    return out;
}

// Which UTF-16 the bytes at the start of a file without a byte order mark are (as some programs write
// "Unicode text"): 1 little endian, 2 big endian, 0 neither. A text of measurements is mostly digits,
// separators and line ends, each of them a unit with a zero byte on the same side; a binary file of small
// numbers has zeros there too, but its other bytes are no characters of a text.
int Utf16WithoutMark(const unsigned char* data, std::size_t size)
{
    const std::size_t units = std::min<std::size_t>(size, 4096) / 2;
    if (units < 2) return 0;
    for (const int order : {1, 2}) {
        std::size_t ascii = 0, text = 0;
        for (std::size_t i = 0; i < units; ++i) {
            const unsigned char lo = order == 1 ? data[2 * i] : data[2 * i + 1];
            const unsigned char hi = order == 1 ? data[2 * i + 1] : data[2 * i];
            if (hi != 0) {
                // A character beyond Latin-1; a unit of two zeros or of a zero and a control is none.
                if (lo != 0 || hi >= 0x20) ++text;
                continue;
            }
            if (lo >= 0x20 || lo == '\t' || lo == '\r' || lo == '\n') {
                ++ascii;
                ++text;
            }
        }
        if (2 * ascii >= units && 20 * text >= 19 * units) return order;
    }
    return 0;
}

// UTF-8 or Windows-1252 text in the program's text. The minus sign U+2212, which the code page lacks and
// some systems write before negative numbers, is the hyphen-minus it stands for.
std::string ToCp1252(std::string_view text)
{
    static constexpr std::string_view kMinus = "\xE2\x88\x92";
    if (text.find(kMinus) == std::string_view::npos) return tvr::platform::Utf8OrCp1252ToCp1252(text);
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t at = 0;;) {
        const std::size_t minus = text.find(kMinus, at);
        plain.append(text.substr(at, minus - at));
        if (minus == std::string_view::npos) break;
        plain += '-';
        at = minus + kMinus.size();
    }
    return tvr::platform::Utf8OrCp1252ToCp1252(plain);
}

// The text as the program holds it. Files come as other programs write them: UTF-8, with or without a
// byte order mark, UTF-16 with its mark (spreadsheets' "Unicode text"), or Windows-1252 from older
// writers (ours included). Each well-formed UTF-8 sequence is one character and every other byte stays
// the Windows-1252 character it is, so both read right, and a file of plain ASCII is taken as it is.
void ToProgramText(CTVRByteBuffer& text)
{
    const auto* data = reinterpret_cast<const char*>(text.GetData());
    std::size_t size = text.GetSize();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const bool marked =
        size >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
    const int unmarked = marked || std::memchr(data, 0, size) == nullptr ? 0 : Utf16WithoutMark(bytes, size);
    if (marked || unmarked != 0) {
        const std::size_t mark = marked ? 2 : 0;
        const std::string utf8 =
            Utf16ToUtf8(bytes + mark, size - mark, marked ? bytes[0] == 0xFE : unmarked == 2);
        const std::string converted = ToCp1252(utf8);
        CTVRByteBuffer result;
        if (!converted.empty()) result.Append(converted.data(), static_cast<std::uint32_t>(converted.size()));
        text = std::move(result);
        return;
    }
    std::size_t from = 0;
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) from = 3;
    const bool ascii =
        std::all_of(data + from, data + size, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (from == 0 && ascii) return;
    const std::string converted =
        ascii ? std::string(data + from, size - from) : ToCp1252(std::string_view(data + from, size - from));
    CTVRByteBuffer result;
    if (!converted.empty()) result.Append(converted.data(), static_cast<std::uint32_t>(converted.size()));
    text = std::move(result);
}

// A character that may stand before a field's opening quote: the start of a line or a separator.
bool OpensField(char c) { return c == ',' || c == ';' || c == '\t' || c == '@'; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// loading

// What the whole text holds, found in one pass: the import's decisions need it before they read the
// text, and a big file is then read once more, not once per question.
struct CAsciiFile::TextMap {
    bool zero = false;
    bool quote = false;
    std::uint64_t lineFeeds = 0;
    std::int64_t lastHigh = -1;  // offset of the last byte above 0x7F

    void Scan(const char* p, std::size_t n, std::int64_t base)
    {
        std::size_t i = 0;
#if defined(__SSE2__)
        const __m128i zeros = _mm_setzero_si128();
        const __m128i quotes = _mm_set1_epi8('"');
        const __m128i feeds = _mm_set1_epi8('\n');
        for (; n - i >= 16; i += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const auto high = static_cast<unsigned>(_mm_movemask_epi8(chunk));
            if (high != 0) lastHigh = base + static_cast<std::int64_t>(i) + 31 - __builtin_clz(high);
            zero = zero || _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zeros)) != 0;
            quote = quote || _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, quotes)) != 0;
            lineFeeds += static_cast<std::uint64_t>(
                __builtin_popcount(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, feeds)))));
        }
#endif
        for (; i < n; ++i) {
            const auto c = static_cast<unsigned char>(p[i]);
            if (c >= 0x80) lastHigh = base + static_cast<std::int64_t>(i);
            zero = zero || c == 0;
            quote = quote || c == '"';
            lineFeeds += c == '\n' ? 1 : 0;
        }
    }
};

namespace {

bool PRead(int fd, char* to, std::size_t n, std::uint64_t at)
{
    while (n > 0) {
        const ssize_t got = ::pread(fd, to, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        to += got;
        at += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

const char kNoText[1] = {0};

}  // namespace

void CAsciiFile::ReleaseText()
{
    if (m_map != nullptr) ::munmap(m_map, m_mapLength);
    m_map = nullptr;
    m_mapLength = 0;
    m_mappedFrom = 0xFFFFFFFFu;
    m_text = CTVRByteBuffer();
    m_data = kNoText;
    m_textLength = 0;
    m_lineFeeds = 0;
    m_hasZero = false;
}

void CAsciiFile::ReleaseBehind(std::uint32_t from, std::uint32_t to) const
{
    if (m_map == nullptr || to <= m_mappedFrom) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto lo = reinterpret_cast<std::uintptr_t>(m_data) + std::max(from, m_mappedFrom);
    const auto first = lo / page * page;
    const auto last = (reinterpret_cast<std::uintptr_t>(m_data) + to) / page * page;
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

std::int32_t CAsciiFile::OpenRead(const CTVRString& path)
{
    Reset();
    if (CTVRFile::Open(path, kOpenRead) != 0) {
        Reset();
        return kErrOpen;
    }
    const std::int64_t size = GetSize();
    CTVRFile::GetFileTime(m_fileTime);
    CTVRFile::Close();
    const int fd = size < 0 || size >= (std::int64_t{1} << 32)
                       ? -1
                       : ::open(tvr::foundation::ToSystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    const auto fail = [&] {
        if (fd >= 0) ::close(fd);
        Reset();
        return kErrOpen;
    };
    if (fd < 0) return fail();
    const auto n = static_cast<std::size_t>(size);
    unsigned char head[4096] = {};
    const std::size_t headLength = std::min(n, sizeof head);
    if (n > 0 && !PRead(fd, reinterpret_cast<char*>(head), headLength, 0)) return fail();
    TextMap facts;
    std::size_t from = 0;  // the program's text begins here
    const bool marked =
        n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF));
    const int unmarked =
        marked || std::memchr(head, 0, headLength) == nullptr ? 0 : Utf16WithoutMark(head, headLength);
    if (marked || unmarked != 0) {
        // UTF-16 is twice the program's text: it is decoded in pieces, each ending before a character
        // that would be cut (the first half of a pair stays for the next piece).
        const bool bigEndian = marked ? head[0] == 0xFE : unmarked == 2;
        CTVRByteBuffer text;
        std::vector<unsigned char> piece(std::min<std::size_t>(n, std::size_t{4} << 20));
        for (std::size_t at = marked ? 2 : 0; at < n;) {
            if (m_progress && !m_progress(static_cast<double>(at) / static_cast<double>(n))) {
                ::close(fd);
                Reset();
                return kErrCancelled;
            }
            std::size_t k = std::min(piece.size(), n - at);
            if (!PRead(fd, reinterpret_cast<char*>(piece.data()), k, at)) return fail();
            if (at + k < n) {
                k &= ~std::size_t{1};
                const unsigned char* last = piece.data() + k - 2;
                const unsigned unit = bigEndian ? (last[0] << 8 | last[1]) : (last[1] << 8 | last[0]);
                if (unit >= 0xD800 && unit < 0xDC00) k -= 2;
            }
            const std::string converted = ToCp1252(Utf16ToUtf8(piece.data(), k, bigEndian));
            if (!converted.empty())
                text.Append(converted.data(), static_cast<std::uint32_t>(converted.size()));
            at += k;
        }
        piece = std::vector<unsigned char>();
        m_text = std::move(text);
        m_data = m_text.GetSize() > 0 ? reinterpret_cast<const char*>(m_text.GetData()) : kNoText;
        m_textLength = m_text.GetSize();
        facts.Scan(m_data, m_textLength, 0);
    } else {
        if (n >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) from = 3;
        // One pass over the file in pieces, through a buffer of its own: nothing of it stays in memory.
        std::vector<char> piece(std::min<std::size_t>(n, std::size_t{4} << 20));
        for (std::size_t at = 0; at < n; at += piece.size()) {
            // A big file takes a while from the disk: the user sees how far, and may stop it.
            if (m_progress && !m_progress(static_cast<double>(at) / static_cast<double>(n))) {
                ::close(fd);
                Reset();
                return kErrCancelled;
            }
            const std::size_t k = std::min(piece.size(), n - at);
            if (!PRead(fd, piece.data(), k, at)) return fail();
            facts.Scan(piece.data(), k, static_cast<std::int64_t>(at));
        }
        piece = std::vector<char>();
        // Text other programs write in UTF-8 or Windows-1252 is held in the program's text (each
        // well-formed UTF-8 sequence one character): the part up to the last byte above 0x7F is
        // converted, and what follows (all but the header in most big files) is the file's own bytes,
        // mapped behind it so that the text stays one run of characters.
        const std::size_t convertTo =
            std::max<std::size_t>(from, static_cast<std::size_t>(facts.lastHigh + 1));
        std::string converted(convertTo - from, '\0');
        if (!converted.empty() && !PRead(fd, converted.data(), converted.size(), from)) return fail();
        if (facts.lastHigh >= static_cast<std::int64_t>(from)) converted = ToCp1252(converted);
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        const std::size_t mapFrom = (convertTo + page - 1) / page * page;  // in the file
        if (mapFrom >= n) {
            std::string rest(n - convertTo, '\0');
            if (!rest.empty() && !PRead(fd, rest.data(), rest.size(), convertTo)) return fail();
            converted += rest;
            if (!converted.empty())
                m_text.Append(converted.data(), static_cast<std::uint32_t>(converted.size()));
            m_data = m_text.GetSize() > 0 ? reinterpret_cast<const char*>(m_text.GetData()) : kNoText;
            m_textLength = m_text.GetSize();
        } else {
            const std::size_t before = converted.size() + (mapFrom - convertTo);
            const std::size_t room = (before + page - 1) / page * page;
            void* region = ::mmap(nullptr, room + (n - mapFrom), PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (region == MAP_FAILED) return fail();
            m_map = region;
            m_mapLength = room + (n - mapFrom);
            char* base = static_cast<char*>(region);
            if (::mmap(base + room, n - mapFrom, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd,
                       static_cast<off_t>(mapFrom)) == MAP_FAILED)
                return fail();
            ::madvise(base + room, n - mapFrom, MADV_SEQUENTIAL);
            char* text = base + room - before;
            std::memcpy(text, converted.data(), converted.size());
            if (!PRead(fd, text + converted.size(), mapFrom - convertTo, convertTo)) return fail();
            m_data = text;
            m_textLength = static_cast<std::uint32_t>(before + (n - mapFrom));
            m_mappedFrom = static_cast<std::uint32_t>(before);
        }
    }
    ::close(fd);
    m_textPath = path;
    m_hasQuotes = facts.quote;
    m_hasZero = facts.zero;
    m_lineFeeds = facts.lineFeeds;
    m_unclosedFrom = 0xFFFFFFFFu;
    return 0;
}

std::int32_t CAsciiFile::SetText(const CTVRByteBuffer& text)
{
    const std::int32_t r = SetBuffer(text);
    if (r != 0) return r;
    ReleaseText();
    m_text = text;
    ToProgramText(m_text);
    m_textLength = m_text.GetSize();
    m_data = m_textLength > 0 ? reinterpret_cast<const char*>(m_text.GetData()) : kNoText;
    TextMap facts;
    facts.Scan(m_data, m_textLength, 0);
    m_hasQuotes = facts.quote;
    m_hasZero = facts.zero;
    m_lineFeeds = facts.lineFeeds;
    m_unclosedFrom = 0xFFFFFFFFu;
    m_readPos = 0;
    m_textPath.Empty();
    // The reference field count of the header scores belongs to the text read before.
    m_channelCount = 0;
    return 0;
}

void CAsciiFile::SetReadPosition(std::uint32_t position) { m_readPos = std::min(position, m_textLength); }

// ---------------------------------------------------------------------------------------------------
// lines and fields

std::int32_t CAsciiFile::ReadLine(CTVRString& line)
{
    line.Empty();
    const char* text = m_data;
    const char first = m_lineEnd.IsEmpty() ? '\n' : m_lineEnd.GetString()[0];
    const std::uint32_t begin = m_readPos;
    while (m_readPos < m_textLength && text[m_readPos] != first) ++m_readPos;
    if (m_readPos > begin) line = CTVRString(text + begin, static_cast<std::int32_t>(m_readPos - begin));
    if (m_readPos >= m_textLength) return kErrEndOfData;
    m_readPos =
        std::min<std::uint32_t>(m_textLength, m_readPos + static_cast<std::uint32_t>(m_lineEnd.GetLength()));
    return 0;
}

std::int32_t CAsciiFile::ReadField(CTVRString& field, bool& endOfLine)
{
    field.Empty();
    endOfLine = false;
    const char* text = m_data;
    const char first = m_lineEnd.IsEmpty() ? '\n' : m_lineEnd.GetString()[0];
    if (m_separator == ' ')
        while (m_readPos < m_textLength && text[m_readPos] == ' ') ++m_readPos;
    const std::uint32_t begin = m_readPos;
    while (m_readPos < m_textLength && text[m_readPos] != m_separator && text[m_readPos] != first)
        ++m_readPos;
    if (m_readPos > begin) field = CTVRString(text + begin, static_cast<std::int32_t>(m_readPos - begin));
    if (m_readPos >= m_textLength) {
        endOfLine = true;
        return kErrEndOfData;
    }
    if (text[m_readPos] == m_separator) {
        ++m_readPos;
    } else {
        endOfLine = true;
        m_readPos = std::min<std::uint32_t>(m_textLength,
                                            m_readPos + static_cast<std::uint32_t>(m_lineEnd.GetLength()));
    }
    return 0;
}

std::uint32_t CAsciiFile::RecordEnd(std::uint32_t start, std::uint32_t& next) const
{
    const char* text = m_data;
    // Every line feed ends a record, and a carriage return before it belongs to the line end: a file of
    // CR LF lines and LF lines alike (parts written on two systems) reads as one, whatever line end the
    // analysis found for most of its lines.
    const char first = '\n';
    const auto endAt = [&](std::uint32_t end) {
        next = end >= m_textLength ? m_textLength : end + 1;
        return end > start && text[end - 1] == '\r' ? end - 1 : end;
    };
    if (start >= m_textLength) return endAt(m_textLength);
    const void* hit = std::memchr(text + start, first, m_textLength - start);
    const std::uint32_t lineEnd =
        hit != nullptr ? static_cast<std::uint32_t>(static_cast<const char*>(hit) - text) : m_textLength;
    if (!m_hasQuotes || std::memchr(text + start, '"', lineEnd - start) == nullptr) return endAt(lineEnd);
    // A field that begins with a quote runs to the quote that closes it ("" stands for one quote inside),
    // over separators and line ends alike. A quote inside an unquoted field (5" for inches) is a character.
    bool fieldStart = true;
    std::uint32_t i = start;
    while (i < m_textLength) {
        const char c = text[i];
        if (c == first) return endAt(i);
        if (c == '"' && fieldStart && i < m_unclosedFrom) {
            std::uint32_t j = i + 1;
            bool closed = false;
            while (j < m_textLength) {
                const void* q = std::memchr(text + j, '"', m_textLength - j);
                if (q == nullptr) break;
                const auto at = static_cast<std::uint32_t>(static_cast<const char*>(q) - text);
                if (at + 1 < m_textLength && text[at + 1] == '"') {
                    j = at + 2;
                    continue;
                }
                i = at + 1;
                closed = true;
                break;
            }
            if (!closed) {
                m_unclosedFrom = i;
                ++i;
            }
            fieldStart = false;
            continue;
        }
        fieldStart = c == m_separator || OpensField(c);
        ++i;
    }
    return endAt(m_textLength);
}

std::string_view CAsciiFile::FieldText(std::uint32_t offset, std::uint32_t length, std::string& scratch) const
{
    const char* f = m_data + offset;
    if (length < 2 || f[0] != '"') return std::string_view(f, length);
    scratch.clear();
    std::uint32_t i = 1;
    bool closed = false;
    for (; i < length; ++i) {
        if (f[i] != '"') {
            scratch += f[i];
        } else if (i + 1 < length && f[i + 1] == '"') {
            scratch += '"';
            ++i;
        } else {
            closed = true;
            ++i;
            break;
        }
    }
    if (!closed) return std::string_view(f, length);
    // What follows the closing quote (a writer's slip) is kept as it stands.
    scratch.append(f + i, length - i);
    return scratch;
}

// The fields of the record at start as (offset, length) pairs: split at the separator, with a blank
// separator blanks before a field skipped, and a field in quotes taken whole (its quotes stay: FieldText
// reads them). next becomes the start of the following record. 0; -1205 when the text ended in the
// record; -1218 for a record over kMaxLineLength or with more than kMaxColumns fields.
std::int32_t CAsciiFile::SplitLine(std::uint32_t start,
                                   std::vector<std::pair<std::uint32_t, std::uint32_t>>& fields,
                                   std::uint32_t& next) const
{
    fields.clear();
    const char* text = m_data;
    const char sep = m_separator;
    const std::uint32_t end = RecordEnd(start, next);
    if (end - start > kMaxLineLength) return kErrNoData;
    const std::int32_t result = end >= m_textLength ? kErrEndOfData : 0;
    const bool quoted = m_hasQuotes && std::memchr(text + start, '"', end - start) != nullptr;
    if (sep != ' ' && !quoted) {
        // The common record: its separators found sixteen bytes at a time.
        if (!SplitFields(text, start, end, sep, fields)) return kErrNoData;
        return result;
    }
    std::uint32_t pos = start;
    for (;;) {
        if (sep == ' ')
            while (pos < end && text[pos] == ' ') ++pos;
        const std::uint32_t begin = pos;
        if (quoted && pos < end && text[pos] == '"' && pos < m_unclosedFrom) {
            // To the closing quote, then on to the separator.
            std::uint32_t j = pos + 1;
            while (j < end) {
                if (text[j] != '"') {
                    ++j;
                } else if (j + 1 < end && text[j + 1] == '"') {
                    j += 2;
                } else {
                    break;
                }
            }
            if (j < end) pos = j + 1;
        }
        while (pos < end && text[pos] != sep) ++pos;
        if (fields.size() >= static_cast<std::size_t>(kMaxColumns)) return kErrNoData;
        fields.emplace_back(begin, pos - begin);
        if (pos >= end) return result;
        ++pos;
    }
}

CTVRString CAsciiFile::LineText(std::int32_t line) const
{
    if (line < 0 || static_cast<std::size_t>(line) >= m_lines.size()) return CTVRString();
    const AnalysedLine& l = m_lines[static_cast<std::size_t>(line)];
    if (l.length == 0) return CTVRString();
    return CTVRString(m_data + l.start, static_cast<std::int32_t>(l.length));
}

// ---------------------------------------------------------------------------------------------------
// analysis

std::int32_t CAsciiFile::BeginRead()
{
    if (!IsOpen() && m_textLength == 0) return kErrNotOpen;
    return 0;
}

std::int32_t CAsciiFile::AnalyseText(std::int32_t& format, const CAsciiOptions* options)
{
    // A logger may write more lines of header than the analysis looks at: its lines of text, alike from
    // line to line, then read as rows of words and the values below them as more of the same. Where the
    // lines looked at hold no rows of numbers and the text goes on, more lines are looked at.
    const std::int32_t detected = format;
    std::int32_t r = AnalyseLines(format, options, 0);
    const bool headerGiven =
        m_headerLenDirective != kNoDirective || (options != nullptr && options->HeaderLines >= 0);
    const auto lookFurther = [&] {
        if (headerGiven || m_lines.empty() || m_lineFeeds + 1 <= m_lines.size()) return false;
        return r == kErrNoData || (r == 0 && !DataLinesHoldNumbers());
    };
    for (std::int64_t lines = 400; lines <= kMaxAnalysedLines && lookFurther(); lines *= 4) {
        format = detected;
        r = AnalyseLines(format, options, lines);
    }
    return r;
}

bool CAsciiFile::DataLinesHoldNumbers()
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fields;
    std::string scratch;
    std::uint32_t next = 0;
    std::int32_t lines = 0, numeric = 0;
    for (std::int32_t i = std::max(m_headerLength, 0); i < m_analysedLines; ++i) {
        const AnalysedLine& l = m_lines[static_cast<std::size_t>(i)];
        if (l.directive || l.length == 0 || SplitLine(l.start, fields, next) == kErrNoData) continue;
        std::size_t numbers = 0, cells = 0;
        for (const auto& [offset, length] : fields) {
            const std::string_view f = FieldText(offset, length, scratch);
            if (f.empty()) continue;
            ++cells;
            numbers += IsNumberCell(f, true) ? 1 : 0;
        }
        ++lines;
        numeric += 2 * numbers >= cells ? 1 : 0;
    }
    return 2 * numeric >= lines;
}

namespace {

// A field of numbers apart ("0 1,5" of a blank-separated line cut at its comma), which the import would
// read as one number of their digits: only a blank before a group of three digits is a thousands' group
// ("1 234,5").
bool NumbersApart(std::string_view f)
{
    while (!f.empty() && (f.front() == ' ' || f.front() == '\t')) f.remove_prefix(1);
    while (!f.empty() && (f.back() == ' ' || f.back() == '\t')) f.remove_suffix(1);
    std::size_t at = f.find_first_of(" \t");
    if (at == std::string_view::npos) return false;
    while (at != std::string_view::npos) {
        std::size_t k = at;
        while (k < f.size() && (f[k] == ' ' || f[k] == '\t')) ++k;
        std::size_t digits = 0;
        while (k + digits < f.size() && f[k + digits] >= '0' && f[k + digits] <= '9') ++digits;
        const std::size_t end = k + digits;
        if (digits != 3 ||
            (end < f.size() && f[end] != ' ' && f[end] != '\t' && f[end] != '.' && f[end] != ','))
            return true;
        at = f.find_first_of(" \t", end);
    }
    return false;
}

}  // namespace

double CAsciiFile::ColumnShare(char separator, std::int32_t& fieldCount)
{
    const char before = m_separator;
    m_separator = separator;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fields;
    std::string scratch;
    std::uint32_t next = 0;
    std::int32_t count = -1;
    bool constant = true;
    std::size_t numbers = 0;
    std::size_t cells = 0;
    for (std::int32_t i = std::max(m_headerLength, 0); i < m_analysedLines && constant; ++i) {
        const AnalysedLine& l = m_lines[static_cast<std::size_t>(i)];
        if (l.directive || l.length == 0) continue;
        if (SplitLine(l.start, fields, next) == kErrNoData) {
            constant = false;
            break;
        }
        const auto n = static_cast<std::int32_t>(fields.size());
        constant = count < 0 || n == count;
        count = n;
        for (const auto& [offset, length] : fields) {
            const std::string_view f = FieldText(offset, length, scratch);
            if (f.empty()) continue;
            ++cells;
            if (IsNumberCell(f, false)) {
                if (separator == ' ' || !NumbersApart(f)) ++numbers;
            } else if (separator != ' ' && IsNumberCell(f, true)) {
                ++numbers;
            }
        }
    }
    m_separator = before;
    fieldCount = count;
    if (!constant || count < 2 || cells == 0 || 2 * numbers < cells) return -1.0;
    return static_cast<double>(numbers) / static_cast<double>(cells);
}

bool CAsciiFile::IsNumberCell(std::string_view cell, bool dates)
{
    double v = 0.0;
    if (IsMissingValue(cell.data(), cell.size()) || ParseNumber(cell.data(), cell.size(), v)) return true;
    if (!dates || cell.size() <= 4) return false;
    CTVRString date(cell);
    SeparateIsoDateAndTime(date);
    CTVRTime::NormalizeDateText(date, false);
    return CTVRTime::IsDateOrTimeText(date);
}

std::int32_t CAsciiFile::AnalyseLines(std::int32_t& format, const CAsciiOptions* options,
                                      std::int64_t atLeast)
{
    const char* text = m_data;
    m_readPos = 0;
    m_lines.clear();
    // A zero byte never stands in a text file: this is a recording, a picture or another binary file,
    // whose bytes would read as columns of garbage.
    if (m_hasZero) return kErrNoData;
    m_directiveLines = 0;
    m_groupLine = m_nameLine = m_unitLine = -1;
    m_headerLenDirective = kNoDirective;
    m_separatorNamed = 0;

    // 1, 2: the line end from the first 100 line feeds. Line ends inside a quoted field (a name of two
    // lines) are no line ends of the file and are not counted.
    std::uint32_t cr = 0;
    std::uint32_t lf = 0;
    bool inQuote = false;
    for (std::uint32_t i = 0; i < m_textLength && lf < 100; ++i) {
        const char c = text[i];
        if (c == '"' && m_hasQuotes) {
            if (inQuote) {
                if (i + 1 < m_textLength && text[i + 1] == '"')
                    ++i;
                else
                    inQuote = false;
            } else if (i == 0 || text[i - 1] == '\n' || text[i - 1] == '\r' || OpensField(text[i - 1])) {
                inQuote = true;
            }
            continue;
        }
        if (inQuote) continue;
        if (c == '\r') ++cr;
        if (c == '\n') ++lf;
    }
    if (lf == 0) {
        // A quote never closed: the line feeds are counted as they stand.
        cr = lf = 0;
        for (std::uint32_t i = 0; i < m_textLength && lf < 100; ++i) {
            if (text[i] == '\r') ++cr;
            if (text[i] == '\n') ++lf;
        }
    }
    if (lf == 0) return kErrNoData;
    m_lineEnd = cr == lf ? "\r\n" : "\n";

    // The records of the text (lines, but a quoted field may hold line ends), as far as the analysis
    // may look (a record over the bound stops it).
    const auto nextLine = [&](std::uint32_t pos, AnalysedLine& line) {
        line = AnalysedLine();
        line.start = pos;
        std::uint32_t next = m_textLength;
        line.length = RecordEnd(pos, next) - pos;
        return next;
    };

    // 3: "@Headerlen:" among the counted lines.
    std::uint32_t pos = 0;
    for (std::uint32_t i = 0; i < lf && pos < m_textLength; ++i) {
        AnalysedLine line;
        pos = nextLine(pos, line);
        if (line.length > kMaxLineLength) return kErrNoData;
        const char* p = text + line.start;
        if (StartsWith(p, line.length, "@Headerlen:") || StartsWith(p, line.length, "@HEADERLEN:")) {
            m_headerLenDirective = CTVRString(p + 11, static_cast<std::int32_t>(line.length - 11)).ToShort();
            break;
        }
    }

    // 4: the lines to analyse (the loop below stops at the end of the text).
    std::int64_t analysed = 100;
    if (m_headerLenDirective != kNoDirective)
        analysed = std::int64_t{m_headerLenDirective} + 50;
    else if (options != nullptr && options->HeaderLines >= 0)
        analysed = std::int64_t{options->HeaderLines} + 50;
    analysed = std::max(analysed, atLeast);

    // 5: directives, and the measures of every other line.
    pos = 0;
    CTVRString previous;
    bool havePrevious = false;
    while (static_cast<std::int64_t>(m_lines.size()) < analysed && pos < m_textLength) {
        AnalysedLine line;
        pos = nextLine(pos, line);
        if (line.length > kMaxLineLength) return kErrNoData;
        const char* p = text + line.start;
        const std::size_t n = line.length;
        static const char* const kDirectives[] = {
            "@Headerlen:", "@HEADERLEN:", "@Groupline:", "@GROUPLINE:", "@Nameline:", "@NAMELINE:",
            "@Unitline:",  "@UNITLINE:",  "@Font:",      "@FONT:",      "@Marker:",   "@MARKER:"};
        std::int32_t directive = -1;
        for (std::int32_t k = 0; k < 12; ++k)
            if (StartsWith(p, n, kDirectives[k])) directive = k;
        // A spreadsheet may name its separator in a first line of its own ("sep=;", quoted or not),
        // which holds neither names nor values.
        const bool quotedHint = n == 7 && p[0] == '"' && p[6] == '"';
        const char* hint = quotedHint ? p + 1 : p;
        if (m_lines.empty() && (n == 5 || quotedHint) &&
            (StartsWith(hint, 4, "sep=") || StartsWith(hint, 4, "SEP=")) &&
            (hint[4] == ',' || hint[4] == ';' || hint[4] == '\t' || hint[4] == '@' || hint[4] == ' ')) {
            m_separatorNamed = hint[4];
            line.directive = true;
            ++m_directiveLines;
            m_lines.push_back(line);
            continue;
        }
        if (directive >= 0 || (n > 0 && p[0] == '\'')) {
            line.directive = true;
            ++m_directiveLines;
            if (directive >= 2 && directive <= 7) {
                const std::size_t k = std::strlen(kDirectives[directive]);
                std::int32_t v = CTVRString(p + k, static_cast<std::int32_t>(n - k)).ToShort();
                if (v < 0) v = -1;
                (directive <= 3 ? m_groupLine : directive <= 5 ? m_nameLine : m_unitLine) = v;
            }
            m_lines.push_back(line);
            continue;
        }
        CTVRString measured(p, static_cast<std::int32_t>(n));
        // Missing values ("nan", "NA") are letters in a data line, not text: the line is measured
        // without them, so one such cell does not make the rows above it header.
        if (measured.CountLetters() > 0) {
            std::string kept;
            kept.reserve(n);
            std::size_t begin = 0;
            for (std::size_t k = 0; k <= n; ++k) {
                if (k < n && p[k] != ',' && p[k] != ';' && p[k] != '\t' && p[k] != '@' && p[k] != ' ')
                    continue;
                if (!IsMissingValue(p + begin, k - begin)) kept.append(p + begin, k - begin);
                if (k < n) kept.push_back(p[k]);
                begin = k + 1;
            }
            if (kept.size() != n) measured = CTVRString(std::string_view(kept));
        }
        line.letters = measured.CountLetters();
        line.digits = measured.CountDigits();
        // Separators inside a quoted field ("Temperatur; Öl") separate nothing and are not counted.
        bool quotedField = false;
        for (std::size_t k = 0; k < n; ++k) {
            if (p[k] == '"' && m_hasQuotes) {
                if (quotedField) {
                    if (k + 1 < n && p[k + 1] == '"')
                        ++k;
                    else
                        quotedField = false;
                } else if (k == 0 || OpensField(p[k - 1])) {
                    quotedField = true;
                }
                continue;
            }
            if (quotedField) continue;
            switch (p[k]) {
                case '\t':
                    ++line.tabs;
                    break;
                case ' ':
                    ++line.blanks;
                    break;
                case '.':
                    ++line.points;
                    break;
                case ',':
                    ++line.commas;
                    break;
                case ';':
                    ++line.semicolons;
                    break;
                case '@':
                    ++line.ats;
                    break;
                default:
                    break;
            }
        }
        measured.Replace('\t', ',');
        if (havePrevious && !m_lines.empty()) m_lines.back().distance = measured.GetCharDistance(previous);
        previous = measured;
        havePrevious = true;
        m_lines.push_back(line);
    }
    m_analysedLines = static_cast<std::int32_t>(m_lines.size());

    // 6: special formats.
    if (format == kDetectedPlain) format = DetectFormat();
    if (format == kDetectedTextLayout) {
        // A date line above rows of two lines each: ReadTextLayout reads them.
        m_headerLength = 1;
        m_separator = ' ';
        return 0;
    }

    // 7: the header length: the last line above `below` that reads like text rather than numbers ends
    // the header.
    const auto lastTextLine = [&](std::int32_t below) -> std::int64_t {
        for (std::int32_t i = below - 1; i >= 0; --i) {
            const AnalysedLine& l = m_lines[static_cast<std::size_t>(i)];
            if (l.length == 0 || l.directive) continue;
            const double len = l.length;
            const double score = 25.0 - l.distance + 10.0 * l.digits / len - 20.0 * l.letters / len;
            if (score < 0.0) return i + 1;
        }
        return 0;
    };
    std::int64_t header = lastTextLine(m_analysedLines);
    const bool headerByScore = m_headerLenDirective == kNoDirective &&
                               !(options != nullptr && options->HeaderLines >= 0) && format != kDetectedIdent;
    if (m_headerLenDirective != kNoDirective)
        header = std::int64_t{m_directiveLines} + m_headerLenDirective;
    else if (options != nullptr && options->HeaderLines >= 0)
        header = options->HeaderLines;
    if (format == kDetectedIdent) header = 8;
    // 8: the header must leave data lines.
    if (header < 0 || header >= m_analysedLines) return kErrNoData;
    m_headerLength = static_cast<std::int32_t>(header);

    double tabScore = 0.0, atScore = 0.0, semicolonScore = 0.0, commaScore = 0.0;
    const AnalysedLine* before = nullptr;
    for (std::int32_t i = m_headerLength; i < m_analysedLines; ++i) {
        const AnalysedLine& l = m_lines[static_cast<std::size_t>(i)];
        if (l.length == 0 || l.directive) continue;
        const auto add = [&](double& score, double share, std::int32_t count, std::int32_t countBefore) {
            score += share;
            if (before != nullptr && count == countBefore) score += share;
        };
        add(tabScore, l.tabs, l.tabs, before != nullptr ? before->tabs : 0);
        add(atScore, l.ats, l.ats, before != nullptr ? before->ats : 0);
        add(semicolonScore, l.semicolons + std::max(0, l.semicolons - l.points), l.semicolons,
            before != nullptr ? before->semicolons : 0);
        add(commaScore, l.commas - l.tabs - l.semicolons - l.ats, l.commas,
            before != nullptr ? before->commas : 0);
        before = &l;
    }
    if (tabScore > atScore && tabScore > semicolonScore && tabScore > commaScore)
        m_separator = '\t';
    else if (atScore > tabScore && atScore > semicolonScore && atScore > commaScore)
        m_separator = '@';
    else if (semicolonScore > tabScore && semicolonScore > atScore && semicolonScore > commaScore)
        m_separator = ';';
    else if (commaScore > tabScore && commaScore > atScore && commaScore > semicolonScore)
        m_separator = ',';
    // A semicolon file with decimal commas ("13.12.2024 08:00:00,5;1,5") ties the semicolon and comma
    // scores, and the blank would cut every row apart: the semicolon takes the tie.
    else if (semicolonScore > 0.0 && semicolonScore == commaScore && semicolonScore > tabScore &&
             semicolonScore > atScore)
        m_separator = ';';
    // So does a spreadsheet's tab-separated text of two columns with decimal commas ("0,5<TAB>20,25"):
    // a tab is never a decimal mark, so the tab takes its tie with the comma.
    else if (tabScore > 0.0 && tabScore == commaScore && tabScore > semicolonScore && tabScore > atScore)
        m_separator = '\t';
    else
        m_separator = ' ';
    // A blank-separated text with decimal commas ("0 1,5 2,25") scores its commas, which would cut its
    // numbers apart ("0 1", "5 2"): where every cell between the blanks is a number and fewer are
    // between the commas, the blank separates.
    std::int32_t fieldCount = 0;
    if (m_separator == ',' && ColumnShare(' ', fieldCount) == 1.0 && ColumnShare(',', fieldCount) < 1.0)
        m_separator = ' ';
    if (m_separatorNamed != 0) m_separator = m_separatorNamed;
    if (options != nullptr) {
        if (options->LoadSeparator == CAsciiOptions::kSeparatorComma) m_separator = ',';
        if (options->LoadSeparator == CAsciiOptions::kSeparatorSemicolon) m_separator = ';';
        if (options->LoadSeparator == CAsciiOptions::kSeparatorTab) m_separator = '\t';
        if (options->LoadSeparator == CAsciiOptions::kSeparatorBlank) m_separator = ' ';
    }
    // What a header or data cell is to the checks of the header below.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fields;
    std::string scratch;
    std::uint32_t next = 0;
    enum CellKind { kBlankCell, kNumberCell, kTextCell };
    const auto kindOf = [&](const std::pair<std::uint32_t, std::uint32_t>& field) {
        const std::string_view f = FieldText(field.first, field.second, scratch);
        if (IsBlankLine(CTVRString(f))) return kBlankCell;
        double v = 0.0;
        if (IsMissingValue(f.data(), f.size()) || ParseNumber(f.data(), f.size(), v)) return kNumberCell;
        if (f.size() > 4) {
            CTVRString date(f);
            SeparateIsoDateAndTime(date);
            CTVRTime::NormalizeDateText(date, false);
            if (CTVRTime::IsDateOrTimeText(date)) return kNumberCell;
        }
        return kTextCell;
    };
    if (headerByScore) {
        // A first line of names can read like data to the scores (short names above quoted numbers, as
        // Python's csv module writes them with QUOTE_ALL). A line of texts alone, with as many fields as
        // the line after it, one of them above a column of numbers, is header.
        const auto isNameRow = [&](std::int32_t i) {
            const AnalysedLine& l = m_lines[static_cast<std::size_t>(i)];
            const AnalysedLine& below = m_lines[static_cast<std::size_t>(i + 1)];
            if (l.directive || l.length == 0 || below.directive ||
                SplitLine(below.start, fields, next) == kErrNoData)
                return false;
            const std::size_t count = fields.size();
            if (SplitLine(l.start, fields, next) == kErrNoData || fields.size() != count) return false;
            std::vector<char> texts(count, 0);
            for (std::size_t k = 0; k < count; ++k) {
                const CellKind kind = kindOf(fields[k]);
                if (kind == kNumberCell) return false;
                texts[k] = kind == kTextCell ? 1 : 0;
            }
            std::vector<std::int32_t> balance(count, 0);
            for (std::int32_t j = i + 1; j < m_analysedLines; ++j) {
                const AnalysedLine& d = m_lines[static_cast<std::size_t>(j)];
                if (d.directive || d.length == 0 || SplitLine(d.start, fields, next) == kErrNoData) continue;
                for (std::size_t k = 0; k < fields.size() && k < count; ++k) {
                    const CellKind kind = kindOf(fields[k]);
                    if (kind != kBlankCell) balance[k] += kind == kTextCell ? 1 : -1;
                }
            }
            for (std::size_t k = 0; k < count; ++k)
                if (texts[k] != 0 && balance[k] < 0) return true;
            return false;
        };
        if (m_headerLength == 0)
            while (m_headerLength + 1 < m_analysedLines && isNameRow(m_headerLength)) ++m_headerLength;
    }
    // A data row with one text cell among its numbers ("2,abc") reads like text to the scores, and every
    // row above it would become header; so would rows of a logger's state columns ("Heizung aus"). A row
    // with as many fields as the data rows after it, some of them numbers, and no more texts in their
    // columns of numbers than numbers, is a data row: the header ends at the text line above it. Its first
    // field is a number, a date, empty, or stands in a column of texts.
    if (headerByScore && m_headerLength > 0) {
        SplitLine(m_lines[static_cast<std::size_t>(m_headerLength)].start, fields, next);
        const std::size_t dataFields = fields.size();
        // The columns that hold mostly texts in the data rows.
        std::vector<std::int32_t> textBalance(dataFields, 0);
        std::vector<std::map<std::string, std::int32_t>> columnTexts(dataFields);
        for (std::int32_t i = m_headerLength; i < m_analysedLines; ++i) {
            const AnalysedLine& l = m_lines[static_cast<std::size_t>(i)];
            if (l.directive || l.length == 0 || SplitLine(l.start, fields, next) == kErrNoData) continue;
            for (std::size_t k = 0; k < fields.size() && k < dataFields; ++k) {
                const CellKind kind = kindOf(fields[k]);
                if (kind != kBlankCell) textBalance[k] += kind == kTextCell ? 1 : -1;
            }
        }
        // How often each text stands in its column in the lines analysed.
        for (std::int32_t i = 0; i < m_analysedLines; ++i) {
            const AnalysedLine& l = m_lines[static_cast<std::size_t>(i)];
            if (l.directive || l.length == 0 || SplitLine(l.start, fields, next) == kErrNoData ||
                fields.size() != dataFields)
                continue;
            for (std::size_t k = 0; k < dataFields; ++k)
                ++columnTexts[k][std::string(FieldText(fields[k].first, fields[k].second, scratch))];
        }
        const auto isDataRow = [&](std::int32_t i) {
            const AnalysedLine& l = m_lines[static_cast<std::size_t>(i)];
            if (l.directive || l.length == 0) return false;
            if (SplitLine(l.start, fields, next) == kErrNoData || fields.size() != dataFields ||
                fields.size() < 2)
                return false;
            std::size_t numbers = 0;
            std::size_t texts = 0;
            bool statesAgain = true;  // its texts in columns of texts stand in other lines too
            std::size_t states = 0;
            for (std::size_t k = 0; k < fields.size(); ++k) {
                const CellKind kind = kindOf(fields[k]);
                const bool textColumn = textBalance[k] > 0;
                if (k == 0 && kind == kTextCell && !textColumn) return false;
                if (kind == kNumberCell) {
                    ++numbers;
                } else if (kind == kTextCell && !textColumn) {
                    ++texts;
                } else if (kind == kTextCell) {
                    ++states;
                    const auto seen = columnTexts[k].find(
                        std::string(FieldText(fields[k].first, fields[k].second, scratch)));
                    statesAgain = statesAgain && seen != columnTexts[k].end() && seen->second > 1;
                }
            }
            // A row of no numbers is a data row only by states that come again in other rows: names do not.
            if (numbers == 0) return texts == 0 && states > 0 && statesAgain;
            return numbers >= texts;
        };
        while (m_headerLength > 0 && isDataRow(m_headerLength - 1))
            m_headerLength = static_cast<std::int32_t>(lastTextLine(m_headerLength - 1));
    }
    // Column numbers are bounded: a data line of more fields is refused.
    for (std::int32_t i = m_headerLength; i < m_analysedLines; ++i) {
        const AnalysedLine& l = m_lines[static_cast<std::size_t>(i)];
        const std::int32_t seps = m_separator == '\t'  ? l.tabs
                                  : m_separator == '@' ? l.ats
                                  : m_separator == ';' ? l.semicolons
                                  : m_separator == ',' ? l.commas
                                                       : l.blanks;
        if (seps >= kMaxColumns) return kErrNoData;
    }
    return 0;
}

std::int32_t CAsciiFile::DetectFormat()
{
    // Layout 3 of the export: "03-15-2023", then a time of day alone on its line, then values and no
    // other sign.
    if (m_analysedLines >= 2) {
        const CTVRString date = LineText(0), time = LineText(1), values = LineText(2);
        const auto digits = [](const CTVRString& t, std::int32_t from, std::int32_t to) {
            for (std::int32_t i = from; i < to; ++i)
                if (t[i] < '0' || t[i] > '9') return false;
            return true;
        };
        const bool dateLine = date.GetLength() == 10 && digits(date, 0, 2) && date[2] == '-' &&
                              digits(date, 3, 5) && date[5] == '-' && digits(date, 6, 10);
        const bool timeLine =
            time.GetLength() >= 8 && digits(time, 0, 2) && time[2] == ':' && digits(time, 3, 5) &&
            time[5] == ':' && digits(time, 6, 8) &&
            (time.GetLength() == 8 || ((time[8] == '.' || time[8] == ',') && time.GetLength() > 9 &&
                                       digits(time, 9, time.GetLength())));
        bool valueLine = true;
        for (std::int32_t i = 0; i < values.GetLength() && valueLine; ++i) {
            const char c = values[i];
            valueLine = (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.' || c == ',';
        }
        if (dateLine && timeLine && valueLine) return kDetectedTextLayout;
    }
    std::int32_t bands = 0;
    for (std::int32_t i = 0; i < m_analysedLines; ++i) {
        CTVRString line = LineText(i);
        if (line.GetLength() > 0 && line.GetString()[0] == '\'') continue;
        line.MakeUpper();
        if (i == 0) {
            if (line.Find("IDENT") >= 0) return kDetectedIdent;
            if (line.Find("DASYLAB") >= 0) return kDetectedDasylab;
            if (line.Left(7) == CTVRString("\\SOURCE")) return kDetectedSource;
        }
        if (line.Find("LAUFZEIT[HH:MM:SS]") >= 0) return kDetectedRunTime;
        if (line.Find("BUND") >= 0) ++bands;
        if (line.Find("BAND") >= 0) ++bands;
    }
    return bands > 2 ? kDetectedBand : kDetectedPlain;
}

// ---------------------------------------------------------------------------------------------------
// numbers

bool CAsciiFile::ParseNumber(const char* text, std::size_t length, double& value)
{
    value = 0.0;
    if (length == 0) return false;
    if (PlainDecimal(text, length, value)) return true;
    // The common case: a plain number, read as strtod would read it.
    const auto fast = std::from_chars(text, text + length, value);
    if (fast.ec == std::errc() && fast.ptr == text + length) return true;
    value = 0.0;

    std::string copy;
    copy.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        char c = text[i];
        // A no-break space groups thousands where a spreadsheet writes numbers as they are shown
        // ("1 234,5" in French).
        if (c == '"' || c == ' ' || c == '\xA0') continue;
        if (c == ',') c = '.';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        copy += c;
    }
    // Thousands grouping: 1.234.567 reads 1234567. Points 4 apart are grouping points; once one was
    // taken as such, a last point followed by exactly three digits is one too. The leading run of
    // points 4 apart is found first and dropped in one pass (point by point, a text of many groups
    // took time growing with the square of its length).
    std::size_t first = copy.find('.');
    std::size_t kept = first;  // the point ending the run: it stays unless the rule after it drops it
    std::size_t dropped = 0;
    while (kept != std::string::npos) {
        const std::size_t next = copy.find('.', kept + 1);
        if (next == std::string::npos || next - kept != 4) break;
        kept = next;
        ++dropped;
    }
    if (dropped > 0) {
        const bool lastGroup = copy.find('.', kept + 1) == std::string::npos && copy.size() - kept == 4 &&
                               std::all_of(copy.begin() + static_cast<std::ptrdiff_t>(kept) + 1, copy.end(),
                                           [](char c) { return c >= '0' && c <= '9'; });
        const std::size_t end = lastGroup ? kept + 1 : kept;
        std::string joined;
        joined.reserve(copy.size());
        for (std::size_t i = 0; i < copy.size(); ++i)
            if (i < first || i >= end || copy[i] != '.') joined += copy[i];
        copy.swap(joined);
    }
    if (copy == "TRUE") {
        value = 1.0;
        return true;
    }
    if (copy == "FALSE") return true;
    if (copy.empty() || copy.find('\0') != std::string::npos) return false;
    char* end = nullptr;
    const double v = strtod_l(copy.c_str(), &end, CLocale());
    if (end != copy.c_str() + copy.size()) return false;
    value = v;
    return true;
}

bool CAsciiFile::ParseNumber(const char* text, std::size_t length, double& value, std::int32_t decimalMark)
{
    if (decimalMark != CAsciiOptions::kDecimalPoint && decimalMark != CAsciiOptions::kDecimalComma)
        return ParseNumber(text, length, value);
    value = 0.0;
    if (length == 0) return false;
    if (decimalMark == CAsciiOptions::kDecimalPoint && PlainDecimal(text, length, value)) return true;
    // The other mark groups thousands: each of it stands before three digits, all of them before the
    // decimal mark ("1,234,567.5" with a point, "1.234.567,5" with a comma); the rest reads as above.
    const char mark = decimalMark == CAsciiOptions::kDecimalPoint ? '.' : ',';
    const char group = mark == '.' ? ',' : '.';
    std::string copy;
    copy.reserve(length);
    bool decimals = false;
    std::size_t groups = 0;
    std::size_t digits = 0;  // of the whole part since the last grouping mark
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == group) {
            if (decimals || (groups == 0 ? digits < 1 || digits > 3 : digits != 3)) return false;
            ++groups;
            digits = 0;
            continue;
        }
        if (c >= '0' && c <= '9') {
            if (!decimals) ++digits;
        } else if (groups > 0 && !decimals && digits != 3) {
            return false;
        }
        if (c == mark) {
            decimals = true;
            copy += '.';
            continue;
        }
        copy += c;
    }
    if (groups > 0 && !decimals && digits != 3) return false;
    if (copy.find(',') != std::string::npos) return false;
    double v = 0.0;
    if (!ParseNumber(copy.data(), copy.size(), v)) return false;
    value = v;
    return true;
}

bool CAsciiFile::ParseNumber(const CTVRString& text, double& value)
{
    return ParseNumber(text.GetString(), static_cast<std::size_t>(text.GetLength()), value);
}

bool CAsciiFile::IsNumber(const CTVRString& text)
{
    std::string copy;
    for (std::int32_t i = 0; i < text.GetLength(); ++i) {
        char c = text.GetString()[i];
        if (c == '"' || c == ' ' || c == '\xA0') continue;
        if (c == ',') c = '.';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        copy += c;
    }
    if (copy.empty()) return false;
    if (copy == "TRUE" || copy == "FALSE") return true;
    if (copy.find('\0') != std::string::npos) return false;
    char* end = nullptr;
    strtod_l(copy.c_str(), &end, CLocale());
    return end == copy.c_str() + copy.size();
}

bool CAsciiFile::IsMissingValue(const char* text, std::size_t length)
{
    // Blanks around the word, and the quotes a spreadsheet may put around it, are not part of it.
    while (length > 0 && (text[0] == ' ' || text[0] == '"')) ++text, --length;
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '"')) --length;
    if (length == 0 || length > 9) return false;
    char word[10] = {};
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        word[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::string_view w(word, length);
    if (w[0] == '-' || w[0] == '+') w.remove_prefix(1);
    // "NaT": pandas' missing time.
    static constexpr std::string_view kWords[] = {"nan",  "inf", "infinity", "na", "n/a",
                                                  "#n/a", "#nv", "null",     "nat"};
    return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
}

bool CAsciiFile::IsBlankLine(const CTVRString& text)
{
    for (std::int32_t i = 0; i < text.GetLength(); ++i)
        if (text.GetString()[i] != ' ' && text.GetString()[i] != '\t') return false;
    return true;
}

void CAsciiFile::SplitNameUnit(const CTVRString& field, CTVRString& name, CTVRString& unit)
{
    const std::int32_t open = field.Find('[');
    if (open < 0) {
        name = field;
        unit.Empty();
        return;
    }
    name = field.Left(open);
    const std::int32_t close = field.Find(']', open + 1);
    unit = close < 0 ? field.Mid(open + 1) : field.Mid(open + 1, close - open - 1);
    // "Time [s]": the blank before the bracket belongs to neither.
    name.Trim();
    unit.Trim();
}

CTVRString CAsciiFile::StripBrackets(const CTVRString& text)
{
    CTVRString result = text;
    result.Remove('[');
    result.Remove(']');
    return result;
}

// ---------------------------------------------------------------------------------------------------
// dates and times

// ISO 8601 joins date and time with a 'T' ("2026-01-05T10:00:00"); the date rules read them apart by a
// blank.
void CAsciiFile::SeparateIsoDateAndTime(CTVRString& text)
{
    const auto digit = [&](std::int32_t i) { return text[i] >= '0' && text[i] <= '9'; };
    if (text.GetLength() < 12 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't'))
        return;
    for (const std::int32_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11})
        if (!digit(i)) return;
    text[10] = ' ';
}

std::int32_t CAsciiFile::DateTimeNumbers(const char* text, std::size_t length, double* numbers)
{
    // Digits, and one '.' or ',' in a number once a ':' has been seen; anything else ends a number.
    std::int32_t count = 0;
    bool timePart = false;
    char digits[64];
    std::size_t n = 0;
    bool point = false;
    const auto flush = [&]() {
        if (n > 0 && count < kMaxDateTimeNumbers) {
            double v = 0.0;
            if (!PlainDecimal(digits, n, v)) std::from_chars(digits, digits + n, v);
            numbers[count++] = v;
        }
        n = 0;
        point = false;
    };
    for (std::size_t i = 0; i <= length; ++i) {
        const char c = i < length ? text[i] : '\0';
        if (c >= '0' && c <= '9') {
            if (n < sizeof digits) digits[n++] = c;
        } else if (timePart && (c == '.' || c == ',') && n > 0 && !point) {
            if (n < sizeof digits) digits[n++] = '.';
            point = true;
        } else {
            flush();
            if (c == ':') timePart = true;
        }
    }
    return count;
}

std::int32_t CAsciiFile::SplitDateTimeText(const CTVRString& text, double x, CTVRChannelList& components,
                                           std::int32_t first)
{
    double numbers[kMaxDateTimeNumbers];
    const std::int32_t count =
        DateTimeNumbers(text.GetString(), static_cast<std::size_t>(text.GetLength()), numbers);
    std::int32_t k = first;
    for (std::int32_t i = 0; i < count; ++i, ++k) {
        while (components.GetCount() <= static_cast<std::uint32_t>(k))
            components.AddNewOfType(CTVRChannel::kXY, 0);
        CTVRChannel& ch = *components.GetAt(static_cast<std::uint32_t>(k));
        const std::uint32_t at = ch.AppendValue(numbers[i], false, 0);
        ch.GetXDataForWrite()[at] = x;
    }
    return k;
}

CTVRString CAsciiFile::GetSeparators(const CTVRString& text)
{
    // Only the first 256 characters are examined.
    const std::int32_t n = std::min<std::int32_t>(text.GetLength(), 256);
    std::string result;
    for (std::int32_t i = 1; i < n; ++i) {
        const char prev = text.GetString()[i - 1];
        const char c = text.GetString()[i];
        if (prev >= '0' && prev <= '9' && !(c >= '0' && c <= '9')) result += c;
    }
    if (n > 0 && text.GetString()[n - 1] >= '0' && text.GetString()[n - 1] <= '9') result += '\0';
    return CTVRString(result.data(), static_cast<std::int32_t>(result.size()));
}

void CAsciiFile::ExpandTwoDigitYears(CTVRChannel& years, double reference)
{
    const std::uint32_t n = years.GetCount();
    double* y = years.GetYDataForWrite();
    std::uint32_t rises = 0;
    std::uint32_t falls = 0;
    for (std::uint32_t i = 1; i < n; ++i) {
        if (y[i] > y[i - 1]) ++rises;
        if (y[i] < y[i - 1]) ++falls;
    }
    if (n >= 2 && rises > falls && falls >= 1) {
        for (std::uint32_t i = 1; i < n; ++i)
            if (y[i] < y[i - 1]) y[i] += 100.0;
        for (std::uint32_t i = 0; i < n; ++i) y[i] += 1900.0;
    } else if (n >= 2 && falls > rises && rises >= 1) {
        for (std::uint32_t i = 1; i < n; ++i)
            if (y[i] > y[i - 1]) y[i] -= 100.0;
        for (std::uint32_t i = 0; i < n; ++i) y[i] += 2000.0;
    } else {
        const double add = reference >= 50.0 ? 1900.0 : 2000.0;
        for (std::uint32_t i = 0; i < n; ++i) y[i] += add;
    }
}

CAsciiFile::DateTimeKinds CAsciiFile::AssignDateTimeKinds(const double* maxima, std::int32_t count,
                                                          const CTVRString& separators,
                                                          std::int32_t dateFormat)
{
    enum { kYear, kMonth, kDay, kHour, kMinute, kSecond, kKinds };
    std::vector<std::array<double, kKinds>> rate(static_cast<std::size_t>(count));
    for (auto& r : rate) r.fill(0.0);
    const auto sep = [&](std::int32_t k) -> char {
        if (k < 0 || k >= separators.GetLength()) return '\0';
        return separators.GetString()[k];
    };
    const bool hasColon = separators.Find(':') >= 0;
    const bool hasDate = separators.Find('.') >= 0 || separators.Find('/') >= 0;
    for (std::int32_t k = 0; k < count; ++k) {
        auto& r = rate[static_cast<std::size_t>(k)];
        if (count < 4) {
            if (!hasColon) r[kHour] -= 50, r[kMinute] -= 50, r[kSecond] -= 50;
            if (!hasDate) r[kYear] -= 50, r[kMonth] -= 50, r[kDay] -= 50;
        }
        const double v = maxima[k];
        if (v > 1900) r[kYear] += 200;
        if (v > 31) r[kDay] -= 100;
        if (v > 12) r[kMonth] -= 100;
        if (v >= 60) r[kMinute] -= 100, r[kSecond] -= 100;
        if (v > 24) r[kHour] -= 100;
        const char s1 = sep(k), s2 = sep(k + 1), s0 = sep(k - 1), sm1 = sep(k - 2);
        if (s1 == '.') r[kMonth] += 10, r[kDay] += 10;
        if (s2 == '.') r[kDay] += 10;
        if (s0 == '.') r[kYear] += 10, r[kMonth] += 10;
        if (s1 == '/') r[kMonth] += 10, r[kDay] += 10;
        if (s2 == '/') r[kMonth] += 10;
        if (s0 == '/') r[kYear] += 10, r[kDay] += 10;
        if ((s0 == '.' && s1 == '.') || (s0 == '/' && s1 == '/')) {
            auto* prev = k > 0 ? &rate[static_cast<std::size_t>(k - 1)] : nullptr;
            switch (dateFormat) {
                case 1:
                    r[kMonth] += 50;
                    if (prev != nullptr) (*prev)[kDay] += 50;
                    break;
                case 2:
                    r[kDay] += 50;
                    if (prev != nullptr) (*prev)[kMonth] += 50;
                    break;
                case 3:
                    r[kMonth] += 50;
                    if (prev != nullptr) (*prev)[kYear] += 50;
                    break;
                case 4:
                    r[kDay] += 50;
                    if (prev != nullptr) (*prev)[kYear] += 50;
                    break;
                default:
                    break;
            }
        }
        if (s1 == ':') {
            r[kHour] += 10;
            if (s2 == ':') r[kHour] += 30;
            r[kMinute] += 10;
            if (s0 == ':') r[kMinute] += 30;
        }
        if (s0 == ':') {
            if (count == 5) r[kMinute] += 20;
            r[kSecond] += 10;
            if (sm1 == ':') r[kSecond] += 30;
        }
    }
    // Assignment: the kind with the clearest best component takes it, one per round.
    DateTimeKinds assigned;
    assigned.fill(-1);
    for (std::int32_t round = 0; round < count; ++round) {
        std::int32_t bestKind = -1;
        std::int32_t bestComponent = -1;
        double bestScore = 0.0;
        for (std::int32_t kind = 0; kind < kKinds; ++kind) {
            double m = -std::numeric_limits<double>::infinity();
            std::int32_t at = -1;
            double sum = 0.0;
            for (std::int32_t k = 0; k < count; ++k) {
                const double v = rate[static_cast<std::size_t>(k)][static_cast<std::size_t>(kind)];
                sum += v;
                if (v > m) m = v, at = k;
            }
            if (!(m > -99.0)) continue;
            const double score = 2.0 * m - sum / count;
            if (bestKind < 0 || score > bestScore) bestKind = kind, bestComponent = at, bestScore = score;
        }
        if (bestKind < 0) break;
        assigned[static_cast<std::size_t>(bestKind)] = bestComponent;
        for (std::int32_t kind = 0; kind < kKinds; ++kind)
            rate[static_cast<std::size_t>(bestComponent)][static_cast<std::size_t>(kind)] = -100.0;
        for (std::int32_t k = 0; k < count; ++k)
            rate[static_cast<std::size_t>(k)][static_cast<std::size_t>(bestKind)] = -100.0;
    }

    return assigned;
}

CAsciiFile::DateTimeClock::DateTimeClock(const CTVRTime& reference)
{
    CTVRTime::DaysToDate(reference.days, &refYear, &refMonth, &refDay);
}

double CAsciiFile::DateTimeClock::Seconds(double year, double month, double day, double hour, double minute,
                                          double second)
{
    if (year < 100.0) year += 1900.0;
    year = Bounded(year, 1000.0, 3000.0);
    month = Bounded(month, 1.0, 12.0);
    day = Bounded(day, 1.0, 31.0);
    hour = Bounded(hour, 0.0, 24.0);
    minute = Bounded(minute, 0.0, 59.0);
    if (!std::isfinite(second) || second < 0.0) second = 0.0;
    const double whole = std::min(std::floor(second), 59.0);
    second = whole + (second - std::floor(second));
    // Day 31 of a shorter month runs on into the next, as the day count says.
    const double secondOfDay = std::floor(hour) * 3600.0 + std::floor(minute) * 60.0 + second;
    if (!begun) {
        dayStart = CTVRTime(static_cast<int>(year), static_cast<int>(month), 1, 0, 0, 0.0);
        dayStart += (std::floor(day) - 1.0) * 86400.0;
        start = dayStart;
        start += secondOfDay;
        begun = true;
    }
    // Each row's seconds from the start: its day's offset from the start (once per day) plus its second
    // of the day.
    if (!dayKnown || year != lastYear || month != lastMonth || day != lastDay) {
        dayStart = CTVRTime(static_cast<int>(year), static_cast<int>(month), 1, 0, 0, 0.0);
        dayStart += (std::floor(day) - 1.0) * 86400.0;
        dayOffset = (dayStart - start).GetTotalSeconds();
        lastYear = year;
        lastMonth = month;
        lastDay = day;
        dayKnown = true;
    }
    return dayOffset + secondOfDay;
}

void CAsciiFile::RunOverMidnight(double* seconds, std::uint32_t n)
{
    // The way the rows run is the way most of their short steps go: a jump the other way by more than
    // half a day is midnight, the day after (or, written backwards, the day before) the row above it.
    std::uint64_t rises = 0, falls = 0;
    for (std::uint32_t j = 1; j < n; ++j) {
        const double step = seconds[j] - seconds[j - 1];
        if (step > 0.0 && step < 43200.0) ++rises;
        if (step < 0.0 && step > -43200.0) ++falls;
    }
    const bool backwards = falls > rises;
    double days = 0.0;
    double before = n > 0 ? seconds[0] : 0.0;  // the row above as written, before its day was added
    for (std::uint32_t j = 1; j < n; ++j) {
        const double written = seconds[j];
        if (!backwards && written < before - 43200.0) days += 86400.0;
        if (backwards && written > before + 43200.0) days -= 86400.0;
        before = written;
        seconds[j] = written + days;
    }
}

std::int32_t CAsciiFile::ResolveDateTime(const CTVRChannelList& components, const CTVRString& separators,
                                         std::int32_t dateFormat, const CTVRTime& reference,
                                         CTVRChannel& axis, CTVRTime& start)
{
    enum { kYear, kMonth, kDay, kHour, kMinute, kSecond, kKinds };
    const auto count = static_cast<std::int32_t>(components.GetCount());
    if (count == 0 || components.GetAt(0)->GetCount() == 0) return kErrNoData;
    std::vector<double> maxima(static_cast<std::size_t>(count));
    for (std::int32_t k = 0; k < count; ++k)
        maxima[static_cast<std::size_t>(k)] = components.GetAt(static_cast<std::uint32_t>(k))->GetMaxValue();
    const DateTimeKinds assigned = AssignDateTimeKinds(maxima.data(), count, separators, dateFormat);

    // Two-digit years, on a copy of the year component.
    // Two-digit years are expanded on a copy; four-digit ones are read where they stand.
    CTVRChannel years;
    const CTVRChannel* yearSource = nullptr;
    if (assigned[kYear] >= 0) {
        yearSource = components.GetAt(static_cast<std::uint32_t>(assigned[kYear]));
        if (yearSource->GetMinValue() < 100.0 && yearSource->GetMaxValue() < 100.0) {
            years.CopyFrom(*yearSource);
            ExpandTwoDigitYears(years, years.GetMaxValue());
            yearSource = &years;
        }
    }
    // Each kind's samples, at their rows. A row has a time where it has the first number of each column
    // of dates and times (a component's channel number is its column) and each of the date's numbers: a
    // date without its time of day is that day's midnight, a time without its seconds is on the minute.
    // A row without one (a blank cell, a date without its time in a column of its own) has no place on
    // the axis and is left out of it; the rows around it keep their own times.
    std::array<const CTVRChannel*, kKinds> source{};
    for (std::int32_t kind = 0; kind < kKinds; ++kind) {
        const std::int32_t k = assigned[static_cast<std::size_t>(kind)];
        if (k >= 0)
            source[static_cast<std::size_t>(kind)] =
                kind == kYear ? yearSource : components.GetAt(static_cast<std::uint32_t>(k));
    }
    std::vector<const CTVRChannel*> required;
    for (std::int32_t k = 0; k < count; ++k) {
        const CTVRChannel* c = components.GetAt(static_cast<std::uint32_t>(k));
        const bool columnFirst =
            k == 0 ||
            components.GetAt(static_cast<std::uint32_t>(k - 1))->m_channelNumber != c->m_channelNumber;
        const bool date = assigned[kYear] == k || assigned[kMonth] == k || assigned[kDay] == k;
        if (columnFirst || date) required.push_back(c);
    }
    // The rows are walked along the first component's samples; every component's samples ascend by row.
    const CTVRChannel* driver = components.GetAt(0);
    std::vector<std::uint32_t> requiredCursor(required.size(), 0);
    std::array<std::uint32_t, kKinds> cursor{};
    // Whether ch has a sample at row (c walks its samples).
    const auto sampleAt = [](const CTVRChannel* ch, std::uint32_t& c, double row) {
        const std::uint32_t n = ch->GetCount();
        while (c < n && ch->GetXAt(c) < row) ++c;
        return c < n && ch->GetXAt(c) == row;
    };
    // The numbers of row j of the driver in v, and whether the row has a time.
    std::array<double, kKinds> v{};
    const auto timedRow = [&](std::uint32_t j) {
        const double row = driver->GetXAt(j);
        for (std::size_t r = 0; r < required.size(); ++r)
            if (!sampleAt(required[r], requiredCursor[r], row)) return false;
        for (std::int32_t kind = 0; kind < kKinds; ++kind) {
            const CTVRChannel* ch = source[static_cast<std::size_t>(kind)];
            std::uint32_t& c = cursor[static_cast<std::size_t>(kind)];
            v[static_cast<std::size_t>(kind)] = ch != nullptr && sampleAt(ch, c, row)
                                                    ? ch->GetYData()[c]
                                                    : std::numeric_limits<double>::quiet_NaN();
        }
        return true;
    };
    const auto orElse = [&](std::int32_t kind, double fallback) {
        const double value = v[static_cast<std::size_t>(kind)];
        return std::isnan(value) ? fallback : value;
    };

    DateTimeClock clock(reference);
    const std::uint32_t most = driver->GetCount();
    axis.Clear();
    axis.SetXType(CTVRChannel::kXY);
    axis.SetCapacity(most);
    // Filled in place: one bulk append for the whole axis, then the rows of its times.
    double* seconds = axis.BeginAppend(most);
    std::uint32_t n = 0;
    for (std::uint32_t j = 0; j < most; ++j)
        if (timedRow(j))
            seconds[n++] = clock.Seconds(orElse(kYear, clock.refYear), orElse(kMonth, clock.refMonth),
                                         orElse(kDay, clock.refDay), orElse(kHour, 0.0), orElse(kMinute, 0.0),
                                         orElse(kSecond, 0.0));
    if (n == 0) {
        axis.Clear();
        axis.SetXType(CTVRChannel::kXY);
        return kErrNoData;
    }
    if (source[kYear] == nullptr && source[kMonth] == nullptr && source[kDay] == nullptr)
        RunOverMidnight(seconds, n);
    start = clock.start;
    axis.CommitAppend(n);
    double* positions = axis.GetXDataForWrite();
    cursor.fill(0);
    std::fill(requiredCursor.begin(), requiredCursor.end(), 0);
    for (std::uint32_t j = 0, k = 0; j < most; ++j)
        if (timedRow(j)) positions[k++] = driver->GetXAt(j);
    axis.RecheckAscending();
    return 0;
}
