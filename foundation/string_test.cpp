/*
 * Tests CTVRString with GoogleTest, in groups: the allocation rules, appending numbers, comparison
 * and indexing, search and substrings, editing, number texts and number parsing. Failures are
 * checked through ThrownCode, which returns the int a call throws; every range error here is
 * expected to throw -1103. CommaLocale installs a comma-decimal locale on the current thread, so
 * several groups can show that number texts keep a point under it. Bytes copies exactly GetLength
 * bytes, so embedded NUL bytes take part in each comparison.
 */
#include "foundation/string.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <functional>
#include <locale.h>
#include <sstream>
#include <string>

namespace {

// Runs a check with a comma-decimal locale installed for this thread; skipped when none is installed.
class CommaLocale {
public:
    // Tries the names in order and keeps the first one newlocale accepts. When none is installed
    // nothing changes, and Active reports false.
    CommaLocale()
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_AT.UTF-8", "de_DE"}) {
            m_locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
            if (m_locale != nullptr) break;
        }
        // uselocale returns the thread's previous locale, which is kept so the destructor can put
        // it back.
        if (m_locale != nullptr) m_previous = uselocale(m_locale);
    }
    // Restores the previous locale before freeing the new one, because POSIX leaves freeing a
    // locale the thread still uses undefined.
    ~CommaLocale()
    {
        if (m_previous != nullptr) uselocale(m_previous);
        if (m_locale != nullptr) freelocale(m_locale);
    }
    bool Active() const { return m_locale != nullptr; }

private:
    locale_t m_locale = nullptr;
    locale_t m_previous = nullptr;
};

// Uses GetLength rather than strlen, so a NUL inside the text and the bytes after it are still
// compared.
std::string Bytes(const CTVRString& s)
{
    return std::string(s.GetString(), static_cast<std::size_t>(s.GetLength()));
}

// Returns the int thrown by f, or 0 when f returns normally. Exceptions of any other type are not
// caught and fail the test.
template <typename F>
int ThrownCode(F&& f)
{
    try {
        f();
    } catch (int code) {
        return code;
    }
    return 0;
}

}  // namespace

// ---- allocation rule ----

TEST(StringAllocation, EmptyStringsHoldNoBuffer)
{
    // Even with capacity 0 the text pointer is not null and reads as an empty C string.
    CTVRString fresh;
    EXPECT_STREQ(fresh.GetString(), "");
    EXPECT_NE(static_cast<const char*>(fresh), nullptr);
    EXPECT_EQ(fresh.GetLength(), 0);
    EXPECT_EQ(fresh.GetCapacity(), 0);

    CTVRString emptied("abc");
    emptied.Empty();
    CTVRString deleted("abc");
    deleted.Delete(0, 3);
    CTVRString trimmed("  \t\r\n ");
    trimmed.Trim();
    CTVRString fromNull(static_cast<const char*>(nullptr));
    // Emptying by any route (Empty, deleting everything, trimming to nothing, constructing from
    // null) releases the buffer, so capacity returns to 0.
    for (const CTVRString* s : {&emptied, &deleted, &trimmed, &fromNull}) {
        EXPECT_EQ(s->GetLength(), 0);
        EXPECT_EQ(s->GetCapacity(), 0);
        EXPECT_STREQ(s->GetString(), "");
    }
}

TEST(StringAllocation, GrowsAndShrinksInStepsOfEight)
{
    CTVRString s;
    // The capacities fit length plus one terminator byte, rounded up to a multiple of eight: 7
    // characters need 8 bytes, and the eighth character needs 9, which rounds to 16.
    for (int i = 0; i < 7; ++i) {
        s += 'x';
        EXPECT_EQ(s.GetCapacity(), 8);
    }
    s += 'x';
    EXPECT_EQ(s.GetCapacity(), 16);
    // Dropping back to 7 characters shrinks the buffer to 8 again, so capacity follows the length
    // both ways.
    s.RemoveLast();
    EXPECT_EQ(s.GetCapacity(), 8);
    EXPECT_EQ(Bytes(s), "xxxxxxx");
}

