#include "platform/text_codec.h"

#include <gtest/gtest.h>

using tvr::platform::Cp1252ToUtf8;
using tvr::platform::Utf8ToCp1252;

TEST(TextCodec, RoundTripsEveryByte)
{
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    bool lossless = false;
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all), &lossless), all);
    EXPECT_TRUE(lossless);
}

TEST(TextCodec, HighRangeIsWindowsNotLatin1)
{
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
    const char* rows[] = {"\u4E2D", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xFF"};
    for (const char* row : rows) {
        SCOPED_TRACE(row);
        bool lossless = true;
        EXPECT_EQ(Utf8ToCp1252(row, &lossless).find('?'), 0u);
        EXPECT_FALSE(lossless);
    }
}
