/*
 * Checks how CTVRVariable and CTVRVariables convert, find, change, copy and scramble values, and
 * pins the storage constants that scrambled files depend on. Each test fills a list or builds one
 * variable through the typed setters, then reads it back and checks both the output and the return
 * code. A list entry is identified by its name plus its hidden flag, so one name can be held once
 * visible and once hidden. Grouped names join the group and the value name with the 0x1D byte.
 */
#include "foundation/variable.h"

#include "foundation/storage_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Copies exactly GetLength bytes, so embedded NUL and 0xFF bytes take part in the comparisons.
std::string Bytes(const CTVRString& s)
{
    return std::string(s.GetString(), static_cast<std::size_t>(s.GetLength()));
}

TEST(VariableConversion, NumbersFromStoredTypes)
{
    // Expected integer readings of one variable, one column per getter.
    struct Row {
        const char* label;
        CTVRVariable variable;
        std::int32_t int32;
        std::int16_t int16;
        std::int64_t int64;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Doubles round half away from zero and saturate for AsInt32 and AsInt64. AsInt16 expects the
    // low 16 bits of the saturated 32-bit result: 70000 is 0x11170, giving 0x1170 = 4464; 3e9
    // saturates to 0x7FFFFFFF, giving -1; 2147483646 is 0x7FFFFFFE, giving -2. A stored int64 is
    // cut to its low 32 bits rather than saturated (0x100000005 gives 5). Texts give their leading
    // digits, and times and empty variables give 0.
    const std::vector<Row> rows = {
        {"2.5", CTVRVariable("v", 2.5), 3, 3, 3},
        {"-2.5", CTVRVariable("v", -2.5), -3, -3, -3},
        {"2.4999", CTVRVariable("v", 2.4999), 2, 2, 2},
        {"3e9", CTVRVariable("v", 3e9), 2147483647, -1, 3000000000LL},
        {"-3e9", CTVRVariable("v", -3e9), -2147483647 - 1, 0, -3000000000LL},
        {"2147483646.4", CTVRVariable("v", 2147483646.4), 2147483646, -2, 2147483646},
        {"70000.4", CTVRVariable("v", 70000.4), 70000, 4464, 70000},
        {"9.2e18", CTVRVariable("v", 9.2e18), 2147483647, -1, 9200000000000000000LL},
        {"-2^53", CTVRVariable("v", -9007199254740992.0), -2147483647 - 1, 0, -9007199254740992LL},
        {"NaN", CTVRVariable("v", nan), 0, 0, 0},
        {"int64 0x1'0000'0005", CTVRVariable("v", std::int64_t{0x100000005}), 5, 5, 0x100000005},
        {"int16 -2", CTVRVariable("v", std::int16_t{-2}), -2, -2, -2},
        {"text 12abc", CTVRVariable("v", "12abc"), 12, 12, 12},
        {"text empty", CTVRVariable("v", ""), 0, 0, 0},
        {"text x", CTVRVariable("v", "x"), 0, 0, 0},
        {"time", CTVRVariable("v", CTVRTime(45000.5)), 0, 0, 0},
        {"none", CTVRVariable(), 0, 0, 0},
    };
    for (const Row& row : rows) {
        // Names the failing row, since every row runs the same three checks.
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.variable.AsInt32(), row.int32);
        EXPECT_EQ(row.variable.AsInt16(), row.int16);
        EXPECT_EQ(row.variable.AsInt64(), row.int64);
    }
}

