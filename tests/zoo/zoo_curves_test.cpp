// Zoo recordings as the reader makes them of their bytes, shown in curve windows: samples without a finite
// time stamp are not there (the picture equals that of the recording without them, whatever the curve
// style), and a current a hair below zero reads 0 without a sign at both measuring cursors.
#include "tests/zoo/zoo.h"

#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/cursor_values_dlg.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "formats/tvd_file.h"
#include "model/channel.h"
#include "model/record.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

// fontconfig keeps its configuration until the process ends; that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// The recording as the reader makes it of the zoo's bytes.
bool Read(const tvr::zoo::Recording& entry, const tvr::test::TempDir& folder, CTVRRecord& record)
{
    const std::string path = folder.Path() + "/" + entry.name + ".kmd";
    std::ofstream(path, std::ios::binary) << entry.make();
    CTVRTvdFile file;
    if (file.OpenRead(CTVRString(path.c_str())) != 0) return false;
    const int result = file.ReadRecord(record);
    file.Close();
    return result == 0 || result == CTVRTvdFile::kErrNoSettings;
}

std::unique_ptr<CTVRCurveWnd> Show(CTVRChannel& channel, std::int32_t style)
{
    auto w = std::make_unique<CTVRCurveWnd>();
    w->SetScreenDpi(96, 96);
    w->SetLayoutHeights(30, 0);
    w->GetSettings().BColorGradient = false;
    EXPECT_TRUE(w->Create("curves", CTVRCurveWnd::kStyleVisible, CTVRRect(0, 0, 640, 320), nullptr));
    w->AddChannel(&channel, 2, 2);
    w->GetPane(0)->GetPlot(0)->SetPlotStyle(style, false);
    w->Redraw();
    return w;
}

TEST(ZooCurves, SamplesWithoutAFiniteStampAreNotThere)
{
    tvr::test::EnsureWidgetApplication();
    tvr::test::TempDir folder("zoo_curves");
    int damagedChannels = 0;
    for (const tvr::zoo::Recording& entry : tvr::zoo::Recordings()) {
        if ((entry.traits & tvr::zoo::kLostStamps) == 0) continue;
        SCOPED_TRACE(entry.name);
        CTVRRecord record;
        ASSERT_TRUE(Read(entry, folder, record));
        const CTVRChannelList& channels = record.GetChannels();
        for (std::uint32_t c = 0; c < channels.GetCount(); ++c) {
            const CTVRChannel& read = *channels.GetAt(c);
            if (read.GetXType() != CTVRChannel::kXY) continue;
            CTVRChannel damaged;
            damaged.CopyFrom(read);
            CTVRChannel without;  // the oracle: the samples that have a finite stamp
            without.CopyHeader(read);
            for (std::uint32_t i = 0; i < read.GetCount(); ++i)
                if (std::isfinite(read.GetXAt(i))) without.AppendXY(read.GetXAt(i), read.GetValueAt(i));
            if (without.GetCount() == read.GetCount()) continue;
            ++damagedChannels;
            for (const std::int32_t style : {0, 1, 2, 5}) {
                SCOPED_TRACE(testing::Message() << read.GetName().View() << ", style " << style);
                const auto one = Show(damaged, style);
                const auto two = Show(without, style);
                ASSERT_EQ(one->GetXAxis()->MinValue, two->GetXAxis()->MinValue);
                ASSERT_EQ(one->GetXAxis()->MaxValue, two->GetXAxis()->MaxValue);
                const QImage& a = *one->GetBackBuffer();
                const QImage& b = *two->GetBackBuffer();
                ASSERT_EQ(a.size(), b.size());
                int differing = 0;
                QPoint first;
                for (int y = 0; y < a.height(); ++y)
                    for (int x = 0; x < a.width(); ++x)
                        if (a.pixel(x, y) != b.pixel(x, y) && differing++ == 0) first = QPoint(x, y);
                EXPECT_EQ(differing, 0) << "first at " << first.x() << ", " << first.y();
            }
        }
    }
    EXPECT_GT(damagedChannels, 3);
}

