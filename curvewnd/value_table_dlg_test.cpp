// The value table: rows as the union of the shown curves' sample positions, cells only where a curve has
// a sample, absolute times on one time line, the row under the cursor and the registration for cursor
// moves.
#include "curvewnd/value_table_dlg.h"

#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"

#include "tests/dialog_fit.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Gives LeakSanitizer its default suppressions, so leaks reported from inside libfontconfig do not
// fail the run; the leaks of the code under test are still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Turns a CTVRString into a std::string, so gtest can compare it with literals and print it on
// failure.
std::string Text(const CTVRString& s) { return std::string(s.View()); }

class ValueTableTest : public ::testing::Test {
protected:
    // Each test gets a fresh 600 by 400 curve window in German (language 0), with one Y axis from
    // 0 to 10 and an X axis from 0 to 1. Plots added later share these two axes.
    ValueTableTest()
    {
        tvr::test::EnsureWidgetApplication();
        wnd = std::make_unique<CTVRCurveWnd>();
        wnd->resize(600, 400);
        wnd->SetLanguageValue(0);
        CTVRCurvePane* pane = wnd->GetPane(0);
        yAxis = pane->GetYAxis(pane->AppendYAxis(std::make_unique<CTVRYAxis>(wnd.get())));
        yAxis->SetRange(0.0, 10.0, 1);
        wnd->GetXAxis()->SetRect(CTVRRect(50, 223, 553, 260));
        wnd->GetXAxis()->SetRange(0.0, 1.0, 1, true);
    }
    // Attaches the channel to the window's X axis and the fixture's Y axis. The pane keeps the
    // plot, and the pointer it returns lives as long as the window.
    CTVRPlot* AddPlot(CTVRChannel* ch)
    {
        CTVRCurvePane* pane = wnd->GetPane(0);
        auto p = std::make_unique<CTVRPlot>(wnd.get());
        p->Attach(ch, wnd->GetXAxis(), yAxis);
        return pane->GetPlot(pane->AppendPlot(std::move(p)));
    }
    // Sample i gets the value 1 + i, so a cell's number gives its sample index. For example, value
    // 11 is sample 10.
    static void Fill(CTVRChannel& ch, const char* name, int n, double dx)
    {
        ch.m_name = name;
        ch.m_dx = dx;
        for (int i = 0; i < n; ++i) ch.AppendValue(1.0 + i, false, 1);
    }

    std::unique_ptr<CTVRCurveWnd> wnd;
    CTVRYAxis* yAxis = nullptr;
};

TEST_F(ValueTableTest, RowsAreTheUnionOfSamplePositionsAndCellsStayEmptyBetweenSamples)
{
    CTVRChannel fast, slow, hidden, twin;
    Fill(fast, "fast", 1001, 0.001);
    Fill(slow, "slow", 101, 0.01);
    Fill(twin, "twin", 1001, 0.001);
    Fill(hidden, "hidden", 7, 0.0003);
    AddPlot(&fast);
    AddPlot(&slow);
    AddPlot(&twin);
    AddPlot(&hidden)->Visible = 0;
    CTVRCurveTableDialog dialog(1, wnd.get());
    // fast and twin step by 0.001, and slow's positions at 0.01 steps fall on the same six-decimal
    // texts, so the three make 1001 rows. The hidden plot adds no rows at its 0.0003 steps.
    EXPECT_EQ(dialog.GetRowList().size(), 1001u);
    CTVRSpreadsheet& g = dialog.Grid();
    ASSERT_EQ(g.GetColumnCount(), 4);
    EXPECT_EQ(Text(g.GetColumn(2)->title), "slow []");
    // A last column of -1 means the last column. Rows 0 to 20 land in the grid's stored rows 0 to
    // 20.
    dialog.FillCells(0, -1, 0, 20);
    EXPECT_EQ(Text(g.GetCellText(0, 0)), "0.000");
    EXPECT_EQ(Text(g.GetCellText(0, 13)), "0.013");
    int empty = 0;
    // slow has a sample only every tenth row. Of rows 0 to 9 only row 0 holds one, so nine cells
    // are empty.
    for (int r = 0; r < 10; ++r) empty += g.GetCellText(2, r).IsEmpty() ? 1 : 0;
    EXPECT_EQ(empty, 9);
    // Row 10 is at 0.010: slow's sample 1 (value 2) and fast's sample 10 (value 11).
    EXPECT_EQ(g.GetCellText(2, 10).ToDouble(), 2.0);
    EXPECT_EQ(g.GetCellText(1, 10).ToDouble(), 11.0);

    // A range deeper in the table is written from the grid's first stored row.
    dialog.FillCells(0, -1, 500, 505);
    // Table row 500 is at 0.500. slow's sample there is 50, whose value is 51.
    EXPECT_EQ(Text(g.GetCellText(0, 0)), "0.500");
    EXPECT_EQ(g.GetCellText(2, 0).ToDouble(), 51.0);
}

