/*
 * Checks the table parser on literal text: line forms, CRLF endings, escapes, the conversion to
 * Windows-1252, the reported problems and the program's own built-in table.
 */
#include "res/string_table.h"

#include <gtest/gtest.h>

TEST(StringTableTest, LinesLanguagesAndEscapes)
{
    const tvr::res::StringTable table = tvr::res::StringTable::Parse(
        "# comment\n"
        "\n"
        "100\tDatei\tFile\r\n"
        "200\tnur eine Sprache\n"
        "300\tZeile 1\\nZeile 2\\tTab \\\\ Ende\t\n"
        "400\t\xc3\x84nderung \xe2\x82\xac\tChange\n");
    EXPECT_TRUE(table.Problems().empty());
    ASSERT_NE(table.Find(100), nullptr);
    EXPECT_EQ(*table.Find(100), "Datei");
    EXPECT_EQ(*table.Find(1100), "File");
    EXPECT_EQ(*table.Find(200), "nur eine Sprache");
    // A line with one text defines nothing at id + 1000.
    EXPECT_EQ(table.Find(1200), nullptr);
    EXPECT_EQ(*table.Find(300), "Zeile 1\nZeile 2\tTab \\ Ende");
    EXPECT_EQ(*table.Find(1300), "");                 // an empty English text is a text
    // The UTF-8 input comes back as Windows-1252 bytes.
    EXPECT_EQ(*table.Find(400), "\xc4nderung \x80");  // Windows-1252
    EXPECT_EQ(table.Find(999), nullptr);
}

TEST(StringTableTest, ProblemsAreReportedAndTheFirstDefinitionWins)
{
    const tvr::res::StringTable table = tvr::res::StringTable::Parse(
        "100\terst\n"
        "100\tzweit\n"         // duplicate
        "abc\ttext\n"          // bad id
        "200 no tab\n"         // no tab
        "300\tbad \\q\n"       // bad escape
        "400\ta\tb\tc\n"       // too many fields
        "500\t\xe4\xb8\xad\n"  // not in Windows-1252
        "99\ta\tb\n"
        "1099\tclash\n");  // 99's English text is at 1099 already
    EXPECT_EQ(*table.Find(100), "erst");
    EXPECT_EQ(table.Find(300), nullptr);
    EXPECT_EQ(table.Find(400), nullptr);
    EXPECT_EQ(*table.Find(1099), "b");
    // There are seven problems: the duplicate, the bad id, no tab, the bad escape, too many
    // fields, the unconvertible text and the 1099 clash.
    ASSERT_EQ(table.Problems().size(), 7u);
    EXPECT_EQ(table.Problems()[0], "line 2: duplicate id 100");
}

TEST(StringTableTest, ProgramTableIsClean)
{
    const tvr::res::StringTable& table = tvr::res::ProgramStrings();
    for (const std::string& problem : table.Problems()) {
        ADD_FAILURE() << problem;
    }
    EXPECT_GT(table.Size(), 0u);
    ASSERT_NE(table.Find(4401), nullptr);
    EXPECT_EQ(*table.Find(5401), "Ready");
    EXPECT_EQ(&table, &tvr::res::ProgramStrings());
}