TEST(ZooCurves, ValuesAHairBelowZeroReadWithoutASign)
{
    tvr::test::EnsureWidgetApplication();
    tvr::test::TempDir folder("zoo_near_zero");
    int checked = 0;
    for (const tvr::zoo::Recording& entry : tvr::zoo::Recordings()) {
        if ((entry.traits & tvr::zoo::kNearZero) == 0) continue;
        SCOPED_TRACE(entry.name);
        CTVRRecord record;
        ASSERT_TRUE(Read(entry, folder, record));
        CTVRChannel channel;
        channel.CopyFrom(*record.GetChannels().GetAt(0));
        const auto w = Show(channel, 1);  // held: each sample's own value between the samples
        const CTVRRect clip = w->GetPane(0)->GetClipRect().GetNormalized();
        w->StartDifferentialMeasure(CTVRPoint{clip.left + 20, clip.top + 30}, true);
        auto* dialog = dynamic_cast<CTVRCursorDialog*>(w->GetCursorDialog());
        ASSERT_NE(dialog, nullptr);
        const int row = clip.top + 40;
        const auto drag = [&](int from, int to) {
            QTest::mousePress(w.get(), Qt::LeftButton, Qt::NoModifier, QPoint(from, row));
            QMouseEvent move(QEvent::MouseMove, QPointF(to, row), w->mapToGlobal(QPointF(to, row)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w.get(), &move);
            QTest::mouseRelease(w.get(), Qt::LeftButton, Qt::NoModifier, QPoint(to, row));
        };
        // Both cursors into the step of a sample below zero, halfway to the next sample.
        std::uint32_t below[2] = {0, 0};
        int found = 0;
        for (std::uint32_t i = 0; i + 1 < channel.GetCount() && found < 2; ++i)
            if (channel.GetValueAt(i) < 0.0) below[found++] = i;
        ASSERT_EQ(found, 2);
        const auto column = [&](std::uint32_t i) {
            return w->GetXAxis()->ValueToPixel((channel.GetXAt(i) + channel.GetXAt(i + 1)) / 2);
        };
        drag(w->GetCursor1Column(), column(below[0]));
        drag(w->GetCursor2Column(), column(below[1]));
        ASSERT_EQ(w->GetCursor1Column(), column(below[0]));
        ASSERT_EQ(w->GetCursor2Column(), column(below[1]));
        const CTVRSpreadsheet& grid = dialog->Grid();
        for (const int cell : {1, 2, 3}) {
            const std::string text(grid.GetCellText(cell, 0).View());
            ASSERT_FALSE(text.empty()) << cell;
            EXPECT_EQ(std::strtod(text.c_str(), nullptr), 0.0) << text;
            EXPECT_NE(text.front(), '-') << text;
        }
        w->EndMeasure();
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// A bus stamping its frames on arrival (jittered by up to 0.2 ms at 1 kHz) is drawn as one line but for
// the frame it lost: beside the same view joining every sample, only the columns of that step differ.
TEST(ZooCurves, AJitteredTimeBaseBreaksOnlyAtTheLostFrame)
{
    tvr::test::EnsureWidgetApplication();
    tvr::test::TempDir folder("zoo_jitter");
    const tvr::zoo::Recording* entry = tvr::zoo::Find("stamps-bus-jitter-1khz");
    ASSERT_NE(entry, nullptr);
    CTVRRecord record;
    ASSERT_TRUE(Read(*entry, folder, record));
    const CTVRChannel& read = *record.GetChannels().GetAt(0);
    std::uint32_t lost = 1;  // the sample after the longest step
    for (std::uint32_t i = 1; i < read.GetCount(); ++i)
        if (read.GetXAt(i) - read.GetXAt(i - 1) > read.GetXAt(lost) - read.GetXAt(lost - 1)) lost = i;
    ASSERT_NEAR(read.GetXAt(lost), 4.501, 0.0003);
    CTVRChannel channels[2];
    std::unique_ptr<CTVRCurveWnd> windows[2];
    for (int k = 0; k < 2; ++k) {
        channels[k].CopyFrom(read);
        windows[k] = Show(channels[k], 0);
        windows[k]->GetPane(0)->GetPlot(0)->SetGapInterpol(k == 1, false);
        windows[k]->ZoomXTo(4.40, 4.60);  // about 3 px a step
        windows[k]->Redraw();
    }
    const CTVRXAxis& axis = *windows[0]->GetXAxis();
    const int from = axis.ValueToPixel(read.GetXAt(lost - 1));
    const int to = axis.ValueToPixel(read.GetXAt(lost));
    ASSERT_GE(to - from, 4);
    const QImage& open = *windows[0]->GetBackBuffer();
    const QImage& joined = *windows[1]->GetBackBuffer();
    ASSERT_EQ(open.size(), joined.size());
    int inside = 0;
    int outside = 0;
    for (int py = 0; py < open.height(); ++py) {
        for (int px = 0; px < open.width(); ++px) {
            if (open.pixel(px, py) == joined.pixel(px, py)) continue;
            (px >= from - 1 && px <= to + 1 ? inside : outside) += 1;
        }
    }
    EXPECT_GT(inside, 0) << "the lost frame's step is drawn";
    EXPECT_EQ(outside, 0) << "the line is broken where no frame is lost";
}

}  // namespace
