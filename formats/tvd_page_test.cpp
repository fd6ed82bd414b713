/*
 * Tests build file images by hand with the Bytes builder, read them through ReadPage, and check
 * both the page model and the result code. They cover header versions, section errors and data
 * cuts, each element kind, the load budget, and value sheet counts that outrun the data. The
 * writer is tested by reading its output back and comparing it with the model, and by matching its
 * bytes exactly against a hand-built page.
 */
#include "formats/tvd_file.h"

#include "model/display_settings.h"
#include "model/load_budget.h"
#include "model/process_page.h"
#include "tests/block_builder.h"
#include "tests/load_budget_scope.h"
#include "tests/font_block.h"

#include <gtest/gtest.h>

#include <string>

using tvr::test::Bytes;
using tvr::test::FontBlock;
using tvr::test::LoadBudgetScope;

namespace {

// Returns -9999 when the magic check fails, a code kept apart from the reader's own results.
std::int32_t ReadPage(const Bytes& bytes, CTVRProcessPage& page, bool* unknown = nullptr)
{
    CTVRTvdFile file;
    CTVRByteBuffer buffer;
    buffer.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    file.SetBuffer(buffer);
    if (file.CheckMagic() != 0) return -9999;
    return file.ReadProcessPage(page, unknown);
}

Bytes Text16(const std::string& text)
{
    // Same layout as FieldWriter::Text: a 2-byte length followed by the raw characters.
    return Bytes().U16(static_cast<std::uint32_t>(text.size())).Raw(text);
}

// The 14-byte version 2 header. 0xFFFE reads back as -2 in the signed third field, and fields 6
// and 7 become 9 and 10.
Bytes Header96() { return Bytes().U32(0x01020304).U8(5).U16(0xFFFE).U16(7).U8(8).U16(9).U16(10); }

Bytes Element(std::uint16_t index, std::uint8_t kind, std::int16_t left = -1, std::int16_t top = 2,
              std::int16_t right = 30, std::int16_t bottom = 40)
{
    // The 11-byte element payload; its default corners match the normalised output of
    // TextElementBytes.
    return Bytes().U16(index).U8(kind).I16(left).I16(top).I16(right).I16(bottom);
}

// Text data 79: text, three values, two flags, font index.
Bytes TextData79(const std::string& text)
{
    // The 0xFFFF font index reads back as -1.
    return Bytes().Raw(Text16(text)).U32(11).U32(12).U32(13).U8(1).U8(0).U16(0xFFFF);
}

// A page section with the given blocks after the header.
Bytes Page(const Bytes& blocks, std::uint8_t endTag = 0)
{
    // Start mark 100 with tag 0 and header block 96, followed by the blocks, then end mark 101
    // with the given tag.
    return Bytes::File().U8(100).U8(0).Block(96, Header96()).Raw(blocks).U8(101).U8(endTag);
}

// The newest window block (105) with a few fields away from their defaults, and an X-axis block (78).
Bytes WindowBlock()
{
    Bytes p;
    // The first value becomes the settings' BackgroundColor, 0x010203, and "Time" becomes the
    // window's X plot name.
    p.U32(0x010203).U32(0x040506).U32(0x070809).U32(0x0A0B0C).U32(0x0D0E0F).U32(0x101112);
    p.U16(7).U16(8).U16(3).U16(91).U16(26);
    p.U8(2).U8(6).U8(1).U8(3).U8(2).U8(0).U8(1).U8(1).U8(0);
    p.U16(0xFFFF).U16(0xFFFF).U16(0xFFFF).U8(7).U8(1).Str8("Time");
    return Bytes().Block(105, p);
}

Bytes XAxisBlock()
{
    // Gives an X axis with unit "s" and maximum 8.5.
    return Bytes().Block(
        78,
        Bytes().Str8("s").U8(2).F64(-1.5).F64(8.5).F64(10.0).F64(0.5).U8(0).U8(1).U8(2).U8(4).U16(0).U8(1));
}

TEST(TvdPage, FileWithoutPageLeavesThePageAlone)
{
    CTVRProcessPage page;
    page.HeaderValue1 = 42;
    page.Elements.push_back(std::make_unique<CTVRProcessElement>());
    bool unknown = false;
    // Block 200 and a window block come before any section start. Both are skipped as unknown, and
    // the pass returns 0 with the page unchanged.
    EXPECT_EQ(ReadPage(Bytes::File().Block(200, Bytes().U32(1)).Raw(WindowBlock()), page, &unknown), 0);
    EXPECT_TRUE(unknown);
    EXPECT_EQ(page.HeaderValue1, 42u);
    EXPECT_EQ(page.Elements.size(), 1u);
    CTVRProcessPage closed;
    CTVRTvdFile file;
    // A file with no buffer fails both passes with the same code.
    EXPECT_EQ(file.ReadProcessPage(closed), -1204);
    EXPECT_EQ(file.WriteProcessPage(closed), -1204);
}

TEST(TvdPage, HeaderVersions)
{
    CTVRProcessPage page;
    page.HeaderValue6 = 66;
    page.HeaderValue7 = 77;
    // Block 72 is a version 1 header, ten bytes long, and the section tag 3 is accepted because
    // the end mark repeats it.
    ASSERT_EQ(ReadPage(Bytes::File()
                           .U8(100)
                           .U8(3)
                           .Block(72, Bytes().U32(1).U8(2).U16(0x8000).U16(4).U8(5))
                           .U8(101)
                           .U8(3),
                       page),
              0);
    EXPECT_EQ(page.HeaderValue1, 1u);
    // 0x8000 in the signed field reads as -32768.
    EXPECT_EQ(page.HeaderValue3, -32768);
    EXPECT_EQ(page.HeaderValue5, 5);
    EXPECT_EQ(page.HeaderValue6, 66);  // version 1 has no fields 6 and 7
    ASSERT_EQ(ReadPage(Page(Bytes()), page), 0);
    EXPECT_EQ(page.HeaderValue1, 0x01020304u);
    EXPECT_EQ(page.HeaderValue3, -2);
    EXPECT_EQ(page.HeaderValue6, 9);
    EXPECT_EQ(page.HeaderValue7, 10);
    // Any other id in the header's place is read as version 2.
    ASSERT_EQ(ReadPage(Bytes::File().U8(100).U8(0).Block(50, Header96()).U8(101).U8(0), page), 0);
    EXPECT_EQ(page.HeaderValue7, 10);
}

TEST(TvdPage, SectionErrorsAndCuts)
{
    // Element 0 is a text element followed by 20 bytes of version 2 text data.
    const Bytes text = Bytes().Block(73, Element(0, 1)).Block(79, TextData79("hi"));
    const Bytes full = Page(text);
    const struct {
        const char* label;
        Bytes bytes;
        std::int32_t result;
        std::size_t elements;
        bool textData;
    } cases[] = {
        {"complete", full, 0, 1, true},
        {"closed with another tag", Page(text, 1), -1234, 1, true},
        {"cut before the end mark", full.Truncated(full.size() - 2), 0, 1, true},
        {"cut before the kind data",
         Page(Bytes()).Truncated(Page(Bytes()).size() - 2).Block(73, Element(0, 1)), 0, 1, false},
        {"kind data cut inside its payload", full.Truncated(full.size() - 4), -1205, 1, false},
        {"element block cut", Page(Bytes()).Truncated(Page(Bytes()).size() - 2).U8(73).U16(11).U16(0).U8(1),
         -1205, 0, false},
        {"tag of the section missing", Bytes::File().U8(100), -1205, 0, false},
        {"unexpected id in the section", Page(Bytes().Block(61 + 1, Bytes().U8(0))), -1235, 0, false},
        {"button followed by text data", Page(Bytes().Block(73, Element(0, 7)).Block(79, TextData79("x"))),
         -1236, 1, false},
        {"text element followed by a camera", Page(Bytes().Block(73, Element(0, 1)).Block(97, Bytes())),
         -1236, 1, false},
        {"settings element without a section", Page(Bytes().Block(73, Element(0, 3)).Raw(WindowBlock())),
         -1235, 1, false},
        {"settings section with tag 0", Page(Bytes().Block(73, Element(0, 3)).U8(100).U8(0)), -1235, 1,
         false},
        {"empty settings section", Page(Bytes().Block(73, Element(0, 8)).U8(100).U8(1).U8(101).U8(1)), -1210,
         1, false},
        {"settings section closed with tag 0",
         Page(Bytes().Block(73, Element(0, 4)).U8(100).U8(1).Raw(WindowBlock()).U8(101).U8(0)), -1235, 1,
         false},
        {"value sheet without its section", Page(Bytes().Block(73, Element(0, 6)).Block(80, Bytes())), -1236,
         1, false},
    };
    // Dropping the last 2 bytes removes only the end mark, which is a cut, so the result is 0.
    // Dropping 4 also loses the font index inside the text payload, a short read that gives -1205
    // and no TextData. The empty settings section's -1210 comes from the settings reader.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CTVRProcessPage page;
        EXPECT_EQ(ReadPage(c.bytes, page), c.result);
        ASSERT_EQ(page.Elements.size(), c.elements);
        if (c.elements > 0) {
            EXPECT_EQ(page.Elements[0]->TextData != nullptr, c.textData);
        }
    }
}

