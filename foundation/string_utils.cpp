// The CTVRString operations that read its text as something: a path, a file mask, tokens and lines,
// base64, C escapes, UTF-8, the DOS code page, dotted quads, a numeric date.
#include "foundation/string.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Index of the last path separator ('/' or '\'), -1 when there is none.
std::int32_t LastSeparator(const CTVRString& path)
{
    // Taking the larger index finds whichever separator comes last; when neither occurs both are
    // -1, and so is the result.
    return std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
}

// Index of the dot that starts the extension, -1 when the file name has none. A dot in a folder name
// never counts: "/home/u/.config/file" has no extension.
std::int32_t ExtensionDot(const CTVRString& path)
{
    const std::int32_t dot = path.ReverseFind('.');
    return dot > LastSeparator(path) ? dot : -1;
}

bool StartsWith(const CTVRString& text, std::string_view prefix)
{
    // substr clamps to the text, so a text shorter than the prefix simply compares unequal.
    return text.View().substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix)
{
    // The size check keeps text.size() - suffix.size() from wrapping below zero.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool InSet(const CTVRString& set, char c)
{
    // memchr reads GetLength bytes, so the set may hold any byte, NUL included.
    return std::memchr(set.GetString(), c, static_cast<std::size_t>(set.GetLength())) != nullptr;
}

// The index of each character is the 6-bit value it encodes.
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == ' ') return 62;  // a blank is a '+' that went through a URL
    if (c == '/') return 63;
    // Any other character, '=' included, decodes as 0 rather than failing.
    return 0;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // -1 marks a non-hex character; callers test for >= 0.
    return -1;
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// Windows-1252 to code page 850 for the bytes 0x80..0xFF. Characters that page lacks take the nearest
// plain character (quotes, dashes, letters without their accent) or '?'.
const unsigned char kAnsiToOem[128] = {
    0x3F, 0x3F, 0x2C, 0x9F, 0x22, 0x2E, 0x3F, 0x3F, 0x5E, 0x25, 0x53, 0x3C, 0x4F, 0x3F, 0x5A, 0x3F,  // 0x80
    0x3F, 0x27, 0x27, 0x22, 0x22, 0x3F, 0x2D, 0x2D, 0x7E, 0x3F, 0x73, 0x3E, 0x6F, 0x3F, 0x7A, 0x59,  // 0x90
    0xFF, 0xAD, 0xBD, 0x9C, 0xCF, 0xBE, 0xDD, 0xF5, 0xF9, 0xB8, 0xA6, 0xAE, 0xAA, 0xF0, 0xA9, 0xEE,  // 0xA0
    0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA, 0xF7, 0xFB, 0xA7, 0xAF, 0xAC, 0xAB, 0xF3, 0xA8,  // 0xB0
    0xB7, 0xB5, 0xB6, 0xC7, 0x8E, 0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3, 0xDE, 0xD6, 0xD7, 0xD8,  // 0xC0
    0xD1, 0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E, 0x9D, 0xEB, 0xE9, 0xEA, 0x9A, 0xED, 0xE8, 0xE1,  // 0xD0
    0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91, 0x87, 0x8A, 0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B,  // 0xE0
    0xD0, 0xA4, 0x95, 0xA2, 0x93, 0xE4, 0x94, 0xF6, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0x98,  // 0xF0
};

// Code page 850 to Windows-1252 for the bytes 0x80..0xFF; box-drawing characters become '?'.
const unsigned char kOemToAnsi[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,  // 0x80
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x83,  // 0x90
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,  // 0xA0
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xC1, 0xC2, 0xC0, 0xA9, 0x3F, 0x3F, 0x3F, 0x3F, 0xA2, 0xA5, 0x3F,  // 0xB0
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xE3, 0xC3, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xA4,  // 0xC0
    0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x3F, 0xCD, 0xCE, 0xCF, 0x3F, 0x3F, 0x3F, 0x3F, 0xA6, 0xCC, 0x3F,  // 0xD0
    0xD3, 0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD, 0xDD, 0xAF, 0xB4,  // 0xE0
    0xAD, 0xB1, 0x3F, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, 0xB0, 0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0x3F, 0xA0,  // 0xF0
};