TEST(VariableConversion, TextsAndTruthValues)
{
    // Every entry here is visible. The getters convert from the stored type instead of failing on
    // a type mismatch.
    CTVRVariables list;
    list.SetString("empty", "");
    list.SetString("zero", "0");
    list.SetString("zerozero", "00");
    list.SetString("comma", "1,5");
    list.SetString("colour", "4294967295");
    list.SetDouble("tenth", 0.1);
    list.SetBool("yes", true);
    list.SetInt64("big", -9000000000LL);
    list.SetDouble("huge", 1e20);

    bool flag = false;
    // The truth value of a text is false only for exactly "0": the empty text and "00" both read
    // as true.
    list.GetBool("empty", flag);
    EXPECT_TRUE(flag);
    list.GetBool("zero", flag);
    EXPECT_FALSE(flag);
    list.GetBool("zerozero", flag);
    EXPECT_TRUE(flag);

    double value = 0;
    list.GetDouble("comma", value);
    EXPECT_EQ(value, 1.0);  // the comma ends the number

    std::uint32_t colour = 0;
    // The text goes through a conversion wide enough for all ten digits: 4294967295 reads back as
    // 0xFFFFFFFF, not as a saturated signed value.
    list.GetUInt32("colour", colour);
    EXPECT_EQ(colour, 0xFFFFFFFFu);

    CTVRString text;
    // Texts made from numbers use the shortest form (0.1 gives "0.1"), true gives "1", and very
    // large doubles use exponent notation with a capital E and a sign.
    list.GetText("tenth", text);
    EXPECT_EQ(Bytes(text), "0.1");
    list.GetText("yes", text);
    EXPECT_EQ(Bytes(text), "1");
    list.GetText("big", text);
    EXPECT_EQ(Bytes(text), "-9000000000");
    list.GetText("huge", text);
    EXPECT_EQ(Bytes(text), "1E+20");

    std::uint8_t byte = 0;
    list.SetDouble("byte", 300.6);
    // 300.6 rounds to 301 and keeps its low 8 bits, giving 45.
    list.GetByte("byte", byte);
    EXPECT_EQ(byte, 301 & 0xFF);

    // A large whole number kept as a double reads back as that number, not one above it.
    std::int64_t whole = 0;
    list.SetDouble("large", 9.2e18);
    list.GetInt64("large", whole);
    EXPECT_EQ(whole, 9200000000000000000LL);
}

TEST(VariableConversion, PreciseTimeAddsTheFraction)
{
    CTVRVariables list;
    // Both setters receive the same value; only the precise one keeps the second argument, which
    // is read back as seconds added to the days (0.5 / 86400 days).
    const CTVRTime time(45000.25, 0.5);
    list.SetPreciseTime("precise", time);
    list.SetTime("plain", time);
    double precise = 0, plain = 0;
    list.GetDouble("precise", precise);
    list.GetDouble("plain", plain);
    EXPECT_DOUBLE_EQ(plain, time.days);
    EXPECT_DOUBLE_EQ(precise, time.days + 0.5 / 86400.0);
    bool flag = true;
    // A time converted to a truth value reads as false, although its days are not zero.
    list.GetBool("plain", flag);
    EXPECT_FALSE(flag);
}

