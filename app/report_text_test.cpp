/*
 * Checks the report text helpers against tables of inputs and expected outputs: placeholder
 * expansion from fixed fields and variables, splitting at ';', flattening control characters, and
 * the bounded page arithmetic. Each row runs under SCOPED_TRACE so that a failure names its input.
 */
#include "app/report_text.h"

#include "foundation/variable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace {

using tvr::app::ExpandReportTemplate;
using tvr::app::ReportFields;

TEST(ReportTemplate, PlaceholdersAreResolvedOnceFromLeftToRight)
{
    // The variables probe the one-pass rule: the values of Loop and Chain themselves hold
    // placeholders, and Secret is stored with the extra true argument and is expected to stay
    // unexpanded.
    CTVRVariables variables;
    variables.SetString("Operator", "Jane");
    variables.SetString("Loop", "&[Loop]&[Loop]");
    variables.SetString("Chain", "&[Operator]");
    variables.SetString("Secret", "hidden", true);
    ReportFields fields;
    fields.page = 2;
    fields.pages = 5;
    fields.title = "Run 7";
    fields.date = "3. Jänner 2024";
    fields.time = "12:00:00";
    struct Row {
        const char* text;
        const char* expected;
    };
    // The "%s %d ... %n" row proves the template never serves as a format string: only the page
    // number is formatted into it. A trailing "&[" without ']' stays as text.
    for (const Row& row : {
             Row{"Seite &[Seite] von &[Seiten]", "Seite 2 von 5"},
             Row{"Page &[Page] of &[Pages]", "Page 2 of 5"},
             Row{"&[Titel];;&[Datum] &[Zeit]", "Run 7;;3. Jänner 2024 12:00:00"},
             Row{"&[Title] &[Date] &[Time]", "Run 7 3. Jänner 2024 12:00:00"},
             Row{"by &[Operator]", "by Jane"},
             Row{"&[Loop]", "&[Loop]&[Loop]"},
             Row{"&[Chain]", "&[Operator]"},
             Row{"&[Secret] &[Nobody] &[", "&[Secret] &[Nobody] &["},
             Row{"%s %d &[Page]%n", "%s %d 2%n"},
             Row{"plain", "plain"},
         }) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ExpandReportTemplate(row.text, fields, &variables), CTVRString(row.expected));
    }
    // With no variables only fixed fields expand; any other name keeps its brackets.
    EXPECT_EQ(ExpandReportTemplate("&[Operator]", fields, nullptr), CTVRString("&[Operator]"));
}

TEST(ReportTemplate, PartsSplitAtSemicolons)
{
    struct Row {
        const char* text;
        const char* left;
        const char* centre;
        const char* right;
    };
    // "a;b;c;d" drops "d"; "]a;b&[" shows that a stray ']' before any "&[" and an unclosed
    // trailing "&[" are both plain text.
    for (const Row& row : {Row{"a;b;c", "a", "b", "c"}, Row{";;c", "", "", "c"}, Row{"a", "a", "", ""},
                           Row{"a;b;c;d", "a", "b", "c"}, Row{";b", "", "b", ""}, Row{"", "", "", ""},
                           // A placeholder's name may hold a ';': it stays whole in its part.
                           Row{"&[Titel];&[Nr;1];&[Zeilen]", "&[Titel]", "&[Nr;1]", "&[Zeilen]"},
                           Row{"&[a;b];c&[;]d;e", "&[a;b]", "c&[;]d", "e"},
                           // "&[" without its ']' is text: its ';' splits.
                           Row{"a;&[b;c", "a", "&[b", "c"}, Row{"]a;b&[", "]a", "b&[", ""}}) {
        SCOPED_TRACE(row.text);
        const tvr::app::ReportTemplateParts parts = tvr::app::SplitReportTemplate(row.text);
        EXPECT_EQ(parts.left, CTVRString(row.left));
        EXPECT_EQ(parts.centre, CTVRString(row.centre));
        EXPECT_EQ(parts.right, CTVRString(row.right));
    }
}