TEST_F(ValueTableTest, OpensWithColumnsAsWideAsTheirTextsAndAnIcon)
{
    // "X [s]" and "0.000" have as many characters, but the digits are wider.
    wnd->GetXAxis()->SetUnit("s");
    CTVRChannel volts;
    Fill(volts, "U", 1001, 0.001);
    volts.m_unit = "V";
    AddPlot(&volts);
    CTVRCurveTableDialog dialog(1, wnd.get());
    dialog.resize(400, 300);
    dialog.show();
    QApplication::processEvents();
    // Refresh makes the grid ask the dialog for the rows it shows, as painting would, so the cells
    // hold texts before they are checked.
    dialog.Grid().Refresh(true, false);  // the grid asks for its rows, as on screen
    ASSERT_GT(dialog.Grid().GetShownRows(), 0);
    EXPECT_EQ(Text(dialog.Grid().GetColumn(0)->title), "X [s]");
    EXPECT_EQ(Text(dialog.Grid().GetCellText(0, 0)), "0.000");
    // Every problem the helper reports for the grid's columns becomes a separate failure, so all
    // of them show at once.
    for (const std::string& problem : tvr::test::GridColumnProblems(dialog.Grid())) ADD_FAILURE() << problem;
    EXPECT_FALSE(dialog.windowIcon().isNull());
}

// It opens showing every column while the curve window is that wide, and no taller than the curve window.
TEST_F(ValueTableTest, OpensAtTheTablesSizeWithinTheCurveWindow)
{
    std::vector<std::unique_ptr<CTVRChannel>> channels;
    for (const char* name : {"Pressure", "Temperature", "Flow"}) {
        channels.push_back(std::make_unique<CTVRChannel>());
        Fill(*channels.back(), name, 5000, 0.001);
        AddPlot(channels.back().get());
    }
    CTVRCurveTableDialog dialog(1, wnd.get());
    dialog.show();
    QApplication::processEvents();
    // The viewport is wider than the whole table, so every column fits without a horizontal scroll
    // bar.
    const CTVRGridGeometry::Extent table = dialog.Grid().GetTableExtent(true);
    EXPECT_GT(dialog.Grid().viewport()->width(), table.width);
    EXPECT_FALSE(dialog.Grid().horizontalScrollBar()->isVisible());
    EXPECT_LE(dialog.height(), wnd->height());
    EXPECT_GE(dialog.height(), 200);
}

TEST_F(ValueTableTest, UnsortedXyChannelsAndTrimmedXTexts)
{
    CTVRChannel xy;
    xy.m_name = "xy";
    for (double x : {2.0, 0.5, 1.0, 0.0}) xy.AppendXY(x, 10.0 * x);
    AddPlot(&xy);
    CTVRCurveTableDialog dialog(1, wnd.get());
    // The rows come out ascending, whatever order the XY samples were appended in.
    ASSERT_EQ(dialog.GetRowList(), (std::vector<double>{0.0, 0.5, 1.0, 2.0}));
    // A last row of -1 fills every row. The X texts then carry one decimal, enough for 0.5.
    dialog.FillCells(0, -1, 0, -1);
    CTVRSpreadsheet& g = dialog.Grid();
    const char* xs[] = {"0.0", "0.5", "1.0", "2.0"};
    const double ys[] = {0.0, 5.0, 10.0, 20.0};
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(Text(g.GetCellText(0, r)), xs[r]);
        EXPECT_EQ(g.GetCellText(1, r).ToDouble(), ys[r]);
    }
}