TEST(TvdPage, ElementsOfEachKind)
{
    // Header block 80 gives Flag1 1, FontIndex 2 and Values 5 to 8, with 2 rows and 1 criterion.
    // Two row entries (id 86) and one criterion entry (id 81, texts "A" and "B") follow.
    const Bytes sheet =
        Bytes()
            .U8(100)
            .U8(1)
            .Block(80, Bytes().U8(1).U8(0).U16(2).U16(3).U32(4).U32(5).U32(6).U32(7).U32(8).U32(2).U32(1))
            .U8(86)
            .U32(100)
            .U8(86)
            .U32(200)
            .U8(81)
            .Raw(Text16("A"))
            .Raw(Text16("B"))
            .U8(101)
            .U8(1);
    // Element 2 comes first and so creates slots 0 to 2. FontBlock(1) makes a font table of two
    // entries, and block 93 is a 1×1 bitmap.
    const Bytes bytes = Page(Bytes()
                                 .Raw(FontBlock(1))
                                 .Block(93, Bytes().U16(0).U32(1).U32(1).Rgb(1, 2, 3))
                                 .Block(73, Element(2, 5, -100, -200, 300, 400))
                                 .Block(73, Element(0, 3))
                                 .U8(100)
                                 .U8(1)
                                 .Raw(WindowBlock())
                                 .Raw(XAxisBlock())
                                 .U8(101)
                                 .U8(1)
                                 .Block(73, Element(1, 6))
                                 .Raw(sheet)
                                 // A newer, longer text block: its extra bytes are stepped over.
                                 .Block(73, Element(3, 1))
                                 .Block(79, TextData79("label").U32(0xDEAD))
                                 .Block(73, Element(4, 9))
                                 .Block(95, Bytes().U16(0)));
    CTVRProcessPage page;
    ASSERT_EQ(ReadPage(bytes, page), 0);
    EXPECT_EQ(page.Fonts.size(), 2u);
    EXPECT_EQ(page.Fonts[1].m_FaceName, "Arial");
    ASSERT_EQ(page.Bitmaps.size(), 1u);
    EXPECT_EQ(page.Bitmaps[0].GetWidth(), 1u);
    ASSERT_EQ(page.Elements.size(), 5u);

    // Element 2 is a lamp (kind 5), so it has no kind data.
    const CTVRProcessElement& lamp = *page.Elements[2];
    EXPECT_EQ(lamp.Kind, 5);
    EXPECT_EQ(lamp.Left, -100);
    EXPECT_EQ(lamp.Top, -200);
    EXPECT_EQ(lamp.Bottom, 400);

    const CTVRProcessElement& curve = *page.Elements[0];
    ASSERT_NE(curve.Settings, nullptr);
    EXPECT_EQ(curve.Settings->BackgroundColor, 0x010203u);
    EXPECT_EQ(curve.Settings->Window.WindowXPlotName, "Time");
    EXPECT_EQ(curve.Settings->XAxis.Unit, "s");
    EXPECT_EQ(curve.Settings->XAxis.MaxValue, 8.5);
    EXPECT_TRUE(curve.Settings->Plots.empty());
    EXPECT_TRUE(curve.Settings->Fonts.empty());

    const CTVRValueSheetElementData* values = page.Elements[1]->ValueSheetData.get();
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->Flag1, 1);
    EXPECT_EQ(values->FontIndex, 2);
    EXPECT_EQ(values->Values[3], 8u);
    ASSERT_EQ(values->Rows.size(), 2u);
    EXPECT_EQ(values->Rows[1].Number, 200u);
    EXPECT_EQ(values->Rows[1].Text, "");
    ASSERT_EQ(values->Criteria.size(), 1u);
    // The criterion's texts come back swapped: "A" was stored first and lands in Text2.
    EXPECT_EQ(values->Criteria[0].Text1, "B");
    EXPECT_EQ(values->Criteria[0].Text2, "A");

    const CTVRTextElementData* text = page.Elements[3]->TextData.get();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Text, "label");
    EXPECT_EQ(text->Value3, 13u);
    EXPECT_EQ(text->Flag1, 1);
    EXPECT_EQ(text->FontIndex, -1);
    ASSERT_NE(page.Elements[4]->PictureData, nullptr);
    EXPECT_EQ(page.Elements[4]->PictureData->BitmapIndex, 0);
}

