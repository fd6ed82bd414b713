// The grid as a window under the offscreen platform: scrolling, mouse, painting, editing, saving, menu.
#include "controls/spreadsheet.h"

#include "platform/qt/file_chooser.h"
#include "platform/qt/popup_menu.h"
#include "platform/qt/qstring_codec.h"
#include "platform/window.h"

#include "tests/chooser_types.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

struct WithApplication {
    WithApplication() { tvr::test::EnsureWidgetApplication(); }
};

struct Message {
    std::uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};

// A host window: a widget the grid lives in, and a window handle that records what the grid sends.
class GridWidgetTest : public ::testing::Test, private WithApplication {
protected:
    GridWidgetTest()
        : handle([this](std::uint32_t message, WPARAM w, LPARAM l) {
              messages.push_back({message, w, l});
              if (onMessage) onMessage(message, w, l);
              return LRESULT(0);
          })
    {
        host.resize(420, 320);
        host.show();
    }
    // Columns 40 wide (header 20, rows 20, lines 1): cell (row, column) starts at 1 + 41 c, 22 + 21 r.
    void Build(int columns, int rows)
    {
        for (int c = 0; c < columns; ++c) grid.AddColumn(("C" + std::to_string(c)).c_str(), 40);
        grid.SetSizeMode(2, 0);
        grid.SetRowCount(rows);
        for (int r = 0; r < rows && r < grid.GetAllocatedRows(); ++r) {
            for (int c = 0; c < columns; ++c)
                grid.SetCellText(c, r, (std::to_string(r) + "." + std::to_string(c)).c_str());
        }
        ASSERT_EQ(grid.Create(&host, 0, CTVRRect(0, 0, 400, 300), 0, true), 0);
        QApplication::processEvents();
    }
    static QPoint CellPoint(int row, int column) { return QPoint(1 + column * 41 + 20, 22 + row * 21 + 10); }
    int Count(std::uint32_t message) const
    {
        int n = 0;
        for (const Message& m : messages) n += m.message == message ? 1 : 0;
        return n;
    }
    QImage Paint()
    {
        grid.viewport()->repaint();
        return grid.GetBackBuffer() != nullptr ? grid.GetBackBuffer()->copy() : QImage();
    }

    QWidget host;
    CTVRSpreadsheet grid;
    std::vector<Message> messages;
    std::function<void(std::uint32_t, WPARAM, LPARAM)> onMessage;
    tvr::platform::WindowHandle handle;
};

TEST_F(GridWidgetTest, WindowOperationsWaitForCreate)
{
    CTVRSpreadsheet unborn;
    unborn.AddColumn("Title", -5);
    EXPECT_FALSE(unborn.HasWindow());
    EXPECT_EQ(unborn.GetSafeHwnd(), nullptr);
    EXPECT_EQ(unborn.GetTableExtent(true).width, 0);
    EXPECT_EQ(unborn.MeasureText("abc", nullptr), 0);
    EXPECT_EQ(unborn.GetColumnWidth(0), 30);
    EXPECT_EQ(unborn.Create(nullptr, 0, CTVRRect(), 0, false), -1018);

    Build(2, 3);
    EXPECT_TRUE(grid.HasWindow());
    EXPECT_TRUE(tvr::platform::IsWindow(grid.GetSafeHwnd()));
    grid.AddColumn("Wide", -5);  // size mode 2 with a window: still the default width
    EXPECT_EQ(grid.GetColumnWidth(2), 30);
    grid.ReleaseDrawContext();
    EXPECT_FALSE(grid.IsCreated());
    EXPECT_EQ(grid.GetBackBuffer(), nullptr);
}

// Grids are made while the main window is still hidden: they measure text then, and their first paint on
// the screen is at the size the layout gave them.
TEST_F(GridWidgetTest, GridMadeInAHiddenWindowMeasuresAndPaintsOnceShown)
{
    const auto make = [](CTVRSpreadsheet& grid, QWidget& parent) {
        grid.AddColumn("C0", 40);
        grid.SetRowCount(3);
        grid.SetCellText(0, 1, "value");
        return grid.Create(&parent, 0, CTVRRect(0, 0, 300, 200), 0, true);
    };
    QWidget hidden;
    hidden.resize(300, 200);
    CTVRSpreadsheet early;
    ASSERT_EQ(make(early, hidden), 0);
    EXPECT_GT(early.MeasureText("abc", nullptr), 10);
    ASSERT_NE(early.GetBackBuffer(), nullptr);
    EXPECT_EQ(early.GetBackBuffer()->size(), QSize(1, 1));  // no picture before it has a place on the screen

    QWidget shown;
    shown.resize(300, 200);
    shown.show();
    CTVRSpreadsheet late;
    ASSERT_EQ(make(late, shown), 0);
    hidden.show();
    for (CTVRSpreadsheet* grid : {&early, &late}) grid->viewport()->repaint();
    ASSERT_NE(early.GetBackBuffer(), nullptr);
    ASSERT_NE(late.GetBackBuffer(), nullptr);
    EXPECT_EQ(early.GetBackBuffer()->size(), early.viewport()->size());
    EXPECT_EQ(early.GetBackBuffer()->copy(), late.GetBackBuffer()->copy());
}

TEST_F(GridWidgetTest, AutomaticWidthsGrowToTheWidestTextInPixels)
{
    grid.AddColumn("T", 10);
    grid.SetRowCount(4);
    ASSERT_EQ(grid.Create(&host, 0, CTVRRect(0, 0, 400, 300), 0, true), 0);
    const int start = grid.GetColumnWidth(0);
    grid.SetCellText(0, 0, "a much longer text than the title");
    const int grown = grid.GetColumnWidth(0);
    EXPECT_EQ(grown, grid.MeasureText("a much longer text than the title", grid.GetColumn(0)->measuringFont));
    EXPECT_GT(grown, start);
    grid.SetCellText(0, 1, "short");
    EXPECT_EQ(grid.GetColumnWidth(0), grown);
    // Fewer characters, more pixels: the column still widens.
    CTVRString wide("W");
    while (grid.MeasureText(wide, grid.GetColumn(0)->measuringFont) <= grown) wide += "W";
    ASSERT_LT(wide.GetLength(), 33);
    grid.SetCellText(0, 2, wide);
    EXPECT_EQ(grid.GetColumnWidth(0), grid.MeasureText(wide, grid.GetColumn(0)->measuringFont));
    grid.SetCellText(0, 3, CTVRString('W', 100000));  // huge texts stop at the cap
    EXPECT_LE(grid.GetColumnWidth(0), 32767);
}