TEST(StringAllocation, BlockSizeIsTheMinimumRequest)
{
    // A block size of 100 reserves at once: 100 plus the terminator is 101, rounded up to 104.
    CTVRString s(100);
    EXPECT_EQ(s.GetBlockSize(), 100);
    EXPECT_EQ(s.GetCapacity(), 104);  // held from the start
    EXPECT_STREQ(s.GetString(), "");
    for (int n : {1, 50, 103}) {
        s.SetLength(n);
        EXPECT_EQ(s.GetCapacity(), 104) << n;
    }
    // 104 characters need 105 bytes, which rounds up to 112.
    s.SetLength(104);
    EXPECT_EQ(s.GetCapacity(), 112);
    // Length 0 frees the buffer even though the block size is still 100.
    s.SetLength(0);
    EXPECT_EQ(s.GetCapacity(), 0);

    CTVRString t("abc");
    t.SetBlockSize(20);
    EXPECT_EQ(t.GetCapacity(), 24);
    // A negative block size throws the same -1103 as other range errors, from the setter and from
    // the constructor alike.
    EXPECT_EQ(ThrownCode([&] { t.SetBlockSize(-1); }), -1103);
    EXPECT_EQ(ThrownCode([] { CTVRString bad(-1); }), -1103);
}

TEST(StringAllocation, CopiesStartWithoutBlockSizeAssignmentKeepsTheTargets)
{
    CTVRString big(100);
    big = "abc";
    EXPECT_EQ(big.GetCapacity(), 104);
    // A copy does not inherit the block size: "abc" alone gives 4 bytes, rounded to 8.
    CTVRString copy(big);
    EXPECT_EQ(copy.GetBlockSize(), 0);
    EXPECT_EQ(copy.GetCapacity(), 8);

    CTVRString target(40);
    // Assignment keeps the target's block size of 40, so 41 bytes round to 48.
    target = copy;
    EXPECT_EQ(target.GetBlockSize(), 40);
    EXPECT_EQ(target.GetCapacity(), 48);
    target = CTVRString("moved in");  // a moved value must obey the target's rule too
    EXPECT_EQ(target.GetCapacity(), 48);
    EXPECT_STREQ(target.GetString(), "moved in");

    // Substrings carry the count they took as block size.
    const CTVRString left = CTVRString("abcdefghij").Left(3);
    // Left(3) passes 3 as block size; 3 plus the terminator still rounds to 8.
    EXPECT_EQ(left.GetBlockSize(), 3);
    EXPECT_EQ(left.GetCapacity(), 8);
}

TEST(StringAllocation, FillConstructorAndBytes)
{
    CTVRString fill('z', 10);
    EXPECT_EQ(Bytes(fill), "zzzzzzzzzz");
    // Ten fill characters give a block size of 11, which counts the terminator.
    EXPECT_EQ(fill.GetBlockSize(), 11);
    EXPECT_EQ(ThrownCode([] { CTVRString bad('z', -1); }), -1103);

    const char raw[] = {'a', '\0', 'b'};
    // The count form copies all three bytes, past the embedded NUL.
    CTVRString block(raw, 3);
    EXPECT_EQ(block.GetLength(), 3);
    EXPECT_EQ(Bytes(block), std::string(raw, 3));
    EXPECT_EQ(ThrownCode([&] { CTVRString bad(raw, -1); }), -1103);

    CTVRString s("xy");
    s.AppendBytes(raw, 3);
    EXPECT_EQ(Bytes(s), std::string("xya\0b", 5));
    EXPECT_EQ(ThrownCode([&] { s.AppendBytes(raw, -1); }), -1103);
    // The failed AppendBytes threw before changing anything; the length is still 5.
    EXPECT_EQ(s.GetLength(), 5);
    s.SetBytes("hello", 5);
    EXPECT_EQ(Bytes(s), "hello");
    EXPECT_EQ(ThrownCode([&] { s.SetLength(-2); }), -1103);
}