// The rows of an XY channel out of order take its samples by position, equal positions (0 and -0 among
// them) in the samples' order, and leave out positions that are not finite numbers: the order a stable
// sort by position gives, computed here. Enough samples that a sort goes past its small-range steps.
TEST(RowWalkOfPositionsOutOfOrder, TakesTheSamplesInTheStableOrderOfTheirPositions)
{
    CTVRChannel xy;
    xy.m_name = "xy";
    constexpr std::uint32_t kSamples = 20000;
    std::vector<double> x(kSamples);
    for (std::uint32_t i = 0; i < kSamples; ++i) {
        // k depends only on i % 97, and 7919 is no multiple of the prime 97, so every k from 0 to
        // 96 occurs. k 0 alternates 0 and -0, k 1 gives NaN, k 2 alternates plus and minus
        // infinity, and the rest give finite positions in quarter steps.
        const std::uint32_t k = i * 7919u % 97u;
        x[i] = k == 0   ? (i % 2 == 0 ? 0.0 : -0.0)
               : k == 1 ? std::nan("")
               : k == 2 ? (i % 2 == 0 ? HUGE_VAL : -HUGE_VAL)
                        : (static_cast<double>(k) - 50.0) * 0.25;
        xy.AppendXY(x[i], static_cast<double>(i));
    }
    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < kSamples; ++i)
        if (std::isfinite(x[i])) expected.push_back(i);
    // 0.0 and -0.0 compare equal, so the stable sort keeps equal positions in sample order. This
    // is the order the walk must reproduce.
    std::stable_sort(expected.begin(), expected.end(),
                     [&x](std::uint32_t a, std::uint32_t b) { return x[a] < x[b]; });
    CTVRRowWalk walk;
    CTVRTime start;
    // The walk runs on a relative axis (false) with three decimals. The start time it is given is
    // default-constructed.
    ASSERT_TRUE(walk.Init({&xy}, false, 3, start));
    std::vector<std::uint32_t> taken;
    for (double pos = 0; walk.Next(pos);) {
        // The walk gives each row's sample of the first channel's source. Each row's position must
        // equal that sample's x exactly.
        taken.push_back(walk.SampleOf(walk.SourceOf(0)));
        ASSERT_EQ(pos, x[taken.back()]) << "row " << taken.size() - 1;
    }
    EXPECT_EQ(taken, expected);
}

