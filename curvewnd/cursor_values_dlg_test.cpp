// The cursor read-out table: values, differences and statistics between the cursors, the CSV text in
// both languages, the export to a file and to the clipboard, and where the window opens.
#include "curvewnd/cursor_values_dlg.h"

#include "curvewnd/curve_dialog_ui.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "foundation/file.h"
#include "model/channel.h"
#include "platform/qt/file_chooser.h"

#include "tests/chooser_types.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMimeData>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

std::string Text(const CTVRString& s) { return std::string(s.View()); }

class FakeUi : public CTVRCurveDialogUi {
public:
    bool GetSaveFileName(QWidget*, const CTVRString&, CTVRString& chosen) override
    {
        chosen = CTVRString(path);
        return !path.empty();
    }
    bool AskYesNo(QWidget*, const CTVRString& text, const CTVRString&) override
    {
        questions.push_back(Text(text));
        return yes;
    }
    void ShowMessage(QWidget*, const CTVRString& text, const CTVRString&) override
    {
        messages.push_back(Text(text));
    }
    std::string path;
    bool yes = true;
    std::vector<std::string> questions;
    std::vector<std::string> messages;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A window 600 x 400 with one pane: the X axis maps 0..10 onto columns 51..551 (50 pixels per unit).
class CursorDialogTest : public ::testing::Test {
protected:
    CursorDialogTest()
    {
        tvr::test::EnsureWidgetApplication();
        wnd = std::make_unique<CTVRCurveWnd>();
        wnd->resize(600, 400);
        wnd->GetSettings().CursorTextName = false;
        CTVRCurvePane* pane = wnd->GetPane(0);
        yAxis = pane->GetYAxis(pane->AppendYAxis(std::make_unique<CTVRYAxis>(wnd.get())));
        yAxis->SetRects(CTVRRect(0, 20, 50, 223), CTVRRect(0, 20, 50, 223));
        yAxis->SetRange(0.0, 100.0, 0);
        xAxis = wnd->GetXAxis();
        xAxis->SetRect(CTVRRect(50, 223, 553, 260));
        xAxis->SetRange(0.0, 10.0, 1, true);
        for (int i = 0; i <= 10; ++i) speed.AppendValue(10.0 + 2.5 * i, false, 1);
        speed.m_name = "Speed;max";
        speed.m_unit = "m/s";
        AddPlot(&speed);
        ui = std::make_shared<FakeUi>();
        CTVRCurveDialogUi::Set(ui);
    }
    ~CursorDialogTest() override { CTVRCurveDialogUi::Set(nullptr); }

    CTVRPlot* AddPlot(CTVRChannel* ch)
    {
        CTVRCurvePane* pane = wnd->GetPane(0);
        auto p = std::make_unique<CTVRPlot>(wnd.get());
        p->Attach(ch, xAxis, yAxis);
        p->SetRects(CTVRRect(50, 20, 553, 223), CTVRRect(50, 20, 553, 223));
        return pane->GetPlot(pane->AppendPlot(std::move(p)));
    }
    std::int32_t Column(double x) const { return xAxis->ValueToPixel(x); }