TEST_F(GridWidgetTest, VirtualModeStoresAtMost180Rows)
{
    grid.SetVirtualMode(true);
    grid.AddColumn("A", 40);
    grid.AddColumn("B", 40);
    EXPECT_EQ(grid.GetAllocatedRows(), 60);
    ASSERT_EQ(grid.Create(&host, 0, CTVRRect(0, 0, 400, 2000), 0, false), 0);
    grid.SetRowCount(1000);
    EXPECT_EQ(grid.GetAllocatedRows(), 120);  // about 100 rows fit 2000 pixels: one more step
    struct Step {
        int height;
        int allocated;
    };
    for (const Step& s : {Step{2000, 120}, Step{3000, 180}, Step{5000, 180}}) {
        SCOPED_TRACE(s.height);
        grid.resize(400, s.height);
        grid.SetRowHeight(20);
        EXPECT_EQ(grid.GetAllocatedRows(), s.allocated);
    }
    EXPECT_EQ(grid.GetCellText(1, 150), "001, 030");  // placeholders until the host fills them
}

TEST_F(GridWidgetTest, VirtualGridAsksItsHostForTheVisibleRowsAndReachesTheLastOfMillions)
{
    grid.SetVirtualMode(true);
    grid.AddColumn("A", 40);
    grid.RegisterEvent(kGridEventFillRows, WM_USER + 12, handle.Get());
    TVRGridVisibleRange range;
    onMessage = [&](std::uint32_t message, WPARAM w, LPARAM l) {
        if (message != WM_USER + 12) return;
        EXPECT_EQ(reinterpret_cast<CTVRSpreadsheet*>(w), &grid);
        range = *reinterpret_cast<const TVRGridVisibleRange*>(l);
    };
    ASSERT_EQ(grid.Create(&host, 0, CTVRRect(0, 0, 400, 300), 0, false), 0);
    const std::int32_t rows = 1 << 28;
    grid.SetRowCount(rows);
    if (grid.UpdateScrollBars()) grid.UpdateScrollBars();
    QScrollBar* bar = grid.verticalScrollBar();
    ASSERT_TRUE(grid.Geometry().VerticalBar().shown);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_TRUE(grid.IsAtEnd());
    EXPECT_EQ(range.lastRow, rows - 1);
    EXPECT_EQ(range.firstRow, grid.Geometry().MaxFirstRow());
    EXPECT_EQ(bar->value(), bar->maximum());

    // Dragging the thumb to its end reaches the end too, whatever the bar's scale.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(range.firstRow, 0);
    bar->setSliderDown(true);
    bar->setSliderPosition(bar->maximum());
    bar->setSliderDown(false);
    EXPECT_EQ(range.lastRow, rows - 1);

    // A selection over millions of rows copies the stored ones only.
    grid.SetCellText(0, 0, "first stored");
    grid.SetSelection(0, rows - 1, 0, 0);
    const std::string copied = grid.CopySelection(false);
    EXPECT_EQ(copied.rfind("A\r\nfirst stored\r\n", 0), 0u);
    EXPECT_LE(copied.size(), 200u * 16u);

    // Any key redraws the whole grid, so the host is asked for its rows again.
    range.lastRow = -1;
    QTest::keyClick(&grid, Qt::Key_X);
    EXPECT_EQ(range.lastRow, rows - 1);
}

// A virtual grid learns its columns' widths from the rows its host fills: a long text far down the table
// widens the last column past the grid's room once the user scrolls there, and the horizontal bar must
// come then, or the last column stays cut and the arrow keys cannot reach it. The bar takes room from the
// rows: a view at the end stays there, its last row whole and filled with its own texts.
TEST_F(GridWidgetTest, ColumnsWidenedByFilledRowsGetTheHorizontalBar)
{
    grid.SetVirtualMode(true);
    for (const char* title : {"A", "B", "C"}) grid.AddColumn(title, 40);
    grid.RegisterEvent(kGridEventFillRows, WM_USER + 12, handle.Get());
    const std::int32_t rows = 1000;
    onMessage = [&](std::uint32_t message, WPARAM, LPARAM l) {
        if (message != WM_USER + 12) return;
        const auto range = *reinterpret_cast<const TVRGridVisibleRange*>(l);
        for (std::int64_t r = range.firstRow; r <= range.lastRow; ++r)
            for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
                const bool wide = c == 2 && r >= rows - 5;
                grid.SetCellText(c, static_cast<std::int32_t>(r - range.firstRow),
                                 wide ? std::string(60, 'W').c_str() : "1");
            }
        grid.Refresh(false, true);
    };
    ASSERT_EQ(grid.Create(&host, 0, CTVRRect(0, 0, 300, 200), 0, true), 0);
    grid.SetSizeMode(1, 0);
    grid.SetRowCount(rows);
    grid.Refresh(true, false);
    QApplication::processEvents();
    ASSERT_FALSE(grid.horizontalScrollBar()->isVisible()) << "the first rows fit";

    QTest::keyClick(&grid, Qt::Key_End);
    QApplication::processEvents();
    ASSERT_TRUE(grid.IsAtEnd());
    EXPECT_TRUE(grid.horizontalScrollBar()->isVisible());
    // The bar took room from the rows: the last row still shows whole above it.
    EXPECT_EQ(grid.Geometry().FirstVisibleRow(), grid.Geometry().MaxFirstRow());
    EXPECT_EQ(grid.GetTableCellText(2, rows - 1), std::string(60, 'W').c_str());
    EXPECT_EQ(grid.GetTableCellText(2, rows - 6), "1");
    // The arrow key scrolls towards it, and the bar's end shows the last column's end.
    QTest::keyClick(&grid, Qt::Key_Right);
    EXPECT_NE(grid.GetHorizontalOffset(), 0);
    grid.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QApplication::processEvents();
    const CTVRGridGeometry g = grid.Geometry();
    EXPECT_LE(g.ColumnSlotLeft(2) + grid.GetColumn(2)->width, grid.viewport()->width())
        << "the last column reached";
}

