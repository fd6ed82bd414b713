// Plots: options, value lines, markers, values and texts at cursors, value tips, inverted lines and hit
// tests.
#include "curvewnd/plot.h"

#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/value_tip_overlay.h"
#include "curvewnd/x_axis.h"
#include "curvewnd/y_axis.h"
#include "model/channel.h"
#include "model/display_settings_records.h"
#include "platform/window.h"

#include "tests/widget_application.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// fontconfig keeps its configuration until the process ends; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// Turns a CTVRString into a std::string through its view, so EXPECT_EQ compares and prints plain
// text.
std::string Text(const CTVRString& s) { return std::string(s.View()); }

// A window 600 x 400 with one pane: X axis under columns 50..553 (x 0..10), Y axis rows 20..223 (0..10),
// the plot area between them.
class PlotTest : public ::testing::Test {
protected:
    // Sets up one window, one pane, one Y axis and the window's X axis over the plot area. It
    // fills the fixture channel with eleven samples, 2.0 at even indices and 6.0 at odd ones, and
    // attaches the fixture plot to it. Cursor texts start without names, so tests that want names
    // turn them on themselves.
    PlotTest()
    {
        tvr::test::EnsureWidgetApplication();
        wnd = std::make_unique<CTVRCurveWnd>();
        wnd->resize(600, 400);
        wnd->GetSettings().CursorTextName = false;
        pane = wnd->GetPane(0);
        // AppendYAxis hands the axis to the pane and returns its index; the fixture keeps only a
        // non-owning pointer to it.
        yAxis = pane->GetYAxis(pane->AppendYAxis(std::make_unique<CTVRYAxis>(wnd.get())));
        yAxis->SetRects(CTVRRect(0, 20, 50, 223), CTVRRect(0, 20, 50, 223));
        yAxis->SetRange(0.0, 10.0, 1);
        yAxis->SetTickWidth(1.0, false);
        yAxis->SetUnit("m/s");
        xAxis = wnd->GetXAxis();
        xAxis->SetRect(CTVRRect(50, 223, 553, 260));
        xAxis->SetRange(0.0, 10.0, 1, true);
        xAxis->SetTicks(1.0, false, false);
        // Sample i alternates, so halfway between samples 0 and 1 an interpolated value reads 4.0
        // and a held value reads 2.0, which the value tests rely on.
        for (int i = 0; i <= 10; ++i) channel.AppendValue(i % 2 == 0 ? 2.0 : 6.0, false, 1);
        channel.m_name = "Speed";
        channel.m_group = "Car";
        channel.m_unit = "m/s";
        plot = AddPlot(&channel);
    }

    // Attaches the channel to the shared axes and gives the plot the same rectangles as the plot
    // area. The pane takes ownership, so the returned pointer stays valid only while the window
    // lives.
    CTVRPlot* AddPlot(CTVRChannel* ch)
    {
        auto p = std::make_unique<CTVRPlot>(wnd.get());
        p->Attach(ch, xAxis, yAxis);
        p->SetRects(CTVRRect(50, 20, 553, 223), CTVRRect(50, 20, 553, 223));
        return pane->GetPlot(pane->AppendPlot(std::move(p)));
    }

    // The window owns the pane, the axes and every plot; pane, yAxis, xAxis and plot point into it
    // without owning.
    std::unique_ptr<CTVRCurveWnd> wnd;
    CTVRCurvePane* pane = nullptr;
    CTVRYAxis* yAxis = nullptr;
    CTVRXAxis* xAxis = nullptr;
    CTVRChannel channel;
    CTVRPlot* plot = nullptr;
};