// Every element of a page may hold tables of its own, and a few bytes can name the last entry of each
// table and the last element: the whole page is one load, and what it makes stops at the load budget.
TEST(TvdPage, TablesAndElementsStopAtTheLoadBudget)
{
    // A font block naming entry 65535 of its table.
    const Bytes lastFont = FontBlock(65535);
    // Each of the eight curve elements carries a font block naming index 65535, so a full read
    // would build eight 65536-entry font tables.
    Bytes curves;
    for (std::uint16_t i = 0; i < 8; ++i) {
        curves.Block(73, Element(i, 3))
            .U8(100)
            .U8(1)
            .Raw(WindowBlock())
            .Raw(XAxisBlock())
            .Raw(lastFont)
            .U8(101)
            .U8(1);
    }
    const Bytes manyTables = Page(curves);
    const Bytes lastElement = Page(Bytes().Block(73, Element(0, 5)).Block(73, Element(65535, 5)));
    constexpr std::uint64_t kFontTable = 65536 * sizeof(CTVRFont);
    {
        // Room for two of the eight font tables.
        const LoadBudgetScope budget(kFontTable * 5 / 2);
        CTVRProcessPage page;
        EXPECT_EQ(ReadPage(manyTables, page), 0);
        ASSERT_EQ(page.Elements.size(), 8u);
        std::size_t fontTables = 0;
        for (const auto& element : page.Elements) {
            ASSERT_NE(element->Settings, nullptr);
            EXPECT_EQ(element->Settings->XAxis.Unit, "s");
            if (!element->Settings->Fonts.empty()) {
                EXPECT_EQ(element->Settings->Fonts.size(), 65536u);
                ++fontTables;
            }
        }
        EXPECT_EQ(fontTables, 2u);
    }
    {
        // 64 KiB cannot hold 65536 elements, so the read fails at index 65535 and keeps only
        // element 0.
        const LoadBudgetScope budget(1u << 16);
        CTVRProcessPage high;
        EXPECT_EQ(ReadPage(lastElement, high), CTVRTvdFile::kErrEndOfData);
        EXPECT_EQ(high.Elements.size(), 1u);
    }
    // The machine's budget takes them, as the file asks.
    CTVRProcessPage page;
    // Without a test budget scope, the read builds all 65536 elements.
    EXPECT_EQ(ReadPage(lastElement, page), 0);
    ASSERT_EQ(page.Elements.size(), 65536u);
    EXPECT_EQ(page.Elements[65535]->Kind, 5);
}