    std::unique_ptr<CTVRCurveWnd> wnd;
    CTVRYAxis* yAxis = nullptr;
    CTVRXAxis* xAxis = nullptr;
    CTVRChannel speed;
    std::shared_ptr<FakeUi> ui;
};

TEST_F(CursorDialogTest, RowsHoldValuesDifferencesAndTheXRow)
{
    CTVRCursorDialog dialog(1, wnd.get());
    dialog.Update(Column(6.0), Column(2.0), true, false);
    CTVRSpreadsheet& g = dialog.Grid();
    ASSERT_EQ(g.GetRowCount(), 2);
    ASSERT_EQ(g.GetColumnCount(), 5);
    EXPECT_EQ(Text(g.GetCellText(0, 0)), "Speed;max");
    const double left = g.GetCellText(1, 0).ToDouble();
    const double right = g.GetCellText(2, 0).ToDouble();
    EXPECT_NEAR(left, 15.0, 0.5);
    EXPECT_NEAR(right, 25.0, 0.5);
    EXPECT_NEAR(g.GetCellText(3, 0).ToDouble(), right - left, 1e-9);
    EXPECT_EQ(Text(g.GetCellText(0, 1)), "X");
    EXPECT_NEAR(g.GetCellText(3, 1).ToDouble(), 4.0, 1e-9);
    EXPECT_EQ(dialog.GetLeftColumn(), Column(2.0));
    EXPECT_EQ(g.GetCell(1, 0)->textColor, wnd->GetPlot(0, false)->GetDrawColor());
}

TEST_F(CursorDialogTest, StatisticsCoverTheSamplesBetweenTheCursorsOnly)
{
    CTVRChannel events;
    events.m_name = "Events";
    for (int i = 0; i <= 10; ++i) events.AppendValue(i % 3, false, 1);
    AddPlot(&events)->PlotStyle = 6;
    xAxis->Unit = "s";
    CTVRCursorDialog dialog(0, wnd.get());
    dialog.Update(Column(2.0), Column(4.0), true, false);
    CTVRSpreadsheet& g = dialog.Grid();
    const std::string xUnit = Text(g.GetCellText(4, 2));  // without statistics the unit column is the fifth
    dialog.OnCommand49046();
    ASSERT_EQ(g.GetColumnCount(), 10);
    EXPECT_EQ(Text(g.GetColumn(6)->title), "Mittelw.");
    EXPECT_NEAR(g.GetCellText(4, 0).ToDouble(), 15.0, 1e-9);  // samples 2, 3, 4
    EXPECT_NEAR(g.GetCellText(5, 0).ToDouble(), 20.0, 1e-9);
    EXPECT_NEAR(g.GetCellText(6, 0).ToDouble(), 17.5, 1e-9);
    EXPECT_FALSE(g.GetCellText(7, 0).IsEmpty());
    // Event texts have no mean or deviation, and no difference of texts.
    EXPECT_FALSE(g.GetCellText(4, 1).IsEmpty());
    EXPECT_TRUE(g.GetCellText(6, 1).IsEmpty());
    EXPECT_TRUE(g.GetCellText(7, 1).IsEmpty());
    // The X row's unit stands in the unit column with the channels' units, not under the minimum.
    EXPECT_TRUE(g.GetCellText(4, 2).IsEmpty());
    EXPECT_EQ(Text(g.GetCellText(8, 2)), xUnit);
    EXPECT_FALSE(xUnit.empty());

    // No sample between the cursors: empty cells, not the statistics of the whole channel.
    dialog.Update(Column(2.3), Column(2.6), false, false);
    for (int c = 4; c <= 7; ++c) EXPECT_TRUE(g.GetCellText(c, 0).IsEmpty()) << c;
}

// A ripple of 20 to 22 mV on an axis in kV beside a curve of tens of volts: its row reads in mV to the
// resolution it had in kV ("20.4" mV, not "0.0000204" kV), the curve of volts stays in kV, and each cell
// shows its sample to the digits it writes.
TEST_F(CursorDialogTest, ValuesFarBelowTheAxisPrefixReadInTheirOwn)
{
    yAxis->SetRange(0.0, 10000.0, 0);
    yAxis->Unit = "V";
    yAxis->UnitType = 3;
    CTVRChannel ripple;
    ripple.m_name = "Ripple";
    for (int i = 0; i <= 10; ++i) ripple.AppendValue(0.0200 + 0.0002 * i, false, 1);
    AddPlot(&ripple);
    CTVRCursorDialog dialog(1, wnd.get());
    dialog.Update(Column(2.0), Column(6.0), true, false);
    dialog.OnCommand49046();
    CTVRSpreadsheet& g = dialog.Grid();
    ASSERT_EQ(g.GetRowCount(), 3);
    const std::int32_t unitColumn = g.GetColumnCount() - 2;
    EXPECT_EQ(Text(g.GetCellText(unitColumn, 0)), "kV");
    ASSERT_EQ(Text(g.GetCellText(unitColumn, 1)), "mV");
    // Left, right, minimum, maximum and mean against the samples 2 .. 6 in mV.
    const struct {
        std::int32_t column;
        double mV;
    } cells[] = {{1, 20.4}, {2, 21.2}, {4, 20.4}, {5, 21.2}, {6, 20.8}};
    for (const auto& cell : cells) {
        const std::string text = Text(g.GetCellText(cell.column, 1));
        const std::size_t point = text.find('.');
        const int decimals = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
        EXPECT_LE(std::fabs(std::stod(text) - cell.mV), 0.5 * std::pow(10.0, -decimals) + 1e-12)
            << "column " << cell.column << ": " << text;
    }
    EXPECT_NEAR(g.GetCellText(3, 1).ToDouble(), 0.8, 1e-9);  // the difference in the row's unit
}

// Beside the unit, the count of samples the statistics stand on, and of those left out because they hold
// no finite number (flagged samples are no measurement and count in neither): samples 2 .. 6 between the
// cursors, 3 NaN, 4 -inf, 5 flagged.
TEST_F(CursorDialogTest, StatisticsCountTheSamplesTheyStandOn)
{
    CTVRChannel gaps;
    gaps.m_name = "Druck";
    for (int i = 0; i <= 10; ++i) {
        const double v = i == 3   ? std::numeric_limits<double>::quiet_NaN()
                         : i == 4 ? -std::numeric_limits<double>::infinity()
                                  : 40.0 + i;
        gaps.AppendValue(v, i == 5, 1);
    }
    AddPlot(&gaps);
    for (const int language : {0, 1}) {
        SCOPED_TRACE(language);
        CTVRCursorDialog dialog(language, wnd.get());
        dialog.Update(Column(2.0), Column(6.0), true, false);
        dialog.GetAction(CTVRCursorDialog::kCommandStatistics)->trigger();
        CTVRSpreadsheet& g = dialog.Grid();
        ASSERT_EQ(g.GetColumnCount(), 10);
        EXPECT_EQ(Text(g.GetColumn(9)->title), language == 0 ? "Anzahl" : "Count");
        EXPECT_EQ(Text(g.GetCellText(9, 0)), "5");
        EXPECT_EQ(Text(g.GetCellText(9, 1)),
                  language == 0 ? "2 (2 nicht endlich ausgelassen)" : "2 (2 not finite left out)");
        EXPECT_NEAR(g.GetCellText(6, 1).ToDouble(), (42.0 + 46.0) / 2, 1e-9);
        EXPECT_TRUE(g.GetCellText(9, 2).IsEmpty());  // the X row
    }
}

TEST_F(CursorDialogTest, ACurveWithoutSamplesShowsNoValuesAndNoDifference)
{
    CTVRChannel empty;
    empty.m_name = "Unplugged";
    AddPlot(&empty);
    CTVRCursorDialog dialog(1, wnd.get());
    dialog.Update(Column(2.0), Column(6.0), true, false);
    CTVRSpreadsheet& g = dialog.Grid();
    ASSERT_EQ(g.GetRowCount(), 3);
    EXPECT_EQ(Text(g.GetCellText(0, 1)), "Unplugged");
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(Text(g.GetCellText(c, 1)), "") << c;
    EXPECT_FALSE(g.GetCellText(3, 0).IsEmpty());  // the other curve keeps its difference
}

TEST(CsvFieldTest, QuotesOnlyWhatWouldBreakTheLine)
{
    const std::pair<const char*, const char*> rows[] = {{"12,5", "12,5"},
                                                        {"a;b", "\"a;b\""},
                                                        {"say \"hi\"", "\"say \"\"hi\"\"\""},
                                                        {"two\r\nlines", "\"two\r\nlines\""}};
    for (auto [in, out] : rows) {
        SCOPED_TRACE(in);
        EXPECT_EQ(Text(tvr::curvewnd::CsvField(in, ';')), out);
    }
    EXPECT_EQ(Text(tvr::curvewnd::CsvField("12,5", ',')), "\"12,5\"");
}

TEST_F(CursorDialogTest, CsvTextInBothLanguages)
{
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        CTVRCursorDialog dialog(language, wnd.get());
        dialog.Update(Column(2.0), Column(6.0), true, false);
        CTVRSpreadsheet& g = dialog.Grid();
        g.SetCellText(1, 0, "12.5");
        g.SetCellText(2, 0, "12:00:01.5");
        const std::string csv = Text(dialog.BuildCsvText());
        const std::string header = language == 0 ? " ;L;R;R-L; ;\r\n" : " ,L,R,R-L, ,\r\n";
        EXPECT_EQ(csv.substr(0, header.size()), header);
        const std::string row =
            language == 0 ? "\"Speed;max\";12,5;12:00:01.5;" : "Speed;max,12.5,12:00:01.5,";
        EXPECT_EQ(csv.substr(header.size(), row.size()), row);
        EXPECT_EQ(csv.substr(csv.size() - 2), "\r\n");
    }
}