TEST_F(ValueTableTest, AbsoluteTimesOfTwoRecordingsShareOneTimeLine)
{
    wnd->GetXAxis()->SetType(CTVRXAxis::kTypeAbsoluteTime);
    CTVRChannel early, late;
    Fill(early, "early", 5, 1.0);
    Fill(late, "late", 5, 1.0);
    early.m_startTime = CTVRTime(2026, 3, 1, 12, 0, 0);
    late.m_startTime = CTVRTime(2026, 3, 1, 12, 0, 2);
    AddPlot(&early);
    AddPlot(&late);
    CTVRCurveTableDialog dialog(0, wnd.get());
    // The later recording starts two seconds after the earlier one. Its five samples cover 2 to 6
    // and the earlier ones cover 0 to 4, which gives seven rows.
    EXPECT_EQ(dialog.GetRowList(), (std::vector<double>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Text(dialog.Grid().GetColumn(0)->title), "X [TT.MM.JJJJ hh:mm:ss]");
    dialog.FillCells(0, -1, 0, -1);
    CTVRSpreadsheet& g = dialog.Grid();
    EXPECT_EQ(Text(g.GetCellText(0, 2)), "1.3.2026 12:00:02");
    EXPECT_EQ(g.GetCellText(1, 2).ToDouble(), 3.0);
    // At row 2 the earlier recording is on sample 2 (value 3) and the later one is on its sample 0
    // (value 1). Row 1 precedes the later recording and row 5 follows the earlier one, so those
    // cells are empty.
    EXPECT_EQ(g.GetCellText(2, 2).ToDouble(), 1.0);  // the later recording's first sample
    EXPECT_TRUE(g.GetCellText(2, 1).IsEmpty());
    EXPECT_TRUE(g.GetCellText(1, 5).IsEmpty());
}

TEST_F(ValueTableTest, RowUnderACursorRoundsHalfAwayAndStaysInTheTable)
{
    CTVRChannel ch;
    Fill(ch, "c", 3, 1.0);
    AddPlot(&ch);
    CTVRCurveTableDialog dialog(1, wnd.get());
    // With three rows one second apart: -3 clamps to row 0, 0.49 rounds down to 0, 0.5 rounds away
    // to 1, 1.5 rounds to 2, and 7 clamps to the last row, 2.
    const std::pair<double, std::int64_t> rows[] = {{-3.0, 0}, {0.49, 0}, {0.5, 1}, {1.5, 2}, {7.0, 2}};
    for (auto [x, row] : rows) {
        SCOPED_TRACE(x);
        EXPECT_EQ(dialog.RowAt(x), row);
    }
}

// Curves of one time axis at equal steps are shown without a list of their rows: each row is found as it
// is shown. They give the rows the export's walk gives, and the row under a cursor, on every axis kind.
TEST_F(ValueTableTest, RowsOfOneTimeAxisAreTheRowsOfTheWalk)
{
    CTVRChannel a, b;
    Fill(a, "a", 2001, 0.0025);
    Fill(b, "b", 2001, 0.0025);
    a.m_x0 = b.m_x0 = 0.37;
    a.m_startTime = b.m_startTime = CTVRTime(2026, 3, 1, 12, 0, 0.5);
    AddPlot(&a);
    AddPlot(&b);
    // The same two curves are checked on an absolute time axis, a relative time axis and an axis
    // of type 0.
    for (const int type : {CTVRXAxis::kTypeAbsoluteTime, CTVRXAxis::kTypeRelativeTime, 0}) {
        SCOPED_TRACE(type);
        wnd->GetXAxis()->SetType(type);
        CTVRTime start;
        CTVRRowWalk walk;
        // The reference walk takes six decimals, the dialog's default row decimals, and absolute
        // times only on the absolute time axis.
        ASSERT_TRUE(walk.Init({&a, &b}, type == CTVRXAxis::kTypeAbsoluteTime, 6, start));
        std::vector<double> rows;
        for (double pos = 0; walk.Next(pos);) rows.push_back(pos);
        CTVRCurveTableDialog dialog(1, wnd.get());
        ASSERT_EQ(dialog.GetRowCount(), 2001);
        EXPECT_EQ(dialog.GetRowList(), rows);
        // Rows step by 0.0025, so half a step is 0.00125. An offset of 0.0012 stays on row 1500,
        // and 0.0013 reaches row 1501.
        EXPECT_EQ(dialog.RowAt(rows[1500] + 0.0012), 1500);
        EXPECT_EQ(dialog.RowAt(rows[1500] + 0.0013), 1501);
        // Rows 1990 to 2000 fill grid rows 0 to 10. Grid row 10 is row 2000, which holds sample
        // 2000 with value 2001.
        dialog.FillCells(0, -1, 1990, 2000);
        EXPECT_EQ(dialog.Grid().GetCellText(1, 10).ToDouble(), 2001.0);
        EXPECT_EQ(dialog.Grid().GetCellText(2, 0).ToDouble(), 1991.0);
    }
}

// Each column of a filled range writes its numbers with as many decimals as the most precise value of
// that range needs (six at most), value texts as they stand, and nothing where the curve has no sample:
// the texts equal those written one by one with printf.
TEST_F(ValueTableTest, NumbersTakeTheDecimalsOfTheirRangeAsPrintfWritesThem)
{
    // Column 1 mixes decimals up to six, column 2 is whole numbers, column 3 has values beyond six
    // decimals, and column 4 mixes numbers with value texts.
    const std::vector<double> values[] = {
        {0.5, 0.25, 3.0000004, -0.0000001, 1.0000015, 2.0, 7.125, 0.1, -12.75, 0.000123},
        {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0},
        {-0.5, 1e-7, 99.999999, 2.5e-6, 4.0, -3.25, 0.0, 1.5, 1.0 / 3.0, 2.0 / 3.0},
        {1.0, 2.0, 1.0, 3.0, 2.0, 1.0, 0.0, 7.0, 2.0, 1.0},  // value texts for 1 and 2 only
    };
    CTVRChannel channels[4];
    for (int k = 0; k < 4; ++k) {
        channels[k].m_name = ("c" + std::to_string(k)).c_str();
        // Five samples at 0.002 steps stand on rows 0, 2, 4, 6 and 8 of the ten rows the other
        // channels give.
        channels[k].m_dx = k == 1 ? 0.002 : 0.001;  // every other row empty
        const std::size_t count = k == 1 ? 5 : values[k].size();
        for (std::size_t i = 0; i < count; ++i) channels[k].AppendValue(values[k][i], false, 1);
        AddPlot(&channels[k]);
    }
    channels[3].SetValueText(1, "Zu");
    channels[3].SetValueText(2, "Offen");
    CTVRCurveTableDialog dialog(1, wnd.get());
    ASSERT_EQ(dialog.GetRowCount(), 10);
    // Writes v as printf does, dropping the sign of a text made only of zeros. For example,
    // -0.0000001 at six decimals becomes "0.000000".
    const auto printed = [](double v, int decimals) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", decimals, v);
        std::string s(text);
        if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
        return s;
    };
    // The test checks the whole table and three short ranges. A range's decimals come from its own
    // values only.
    for (const auto& [first, last] : {std::pair{0, 9}, std::pair{2, 3}, std::pair{6, 7}, std::pair{9, 9}}) {
        SCOPED_TRACE("rows " + std::to_string(first) + " to " + std::to_string(last));
        dialog.FillCells(1, -1, first, last);
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE("column " + std::to_string(k + 1));
            // Maps a row to its sample index, or to -1 where column 2 has no sample (the odd
            // rows).
            const auto sampleOf = [&](int row) { return k == 1 ? (row % 2 == 0 ? row / 2 : -1) : row; };
            int decimals = 0;
            for (int r = first; r <= last; ++r) {
                // Empty rows count for nothing. In column 4 the values 1 and 2 show as texts, so
                // they set no decimals.
                if (sampleOf(r) < 0 || (k == 3 && values[k][r] > 0 && values[k][r] < 3)) continue;
                std::string six = printed(values[k][static_cast<std::size_t>(sampleOf(r))], 6);
                while (six.back() == '0') six.pop_back();
                // The six-decimal text without trailing zeros gives the decimals a value needs.
                // 0.25 gives "0.25", which is 2, and 3.0 gives "3.", which is 0.
                decimals = std::max(decimals, static_cast<int>(six.size() - six.find('.') - 1));
            }
            for (int r = first; r <= last; ++r) {
                std::string expected;
                if (sampleOf(r) >= 0) {
                    const double v = values[k][static_cast<std::size_t>(sampleOf(r))];
                    expected = k == 3 && v == 1.0   ? "Zu"
                               : k == 3 && v == 2.0 ? "Offen"
                                                    : printed(v, decimals);
                }
                EXPECT_EQ(Text(dialog.Grid().GetCellText(k + 1, r - first)), expected) << "row " << r;
            }
        }
    }
}