TEST_F(PlotTest, DefaultsAndSettersThatCompare)
{
    CTVRPlot fresh(wnd.get());
    EXPECT_EQ(fresh.PlotStyle, 0);
    EXPECT_EQ(fresh.Symbol, 0);
    EXPECT_EQ(fresh.ValueList, 0);
    EXPECT_EQ(fresh.Color, -1);
    EXPECT_EQ(fresh.Color2, -1);
    EXPECT_EQ(fresh.Visible, 1);
    EXPECT_EQ(fresh.MarkerMode, 1);
    EXPECT_TRUE(fresh.ShowInLegend);
    EXPECT_TRUE(fresh.ShowAtCursor);
    EXPECT_EQ(fresh.Precision, -1);
    EXPECT_EQ(fresh.BarHeight, 10);
    EXPECT_FALSE(fresh.ShowValue);
    EXPECT_EQ(fresh.EventTemplate.Type, 0);
    EXPECT_EQ(fresh.EventTemplate.Rotation, 90);
    EXPECT_FALSE(fresh.EventTemplate.Frame);
    EXPECT_EQ(fresh.EventTemplate.BackgroundColor, -2);

    // Setting the same style changes nothing, not even a pending call. A new style only
    // invalidates once. A new symbol with true as the second argument queues a layout
    // recalculation and a display update instead.
    const auto before = wnd->GetInvalidateCount();
    plot->SetPlotStyle(0, true);  // the same value: nothing at all
    EXPECT_EQ(wnd->GetInvalidateCount(), before);
    EXPECT_EQ(wnd->GetPendingCalls().recalcLayout, 0);
    plot->SetPlotStyle(2, false);
    EXPECT_EQ(wnd->GetInvalidateCount(), before + 1);
    EXPECT_EQ(wnd->GetPendingCalls().recalcLayout, 0);
    plot->SetSymbol(3, true);
    EXPECT_EQ(wnd->GetPendingCalls().recalcLayout, 1);
    EXPECT_EQ(wnd->GetPendingCalls().updateDisplay, 1);
}

TEST_F(PlotTest, VisibilityPostsEvent15Once)
{
    std::vector<WPARAM> received;
    // Event 15 is routed to this host window as message WM_USER + 19; the handler records each
    // WPARAM it receives.
    tvr::platform::WindowHandle host([&](std::uint32_t message, WPARAM w, LPARAM) -> LRESULT {
        if (message == WM_USER + 19) received.push_back(w);
        return 0;
    });
    wnd->RegisterEvent(15, WM_USER + 19, host.Get());
    // Hiding twice must post only once, because the second call sets the value the plot already
    // has.
    plot->SetVisible(0, true);
    plot->SetVisible(0, true);
    // The notification is posted, not sent, so nothing arrives until the queue is dispatched.
    tvr::platform::DispatchPostedMessages();
    ASSERT_EQ(received.size(), 1u);
    // The message carries the plot itself as its WPARAM.
    EXPECT_EQ(received[0], reinterpret_cast<WPARAM>(plot));
    EXPECT_EQ(wnd->GetPendingCalls().invalidateLegend, 1);
    EXPECT_EQ(wnd->GetPendingCalls().updateYAxes, 1);
}