// Export > File opens the chooser with the types named in the dialog's language.
TEST_F(CursorDialogTest, TheExportChooserNamesItsTypesInTheDialogsLanguage)
{
    CTVRCurveDialogUi::Set(nullptr);  // the real chooser
    const std::pair<int, QStringList> cases[] = {
        {0, {QStringLiteral("CSV-Dateien (*.csv)"), QStringLiteral("Alle Dateien (*)")}},
        {1, {QStringLiteral("CSV files (*.csv)"), QStringLiteral("All Files (*)")}}};
    for (const auto& [language, expected] : cases) {
        CTVRCursorDialog dialog(language, wnd.get());
        dialog.Update(Column(2.0), Column(6.0), true, false);
        EXPECT_EQ(tvr::test::ChooserTypesWhile(
                      [&] { dialog.GetAction(CTVRCursorDialog::kCommandCsvFile)->trigger(); })
                      .join(" | ")
                      .toStdString(),
                  expected.join(" | ").toStdString())
            << language;
    }
}

TEST_F(CursorDialogTest, FileExportReplacesWholeOrKeepsTheOldFile)
{
    tvr::test::TempDir dir;
    const std::string path = dir.Path() + "/values.csv";
    {
        std::ofstream(path) << "old";
    }
    CTVRCursorDialog dialog(1, wnd.get());
    dialog.Update(Column(2.0), Column(6.0), true, false);
    ui->path = path;
    ui->yes = false;
    dialog.OnCommand49048();
    EXPECT_EQ(ReadFile(path), "old");
    ASSERT_EQ(ui->questions.size(), 1u);
    ui->yes = true;
    dialog.OnCommand49048();
    EXPECT_EQ(ReadFile(path), Text(dialog.BuildCsvText()));
    EXPECT_TRUE(ui->messages.empty());

    // A folder nobody may write to: the export fails visibly and the old file stays.
    if (geteuid() != 0) {
        {
            std::ofstream(path) << "old";
        }
        ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
        dialog.OnCommand49048();
        chmod(dir.Path().c_str(), 0755);
        EXPECT_EQ(ReadFile(path), "old");
        ASSERT_EQ(ui->messages.size(), 1u);
        EXPECT_EQ(ui->messages[0], "The CSV file could not be written. The previous file is kept.");
    }
}

