/*
 * Tests CKalmoranView against a real CKalmoranApp, document and widget application: its
 * registration with the application, the rectangle message shown in the status bar, space and
 * backspace stepping through a folder, the selective-save range and marker shifts taken from the
 * curves window, CSV round trips of that range, and the record window built on the first paint.
 * Most tests size the view to 640x480 and call OnDraw before ShowDocument, because the curves
 * window only exists after the first paint; before it, GetSaveRangeRequest gives false. CsvScene
 * holds the setup shared by the CSV tests, and SavedValues reads back what a save wrote.
 */
#include "app/kalmoran_view.h"

#include "app/commands.h"
#include "app/dialog_entries.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/save_selective_dlg.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "model/channel.h"
#include "tests/recording_blocks.h"
#include "tests/scoped_env.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace tvr::app;
using tvr::test::TempRecording;

namespace {

// The frame's part of the shell that the view talks to.
class StatusHost : public CShellHost {
public:
    // Keeps both texts so the test can compare them with the panes OnShowRect filled.
    void SetStatusPanes(const CTVRString& text2, const CTVRString& text3) override
    {
        pane2 = std::string(text2.View());
        pane3 = std::string(text3.View());
    }
    std::string pane2, pane3;
};

TEST(KalmoranView, RegistersWithTheApplicationAndShowsRectanglesInTheStatusBar)
{
    tvr::test::EnsureWidgetApplication();
    CKalmoranApp app;
    StatusHost host;
    // host is declared after app and so is destroyed first; SetHost(nullptr) at the end clears the
    // app's pointer before that happens.
    app.SetHost(&host);
    {
        CKalmoranView view(app);
        EXPECT_EQ(app.m_pView, &view);
        struct Row {
            std::int32_t language;
            CTVRRect rect;
            const char* pane2;
            const char* pane3;
        };
        // Width and height come from the edges: (10,20,110,70) gives 100x50, and (-5,0,0,7) gives
        // 0 - (-5) = 5 by 7. Language 0 selects the German size label, language 1 the English one.
        for (const Row& row : {Row{0, CTVRRect(10, 20, 110, 70), "Pos: 10,20",
                                   "Gr\xF6\xDF"
                                   "e: 100x50"},
                               Row{1, CTVRRect(-5, 0, 0, 7), "Pos: -5,0", "Size: 5x7"}}) {
            SCOPED_TRACE(row.pane2);
            app.m_language = row.language;
            // Sends the message through the platform path with the rectangle's address as lParam,
            // so the view's message dispatch is tested and not only OnShowRect.
            tvr::platform::SendMessage(view.GetHwnd(), CKalmoranView::kMsgShowRect, 0,
                                       reinterpret_cast<LPARAM>(&row.rect));
            EXPECT_EQ(host.pane2, row.pane2);
            EXPECT_EQ(host.pane3, row.pane3);
        }
    }
    // The view left its scope, and its destructor took it out of the application.
    EXPECT_EQ(app.m_pView, nullptr);
    app.SetHost(nullptr);
}

TEST(KalmoranView, SpaceAndBackspaceStepThroughTheFolderInTheViewAndTheCurveWindow)
{
    tvr::test::EnsureWidgetApplication();
    tvr::test::TempDir folder{"view-keys"};
    for (const char* name : {"a.kmd", "b.kmd", "c.kmd"})
        ASSERT_TRUE(TempRecording().WriteTo(folder.Path() + "/" + name));
    // The scripted UI records message boxes instead of showing them; the check at the end expects
    // none.
    tvr::test::ScriptedUi ui;
    CKalmoranApp app;
    app.SetUiServices(&ui);
    app.m_associations[0] = true;
    CKalmoranDoc document(app);
    CKalmoranView view(app);
    view.resize(640, 480);
    view.OnDraw();
    ASSERT_TRUE(document.OnOpenDocument((folder.Path() + "/a.kmd").c_str()));
    CTVRCurveWnd& curves = view.GetRecordWnd().GetCurvesWindow();
    struct Row {
        QWidget* target;
        Qt::Key key;
        const char* file;
    };
    // Starting from a.kmd, each row must land on the named file: space goes forward from either
    // target, backspace goes back, so the walk is a, b, c, b, a.
    for (const Row& row :
         {Row{&view, Qt::Key_Space, "b.kmd"}, Row{&curves, Qt::Key_Space, "c.kmd"},
          Row{&curves, Qt::Key_Backspace, "b.kmd"}, Row{&view, Qt::Key_Backspace, "a.kmd"}}) {
        SCOPED_TRACE(row.file);
        QTest::keyClick(row.target, row.key);
        tvr::platform::DispatchPostedMessages();  // a curve window posts its key events
        EXPECT_EQ(std::string(app.m_currentPath.View()), folder.Path() + "/" + row.file);
    }
    EXPECT_TRUE(ui.boxes.empty());
}

TEST(KalmoranView, SelectiveSaveRangeAndMarkerShiftsComeFromTheCurvesWindow)
{
    tvr::test::EnsureWidgetApplication();
    CKalmoranApp app;
    CKalmoranDoc document(app);
    CKalmoranView view(app);
    SaveSelectiveRequest request;
    // Only the curves window can answer, and it does not exist before OnDraw.
    EXPECT_FALSE(view.GetSaveRangeRequest(request));  // no curves window yet

    CTVRRecord& record = document.GetRecord();
    CTVRChannel& channel =
        *record.GetChannels().GetAt(static_cast<std::uint32_t>(record.GetChannels().AddNew()));
    channel.m_name = "Druck";
    channel.m_xUnit = "s";
    channel.m_dx = 0.5;
    // 41 samples at dx 0.5 cover x from 0 to 20, so the range 2..6 set below lies inside the data.
    for (int i = 0; i < 41; ++i) channel.AppendValue(i, false, 1);
    record.SetStartTime(CTVRTime(2024, 5, 1, 12, 0, 0.0));
    view.resize(640, 480);
    view.OnDraw();
    view.ShowDocument();
    CTVRCurveWnd& curves = view.GetRecordWnd().GetCurvesWindow();
    curves.SetXRange(2.0, 6.0, 1, false);

    // The shown range 2..6 comes back both as the limits and as the standard start and end.
    ASSERT_TRUE(view.GetSaveRangeRequest(request));
    EXPECT_DOUBLE_EQ(request.minimum, 2.0);
    EXPECT_DOUBLE_EQ(request.maximum, 6.0);
    EXPECT_DOUBLE_EQ(request.standardStart, 2.0);
    EXPECT_DOUBLE_EQ(request.standardEnd, 6.0);
    EXPECT_EQ(request.xAxisType, curves.GetXAxis()->Type);
    EXPECT_TRUE(request.base == curves.GetXAxis()->GetStartTime());
    EXPECT_FALSE(request.nearestX);

    CTVRPlot* plot = curves.FindPlotByChannel(&channel);
    ASSERT_NE(plot, nullptr);
    plot->AddMarker()->Value = 3.0;
    // The plot's marker at 3.0 moves by 1.5 to 4.5; a channel with no plot in the curves window
    // leaves every marker where it was.
    view.ShiftChannelMarkers(channel, 1.5);
    EXPECT_DOUBLE_EQ(plot->GetMarker(0)->Value, 4.5);
    CTVRChannel stranger;
    view.ShiftChannelMarkers(stranger, 100.0);  // no plot: nothing moves
    EXPECT_DOUBLE_EQ(plot->GetMarker(0)->Value, 4.5);
}

// File > Save selective with the range taken from a view whose left edge stands exactly on sample k: the
// export starts with sample k, whether the user takes the offered texts or types the edge's time as a
// decimal (every digit of a time that ends, 16 of one that does not). Sample i holds the value i.
// A shown recording of one channel "Druck" with the values 0, 1, 2, ... on the grid x0 + k dx (2000 samples),
// whose CSV saves write seconds and values, comma-separated.
struct CsvScene {
    // Members are built in declaration order, so app exists before document and view are given
    // references to it.
    CsvScene(int language, double x0, double dx) : document(app), view(app)
    {
        app.m_language = language;
        app.m_asciiOptions.Format = CAsciiOptions::kFormatCsvSeconds;
        app.m_asciiOptions.SaveSeparator = CAsciiOptions::kSeparatorComma;
        app.m_asciiOptions.Fraction = 6;
        CTVRRecord& record = document.GetRecord();
        channel = record.GetChannels().GetAt(static_cast<std::uint32_t>(record.GetChannels().AddNew()));
        channel->m_name = "Druck";
        channel->m_unit = "bar";
        channel->m_x0 = x0;
        channel->m_dx = dx;
        // Sample i holds the value i, so the first value in a saved CSV names the first sample
        // saved.
        for (int i = 0; i < 2000; ++i) channel->AppendValue(i, false, 1);
        record.SetStartTime(CTVRTime(2024, 5, 1, 12, 0, 0.25));
        channel->m_startTime = record.GetStartTime();
        view.resize(640, 480);
        view.OnDraw();
        view.ShowDocument();
    }
    CKalmoranApp app;
    CKalmoranDoc document;
    CKalmoranView view;
    CTVRChannel* channel = nullptr;
};

// The values a CSV save wrote, from the rows whose time is a number.
std::vector<long> SavedValues(const std::string& csv)
{
    std::vector<long> values;
    std::ifstream in(csv);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t comma = line.find(',');
        // A row with no comma, or with an empty first field, holds no sample.
        if (comma == std::string::npos || comma == 0) continue;
        char* end = nullptr;
        std::strtod(line.c_str(), &end);
        // The row counts only when strtod stops exactly at the first comma, so the whole time
        // field is a number; a header such as a channel name stops strtod at the first character
        // and is skipped.
        if (end != line.c_str() + comma) continue;
        // The value is the last field, rounded to a whole number: a row "0.700000,7" gives 7.
        values.push_back(std::lround(std::strtod(line.c_str() + line.rfind(',') + 1, nullptr)));
    }
    return values;
}