// Ctrl+End goes to the table's last corner (the last rows and the last column in view, where the bars'
// ends show them) and Ctrl+Home back to the first; End and Home alone move the rows only.
TEST_F(GridWidgetTest, CtrlEndAndCtrlHomeReachTheCorners)
{
    Build(30, 100);
    ASSERT_TRUE(grid.horizontalScrollBar()->isVisible());
    ASSERT_TRUE(grid.verticalScrollBar()->isVisible());
    // The other road to the corner: both bars dragged to their ends.
    grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    grid.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QApplication::processEvents();
    const std::int64_t lastRows = grid.GetVerticalOffset();
    const std::int64_t lastColumn = grid.GetHorizontalOffset();
    ASSERT_NE(lastColumn, 0);
    grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    grid.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    QApplication::processEvents();

    struct Step {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::int64_t rows, column;
    } steps[] = {
        {"End", Qt::Key_End, Qt::NoModifier, lastRows, 0},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, lastRows, lastColumn},
        {"Home", Qt::Key_Home, Qt::NoModifier, 0, lastColumn},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        QTest::keyClick(&grid, step.key, step.modifiers);
        QApplication::processEvents();
        EXPECT_EQ(grid.GetVerticalOffset(), step.rows);
        EXPECT_EQ(grid.GetHorizontalOffset(), step.column);
        // The thumbs stand where the view is: at a bar's end when the view shows the table's end.
        QScrollBar* vertical = grid.verticalScrollBar();
        QScrollBar* horizontal = grid.horizontalScrollBar();
        EXPECT_EQ(vertical->value(), step.rows == 0 ? 0 : vertical->maximum());
        EXPECT_EQ(horizontal->value(), step.column == 0 ? 0 : horizontal->maximum());
    }
}

// A virtual grid of a column per channel asks its host for the columns in view only (a fixed first column
// beside them), whatever key or bar brought them there; a copy of cells scrolled out of view asks for those
// before it reads them, so it never holds another row's texts.
TEST_F(GridWidgetTest, VirtualGridFillsTheColumnsInViewAndCopiesColumnsOutOfView)
{
    const int columns = 300;
    grid.SetVirtualMode(true);
    grid.SetFixedFirstColumn(true);
    for (int c = 0; c < columns; ++c) grid.AddColumn(("C" + std::to_string(c)).c_str(), 40);
    grid.RegisterEvent(kGridEventFillRows, WM_USER + 12, handle.Get());
    auto text = [](std::int64_t row, int column) {
        return std::to_string(row) + "." + std::to_string(column);
    };
    std::int64_t filledCells = 0;
    onMessage = [&](std::uint32_t message, WPARAM, LPARAM l) {
        if (message != WM_USER + 12) return;
        const auto range = *reinterpret_cast<const TVRGridVisibleRange*>(l);
        for (std::int64_t r = range.firstRow; r <= range.lastRow; ++r) {
            const auto stored = static_cast<std::int32_t>(r - range.firstRow);
            if (range.withFixedColumn) grid.SetCellText(0, stored, text(r, 0).c_str());
            for (int c = range.firstColumn; c <= range.lastColumn; ++c) {
                grid.SetCellText(c, stored, text(r, c).c_str());
                ++filledCells;
            }
        }
        grid.Refresh(false, true);
    };
    // Automatic widths: the columns widen to the longer texts of the last rows once those are filled.
    grid.SetSizeMode(1, 0);
    ASSERT_EQ(grid.Create(&host, 0, CTVRRect(0, 0, 400, 300), 0, true), 0);
    grid.SetRowCount(1000);
    grid.Refresh(true, false);
    QApplication::processEvents();
    grid.setFocus();

    // Every column in view shows its own row's text, column 0 too, after each road to a place.
    auto checkView = [&](const char* road) {
        SCOPED_TRACE(road);
        const CTVRGridGeometry g = grid.Geometry();
        const std::int64_t first = g.FirstVisibleRow();
        const int firstColumn = g.FirstVisibleColumn(), lastColumn = g.LastReachedColumn();
        ASSERT_LE(firstColumn, lastColumn);
        for (int c : {0, firstColumn, (firstColumn + lastColumn) / 2, lastColumn})
            for (std::int64_t r : {first, first + 5})
                EXPECT_EQ(grid.GetTableCellText(c, r), text(r, c).c_str()) << "column " << c << " row " << r;
    };
    struct Road {
        const char* name;
        std::function<void()> go;
    };
    const Road roads[] = {
        {"Ctrl+End", [&] { QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier); }},
        {"Page Up", [&] { QTest::keyClick(&grid, Qt::Key_PageUp); }},
        {"bar to the middle",
         [&] { grid.horizontalScrollBar()->setValue(grid.horizontalScrollBar()->maximum() / 2); }},
        {"Ctrl+Home", [&] { QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier); }},
    };
    for (const Road& road : roads) {
        filledCells = 0;
        road.go();
        QApplication::processEvents();
        checkView(road.name);
        // About ten columns fit the grid: a road that filled all of them for every row it moved would
        // fill thirty times that.
        EXPECT_LE(filledCells, 3 * 12 * grid.GetAllocatedRows()) << road.name;
        if (road.name == std::string("Ctrl+End")) {
            // The corner, where the other road, both bars dragged to their ends, leads as well.
            const std::int64_t rows = grid.GetVerticalOffset(), column = grid.GetHorizontalOffset();
            grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
            grid.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
            QApplication::processEvents();
            EXPECT_EQ(grid.GetVerticalOffset(), rows);
            EXPECT_EQ(grid.GetHorizontalOffset(), column);
        }
    }

    // Cells of columns 2 to 4 dragged over, then the view scrolled to the last columns and copied.
    auto pointOf = [&](std::int64_t row, int column) {
        const CTVRGridGeometry g = grid.Geometry();
        // The middle of the cell, clear of the borders where a drag resizes the column.
        for (int y = 0; y < grid.viewport()->height(); ++y) {
            int left = -1, right = -1;
            for (int x = 0; x < grid.viewport()->width(); ++x) {
                std::int64_t r = 0;
                std::int32_t c = 0;
                if (g.HitTest(x, y, r, c) && r == row && c == column) (left < 0 ? left : right) = x;
            }
            if (left >= 0) return QPoint((left + std::max(left, right)) / 2, y + 8);
        }
        ADD_FAILURE() << "no point in cell " << row << ", " << column;
        return QPoint();
    };
    const QPoint from = pointOf(1, 2), to = pointOf(3, 4);
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, from);
    for (QPoint at : {from + QPoint(1, 0), to}) {
        QMouseEvent move(QEvent::MouseMove, at, grid.viewport()->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, {});
        QApplication::sendEvent(grid.viewport(), &move);
    }
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, to);
    grid.horizontalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QApplication::processEvents();
    ASSERT_GT(grid.Geometry().FirstVisibleColumn(), 4);
    int r1 = 0, r2 = 0, c1 = 0, c2 = 0;
    grid.GetSelection(r1, r2, c1, c2);
    ASSERT_EQ(std::vector<int>({r1, r2, c1, c2}), std::vector<int>({1, 3, 2, 4}));
    std::string expected = "C0,C2,C3,C4\r\n";
    for (int r = 1; r <= 3; ++r)
        expected += text(r, 0) + "," + text(r, 2) + "," + text(r, 3) + "," + text(r, 4) + "\r\n";
    EXPECT_EQ(grid.CopySelection(false), expected);
    checkView("after the copy");
}