TEST_F(PlotTest, MarkersStayInOrder)
{
    CTVRMarkerSettings record;
    for (double v : {5.0, 1.0, 3.0, 2.0, 2.0}) {
        record.Value = v;
        // The text is value * 10 plus the marker count at that moment. For example 5.0 gives "50",
        // 1.0 gives "11", 3.0 gives "32", and the two 2.0 markers give "23" and "24". Sorting by
        // value then yields 11, 23, 24, 32, 50.
        record.Text = CTVRString::FormatInt(static_cast<int>(v * 10 + plot->GetMarkerCount()));
        plot->AddMarkerFromSettings(record, CTVRFont());
    }
    std::vector<std::string> texts;
    for (int i = 0; i < plot->GetMarkerCount(); ++i) texts.push_back(Text(plot->GetMarker(i)->Text));
    EXPECT_EQ(texts,
              (std::vector<std::string>{"11", "23", "24", "32", "50"}));  // equal values keep their order

    // A marker appended unsorted is put in place by its own position setter.
    CTVRMarker* added = plot->AddMarker();
    // AddMarker appends at the end, behind 5.0, without sorting.
    EXPECT_EQ(plot->GetMarker(5), added);  // appended unsorted
    // Moving it to 4.0 re-sorts the list, so it lands before the marker at 5.0.
    added->SetPosition(4.0);
    EXPECT_EQ(plot->GetMarker(4), added);
    EXPECT_EQ(plot->GetMarker(5)->Value, 5.0);

    EXPECT_EQ(plot->RemoveMarkersInRange(1.0, 3.0), 2);
    // The first marker left is 4.0, so no marker valued from 1 to 3 remains.
    EXPECT_EQ(plot->GetMarker(0)->Value, 4.0);
    EXPECT_EQ(plot->RemoveMarkersInRange(0.0, 0.0), 0);

    for (double v : {0.5, 1.0, 2.0, 3.0, 3.5}) {
        record.Value = v;
        plot->AddMarkerFromSettings(record, CTVRFont());
    }
    // Of the markers now at 0.5, 1, 2, 3, 3.5, 4 and 5, the crop leaves only the one at 1.0.
    plot->CropMarkers(1.0, 3.0, -1.0);
    ASSERT_EQ(plot->GetMarkerCount(), 1);
    EXPECT_EQ(plot->GetMarker(0)->Value, 1.0);
    // An index past the end gives null rather than failing.
    EXPECT_EQ(plot->GetMarker(7), nullptr);
}

TEST_F(PlotTest, ValueLinesHitTheDrawnRow)
{
    CTVRLimitSettings record;
    record.Value = 5.0;
    plot->AddLimitFromSettings(record);
    // Two limits at the same value draw on the same row, so a hit must pick between them.
    plot->AddLimitFromSettings(record);
    const int row = yAxis->ValueToPixel(5.0);
    EXPECT_EQ(plot->FindLimitAtPoint(CTVRPoint{100, row}), plot->GetLimit(1));  // the last one wins
    // The hit band reaches at least 4 rows below the line but not 5 rows above it.
    EXPECT_EQ(plot->FindLimitAtPoint(CTVRPoint{100, row + 4}), plot->GetLimit(1));
    EXPECT_EQ(plot->FindLimitAtPoint(CTVRPoint{100, row - 5}), nullptr);
    // On a logarithmic axis the line stands at its axis value, and so does the hit.
    yAxis->SetType(CTVRYAxis::kLogarithmic);
    // The range is set again after the type change, and the hit is checked at the row that the log
    // axis maps 5.0 to.
    yAxis->SetRange(0.0, 10.0, 1);
    EXPECT_EQ(plot->FindLimitAtPoint(CTVRPoint{100, yAxis->ValueToPixel(5.0)}), plot->GetLimit(1));
    // An index past the end gives null.
    EXPECT_EQ(plot->GetLimit(2), nullptr);
    plot->RemoveAllLimits();
    EXPECT_EQ(plot->GetLimitCount(), 0);
}

TEST_F(PlotTest, HeldAndInterpolatedValues)
{
    // The column of x = 0.5 lies halfway between sample 0 (2.0) and sample 1 (6.0).
    const int column = xAxis->ValueToPixel(0.5);
    struct Row {
        int style;
        double expected;
    } rows[] = {{0, 4.0}, {2, 2.0}, {4, 4.0}, {12, 2.0}, {1, 2.0}, {18, 2.0}, {8, 4.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.style);
        plot->SetPlotStyle(row.style, false);
        double x = 0.0;
        double y = 0.0;
        plot->GetValueAtPixel(column, x, y);
        // Every style reports the x of the column itself, not of a sample.
        EXPECT_DOUBLE_EQ(x, 0.5);
        EXPECT_DOUBLE_EQ(y, row.expected);
    }
}

