/*
 * Checks the text, path, encoding, date and list helpers of CTVRString against rows of inputs and
 * their expected results, one test group per area. Two local helpers turn values into std::string
 * byte sequences. Each table-driven test loops over its rows under SCOPED_TRACE, so a failing case
 * names its input. Other tests cut a string step by step and check what each call returns and what
 * remains. Thrown int error codes and negative return codes are checked as plain numbers.
 */
#include "foundation/string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Compares by GetString and GetLength, so embedded zero bytes and high bytes take part in the
// comparison exactly.
std::string Bytes(const CTVRString& s)
{
    return std::string(s.GetString(), static_cast<std::size_t>(s.GetLength()));
}

// Builds from a string_view carrying the full length, so input such as the Base64 row that starts
// with a zero byte keeps all its bytes.
CTVRString Raw(const std::string& bytes) { return CTVRString(std::string_view(bytes)); }

}  // namespace

// ---- paths ----

TEST(StringPaths, SplitAtEitherSeparator)
{
    struct Row {
        const char* path;
        const char* directory;
        const char* fileName;
        const char* extension;
        const char* withoutExtension;
    };
    // Both '/' and '\\' count as separators and the last one of either kind splits the path. The
    // extension is taken only from the part after it, and a trailing separator leaves an empty
    // file name.
    const Row rows[] = {
        {"/a/b.txt", "/a", "b.txt", "txt", "/a/b"},
        {"b.txt", "", "b.txt", "txt", "b"},
        {"C:\\data\\run.kmd", "C:\\data", "run.kmd", "kmd", "C:\\data\\run"},  // stored Windows paths
        {"/a/mixed\\x.tar.gz", "/a/mixed", "x.tar.gz", "gz", "/a/mixed\\x.tar"},
        // A dot in a folder name is no extension of a file that has none.
        {"/home/u/.config/file", "/home/u/.config", "file", "", "/home/u/.config/file"},
        {"/a.b\\c", "/a.b", "c", "", "/a.b\\c"},
        {"/a/", "/a", "", "", "/a/"},
        {"", "", "", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const CTVRString path(row.path);
        EXPECT_EQ(Bytes(path.GetDirectory()), row.directory);
        EXPECT_EQ(Bytes(path.GetFileName()), row.fileName);
        EXPECT_EQ(Bytes(path.GetExtension()), row.extension);
        EXPECT_EQ(Bytes(path.GetWithoutExtension()), row.withoutExtension);
    }
    // When the file name has no dot, ChangeExtension appends the new extension, even if a folder
    // name contains a dot.
    EXPECT_EQ(Bytes(CTVRString("/a/b.txt").ChangeExtension("csv")), "/a/b.csv");
    EXPECT_EQ(Bytes(CTVRString("/a.d/b").ChangeExtension("csv")), "/a.d/b.csv");
    // GetNameAfterSlash splits only at '/', so a backslash path comes back whole.
    EXPECT_EQ(Bytes(CTVRString("http://host/x.kmd").GetNameAfterSlash()), "x.kmd");
    EXPECT_EQ(Bytes(CTVRString("a\\b").GetNameAfterSlash()), "a\\b");
}

TEST(StringPaths, FoldersAndRelativePaths)
{
    EXPECT_EQ(Bytes(CTVRString("a/b/c").ToBackslashes()), "a\\b\\c");
    // AsFolderPath turns backslashes into '/' and adds one trailing '/', except when one is
    // already present; an empty path becomes "./".
    EXPECT_EQ(Bytes(CTVRString("").AsFolderPath()), "./");
    EXPECT_EQ(Bytes(CTVRString("/data").AsFolderPath()), "/data/");
    EXPECT_EQ(Bytes(CTVRString("C:\\data").AsFolderPath()), "C:/data/");
    EXPECT_EQ(Bytes(CTVRString("/data/").AsFolderPath()), "/data/");

    EXPECT_EQ(Bytes(CTVRString("/a/b.txt").InsertFolder("sub")), "/a/sub/b.txt");
    // InsertFolder keeps the existing separators and joins the new folder to the file name with
    // '/'.
    EXPECT_EQ(Bytes(CTVRString("C:\\a\\b.txt").InsertFolder("sub")), "C:\\a\\sub/b.txt");
    EXPECT_EQ(Bytes(CTVRString("b.txt").InsertFolder("sub")), "sub/b.txt");

    EXPECT_EQ(Bytes(CTVRString("/data/run/x.kmd").GetRelativePath("/data")), "run/x.kmd");
    EXPECT_EQ(Bytes(CTVRString("/data/run/x.kmd").GetRelativePath("/data/")), "run/x.kmd");
    // A base longer than the path gives an empty result, while a path outside the base only loses
    // its leading '/'.
    EXPECT_EQ(Bytes(CTVRString("/data").GetRelativePath("/data/run")), "");
    EXPECT_EQ(Bytes(CTVRString("/other/x").GetRelativePath("/data")), "other/x");
}

TEST(StringPaths, MatchesWildcard)
{
    struct Row {
        const char* name;
        const char* mask;
        bool match;
    };
    // These rows show that matching is case-sensitive and that '?' is a literal. Only the first
    // '*' is a wildcard, so "ab*c" matches "a*b*c" through the literal second star, while "aXbYc"
    // does not. The prefix and the suffix are checked separately and may overlap, as "aba" against
    // "ab*ba" shows. A dot right after the star need not appear in the name.
    const Row rows[] = {
        {"data.kmd", "*.kmd", true},
        {"data.kmd", "*.KMD", false},
        {"datakmd", "*.kmd", true},
        {"kmd", "*.kmd", true},
        {"md", "*.kmd", false},
        {"data.kmd", "data.*", true},
        {"dat", "data.*", false},
        {"abXcd", "ab*cd", true},
        {"aba", "ab*ba", true},
        {"abc", "ab*cd", false},
        {"x", "*", true},
        {"", "*.*", true},
        {"data.kmd", "data.kmd", true},
        {"data.kmd", "data.kmds", false},
        {"a?c", "a?c", true},
        {"abc", "a?c", false},
        {"aXbYc", "a*b*c", false},
        {"ab*c", "a*b*c", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " ~ " + row.mask);
        EXPECT_EQ(CTVRString(row.name).MatchesWildcard(row.mask), row.match);
    }
}

// ---- tokens and lines ----

TEST(StringTokens, CutToken)
{
    std::vector<std::string> single;
    CTVRString s("a;;b");
    // With true, every separator ends one token, so the empty token between ";;" is returned, and
    // a cut from the emptied string gives "".
    for (int i = 0; i < 4; ++i) single.push_back(Bytes(s.CutToken(";", true)));
    EXPECT_EQ(single, (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_TRUE(s.IsEmpty());

    std::vector<std::string> runs;
    CTVRString t(";;a;;b");
    // Without the flag, runs of separators count as one, and leading separators are skipped.
    for (int i = 0; i < 3; ++i) runs.push_back(Bytes(t.CutToken(";")));
    EXPECT_EQ(runs, (std::vector<std::string>{"a", "b", ""}));

    CTVRString u("key = value");
    // " =" is a set of separator characters. The separators after "key" stay in the remainder and
    // are skipped at the start of the next cut.
    EXPECT_EQ(Bytes(u.CutToken(" =", false)), "key");
    EXPECT_EQ(Bytes(u), " = value");
    EXPECT_EQ(Bytes(u.CutToken(" =", false)), "value");
}

TEST(StringTokens, CutEnclosed)
{
    CTVRString s("'ab'rest");
    EXPECT_EQ(Bytes(s.CutEnclosed('\'')), "ab");
    EXPECT_EQ(Bytes(s), "rest");
    EXPECT_EQ(Bytes(s.CutEnclosed('\'')), "");  // does not start with the quote
    EXPECT_EQ(Bytes(s), "rest");

    CTVRString adjacent("''x");
    // Empty quotes give "" and remove just one quote character from the string.
    EXPECT_EQ(Bytes(adjacent.CutEnclosed('\'')), "");
    EXPECT_EQ(Bytes(adjacent), "'x");
    CTVRString open("'abc");
    // A quote that is never closed yields the rest of the text and leaves that same text in the
    // string.
    EXPECT_EQ(Bytes(open.CutEnclosed('\'')), "abc");
    EXPECT_EQ(Bytes(open), "abc");
}

TEST(StringTokens, ReadLineAndWord)
{
    const CTVRString text("one\r\ntwo\nthree");
    EXPECT_EQ(Bytes(text.ReadLine(0)), "one");
    // Index 5 is the 't' after "\r\n". The line there ends at the LF, while the line at 0 ends at
    // the CR.
    EXPECT_EQ(Bytes(text.ReadLine(5)), "two");  // no CR after the start: up to the LF
    EXPECT_EQ(Bytes(text.ReadLine(1)), "ne");
    int code = 0;
    try {
        // Index 9 starts "three", which has no line end after it, so ReadLine throws an int
        // instead of returning the tail.
        text.ReadLine(9);  // no line end follows
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(code, -1017);
    code = 0;
    try {
        text.ReadLine(3);  // an empty line
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(code, -1017);

    const CTVRString words("alpha beta;gamma; delta\tx");
    EXPECT_EQ(Bytes(words.ReadWord(0)), "alpha");
    // The word from index 6 keeps its inner ';' but stops before the ';' that is followed by a
    // space.
    EXPECT_EQ(Bytes(words.ReadWord(6)), "beta;gamma");
    EXPECT_EQ(Bytes(words.ReadWord(18)), "delta");
    // A tab also ends a word; index 24 is the final "x".
    EXPECT_EQ(Bytes(words.ReadWord(24)), "x");
    code = 0;
    try {
        // Index 25 is one past the end and throws, yet an empty string read at 0 returns "".
        words.ReadWord(25);
    } catch (int c) {
        code = c;
    }
    EXPECT_EQ(code, -1103);
    EXPECT_EQ(Bytes(CTVRString().ReadWord(0)), "");
}

// ---- encodings ----

TEST(StringEncodings, Base64)
{
    struct Row {
        std::string bytes;
        const char* text;
    };
    // Each row is checked in both directions: encoding with '=' padding and decoding back to the
    // same bytes.
    const Row rows[] = {
        {"abc", "YWJj"},
        {"\xFF", "/w=="},
        {"ab", "YWI="},
        {"", ""},
        {std::string("\x00\xFB\xEF\x80", 4), "APvvgA=="},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Bytes(Raw(row.bytes).EncodeBase64()), row.text);
        EXPECT_EQ(Bytes(CTVRString(row.text).DecodeBase64()), row.bytes);
    }
    EXPECT_EQ(Bytes(CTVRString("YW").DecodeBase64()), "a");
    // A space decodes like '+', the same as any other non-alphabet character (see the "!!!!" case
    // below).
    EXPECT_EQ(Bytes(CTVRString("YW J").DecodeBase64()), Bytes(CTVRString("YW+J").DecodeBase64()));
    EXPECT_EQ(CTVRString("!!!!").DecodeBase64().GetLength(), 3);  // junk reads as zero bits, no error
}

TEST(StringEncodings, EscapeRoundTrip)
{
    CTVRString s(Raw("\x0A\x22\xE4"));
    // Escape returns the new length, and Unescape returns the decoded length: 2 + 2 + 4 characters
    // here, then 3 bytes.
    EXPECT_EQ(s.Escape(), 8);
    EXPECT_EQ(Bytes(s), "\\n\\\"\\xE4");
    EXPECT_EQ(s.Unescape(), 3);
    EXPECT_EQ(Bytes(s), "\x0A\x22\xE4");

    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    CTVRString every(Raw(all));
    every.Escape();
    for (std::int32_t i = 0; i < every.GetLength(); ++i) {
        const auto u = static_cast<unsigned char>(every[i]);
        ASSERT_TRUE(u >= 0x20 && u < 0x80) << i;  // the escaped text is printable ASCII
    }
    EXPECT_EQ(every.Unescape(), 256);
    EXPECT_EQ(Bytes(every), all);

    CTVRString forms("\\101\\x4a\\u4B\\?\\'\\a\\b\\f\\v\\t\\r");
    EXPECT_EQ(forms.Unescape(), 11);
    EXPECT_EQ(Bytes(forms), "AJK?'\a\b\f\v\t\r");
    CTVRString produced("\\\\n");
    EXPECT_EQ(produced.Unescape(), 2);  // a produced backslash is not read again
    EXPECT_EQ(Bytes(produced), "\\n");
}

TEST(StringEncodings, UnescapeErrors)
{
    struct Row {
        const char* text;
        const char* left;
    };
    // Each bad escape makes Unescape return -1300 and stops there. Escapes before it are already
    // decoded, as the "\n" in the fifth row shows, while the bad escape and everything after it
    // stay unchanged.
    const Row rows[] = {
        {"ab\\", "ab\\"},      {"\\q", "\\q"},   {"x\\x4", "x\\x4"}, {"\\xg1", "\\xg1"},
        {"\\n\\18", "\n\\18"}, {"\\09", "\\09"}, {"\\8", "\\8"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CTVRString s(row.text);
        EXPECT_EQ(s.Unescape(), -1300);
        EXPECT_EQ(Bytes(s), row.left);
    }
}

TEST(StringEncodings, Utf8AndLatin1)
{
    // Two-byte UTF-8 pairs become one Latin-1 byte, but the pair that would give 0x80 is kept as
    // it is. A lead byte at the very end is also left unchanged.
    EXPECT_EQ(Bytes(Raw("\xC3\xA4").Utf8ToLatin1()), "\xE4");
    EXPECT_EQ(Bytes(Raw("\xC2\x80").Utf8ToLatin1()), "\xC2\x80");
    EXPECT_EQ(Bytes(Raw("\xC2\xB0"
                        "C")
                        .Utf8ToLatin1()),
              "\xB0"
              "C");
    EXPECT_EQ(Bytes(Raw("x\xC3").Utf8ToLatin1()), "x\xC3");
    EXPECT_EQ(Bytes(Raw("\xE4").Latin1ToUtf8()), "\xC3\xA4");
    // Latin1ToUtf8 leaves 0x80 as a single byte and widens 0xA0 and 0xFF to two bytes, so only
    // 0xA0 to 0xFF are shown to round-trip.
    EXPECT_EQ(Bytes(Raw("\x80\xA0\xFF").Latin1ToUtf8()), "\x80\xC2\xA0\xC3\xBF");

    std::string high;
    for (int b = 0xA0; b < 0x100; ++b) high += static_cast<char>(b);
    EXPECT_EQ(Bytes(Raw(high).Latin1ToUtf8().Utf8ToLatin1()), high);
}

TEST(StringEncodings, OemCodePage)
{
    // Umlauts, sharp s, degree and micro signs have their DOS code page 850 positions.
    EXPECT_EQ(Bytes(Raw("\xC4\xD6\xDC\xE4\xF6\xFC\xDF\xB0\xB5").ToOem()),
              "\x8E\x99\x9A\x84\x94\x81\xE1\xF8\xE6");
    EXPECT_EQ(Bytes(Raw("plain 7-bit").ToOem()), "plain 7-bit");
    // Bytes that have no position in the code page become '"' or '?', so this direction cannot be
    // reversed.
    EXPECT_EQ(Bytes(Raw("\x93q\x94 \x80").ToOem()), "\"q\" ?");

    std::string high;
    for (int b = 0xA0; b < 0x100; ++b) high += static_cast<char>(b);
    EXPECT_EQ(Bytes(Raw(high).ToOem().FromOem()), high);  // every Latin-1 character survives the trip
}

// ---- dotted quads, dates ----

TEST(StringDottedQuad, FormatAndParse)
{
    CTVRString s;
    // The packed form is written most significant byte first.
    s.FormatDottedQuad(0xC0A80114u);
    EXPECT_EQ(Bytes(s), "192.168.1.20");
    // 70000 taken as 16 bits is 70000 - 65536 = 4464, and -2 stays signed.
    s.FormatDottedQuad(1, -2, 70000, 3);
    EXPECT_EQ(Bytes(s), "1.-2.4464.3");  // each number is taken as 16 bits

    const CTVRString ip("192.168.1.20");
    std::int16_t a = -1, b = -1, c = -1, d = -1;
    EXPECT_TRUE(ip.ParseDottedQuad(&a, &b, &c, &d));
    EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{192, 168, 1, 20}));
    std::uint32_t packed = 0;
    EXPECT_TRUE(ip.ParseDottedQuad(&packed));
    EXPECT_EQ(packed, 0xC0A80114u);
    char ca = 0, cb = 0, cc = 0, cd = 0;
    // The char overload stores 192 as a wrapped char, so it is read back through unsigned char.
    EXPECT_TRUE(ip.ParseDottedQuad(&ca, &cb, &cc, &cd));
    EXPECT_EQ(static_cast<unsigned char>(ca), 192);
    EXPECT_EQ(cd, 20);

    const CTVRString three("1.2.3");
    // With only three parts the parse fails, yet it still writes the parts it found and sets the
    // missing ones to 0.
    EXPECT_FALSE(three.ParseDottedQuad(&a, &b, &c, &d));
    EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{1, 2, 0, 0}));
    packed = 77;
    EXPECT_FALSE(three.ParseDottedQuad(&packed));
    // The packed overload leaves its output untouched on failure.
    EXPECT_EQ(packed, 77u);
    // Empty parts count as 0, so "..." is a valid address.
    EXPECT_TRUE(CTVRString("...").ParseDottedQuad(&packed));
    EXPECT_EQ(packed, 0u);
}

TEST(StringDate, SplitDate)
{
    struct Row {
        const char* text;
        bool ok;
        int first, second, third;
        char separator;
    };
    // Parts that are not read stay at -1, and the separator is 0 when none was found. The first
    // separator fixes the one required for the rest, and a different one fails. Parts after the
    // third and empty leading parts are ignored.
    const Row rows[] = {
        {"24.12.2026", true, 24, 12, 2026, '.'},
        {"12/24/2026", true, 12, 24, 2026, '/'},
        {"2026-12-24", true, 2026, 12, 24, '-'},
        {"24.12/2026", false, 24, -1, -1, '.'},
        {"5", true, 5, -1, -1, 0},
        {"", true, -1, -1, -1, 0},
        {"1.2.3.x", true, 1, 2, 3, '.'},
        {"1a", false, -1, -1, -1, 0},
        {"..7", true, 7, -1, -1, '.'},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::int16_t a = 0, b = 0, c = 0;
        char sep = 'z';
        EXPECT_EQ(CTVRString(row.text).SplitDate(&a, &b, &c, &sep), row.ok);
        EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{row.first, row.second, row.third}));
        EXPECT_EQ(sep, row.separator);
    }
}