TEST(RoundToInt64, HalvesAwayFromZeroAndSaturates)
{
    struct Row {
        double x;
        std::int64_t expected;
    };
    // 0.49999999999999994 is the largest double below 0.5, where adding 0.5 and truncating would
    // give 1. Values around 2^52 (4503599627370496) check the halves that are still representable.
    // 9223372036854774784 is the largest double below 2^63, and 2^63 itself saturates to
    // INT64_MAX. -2^63 maps exactly to INT64_MIN, and NaN maps to 0.
    const std::vector<Row> rows = {
        {2.5, 3},
        {-2.5, -3},
        {0.49999999999999994, 0},
        {-0.5, -1},
        {4503599627370497.0, 4503599627370497LL},
        {4503599627370495.5, 4503599627370496LL},
        {-4503599627370495.5, -4503599627370496LL},
        {9007199254740992.0, 9007199254740992LL},
        {9007199254740994.0, 9007199254740994LL},
        {9.2e18, 9200000000000000000LL},
        {-9.2e18, -9200000000000000000LL},
        {9223372036854774784.0, 9223372036854774784LL},
        {-9223372036854774784.0, -9223372036854774784LL},
        {9.3e18, INT64_MAX},
        {9223372036854775808.0, INT64_MAX},
        {-9223372036854775808.0, INT64_MIN},
        {-1e19, INT64_MIN},
        {std::numeric_limits<double>::infinity(), INT64_MAX},
        {-std::numeric_limits<double>::infinity(), INT64_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(RoundToInt64(row.x), row.expected);
    }
}

TEST(VariableList, SettersNeverChangeTheType)
{
    CTVRVariables list;
    // The setters return the index of the entry they wrote, 0 for the first one.
    ASSERT_EQ(list.SetString("Name", "text"), 0);
    // The existing text entry keeps its type and value; the setter reports the mismatch instead of
    // replacing it.
    EXPECT_EQ(list.SetInt32("Name", 5), TVR_VAR_WRONG_TYPE);
    CTVRString text;
    EXPECT_EQ(list.GetString("Name", text), 0);
    EXPECT_EQ(Bytes(text), "text");
    EXPECT_EQ(list.SetString("Name", "other"), 0);
    EXPECT_EQ(list.GetCount(), 1);

    // A hidden entry of the same name is a different entry.
    EXPECT_EQ(list.SetInt32("Name", 5, true), 1);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetCount(false), 1);

    // Add of the same type updates the value, of another type fails.
    list.SetBool("Flag", false);
    // Add returns the index of the existing same-named entry when the types match.
    EXPECT_EQ(list.Add(CTVRVariable("Flag", true)), 2);
    EXPECT_EQ(list.GetAt(2)->GetType(), VAR_BOOL);
    EXPECT_TRUE(list.GetAt(2)->AsBool());
    EXPECT_EQ(list.Add(CTVRVariable("Flag", 2.0)), TVR_VAR_WRONG_TYPE);
    // Out-of-range indexes on either side give a null pointer rather than an entry.
    EXPECT_EQ(list.GetAt(3), nullptr);
    EXPECT_EQ(list.GetAt(-1), nullptr);
}

TEST(VariableList, GettersTouchTheOutputOnlyAsDocumented)
{
    CTVRVariables list;
    list.SetDouble("d", 1.5);
    std::int32_t value = 77;
    // Without a default, a missing name leaves the output untouched. With a default, the default
    // is written and the not-found code is still returned.
    EXPECT_EQ(list.GetInt32("missing", value), TVR_VAR_NOT_FOUND);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(list.GetInt32("missing", value, 9), TVR_VAR_NOT_FOUND);
    EXPECT_EQ(value, 9);

    CTVRString text("keep");
    // A stored type that cannot give a string leaves the output alone, even when a default is
    // passed.
    EXPECT_EQ(list.GetString("d", text, "default"), TVR_VAR_WRONG_TYPE);
    EXPECT_EQ(Bytes(text), "keep");
    EXPECT_EQ(list.GetString("missing", text, "default"), TVR_VAR_NOT_FOUND);
    EXPECT_EQ(Bytes(text), "default");

    double exact = 0;
    // The Exact getters accept only their own type, except that GetBoolExact also accepts an int32
    // and reads 4 as true.
    EXPECT_EQ(list.GetDoubleExact("d", exact), 0);
    EXPECT_EQ(exact, 1.5);
    bool flag = false;
    EXPECT_EQ(list.GetBoolExact("d", flag), TVR_VAR_WRONG_TYPE);
    list.SetInt32("i", 4);
    EXPECT_GE(list.GetBoolExact("i", flag), 0);
    EXPECT_TRUE(flag);
    CTVRTime time;
    EXPECT_EQ(list.GetTime("d", time), TVR_VAR_WRONG_TYPE);
}

