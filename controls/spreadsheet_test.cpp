// The grid's table, sorting, selection and CSV texts, on grids without a window.
#include "controls/spreadsheet.h"

#include "tests/widget_application.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The leak sanitizer calls this hook for its suppression list; the returned line makes it skip
// leaks reported inside libfontconfig.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Used as a private base so the widget application exists before any fixture member, such as the
// grid, is constructed: bases are built before members.
struct WithApplication {
    WithApplication() { tvr::test::EnsureWidgetApplication(); }
};

// Titles Name, Value, Unit and five rows (a, 1, V) (b, 2, A) (c, 3, s) (d, 4, m) (e, 5, K).
class GridTableTest : public ::testing::Test, private WithApplication {
protected:
    // Every column is 40 wide, which CellPoint and the paste cases rely on; cells are addressed as
    // (column, row) throughout.
    GridTableTest()
    {
        for (const char* title : {"Name", "Value", "Unit"}) grid.AddColumn(title, 40);
        grid.SetRowCount(5);
        const char* rows[5][3] = {
            {"a", "1", "V"}, {"b", "2", "A"}, {"c", "3", "s"}, {"d", "4", "m"}, {"e", "5", "K"}};
        for (int r = 0; r < 5; ++r) {
            for (int c = 0; c < 3; ++c) grid.SetCellText(c, r, rows[r][c]);
        }
    }
    // Reads rows 0 to rows-1 of one column as plain strings. The default of 5 stops at the stored
    // rows, so a lowered row count can be checked with a smaller value.
    std::vector<std::string> Column(int c, int rows = 5) const
    {
        std::vector<std::string> texts;
        for (int r = 0; r < rows; ++r) texts.emplace_back(grid.GetCellText(c, r).View());
        return texts;
    }
    // The client point of a cell's middle (header 20, rows 20, lines 1, columns 40 wide).
    static QPoint CellPoint(int row, int column) { return QPoint(1 + column * 41 + 20, 22 + row * 21 + 10); }

    CTVRSpreadsheet grid;
};

// With 53 columns, index 25 ends the single letters, 26 to 51 take two letters from AA to AZ, and
// index 52 gets none. Widths outside 0 to 52, such as 53 and -1, read as 0.
TEST_F(GridTableTest, ColumnsGetLettersAndDefaultWidths)
{
    CTVRSpreadsheet wide;
    for (int i = 0; i < 53; ++i) wide.AddColumn("x", i == 0 ? -5 : 10);
    EXPECT_EQ(wide.GetColumn(0)->letter, "A");
    EXPECT_EQ(wide.GetColumn(25)->letter, "Z");
    EXPECT_EQ(wide.GetColumn(26)->letter, "AA");
    EXPECT_EQ(wide.GetColumn(51)->letter, "AZ");
    EXPECT_TRUE(wide.GetColumn(52)->letter.IsEmpty());
    EXPECT_EQ(wide.GetColumnWidth(0), 30);  // a negative width is the default before the window exists
    EXPECT_EQ(wide.GetColumnWidth(53), 0);
    EXPECT_EQ(wide.GetColumnWidth(-1), 0);
}

