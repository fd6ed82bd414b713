// The program's text is Windows-1252 bytes; the file system, the C library's locale texts and the
// string table speak UTF-8. These are the only conversions between the two.
#pragma once

#include <string>
#include <string_view>

namespace tvr::platform {

// Unicode code point of a Windows-1252 byte. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same value so that a round trip keeps them.
char32_t Cp1252ToUnicode(unsigned char byte);

// Windows-1252 byte of a code point, or -1 when the code page has no such character.
int UnicodeToCp1252(char32_t codePoint);

std::string Cp1252ToUtf8(std::string_view text);

// Converts UTF-8 to Windows-1252. Characters the code page cannot hold, and malformed UTF-8, become '?'
// and make *lossless false (when given), so a caller that must not guess (a file name) can refuse.
std::string Utf8ToCp1252(std::string_view text, bool* lossless = nullptr);

// Reads text that is UTF-8, Windows-1252 or a mix of both (a file partly written by an older program):
// every well-formed UTF-8 sequence is one character (those the code page cannot hold become '?'), and
// every other byte is the Windows-1252 character it is. Pure ASCII and pure UTF-8 are read exactly.
std::string Utf8OrCp1252ToCp1252(std::string_view text);

// True when every byte of text belongs to a well-formed UTF-8 sequence (no overlong forms, no surrogates).
bool IsWellFormedUtf8(std::string_view text);

// File names are the system's bytes, which need be neither Windows-1252 nor even UTF-8. In the program's
// text a path keeps every character Windows-1252 has; each byte of anything else (another script, bytes
// that are no UTF-8, and the escape byte's own character) is written as the escape byte 0x81 (a byte the
// code page leaves undefined) and two hexadecimal digits. The two conversions undo each other exactly, and
// the text still splits at '/' and folds case like any other.
inline constexpr char kSystemByteEscape = '\x81';

std::string SystemPathToText(std::string_view bytes);
std::string TextToSystemPath(std::string_view text);

// The system byte written by the escape at text[i], or -1 when no escape starts there.
int SystemByteEscapeAt(std::string_view text, std::size_t i);

// Orders two paths in the program's text as the program orders names: Windows-1252 characters as signed
// bytes (so the code page's upper half comes before ASCII), and every character a path carries in
// escapes as that character, after all of the code page's, by its code point (letters in their upper
// case when foldUpper); bytes that are no UTF-8 come last. Without escapes this is the byte order of
// signed characters, a proper prefix first. Negative, zero or positive as a < b, a == b, a > b.
int ComparePathTexts(std::string_view a, std::string_view b, bool foldUpper);

}  // namespace tvr::platform
