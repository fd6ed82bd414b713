// The curve window of the running program on a screen of twice the pixels: a dense slow ramp drawn at the
// screen's own pixels is a straight line there, not the stairs of its logical columns scaled up.
#include "app/kalmoran_app.h"
#include "app/kalmoran_view.h"
#include "app/main_frame.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "platform/qt/device_context.h"
#include "recordwnd/record_wnd.h"
#include "tests/block_builder.h"
#include "tests/private_environment.h"
#include "tests/program_start.h"
#include "tests/recording_blocks.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

using tvr::test::Bytes;
using tvr::test::ChannelHeader;
namespace fs = std::filesystem;

namespace {

// The scale is the screen's from the start, as a desktop sets it before a program runs.
const bool kTwiceThePixels = [] {
    setenv("QT_SCALE_FACTOR", "2", 1);
    return true;
}();

void SettleSharp()
{
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Samples of channel 0 as a recording holds them: blocks of doubles.
Bytes RampSamples(const std::vector<double>& values)
{
    Bytes blocks;
    for (std::size_t from = 0; from < values.size(); from += 5000) {
        Bytes p;
        for (std::size_t i = from; i < std::min(values.size(), from + 5000); ++i) p.F64(values[i]);
        blocks.Raw(Bytes().DataBlock(34, 0, p));
    }
    return blocks;
}

struct CurveRow {
    int column;
    double centre;  // the mean row of the curve's pixels in the column
    int extent;     // from its first to its last pixel
};

// The curve's pixels (its exact colour: lines are not smoothed) in each device column of the area.
std::vector<CurveRow> CurveRows(const QImage& image, const QRect& area, QRgb colour)
{
    std::vector<CurveRow> rows;
    for (int x = area.left(); x <= area.right(); ++x) {
        double sum = 0;
        int n = 0;
        int first = -1;
        int last = -1;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if ((image.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF)) continue;
            sum += y;
            ++n;
            if (first < 0) first = y;
            last = y;
        }
        if (n > 0) rows.push_back({x, sum / n, last - first + 1});
    }
    return rows;
}

// The grab of an upright chart turned back onto its side, device pixel for device pixel: the chart as it is
// laid out, before the screen turned it a quarter clockwise.
QImage TurnedBack(const QImage& shown)
{
    QImage lying(shown.height(), shown.width(), QImage::Format_RGB32);
    for (int y = 0; y < lying.height(); ++y)
        for (int x = 0; x < lying.width(); ++x) lying.setPixel(x, y, shown.pixel(shown.width() - 1 - y, x));
    lying.setDevicePixelRatio(shown.devicePixelRatio());
    return lying;
}

// A slow ramp of many samples per column, zoomed in by key: each of the screen's pixel columns takes its
// own row, so the line stays within half a pixel of the straight line through it. The same for a chart
// whose recording stands it upright, where the ramp runs down the screen.
TEST(SharpCurves, DenseSlowRampIsAStraightLineAtTheScreensPixels)
{
    tvr::test::EnsureWidgetApplication();
    for (const bool upright : {false, true}) {
        SCOPED_TRACE(upright ? "upright" : "lying");
        tvr::test::TempDir tmp{"sharp"};
        tvr::test::PrivateEnvironment env(tmp.Path(), {.locale = "en_US.UTF-8", .privateTmp = true});
        fs::create_directories(tmp.Path() + "/tmp");
        // 40 000 samples: the first at the top of the range, the rest a ramp down over half of it, which
        // falls a pixel in about ten columns zoomed in. A column's points go down, up and down again
        // (first, lowest, highest, last): the line turns back on itself there.
        constexpr int kCount = 40000;
        std::vector<double> values(kCount);
        values[0] = 100.0;
        for (int i = 1; i < kCount; ++i)
            values[i] = 50.0 - 50.0 * i / (kCount - 1) + (i % 2 == 0 ? 0.1 : -0.1);
        Bytes file = Bytes::File();
        file.Raw(ChannelHeader(0, "Ramp", "", "%", 0.001)).Raw(RampSamples(values));
        if (upright) file.Raw(tvr::test::PlainWindowBlock(tvr::test::kUpright));
        ASSERT_TRUE(file.WriteTo(tmp.Path() + "/ramp.kmd"));
        tvr::test::ScriptedUi ui;
        CKalmoranApp app;
        app.SetUiServices(&ui);
        std::unique_ptr<CMainFrame> frame;
        QTimer closer;  // the first start's question about file types
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        });
        closer.start(10);
        ASSERT_TRUE(tvr::test::StartProgramFrame(app, frame, {tmp.Path() + "/ramp.kmd"},
                                                 QSize(700, upright ? 700 : 500)));
        SettleSharp();
        CTVRCurveWnd& curves = app.m_pView->GetRecordWnd().GetCurvesWindow();
        ASSERT_EQ(curves.GetOrientation(), upright ? 1 : 0);
        curves.setFocus();
        QTest::keyClick(&curves, Qt::Key_Plus);  // into the middle half: still 60 samples a column
        SettleSharp();
        ASSERT_GT(curves.GetPaneCount(), 0);
        CTVRPlot* plot = curves.GetPane(0)->GetPlot(0);
        ASSERT_NE(plot, nullptr);
        const QImage shown = curves.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.devicePixelRatio(), 2.0);
        const QImage image = upright ? TurnedBack(shown) : shown;
        const CTVRRect clip = plot->GetClipRect().GetNormalized();
        ASSERT_GT(clip.Width(), 200);
        // The middle of the pane, clear of its edges and the ramp's ends.
        const QRect area(2 * clip.left + clip.Width() / 5, 2 * clip.top + 2, 2 * clip.Width() * 3 / 5,
                         2 * clip.Height() - 4);
        const std::vector<CurveRow> rows =
            CurveRows(image, area, tvr::platform::ToQRgb(curves.GetUniquePlotColor(plot)));
        ASSERT_GT(rows.size(), static_cast<std::size_t>(area.width()) * 9 / 10) << "the curve is found";
        // The straight line through the ramp's pixels (least squares); its slope is that of a slow ramp.
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const CurveRow& r : rows) {
            sx += r.column;
            sy += r.centre;
            sxx += double(r.column) * r.column;
            sxy += r.column * r.centre;
        }
        const double n = static_cast<double>(rows.size());
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        const double offset = (sy - slope * sx) / n;
        ASSERT_GT(slope, 0.05) << "the ramp falls";
        ASSERT_LT(slope, 0.5);
        double farthest = 0;
        int thickest = 0;
        for (const CurveRow& r : rows) {
            farthest = std::max(farthest, std::abs(r.centre - (slope * r.column + offset)));
            thickest = std::max(thickest, r.extent);
        }
        // Logical columns scaled up fall in stairs of two pixels that stray nearly a pixel from the line;
        // where the line turns back, pointed corners stick out. The line is two pixels wide over a band of
        // about one.
        EXPECT_LE(farthest, 0.6);
        EXPECT_LE(thickest, 4);
        frame.reset();
    }
}

}  // namespace