TEST_F(CursorDialogTest, ClipboardGetsTheCsvTextAlsoAsPlainText)
{
    CTVRCursorDialog dialog(0, wnd.get());
    dialog.Update(Column(2.0), Column(6.0), true, false);
    dialog.Grid().SetCellText(0, 0, "Drehzahl \xDC");
    // An absolute time as the grid shows it, with the blank that aligns it on screen.
    dialog.Grid().SetCellText(1, 0, " 14.07.2023 11:38:36");
    QGuiApplication::clipboard()->clear();
    dialog.OnCommand49049();
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(mime->hasFormat(QStringLiteral("text/csv")));
    EXPECT_TRUE(mime->hasFormat(QStringLiteral("text/plain")));
    const QString text = QString::fromUtf8(mime->data(QStringLiteral("text/csv")));
    EXPECT_TRUE(text.startsWith(QStringLiteral(" ;L;R;R-L; ;\r\nDrehzahl \u00DC;14.07.2023 11:38:36;")))
        << text.toStdString();
    EXPECT_EQ(mime->text(), text);
}

// The CSV file holds the same text as the clipboard's CSV, in UTF-8 as every CSV file the program writes:
// names and units beyond ASCII read right in other programs.
TEST_F(CursorDialogTest, TheCsvFileIsTheClipboardsTextInUtf8)
{
    tvr::test::TempDir dir;
    for (const int language : {0, 1}) {
        SCOPED_TRACE(language);
        CTVRCursorDialog dialog(language, wnd.get());
        dialog.Update(Column(2.0), Column(6.0), true, false);
        dialog.Grid().SetCellText(0, 0,
                                  "Dr\xFC"
                                  "ck [\xB5m/s\xB2]");
        QGuiApplication::clipboard()->clear();
        dialog.OnCommand49049();
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(mime, nullptr);
        const QByteArray clipboard = mime->data(QStringLiteral("text/csv"));
        ui->path = dir.Path() + "/values " + std::to_string(language) + ".csv";
        dialog.OnCommand49048();
        const std::string file = ReadFile(ui->path);
        EXPECT_EQ(file, clipboard.toStdString());
        EXPECT_NE(file.find("Dr\xC3\xBC"
                            "ck [\xC2\xB5m/s\xC2\xB2]"),
                  std::string::npos)
            << file;
        EXPECT_TRUE(ui->messages.empty());
    }
}