TEST_F(PlotTest, ValueAndCursorTexts)
{
    CTVRString text;
    CTVRString unit;
    plot->SetPrecision(2, false);
    // Precision 2 gives two decimals, and the unit comes back separately from the text.
    plot->FormatValueText(4.0, text, unit);
    EXPECT_EQ(Text(text), "4.00");
    EXPECT_EQ(Text(unit), "m/s");
    // On a decibel axis the unit reads "dB" and the value keeps its sign.
    yAxis->SetType(CTVRYAxis::kDecibel);
    plot->FormatValueText(-6.0, text, unit);
    EXPECT_EQ(Text(unit), "dB");
    EXPECT_EQ(Text(text), "-6.00");
    // The linear type is restored because the cursor rows below expect "m/s".
    yAxis->SetType(CTVRYAxis::kLinear);

    struct Row {
        bool name;
        bool group;
        bool valueOnly;
        const char* text;
    } rows[] = {
        {true, true, false, "Car Speed: 4.00 m/s"},
        {true, false, false, "Speed: 4.00 m/s"},
        {false, true, false, "4.00"},
        {true, true, true, "4.00"},
    };
    const int column = xAxis->ValueToPixel(0.5);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // CursorTextName adds the channel name and LegendGroup adds the group before it. A group
        // without a name shows only the value, and valueOnly drops both, as in the last row.
        wnd->GetSettings().CursorTextName = row.name;
        wnd->GetSettings().LegendGroup = row.group;
        CTVRRect rect;
        plot->GetCursorText(column, rect, text, unit, row.valueOnly);
        EXPECT_EQ(Text(text), row.text);
        EXPECT_EQ(Text(unit), "m/s");
        // Right of the cursor and above the curve point, inside the clip area.
        EXPECT_EQ(rect.left, column + 3);
        EXPECT_EQ(rect.bottom, yAxis->ValueToPixel(4.0));
    }
}