TEST(StringAllocation, OperationsOnTheirOwnText)
{
    // Appending, inserting and assigning a string's own text must not read a freed buffer.
    CTVRString s("abcdefg");
    s += s;
    EXPECT_EQ(Bytes(s), "abcdefgabcdefg");
    // The pointer addresses the string's own buffer at offset 7, and appending may reallocate that
    // buffer.
    s.Append(s.GetString() + 7);
    EXPECT_EQ(Bytes(s), "abcdefgabcdefgabcdefg");
    s = s.GetString() + 14;
    EXPECT_EQ(Bytes(s), "abcdefg");
    s.Insert(3, s);
    EXPECT_EQ(Bytes(s), "abcabcdefgdefg");
    // Both arguments point into the text being overwritten, and the expected result shows both
    // read the old text.
    s.Format("%s-%s", s.GetString(), s.GetString());
    EXPECT_EQ(Bytes(s), "abcabcdefgdefg-abcabcdefgdefg");
    // Using the string itself as the pattern replaces the whole text once.
    s.Replace(s, CTVRString("x"));
    EXPECT_EQ(Bytes(s), "x");
}

// ---- appending numbers ----

TEST(StringAppend, NumbersAlwaysUseAPoint)
{
    struct Row {
        double value;
        const char* text;
    };
    // The expected texts show how extremes look: large and small magnitudes switch to an uppercase
    // exponent with two digits, infinity is written INF, and 1/3 keeps sixteen digits.
    const Row rows[] = {
        {0.5, "0.5"},    {1e20, "1E+20"},   {1.0 / 3.0, "0.3333333333333333"},  {-2.0, "-2"},
        {1e-5, "1E-05"}, {INFINITY, "INF"}, {123456789012.5, "123456789012.5"},
    };
    // When no comma locale exists these checks still run, under the default locale.
    CommaLocale comma;  // the texts must not change under a comma locale
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CTVRString s;
        s += row.value;
        EXPECT_EQ(Bytes(s), row.text);
    }
    CTVRString f;
    f += 2.5F;
    EXPECT_EQ(Bytes(f), "2.5");
    CTVRString i("n=");
    // INT32_MIN is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
    i += static_cast<std::int32_t>(-2147483647 - 1);
    i += ',';
    i += static_cast<std::int64_t>(9000000000LL);
    EXPECT_EQ(Bytes(i), "n=-2147483648,9000000000");
    CTVRString c;
    // An unsigned char and a NUL are each appended as one byte, and the NUL counts in the length.
    c += static_cast<unsigned char>(0xE4);
    c += '\0';
    EXPECT_EQ(c.GetLength(), 2);
}

TEST(StringAppend, Concatenation)
{
    const CTVRString ab("ab");
    EXPECT_EQ(Bytes(ab + CTVRString("cd")), "abcd");
    EXPECT_EQ(Bytes(ab + 'c'), "abc");
    EXPECT_EQ(Bytes(ab + "cd"), "abcd");
    EXPECT_EQ(Bytes('x' + ab), "xab");
    EXPECT_EQ(Bytes("x" + ab), "xab");
    // A null C text appends nothing.
    EXPECT_EQ(Bytes(ab + static_cast<const char*>(nullptr)), "ab");
    CTVRString chain;
    // Append returns the string itself, so calls chain from left to right.
    chain.Append("a").Append('b').Append(ab);
    EXPECT_EQ(Bytes(chain), "abab");
}

TEST(StringAppend, FromStream)
{
    std::stringstream stream;
    stream << "skip"
           << "this" << 42;
    char skipped[4];
    // Reading four bytes moves the stream past "skip", so AppendStream takes only what remains
    // from the current position.
    stream.read(skipped, 4);
    CTVRString s("<");
    s.AppendStream(stream);
    EXPECT_EQ(Bytes(s), "<this42");
}

// ---- comparison and access ----