TEST_F(CursorDialogTest, OpensAtTheTopRightCornerAndGrowsToTheLeft)
{
    wnd->move(100, 50);
    wnd->show();
    CTVRCursorDialog dialog(1, wnd.get());
    // The grid under the menu bar shows every row and column of the table (rows may scroll only when
    // the dialog would be taller than the curve window).
    auto shows = [&dialog](bool allRows) {
        QApplication::processEvents();
        const CTVRGridGeometry::Extent extent = dialog.Grid().GetTableExtent(true);
        const QWidget* area = dialog.Grid().viewport();
        EXPECT_GE(area->width(), extent.width);
        if (allRows) {
            EXPECT_GE(area->height(), extent.height);
        }
        EXPECT_GE(dialog.Grid().geometry().top(), dialog.GetMenuBar()->geometry().bottom());
    };
    // The right edge of the whole window, frame included.
    const auto right = [&dialog] { return dialog.frameGeometry().right() + 1; };
    dialog.Update(Column(2.0), Column(6.0), true, true);
    // The window system frames the shown dialog, and the dialog places itself again around that frame.
    QApplication::processEvents();
    const QPoint origin = wnd->mapToGlobal(QPoint(0, 0));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.windowIcon().isNull());
    EXPECT_EQ(right(), origin.x() + wnd->width());
    EXPECT_EQ(dialog.frameGeometry().top(), origin.y());
    EXPECT_LE(dialog.height(), wnd->height());
    shows(true);
    const int narrowWidth = dialog.width();
    // Statistics widen the dialog at once, to the left.
    dialog.OnCommand49046();
    EXPECT_GT(dialog.width(), narrowWidth);
    EXPECT_EQ(right(), origin.x() + wnd->width());
    shows(true);
    dialog.Update(Column(2.0), Column(6.0), false, true);
    EXPECT_EQ(right(), origin.x() + wnd->width());

    // Many rows: never taller than the curve window.
    std::vector<std::unique_ptr<CTVRChannel>> channels;
    for (int i = 0; i < 40; ++i) {
        channels.push_back(std::make_unique<CTVRChannel>());
        channels.back()->AppendValue(1.0, false, 1);
        AddPlot(channels.back().get());
    }
    dialog.Update(Column(2.0), Column(6.0), true, true);
    EXPECT_EQ(dialog.height(), wnd->height());
    shows(false);

    // A curve window reaching past the screen's right edge: the dialog's whole frame stays on the screen.
    const QRect screen = wnd->screen()->availableGeometry();
    CTVRCursorDialog edge(1, wnd.get());
    wnd->move(screen.right() + 1 - wnd->frameGeometry().width() + 40, 50);
    edge.Update(Column(2.0), Column(6.0), true, true);
    QApplication::processEvents();
    EXPECT_TRUE(screen.contains(edge.frameGeometry())) << "frame right " << edge.frameGeometry().right();
}