// The bars show exactly when the table does not fit the grid's room (a table that fits to the pixel needs
// neither), whatever was shown before: rows that overflow by less than the fixed header's height still
// need the bar, and a grid grown to hold the whole table drops both bars (each had kept the other while
// the grid was small).
TEST_F(GridWidgetTest, ScrollBarsShowWhenTheTableDoesNotFit)
{
    // Columns 41 pixels with their lines plus 1; rows 21 plus the header's 21.
    struct Case {
        const char* name;
        int columns;
        int rows;
        QSize before;  // the grid's size first
        QSize size;
        bool vertical;
        bool horizontal;
    };
    const int bar = grid.verticalScrollBar()->sizeHint().width();
    const int barHigh = grid.horizontalScrollBar()->sizeHint().height();
    const Case cases[] = {
        {"rows fit exactly", 3, 9, {400, 300}, {300, 21 * 9 + 21}, false, false},
        {"the last row one pixel too low", 3, 9, {400, 300}, {300, 21 * 9 + 20}, true, false},
        {"rows over by less than the header", 3, 9, {400, 300}, {300, 200}, true, false},
        {"rows over by many pages", 3, 60, {400, 300}, {300, 200}, true, false},
        {"grown from both bars to the table's size",
         5,
         9,
         {100, 80},
         {41 * 5 + 1, 21 * 9 + 21},
         false,
         false},
        {"columns fit exactly, rows with room to spare", 5, 4, {400, 300}, {41 * 5 + 1, 200}, false, false},
        {"the last column one pixel too wide", 5, 4, {400, 300}, {41 * 5, 200}, false, true},
        {"the horizontal bar's room pushes the last row out",
         5,
         8,
         {400, 300},
         {41 * 5, 21 * 8 + 21 + barHigh - 1},
         true,
         true},
        {"the vertical bar's room pushes the last column out",
         5,
         9,
         {400, 300},
         {41 * 5 + bar, 200},
         true,
         true},
        {"room for the vertical bar beside the columns, exactly",
         5,
         9,
         {400, 300},
         {41 * 5 + 1 + bar, 200},
         true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid.Clear();
        Build(c.columns, c.rows);
        grid.resize(c.before);
        QApplication::processEvents();
        grid.resize(c.size);
        QApplication::processEvents();
        EXPECT_EQ(grid.verticalScrollBar()->isVisible(), c.vertical);
        EXPECT_EQ(grid.horizontalScrollBar()->isVisible(), c.horizontal);
        if (!c.vertical) continue;
        // The bar's end shows the last row whole.
        grid.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        const CTVRGridGeometry g = grid.Geometry();
        const std::int64_t lastBottom =
            g.BodyTop() + (c.rows - 1 - g.FirstVisibleRow()) * g.Pitch() + g.Shift() + g.RowHeightUsed();
        EXPECT_LE(lastBottom, grid.viewport()->height());
    }
}

TEST_F(GridWidgetTest, ScrollingByBarKeysAndWheel)
{
    Build(3, 100);
    const CTVRGridGeometry g = grid.Geometry();
    const std::int64_t pitch = g.Pitch();
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.GetVerticalOffset(), -pitch);
    QTest::keyClick(&grid, Qt::Key_Up);
    EXPECT_EQ(grid.GetVerticalOffset(), 0);
    QTest::keyClick(&grid, Qt::Key_PageDown);
    EXPECT_EQ(grid.Geometry().FirstVisibleRow(), (300 - 21) / pitch);
    QTest::keyClick(&grid, Qt::Key_End);
    EXPECT_EQ(grid.Geometry().FirstVisibleRow(), g.MaxFirstRow());
    EXPECT_TRUE(grid.IsAtEnd());

    // A wheel notch down at the end does not move; one up moves one row.
    const std::int64_t end = grid.GetVerticalOffset();
    auto wheel = [&](int delta) {
        QWheelEvent event(QPointF(50, 50), grid.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid.viewport(), &event);
    };
    wheel(-120);
    EXPECT_EQ(grid.GetVerticalOffset(), end);
    wheel(60);
    EXPECT_EQ(grid.GetVerticalOffset(), end);  // half a notch waits for the other half
    wheel(60);
    EXPECT_EQ(grid.GetVerticalOffset(), end + pitch);
    QTest::keyClick(&grid, Qt::Key_Home);
    EXPECT_EQ(grid.GetVerticalOffset(), 0);

    // SnapToRow rounds more than half a row down the table.
    EXPECT_EQ(grid.SnapToRow(pitch * 3 + 10), pitch * 3);
    EXPECT_EQ(grid.SnapToRow(pitch * 3 + 11), pitch * 4);
    // ScrollRows moves whole rows and stops at the top.
    EXPECT_EQ(grid.ScrollRows(-1, true, true), -pitch);
    EXPECT_EQ(grid.ScrollRows(5 * pitch, true, true), pitch);
    EXPECT_EQ(grid.ScrollRows(-7, false, false), -7);
    EXPECT_EQ(grid.ScrollRows(100, false, false), 7);
}