// Copies the text and replaces each byte from 0x80 up with table[byte - 0x80]; lower bytes stay.
// The loop runs over GetLength, so bytes after an embedded NUL are mapped too.
CTVRString MapHighBytes(const CTVRString& text, const unsigned char (&table)[128])
{
    CTVRString result(text);
    char* p = result.GetBuffer();
    for (std::int32_t i = 0; i < result.GetLength(); ++i) {
        const auto u = static_cast<unsigned char>(p[i]);
        if (u >= 0x80) p[i] = static_cast<char>(table[u - 0x80]);
    }
    return result;
}

// The number between two indexes, read like ToShort; never throws.
std::int16_t ShortBetween(const CTVRString& text, std::int32_t first, std::int32_t end)
{
    // end - first is the byte count, so two adjacent dots give an empty part, which reads as 0.
    return CTVRString(text.GetString() + first, end - first).ToShort();
}

// Finds the three dots of a dotted quad and reads the four numbers; outputs are set as soon as their
// dot is found, so a failed parse leaves the numbers read so far.
bool ParseQuad(const CTVRString& text, std::int16_t out[4])
{
    // Zeroed first, so parts never reached read as 0.
    out[0] = out[1] = out[2] = out[3] = 0;
    std::int32_t start = 0;
    for (int part = 0; part < 3; ++part) {
        const std::int32_t dot = text.Find('.', start);
        if (dot < 0) return false;
        out[part] = ShortBetween(text, start, dot);
        start = dot + 1;
    }
    // The fourth part runs to the end of the text, and ShortBetween stops at its first non-digit:
    // "1.2.3.4.5" gives 4 as the fourth number.
    out[3] = ShortBetween(text, start, text.GetLength());
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Paths

CTVRString CTVRString::GetDirectory() const
{
    const std::int32_t sep = LastSeparator(*this);
    // The separator itself is left out: "a/b.txt" gives "a". With no separator the result is
    // empty.
    return sep < 0 ? CTVRString() : Left(sep);
}

CTVRString CTVRString::GetFileName() const
{
    const std::int32_t sep = LastSeparator(*this);
    // A trailing separator gives an empty name.
    return sep < 0 ? CTVRString(*this) : Mid(sep + 1);
}

CTVRString CTVRString::GetNameAfterSlash() const
{
    // Only '/' counts here, unlike GetFileName, which also splits at '\'.
    const std::int32_t slash = ReverseFind('/');
    return slash < 0 ? CTVRString(*this) : Mid(slash + 1);
}

CTVRString CTVRString::GetExtension() const
{
    const std::int32_t dot = ExtensionDot(*this);
    // The last dot wins: "x/a.tar.gz" gives "gz". A dot as the last character gives an empty
    // extension.
    return dot < 0 ? CTVRString() : Mid(dot + 1);
}

CTVRString CTVRString::GetWithoutExtension() const
{
    const std::int32_t dot = ExtensionDot(*this);
    return dot < 0 ? CTVRString(*this) : Left(dot);
}

CTVRString CTVRString::ChangeExtension(const CTVRString& extension) const
{
    // A dot is always added: "a.txt" with "csv" gives "a.csv", and an empty extension leaves "a.".
    CTVRString result = GetWithoutExtension();
    result += '.';
    result += extension;
    return result;
}

CTVRString CTVRString::ToBackslashes() const
{
    CTVRString result(*this);
    result.Replace('/', '\\');
    return result;
}

CTVRString CTVRString::AsFolderPath() const
{
    CTVRString result(*this);
    result.Replace('\\', '/');
    // An empty path becomes "./", and a trailing '/' is added only when missing.
    if (result.IsEmpty()) result = ".";
    if (result.GetLastChar() != '/') result += '/';
    return result;
}

CTVRString CTVRString::InsertFolder(const CTVRString& folder) const
{
    CTVRString result(*this);
    CTVRString inserted(folder);
    inserted += '/';
    // Inserts right after the last separator, or at position 0 when there is none: "a/b.txt" with
    // "x" gives "a/x/b.txt".
    result.Insert(LastSeparator(*this) + 1, inserted);
    return result;
}

CTVRString CTVRString::GetRelativePath(const CTVRString& basePath) const
{
    // Counts the bytes the two paths share from the start, then skips one separator: "/home/u/f"
    // against "/home/u" shares 7 bytes, and the '/' after them is skipped, giving "f".
    const std::int32_t n = std::min(m_nLength, basePath.m_nLength);
    std::int32_t common = 0;
    while (common < n && m_pData[common] == basePath.m_pData[common]) ++common;
    if (common < m_nLength && IsSeparator(m_pData[common])) ++common;
    return Mid(common);
}

// ---------------------------------------------------------------------------------------------------------
// File masks

bool CTVRString::MatchesWildcard(const CTVRString& maskText) const
{
    const std::string_view name = View();
    const std::string_view mask = maskText.View();
    // These masks match any name, including names without a dot.
    if (mask == "*" || mask == "*.*") return true;
    // A name matches when it ends with the text after "*.": "*.txt" takes "a.txt".
    if (StartsWith(maskText, "*.")) return EndsWith(name, mask.substr(2));
    // "name.*" compares only the part before ".*" with the start of the name.
    if (EndsWith(mask, ".*")) return name.substr(0, mask.size() - 2) == mask.substr(0, mask.size() - 2);
    const std::size_t star = mask.find('*');
    // With no star the whole name must be equal, case included.
    if (star == std::string_view::npos) return name == mask;
    // Only the first star is a wildcard; the name must start with the text before it and end with
    // the text after it.
    const std::string_view head = mask.substr(0, star);
    const std::string_view tail = mask.substr(star + 1);
    return name.substr(0, head.size()) == head && EndsWith(name, tail);
}

// ---------------------------------------------------------------------------------------------------------
// Tokens and lines

CTVRString CTVRString::CutToken(const CTVRString& delimiters, bool single)
{
    // In single mode at most one leading delimiter is removed, so "a,,b" yields "a", then "", then
    // "b". Otherwise all leading delimiters are skipped, yielding "a" and "b".
    if (single) {
        if (m_nLength > 0 && InSet(delimiters, m_pData[0])) Delete(0, 1);
    } else {
        std::int32_t skip = 0;
        while (skip < m_nLength && InSet(delimiters, m_pData[skip])) ++skip;
        if (skip > 0) Delete(0, skip);
    }
    std::int32_t end = 0;
    while (end < m_nLength && !InSet(delimiters, m_pData[end])) ++end;
    CTVRString token = Left(end);
    // The delimiter after the token stays in the string; the next call removes it.
    if (end > 0) Delete(0, end);
    return token;
}

CTVRString CTVRString::CutToken(const CTVRString& delimiters) { return CutToken(delimiters, false); }

CTVRString CTVRString::CutEnclosed(char quote)
{
    // When the text does not start with the quote, nothing is removed.
    if (m_nLength == 0 || m_pData[0] != quote) return CTVRString();
    Delete(0, 1);
    const std::int32_t close = Find(quote, 0);
    // With no closing quote the remaining text is returned and still kept, minus the opening
    // quote.
    if (close < 0) return CTVRString(*this);
    if (close == 0) return CTVRString();
    CTVRString token = Left(close);
    Delete(0, close + 1);
    return token;
}

CTVRString CTVRString::ReadLine(std::int32_t start) const
{
    std::int32_t end = Find('\r', start);
    if (end < 0) end = Find('\n', start);
    // kNoLineEnd is thrown both when no line end follows and when the line at start is empty.
    if (end < 0 || end == start) throw kNoLineEnd;
    return Mid(start, end - start);
}

CTVRString CTVRString::ReadWord(std::int32_t start) const
{
    // The scan clamps a negative start to 0, but Mid then throws for it. A word ends at whitespace
    // or at a ';' followed by a blank, so "a;b" stays one word and "a; b" gives "a".
    std::int32_t end = std::max(start, 0);
    while (end < m_nLength) {
        const char c = m_pData[end];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') break;
        if (c == ';' && end + 1 < m_nLength && m_pData[end + 1] == ' ') break;
        ++end;
    }
    return Mid(start, end - std::max(start, 0));
}

// ---------------------------------------------------------------------------------------------------------
// Encodings

CTVRString CTVRString::EncodeBase64() const
{
    // Reserves four characters for each started group of three bytes, so 5 bytes reserve 8. The
    // 64-bit sum keeps length + 2 from overflowing.
    CTVRString result(static_cast<std::int32_t>((static_cast<std::int64_t>(m_nLength) + 2) / 3 * 4));
    const auto* bytes = reinterpret_cast<const unsigned char*>(GetString());
    for (std::int32_t i = 0; i < m_nLength; i += 3) {
        const std::int32_t left = m_nLength - i;
        const unsigned b0 = bytes[i];
        // Missing bytes of the last group count as zero, and their characters become '=': a
        // one-byte tail gives two characters and "==".
        const unsigned b1 = left > 1 ? bytes[i + 1] : 0;
        const unsigned b2 = left > 2 ? bytes[i + 2] : 0;
        result += kBase64[b0 >> 2];
        result += kBase64[((b0 & 3) << 4) | (b1 >> 4)];
        result += left > 1 ? kBase64[((b1 & 15) << 2) | (b2 >> 6)] : '=';
        result += left > 2 ? kBase64[b2 & 63] : '=';
    }
    return result;
}

CTVRString CTVRString::DecodeBase64() const
{
    CTVRString text(*this);
    while (text.GetLength() % 4 != 0) text += '=';
    CTVRString result(text.GetLength() / 4 * 3);
    const char* p = text.GetString();
    for (std::int32_t i = 0; i < text.GetLength(); i += 4) {
        const int v0 = Base64Value(p[i]);
        const int v1 = Base64Value(p[i + 1]);
        const int v2 = Base64Value(p[i + 2]);
        const int v3 = Base64Value(p[i + 3]);
        // The first byte of a group is always written; the second only when the third character is
        // not '=', the third only when the fourth is not '='.
        result += static_cast<char>((v0 << 2) | (v1 >> 4));
        if (p[i + 2] != '=') result += static_cast<char>(((v1 & 15) << 4) | (v2 >> 2));
        if (p[i + 3] != '=') result += static_cast<char>(((v2 & 3) << 6) | v3);
    }
    return result;
}

std::int32_t CTVRString::Escape()
{
    // The letter at u - 0x07 is the C escape for each control byte from 0x07 to 0x0D.
    static const char kLetters[] = "abtnvfr";  // 0x07..0x0D
    static const char kHex[] = "0123456789ABCDEF";
    CTVRString result(m_nLength);
    for (std::int32_t i = 0; i < m_nLength; ++i) {
        const char c = m_pData[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x07 && u <= 0x0D) {
            result += '\\';
            result += kLetters[u - 0x07];
        } else if (c == '\\' || c == '"' || c == '\'' || c == '?') {
            result += '\\';
            result += c;
        } else if (u < 0x20 || u >= 0x80) {
            result += "\\x";
            result += kHex[u >> 4];
            result += kHex[u & 15];
        } else {
            result += c;
        }
    }
    *this = result;
    return m_nLength;
}

std::int32_t CTVRString::Unescape()
{
    CTVRString result(m_nLength);
    std::int32_t i = 0;
    bool failed = false;
    while (i < m_nLength) {
        const char c = m_pData[i];
        if (c != '\\') {
            result += c;
            ++i;
            continue;
        }
        // A backslash as the last character cannot start an escape, so decoding fails there.
        if (i + 1 >= m_nLength) {
            failed = true;
            break;
        }
        const char e = m_pData[i + 1];
        std::int32_t used = 2;
        int value = -1;
        switch (e) {
            case '"':
            case '\'':
            case '?':
            case '\\':
                value = static_cast<unsigned char>(e);
                break;
            case 'a':
                value = 0x07;
                break;
            case 'b':
                value = 0x08;
                break;
            case 'f':
                value = 0x0C;
                break;
            case 'n':
                value = 0x0A;
                break;
            case 'r':
                value = 0x0D;
                break;
            case 't':
                value = 0x09;
                break;
            case 'v':
                value = 0x0B;
                break;
            case 'x':
            case 'u':
                // Both 'x' and 'u' take exactly two hex digits.
                if (i + 3 < m_nLength && HexValue(m_pData[i + 2]) >= 0 && HexValue(m_pData[i + 3]) >= 0) {
                    value = HexValue(m_pData[i + 2]) * 16 + HexValue(m_pData[i + 3]);
                    used = 4;
                }
                break;
            default:
                // Three octal digits are required, and the value is cut to a byte: "\777" gives
                // 511 & 0xFF = 255. Fewer digits fail.
                if (i + 3 < m_nLength && IsOctal(e) && IsOctal(m_pData[i + 2]) && IsOctal(m_pData[i + 3])) {
                    value = ((e - '0') * 64 + (m_pData[i + 2] - '0') * 8 + (m_pData[i + 3] - '0')) & 0xFF;
                    used = 4;
                }
                break;
        }
        // An unknown escape or missing digits stop decoding with i still at the backslash.
        if (value < 0) {
            failed = true;
            break;
        }
        result += static_cast<char>(value);
        i += used;
    }
    if (failed) {
        // Keep what was converted, followed by the unconverted rest from the bad escape on.
        result.AppendBytes(m_pData + i, m_nLength - i);
        *this = result;
        // kBadEscape is returned instead of the length, but the text has already been replaced.
        return kBadEscape;
    }
    *this = result;
    return m_nLength;
}

CTVRString CTVRString::Utf8ToLatin1() const
{
    CTVRString result(m_nLength);
    for (std::int32_t i = 0; i < m_nLength; ++i) {
        const auto u = static_cast<unsigned char>(m_pData[i]);
        // Only two-byte sequences led by 0xC2 or 0xC3 are converted; every other byte is copied
        // unchanged.
        if ((u == 0xC2 || u == 0xC3) && i + 1 < m_nLength) {
            const auto next = static_cast<unsigned char>(m_pData[i + 1]);
            if (u == 0xC2 && next >= 0xA0 && next <= 0xBF) {
                result += static_cast<char>(next);
                ++i;
                continue;
            }
            if (u == 0xC3 && next >= 0x80 && next <= 0xBF) {
                // 0xC3 adds 0x40 to the following byte: 0xC3 0xA4 becomes 0xE4.
                result += static_cast<char>(next + 0x40);
                ++i;
                continue;
            }
        }
        result += m_pData[i];
    }
    return result;
}

CTVRString CTVRString::Latin1ToUtf8() const
{
    CTVRString result(m_nLength);
    for (std::int32_t i = 0; i < m_nLength; ++i) {
        const auto u = static_cast<unsigned char>(m_pData[i]);
        // The reverse of Utf8ToLatin1: 0xE4 becomes 0xC3 0xA4, while bytes from 0x80 to 0x9F stay
        // single bytes.
        if (u >= 0xA0 && u <= 0xBF) {
            result += static_cast<char>(0xC2);
            result += static_cast<char>(u);
        } else if (u >= 0xC0) {
            result += static_cast<char>(0xC3);
            result += static_cast<char>(u - 0x40);
        } else {
            result += static_cast<char>(u);
        }
    }
    return result;
}

CTVRString CTVRString::ToOem() const { return MapHighBytes(*this, kAnsiToOem); }

CTVRString CTVRString::FromOem() const { return MapHighBytes(*this, kOemToAnsi); }

// ---------------------------------------------------------------------------------------------------------
// Dotted quads

void CTVRString::FormatDottedQuad(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
{
    CTVRString text;
    // Each part is first cast to int16_t, so larger values wrap: 70000 is written as 4464.
    text += static_cast<std::int32_t>(static_cast<std::int16_t>(a));
    text += '.';
    text += static_cast<std::int32_t>(static_cast<std::int16_t>(b));
    text += '.';
    text += static_cast<std::int32_t>(static_cast<std::int16_t>(c));
    text += '.';
    text += static_cast<std::int32_t>(static_cast<std::int16_t>(d));
    *this = text;
}

void CTVRString::FormatDottedQuad(std::uint32_t value)
{
    FormatDottedQuad(static_cast<std::int32_t>(value >> 24), static_cast<std::int32_t>((value >> 16) & 0xFF),
                     static_cast<std::int32_t>((value >> 8) & 0xFF), static_cast<std::int32_t>(value & 0xFF));
}

bool CTVRString::ParseDottedQuad(std::int16_t* a, std::int16_t* b, std::int16_t* c, std::int16_t* d) const
{
    std::int16_t parts[4];
    // The outputs are written even when parsing fails, holding the parts read so far and 0 for the
    // rest; null pointers are skipped.
    const bool ok = ParseQuad(*this, parts);
    std::int16_t* outputs[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        if (outputs[i] != nullptr) *outputs[i] = parts[i];
    }
    return ok;
}

bool CTVRString::ParseDottedQuad(char* a, char* b, char* c, char* d) const
{
    std::int16_t parts[4];
    const bool ok = ParseQuad(*this, parts);
    char* outputs[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        // Only the low 8 bits of each part are kept.
        if (outputs[i] != nullptr) *outputs[i] = static_cast<char>(parts[i] & 0xFF);
    }
    return ok;
}

bool CTVRString::ParseDottedQuad(std::uint32_t* value) const
{
    std::int16_t parts[4];
    // Unlike the other overloads, a failure leaves *value untouched.
    if (!ParseQuad(*this, parts)) return false;
    std::uint32_t packed = 0;
    for (const std::int16_t part : parts) packed = packed * 256U + static_cast<std::uint32_t>(part);
    if (value != nullptr) *value = packed;
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Numeric date

bool CTVRString::SplitDate(std::int16_t* first, std::int16_t* second, std::int16_t* third,
                           char* separator) const
{
    std::int16_t dummy[3];
    char dummySeparator = 0;
    // The dummies make every output optional without null checks in the scan below.
    std::int16_t* outputs[3] = {first != nullptr ? first : &dummy[0], second != nullptr ? second : &dummy[1],
                                third != nullptr ? third : &dummy[2]};
    char* sep = separator != nullptr ? separator : &dummySeparator;
    *outputs[0] = *outputs[1] = *outputs[2] = -1;
    *sep = 0;
    int found = 0;
    std::int32_t numberStart = -1;
    const char* p = GetString();
    // The scan reads up to and including the terminating NUL, which closes the last number.
    for (std::int32_t i = 0;; ++i) {
        const char c = p[i];
        if (c >= '0' && c <= '9') {
            if (numberStart < 0) numberStart = i;
            continue;
        }
        // Any other character fails. The first separator found is the only one allowed, so "1.2/3"
        // fails.
        if (c != '\0' && c != '.' && c != '/' && c != '-') return false;
        if (c != '\0') {
            if (*sep == 0) {
                *sep = c;
            } else if (*sep != c) {
                return false;
            }
        }
        if (numberStart >= 0) {
            *outputs[found++] = ShortBetween(*this, numberStart, i);
            numberStart = -1;
            // After three numbers the rest is not read: "5-6-7-8" returns true with 5, 6 and 7 and
            // separator '-'. Fewer numbers leave -1 in the missing outputs.
            if (found == 3) return true;
        }
        if (c == '\0') return true;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Character statistics and sorting

std::int32_t CTVRString::CountDigits() const
{
    std::int32_t count = 0;
    // Only the ASCII digits count.
    for (std::int32_t i = 0; i < m_nLength; ++i) count += (m_pData[i] >= '0' && m_pData[i] <= '9') ? 1 : 0;
    return count;
}

std::int32_t CTVRString::CountLetters() const
{
    std::int32_t count = 0;
    for (std::int32_t i = 0; i < m_nLength; ++i) {
        const auto u = static_cast<unsigned char>(m_pData[i]);
        // ASCII letters count, plus seven listed byte values above 0x7F.
        const bool letter = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == 0xC4 || u == 0xD6 ||
                            u == 0xDC || u == 0xDF || u == 0xE4 || u == 0xF6 || u == 0xFC;
        count += letter ? 1 : 0;
    }
    return count;
}

double CTVRString::GetCharDistance(const CTVRString& other) const
{
    // Either text being empty gives 0.0.
    if (m_nLength == 0 || other.m_nLength == 0) return 0.0;
    const CTVRString& longer = m_nLength >= other.m_nLength ? *this : other;
    const CTVRString& shorter = m_nLength >= other.m_nLength ? other : *this;
    double sum = 0.0;
    for (std::int32_t k = 0; k < longer.m_nLength; ++k) {
        const int a = static_cast<signed char>(longer.m_pData[k]);
        // The shorter text repeats from its start, and bytes are read as signed. "abc" against
        // "ab" compares c with a at k = 2, so the sum is 2 and the result is 2 / 3.
        const int b = static_cast<signed char>(shorter.m_pData[k % shorter.m_nLength]);
        sum += std::abs(a - b);
    }
    return sum / longer.m_nLength;
}

void CTVRString::SortList(std::vector<CTVRString>& list, bool noCase)
{
    if (noCase) {
        // std::sort is not stable, so elements that compare equal may end up in any order.
        std::sort(list.begin(), list.end(),
                  [](const CTVRString& a, const CTVRString& b) { return LessNoCase(a, b); });
    } else {
        std::sort(list.begin(), list.end(),
                  [](const CTVRString& a, const CTVRString& b) { return LessForSort(a, b); });
    }
}
