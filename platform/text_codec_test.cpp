/*
 * Checks the conversions between Windows-1252 and UTF-8 and the escaping of system path bytes,
 * with table-driven cases run under SCOPED_TRACE so a failure names its row. Each conversion is
 * checked in both directions wherever the header promises a round trip.
 */
#include "platform/text_codec.h"

#include <gtest/gtest.h>

using tvr::platform::Cp1252ToUtf8;
using tvr::platform::Utf8ToCp1252;

TEST(TextCodec, RoundTripsEveryByte)
{
    std::string all;
    // Bytes 1 to 255 include the five the code page leaves undefined; they pass through their C1
    // controls, so the round trip must still report lossless.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    bool lossless = false;
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all), &lossless), all);
    EXPECT_TRUE(lossless);
}

TEST(TextCodec, HighRangeIsWindowsNotLatin1)
{
    // Each row pairs a code page byte sequence with its UTF-8; in the 0x80 and 0x9F rows the code
    // point differs from the byte value, so a Latin-1 reading of them fails.
    struct Row {
        const char* cp1252;
        const char* utf8;
    } rows[] = {
        {"\x80", "\u20AC"},  // euro sign
        {"\xB0"
         "C",
         "\u00B0C"},  // degree
        {"\xC4\xD6\xDC\xDF", "\u00C4\u00D6\u00DC\u00DF"},
        {"\x9F", "\u0178"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.utf8);
        EXPECT_EQ(Cp1252ToUtf8(row.cp1252), row.utf8);
        EXPECT_EQ(Utf8ToCp1252(row.utf8), row.cp1252);
    }
}

TEST(TextCodec, UnrepresentableAndMalformedAreReported)
{
    // One row each for a code point outside the code page, a sequence cut short, an overlong form,
    // a surrogate and a byte that never starts UTF-8; each must come out starting with '?'.
    const char* rows[] = {"\u4E2D", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xFF"};
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        // Starts true so the test sees the conversion clear it.
        bool lossless = true;
        EXPECT_EQ(Utf8ToCp1252(row, &lossless).find('?'), 0u);
        EXPECT_FALSE(lossless);
    }
}

// Text that is partly UTF-8 and partly Windows-1252 keeps both: each byte that starts no well-formed
// UTF-8 sequence is its Windows-1252 character.
TEST(TextCodec, MixedUtf8AndWindowsBytesKeepBoth)
{
    struct Row {
        const char* label;
        std::string bytes;
        std::string cp1252;
    } rows[] = {
        {"ascii", "t,v", "t,v"},
        {"utf-8 degree",
         "\xC2\xB0"
         "C",
         "\xB0"
         "C"},
        {"windows degree",
         "\xB0"
         "C",
         "\xB0"
         "C"},
        {"utf-8 euro", "\xE2\x82\xAC", "\x80"},
        {"windows euro and umlaut", "\x80 M\xE4rz", "\x80 M\xE4rz"},
        {"both in one text", "M\xC3\xA4rz \xE4", "M\xE4rz \xE4"},
        {"cut sequence at the end", "x\xC3", "x\xC3"},
        {"overlong", std::string("\xC0\x80", 2), std::string("\xC0\x80", 2)},
        {"not in the code page", "\xE4\xB8\xAD", "?"},
    };
    // The degree rows show one character read from either encoding; the cut and overlong rows keep
    // their bytes as Windows characters instead of becoming '?'.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(tvr::platform::Utf8OrCp1252ToCp1252(row.bytes), row.cp1252);
    }
}

TEST(TextCodec, EverySystemNameComesBackExactly)
{
    using tvr::platform::SystemPathToText;
    using tvr::platform::TextToSystemPath;
    struct Row {
        const char* what;
        std::string system;
        std::string text;  // the program's text of it
    } rows[] = {
        {"plain", "/home/u/data.kmd", "/home/u/data.kmd"},
        {"Windows-1252 letters stay letters", "\xC3\xA4rger \xE2\x82\xAC.kmd", "\xE4rger \x80.kmd"},
        {"a backslash is a character", "w\\x.kmd", "w\\x.kmd"},
        {"Cyrillic", "\xD0\xB4\xD0\xB0.kmd",
         "\x81"
         "D0\x81"
         "B4\x81"
         "D0\x81"
         "B0.kmd"},
        {"bytes that are no UTF-8", "a\xFF\xC3.kmd",
         "a\x81"
         "FF\x81"
         "C3.kmd"},
        {"the escape's own character",
         "\xC2\x81"
         "41",
         "\x81"
         "C2\x81"
         "81"
         "41"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(SystemPathToText(row.system), row.text);
        EXPECT_EQ(TextToSystemPath(row.text), row.system);
        // Case folding of the text, as name comparisons do, does not change the name it stands for.
        std::string lower = row.text;
        // Only A to F are folded, and in these rows they occur only as hex digits after an escape,
        // so decoding must accept either case.
        for (char& c : lower)
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        EXPECT_EQ(TextToSystemPath(lower), row.system);
    }
    // Every byte sequence survives, whatever it is.
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(TextToSystemPath(SystemPathToText(all)), all);
}