// A curve whose values all lie far below the prefix of its axis reads in a prefix of its own, as in the
// cursor table: a ripple of 20 mV on an axis in kV is "20.4" mV, not "0.0000204" kV; the large curve on the
// same axis keeps kV.
TEST_F(ValueTableTest, ACurveFarBelowItsAxisPrefixReadsInItsOwn)
{
    // The axis spans 0 to 10 kV in volts. The ripple curve's values of about 0.02 V lie far below
    // that prefix.
    yAxis->SetRange(0.0, 10000.0, 1);
    yAxis->Unit = "V";
    yAxis->UnitType = 3;
    CTVRChannel ripple, mains;
    ripple.m_name = "Ripple";
    mains.m_name = "Netz";
    for (int i = 0; i < 10; ++i) {
        ripple.AppendValue(0.0200 + 0.0002 * i, false, 1);
        mains.AppendValue(5000.0 + 250.0 * i, false, 1);
    }
    ripple.m_dx = mains.m_dx = 0.001;
    AddPlot(&ripple);
    AddPlot(&mains);
    CTVRCurveTableDialog dialog(1, wnd.get());
    dialog.FillCells(0, -1, 0, 9);
    CTVRSpreadsheet& g = dialog.Grid();
    EXPECT_EQ(Text(g.GetColumn(1)->title), "Ripple [mV]");
    EXPECT_EQ(Text(g.GetColumn(2)->title), "Netz [kV]");
    for (int r = 0; r < 10; ++r) {
        const struct {
            std::int32_t column;
            double value;  // in the column's unit
        } cells[] = {{1, (0.0200 + 0.0002 * r) * 1e3}, {2, (5000.0 + 250.0 * r) / 1e3}};
        for (const auto& cell : cells) {
            const std::string text = Text(g.GetCellText(cell.column, r));
            const std::size_t point = text.find('.');
            const int decimals = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
            // A text may differ from the true value by half a unit of its last decimal. "20.4",
            // for example, may be off by 0.05.
            EXPECT_LE(std::fabs(std::stod(text) - cell.value), 0.5 * std::pow(10.0, -decimals) + 1e-12)
                << "row " << r << " column " << cell.column << ": " << text;
            EXPECT_LE(decimals, 3) << text;
        }
    }
}

