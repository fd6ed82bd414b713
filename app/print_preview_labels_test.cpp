// The print preview of a recording whose state channels label every sample with their value texts: the
// labels of many channels stand at the same samples, one over the other. However the page is drawn, it
// must be the page the painter gives when every state change and every text goes to it one by one, as
// recorded by the preview and painted by its page items, pixel for pixel.
#include "app/commands.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "platform/qt/device_context.h"
#include "tests/block_builder.h"
#include "tests/print_pages.h"
#include "tests/program_menus.h"
#include "tests/recording_blocks.h"
#include "tests/running_program.h"

#include <QAction>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tvr::test::Bytes;
using tvr::test::ValvesRecording;

class PrintPreviewLabels : public tvr::test::RunningProgram {
protected:
    PrintPreviewLabels() : RunningProgram("preview-labels") {}

    // File > Print Preview; the preview's pages as its page items paint them, at 150 dpi.
    std::vector<QImage> Preview()
    {
        std::vector<QImage> pages;
        m_ui.onPreview = [&pages](QPrinter& printer, const std::function<void(QPrinter*)>& paint) {
            QPrintPreviewDialog dialog(&printer);
            QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                             [&paint](QPrinter* target) { paint(target); });
            auto* widget = dialog.findChild<QPrintPreviewWidget*>();
            auto* view = widget != nullptr ? widget->findChild<QGraphicsView*>() : nullptr;
            if (view == nullptr || view->scene() == nullptr) return;
            widget->updatePreview();
            const double scale = 150.0 / printer.resolution();
            for (const QGraphicsItem* item : view->scene()->items()) {
                const QRectF bounds = item->boundingRect();
                const QRectF paper(item->scenePos(),
                                   bounds.size() + 2.0 * QSizeF(bounds.left(), bounds.top()));
                QImage image(qRound(paper.width() * scale), qRound(paper.height() * scale),
                             QImage::Format_RGB32);
                image.fill(Qt::gray);
                QPainter painter(&image);
                view->scene()->render(&painter, QRectF(image.rect()), paper, Qt::IgnoreAspectRatio);
                painter.end();
                pages.push_back(image);
            }
        };
        QAction* action = tvr::test::FindMenuAction(*m_frame, tvr::app::ID_PRINT_PAGE_PREVIEW);
        EXPECT_NE(action, nullptr);
        if (action != nullptr) action->trigger();
        Settle();
        m_ui.onPreview = nullptr;
        return pages;
    }

    // The same preview drawn with every change going to the painter at once.
    std::vector<QImage> PreviewStepByStep()
    {
        tvr::platform::DeviceContext::SetRecordingShortcuts(false);
        std::vector<QImage> pages = Preview();
        tvr::platform::DeviceContext::SetRecordingShortcuts(true);
        return pages;
    }
};

// The page's bottom line tells when it was printed, to the second: the rows above it are compared.
QImage AboveTheBottomLine(const QImage& page)
{
    return page.copy(0, 0, page.width(), page.height() * 95 / 100);
}

TEST_F(PrintPreviewLabels, ThePreviewShowsThePageEveryStepDraws)
{
    const std::string file = m_tmp.Path() + "/Ventile.kmd";
    ASSERT_TRUE(ValvesRecording().WriteTo(file));
    ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(CTVRString(file.c_str())));
    Settle();
    ASSERT_EQ(Curves().GetPlotCount(), 9);
    // The labels as the recording's settings may have them: the first valve's framed on white and
    // upright, the second's on yellow without pointer, the others as they come (turned, no frame, no
    // background, with pointer).
    CTVRPlot* framed = Curves().GetPlot(0, true);
    CTVRPlot* filled = Curves().GetPlot(1, true);
    ASSERT_NE(framed, nullptr);
    ASSERT_NE(filled, nullptr);
    ASSERT_EQ(framed->PlotStyle, 6);
    framed->EventTemplate.SetFrame(true);
    framed->EventTemplate.SetBackgroundColor(0xFFFFFF);
    framed->EventTemplate.SetRotation(0);
    filled->EventTemplate.SetBackgroundColor(0x00FFFF);
    filled->EventTemplate.SetPointer(false);
    // Each valve in a colour of its own: which label lies on top shows.
    for (std::int32_t k = 0; k < 8; ++k)
        Curves().GetPlot(k, true)->SetColor(static_cast<std::int32_t>(RGB(30 * k, 200 - 25 * k, 90 + 20 * k)),
                                            false);
    for (const std::int32_t language : {0, 1}) {
        SCOPED_TRACE(language == 0 ? "German" : "English");
        // The language changes the page's own texts only; the labels are the recording's.
        m_app.m_language = language;
        const std::vector<QImage> stepByStep = PreviewStepByStep();
        const std::vector<QImage> shown = Preview();
        ASSERT_EQ(shown.size(), 1u);
        ASSERT_EQ(stepByStep.size(), 1u);
        ASSERT_EQ(shown[0].size(), stepByStep[0].size());
        const QImage a = AboveTheBottomLine(shown[0]);
        const QImage b = AboveTheBottomLine(stepByStep[0]);
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << "pixels that differ";
        // A page with labels on it: the valves' state texts leave much ink.
        int ink = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) ink += qGray(a.pixel(x, y)) < 100 ? 1 : 0;
        EXPECT_GT(ink, 2000);
    }
}

}  // namespace