TEST_F(GridWidgetTest, SelectRowCentresFarRowsAndHighlightsNearOnes)
{
    Build(2, 100);
    grid.SelectRow(3);
    EXPECT_EQ(grid.GetVerticalOffset(), 0);
    EXPECT_EQ(grid.m_nHighlightedRow, 3);
    grid.SelectRow(50);
    const CTVRGridGeometry g = grid.Geometry();
    const std::int64_t first = g.FirstVisibleRow();
    EXPECT_LT(first, 50);
    EXPECT_GT(first + g.LastReachedRow() - first, 50);
    EXPECT_NEAR(static_cast<double>(50 - first), static_cast<double>(g.LastReachedRow() - first) / 2, 2.0);
}

TEST_F(GridWidgetTest, DoubleClicksOnGridLinesAreNoCellClicks)
{
    Build(3, 5);
    grid.RegisterEvent(kGridEventDoubleClick, WM_USER + 8, handle.Get());
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {},
                       QPoint(30, 22 + 2 * 21 - 1));  // the line above row 2
    EXPECT_EQ(Count(WM_USER + 8), 0);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, CellPoint(2, 1));
    ASSERT_EQ(Count(WM_USER + 8), 1);
    EXPECT_EQ(messages.back().wParam, 2u);
    EXPECT_EQ(messages.back().lParam, 1);
}

TEST_F(GridWidgetTest, HeaderClicksSortAscendingDescendingAscending)
{
    Build(2, 3);
    grid.SetCellText(1, 0, "10");
    grid.SetCellText(1, 1, "9");
    grid.SetCellText(1, 2, "100");
    grid.m_bHeaderClickSorting = true;
    const std::vector<std::vector<std::string>> expected = {
        {"10", "100", "9"}, {"9", "100", "10"}, {"10", "100", "9"}};
    for (const auto& order : expected) {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(61, 10));
        std::vector<std::string> column;
        for (int r = 0; r < 3; ++r) column.emplace_back(grid.GetCellText(1, r).View());
        EXPECT_EQ(column, order);
    }
    EXPECT_EQ(grid.GetCellText(0, 0), "0.0");  // the row of "10" came along
}