TEST(ReportTemplate, PrintedLinesHoldNoControlCharacters)
{
    struct Row {
        std::string_view text;
        std::string_view line;
    };
    using namespace std::string_view_literals;
    // The literal is split after "\xfc" because a hex escape would otherwise swallow the following
    // 'f'. "x\0y"sv needs the sv suffix to keep the embedded NUL in the view.
    for (const Row& row : {Row{"Lauf 3", "Lauf 3"},
                           Row{"Lauf 3\r\nPr\xfc"
                               "fstand",
                               "Lauf 3 Pr\xfc"
                               "fstand"},
                           Row{"a\tb\x01\x7f c", "a b  c"}, Row{"\r\n", " "}, Row{"", ""},
                           Row{"x\0y"sv, "x y"}, Row{"\x80 \x81\x8d\x8f\x90\x9d \xa0", "\x80   \xa0"},
                           Row{"Links;Mitte\n;Rechts", "Links;Mitte ;Rechts"}}) {
        SCOPED_TRACE(std::string(row.text));
        EXPECT_EQ(tvr::app::OneLineText(CTVRString(row.text)), CTVRString(row.line));
    }
}

TEST(ReportPages, DefaultRangeAndCountStayBounded)
{
    // Traces: 7 → 0.7, 1.4 gives 1; 1.5 → all factors give 0, so 1.5 itself; 3 → 0.3, 0.6, 1.5
    // gives 1; 100 → 10 at the first factor.
    EXPECT_EQ(tvr::app::DefaultRangePerPage(7.0), 1.0);
    EXPECT_EQ(tvr::app::DefaultRangePerPage(1.5), 1.5);
    EXPECT_EQ(tvr::app::DefaultRangePerPage(3.0), 1.0);
    EXPECT_EQ(tvr::app::DefaultRangePerPage(100.0), 10.0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // cut: the range needs more pages than a report makes, so its end is not printed.
    struct Row {
        double width;
        double range;
        std::int32_t pages;
        bool cut;
    };
    // Zero, negative, NaN or infinite inputs give 0 pages and are never cut; 1e9 / 1e-300
    // overflows to infinity and hits the cap; 19.99 / 0.02 needs 1000 pages exactly, so it reaches
    // the cap uncut, while 200 / 0.01 needs 20000.
    for (const Row& row :
         {Row{10.0, 3.0, 4, false}, Row{9.0, 3.0, 3, false}, Row{10.0, 0.0, 0, false},
          Row{10.0, -1.0, 0, false}, Row{0.0, 1.0, 0, false}, Row{10.0, nan, 0, false},
          Row{nan, 1.0, 0, false}, Row{inf, 1.0, 0, false}, Row{1e9, 1e-300, tvr::app::kMaxReportPages, true},
          Row{5000.0, 1.0, tvr::app::kMaxReportPages, true},
          Row{1000.0, 1.0, tvr::app::kMaxReportPages, false},
          Row{1000.5, 1.0, tvr::app::kMaxReportPages, true},
          Row{19.99, 0.02, tvr::app::kMaxReportPages, false},
          Row{200.0, 0.01, tvr::app::kMaxReportPages, true}}) {
        SCOPED_TRACE(::testing::Message() << row.width << " / " << row.range);
        EXPECT_EQ(tvr::app::ReportPageCount(row.width, row.range), row.pages);
        EXPECT_EQ(tvr::app::ReportPagesCut(row.width, row.range), row.cut);
    }
    // Saturation at both ends and truncation toward zero.
    EXPECT_EQ(tvr::app::SaturatingIntegerPart(nan), 0);
    EXPECT_EQ(tvr::app::SaturatingIntegerPart(1e30), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(tvr::app::SaturatingIntegerPart(-1e30), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(tvr::app::SaturatingIntegerPart(-2.7), -2);
}

}  // namespace
