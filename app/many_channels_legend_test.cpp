// A recording of thousands of channels opened in the program: the main legend leaves the curves their room,
// every entry is reached with the legend's bar and the wheel, and clicks hit only the entries shown. A
// handful or a few dozen channels keep the legend as it always was. The recordings are built byte by byte.
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/kalmoran_view.h"
#include "app/main_frame.h"
#include "controls/draw_context.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/curve_wnd_bars.h"
#include "curvewnd/plot.h"
#include "platform/qt/device_context.h"
#include "recordwnd/record_wnd.h"
#include "tests/block_builder.h"
#include "tests/dialog_fit.h"
#include "tests/private_environment.h"
#include "tests/program_start.h"
#include "tests/recording_blocks.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

void Settle()
{
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// N channels of 100 samples as a large rig records them: eight units (a pane each), 64 to a group.
tvr::test::Bytes Rig(std::uint32_t channels)
{
    static const char* const kUnits[] = {"V", "mV", "bar", "N", "kN", "m/s2", "A", "mm"};
    tvr::test::Bytes file = tvr::test::Bytes::File();
    for (std::uint32_t k = 0; k < channels; ++k) {
        const std::string name = "Sensor " + std::to_string(k);
        const std::string group = "Rack " + std::to_string(k / 64);
        file.Raw(tvr::test::ChannelHeader(static_cast<std::uint16_t>(k), name.c_str(), group.c_str(),
                                          kUnits[k % std::size(kUnits)], 0.001));
        tvr::test::Bytes values;
        for (std::uint32_t i = 0; i < 100; ++i) values.F64(std::sin(0.05 * i * (1 + k % 13)) * (1 + k % 7));
        file.DataBlock(34, k, values);
    }
    return file;
}

// Pixels of curves inside the shown panes' plot areas (within their frames): with the default look a pane
// paints its background in greys from white down to 88 % of it and its grid in 0xC0C0C0; any other pixel
// there is a curve's.
std::int64_t CurvePixels(const CTVRCurveWnd& wnd, const QImage& picture)
{
    std::int64_t count = 0;
    for (std::int32_t p = 0; p < wnd.GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = wnd.GetPane(p);
        if (!pane->IsShown() || pane->GetPlotCount() == 0) continue;
        CTVRRect clip = pane->GetPlot(0)->GetClipRect().GetNormalized();
        clip.Deflate(2, 2);
        for (int y = std::max(0, clip.top); y < std::min(picture.height(), clip.bottom); ++y)
            for (int x = std::max(0, clip.left); x < std::min(picture.width(), clip.right); ++x) {
                const QRgb c = picture.pixel(x, y);
                count += !(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qRed(c) >= 0xC0);
            }
    }
    return count;
}

class ManyChannelsLegend : public ::testing::Test {
protected:
    ManyChannelsLegend() : m_env(m_tmp.Path(), {.locale = "en_US.UTF-8", .privateTmp = true})
    {
        tvr::test::EnsureWidgetApplication();
        std::filesystem::create_directories(m_tmp.Path() + "/tmp");
        // The first start asks about the file types: the question is declined. A long job's progress is
        // left alone: declining it cancels the job.
        QObject::connect(&m_closer, &QTimer::timeout, [] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog != nullptr && dialog->objectName() != QStringLiteral("longJobDialog"))
                dialog->reject();
        });
        m_closer.start(10);
        m_app.SetUiServices(&m_ui);
    }
    ~ManyChannelsLegend() override { m_frame.reset(); }

    CTVRCurveWnd& Curves() { return m_app.m_pView->GetRecordWnd().GetCurvesWindow(); }

    static void ClickBar(QScrollBar* bar, QStyle::SubControl part)
    {
        tvr::test::ClickScrollBar(*bar, part);
        Settle();
    }

    static void Wheel(QWidget* widget, QPoint at, int delta)
    {
        QWheelEvent wheel(QPointF(at), widget->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &wheel);
        Settle();
    }

    static std::int64_t VisiblePlots(const CTVRCurveWnd& wnd)
    {
        std::int64_t n = 0;
        for (std::int32_t p = 0; p < wnd.GetPaneCount(); ++p)
            for (std::int32_t i = 0; i < wnd.GetPane(p)->GetPlotCount(); ++i)
                n += wnd.GetPane(p)->GetPlot(i)->Visible == 1;
        return n;
    }

    tvr::test::TempDir m_tmp{"many_legend"};
    tvr::test::PrivateEnvironment m_env;
    QTimer m_closer;
    tvr::test::ScriptedUi m_ui;
    CKalmoranApp m_app;
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(ManyChannelsLegend, CurvesKeepTheirRoomAndEveryEntryIsReached)
{
    const QSize sizes[] = {{1024, 700}, {1280, 800}, {800, 560}};
    const std::uint32_t counts[] = {3, 40, 2000};
    ASSERT_TRUE(tvr::test::StartProgramFrame(m_app, m_frame, {}, sizes[0]));
    Settle();
    for (const std::uint32_t count : counts) {
        const std::string file = m_tmp.Path() + "/rig" + std::to_string(count) + ".kmd";
        ASSERT_TRUE(Rig(count).WriteTo(file));
        ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(CTVRString(file.c_str())));
        for (const QSize size : sizes) {
            SCOPED_TRACE(testing::Message()
                         << count << " channels at " << size.width() << " x " << size.height());
            m_frame->resize(size);
            Settle();
            CTVRCurveWnd& wnd = Curves();
            const CTVRLegend* legend = wnd.GetMainLegend();
            ASSERT_NE(legend, nullptr);
            const CTVRRect band = legend->GetRect().GetNormalized();
            const QImage* buffer = wnd.GetBackBuffer();
            ASSERT_NE(buffer, nullptr);
            const QImage picture = buffer->copy();
            // A handful or a few dozen channels: the legend the window shows is the one drawn without any
            // limit, pixel for pixel.
            if (count <= 40) {
                EXPECT_FALSE(legend->IsScrolled());
                QImage free = wnd.GetBackBuffer()->copy();
                tvr::platform::DeviceContext dc(&free);
                CTVRDrawContext context;
                context.SetDC(&dc);
                CTVRLegend unlimited(&wnd);
                const CTVRRect top(band.left, band.top, band.right, band.top);
                unlimited.SetRects(top, top);
                unlimited.Draw(context, true, true);
                EXPECT_EQ(unlimited.GetHeight(), band.Height());
                unlimited.SetRects(band, band);
                unlimited.Draw(context, true, false);
                context.SetDC(nullptr);
                dc.Finish();
                EXPECT_TRUE(free == *wnd.GetBackBuffer());
            }

            // The curves are drawn below the band, in panes that keep at least the band's height.
            std::int32_t paneRows = 0;
            for (std::int32_t p = 0; p < wnd.GetPaneCount(); ++p) {
                const CTVRCurvePane* pane = wnd.GetPane(p);
                if (!pane->IsShown()) continue;
                const CTVRRect clip = pane->GetClipRect().GetNormalized();
                EXPECT_GE(clip.top, band.bottom);
                paneRows += clip.Height();
            }
            EXPECT_GE(paneRows, band.Height());
            EXPECT_GT(CurvePixels(wnd, picture), 100);

            // Every entry lies inside the band; walking the band with its bar shows every listed plot once.
            std::set<const CTVRPlot*> reached;
            const auto collect = [&] {
                const CTVRRect now = legend->GetRect().GetNormalized();
                for (std::size_t i = 0; i < legend->GetEntryCount(); ++i) {
                    const CTVRRect e = legend->GetEntryRect(i);
                    EXPECT_TRUE(e.left >= now.left && e.right <= now.right && e.top >= now.top &&
                                e.bottom <= now.bottom);
                    reached.insert(legend->GetEntryPlot(i));
                }
            };
            collect();
            QScrollBar* bar = wnd.GetLegendScrollBar();
            EXPECT_EQ(bar != nullptr, legend->IsScrolled());
            for (int page = 0; bar != nullptr && page < legend->GetRowCount(); ++page) {
                const std::int32_t first = legend->GetFirstRow();
                ClickBar(bar, QStyle::SC_ScrollBarAddPage);
                if (legend->GetFirstRow() == first) break;
                EXPECT_EQ(legend->GetFirstRow(), std::min(first + legend->GetShownRows(),
                                                          legend->GetRowCount() - legend->GetShownRows()));
                collect();
            }
            EXPECT_EQ(reached.size(), count);
            EXPECT_EQ(
                legend->GetEntryCount() > 0 ? legend->GetEntryPlot(legend->GetEntryCount() - 1) : nullptr,
                wnd.GetPlot(static_cast<std::int32_t>(count) - 1, true));

            // The wheel over the band goes back up, three rows a notch, to the first row.
            if (bar != nullptr) {
                const QPoint over((band.left + band.right) / 2, (band.top + band.bottom) / 2);
                const std::int32_t before = legend->GetFirstRow();
                Wheel(&wnd, over, 120);
                EXPECT_EQ(legend->GetFirstRow(), std::max(0, before - 3));
                for (int notch = 0; notch < legend->GetRowCount() && legend->GetFirstRow() > 0; ++notch)
                    Wheel(&wnd, over, 120);
                EXPECT_EQ(legend->GetFirstRow(), 0);
                EXPECT_EQ(bar->sliderPosition(), 0);
            }

            // A click on a shown entry hides that plot, a second shows it again; a click just below the band
            // changes no plot.
            ASSERT_GT(legend->GetEntryCount(), 0u);
            const std::int64_t visible = VisiblePlots(wnd);
            for (const std::size_t i : {std::size_t{0}, legend->GetEntryCount() - 1}) {
                const CTVRRect e = legend->GetEntryRect(i);
                CTVRPlot* plot = legend->GetEntryPlot(i);
                const QPoint at(e.left + 8, (e.top + e.bottom) / 2);
                QTest::mouseClick(&wnd, Qt::LeftButton, {}, at);
                Settle();
                EXPECT_EQ(plot->Visible, 0);
                EXPECT_EQ(VisiblePlots(wnd), visible - 1);
                QTest::mouseClick(&wnd, Qt::LeftButton, {}, at);
                Settle();
                EXPECT_EQ(plot->Visible, 1);
            }
            const CTVRRect last = legend->GetEntryRect(legend->GetEntryCount() - 1);
            QTest::mouseClick(&wnd, Qt::LeftButton, {}, QPoint(last.left + 8, band.bottom + 3));
            Settle();
            EXPECT_EQ(VisiblePlots(wnd), visible);

            // A printed page lays the legend out by the same rule, from its first row.
            QImage page(900, 640, QImage::Format_RGB32);
            page.fill(Qt::white);
            {
                tvr::platform::DeviceContext dc(&page);
                const CTVRRect area(0, 0, page.width(), page.height());
                wnd.RecalcLayout(&dc, area);
                const CTVRRect printed = legend->GetRect().GetNormalized();
                EXPECT_LE(printed.Height(), page.height() / 2);
                if (legend->GetEntryCount() > 0) {
                    EXPECT_EQ(legend->GetEntryPlot(0), wnd.GetPlot(0, true));
                }
                wnd.DrawTo(&dc, area, false);
                dc.Finish();
                EXPECT_GT(CurvePixels(wnd, page), 100);
                wnd.RecalcLayout();
            }
        }
    }
}

