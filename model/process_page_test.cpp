/*
 * Tests the process-page records: their default values, how elements copy and compare for each
 * kind, which fields copy and comparison leave out, and how a whole page copies, compares, assigns
 * to itself and clears. MakeElement builds one element of a kind with fields set away from their
 * defaults. The tests copy that element, change one field and check equality in both directions.
 * Each loop wraps its case in SCOPED_TRACE, so a failure names the kind or case label.
 */
#include "model/process_page.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One element of the kind with every data field away from its default.
std::unique_ptr<CTVRProcessElement> MakeElement(std::int32_t kind)
{
    // Every kind gets the same non-default position, including a negative Left, so a copy that
    // dropped or zeroed the rectangle would fail the equality checks.
    auto e = std::make_unique<CTVRProcessElement>();
    e->Kind = kind;
    e->Left = -5;
    e->Top = 6;
    e->Right = 70;
    e->Bottom = 80;
    // Only the data record that belongs to the kind is created; every other data pointer stays
    // null, which the later checks on copies of foreign data depend on.
    switch (kind) {
        case TVR_ELEMENT_TEXT:
            e->TextData = std::make_unique<CTVRTextElementData>();
            e->TextData->Text = "label";
            e->TextData->Value3 = 3;
            e->TextData->Flag2 = 1;
            break;
        case TVR_ELEMENT_NUMERIC:
            e->NumericData = std::make_unique<CTVRNumericElementData>();
            // Array slots away from index 0 are set so that a copy covering only the first entries
            // would be caught.
            e->NumericData->Values[8] = 9;
            e->NumericData->Doubles[2] = 2.5;
            // The copy checks further down expect this value to come back as 0 in a copy, while
            // equality still holds.
            e->NumericData->TransientValue = 77;
            e->NumericData->Texts[2] = "unit";
            break;
        case TVR_ELEMENT_CURVE_WINDOW:
        case TVR_ELEMENT_BAR_DISPLAY:
        case TVR_ELEMENT_METER:
            e->Settings = std::make_unique<CTVRDisplaySettings>();
            e->Settings->BorderWidth = 11;
            e->Settings->Plots.resize(2);
            break;
        case TVR_ELEMENT_VALUE_SHEET:
            e->ValueSheetData = std::make_unique<CTVRValueSheetElementData>();
            e->ValueSheetData->Value2 = 4;
            e->ValueSheetData->Rows.push_back({"r", 1});
            e->ValueSheetData->Criteria.push_back({"a", "b", "c", 2});
            break;
        case TVR_ELEMENT_BUTTON:
            e->ButtonData = std::make_unique<CTVRButtonElementData>();
            e->ButtonData->Values[5] = 6;
            e->ButtonData->Text2 = "second";
            // The copy checks expect Text3 to be empty in a copy, while Text2 survives.
            e->ButtonData->Text3 = "third";
            break;
        case TVR_ELEMENT_IMAGE:
            e->PictureData = std::make_unique<CTVRPictureElementData>();
            e->PictureData->BitmapIndex = 2;
            // The picture is given a size so that a later case can replace it with a 5x5 one and
            // still expect equality.
            e->PictureData->Picture.Create(2, 2);
            break;
        case TVR_ELEMENT_CAMERA:
            e->CameraData = std::make_unique<CTVRCameraElementData>();
            e->CameraData->Text5 = "five";
            e->CameraData->Text6 = "six";
            e->CameraData->Flags[5] = 1;
            break;
        // Kinds outside the switch, such as the lamp kind 5 used in the exclusion table and kind
        // 11, get no data record at all.
        default:
            break;
    }
    return e;
}

// Pins the starting values that a freshly made record holds. The numeric, text and value-sheet
// records start their font index at -1, while the button record starts at 0.
TEST(ProcessPage, DefaultsOfTheRecords)
{
    const CTVRNumericElementData numeric;
    EXPECT_EQ(numeric.Value5, 1u);
    EXPECT_EQ(numeric.Color, 0x808080u);
    EXPECT_EQ(numeric.Value7, 0xFFFFFFFFu);
    EXPECT_EQ(numeric.FontIndex1, -1);
    EXPECT_EQ(numeric.FontIndex2, -1);
    EXPECT_EQ(numeric.Values[0], 0u);
    EXPECT_EQ(CTVRTextElementData().FontIndex, -1);
    EXPECT_EQ(CTVRValueSheetElementData().FontIndex, -1);
    EXPECT_EQ(CTVRButtonElementData().FontIndex, 0);
    const CTVRProcessElement element;
    EXPECT_EQ(element.Kind, 0);
    EXPECT_EQ(element.Right, 0);
    EXPECT_EQ(element.TextData, nullptr);
}