TEST(KalmoranView, SelectiveSaveFromAViewEdgedOnASampleStartsWithThatSample)
{
    tvr::test::EnsureWidgetApplication();
    tvr::test::TempDir folder;
    // The recent-file list the saves keep stays in the test's folder.
    const tvr::test::ScopedEnv config("XDG_CONFIG_HOME", (folder.Path() + "/config").c_str());
    const std::string csv = folder.Path() + "/range.csv";
    const struct Grid {
        const char* name;
        double x0;
        double dx;
        const char* typed[3];  // the time of samples 1, 7 and 301 as a user writes it
    } grids[] = {
        {"10 Hz", 0.0, 0.1, {"0.1", "0.7", "30.1"}},
        {"1 kHz pretrigger", -0.5, 0.001, {"-0.499", "-0.493", "-0.199"}},
        {"3 Hz", 0.0, 1.0 / 3.0, {"0.3333333333333333", "2.333333333333333", "100.3333333333333"}},
        {"600 Hz", 0.0, 1.0 / 600.0, {"0.001666666666666667", "0.01166666666666667", "0.5016666666666667"}},
        {"600 Hz late",
         12345.6,
         1.0 / 600.0,
         {"12345.60166666667", "12345.61166666667", "12346.10166666667"}},
        {"44.1 kHz pretrigger",
         -0.5,
         1.0 / 44100.0,
         {"-0.4999773242630385", "-0.4998412698412698", "-0.4931746031746032"}},
        {"44.1 kHz late",
         12345.6,
         1.0 / 44100.0,
         {"12345.60002267574", "12345.60015873016", "12345.60682539683"}},
    };
    const std::uint32_t samples[] = {1, 7, 301};
    for (const Grid& g : grids) {
        // Language 1 is the English form, which reads the typed decimals with a point.
        CsvScene scene(1, g.x0, g.dx);
        CKalmoranApp& app = scene.app;
        CKalmoranDoc& document = scene.document;
        CKalmoranView& view = scene.view;
        const CTVRChannel& channel = *scene.channel;
        CTVRCurveWnd& curves = view.GetRecordWnd().GetCurvesWindow();
        for (std::size_t n = 0; n < std::size(samples); ++n) {
            const std::uint32_t k = samples[n];
            for (const bool typing : {false, true}) {
                SCOPED_TRACE(testing::Message() << g.name << ", sample " << k << (typing ? ", typed" : ""));
                // The edge is sample k's own x, for example 0.7 for k = 7 at 10 Hz, and the zoom
                // shows 50 samples from there.
                const double edge = channel.GetXAt(k);
                curves.ZoomXTo(edge, edge + 50 * g.dx);
                SaveSelectiveRequest request;
                ASSERT_TRUE(view.GetSaveRangeRequest(request));
                // Exact equality: the request must carry the edge unrounded, or the save could
                // start one sample later.
                ASSERT_EQ(request.minimum, edge);
                CSaveSelectiveDlg dialog(&app, app.m_language);
                FillSaveSelectiveDialog(dialog, request);
                dialog.show();
                // 1082 selects the standard form of the range, whose start field is 1083; button 1
                // is OK.
                QTest::mouseClick(dialog.Controls().GetAs<QRadioButton>(1082), Qt::LeftButton);
                auto* start = dialog.Controls().GetAs<QLineEdit>(1083);
                // In the typed case the offered start is replaced by the decimal a user would
                // write for the same sample.
                if (typing) {
                    start->selectAll();
                    QTest::keyClicks(start, g.typed[n]);
                }
                QTest::mouseClick(dialog.Controls().GetAs<QPushButton>(1), Qt::LeftButton);
                ASSERT_TRUE(dialog.IsEnded());
                const SaveSelection range = ReadSaveSelectiveDialog(dialog, request);
                ASSERT_TRUE(document.SaveAscii(csv.c_str(), range.from, range.to, range.keepXOffset, false));
                const std::vector<long> values = SavedValues(csv);
                // An empty save gives -1 so that the failure is reported instead of reading
                // front() of an empty vector.
                EXPECT_EQ(values.empty() ? -1 : values.front(), k) << "from " << start->text().toStdString();
            }
        }
    }
}