// ---- statistics and sorting ----

TEST(StringStatistics, CountsAndDistance)
{
    const CTVRString text(
        Raw("Gr\xF6\xDF"
            "e 12 \xE9!"));
    // The count of 5 letters comes from 'G', 'r', 'e' and the two high bytes after "Gr".
    EXPECT_EQ(text.CountDigits(), 2);
    EXPECT_EQ(text.CountLetters(), 5);  // é is not counted

    EXPECT_DOUBLE_EQ(CTVRString("ab").GetCharDistance("ab"), 0.0);
    // An empty operand on either side gives 0.0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(CTVRString("").GetCharDistance("abc"), 0.0);
    EXPECT_DOUBLE_EQ(CTVRString("abc").GetCharDistance(""), 0.0);
    // "abcd" against "ab" repeated: |0| + |0| + |'c'-'a'| + |'d'-'b'| over 4.
    EXPECT_DOUBLE_EQ(CTVRString("abcd").GetCharDistance("ab"), 1.0);
    // The order of the operands does not matter here, because the shorter string is the one that
    // is repeated.
    EXPECT_DOUBLE_EQ(CTVRString("ab").GetCharDistance("abcd"), 1.0);
    // Bytes count as signed: 0x80 is -128, 'A' is 65.
    EXPECT_DOUBLE_EQ(Raw("\x80").GetCharDistance("A"), 193.0);
}

TEST(StringStatistics, SortListIgnoresCase)
{
    // The flag does not change the order. Case is ignored, a shorter prefix comes first, and the
    // word starting with a high byte sorts ahead of the ASCII words.
    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        std::vector<CTVRString> list = {CTVRString("beta"), CTVRString("Alpha"), CTVRString("\xE4rger"),
                                        CTVRString("alpha2"), CTVRString("Gamma")};
        CTVRString::SortList(list, flag);
        std::vector<std::string> sorted;
        for (const CTVRString& s : list) sorted.push_back(Bytes(s));
        EXPECT_EQ(sorted, (std::vector<std::string>{"\xE4rger", "Alpha", "alpha2", "beta", "Gamma"}));
    }
}