TEST(StringCompare, SignedByteOrder)
{
    // A byte above 0x7F is negative as a signed char, so it sorts before 'A'.
    const CTVRString umlaut("\xC4");
    EXPECT_TRUE(umlaut < CTVRString("A"));
    EXPECT_TRUE(umlaut < "A");
    EXPECT_FALSE(CTVRString("A") < umlaut);
    // When one text is a prefix of the other, the shorter sorts first.
    EXPECT_TRUE(CTVRString("ab") < "abc");
    EXPECT_FALSE(CTVRString("abc") < "ab");
    EXPECT_TRUE(CTVRString("b") > "abc");
    EXPECT_TRUE(CTVRString("abc") > CTVRString("ab"));
    EXPECT_FALSE(CTVRString("ab") > CTVRString("ab"));
    EXPECT_TRUE("ab" < CTVRString("abc"));  // a C text on the left compares texts, not pointers
    EXPECT_TRUE("b" > CTVRString("abc"));
    EXPECT_FALSE("\x41" < CTVRString("\xC4"));

    EXPECT_TRUE(CTVRString("abc") == "abc");
    EXPECT_FALSE(CTVRString("abc") == "ABC");
    EXPECT_TRUE(CTVRString() == static_cast<const char*>(nullptr));
    // Comparison covers the full length, so texts that differ only after an embedded NUL are
    // unequal.
    EXPECT_FALSE(CTVRString(std::string_view("a\0b", 3)) == CTVRString(std::string_view("a\0c", 3)));
    EXPECT_TRUE(CTVRString("x") != "y");

    EXPECT_TRUE(CTVRString::LessNoCase(CTVRString("abc"), CTVRString("ABD")));
    // Neither order is less, so LessNoCase treats these two high bytes as equal.
    EXPECT_FALSE(CTVRString::LessNoCase(CTVRString("\xE4"), CTVRString("\xC4")));
    EXPECT_FALSE(CTVRString::LessNoCase(CTVRString("\xC4"), CTVRString("\xE4")));
}

TEST(StringAccess, IndexRange)
{
    CTVRString s("abc");
    EXPECT_EQ(s[0], 'a');
    // An index equal to the length is allowed and reads the terminator.
    EXPECT_EQ(s[3], '\0');
    s[1] = 'X';
    EXPECT_EQ(Bytes(s), "aXc");
    EXPECT_EQ(s[std::size_t{2}], 'c');
    // One past the terminator throws, as do a negative int and a huge size_t index.
    EXPECT_EQ(ThrownCode([&] { s[4]; }), -1103);
    EXPECT_EQ(ThrownCode([&] { s[-1]; }), -1103);
    EXPECT_EQ(ThrownCode([&] { s[static_cast<std::size_t>(-1)]; }), -1103);
    const CTVRString empty;
    // An empty string holds no buffer, so even index 0 throws, unlike index 3 on "abc".
    EXPECT_EQ(ThrownCode([&] { empty[0]; }), -1103);
    EXPECT_EQ(s.GetFirstChar(), 'a');
    EXPECT_EQ(s.GetLastChar(), 'c');
    // GetFirstChar and GetLastChar return '\0' on an empty string instead of throwing.
    EXPECT_EQ(empty.GetFirstChar(), '\0');
    EXPECT_EQ(empty.GetLastChar(), '\0');
}

// ---- search and substrings ----

TEST(StringSearch, StartIndexRules)
{
    const CTVRString s("abcabc");
    // A negative start finds nothing instead of throwing.
    EXPECT_EQ(s.Find(CTVRString("b"), -1), -1);
    EXPECT_EQ(s.Find(CTVRString("bc"), 2), 4);
    // An empty pattern is found at the start index, but not when the start equals the length.
    EXPECT_EQ(s.Find(CTVRString(""), 1), 1);
    EXPECT_EQ(s.Find(CTVRString(""), 6), -1);
    EXPECT_EQ(s.Find(CTVRString("cab")), 2);
    EXPECT_EQ(s.Find(CTVRString("abcabcd")), -1);
    EXPECT_EQ(s.Find('c', 3), 5);
    EXPECT_EQ(s.Find('c', 7), -1);
    EXPECT_EQ(s.Find('c', -1), -1);
    EXPECT_EQ(s.ReverseFind('a'), 3);
    EXPECT_EQ(s.ReverseFind('z'), -1);
    EXPECT_EQ(s.CountChar('b'), 2);
}