TEST(ProcessPage, ElementsCopyAndCompareByKind)
{
    // Runs from 1 to 11, so it covers every case of the switch and also kind 11, which falls to
    // the default branch.
    for (std::int32_t kind = 1; kind <= 11; ++kind) {
        SCOPED_TRACE(kind);
        const auto source = MakeElement(kind);
        CTVRProcessElement copy;
        // Gives the target a text record before assigning, so the check two lines down proves that
        // assignment drops data the source kind does not carry.
        copy.TextData = std::make_unique<CTVRTextElementData>();  // replaced by the copy
        copy = *source;
        EXPECT_TRUE(copy == *source);
        EXPECT_EQ(copy.TextData != nullptr, kind == TVR_ELEMENT_TEXT);
        // Despite its name this is a copy construction; changing only Right must break equality,
        // so the rectangle takes part in ==.
        CTVRProcessElement moved = *source;
        moved.Right += 1;
        EXPECT_FALSE(moved == *source);
    }
}

TEST(ProcessPage, ExclusionsOfCopyAndCompare)
{
    // Each case copies a fresh element, applies one change and states whether the result must
    // still equal the source. The literal kinds must be those for which MakeElement creates the
    // record that the change dereferences.
    const struct {
        const char* label;
        std::int32_t kind;
        std::function<void(CTVRProcessElement&)> change;
        bool equal;
    } cases[] = {
        {"numeric: value after the doubles", 2,
         [](CTVRProcessElement& e) { e.NumericData->TransientValue = 1; }, true},
        {"numeric: a double", 2, [](CTVRProcessElement& e) { e.NumericData->Doubles[0] = 1; }, false},
        {"numeric: the colour", 2, [](CTVRProcessElement& e) { e.NumericData->Color = 1; }, false},
        {"button: third text", 7, [](CTVRProcessElement& e) { e.ButtonData->Text3 = "x"; }, true},
        {"button: first text", 7, [](CTVRProcessElement& e) { e.ButtonData->Text1 = "x"; }, false},
        {"camera: fifth text", 10, [](CTVRProcessElement& e) { e.CameraData->Text5 = "x"; }, true},
        {"camera: sixth text", 10, [](CTVRProcessElement& e) { e.CameraData->Text6 = "x"; }, false},
        {"picture: the picture", 9, [](CTVRProcessElement& e) { e.PictureData->Picture.Create(5, 5); }, true},
        {"picture: the index", 9, [](CTVRProcessElement& e) { e.PictureData->BitmapIndex = 0; }, false},
        {"value sheet: rows", 6, [](CTVRProcessElement& e) { e.ValueSheetData->Rows.clear(); }, true},
        {"value sheet: criteria", 6, [](CTVRProcessElement& e) { e.ValueSheetData->Criteria.clear(); }, true},
        {"value sheet: a field", 6, [](CTVRProcessElement& e) { e.ValueSheetData->Flag2 = 1; }, false},
        {"text: the font record", 1, [](CTVRProcessElement& e) { e.TextData->Font.m_Weight = 900; }, false},
        {"settings: a table", 3, [](CTVRProcessElement& e) { e.Settings->BorderWidth = 1; }, false},
        {"lamp: foreign data", 5,
         [](CTVRProcessElement& e) { e.TextData = std::make_unique<CTVRTextElementData>(); }, true},
        {"text kind without data", 1, [](CTVRProcessElement& e) { e.TextData.reset(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto source = MakeElement(c.kind);
        // The copy already lacks the fields that copying leaves out, so the equal cases also show
        // that == ignores those same fields.
        CTVRProcessElement changed = *source;
        c.change(changed);
        EXPECT_EQ(changed == *source, c.equal);
        // Both orders are checked, so the comparison must be symmetric, including the cases where
        // only one side has a data record.
        EXPECT_EQ(*source == changed, c.equal);
    }

    // A copy leaves out what the records do not copy.
    const auto button = MakeElement(TVR_ELEMENT_BUTTON);
    const CTVRProcessElement buttonCopy = *button;
    EXPECT_EQ(buttonCopy.ButtonData->Text3, "");
    EXPECT_EQ(buttonCopy.ButtonData->Text2, "second");
    const auto numeric = MakeElement(TVR_ELEMENT_NUMERIC);
    CTVRProcessElement numericCopy = *numeric;
    EXPECT_EQ(numericCopy.NumericData->TransientValue, 0u);
    EXPECT_EQ(numericCopy.NumericData->Texts[2], "unit");
    const auto sheet = MakeElement(TVR_ELEMENT_VALUE_SHEET);
    CTVRValueSheetElementData target = *sheet->ValueSheetData;
    // The second assignment goes onto a target that already holds one row and one criterion; the
    // sizes of 1 show the lists are replaced, not appended to.
    target = *sheet->ValueSheetData;  // onto one that already holds them: replaced, not appended
    EXPECT_EQ(target.Rows.size(), 1u);
    EXPECT_EQ(target.Criteria.size(), 1u);
}

TEST(ProcessPage, PagesCopyCompareAndSelfAssign)
{
    CTVRProcessPage page;
    page.HeaderValue1 = 7;
    // Kinds 1 to 10 go in that order, so Elements[3] holds kind 4, which carries Settings, and
    // Elements[5] holds kind 6, the value sheet.
    for (std::int32_t kind = 1; kind <= 10; ++kind) page.Elements.push_back(MakeElement(kind));
    CTVRFont font;
    font.m_Weight = 700;
    // AddFont returns the index of an equal font that is already stored. The bold font gets 0, the
    // default font gets 1, and the bold font again gets 0, which leaves two fonts.
    EXPECT_EQ(page.AddFont(font), 0);
    EXPECT_EQ(page.AddFont(CTVRFont()), 1);
    EXPECT_EQ(page.AddFont(font), 0);
    CTVRPixmap picture;
    // The same pixmap added twice yields index 0 both times, so Bitmaps holds one entry.
    EXPECT_EQ(page.AddBitmap(picture), 0);
    EXPECT_EQ(page.AddBitmap(picture), 0);

    CTVRProcessPage copy(page);
    EXPECT_TRUE(copy == page);
    EXPECT_EQ(copy.HeaderValue1, 7u);
    EXPECT_EQ(copy.Fonts.size(), 2u);
    EXPECT_EQ(copy.Bitmaps.size(), 1u);
    copy.HeaderValue1 = 8;
    copy.Fonts.clear();
    copy.Bitmaps.clear();
    EXPECT_TRUE(copy == page);  // header, fonts and pictures take no part
    copy.Elements[3]->Settings->BorderWidth = 2;
    EXPECT_FALSE(copy == page);
    copy.Elements.pop_back();
    EXPECT_FALSE(copy == page);

    // Assigning a page, an element or a value sheet to itself keeps it.
    CTVRProcessPage& samePage = page;
    // The assignment goes through a reference to the same page, which exercises self-assignment
    // without writing page = page.
    page = samePage;
    EXPECT_EQ(page.Elements.size(), 10u);
    EXPECT_EQ(page.Elements[0]->TextData->Text, "label");
    CTVRProcessElement& sameElement = *page.Elements[5];
    *page.Elements[5] = sameElement;
    ASSERT_NE(page.Elements[5]->ValueSheetData, nullptr);
    CTVRValueSheetElementData& sheet = *page.Elements[5]->ValueSheetData;
    // A value sheet assigned to itself must keep its single row rather than clearing it before
    // copying.
    sheet = *page.Elements[5]->ValueSheetData;
    EXPECT_EQ(sheet.Rows.size(), 1u);

    // Clear empties the elements, fonts and bitmaps together.
    page.Clear();
    EXPECT_TRUE(page.Elements.empty());
    EXPECT_TRUE(page.Fonts.empty());
    EXPECT_TRUE(page.Bitmaps.empty());
}

}  // namespace