TEST_F(CursorDialogTest, CrossCursorStartsFromTheWindowsFlag)
{
    bool cross = true;
    CTVRCursorDialog dialog(1, wnd.get());
    dialog.m_IsCrossCursor = [&] { return cross; };
    dialog.m_SetCrossCursor = [&](bool on) { cross = on; };
    dialog.OnCommand49047();
    EXPECT_FALSE(cross);
    EXPECT_FALSE(dialog.GetAction(CTVRCursorDialog::kCommandCrossCursor)->isChecked());
    dialog.OnCommand49047();
    EXPECT_TRUE(cross);
    EXPECT_TRUE(dialog.GetAction(CTVRCursorDialog::kCommandCrossCursor)->isChecked());
    EXPECT_EQ(dialog.GetAction(CTVRCursorDialog::kCommandCsvClipboard)->text(),
              QStringLiteral("CSV-Export to Clipboard"));
}

TEST_F(CursorDialogTest, FollowsTheWindowsLanguageSwitch)
{
    // Switching the program's language with the dialog open: no German menu, caption, header or CSV form
    // may stay behind in an English session, nor the other way round.
    wnd->SetLanguageValue(0);
    wnd->OpenCursorDialog();
    auto* dialog = dynamic_cast<CTVRCursorDialog*>(wnd->GetCursorDialog());
    ASSERT_NE(dialog, nullptr);
    dialog->OnCommand49046();
    ASSERT_EQ(Text(dialog->Grid().GetColumn(6)->title), "Mittelw.");

    wnd->SetLanguage(1, false);
    EXPECT_EQ(dialog->GetLanguage(), 1);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Differential Measure"));
    EXPECT_EQ(dialog->GetMenuBar()->actions().at(0)->text(), QStringLiteral("View"));
    EXPECT_EQ(dialog->GetAction(CTVRCursorDialog::kCommandStatistics)->text(),
              QStringLiteral("Statistic Values"));
    EXPECT_EQ(Text(dialog->Grid().GetColumn(6)->title), "Mean");
    EXPECT_EQ(Text(dialog->Grid().GetColumn(7)->title), "StdDev");
    EXPECT_EQ(Text(dialog->Grid().GetCellText(0, 0)), "Speed;max");  // refilled, not emptied
    EXPECT_EQ(Text(dialog->BuildCsvText()).substr(0, 4), " ,L,");

    wnd->SetLanguage(0, false);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Messen differentiell"));
    EXPECT_EQ(Text(dialog->Grid().GetColumn(6)->title), "Mittelw.");
}

}  // namespace

// A number text as a whole count of its last digit, read digit by digit: the tests' exact arithmetic.
struct ExactDecimal {
    __int128 units = 0;
    int decimals = 0;
};

ExactDecimal ReadExact(const std::string& text)
{
    ExactDecimal d;
    bool point = false;
    for (char c : text) {
        if (c == '.') point = true;
        if (c < '0' || c > '9') continue;
        d.units = d.units * 10 + (c - '0');
        if (point) ++d.decimals;
    }
    if (!text.empty() && text[0] == '-') d.units = -d.units;
    return d;
}

// b - a as a count of 10^-decimals units.
__int128 ExactDifference(const std::string& b, const std::string& a, int decimals)
{
    ExactDecimal x = ReadExact(b);
    ExactDecimal y = ReadExact(a);
    for (ExactDecimal* d : {&x, &y})
        for (; d->decimals < decimals; ++d->decimals) d->units *= 10;
    return x.units - y.units;
}

