/*
 * Checks both constructors, lookups in both directions, misses, case sensitivity, the first-match
 * rule for repeated texts and values, and that RemoveAll empties the table.
 */
#include "foundation/keyword_table.h"

#include <gtest/gtest.h>

TEST(KeywordTable, VariadicTableLooksUpBothWays)
{
    // Written the way the CSV option tables are.
    CTVRKeywordTable format("NONE", 0, "CSV_TIME", 1, "TEXT", 3, "SPLASH", 4, "BDATA", 5, "IDL_LOGGER", 6,
                            "CSV_SECONDS", 7, "DASYLAB", 8, "KORVA", 9, nullptr);
    EXPECT_EQ(format.GetCount(), 9);
    EXPECT_EQ(format.GetValue("CSV_SECONDS"), 7);
    EXPECT_EQ(format.GetValue("KORVA"), 9);
    // Only the upper-case text is stored, and the lookup is exact, so this is a miss and gives 0.
    EXPECT_EQ(format.GetValue("csv_time"), 0);  // case-sensitive
    EXPECT_EQ(format.GetValue("UNKNOWN"), 0);
    EXPECT_EQ(format.GetValue(""), 0);
    EXPECT_STREQ(format.GetText(5).GetString(), "BDATA");
    // No entry has value 2, so the text is empty.
    EXPECT_STREQ(format.GetText(2).GetString(), "");
    format.RemoveAll();
    EXPECT_EQ(format.GetCount(), 0);
    EXPECT_EQ(format.GetValue("TEXT"), 0);
}

TEST(KeywordTable, FirstEntryWinsAndEmptyTables)
{
    // Value 1 appears twice and text "ONE" appears twice; both lookups scan from the front, so
    // GetText(1) gives "ONE" and GetValue("ONE") gives 1, not 2.
    const CTVRKeywordTable shared{{"ONE", 1}, {"UNO", 1}, {"ONE", 2}};
    EXPECT_STREQ(shared.GetText(1).GetString(), "ONE");
    EXPECT_EQ(shared.GetValue("ONE"), 1);
    EXPECT_EQ(shared.GetValue("UNO"), 1);

    // A null first text ends construction at once, so the table stays empty.
    const CTVRKeywordTable empty(static_cast<const char*>(nullptr), 0, nullptr);
    EXPECT_EQ(empty.GetCount(), 0);
    EXPECT_STREQ(empty.GetText(0).GetString(), "");

    // A table built from a list can still grow with Add; the new entry goes after "NONE".
    CTVRKeywordTable axis("NONE", 0, nullptr);
    axis.Add("AUTO", 1);
    EXPECT_EQ(axis.GetValue("AUTO"), 1);
    EXPECT_STREQ(axis.GetText(0).GetString(), "NONE");
}