TEST(VariableList, TitleCommentAndProductInfo)
{
    CTVRVariables list;
    // The title set here is hidden. The visible int32 "Title" is skipped because only text entries
    // count as titles.
    list.SetTitle("hidden title");
    list.SetInt32("Title", 3);  // visible, but not a text: passed over
    CTVRString title;
    ASSERT_TRUE(list.GetTitle(title));
    EXPECT_EQ(Bytes(title), "hidden title");
    // The visible text "Titel" is taken and "TITEL" is not. Passing true asks for the hidden title
    // instead.
    list.SetString("TITEL", "upper");
    list.SetString("Titel", "visible");
    ASSERT_TRUE(list.GetTitle(title));
    EXPECT_EQ(Bytes(title), "visible");
    ASSERT_TRUE(list.GetTitle(title, true));
    EXPECT_EQ(Bytes(title), "hidden title");
    EXPECT_TRUE(list.HasTitle());

    EXPECT_FALSE(list.HasComment());
    // HasComment and GetComment look only at the hidden comment, so the visible one set first does
    // not count.
    list.SetComment("visible comment", false);
    EXPECT_FALSE(list.HasComment());
    list.SetComment("note", true);
    CTVRString comment;
    ASSERT_TRUE(list.GetComment(comment));
    EXPECT_EQ(Bytes(comment), "note");

    // GetProductInfo reads only hidden text entries: the hidden int32 "Product" gives an empty
    // text, and the visible "License-Company" is ignored. Null pointers skip their fields.
    list.SetString("License-Name", "Jane", true);
    list.SetString("License-Company", "visible only");
    list.SetInt32("Product", 7, true);
    CTVRString product("x"), name, company("x");
    list.GetProductInfo(&product, &name, &company);
    EXPECT_EQ(Bytes(product), "");  // not a text
    EXPECT_EQ(Bytes(name), "Jane");
    EXPECT_EQ(Bytes(company), "");  // only the hidden entry counts
    list.GetProductInfo(nullptr, nullptr, nullptr);
}

TEST(VariableList, RemovalsAndSearches)
{
    CTVRVariables list;
    // Both "Title" entries exist: the hidden one first at index 0, then the visible one. "GH" is a
    // separate group from "G".
    list.SetString("Title", "a", true);
    list.SetString("Title", "b", false);
    list.SetString("G\x1Dx", "1");
    list.SetString("G\x1Dy", "2", true);
    list.SetString("GH\x1Dz", "3");
    list.SetInt32("n", 1);

    EXPECT_TRUE(list.ContainsNamePart("H\x1D"));
    // With true only hidden names are searched, and the only name containing "H\x1D" is visible.
    EXPECT_FALSE(list.ContainsNamePart("H\x1D", true));
    EXPECT_EQ(Bytes(list.FindNameByValue("2")), "G\x1Dy");
    EXPECT_EQ(list.FindAnyIndex("Title"), 0);

    // Remove takes the first entry of that name in list order, here the hidden one. Find's second
    // argument chooses which flag to look for.
    EXPECT_EQ(list.Remove("Title"), 0);  // only the first in list order
    ASSERT_NE(list.Find("Title", false), nullptr);
    EXPECT_EQ(list.Find("Title", true), nullptr);
    EXPECT_EQ(list.Remove("absent"), TVR_VAR_NOT_FOUND);

    // Removes hidden and visible members whose group is exactly "G"; "GH\x1Dz" is a different
    // group and stays.
    list.RemoveGroup("G");
    EXPECT_FALSE(list.Exists("G\x1Dx"));
    EXPECT_FALSE(list.Exists("G\x1Dy", true));
    EXPECT_TRUE(list.ExistsVisible("GH\x1Dz"));

    list.SetString("n", "hidden n", true);
    // Removes both the visible int32 and the hidden text named "n", which leaves the visible
    // "Title" and "GH\x1Dz".
    list.RemoveAllNamed("n");
    EXPECT_EQ(list.FindAnyIndex("n"), TVR_VAR_NOT_FOUND);
    EXPECT_EQ(list.GetCount(), 2);

    // By index: exactly that entry, while Remove would take the first of the name, hidden or not.
    list.SetString("Title", "hidden", true);
    const std::int32_t visible = list.FindIndex("Title", false);
    ASSERT_GE(visible, 0);
    // RemoveAt rejects indexes outside [0, GetCount()).
    EXPECT_EQ(list.RemoveAt(list.GetCount()), TVR_VAR_NOT_FOUND);
    EXPECT_EQ(list.RemoveAt(-1), TVR_VAR_NOT_FOUND);
    EXPECT_EQ(list.RemoveAt(visible), 0);
    EXPECT_EQ(list.Find("Title", false), nullptr);
    EXPECT_NE(list.Find("Title", true), nullptr);
}