TEST(StringSubstrings, RangesAndThrows)
{
    const CTVRString s("abc");
    const CTVRString empty;
    // Left, Right and Mid cut counts that run past the end down to what exists.
    EXPECT_EQ(Bytes(s.Left(10)), "abc");
    EXPECT_EQ(Bytes(s.Left(2)), "ab");
    EXPECT_EQ(Bytes(s.Right(2)), "bc");
    EXPECT_EQ(Bytes(s.Right(10)), "abc");
    EXPECT_EQ(Bytes(s.Mid(1, 10)), "bc");
    EXPECT_EQ(Bytes(s.Mid(1, 1)), "b");
    // The one-argument Mid returns empty for a start past the end, while Mid(3, 1) in the table
    // below throws.
    EXPECT_EQ(Bytes(s.Mid(5)), "");
    EXPECT_EQ(Bytes(s.Mid(1)), "bc");
    EXPECT_EQ(Bytes(s.MidStrict(2)), "c");
    EXPECT_EQ(Bytes(empty.Mid(0, 3)), "");
    EXPECT_EQ(Bytes(empty.MidStrict(0)), "");

    struct Throw {
        const char* name;
        std::function<void()> call;
    };
    // Each row names the call so a failing row can be identified in the trace.
    const Throw throws[] = {
        {"Left(-1)", [&] { s.Left(-1); }},
        {"Right(-1)", [&] { s.Right(-1); }},
        {"Mid(3, 1)", [&] { s.Mid(3, 1); }},
        {"Mid(-1, 1)", [&] { s.Mid(-1, 1); }},
        {"Mid(0, -1)", [&] { s.Mid(0, -1); }},
        {"Mid(-1)", [&] { s.Mid(-1); }},
        {"MidStrict(3)", [&] { s.MidStrict(3); }},
        {"empty Mid(1, 0)", [&] { empty.Mid(1, 0); }},
        {"empty MidStrict(1)", [&] { empty.MidStrict(1); }},
    };
    for (const Throw& row : throws) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ThrownCode(row.call), -1103);
    }
}

// ---- editing ----

TEST(StringEdit, InsertAndDelete)
{
    CTVRString s("abc");
    // Insert returns the new length; an index equal to the length appends.
    EXPECT_EQ(s.Insert(3, CTVRString("de")), 5);
    EXPECT_EQ(s.Insert(0, '>'), 6);
    EXPECT_EQ(Bytes(s), ">abcde");
    EXPECT_EQ(s.Insert(2, CTVRString()), 6);
    // An index beyond the length throws and leaves the text unchanged.
    EXPECT_EQ(ThrownCode([&] { s.Insert(7, 'x'); }), -1103);
    EXPECT_EQ(ThrownCode([&] { s.Insert(-1, CTVRString("x")); }), -1103);
    EXPECT_EQ(Bytes(s), ">abcde");

    CTVRString t("abc");
    EXPECT_EQ(t.Delete(1, 5), 3);  // beyond the end: nothing, and no throw
    EXPECT_EQ(ThrownCode([&] { t.Delete(-1, 2); }), -1103);
    EXPECT_EQ(t.Delete(1, 1), 2);
    EXPECT_EQ(Bytes(t), "ac");
    // A negative count deletes nothing and returns the current length.
    EXPECT_EQ(t.Delete(0, -1), 2);

    CTVRString u("abcdef");
    EXPECT_EQ(u.Truncate(10), 6);
    // Truncate to more than the length, or to a negative length, changes nothing.
    EXPECT_EQ(u.Truncate(-1), 6);
    EXPECT_EQ(u.Truncate(2), 2);
    EXPECT_EQ(Bytes(u), "ab");
    u.RemoveLast();
    u.RemoveLast();
    // A third RemoveLast on an already empty string does not throw.
    u.RemoveLast();
    EXPECT_TRUE(u.IsEmpty());
}