TEST_F(GridWidgetTest, DragSelectionFollowsTheSelectionMode)
{
    Build(4, 6);
    auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, from);
        for (QPoint at : {from + QPoint(1, 0), to}) {  // a real drag starts next to the press
            QMouseEvent move(QEvent::MouseMove, at, grid.viewport()->mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, {});
            QApplication::sendEvent(grid.viewport(), &move);
        }
        QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, to);
    };
    struct Case {
        const char* name;
        int mode;
        int fromRow;
        std::vector<int> selection;  // first row, last row, first column, last column
    };
    const Case cases[] = {
        {"cells", 3, 2, {2, 4, 1, 3}},
        {"rows widen to every column and one past", 1, 2, {2, 4, 0, 4}},
        {"rows from row 0 keep their columns", 1, 0, {0, 4, 1, 3}},
        {"columns widen to every row and one past", 2, 2, {0, 6, 1, 3}},
        {"none", 0, 2, {-2, -2, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid.ClearSelection();
        grid.m_nSelectionMode = c.mode;
        drag(CellPoint(c.fromRow, 1), CellPoint(4, 3));
        int r1, r2, c1, c2;
        grid.GetSelection(r1, r2, c1, c2);
        EXPECT_EQ(std::vector<int>({r1, r2, c1, c2}), c.selection);
    }
}

TEST_F(GridWidgetTest, BackBufferShowsStripesLinesSelectionAndTheHighlightedRow)
{
    Build(3, 6);
    grid.SetSelection(4, 4, 1, 1);
    grid.m_nHighlightedRow = 3;
    const QImage image = Paint();
    ASSERT_FALSE(image.isNull());
    auto cellPixel = [&](int row, int column) {
        return image.pixelColor(1 + column * 41 + 2, 22 + row * 21 + 2);
    };
    for (int row : {0, 2, 4}) EXPECT_EQ(cellPixel(row, 0), QColor(227, 227, 227)) << row;
    for (int row : {1, 3, 5}) EXPECT_EQ(cellPixel(row, 0), QColor(255, 255, 255)) << row;
    EXPECT_EQ(image.pixelColor(0, 40), QColor(0, 0, 255));   // grid line left of column 0
    EXPECT_EQ(image.pixelColor(20, 21), QColor(0, 0, 255));  // line between header and row 0
    EXPECT_EQ(cellPixel(4, 1), QColor(0xC2, 0xD2, 0xEB));    // the selected cell
    EXPECT_EQ(cellPixel(4, 0), QColor(227, 227, 227));
    EXPECT_EQ(image.pixelColor(5, 10), QColor(0xC0, 0xC0, 0xC0));                     // header background
    EXPECT_EQ(image.pixelColor(1 + 3 * 41 + 5, 22 + 21 + 5), QColor(255, 255, 255));  // blank cell of row 1

    auto reddish = [&](int row) {
        int count = 0;
        for (int x = 1; x < 3 * 41; ++x) {
            for (int y = 22 + row * 21; y < 22 + row * 21 + 20; ++y) {
                const QColor c = image.pixelColor(x, y);
                count += c.red() > 180 && c.green() < 90 && c.blue() < 90 ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_GT(reddish(3), 5);
    EXPECT_EQ(reddish(2), 0);

    CTVRSpreadsheet single;
    single.AddColumn("Only", 60);
    ASSERT_EQ(single.Create(&host, 0, CTVRRect(0, 0, 200, 100), 0, false), 0);
    single.viewport()->repaint();
    const QImage band = single.GetBackBuffer()->copy();
    for (int x = 2; x < 100; x += 7)
        EXPECT_EQ(band.pixelColor(x, 10), QColor(0xC0, 0xC0, 0xC0)) << x;  // no title
}

TEST_F(GridWidgetTest, EditorSitsOverTheCellByItsPositionCode)
{
    Build(3, 6);
    grid.SetColumnEditable(true, 1);
    const int textHeight = grid.MeasureTextHeight(grid.GetCell(1, 2)->font);
    struct Case {
        int code;
        int inner;
        int alignment;
    };
    for (const Case& c :
         {Case{6, (20 - 1 - textHeight) / 2, 0}, Case{10, 20 - 1 - textHeight, 2}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.code);
        grid.SetColumnAlignment(c.code, 1);
        QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, CellPoint(2, 1));
        CTVREditCtrl* editor = grid.GetEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->parentWidget(), grid.viewport());
        EXPECT_EQ(editor->geometry(), QRect(0 + 41 + 3, 21 - 1 + 2 * 21 + c.inner + 4, 40 - 1, textHeight));
        EXPECT_EQ(editor->m_nAlignment, c.alignment);
        EXPECT_EQ(editor->GetEditControl()->text(), QStringLiteral("2.1"));
    }
}

TEST_F(GridWidgetTest, HostMayClearTheGridWhenTheEditEnds)
{
    Build(3, 6);
    grid.SetColumnEditable(true, -1);
    grid.RegisterEvent(kGridEventCellEdited, WM_USER + 15, handle.Get());
    TVRGridEditResult seen;
    onMessage = [&](std::uint32_t message, WPARAM w, LPARAM) {
        if (message != WM_USER + 15) return;
        seen = *reinterpret_cast<const TVRGridEditResult*>(w);
        grid.Clear();
    };
    ASSERT_TRUE(grid.StartEdit(3, 2));
    QPointer<CTVREditCtrl> editor = grid.GetEditor();
    editor->GetEditControl()->setText(QStringLiteral("new"));
    QTest::keyClick(editor->GetEditControl(), Qt::Key_Return);
    EXPECT_EQ(seen.row, 3);
    EXPECT_EQ(seen.column, 2);
    EXPECT_EQ(seen.text, "new");
    EXPECT_EQ(grid.GetColumnCount(), 0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull());
}

// Answers the save dialogs as a test tells it to.
class FakeDialogs : public CTVRSpreadsheetDialogs {
public:
    bool GetSaveFileName(QWidget*, const CTVRString& title, const CTVRString& proposed,
                         CTVRString& chosen) override
    {
        ++asked;
        seenTitle = title;
        seenProposed = proposed;
        chosen = path.c_str();
        return !path.empty();
    }
    bool AskYesNo(QWidget*, const CTVRString&, const CTVRString&) override
    {
        ++questions;
        return answerYes;
    }
    void ShowError(QWidget*, const CTVRString& text, const CTVRString& caption) override
    {
        errors.push_back(std::string(caption.View()) + ": " + std::string(text.View()));
    }
    std::string path;
    bool answerYes = false;
    int asked = 0;
    int questions = 0;
    CTVRString seenTitle;
    CTVRString seenProposed;
    std::vector<std::string> errors;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(GridWidgetTest, SaveWritesTheSelectionAtomicallyAndSaysWhenItCannot)
{
    Build(3, 4);
    auto dialogs = std::make_shared<FakeDialogs>();
    grid.SetDialogs(dialogs);
    grid.m_DefaultCsvName = "values.csv";
    tvr::test::TempDir dir;
    const std::string path = dir.Path() + "/out.csv";
    {
        std::ofstream(path) << "old";
    }
    dialogs->path = path;

    grid.OnCommand(kGridCommandSave);  // nothing selected: no dialog, the file stays
    EXPECT_EQ(dialogs->asked, 0);

    grid.SetSelection(1, 1, 0, 1);
    grid.OnCommand(kGridCommandSave);
    EXPECT_EQ(dialogs->seenTitle, "Speichern als");
    EXPECT_EQ(dialogs->seenProposed, "values");
    EXPECT_EQ(dialogs->questions, 1);
    EXPECT_EQ(ReadAll(path), "old");  // No keeps the file

    dialogs->answerYes = true;
    grid.OnCommand(kGridCommandSave);
    EXPECT_EQ(ReadAll(path), "C0,C1\r\n1.0,1.1\r\n");
    EXPECT_TRUE(dialogs->errors.empty());

    dialogs->path = dir.Path() + "/missing/out.csv";
    grid.OnCommand(kGridCommandSave);
    ASSERT_EQ(dialogs->errors.size(), 1u);
    EXPECT_EQ(dialogs->errors[0], "Achtung: Die Datei konnte nicht geschrieben werden.");
    grid.SetLanguage(1);
    grid.OnCommand(kGridCommandSave);
    EXPECT_EQ(dialogs->errors.back(), "Attention: The file could not be written.");
    EXPECT_EQ(ReadAll(path), "C0,C1\r\n1.0,1.1\r\n");
}

// The grid's Save opens the chooser with the types named in the grid's language, as the program's own
// Save As names them.
TEST_F(GridWidgetTest, TheSaveChooserNamesItsTypesInTheGridsLanguage)
{
    Build(3, 4);
    grid.SetSelection(1, 1, 0, 1);
    const std::pair<int, QStringList> cases[] = {
        {0, {QStringLiteral("Excel-Dateien (*.csv)"), QStringLiteral("Alle Dateien (*)")}},
        {1, {QStringLiteral("Excel files (*.csv)"), QStringLiteral("All Files (*)")}}};
    for (const auto& [language, expected] : cases) {
        grid.SetLanguage(language);
        EXPECT_EQ(
            tvr::test::ChooserTypesWhile([&] { grid.OnCommand(kGridCommandSave); }).join(" | ").toStdString(),
            expected.join(" | ").toStdString())
            << language;
    }
}

TEST_F(GridWidgetTest, ContextMenuDeliversBuiltInAndHostCommands)
{
    Build(3, 4);
    grid.SetSelection(0, 0, 1, 1);
    grid.AddMenuItem("Host action", 32801, handle.Get());
    std::vector<tvr::platform::PopupMenuItem> shown;
    std::uint32_t answer = kGridCommandCopy;
    tvr::platform::ScopedPopupMenuRunner runner(
        [&](QWidget*, const QPoint&, const std::vector<tvr::platform::PopupMenuItem>& items) {
            shown = items;
            return answer;
        });
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, CellPoint(1, 1));
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_TRUE(shown[0].enabled);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->text(), QStringLiteral("C0,C1\r\n0.0,0.1\r\n"));
    EXPECT_EQ(mime->data(QStringLiteral("text/csv")), QByteArray("C0,C1\r\n0.0,0.1\r\n"));

    // Paste goes to the right-clicked cell.
    QGuiApplication::clipboard()->setText(QStringLiteral("p,q"));
    answer = kGridCommandPaste;
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, CellPoint(2, 1));
    EXPECT_EQ(grid.GetCellText(1, 2), "p");
    EXPECT_EQ(grid.GetCellText(2, 2), "q");

    answer = 32801;
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, CellPoint(1, 1));
    ASSERT_EQ(Count(WM_COMMAND), 1);
    EXPECT_EQ(messages.back().wParam, 32801u);

    // A host that takes the right button gets event 5 instead of the menu.
    shown.clear();
    grid.RegisterEvent(kGridEventRightDown, WM_USER + 5, handle.Get());
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, QPoint(-3, 7));
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(Count(WM_USER + 5), 1);
    EXPECT_EQ(static_cast<std::int16_t>(messages.back().lParam & 0xFFFF), -3);
    EXPECT_EQ(static_cast<std::int16_t>((messages.back().lParam >> 16) & 0xFFFF), 7);
}