TEST_F(ValueTableTest, CursorMovesAreFollowedUntilOkOrCancel)
{
    CTVRChannel ch;
    Fill(ch, "c", 3, 1.0);
    AddPlot(&ch);
    // The registration for event 13 must end in each of three ways: OK, Cancel, or destroying the
    // dialog. After OK or Cancel the dialog still exists but is no longer initialised.
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        auto dialog = std::make_unique<CTVRCurveTableDialog>(1, wnd.get());
        EXPECT_TRUE(wnd->IsEventRegistered(13));
        EXPECT_TRUE(dialog->IsInitialised());
        if (how == 0) dialog->OnOK();
        if (how == 1) dialog->OnCancel();
        if (how == 2) dialog.reset();
        EXPECT_FALSE(wnd->IsEventRegistered(13));
        if (dialog) {
            EXPECT_FALSE(dialog->IsInitialised());
        }
    }
}

TEST_F(ValueTableTest, MatrixChannelsGetNoColumn)
{
    CTVRChannel ch;
    Fill(ch, "c", 3, 1.0);
    AddPlot(&ch);
    CTVRChannel matrix;
    matrix.m_name = "m";
    // Only the plain channel gets a column, so the grid holds the X column and one value column.
    // The dialog still keeps a minimum size of 200 by 200.
    matrix.SetXType(2);
    AddPlot(&matrix);
    CTVRCurveTableDialog dialog(1, wnd.get());
    EXPECT_EQ(dialog.Grid().GetColumnCount(), 2);
    EXPECT_GE(dialog.minimumWidth(), 200);
    EXPECT_GE(dialog.minimumHeight(), 200);
}

TEST_F(ValueTableTest, FollowsTheWindowsLanguageSwitch)
{
    // The window is created for real, so that OnShowAsTable can open the table dialog and the
    // window can keep it.
    ASSERT_TRUE(wnd->Create("table", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 600, 400), nullptr));
    wnd->GetXAxis()->SetType(CTVRXAxis::kTypeAbsoluteTime);
    CTVRChannel ch;
    Fill(ch, "c", 3, 1.0);
    ch.m_startTime = CTVRTime(2026, 3, 1, 12, 0, 0);
    AddPlot(&ch);
    wnd->OnShowAsTable();
    auto* table = dynamic_cast<CTVRCurveTableDialog*>(wnd->GetTableDialog());
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(Text(table->Grid().GetColumn(0)->title), "X [TT.MM.JJJJ hh:mm:ss]");

    // Switching the window to English reaches the open table. Its caption, the date format in the
    // header and the date texts of its cells follow.
    wnd->SetLanguage(1, true);
    EXPECT_EQ(table->windowTitle(), QStringLiteral("Value Table"));
    EXPECT_EQ(Text(table->Grid().GetColumn(0)->title), "X [MM/DD/YYYY hh:mm:ss]");
    table->FillCells(0, -1, 0, -1);
    EXPECT_EQ(Text(table->Grid().GetCellText(0, 1)), "3/1/2026 12:00:01");
    EXPECT_EQ(3u, table->GetRowList().size());
}

}  // namespace

TEST_F(ValueTableTest, SwitchingRedrawOnRebuildsTheOpenTable)
{
    ASSERT_TRUE(wnd->Create("table", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 600, 400), nullptr));
    CTVRChannel ch;
    Fill(ch, "c", 3, 1.0);
    AddPlot(&ch);
    wnd->OnShowAsTable();
    auto* table = dynamic_cast<CTVRCurveTableDialog*>(wnd->GetTableDialog());
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(3u, table->GetRowList().size());

    // While auto-redraw is off, a new sample leaves the open table at three rows. Turning it back
    // on builds the table again with four.
    wnd->SetAutoRedraw(false, true);
    ch.AppendValue(4.0, false, 1);
    EXPECT_EQ(3u, table->GetRowList().size());
    wnd->SetAutoRedraw(true, true);
    EXPECT_EQ(4u, table->GetRowList().size());
}