TEST(StringEdit, ReplaceAndRemove)
{
    CTVRString s("aba");
    // Replace returns the number of occurrences it replaced.
    EXPECT_EQ(s.Replace(CTVRString("a"), CTVRString("aa")), 2);
    EXPECT_EQ(Bytes(s), "aabaa");
    EXPECT_EQ(s.Replace(CTVRString("aa"), CTVRString()), 2);
    EXPECT_EQ(Bytes(s), "b");
    // An empty pattern replaces nothing.
    EXPECT_EQ(s.Replace(CTVRString(""), CTVRString("x")), 0);
    CTVRString empty;
    EXPECT_EQ(empty.Replace(CTVRString("a"), CTVRString("x")), 0);
    // Occurrences are taken left to right, never overlapping, and never found in what was put in.
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        std::int32_t count;
        const char* result;
    } cases[] = {
        {"aaaa", "aa", "b", 2, "bb"},        {"aaa", "aa", "b", 1, "ba"}, {"ab", "b", "bb", 1, "abb"},
        {"xabx", "ab", "", 1, "xx"},         {"ab", "abc", "x", 0, "ab"}, {"abab", "ab", "ab", 2, "abab"},
        {"JANUAR", "JAN", "01", 1, "01UAR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CTVRString text(c.text);
        EXPECT_EQ(text.Replace(CTVRString(c.from), CTVRString(c.to)), c.count);
        EXPECT_EQ(Bytes(text), c.result);
    }
    std::string many;
    for (int i = 0; i < 20000; ++i) many += "JAN-";
    CTVRString months{std::string_view(many)};
    // The result length of 60000 shows that each of the 20000 occurrences was replaced once.
    EXPECT_EQ(months.Replace(CTVRString("JAN"), CTVRString("01")), 20000);
    EXPECT_EQ(months.GetLength(), 20000 * 3);
    EXPECT_EQ(Bytes(months).substr(0, 9), "01-01-01-");

    CTVRString t("a.b.c");
    EXPECT_EQ(t.Replace('.', ','), 2);
    EXPECT_EQ(Bytes(t), "a,b,c");
    EXPECT_EQ(t.Remove(','), 2);
    EXPECT_EQ(Bytes(t), "abc");
    // After removing the commas, 3 characters fit in a capacity of 8 again.
    EXPECT_EQ(t.GetCapacity(), 8);

    CTVRString p("abc");
    EXPECT_EQ(Bytes(p.PadOrCut(5, '*')), "abc**");
    EXPECT_EQ(Bytes(p.PadOrCut(2)), "ab");
    // PadOrCut changes the string in place and returns it.
    EXPECT_EQ(Bytes(p), "ab");
}

TEST(StringEdit, TrimUnquoteAndCase)
{
    CTVRString s(" \t x y \r\n");
    s.Trim();
    EXPECT_EQ(Bytes(s), "x y");
    CTVRString l("  a ");
    l.TrimLeft();
    EXPECT_EQ(Bytes(l), "a ");
    l.TrimRight();
    EXPECT_EQ(Bytes(l), "a");
    CTVRString z("00120");
    z.TrimLeft('0');
    EXPECT_EQ(Bytes(z), "120");
    z.TrimRight('0');
    EXPECT_EQ(Bytes(z), "12");

    CTVRString q("\"quoted\"");
    EXPECT_EQ(Bytes(q.Unquote()), "quoted");
    CTVRString half("\"half");
    // A missing closing quote still removes the opening one; a lone quote leaves an empty text.
    EXPECT_EQ(Bytes(half.Unquote()), "half");
    CTVRString lone("\"");
    EXPECT_EQ(Bytes(lone.Unquote()), "");

    CTVRString word(
        "stra\xDF"
        "e \xE4\xF6\xFC \xE9");
    word.MakeUpper();
    EXPECT_EQ(Bytes(word),
              "STRA\xDF"
              "E \xC4\xD6\xDC \xE9");  // ß and é stay
    word.MakeLower();
    EXPECT_EQ(Bytes(word),
              "stra\xDF"
              "e \xE4\xF6\xFC \xE9");
}

// ---- number texts ----

TEST(StringNumberText, FixedInt)
{
    CommaLocale comma;
    // The separator argument picks the decimal character; without it a point is used even under
    // the comma locale.
    EXPECT_EQ(Bytes(CTVRString::FormatFixed(1234.5, 2, ',')), "1234,50");
    EXPECT_EQ(Bytes(CTVRString::FormatFixed(1234.5, 2)), "1234.50");
    // -0.125 rounded to no decimals keeps its sign: "-0".
    EXPECT_EQ(Bytes(CTVRString::FormatFixed(-0.125, 0)), "-0");
    // A negative decimal count gives no decimals and no separator.
    EXPECT_EQ(Bytes(CTVRString::FormatFixed(2.5, -3)), "2");
    CTVRString out;
    CTVRString::FormatFixed(out, 15.0, 1, '.');
    EXPECT_EQ(Bytes(out), "15.0");
    EXPECT_EQ(Bytes(CTVRString::FormatFixedGrouped(-1234567.891, 2, '.', ',')), "-1,234,567.89");
    EXPECT_EQ(Bytes(CTVRString::FormatFixedGrouped(123.0, 0, '.', ',')), "123");
    // Three integer digits take no group separator; the sign comes before the first group.
    EXPECT_EQ(Bytes(CTVRString::FormatFixedGrouped(-123.0, 1, ',', '.')), "-123,0");
    EXPECT_EQ(Bytes(CTVRString::FormatFixedGrouped(1234.0, 1, ',', '.')), "1.234,0");

    // Decimals beyond the 399-character text are cut, never written past the buffer.
    const CTVRString huge = CTVRString::FormatFixed(1e308, 1000);
    EXPECT_LE(huge.GetLength(), 399);
    EXPECT_EQ(huge.Left(4), "1000");
    // 0.5 with 1000 decimals is cut to exactly 399 characters.
    EXPECT_EQ(CTVRString::FormatFixed(0.5, 1000).GetLength(), 399);
}