TEST(VariableList, CopiesSortAndEquality)
{
    CTVRVariables list;
    list.SetListName("settings");
    list.SetString("b", "1");
    // The 0xC4 byte is negative as a signed char, so it compares below every ASCII letter.
    list.SetString("\xC4", "umlaut");  // bytes compare signed: sorts before ASCII
    list.SetString("a", "first");
    list.SetString("a", "second", true);
    list.SetString("ab", "x");

    // The copy constructor takes the list name and deep copies the entries: changing an entry of
    // the copy makes the lists unequal.
    CTVRVariables copy(list);
    EXPECT_EQ(Bytes(copy.GetListName()), "settings");
    EXPECT_TRUE(copy == list);
    copy.GetAt(0)->SetString("changed");
    EXPECT_FALSE(copy == list);

    CTVRVariables other;
    other.SetListName("other");
    // Copy replaces the entries but keeps the target's own list name, and equality does not
    // compare list names.
    other.Copy(list);
    EXPECT_EQ(Bytes(other.GetListName()), "other");
    EXPECT_TRUE(other == list);

    // Sorting orders by name bytes. The expected order lists the visible "a" before its hidden
    // twin, and a trailing star marks hidden entries.
    list.SortByName();
    std::vector<std::string> order;
    for (std::int32_t i = 0; i < list.GetCount(); ++i)
        order.push_back(Bytes(list.GetAt(i)->GetName()) + (list.GetAt(i)->IsHidden() ? "*" : ""));
    EXPECT_EQ(order, (std::vector<std::string>{"\xC4", "a", "a*", "ab", "b"}));

    CTVRVariable nan1("x", std::numeric_limits<double>::quiet_NaN());
    // Equality compares stored values with ==, so a variable holding NaN is unequal even to
    // itself.
    EXPECT_FALSE(nan1 == nan1);
}

TEST(VariableList, SetFromLinesAndMatchesLines)
{
    // "[A]" opens group A, so "x=1" becomes the visible entry "A\x1Dx". "=2" has no name and "y"
    // has no "=", so neither adds an entry. Reading stops before "z=3", leaving a single entry.
    const char* lines[] = {"[A]", "x=1", "=2", "y", "end", "z=3", nullptr};
    CTVRVariables list;
    list.SetFromLines(lines);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(Bytes(list.GetAt(0)->GetName()), "A\x1Dx");
    EXPECT_EQ(Bytes(list.GetAt(0)->GetStringValue()), "1");
    EXPECT_FALSE(list.GetAt(0)->IsHidden());
    EXPECT_TRUE(list.MatchesLines(lines));

    // Without a section the name gets an empty group, so a separator comes first. Only the first
    // "=" splits name from value. The empty line ends the reading.
    const char* noSection[] = {"k=v=w", "", "ignored=1", nullptr};
    list.SetFromLines(noSection);
    CTVRString value;
    EXPECT_GE(list.GetString("\x1Dk", value), 0);
    EXPECT_EQ(Bytes(value), "v=w");

    const char* differs[] = {"[A]", "x=2", nullptr};
    // The lines match only if every named entry exists with the same value; a changed value or an
    // absent section both fail.
    EXPECT_FALSE(list.MatchesLines(differs));
    const char* missing[] = {"[B]", "x=1", nullptr};
    EXPECT_FALSE(list.MatchesLines(missing));
}

// ---- storage scrambling ----