// The Menu key and Shift+F10 open the menu a right click on the current cell opens, and what it does
// acts there: a paste lands in the cell the keyboard walked to.
TEST_F(GridWidgetTest, ContextMenuFromTheKeyboardActsOnTheCurrentCell)
{
    Build(3, 4);
    std::vector<std::vector<tvr::platform::PopupMenuItem>> shown;
    std::uint32_t answer = 0;
    tvr::platform::ScopedPopupMenuRunner runner(
        [&](QWidget*, const QPoint&, const std::vector<tvr::platform::PopupMenuItem>& items) {
            shown.push_back(items);
            return answer;
        });
    QTest::mouseClick(grid.viewport(), Qt::RightButton, {}, CellPoint(2, 1));
    grid.setFocus();
    for (Qt::Key key : {Qt::Key_Home, Qt::Key_Down, Qt::Key_Down, Qt::Key_Right})
        QTest::keyClick(&grid, key, Qt::ControlModifier);
    ASSERT_EQ(grid.GetCurrentRow(), 2);
    ASSERT_EQ(grid.GetCurrentColumn(), 1);
    QGuiApplication::clipboard()->setText(QStringLiteral("p,q"));
    answer = kGridCommandPaste;
    QTest::keyClick(&grid, Qt::Key_Menu);
    EXPECT_EQ(grid.GetCellText(1, 2), "p");
    EXPECT_EQ(grid.GetCellText(2, 2), "q");
    answer = 0;
    QTest::keyClick(&grid, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(shown.size(), 3u);
    for (std::size_t k = 1; k < shown.size(); ++k) {
        ASSERT_EQ(shown[k].size(), shown[0].size());
        for (std::size_t i = 0; i < shown[0].size(); ++i) EXPECT_EQ(shown[k][i].command, shown[0][i].command);
    }
}

TEST_F(GridWidgetTest, GridClosedWhileItsMenuIsOpenGetsNoCommand)
{
    auto* doomed = new CTVRSpreadsheet;
    doomed->AddColumn("A", 40);
    ASSERT_EQ(doomed->Create(&host, 0, CTVRRect(0, 0, 200, 100), 0, false), 0);
    doomed->RegisterEvent(kGridEventLeftUp, WM_USER + 6, handle.Get());
    bool ran = false;
    tvr::platform::ScopedPopupMenuRunner runner(
        [&](QWidget*, const QPoint&, const std::vector<tvr::platform::PopupMenuItem>&) {
            ran = true;
            delete doomed;
            return kGridCommandCopy;
        });
    EXPECT_FALSE(CTVRSSheetPMThread(doomed, 10, 30).InitInstance());
    EXPECT_TRUE(ran);
}

}  // namespace

namespace {

// Columns added together (a value table of thousands of channels) end as the same columns one by one would,
// with the same scroll bars; an alignment set for one column leaves the others.
TEST(GridColumns, AddedTogetherEqualAddedOneByOneAndAlignOnlyTheirOwn)
{
    tvr::test::EnsureWidgetApplication();
    struct Case {
        int columns;
        int sizeMode;
        int width;
    };
    const Case cases[] = {{1, 1, 30}, {4, 2, 40}, {9, 1, 30}, {9, 2, -1}, {300, 1, 30}, {2000, 2, 40}};
    for (const Case& row : cases) {
        SCOPED_TRACE(std::to_string(row.columns) + " columns, size mode " + std::to_string(row.sizeMode));
        QWidget hosts[2];
        CTVRSpreadsheet grids[2];
        std::vector<CTVRString> titles;
        for (int c = 0; c < row.columns; ++c)
            titles.emplace_back(("Rack 3: Sensor " + std::to_string(c) + " [V]").c_str());
        for (int g = 0; g < 2; ++g) {
            hosts[g].resize(420, 320);
            hosts[g].show();
            grids[g].SetSizeMode(row.sizeMode, 0);
            ASSERT_EQ(grids[g].Create(&hosts[g], 0, CTVRRect(0, 0, 400, 300), 0, true), 0);
            grids[g].SetRowCount(50);
        }
        for (const CTVRString& title : titles) grids[0].AddColumn(title, row.width);
        grids[1].AddColumns(titles, row.width);
        QApplication::processEvents();
        ASSERT_EQ(grids[0].GetColumnCount(), grids[1].GetColumnCount());
        for (int c = 0; c < row.columns; ++c) {
            EXPECT_EQ(grids[0].GetColumn(c)->width, grids[1].GetColumn(c)->width) << c;
            EXPECT_EQ(grids[0].GetColumn(c)->letter, grids[1].GetColumn(c)->letter) << c;
            EXPECT_EQ(grids[0].GetColumn(c)->title, grids[1].GetColumn(c)->title) << c;
        }
        for (int bar = 0; bar < 2; ++bar) {
            const QScrollBar* one = bar == 0 ? grids[0].horizontalScrollBar() : grids[0].verticalScrollBar();
            const QScrollBar* all = bar == 0 ? grids[1].horizontalScrollBar() : grids[1].verticalScrollBar();
            EXPECT_EQ(one->isVisible(), all->isVisible()) << bar;
            EXPECT_EQ(one->maximum(), all->maximum()) << bar;
            EXPECT_EQ(one->pageStep(), all->pageStep()) << bar;
            EXPECT_EQ(one->value(), all->value()) << bar;
        }
        EXPECT_EQ(grids[0].GetTableExtent(true).width, grids[1].GetTableExtent(true).width);

        // Alignment 9 for one column (or all with -1); an index outside the table changes none.
        for (const int column : {-1, 0, row.columns / 2, row.columns - 1, row.columns, -3}) {
            SCOPED_TRACE("alignment of column " + std::to_string(column));
            grids[1].SetColumnAlignment(6, -1);
            grids[1].SetColumnAlignment(9, column);
            for (int c = 0; c < row.columns; ++c)
                EXPECT_EQ(grids[1].GetColumn(c)->positionCode, column == -1 || column == c ? 9 : 6) << c;
        }
    }
}

}  // namespace

