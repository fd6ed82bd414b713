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

}  // namespace tvr::platform
