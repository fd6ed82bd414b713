/*
 * Converts between Windows-1252 text and UTF-8, and maps file-system byte names to Windows-1252
 * text and back without loss. A system name is decoded as UTF-8, and each character that
 * Windows-1252 can hold becomes its byte. Every other byte, whether malformed or part of a
 * character outside Windows-1252, is written as kSystemByteEscape followed by two upper-case hex
 * digits, which TextToSystemPath turns back into the raw byte. ComparePathTexts orders such texts
 * by one key per character, so escaped characters sort after all Windows-1252 characters.
 */
#include "platform/text_codec.h"

#include <array>
#include <cstdint>

#include <locale.h>
#include <wctype.h>

namespace tvr::platform {
namespace {

// 0x80..0x9F: the only range where Windows-1252 differs from Latin-1.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf8(std::string& out, char32_t cp)
{
    // Encodes one code point in one to four bytes by its range; U+20AC gives 0xE2 0x82 0xAC.
    // Callers here pass only Windows-1252 code points, so at most three bytes are written.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The UTF-8 sequence at text[i]: its code point and length; false (length 1) for a malformed one.
bool DecodeUtf8At(std::string_view text, std::size_t i, char32_t& cp, std::size_t& length)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    length = 1;
    if (lead < 0x80) {
        cp = lead;
        return true;
    }
    if ((lead & 0xE0) == 0xC0) {
        cp = lead & 0x1F;
        extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        cp = lead & 0x0F;
        extra = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        cp = lead & 0x07;
        extra = 3;
    } else {
        return false;
    }
    // The last continuation byte must lie inside the text; a two-byte lead in the last position
    // fails here with length 1.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto cont = static_cast<unsigned char>(text[i + k]);
        if ((cont & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (cont & 0x3F);
    }
    // Overlong forms and surrogates are malformed, not characters.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return false;
    // length grows only on success, so a malformed sequence always advances by one byte, and its
    // continuation bytes are examined on their own.
    length = extra + 1;
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

int SystemByteEscapeAt(std::string_view text, std::size_t i)
{
    // The escape needs two hex digits inside the text; either case is accepted, so "9f" gives 159.
    if (i + 2 >= text.size() || text[i] != kSystemByteEscape) return -1;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

std::string SystemPathToText(std::string_view bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t cp = 0;
        std::size_t length = 1;
        const bool wellFormed = DecodeUtf8At(bytes, i, cp, length);
        const int byte = wellFormed ? UnicodeToCp1252(cp) : -1;
        // A character equal to kSystemByteEscape is escaped too, so TextToSystemPath cannot
        // mistake it for the start of an escape.
        if (byte >= 0 && byte != static_cast<unsigned char>(kSystemByteEscape)) {
            out.push_back(static_cast<char>(byte));
        } else {
            // Carried byte for byte, so that the name reaches the system again exactly as it was.
            for (std::size_t k = 0; k < length; ++k) {
                const auto raw = static_cast<unsigned char>(bytes[i + k]);
                out.push_back(kSystemByteEscape);
                out.push_back(kDigits[raw >> 4]);
                out.push_back(kDigits[raw & 15]);
            }
        }
        // A malformed byte has length 1 and gets its own escape; a well-formed character outside
        // Windows-1252, such as U+4E2D with three bytes, becomes three escapes.
        i += length;
    }
    return out;
}

namespace {

// Upper case of a character outside Windows-1252, by the C library's Unicode tables.
char32_t UpperOfUnicode(char32_t cp)
{
    // The C.UTF-8 locale is created once and kept for the life of the process; where it cannot be
    // created, characters keep their case.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (unicode == static_cast<locale_t>(nullptr)) return cp;
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), unicode));
}

// Reads the comparison key of the character at text[i] and moves i past it. A Windows-1252 character
// keys as its signed byte (-128..127); a character carried in escapes as 128 + its code point; a system
// byte that starts no UTF-8 character as 128 + 0x110000 + the byte.
std::int64_t NextPathKey(std::string_view text, std::size_t& i, bool foldUpper)
{
    if (SystemByteEscapeAt(text, i) < 0) return static_cast<signed char>(text[i++]);
    // The bytes of one UTF-8 sequence, each in an escape of its own.
    char bytes[4] = {};
    std::size_t count = 0;
    // Collects up to four consecutive escapes, three text characters each, as the candidate bytes
    // of one UTF-8 sequence.
    for (std::size_t at = i; count < 4; at += 3) {
        const int raw = SystemByteEscapeAt(text, at);
        if (raw < 0) break;
        bytes[count++] = static_cast<char>(raw);
    }
    char32_t cp = 0;
    std::size_t length = 1;
    const bool wellFormed = DecodeUtf8At(std::string_view(bytes, count), 0, cp, length);
    // Only the escapes of the decoded character are consumed; any surplus ones collected are read
    // again by the next call.
    i += 3 * length;
    if (!wellFormed) return 128 + 0x110000 + static_cast<unsigned char>(bytes[0]);
    // A character Windows-1252 can hold that arrived escaped keys like its unescaped byte, so both
    // spellings compare equal.
    if (const int byte = UnicodeToCp1252(cp); byte >= 0) return static_cast<signed char>(byte);
    return 128 + static_cast<std::int64_t>(foldUpper ? UpperOfUnicode(cp) : cp);
}

}  // namespace

int ComparePathTexts(std::string_view a, std::string_view b, bool foldUpper)
{
    std::size_t i = 0;
    std::size_t j = 0;
    // Keys are compared one by one, and a text that runs out first is the smaller, so "ab" <
    // "abc". Only escaped characters are case-folded; Windows-1252 characters compare by their
    // byte.
    while (i < a.size() && j < b.size()) {
        const std::int64_t ka = NextPathKey(a, i, foldUpper);
        const std::int64_t kb = NextPathKey(b, j, foldUpper);
        if (ka != kb) return ka < kb ? -1 : 1;
    }
    if (i < a.size()) return 1;
    return j < b.size() ? -1 : 0;
}

std::string TextToSystemPath(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const int raw = SystemByteEscapeAt(text, i); raw >= 0) {
            out.push_back(static_cast<char>(raw));
            // Together with the loop's ++i this skips the whole three-character escape.
            i += 2;
        } else {
            // Every other byte is read as Windows-1252 and written as UTF-8, so 0x80 becomes the
            // euro sign's three bytes.
            AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(text[i])));
        }
    }
    return out;
}