// Ranges typed into the selective save as users write them, in both languages, with the real keys and
// the real OK button; the CSV read back holds exactly the samples from the first decimal typed up to the
// second (the end itself is not written; 10 Hz from a pretrigger of -0.5 s: sample k at -0.5 + k / 10,
// counted in whole milliseconds), or the dialog refuses, says why, and keeps the texts.
TEST(KalmoranView, TypedSelectiveRangesSaveTheSamplesBetweenTheDecimalsTyped)
{
    tvr::test::EnsureWidgetApplication();
    tvr::test::TempDir folder;
    const tvr::test::ScopedEnv config("XDG_CONFIG_HOME", (folder.Path() + "/config").c_str());
    const std::string csv = folder.Path() + "/range.csv";
    constexpr long kNotANumber = -1;
    constexpr long kReversed = -2;
    const struct Row {
        const char* name;
        int language;
        bool relative;     // typed into the seconds of the relative form, else into the standard form
        const char* from;  // nullptr: left as offered
        const char* to;
        long fromMs, toMs;  // the decimals typed in ms; or kNotANumber / kReversed (refused)
    } rows[] = {
        {"English", 1, false, "0.3", "1.2", 300, 1200},
        {"German comma", 0, false, "0,3", "1,2", 300, 1200},
        {"German pretrigger", 0, false, "-0,45", "0,333", -450, 333},
        {"unit typed after it", 1, false, "-0.45", "12.3 s", -450, 12300},
        {"German exponents", 0, false, "1,5e-1", "2,5E1", 150, 25000},
        {"blanks around", 1, false, " 0.7", "0.9 ", 700, 900},
        {"English comma", 1, false, "0,3", "1.2", kNotANumber, 0},
        {"empty", 1, false, "", "1.2", kNotANumber, 0},
        {"German grouping", 0, false, "1.234,5", "1500", kNotANumber, 0},
        {"another unit", 1, false, "0.3 ms", "1.2", kNotANumber, 0},
        {"reversed", 1, false, "1.2", "0.3", kReversed, 0},
        {"German relative seconds", 0, true, "0,35", "1,25", 350, 1250},
        {"relative seconds", 1, true, "0.35", "10.25", 350, 10250},
        {"relative left as shown", 1, true, nullptr, nullptr, 300, 10350},
        {"relative no number", 1, true, "abc", "1", kNotANumber, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CsvScene scene(row.language, -0.5, 0.1);
        CKalmoranApp& app = scene.app;
        tvr::test::ScriptedUi ui;
        app.SetUiServices(&ui);
        CKalmoranDoc& document = scene.document;
        CKalmoranView& view = scene.view;
        // This shown range, 0.3 to 10.35, is what the row left untouched in the relative form
        // expects (300 and 10350 ms).
        view.GetRecordWnd().GetCurvesWindow().ZoomXTo(0.3, 10.35);
        SaveSelectiveRequest request;
        ASSERT_TRUE(view.GetSaveRangeRequest(request));
        CSaveSelectiveDlg dialog(&app, app.m_language);
        FillSaveSelectiveDialog(dialog, request);
        dialog.show();
        auto& c = dialog.Controls();
        // The relative form is 1081 with the fields 1090 and 1094; the standard form is 1082 with
        // 1083 and 1084.
        QTest::mouseClick(c.GetAs<QRadioButton>(row.relative ? 1081 : 1082), Qt::LeftButton);
        const std::int32_t fromId = row.relative ? 1090 : 1083;
        const std::int32_t toId = row.relative ? 1094 : 1084;
        for (auto [id, text] : {std::pair{fromId, row.from}, {toId, row.to}}) {
            if (text == nullptr) continue;
            auto* edit = c.GetAs<QLineEdit>(id);
            // Ctrl+A and Delete empty the field by keys before typing, as a user would, so no
            // offered text remains.
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, QString::fromUtf8(text));
        }
        QTest::mouseClick(c.GetAs<QPushButton>(1), Qt::LeftButton);
        // A refused range must keep the dialog open, show exactly one text (80902 for a reversed
        // range, 80900 when a field is not a number), and leave both fields as typed.
        if (row.fromMs == kNotANumber || row.fromMs == kReversed) {
            EXPECT_FALSE(dialog.IsEnded());
            const std::string why(app.LoadString(row.fromMs == kReversed ? 80902 : 80900).View());
            EXPECT_FALSE(why.empty());
            EXPECT_EQ(ui.Texts(), std::vector<std::string>{why});
            EXPECT_EQ(c.GetAs<QLineEdit>(fromId)->text(), QString::fromUtf8(row.from));
            EXPECT_EQ(c.GetAs<QLineEdit>(toId)->text(), QString::fromUtf8(row.to));
            continue;
        }
        EXPECT_TRUE(ui.Texts().empty());
        if (!dialog.IsEnded()) {
            ADD_FAILURE() << "the dialog stayed open";
            continue;
        }
        const SaveSelection range = ReadSaveSelectiveDialog(dialog, request);
        ASSERT_TRUE(document.SaveAscii(csv.c_str(), range.from, range.to, range.keepXOffset, false));
        // Samples k with fromMs <= -500 + 100 k < toMs.
        const auto ceilDiv = [](long a, long b) { return a >= 0 ? (a + b - 1) / b : -(-a / b); };
        std::vector<long> expected;
        // Clamped at 0 because the recording has no sample before index 0.
        for (long k = std::max(0L, ceilDiv(row.fromMs + 500, 100)); k < ceilDiv(row.toMs + 500, 100); ++k)
            expected.push_back(k);
        EXPECT_EQ(SavedValues(csv), expected) << "from " << range.from << " to " << range.to;
    }
}