TEST(StringNumberText, IntAndHexPadding)
{
    struct Row {
        std::int32_t value;
        std::int32_t width;
        char pad;
        const char* text;
    };
    // The pad character also picks the layout: '-' pads blanks on the right, '+' adds a plus sign
    // after blank padding, '0' comes after a minus sign, and a width of 40 yields only 15
    // characters.
    const Row rows[] = {
        {7, 3, '0', "007"},
        {7, 3, ' ', "  7"},
        {2026, 4, ' ', "2026"},
        {12, 2, ' ', "12"},
        {7, 3, '-', "7  "},
        {-7, 4, '0', "-007"},
        {7, 0, '0', "7"},
        {7, 3, '+', " +7"},
        {7, 3, '*', "**7"},
        {7, 40, '0', "000000000000007"},
        {-2147483647 - 1, 0, ' ', "-2147483648"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Bytes(CTVRString::FormatInt(row.value, row.width, row.pad)), row.text);
    }
    EXPECT_EQ(Bytes(CTVRString::FormatHex(255)), "FF");
    EXPECT_EQ(Bytes(CTVRString::FormatHex(255, 4, '0')), "00FF");
    // Hex digits are uppercase and are padded on the left to the width.
    EXPECT_EQ(Bytes(CTVRString::FormatHex(0xDEADBEEF, 10, ' ')), "  DEADBEEF");
    EXPECT_EQ(Bytes(CTVRString::FormatHex8(0x1A)), "0000001A");
}

TEST(StringNumberText, FormatGrowsAndIgnoresTheLocale)
{
    CTVRString s("old");
    const std::string long5000(5000, 'q');
    // A 5000-character result grows the buffer as far as needed.
    s.Format("%s", long5000.c_str());
    EXPECT_EQ(Bytes(s), long5000);
    s.Format("%s%d", long5000.c_str(), 12);
    EXPECT_EQ(s.GetLength(), 5002);
    s.Format("%s", "");
    EXPECT_TRUE(s.IsEmpty());
    // An empty Format result frees the buffer like any other way of emptying.
    EXPECT_EQ(s.GetCapacity(), 0);
    s.Format("%d|%5.2f|%s", 42, 3.14159, "x");
    EXPECT_EQ(Bytes(s), "42| 3.14|x");

    CommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no comma-decimal locale installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // Confirms the locale is really active, so the point in the results below proves that Format
    // ignores it.
    ASSERT_STREQ(probe, "1,5");  // the locale really is active on this thread
    s.Format("%.2f", 2.25);
    EXPECT_EQ(Bytes(s), "2.25");
    EXPECT_DOUBLE_EQ(CTVRString("3.5").ToDouble(), 3.5);
    EXPECT_FLOAT_EQ(CTVRString("3.5").ToFloat(), 3.5F);
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");  // and it is restored after Format
}

// ---- number parsing ----