namespace {

// Widths measured again are the widths measured fresh, also after Clear has let the fonts go and others
// took their place (in the same memory, as the allocator likes to hand out).
TEST(GridColumns, RemeasuredWidthsFollowTheFontsOfTheMoment)
{
    tvr::test::EnsureWidgetApplication();
    const CTVRString texts[] = {"0.000", "-12.5", "Sensor 4711 [m/s2]", "WWWWWW", "iiiiii", ""};
    const std::int32_t heights[] = {-11, -24, -8, -40};
    QWidget host;
    host.resize(420, 320);
    CTVRSpreadsheet reused;
    ASSERT_EQ(reused.Create(&host, 0, CTVRRect(0, 0, 400, 300), 0, true), 0);
    for (int round = 0; round < 2; ++round) {
        for (const std::int32_t height : heights) {
            SCOPED_TRACE("round " + std::to_string(round) + ", height " + std::to_string(height));
            LOGFONT logFont;
            logFont.lfHeight = height;
            logFont.lfWeight = height == -24 ? FW_BOLD : FW_NORMAL;
            std::snprintf(logFont.lfFaceName, sizeof logFont.lfFaceName, "%s", "Arial");
            const CTVRFont font(logFont);
            reused.Clear();
            reused.SetHeaderStyle(0, 0xFFFFFF, font);
            reused.AddColumn("X", 30);
            QWidget freshHost;
            CTVRSpreadsheet fresh;
            ASSERT_EQ(fresh.Create(&freshHost, 0, CTVRRect(0, 0, 400, 300), 0, true), 0);
            fresh.SetHeaderStyle(0, 0xFFFFFF, font);
            fresh.AddColumn("X", 30);
            for (const CTVRString& text : texts) {
                EXPECT_EQ(reused.MeasureText(text, reused.GetColumn(0)->headerFont),
                          fresh.MeasureText(text, fresh.GetColumn(0)->headerFont))
                    << text.View();
                // A font of the caller's own, not the grid's, is measured as it is.
                EXPECT_EQ(reused.MeasureText(text, &font), fresh.MeasureText(text, &font)) << text.View();
            }
        }
    }
}

// Widths remembered by the shape of a number (its digits as zeros) are the widths of the texts themselves,
// in fonts whose digits are all alike and in fonts whose digits differ; and a column filled with thousands
// of numbers comes out as wide as the widest of them measured one by one.
TEST(GridColumns, NumbersAreAsWideAsTheirTextsMeasuredOneByOne)
{
    tvr::test::EnsureWidgetApplication();
    const char* const families[] = {"Arial", "DejaVu Sans", "Liberation Serif", "URW Gothic", "Z003", "C059"};
    const std::int32_t heights[] = {-11, -17};
    std::vector<std::string> texts = {"0",
                                      "1",
                                      "11111",
                                      "-1.5",
                                      "8.88e-05",
                                      "1 000,25",
                                      "1/2",
                                      "7.7",
                                      "4711 [V]",
                                      "+0.10",
                                      "14:47:11",
                                      "-99999",
                                      "1.1.1.1",
                                      "0.0.0.0",
                                      "7-7-7",
                                      "(1)",
                                      "\xB5"
                                      "1",
                                      "\xB5"
                                      "0"};
    std::uint64_t random = 12345;
    for (int i = 0; i < 300; ++i) {
        random = random * 6364136223846793005ull + 1442695040888963407ull;
        char text[40];
        std::snprintf(text, sizeof text, "%.*f", static_cast<int>(random >> 61),
                      static_cast<double>(static_cast<std::int64_t>(random >> 20) % 2000001 - 1000000) / 7.0);
        texts.emplace_back(text);
    }
    for (const char* family : families) {
        for (const std::int32_t height : heights) {
            SCOPED_TRACE(std::string(family) + ", height " + std::to_string(height));
            LOGFONT logFont;
            logFont.lfHeight = height;
            std::snprintf(logFont.lfFaceName, sizeof logFont.lfFaceName, "%s", family);
            const CTVRFont font(logFont);
            QWidget host;
            host.resize(420, 320);
            CTVRSpreadsheet grid;
            grid.SetHeaderStyle(0, 0xFFFFFF, font);
            grid.AddColumn("", 1);
            grid.SetRowCount(static_cast<std::int32_t>(texts.size()));
            grid.SetCellStyle(0, 0xFFFFFF, font);
            ASSERT_EQ(grid.Create(&host, 0, CTVRRect(0, 0, 400, 300), 0, true), 0);
            const CTVRFont* shared = grid.GetColumn(0)->measuringFont;
            const QFontMetrics metrics(shared->GetFont()->font, grid.GetBackBuffer());
            std::int32_t widest = grid.GetColumnWidth(0);
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const std::int32_t width = metrics.horizontalAdvance(tvr::platform::ToQString(texts[i])) + 10;
                EXPECT_EQ(grid.MeasureText(texts[i].c_str(), shared), width) << texts[i];
                widest = std::max(widest, width);
                grid.SetCellText(0, static_cast<std::int32_t>(i), texts[i].c_str());
            }
            EXPECT_EQ(grid.GetColumnWidth(0), widest);
        }
    }
}

}  // namespace