TEST(TvdPage, ValueSheetEntriesMustBeThere)
{
    const auto sheet = [](const Bytes& entries) {
        // The header asks for 2 rows and 0xFFFFFFFF criteria. The reader reserves nothing for
        // these counts and reads entries only while the data holds them.
        return Page(
            Bytes()
                .Block(73, Element(0, 6))
                .U8(100)
                .U8(1)
                .Block(80, Bytes().U8(0).U8(0).U16(0).U16(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(2).U32(
                               0xFFFFFFFF))
                .Raw(entries));
    };
    const struct {
        const char* label;
        Bytes bytes;
        std::size_t rows;
    } cases[] = {
        {"a row of another id", sheet(Bytes().U8(86).U32(1).U8(81).U32(2)), 1},
        {"counts larger than the data", sheet(Bytes().U8(86).U32(1).U8(86).U32(2).U8(81).Raw(Text16("a"))),
         2},
    };
    // Case one fails at the second row, whose id is 81, after one row. Case two reads both rows,
    // then fails on a criterion with only one text. Both return -1228 with their rows kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CTVRProcessPage page;
        EXPECT_EQ(ReadPage(c.bytes, page), -1228);
        ASSERT_EQ(page.Elements.size(), 1u);
        ASSERT_NE(page.Elements[0]->ValueSheetData, nullptr);
        EXPECT_EQ(page.Elements[0]->ValueSheetData->Rows.size(), c.rows);
    }
}