TEST(StringParse, DoubleAndFloat)
{
    struct Row {
        const char* text;
        bool comma;
        double value;
    };
    // With the comma flag off, parsing stops at ','. Leading blanks are skipped, trailing text is
    // ignored, overflow gives HUGE_VAL, and text with no number gives 0.
    const Row rows[] = {
        {"3,5", false, 3.0}, {"3,5", true, 3.5},         {"  -1.25e2x", false, -125.0}, {"", false, 0.0},
        {"abc", false, 0.0}, {"1e400", false, HUGE_VAL}, {"\t+.5", false, 0.5},         {"7", true, 7.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_DOUBLE_EQ(CTVRString(row.text).ToDouble(row.comma), row.value);
    }
    EXPECT_FLOAT_EQ(CTVRString("2,25").ToFloat(true), 2.25F);
    EXPECT_FLOAT_EQ(CTVRString("x").ToFloat(), 0.0F);
}

TEST(StringParse, IntegersSaturate)
{
    struct Row {
        const char* text;
        std::int16_t asShort;
        std::int32_t asLong;
        std::int64_t asInt64;
    };
    // Values out of range clamp to the limits of each type instead of wrapping; text that starts
    // with no number gives 0.
    const Row rows[] = {
        {"", 0, 0, 0},
        {"12abc", 12, 12, 12},
        {"  -42", -42, -42, -42},
        {"+7", 7, 7, 7},
        {"x1", 0, 0, 0},
        {"70000", 32767, 70000, 70000},
        {"-70000", -32768, -70000, -70000},
        {"99999999999", 32767, 2147483647, 99999999999LL},
        {"-2147483648", -32768, -2147483647 - 1, -2147483648LL},
        {"123456789012345678901234567890", 32767, 2147483647, INT64_MAX},
        {"-123456789012345678901234567890", -32768, -2147483647 - 1, INT64_MIN},
        {"-9223372036854775808", -32768, -2147483647 - 1, INT64_MIN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const CTVRString s(row.text);
        EXPECT_EQ(s.ToShort(), row.asShort);
        EXPECT_EQ(s.ToLong(), row.asLong);
        EXPECT_EQ(s.ToInt64(), row.asInt64);
    }
    EXPECT_EQ(CTVRString("ff").ToULongHex(), 0xFFu);
    // A 0x prefix is accepted and reading stops at the first non-hex character.
    EXPECT_EQ(CTVRString(" 0x1aG").ToULongHex(), 0x1Au);
    // "-1" reads as all ones, and too many digits clamp to 0xFFFFFFFF.
    EXPECT_EQ(CTVRString("-1").ToULongHex(), 0xFFFFFFFFu);
    EXPECT_EQ(CTVRString("123456789ABCDEF").ToULongHex(), 0xFFFFFFFFu);
    EXPECT_EQ(CTVRString("zz").ToULongHex(), 0u);
}

TEST(StringParse, WholeTextTests)
{
    EXPECT_TRUE(CTVRString("-12.5").IsNumber());
    EXPECT_FALSE(CTVRString("1-2").IsNumber());
    EXPECT_FALSE(CTVRString("1,5").IsNumber());
    EXPECT_TRUE(CTVRString("1,5").IsNumber(true));
    // IsNumber checks only the characters: empty text and ".." pass, while a minus past the start
    // fails.
    EXPECT_TRUE(CTVRString("").IsNumber());
    EXPECT_TRUE(CTVRString("..").IsNumber());

    EXPECT_TRUE(CTVRString("0123").IsDigits());
    EXPECT_TRUE(CTVRString("").IsDigits());
    EXPECT_FALSE(CTVRString("-1").IsDigits());

    struct Row {
        const char* text;
        bool integer;
    };
    // The rows fit a limit of ten characters: the eleven-character "-1234567890" fails. A lone "+"
    // passes and empty text fails.
    const Row rows[] = {
        {"-123456789", true}, {"-1234567890", false}, {"1234567890", true}, {"+", true},
        {"", false},          {"12a", false},         {"1+2", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(CTVRString(row.text).IsInteger(), row.integer);
    }

    EXPECT_TRUE(CTVRString("   ").IsBlank());
    EXPECT_TRUE(CTVRString("").IsBlank());
    // Only spaces count as blank; a tab makes a text not blank.
    EXPECT_FALSE(CTVRString(" \t").IsBlank());
    // IsNotZero compares the text, not the value: only "0" is false, while "0.0" and "" are true.
    EXPECT_FALSE(CTVRString("0").IsNotZero());
    EXPECT_TRUE(CTVRString("0.0").IsNotZero());
    EXPECT_TRUE(CTVRString("").IsNotZero());
}