// The pointer walks over the entries of a legend of thousands: the entry under it is framed, the one it left
// is not, and after it leaves the band the window shows what it showed before, pixel for pixel.
TEST_F(ManyChannelsLegend, HoverFramesTheEntryUnderThePointerOnly)
{
    ASSERT_TRUE(tvr::test::StartProgramFrame(m_app, m_frame, {}, QSize(1024, 700)));
    Settle();
    const std::string file = m_tmp.Path() + "/rig2000.kmd";
    ASSERT_TRUE(Rig(2000).WriteTo(file));
    ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(CTVRString(file.c_str())));
    Settle();
    CTVRCurveWnd& wnd = Curves();
    const CTVRLegend* legend = wnd.GetMainLegend();
    ASSERT_NE(legend, nullptr);
    ASSERT_TRUE(legend->IsScrolled());
    ASSERT_GT(legend->GetEntryCount(), 8u);
    const QImage before = wnd.GetBackBuffer()->copy();
    // The window drawn again from nothing, with the pointer where it is now.
    const auto fresh = [&] {
        wnd.InvalidateAllParts();
        wnd.repaint();
        Settle();
        return wnd.GetBackBuffer()->copy();
    };
    const auto centre = [&](std::size_t i) {
        const CTVRRect e = legend->GetEntryRect(i);
        return QPoint((e.left + e.right) / 2, (e.top + e.bottom) / 2);
    };
    const CTVRRect band = legend->GetRect().GetNormalized();
    const std::size_t last = legend->GetEntryCount() - 1;
    struct Step {
        const char* what;
        QPoint at;
    } const steps[] = {
        {"onto the first entry", centre(0)},         {"within it", centre(0) + QPoint(3, 1)},
        {"onto its neighbour", centre(1)},           {"one row down", centre(legend->GetEntryCount() / 2)},
        {"onto the last shown entry", centre(last)}, {"back to the first", centre(0)}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        QTest::mouseMove(&wnd, step.at);
        Settle();
        const QImage hovered = wnd.GetBackBuffer()->copy();
        EXPECT_FALSE(hovered == before);
        EXPECT_TRUE(hovered == fresh());
    }
    QTest::mouseMove(&wnd, QPoint((band.left + band.right) / 2, band.bottom + 40));
    Settle();
    EXPECT_TRUE(*wnd.GetBackBuffer() == before);
    EXPECT_TRUE(before == fresh());
}

}  // namespace