// One outlier of 1e150 puts 10^150 on the axis it shares: the other curve's read-out keeps its own values
// in its own unit (under the prefix they would read 0), and a value too large to write out reads in exponent
// form.
TEST_F(PlotTest, ReadOutsBesideAHugeOutlier)
{
    channel.Clear();
    // The small curve now cycles 0, 0.1234 and 0.2468.
    for (int i = 0; i <= 10; ++i) channel.AppendValue(0.1234 * (i % 3), false, 1);
    CTVRChannel outlier;
    for (int i = 0; i <= 10; ++i) outlier.AppendValue(i == 5 ? 1e150 : 0.5, false, 1);
    outlier.m_unit = "m/s";
    CTVRPlot* other = AddPlot(&outlier);
    const struct Row {
        const char* name;
        double min, max;
        CTVRPlot* plot;
        double value;
        const char* text;
        const char* unit;
    } rows[] = {
        {"the small curve under 10^150", 0.0, 1e150, plot, 0.1234, "0.1234", "m/s"},
        {"the outlier's curve keeps the axis' prefix", 0.0, 1e150, other, 1e150, "1.0000", "10^150 m/s"},
        {"the small curve on its own range", 0.0, 1.0, plot, 0.1234, "0.1234", "m/s"},
        {"a huge value on a small range", 0.0, 10.0, other, 1e150, "1e+150", "m/s"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row sets the range of the Y axis both plots share before formatting, because the
        // unit prefix follows that range rather than the value.
        yAxis->SetRange(row.min, row.max, 1);
        CTVRString text;
        CTVRString unit;
        row.plot->FormatValueText(row.value, text, unit);
        EXPECT_EQ(Text(text), row.text);
        EXPECT_EQ(Text(unit), row.unit);
    }
}

TEST_F(PlotTest, AChannelWithoutSamplesHasNoValueAtTheCursor)
{
    CTVRChannel empty;
    empty.m_name = "Unplugged";
    CTVRPlot* second = AddPlot(&empty);
    for (bool valueOnly : {true, false}) {
        SCOPED_TRACE(valueOnly);
        wnd->GetSettings().CursorTextName = !valueOnly;
        // The rect and the text start with content, so the test can see both cleared.
        CTVRRect rect(1, 2, 3, 4);
        CTVRString text = "stale";
        CTVRString unit;
        second->GetCursorText(xAxis->ValueToPixel(5.0), rect, text, unit, valueOnly);
        // With no samples the text is emptied while a unit is still reported, in both modes.
        EXPECT_EQ(Text(text), "");
        EXPECT_EQ(Text(unit), "m/s");
        EXPECT_TRUE(rect.IsEmpty());
    }
    // Its tip takes no room.
    second->ShowValueTip(xAxis->ValueToPixel(5.0), 100);
    ASSERT_TRUE(second->HasValueTip());
    EXPECT_TRUE(second->GetValueTip()->GetOwnerRect().IsEmpty());
    second->HideValueTip();
}

TEST_F(PlotTest, CursorTextAvoidsAnotherPlotsTip)
{
    CTVRChannel other;
    for (int i = 0; i <= 10; ++i) other.AppendValue(i % 2 == 0 ? 2.0 : 6.0, false, 1);
    CTVRPlot* second = AddPlot(&other);
    const int column = xAxis->ValueToPixel(5.5);
    // The second plot's tip sits at the same column where the first plot's cursor text is asked
    // for.
    second->ShowValueTip(column, 0);
    ASSERT_TRUE(second->HasValueTip());
    CTVRRect tipRect = second->GetValueTip()->GetOwnerRect();
    CTVRRect rect;
    CTVRString text;
    CTVRString unit;
    plot->GetCursorText(column, rect, text, unit, true);
    EXPECT_FALSE(CTVRRect().Intersect(rect, tipRect));
    // The right-hand place at column + 3 would collide with the tip, so the text moves left and
    // ends 3 columns before the cursor.
    EXPECT_EQ(rect.left, column - (rect.right - rect.left) - 3);  // the left-hand candidate

    // Showing a tip again replaces the old one: the window paints one tip, at the new place.
    second->ShowValueTip(column + 20, 0);
    // The overlay lists the shown tips; after a second ShowValueTip it still holds one, the new
    // one.
    const CTVRValueTipOverlay* overlay = wnd->GetValueTipOverlay();
    ASSERT_NE(overlay, nullptr);
    ASSERT_EQ(overlay->GetTips().size(), 1u);
    EXPECT_EQ(overlay->GetTips()[0], second->GetValueTip());
    EXPECT_EQ(overlay->GetTipCount(), 1);
    second->HideValueTip();
    EXPECT_FALSE(second->HasValueTip());
    // Hiding removes the tip from the overlay's list and from its count.
    EXPECT_TRUE(overlay->GetTips().empty());
    EXPECT_EQ(overlay->GetTipCount(), 0);
}

TEST_F(PlotTest, ColourMatrixText)
{
    CTVRChannel matrix(CTVRChannel::kZ, 0);
    matrix.m_colourMatrix = 1;
    matrix.m_columns = 2;
    matrix.m_dx = 10.0;
    matrix.m_rowStart = 0.0;
    matrix.m_rowStep = 10.0;
    // The value packs the channels as red + green * 256 + blue * 65536, and the text writes them
    // as red/green/blue.
    const double colour = 255.0 + 128.0 * 256.0;  // red 255, green 128, blue 0
    // All four cells hold the same value, so the text does not depend on which cell the point
    // falls in.
    for (int i = 0; i < 4; ++i) matrix.AppendValue(colour, false, 0);
    CTVRPlot* m = AddPlot(&matrix);
    ASSERT_TRUE(m->IsMatrix());
    CTVRRect rect;
    CTVRString text;
    CTVRString unit;
    m->GetMatrixCursorText(xAxis->ValueToPixel(5.0), yAxis->ValueToPixel(5.0), rect, text, unit);
    EXPECT_EQ(Text(text), "255/128/0");
}

TEST_F(PlotTest, MeterScaleHits)
{
    // Centre and radius are set directly, and each row sets only the sweep angle on the Y axis.
    plot->MeterCentre = CTVRPoint{200, 200};
    plot->MeterRadius = 100;
    struct Row {
        double angle;
        CTVRPoint point;
        bool hit;
    } rows[] = {
        {270.0, {200, 110}, true},   // 10 px inside, straight up
        {270.0, {200, 130}, false},  // 30 px inside
        {270.0, {200, 290}, false},  // straight down: outside the sweep
        {270.0, {290, 200}, true},   // right, inside 135 degrees
        {0.0, {200, 110}, true},     // a sweep of 0 from a file acts as 270
        {-90.0, {290, 200}, true},  {90.0, {290, 200}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.angle << " " << row.point.x << "," << row.point.y);
        yAxis->MeterAngle = row.angle;
        EXPECT_EQ(plot->HitTestMeterScale(row.point), row.hit);
    }
}

TEST_F(PlotTest, CopiesAreIndependent)
{
    CTVRLimitSettings limit;
    limit.Value = 3.0;
    plot->AddLimitFromSettings(limit);
    CTVRMarkerSettings marker;
    marker.Value = 4.0;
    plot->AddMarkerFromSettings(marker, CTVRFont());
    plot->ShowValueTip(100, 100);
    {
        // The copy is destroyed at the end of this block. The checks after it show that neither
        // that nor moving the copy's marker touched the source.
        CTVRPlot copy(wnd.get());
        copy.CopyFrom(*plot);
        // The source's shown value tip is not copied.
        EXPECT_FALSE(copy.HasValueTip());
        ASSERT_EQ(copy.GetLimitCount(), 1);
        ASSERT_EQ(copy.GetMarkerCount(), 1);
        EXPECT_NE(copy.GetLimit(0), plot->GetLimit(0));
        EXPECT_NE(copy.GetMarker(0), plot->GetMarker(0));
        // Copied markers belong to the copy, so their position setters re-sort the copy's list.
        EXPECT_EQ(copy.GetMarker(0)->GetOwner(), &copy);
        copy.GetMarker(0)->SetPosition(9.0);
    }
    EXPECT_EQ(plot->GetMarker(0)->Value, 4.0);
    EXPECT_EQ(plot->GetLimit(0)->Value, 3.0);
}

TEST_F(PlotTest, AttachLeavesAnotherHoldersLock)
{
    CTVRChannel held;
    // With a 20 ms wait, Attach gives up on the lock quickly instead of blocking the test.
    held.SetLockWaitMs(20);
    // The test holds the lock as the first party before the plot tries to take it.
    ASSERT_EQ(held.Lock(), 0);
    plot->Attach(&held, xAxis, yAxis);  // waits, times out, stores
    EXPECT_EQ(plot->GetChannel(), &held);
    EXPECT_EQ(held.Lock(), -1304);  // still held by the first party
    EXPECT_EQ(held.Unlock(), 0);
    // The plot is reattached to the fixture channel because held is destroyed at the end of this
    // test.
    plot->Attach(&channel, xAxis, yAxis);
}

TEST_F(PlotTest, InvertedLinesRestoreTheImage)
{
    QImage image(600, 400, QImage::Format_RGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 600; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    const QImage original = image.copy();
    tvr::platform::DeviceContext dc(&image);
    CTVRDrawContext context;
    context.SetDC(&dc);
    plot->InvertHorizontalLine(context, 5000);  // clamped to the last row
    // Row 222 is the last row of the plot area, whose rect ends at 223. Inverting flips the RGB
    // bits and leaves the row above unchanged.
    EXPECT_EQ(image.pixel(60, 222), original.pixel(60, 222) ^ 0x00FFFFFF);
    EXPECT_EQ(image.pixel(60, 221), original.pixel(60, 221));
    plot->InvertVerticalLine(context, 100);
    plot->InvertCursorMarks(context, 200, 200);
    // The value line at x = 1.0 crosses the curve where it reads 6.0, sample 1's value.
    plot->InvertValueLine(context, xAxis->ValueToPixel(1.0));
    EXPECT_EQ(image.pixel(300, yAxis->ValueToPixel(6.0)),
              original.pixel(300, yAxis->ValueToPixel(6.0)) ^ 0x00FFFFFF);
    // Each inversion is drawn a second time with the same arguments; XOR twice restores every
    // pixel.
    plot->InvertHorizontalLine(context, 5000);
    plot->InvertVerticalLine(context, 100);
    plot->InvertCursorMarks(context, 200, 200);
    plot->InvertValueLine(context, xAxis->ValueToPixel(1.0));
    // Finish is called before comparing, so everything drawn through the context has reached the
    // image.
    dc.Finish();
    EXPECT_EQ(image, original);
}

TEST_F(PlotTest, HitTests)
{
    // Line plot: rows of the curve's range over +-5 columns.
    const int column = xAxis->ValueToPixel(2.0);
    // At x = 2.0 the curve runs through 2.0, so that row hits and the row of 9.0, outside the
    // curve's range there, does not.
    EXPECT_TRUE(plot->HitTest(CTVRPoint{column, yAxis->ValueToPixel(2.0)}));
    EXPECT_FALSE(plot->HitTest(CTVRPoint{column, yAxis->ValueToPixel(9.0)}));
    EXPECT_FALSE(plot->HitTest(CTVRPoint{10, 10}));  // outside the plot area
    plot->SetPlotStyle(7, false);
    EXPECT_FALSE(plot->HitTest(CTVRPoint{column, yAxis->ValueToPixel(2.0)}));
    plot->SetPlotStyle(0, false);

    // XY display: the pixels of the back buffer in the plot's unique colour decide.
    wnd->SetDisplayKindValue(CTVRCurveWnd::kKindXY);
    // The client rect is set before resizing so the back buffer covers the whole 600 x 400 window.
    wnd->SetClientRect(CTVRRect(0, 0, 600, 400));
    wnd->ResizeBackBuffer();
    QImage* buffer = wnd->GetBackBuffer();
    ASSERT_NE(buffer, nullptr);
    buffer->fill(Qt::white);
    const COLORREF colour = wnd->GetUniquePlotColor(plot);
    // One pixel in the plot's unique colour, on a white buffer, is all the XY hit test can find.
    buffer->setPixel(304, 104, tvr::platform::ToQRgb(colour));
    EXPECT_TRUE(plot->HitTest(CTVRPoint{300, 100}));
    // The pixel lies 4 columns and rows away from (300, 100) and 5 back from (309, 109), so both
    // hit. At (310, 100) it lies 6 columns back, which misses.
    EXPECT_TRUE(plot->HitTest(CTVRPoint{309, 109}));
    EXPECT_FALSE(plot->HitTest(CTVRPoint{310, 100}));
}

TEST_F(PlotTest, UniqueColoursOfSharedColours)
{
    CTVRChannel a;
    CTVRChannel b;
    plot->SetColor(0x000000, false);
    CTVRPlot* second = AddPlot(&a);
    second->SetColor(0x000000, false);
    CTVRPlot* third = AddPlot(&b);
    third->SetColor(0x000000, false);
    // All three plots share black, so each later one gets a distinct colour: 0x000000, then
    // 0x000001, then 0x000101. This lets back-buffer hits tell them apart.
    EXPECT_EQ(wnd->GetUniquePlotColor(plot), 0x000000u);
    EXPECT_EQ(wnd->GetUniquePlotColor(second), 0x000001u);
    EXPECT_EQ(wnd->GetUniquePlotColor(third), 0x000101u);

    channel.m_colour = 0x0000FF;
    // A plot colour of -1 falls back to the channel's colour, and a channel colour of -1 falls
    // back to the window's default for that plot.
    plot->SetColor(-1, false);
    EXPECT_EQ(plot->GetDrawColor(), 0x0000FFu);
    channel.m_colour = -1;
    EXPECT_EQ(plot->GetDrawColor(), static_cast<COLORREF>(wnd->GetDefaultPlotColor(plot)));
}

}  // namespace