// A page with an element of every kind, every field away from its default where the file keeps it.
CTVRProcessPage FullPage()
{
    // Kinds 1 to 11 appear once each. Kinds 5 and 11 carry no data, and Values2[1] = 200 fits the
    // single byte the camera layout keeps.
    CTVRProcessPage page;
    page.HeaderValue1 = 1;
    page.HeaderValue4 = -4;
    page.HeaderValue7 = 7;
    CTVRFont font;
    font.m_FaceName = "Arial";
    font.m_Weight = 700;
    page.Fonts = {font, CTVRFont()};
    page.Bitmaps.resize(1);
    page.Bitmaps[0].Create(2, 1);
    for (std::int32_t kind = 1; kind <= 11; ++kind) {
        auto e = std::make_unique<CTVRProcessElement>();
        e->Kind = kind;
        e->Left = kind;
        e->Top = -kind;
        e->Right = 100 + kind;
        e->Bottom = 200;
        switch (kind) {
            case 1:
                e->TextData = std::make_unique<CTVRTextElementData>();
                e->TextData->Text = "text";
                e->TextData->Value1 = 1;
                e->TextData->Value3 = 3;
                e->TextData->Flag2 = 1;
                e->TextData->FontIndex = 1;
                break;
            case 2:
                e->NumericData = std::make_unique<CTVRNumericElementData>();
                e->NumericData->Values = {1, 2, 3, 4, 5, 6, 7, 8, 9};
                e->NumericData->Doubles = {0.5, -1e300, 3};
                e->NumericData->Texts = {"a", "b", "c"};
                e->NumericData->Color = 0x123456;
                e->NumericData->Value7 = 5;
                e->NumericData->Flag5 = 1;
                e->NumericData->FontIndex2 = 0;
                break;
            case 3:
            case 4:
            case 8:
                e->Settings = std::make_unique<CTVRDisplaySettings>();
                e->Settings->BorderWidth = static_cast<std::int16_t>(kind);
                e->Settings->Plots.resize(1);
                e->Settings->Plots[0].Name = "p";
                break;
            case 6:
                e->ValueSheetData = std::make_unique<CTVRValueSheetElementData>();
                e->ValueSheetData->Flag2 = 1;
                e->ValueSheetData->Values = {1, 2, 3, 4};
                e->ValueSheetData->Rows = {{"", 5}, {"", 6}};
                e->ValueSheetData->Criteria = {{"B", "A", "", 0}};
                break;
            case 7:
                e->ButtonData = std::make_unique<CTVRButtonElementData>();
                e->ButtonData->Values = {1, 2, 3, 4, 5, 6};
                e->ButtonData->Text2 = "two";
                e->ButtonData->FontIndex = 1;
                break;
            case 9:
                e->PictureData = std::make_unique<CTVRPictureElementData>();
                e->PictureData->BitmapIndex = 0;
                break;
            case 10:
                e->CameraData = std::make_unique<CTVRCameraElementData>();
                e->CameraData->Text1 = "1";
                e->CameraData->Text6 = "6";
                e->CameraData->Shorts = {-1, 2};
                e->CameraData->Flags = {1, 0, 1, 0, 1, 1};
                e->CameraData->Values2 = {0xFFFFFFFF, 200};
                break;
            default:
                break;
        }
        page.Elements.push_back(std::move(e));
    }
    return page;
}

CTVRByteBuffer WriteToMemory(const CTVRProcessPage& page)
{
    // Writes into memory; a nonzero write result fails the calling test.
    CTVRTvdFile file;
    file.CreateInMemory();
    EXPECT_EQ(file.WriteProcessPage(page), 0);
    CTVRByteBuffer buffer;
    file.GetBuffer(buffer);
    return buffer;
}

