/*
 * Tests CTVRByteBuffer with gtest, using small helpers: Make writes bytes into a fresh buffer and
 * then sets its position, while Contents and Bytes turn buffer and string results into
 * std::string, embedded zeros included. The cases cover the growth steps, the size + 1 end-of-data
 * marker and the gap byte, indexing, copying, appending and removal. They go on to fixed and
 * zero-terminated strings, ReadLine continuation rules and search, text encodings, base64, and
 * whole-file transfers through a temporary file.
 */
#include "foundation/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

std::string Bytes(const CTVRString& s)
{
    return std::string(s.GetString(), static_cast<std::size_t>(s.GetLength()));
}

// The size check avoids building a std::string from the null data of an empty buffer.
std::string Contents(const CTVRByteBuffer& b)
{
    return b.GetSize() == 0 ? std::string()
                            : std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
}

CTVRByteBuffer Make(const std::string& bytes, std::uint32_t position = 0)
{
    CTVRByteBuffer b;
    // Write leaves the position at the end; SetPosition then clamps the requested position to the
    // size.
    b.Write(bytes.data(), 1, static_cast<std::uint32_t>(bytes.size()));
    b.SetPosition(position);
    return b;
}

TEST(ByteBuffer, GrowthSteps)
{
    CTVRByteBuffer small;
    std::vector<std::uint32_t> capacities;
    // Writing at size 100 requests 101, which gives max(100 + 100, 101) = 200; n / 10 never
    // exceeds 100 here, so the step stays 100.
    for (int i = 0; i < 1000; ++i) {
        const char c = static_cast<char>(i);
        ASSERT_EQ(small.Write(&c, 1, 1), 1u);
        if (capacities.empty() || capacities.back() != small.GetCapacity())
            capacities.push_back(small.GetCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<std::uint32_t>{100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
    EXPECT_EQ(small.GetGrowthStep(), 100u);
    EXPECT_EQ(small.GetSize(), 1000u);

    CTVRByteBuffer large;
    const std::string block(5000, 'x');
    // A single 5000-byte write gets exactly 5000 and raises the step to 5000 / 10 = 500, so Grow
    // adds 500.
    large.Write(block.data(), 1, 5000);
    EXPECT_EQ(large.GetCapacity(), 5000u);
    EXPECT_EQ(large.GetGrowthStep(), 500u);
    large.Grow();
    EXPECT_EQ(large.GetCapacity(), 5500u);
    large.Free();
    EXPECT_EQ(large.GetGrowthStep(), 100u);
    EXPECT_EQ(large.GetData(), nullptr);
}

TEST(ByteBuffer, EndOfDataRule)
{
    CTVRByteBuffer b = Make("abcd");
    char dest[8] = {};
    EXPECT_EQ(b.Read(dest, 1, 4), 4u);
    EXPECT_EQ(b.GetPosition(), 4u);  // a read ending at the end is no end-of-data report
    EXPECT_EQ(b.Read(dest, 1, 1), 0u);
    EXPECT_EQ(b.GetPosition(), 5u);
    // A further read at the marker sets it to size + 1 again, so it stays at 5.
    EXPECT_EQ(b.Read(dest, 1, 1), 0u);
    EXPECT_EQ(b.GetPosition(), 5u);

    b.SetPosition(0);
    EXPECT_EQ(b.Read(dest, 1, 8), 4u);
    EXPECT_EQ(b.GetPosition(), 4u);
    b.SetPosition(0);
    // Two 3-byte elements need 6 of 4 bytes, so only one element is read.
    EXPECT_EQ(b.Read(dest, 3, 2), 1u);  // whole elements only
    EXPECT_EQ(b.GetPosition(), 3u);

    // Writing after an end-of-data read leaves no undefined byte behind.
    b.SetPosition(4);
    b.Read(dest, 1, 1);
    b.Write("z", 1, 1);
    // After the end-of-data read the position is 5, so byte 4 becomes zero and 'z' lands at 5.
    EXPECT_EQ(Contents(b), std::string("abcd\0z", 6));
}

TEST(ByteBuffer, IndexAssignmentAndRanges)
{
    CTVRByteBuffer b = Make("hello");
    EXPECT_EQ(b[4], 'o');
    EXPECT_THROW(b[5], int);
    EXPECT_THROW(b[-1], int);
    try {
        b[5];
    } catch (int code) {
        EXPECT_EQ(code, -1103);
    }

    // Position 10 is kept by the copy assignment and then clamped to the new size 5.
    CTVRByteBuffer target = Make("a longer text", 10);
    target = b;  // keeps its position, but never beyond the new size
    EXPECT_EQ(Contents(target), "hello");
    EXPECT_EQ(target.GetPosition(), 5u);

    CTVRByteBuffer part;
    // AssignPart ignores the source position of 3 and starts the result at 0.
    part.AssignPart(Make("abcdef", 3), 4);
    EXPECT_EQ(Contents(part), "abcd");
    EXPECT_EQ(part.GetPosition(), 0u);

    part.Append(part);
    EXPECT_EQ(Contents(part), "abcdabcd");

    part.SetPosition(5);
    EXPECT_EQ(part.RemoveRange(1, 2), 6u);
    EXPECT_EQ(Contents(part), "adabcd");
    EXPECT_EQ(part.GetPosition(), 3u);
    // 5 + 2 = 7 exceeds the size 6, so the call changes nothing.
    EXPECT_EQ(part.RemoveRange(5, 2), 6u);  // beyond the end: nothing
}

TEST(ByteBuffer, FixedAndZeroTerminatedStrings)
{
    CTVRByteBuffer b;
    b.WriteFixedString("abc", 5);
    b.WriteFixedString("toolong", 3);
    EXPECT_EQ(Contents(b), std::string("abc\0\0too", 8));

    CTVRString s;
    b.SetPosition(0);
    EXPECT_EQ(b.ReadFixedZString(s, 5), 0);
    EXPECT_EQ(Bytes(s), "abc");
    // The field consumed "abc" and its zero (4 bytes) and is then skipped to its end at 5.
    EXPECT_EQ(b.GetPosition(), 5u);  // skipped to the end of the field
    EXPECT_EQ(b.ReadFixedZString(s, 3), -1205);
    EXPECT_EQ(Bytes(s), "too");

    CTVRByteBuffer z = Make(std::string("one\0two\0", 8));
    EXPECT_EQ(z.ReadZString(s), 0);
    EXPECT_EQ(Bytes(s), "one");
    // The read returns "two" and consumes the final zero, leaving the position at 8, the size,
    // hence -1205.
    EXPECT_EQ(z.ReadZString(s), -1205);  // the terminator is the last byte
    EXPECT_EQ(Bytes(s), "two");
    EXPECT_EQ(z.GetPosition(), 8u);

    CTVRByteBuffer open = Make("abc");
    EXPECT_EQ(open.ReadZString(s), -1205);
    EXPECT_EQ(Bytes(s), "abc");
    // With no terminator the position goes to size + 1, here 4.
    EXPECT_EQ(open.GetPosition(), 4u);
}

TEST(ByteBuffer, ReadLineContinuation)
{
    struct Row {
        const char* label;
        std::string data;
        std::string line;
        std::int32_t result;
        std::uint32_t position;
    };
    // Each row gives input, expected line, result and final position; e.g. "a\\\r\nb\nx" joins
    // into "ab" and stops after the second line feed at 6, below the size 7, so the result is 0.
    const std::vector<Row> rows = {
        {"plain", "ab\ncd", "ab", 0, 3},
        {"backslash CR LF joins", "a\\\r\nb\nx", "ab", 0, 6},
        {"doubled backslash still joins", "x\\\\\ny\nz", "x\\y", 0, 6},
        {"CR elsewhere stays", "a\rb\nz", "a\rb", 0, 4},
        {"empty line", "\nz", "", 0, 1},
        {"last line without LF", "abc", "abc", -1205, 4},
        {"final backslash stored", "ab\\", "ab\\", -1205, 4},
        {"last line with LF", "ab\n", "ab", -1205, 3},
        {"continuation into empty line", "a\\\n\nz", "a", 0, 4},
        {"backslash CR x", "a\\\rx\nz", "a\\x", 0, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CTVRByteBuffer b = Make(row.data);
        CTVRString line;
        EXPECT_EQ(b.ReadLine(line), row.result);
        EXPECT_EQ(Bytes(line), row.line);
        EXPECT_EQ(b.GetPosition(), row.position);
    }
}

TEST(ByteBuffer, PiecesAndSearch)
{
    // Starting at 2, ReadChars takes "ca" and moves to 4, CopyAt reads at 4 without moving, and
    // ReadRest ends exactly at the size.
    CTVRByteBuffer b = Make("abcabc", 2);
    CTVRString s;
    b.ReadChars(s, 2);
    EXPECT_EQ(Bytes(s), "ca");
    b.CopyAt(s, 4, 10);
    EXPECT_EQ(Bytes(s), "bc");
    EXPECT_EQ(b.GetPosition(), 4u);
    b.ReadRest(s);
    EXPECT_EQ(Bytes(s), "bc");
    EXPECT_EQ(b.GetPosition(), 6u);

    struct Row {
        const char* pattern;
        std::int32_t start;
        std::int32_t index;
    };
    // An empty pattern at 6 finds nothing because 6 equals the size, and a pattern longer than the
    // data never matches.
    for (const Row& row : std::vector<Row>{{"bc", 0, 1},
                                           {"bc", 2, 4},
                                           {"bc", 5, -1},
                                           {"", 3, 3},
                                           {"", 6, -1},
                                           {"a", -1, -1},
                                           {"abcabcx", 0, -1}}) {
        SCOPED_TRACE(testing::Message() << row.pattern << " from " << row.start);
        EXPECT_EQ(b.Find(row.pattern, row.start), row.index);
    }
}

TEST(ByteBuffer, TextEncodings)
{
    // Each conversion must also reset the position to 0.
    auto utf16 = [](const std::string& in, std::uint32_t pos, bool be) {
        CTVRByteBuffer b = Make(in, pos);
        b.ConvertFromUtf16(be);
        EXPECT_EQ(b.GetPosition(), 0u);
        return Contents(b);
    };
    {
        SCOPED_TRACE("UTF-16 after the byte-order mark");
        EXPECT_EQ(utf16("\xFF\xFE\x41\x00\x42\x00"s, 2, false), "AB");
        // Units 0x0041, 0x0100 and 0x0042 give "AB", and the trailing odd byte 43 is dropped.
        EXPECT_EQ(utf16("\x41\x00\x00\x01\x42\x00\x43"s, 0, false),
                  "AB");  // unit above 255 and odd byte vanish
        EXPECT_EQ(utf16("\x00\xE4\x01\x00"s, 0, true), "\xE4");
    }
    // C2 85 and the EF BB BF mark stay unchanged, FE inside the data is dropped, and a final FF or
    // C3 is kept as the last byte.
    const std::vector<std::pair<std::string, std::string>> toLatin1 = {
        {"\xC3\xA4", "\xE4"},
        {"\xC2\xA0", "\xA0"},
        {"\xC2\x85", "\xC2\x85"},
        {"\xEF\xBB\xBF\x41", "\xEF\xBB\xBF\x41"},
        {"a\xFE"
         "b\xFF",
         "ab\xFF"},
        {"x\xC3", "x\xC3"},
    };
    for (const auto& [in, out] : toLatin1) {
        SCOPED_TRACE(in);
        CTVRByteBuffer b = Make(in);
        b.ConvertUtf8ToLatin1();
        EXPECT_EQ(Contents(b), out);
    }
    const std::vector<std::pair<std::string, std::string>> toUtf8 = {
        {"\xE4", "\xC3\xA4"}, {"\x85", "\x85"}, {"a\xA0\xFF", "a\xC2\xA0\xC3\xBF"}};
    for (const auto& [in, out] : toUtf8) {
        SCOPED_TRACE(in);
        // The position of 1 is ignored: conversion always starts at offset 0.
        CTVRByteBuffer b = Make(in, 1);
        b.ConvertLatin1ToUtf8();
        EXPECT_EQ(Contents(b), out);
        EXPECT_EQ(b.GetPosition(), 0u);
    }
}

TEST(ByteBuffer, Base64)
{
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}, {"\xFF\xFE\x00\x01"s, "//4AAQ=="}}) {
        SCOPED_TRACE(in);
        // The string starts non-empty to show that it is overwritten, even by an empty result.
        CTVRString s("junk");
        // The position is set at the end to show that the encoding covers all bytes from 0.
        Make(in, static_cast<std::uint32_t>(in.size())).ToBase64(s);
        EXPECT_EQ(Bytes(s), out);
    }
}

TEST(ByteBuffer, WholeFileTransfers)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite("0123456789", 1, 10, file);
    std::rewind(file);
    CTVRByteBuffer b;
    EXPECT_EQ(b.ReadFromFile(file, 4), 0);
    EXPECT_EQ(Contents(b), "0123");
    // Only 6 of the requested 100 bytes remain in the file, so the size becomes 6 and the result
    // is -1200.
    EXPECT_EQ(b.ReadFromFile(file, 100), -1200);
    EXPECT_EQ(Contents(b), "456789");  // only what came

    CTVRByteBuffer out = Make("xyz");
    std::rewind(file);
    EXPECT_EQ(out.WriteToFile(file), 0);
    std::fclose(file);
}

}  // namespace