// The X row's difference far below the axis' prefix reads in a prefix of its own, digit for digit the
// difference of the labels shown beside it (on a numbers axis) or of the cursors' positions (on a time
// axis), with its unit in the cell; a difference the axis' prefix writes readably stays a plain number.
TEST_F(CursorDialogTest, TheXDifferenceFarBelowTheAxisPrefixReadsInItsOwn)
{
    const struct {
        std::int32_t type;
        double min, max;
        const char* unit;  // expected beside the difference; empty: a plain number in the axis' unit
    } cases[] = {
        {CTVRXAxis::kTypeStandard, 86399.9, 86399.902, "\xB5s"},  // 2.5 MHz a day into the recording
        {CTVRXAxis::kTypeStandard, 0.0, 10.0, ""},
        {CTVRXAxis::kTypeStandard, 0.0, 0.002, ""},  // in ms already
        {CTVRXAxis::kTypeAbsoluteTime, 0.0, 0.002, "\xB5s"},
        {CTVRXAxis::kTypeRelativeTime, 86399.9, 86399.902, "\xB5s"},
    };
    xAxis->Unit = "s";
    xAxis->UnitType = 3;
    xAxis->SetStartTime(CTVRTime(45000.0, 0.999));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.max));
        xAxis->Type = c.type;
        xAxis->SetRange(c.min, c.max, 1, true);
        for (const int language : {0, 1}) {
            CTVRCursorDialog dialog(language, wnd.get());
            dialog.Update(100, 114, true, false);
            CTVRSpreadsheet& g = dialog.Grid();
            const std::int32_t x = g.GetRowCount() - 1;
            const std::string left = Text(g.GetCellText(1, x));
            const std::string right = Text(g.GetCellText(2, x));
            const std::string cell = Text(g.GetCellText(3, x));
            const std::size_t blank = cell.find(' ');
            const std::string number = cell.substr(0, blank);
            const std::string unit = blank == std::string::npos ? "" : cell.substr(blank + 1);
            EXPECT_EQ(unit, c.unit) << cell;
            const ExactDecimal shown = ReadExact(number);
            if (c.type == CTVRXAxis::kTypeStandard) {
                // The labels' difference in their prefix, moved to the difference's own: ks to us is 10^9.
                const std::string axisUnit = Text(g.GetCellText(4, x));
                const int shift = unit.empty() ? 0 : (axisUnit == "ks" ? 9 : 6);
                // Both at the finer of the two decimals: the labels' and the shown number's, plus the shift.
                const int decimals =
                    std::max({ReadExact(left).decimals, ReadExact(right).decimals, shown.decimals + shift});
                __int128 expected = shown.units;
                for (int k = shown.decimals + shift; k < decimals; ++k) expected *= 10;
                EXPECT_TRUE(ExactDifference(right, left, decimals) == expected)
                    << left << " .. " << right << " read " << cell;
            } else {
                // The cursors' positions to the digits shown: within half of the last.
                const long double span = static_cast<long double>(xAxis->PixelToValue(114)) -
                                         static_cast<long double>(xAxis->PixelToValue(100));
                const long double value =
                    static_cast<long double>(shown.units) / std::pow(10.0L, shown.decimals);
                EXPECT_LE(std::fabs(value - span * 1e6L), 0.5L * std::pow(10.0L, -shown.decimals) + 1e-12L)
                    << cell;
                EXPECT_GE(shown.decimals, 1) << "a resolution of 4 ns shows tenths of a microsecond";
            }
            // The CSV writes the number with the language's decimal mark and the unit beside it.
            const std::string csv = Text(dialog.BuildCsvText());
            std::string field = number;
            if (language == 0) std::replace(field.begin(), field.end(), '.', ',');
            if (!unit.empty()) field += " " + unit;
            EXPECT_NE(csv.find((language == 0 ? ";" : ",") + field + (language == 0 ? ";" : ",")),
                      std::string::npos)
                << field << " in " << csv;
        }
    }
}

// The difference of two read-outs is the exact difference of the texts shown, also where they hold more
// digits than a double tells apart (17 here: a double's subtraction is off in the last of them).
TEST_F(CursorDialogTest, DifferencesAreExactToTheLastDigitShown)
{
    yAxis->SetRange(12345678.0, 12345679.0, 0);
    CTVRChannel fine;
    fine.m_name = "Zaehler";
    for (int i = 0; i <= 10; ++i) fine.AppendValue(12345678.123456789 + 1.3e-8 * i, false, 1);
    CTVRPlot* plot = AddPlot(&fine);
    plot->Precision = 9;
    CTVRCursorDialog dialog(1, wnd.get());
    int checked = 0;
    for (int l = 0; l <= 10; ++l) {
        for (int r = l + 1; r <= 10; ++r) {
            dialog.Update(Column(l), Column(r), false, false);
            CTVRSpreadsheet& g = dialog.Grid();
            const std::string left = Text(g.GetCellText(1, 1));
            const std::string right = Text(g.GetCellText(2, 1));
            const std::string difference = Text(g.GetCellText(3, 1));
            ASSERT_EQ(ReadExact(left).decimals, 9) << left;
            EXPECT_EQ(ReadExact(difference).units, ExactDifference(right, left, 9))
                << left << " .. " << right << " read " << difference;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 55);
}