TEST(TvdPage, WrittenPagesReadBackEqual)
{
    const CTVRProcessPage page = FullPage();
    const CTVRByteBuffer buffer = WriteToMemory(page);
    CTVRTvdFile file;
    file.SetBuffer(buffer);
    ASSERT_EQ(file.CheckMagic(), 0);
    CTVRProcessPage back;
    bool unknown = true;
    // The pass over the writer's output must find no unknown blocks, so each kind's blocks match
    // what the reader expects.
    ASSERT_EQ(file.ReadProcessPage(back, &unknown), 0);
    EXPECT_FALSE(unknown);
    EXPECT_TRUE(back == page);
    ASSERT_EQ(back.Elements.size(), page.Elements.size());
    for (std::size_t i = 0; i < page.Elements.size(); ++i)
        EXPECT_TRUE(*back.Elements[i] == *page.Elements[i]) << i;
    EXPECT_EQ(back.HeaderValue4, -4);
    EXPECT_EQ(back.HeaderValue7, 7);
    ASSERT_EQ(back.Fonts.size(), 2u);
    EXPECT_TRUE(back.Fonts[0] == page.Fonts[0]);
    ASSERT_EQ(back.Bitmaps.size(), 1u);
    EXPECT_TRUE(back.Bitmaps[0] == page.Bitmaps[0]);
    EXPECT_EQ(back.Elements[5]->ValueSheetData->Rows, page.Elements[5]->ValueSheetData->Rows);
    EXPECT_EQ(back.Elements[5]->ValueSheetData->Criteria, page.Elements[5]->ValueSheetData->Criteria);
    EXPECT_EQ(back.Elements[2]->Settings->Plots[0].Name, "p");

    // The page pass ignores the other passes' blocks and theirs ignore the page section.
    CTVRDisplaySettings settings;
    // The settings pass skips the page section, finds no settings of its own, and returns -1210.
    EXPECT_EQ(file.ReadSettings(settings), -1210);
}

TEST(TvdPage, WriterFillsWhatTheModelLeftOut)
{
    CTVRProcessPage page;
    // Elements with no data at all. The writer must give each kind the defaults its block
    // requires, or the read-back would fail.
    for (std::int32_t kind : {1, 2, 3, 4, 6, 7, 8, 9, 10}) {
        auto e = std::make_unique<CTVRProcessElement>();
        e->Kind = kind;
        e->Left = 50;  // written normalised
        e->Right = -50;
        e->Top = 9;
        e->Bottom = 1;
        page.Elements.push_back(std::move(e));
    }
    const CTVRByteBuffer buffer = WriteToMemory(page);
    CTVRTvdFile file;
    file.SetBuffer(buffer);
    ASSERT_EQ(file.CheckMagic(), 0);
    CTVRProcessPage back;
    ASSERT_EQ(file.ReadProcessPage(back), 0);
    ASSERT_EQ(back.Elements.size(), page.Elements.size());
    for (const auto& e : back.Elements) {
        SCOPED_TRACE(e->Kind);
        EXPECT_EQ(e->Left, -50);
        EXPECT_EQ(e->Right, 50);
        EXPECT_EQ(e->Top, 1);
        EXPECT_EQ(e->Bottom, 9);
    }
    ASSERT_NE(back.Elements[0]->TextData, nullptr);
    EXPECT_TRUE(*back.Elements[0]->TextData == CTVRTextElementData());
    ASSERT_NE(back.Elements[2]->Settings, nullptr);
    // Index 6 holds kind 8, a meter, which also gets a default settings section.
    EXPECT_TRUE(back.Elements[6]->Settings != nullptr);
}

TEST(TvdPage, TextElementBytes)
{
    CTVRProcessPage page;
    page.HeaderValue1 = 0x01020304;
    page.HeaderValue2 = 5;
    page.HeaderValue3 = -2;
    page.HeaderValue4 = 7;
    page.HeaderValue5 = 8;
    page.HeaderValue6 = 9;
    // These header values equal Header96's fields, so the header bytes must match it.
    page.HeaderValue7 = 10;
    auto e = std::make_unique<CTVRProcessElement>();
    e->Kind = 1;
    // Reversed corners normalise to -1, 2, 30, 40, which are Element's defaults.
    e->Left = 30;
    e->Right = -1;
    e->Top = 40;
    e->Bottom = 2;
    e->TextData = std::make_unique<CTVRTextElementData>();
    e->TextData->Text = "hi";
    e->TextData->Value1 = 11;
    e->TextData->Value2 = 12;
    e->TextData->Value3 = 13;
    e->TextData->Flag1 = 1;
    page.Elements.push_back(std::move(e));
    const CTVRByteBuffer buffer = WriteToMemory(page);
    const std::string written(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
    // For the bytes to match TextData79, the default Flag2 must write as 0 and the default font
    // index as 0xFFFF.
    EXPECT_EQ(written, Page(Bytes().Block(73, Element(0, 1)).Block(79, TextData79("hi"))).str());
}

}  // namespace