TEST(KalmoranView, FirstPaintMakesTheRecordWindowWithTheApplicationsSwitches)
{
    tvr::test::EnsureWidgetApplication();
    CKalmoranApp app;
    app.m_showTitle = true;
    app.m_showChTree = true;
    app.m_showValues = false;
    app.m_showComment = false;
    app.m_showVariables = true;
    CKalmoranView view(app);
    view.resize(640, 480);
    CTVRRecordWnd& record = view.GetRecordWnd();
    // The record window is only made by the first paint, not by the constructor.
    EXPECT_FALSE(record.IsCreated());
    view.OnDraw();
    ASSERT_TRUE(record.IsCreated());
    // The record window fills the view's client area.
    EXPECT_EQ(record.geometry(), QRect(0, 0, 640, 480));
    EXPECT_TRUE(record.IsTitleShown());
    EXPECT_TRUE(record.IsChTreeShown());
    EXPECT_FALSE(record.IsCommentShown());
    ASSERT_NE(record.GetSplitterB(), nullptr);
    // Both curve windows report key events to the view, which is how space and backspace pressed
    // in them reach the folder stepping.
    EXPECT_TRUE(record.GetCurvesWindow().IsEventRegistered(CKalmoranView::kEventKey));
    EXPECT_TRUE(record.GetSpectraWindow().IsEventRegistered(CKalmoranView::kEventKey));
    const int layouts = record.GetLayoutCount();
    // A second OnDraw must not build or lay out the record window again, so the layout count stays
    // the same.
    view.OnDraw();
    EXPECT_EQ(record.GetLayoutCount(), layouts);

    view.show();
    view.resize(700, 500);
    // After a resize the record window still matches the client area.
    EXPECT_EQ(record.geometry(), QRect(0, 0, 700, 500));

    struct Row {
        std::uint32_t command;
        bool (CTVRRecordWnd::*shown)() const;
    };
    for (const Row& row : {Row{ID_SHOW_TITLE, &CTVRRecordWnd::IsTitleShown},
                           Row{ID_SHOW_CHANNEL_TREE, &CTVRRecordWnd::IsChTreeShown},
                           Row{ID_SHOW_VALUES, &CTVRRecordWnd::IsValuesShown},
                           Row{ID_SHOW_VARIABLES, &CTVRRecordWnd::IsVariablesShown},
                           Row{ID_SHOW_COMMENT, &CTVRRecordWnd::IsCommentShown}}) {
        SCOPED_TRACE(row.command);
        // Each pane is flipped through the view and checked from both sides, the record window's
        // own state and the view's IsPaneShown.
        const bool before = view.IsPaneShown(row.command);
        EXPECT_EQ((record.*row.shown)(), before);
        view.ShowPane(row.command, !before);
        EXPECT_EQ((record.*row.shown)(), !before);
        EXPECT_EQ(view.IsPaneShown(row.command), !before);
    }
    // Only space and backspace are handled, so any other key gives false.
    EXPECT_FALSE(view.OnKeyDown('A'));
    // The axis type set on the curves window is the one the view reports.
    record.GetCurvesWindow().SetXAxisType(3, false);
    EXPECT_EQ(view.GetXAxisType(), 3);
}

}  // namespace