// Row -1 reads the column title. A row past the count or a column past the last reads as empty,
// and cell data defaults to -1, including rows past the count.
TEST_F(GridTableTest, CellsTitlesAndSurplusRows)
{
    EXPECT_EQ(grid.GetCellText(1, -1), "Value");
    EXPECT_EQ(grid.GetCellText(1, 5), "");
    EXPECT_EQ(grid.GetCellText(3, 0), "");
    EXPECT_EQ(grid.GetCellData(1, 1), -1);
    grid.SetCellData(1, 1, 77);
    EXPECT_EQ(grid.GetCellData(1, 1), 77);
    EXPECT_EQ(grid.GetCellData(1, 9), -1);

    grid.SetRowCount(2);
    EXPECT_EQ(grid.GetCellText(0, 3), "");
    grid.SetRowCount(5);  // lowering keeps the cells; raising shows them again
    EXPECT_EQ(Column(0), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

    grid.SetCellBackground(0x00FF00, 1, 2);  // one cell, and the default of new cells
    grid.SetRowCount(6);
    EXPECT_EQ(grid.GetCell(1, 2)->background, 0x00FF00u);
    // A cell that was never coloured keeps the white default.
    EXPECT_EQ(grid.GetCell(1, 1)->background, 0xFFFFFFu);
    // The new column's cells take the default set by SetCellBackground, so its cell in row 0 is
    // green.
    grid.AddColumn("New", 10);
    EXPECT_EQ(grid.GetCell(3, 0)->background, 0x00FF00u);
}

// The order compares texts character by character, not as numbers: "10" < "100" < "9". The first
// sort is ascending (sortState 1) and a second sort on the same column descends (sortState 2).
TEST_F(GridTableTest, SortingComparesTextsAndCarriesRowsAlong)
{
    grid.SetCellText(1, 0, "10");
    grid.SetCellText(1, 1, "9");
    grid.SetCellText(1, 2, "100");
    grid.SetCellText(1, 3, "10");
    grid.SetCellText(1, 4, "1");
    grid.SetRowCount(4);  // the fifth row is surplus now and must stay out of the sort
    grid.SortByColumn(1);
    EXPECT_EQ(Column(1, 4), (std::vector<std::string>{"10", "10", "100", "9"}));
    EXPECT_EQ(grid.GetColumn(1)->sortState, 1);
    EXPECT_EQ(grid.GetCellText(0, 3), "b");  // rows stay together
    EXPECT_EQ(grid.GetCellText(0, 2), "c");
    grid.SortByColumn(1);
    EXPECT_EQ(Column(1, 4), (std::vector<std::string>{"9", "100", "10", "10"}));
    EXPECT_EQ(grid.GetColumn(1)->sortState, 2);
    grid.SetRowCount(5);
    EXPECT_EQ(grid.GetCellText(1, 4), "1");
}

// The selection is rows 1 to 2 of column 1, and IsCellSelected takes (row, column). Mode 3 selects
// the rectangle only, mode 1 widens it to whole rows, and mode 2 widens it to whole columns. Row
// -1 is never selected.
TEST_F(GridTableTest, SelectionModes)
{
    grid.SetSelection(1, 2, 1, 1);
    struct Case {
        int mode;
        bool inside;
        bool sameRow;
        bool sameColumn;
    };
    for (const Case& c :
         {Case{3, true, false, false}, Case{1, true, true, false}, Case{2, true, false, true}}) {
        SCOPED_TRACE(c.mode);
        grid.m_nSelectionMode = c.mode;
        EXPECT_EQ(grid.IsCellSelected(1, 1), c.inside);
        EXPECT_EQ(grid.IsCellSelected(2, 0), c.sameRow);
        EXPECT_EQ(grid.IsCellSelected(4, 1), c.sameColumn);
        EXPECT_FALSE(grid.IsCellSelected(-1, 1));
    }
    grid.ClearSelection();
    EXPECT_FALSE(grid.IsCellSelected(1, 1));
}

// The return value counts the characters used, the terminator included. CRLF, LF and a lone CR
// each end a line, and a comma just before a line end is taken as part of that line end. Inside
// quotes a doubled quote gives one quote, and an unclosed quote runs to the end of the text. A
// leading "" followed by more text is kept literally.
TEST(GridCsvTest, ParseCsvFieldReadsOneFieldAndItsEnd)
{
    using T = CTVRSpreadsheet::CsvTerminator;
    struct Case {
        const char* text;
        std::size_t pos;
        const char* field;
        T terminator;
        int consumed;
    };
    const Case cases[] = {
        {"", 0, "", T::kCsvEnd, 0},
        {"a,b", 0, "a", T::kCsvComma, 2},
        {"a,b", 2, "b", T::kCsvEnd, 1},
        {",x", 0, "", T::kCsvComma, 1},
        {"ab\r\ncd", 0, "ab", T::kCsvLineEnd, 4},
        {"ab\ncd", 0, "ab", T::kCsvLineEnd, 3},
        {"ab\rcd", 0, "ab", T::kCsvLineEnd, 3},
        {"b,\r\nc", 0, "b", T::kCsvLineEnd, 4},
        {"b,\nc", 0, "b", T::kCsvLineEnd, 3},
        {"\"x,y\",z", 0, "x,y", T::kCsvComma, 6},
        {"\"say \"\"hi\"\"\"\r\n", 0, "say \"hi\"", T::kCsvLineEnd, 14},
        {"\"open to the end", 0, "open to the end", T::kCsvEnd, 16},
        {"\"a\"b\",c", 0, "ab", T::kCsvComma, 6},
        {"\"\"x,y", 0, "\"\"x", T::kCsvComma, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both outputs start with values no case expects, so each case proves that the parse
        // overwrites them.
        std::string field = "stale";
        T terminator = T::kCsvComma;
        EXPECT_EQ(CTVRSpreadsheet::ParseCsvField(c.text, c.pos, field, terminator), c.consumed);
        EXPECT_EQ(field, c.field);
        EXPECT_EQ(terminator, c.terminator);
    }
}

// Column 0 and the header line of titles always lead the copy, even when the selection starts in a
// later column. A selection of only the header row, or no selection, yields an empty text. A
// row-mode range one past the last column adds an empty trailing field on each line.
TEST_F(GridTableTest, CopyWritesTitlesAndRowsAsCsv)
{
    struct Case {
        const char* name;
        int r1, r2, c1, c2;
        const char* text;
    };
    const Case cases[] = {
        {"rows 0-1, columns 1-2", 0, 1, 1, 2, "Name,Value,Unit\r\na,1,V\r\nb,2,A\r\n"},
        {"from column 0", 0, 0, 0, 1, "Name,Value\r\na,1\r\n"},
        {"single cell", 3, 3, 1, 1, "Name,Value\r\nd,4\r\n"},
        {"from column 2", 2, 2, 2, 2, "Name,Unit\r\nc,s\r\n"},
        {"header row selected", -1, 0, 0, 2, "Name,Value,Unit\r\na,1,V\r\n"},
        {"header row only", -1, -1, 0, 2, ""},
        {"row mode past the last column", 1, 1, 0, 3, "Name,Value,Unit,\r\nb,2,A,\r\n"},
        {"nothing selected", -2, -2, -1, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid.SetSelection(c.r1, c.r2, c.c1, c.c2);
        EXPECT_EQ(grid.CopySelection(false), c.text);
    }
    grid.SetSelection(0, 0, 1, 1);
    // With this flag off, a copy empties the copied cells. Column 0 is still written as the
    // leading field but is not cleared.
    grid.m_bCopyKeepsCells = false;
    grid.CopySelection(false);
    EXPECT_EQ(grid.GetCellText(1, 0), "");
    EXPECT_EQ(grid.GetCellText(0, 0), "a");
}

// Pasting starts at the right-clicked cell: fields fill to the right and lines fill downward.
// Fields beyond the last column or row are dropped, an empty field writes an empty text, and a
// point in the header pastes nothing.
TEST_F(GridTableTest, PasteFillsCellsFromTheRightClickedOne)
{
    struct Case {
        const char* name;
        QPoint at;
        const char* text;
        std::vector<std::string> column1;
        std::vector<std::string> column2;
    };
    const Case cases[] = {
        {"two lines", CellPoint(1, 1), "x,y\r\nz,w", {"1", "x", "z", "4", "5"}, {"V", "y", "w", "m", "K"}},
        {"empty middle field", CellPoint(0, 0), "p,,q", {"", "2", "3", "4", "5"}, {"q", "A", "s", "m", "K"}},
        {"quoted fields",
         CellPoint(0, 1),
         "\"a,b\",\"say \"\"x\"\"\"",
         {"a,b", "2", "3", "4", "5"},
         {"say \"x\"", "A", "s", "m", "K"}},
        {"trailing comma before a line end",
         CellPoint(3, 1),
         "k,l,\r\nn",
         {"1", "2", "3", "k", "n"},
         {"V", "A", "s", "l", "K"}},
        {"past the last row and column",
         CellPoint(4, 2),
         "u,v,w\r\nnever",
         {"1", "2", "3", "4", "5"},
         {"V", "A", "s", "m", "u"}},
        {"header: nothing", QPoint(30, 5), "h", {"1", "2", "3", "4", "5"}, {"V", "A", "s", "m", "K"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one grid, so columns 1 and 2 are reset before each paste.
        for (int r = 0; r < 5; ++r) {
            grid.SetCellText(1, r, std::to_string(r + 1).c_str());
            grid.SetCellText(2, r, std::vector<const char*>{"V", "A", "s", "m", "K"}[r]);
        }
        grid.SetRightClickPoint(c.at);
        grid.PasteText(c.text);
        EXPECT_EQ(Column(1), c.column1);
        EXPECT_EQ(Column(2), c.column2);
    }
}

// An item with the same text or the same command replaces the earlier one. "Show again" replaces
// "Hide" (command 101), and "Show" with command 102 replaces the first "Show".
TEST_F(GridTableTest, HostMenuItemsReplaceThoseWithTheSameTextOrCommand)
{
    grid.AddMenuItem("Show", 100, nullptr);
    grid.AddMenuItem("Hide", 101, nullptr);
    grid.AddMenuItem("Show again", 101, nullptr);
    grid.AddMenuItem("Show", 102, nullptr);
    ASSERT_EQ(grid.GetMenuItems().size(), 2u);
    EXPECT_EQ(grid.GetMenuItems()[0].text, "Show again");
    EXPECT_EQ(grid.GetMenuItems()[1].command, 102);

    using tvr::platform::PopupMenuItem;
    // The menu holds three built-in commands, then a separator, then the host items in their
    // order.
    std::vector<PopupMenuItem> items = CTVRSSheetPMThread::BuildMenu(grid);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].command, kGridCommandSave);
    EXPECT_EQ(items[0].text, "Speichern ...");
    EXPECT_FALSE(items[0].enabled);  // nothing selected: nothing to save
    EXPECT_EQ(items[2].command, kGridCommandPaste);
    EXPECT_TRUE(items[3].separator);
    EXPECT_EQ(items[5].command, 102u);

    // These flags hide the built-in items and the host items separately; with both off the menu is
    // empty.
    grid.m_bBuiltInMenuItems = false;
    items = CTVRSSheetPMThread::BuildMenu(grid);
    ASSERT_EQ(items.size(), 2u);  // no separator without the built-in items
    EXPECT_EQ(items[0].text, "Show again");
    grid.m_bHostMenuItemsShown = false;
    EXPECT_TRUE(CTVRSSheetPMThread::BuildMenu(grid).empty());
}

// Each byte of the colour is changed on its own; the expected values are traced in the comments
// beside them.
TEST(GridStripeTest, StripeColourDarkensEachByteTowardsItsBand)
{
    EXPECT_EQ(CTVRSpreadsheet::StripeColor(0xFFFFFF), 0xE3E3E3u);  // 227 in each byte
    EXPECT_EQ(CTVRSpreadsheet::StripeColor(0x000000), 0x1E1E1Eu);  // 32 + (0 - 32) / 16 = 30
    EXPECT_EQ(CTVRSpreadsheet::StripeColor(0x4080C0), 0x5E9EE0u);  // 192 -> 224, 128 -> 158, 64 -> 94
}

}  // namespace