TEST(VariableScramble, RoundTripsInBothModes)
{
    // The names include a non-ASCII byte, a one-byte name and an embedded NUL. The texts include
    // an empty one and 300 bytes of 0xFF, so no byte value or length is treated specially.
    const std::vector<std::string> names = {"Title", "\xE4nderung", "x", std::string("N\0ul", 4)};
    const std::vector<std::string> texts = {"", "A recording's comment", std::string(300, '\xFF')};
    // Mode 0 is looped over too, and it must also change the name and round-trip.
    for (std::int16_t mode : {1, 2, 0}) {
        for (bool keepName : {false, true}) {
            for (const std::string& name : names) {
                for (const std::string& text : texts) {
                    SCOPED_TRACE(testing::Message() << "mode " << mode << " keep " << keepName << " name "
                                                    << name.size() << " text " << text.size());
                    const CTVRString plainName(name.data(), static_cast<std::int32_t>(name.size()));
                    const CTVRString plainText(text.data(), static_cast<std::int32_t>(text.size()));
                    // The third argument makes the variable hidden; only hidden variables are
                    // scrambled.
                    CTVRVariable v(plainName, plainText, true);
                    v.Scramble(mode, keepName);
                    // Scrambling keeps every length, so scrambled values fit where the plain ones
                    // were stored.
                    EXPECT_EQ(v.GetName().GetLength(), plainName.GetLength());
                    EXPECT_EQ(v.GetStringValue().GetLength(), plainText.GetLength());
                    if (keepName) {
                        EXPECT_EQ(Bytes(v.GetName()), name);
                    } else {
                        EXPECT_NE(Bytes(v.GetName()), name);
                    }
                    // Short texts are not required to change: they may come out with the same
                    // bytes by chance.
                    if (text.size() > 10) {
                        EXPECT_NE(Bytes(v.GetStringValue()), text);
                    }
                    // Unscramble must be called with the same mode and keepName as Scramble to
                    // restore the bytes.
                    v.Unscramble(mode, keepName);
                    EXPECT_EQ(Bytes(v.GetName()), name);
                    EXPECT_EQ(Bytes(v.GetStringValue()), text);
                }
            }
        }
    }
}

TEST(VariableScramble, VisibleAndNamelessVariablesStayPlain)
{
    // A visible variable is left as it is, even by mode 2.
    CTVRVariable visible("Title", "text", false);
    visible.Scramble(2, false);
    EXPECT_EQ(Bytes(visible.GetName()), "Title");
    EXPECT_EQ(Bytes(visible.GetStringValue()), "text");
    // A hidden variable with an empty name keeps its text value plain.
    CTVRVariable nameless("", "text", true);
    nameless.Scramble(1, false);
    EXPECT_EQ(Bytes(nameless.GetStringValue()), "text");
    // Only texts carry scrambled values; a number keeps its value.
    CTVRVariable number("Count", std::int32_t{42}, true);
    // The hidden number's name is scrambled but its value is not.
    number.Scramble(2, false);
    EXPECT_EQ(number.AsInt32(), 42);
    EXPECT_NE(Bytes(number.GetName()), "Count");
}

// Files written by this program depend on these values: if this test fails, the storage format changed.
TEST(StorageConstants, ArePinned)
{
    // Each constant is compared against its stored value; changing one makes existing files
    // unreadable.
    EXPECT_EQ(tvr::storage::kScrambleNameOffset, 37);
    EXPECT_EQ(tvr::storage::kScrambleRange, 97);
    EXPECT_EQ(tvr::storage::kScrambleLcgMultiplier, 1103515245u);
    EXPECT_EQ(tvr::storage::kScrambleLcgIncrement, 12345u);

    // Known scrambled bytes of one hidden variable in each generator: they pin the generators too.
    struct Row {
        std::int16_t mode;
        std::string name;
        std::string text;
    };
    // Scrambled name and text bytes of the hidden "Title"/"abcd" variable in modes 1 and 2.
    const std::vector<Row> rows = {
        {1, "\x2F\xA3\xC9\xBF\xC3", "\x9B\xB7\xB6\xC2"},
        {2, "\x2F\x9C\xD2\x7C\x7F", "\x94\xC0\x73\x7E"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        CTVRVariable v("Title", "abcd", true);
        v.Scramble(row.mode, false);
        EXPECT_EQ(Bytes(v.GetName()), row.name);
        EXPECT_EQ(Bytes(v.GetStringValue()), row.text);
    }
}

}  // namespace