char32_t Cp1252ToUnicode(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

int UnicodeToCp1252(char32_t codePoint)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<int>(codePoint);
    // A linear search of the 32 table entries; entries such as 0x0081 that map to themselves
    // round-trip as well.
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == codePoint) return static_cast<int>(0x80 + i);
    return -1;
}

std::string Cp1252ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (char c : text) AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

namespace {

// malformedAsCp1252: a byte that starts no well-formed sequence is taken as the Windows-1252 character it
// is, instead of '?'.
std::string DecodeUtf8(std::string_view text, bool* lossless, bool malformedAsCp1252)
{
    std::string out;
    out.reserve(text.size());
    bool ok = true;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        std::size_t length = 1;
        if (!DecodeUtf8At(text, i, cp, length)) {
            // A malformed byte is either kept as it is or replaced by '?'; only the replacement
            // makes the result lossy.
            out.push_back(malformedAsCp1252 ? text[i] : '?');
            ok = ok && malformedAsCp1252;
            ++i;
            continue;
        }
        const int byte = UnicodeToCp1252(cp);
        // A valid character that Windows-1252 cannot hold, such as U+4E2D, becomes a single '?'
        // for its whole sequence and clears lossless.
        if (byte < 0) {
            out.push_back('?');
            ok = false;
        } else {
            out.push_back(static_cast<char>(byte));
        }
        i += length;
    }
    if (lossless) *lossless = ok;
    return out;
}

}  // namespace

std::string Utf8ToCp1252(std::string_view text, bool* lossless) { return DecodeUtf8(text, lossless, false); }

std::string Utf8OrCp1252ToCp1252(std::string_view text) { return DecodeUtf8(text, nullptr, true); }

bool IsWellFormedUtf8(std::string_view text)
{
    char32_t cp = 0;
    std::size_t length = 1;
    // Each DecodeUtf8At call sets length, so the loop steps one whole character at a time; an
    // empty text counts as well-formed.
    for (std::size_t i = 0; i < text.size(); i += length)
        if (!DecodeUtf8At(text, i, cp, length)) return false;
    return true;
}

}  // namespace tvr::platform
