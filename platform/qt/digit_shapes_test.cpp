#include "platform/qt/digit_shapes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace {

using tvr::platform::DigitShapes;

// A made-up font: an advance per character (8 unless listed) and a kerning per pair of neighbours, in
// 64ths of a pixel as font engines keep them.
struct MadeUpFont {
    std::map<char, int> advances;
    std::map<std::pair<char, char>, int> kerning;
    int measured = 0;

    std::int64_t Width(std::string_view text)
    {
        ++measured;
        std::int64_t width = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto found = advances.find(text[i]);
            width += found != advances.end() ? found->second : 8 * 64;
            if (i > 0) {
                const auto kern = kerning.find({text[i - 1], text[i]});
                if (kern != kerning.end()) width += kern->second;
            }
        }
        return width;
    }
};

// A text is shaped (its digits turned into zeros) only where that keeps its width in the font: a
// digit of its own width, or a pair kerned, beside a digit or another character (on either side),
// keeps the text as it is.
TEST(DigitShapes, TextsTakeTheirShapeOnlyWhereTheFontKeepsTheirWidth)
{
    struct Row {
        const char* name;
        MadeUpFont font;
        const char* text;
        const char* expected;
    };
    const Row rows[] = {
        {"tabular digits", {}, "-12.75 V/3", "-00.00 V/0"},
        {"no digits", {}, "mV", "mV"},
        {"a narrow one", {{{'1', 5 * 64}}, {}}, "-12.75", "-12.75"},
        {"a digit a 64th wider", {{{'9', 8 * 64 + 1}}, {}}, "0.5", "0.5"},
        {"two digits kerned", {{}, {{{'7', '4'}, -64}}}, "0.5", "0.5"},
        {"a point kerned after a seven", {{}, {{{'7', '.'}, -64}}}, "2.5 V", "2.5 V"},
        {"the point elsewhere", {{}, {{{'7', '.'}, -64}}}, "V 25", "V 00"},
        {"a point kerned before a one", {{}, {{{'.', '1'}, -32}}}, "2.5", "2.5"},
        {"beyond ASCII beside digits", {}, "\xB5V 12", "\xB5V 12"},
    };
    for (Row row : rows) {
        SCOPED_TRACE(row.name);
        DigitShapes shapes;
        std::string text = row.text;
        const DigitShapes::Measure measure = [&](std::string_view t) { return row.font.Width(t); };
        EXPECT_EQ(shapes.ToShape(text, measure), std::string(row.expected) != row.text);
        EXPECT_EQ(text, row.expected);
        // What the font showed is kept: asked again, nothing is measured.
        const int measured = row.font.measured;
        text = row.text;
        shapes.ToShape(text, measure);
        EXPECT_EQ(text, row.expected);
        EXPECT_EQ(row.font.measured, measured);
    }
}

}  // namespace
