// The print preview the user opens from the File menu shows the pages the printer gets: each page the
// preview shows, stepped through with its Next page button, holds the ink of the same page of the PDF its
// own Print button writes, pixel for pixel to within antialiasing, for a page and for a report of state
// channels that label their samples, in German and in English.
#include "app/commands.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/report_dlg.h"
#include "app/ui_services.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "foundation/tools.h"
#include "platform/qt/print_preview.h"
#include "platform/qt/qstring_codec.h"
#include "tests/block_builder.h"
#include "tests/print_pages.h"
#include "tests/program_menus.h"
#include "tests/recording_blocks.h"
#include "tests/running_program.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using tvr::test::Bytes;
using tvr::test::PdfPages;
using tvr::test::ValvesRecording;

// The real dialogs of the program, with the report dialog and the printer's dialog answered as the user
// would: the report's X range per page typed, the print dialog accepted with the file it offers.
class PreviewUi : public tvr::app::CQtUiServices {
public:
    using CQtUiServices::CQtUiServices;

    bool RunPrintDialog(QPrinter& printer, std::int32_t, std::int32_t) override
    {
        printed = printer.outputFileName();
        return true;
    }
    int RunDialog(QDialog& dialog) override
    {
        auto* report = dynamic_cast<CReportDlg*>(&dialog);
        if (report == nullptr) return QDialog::Rejected;
        report->show();
        auto* range = report->Controls().GetAs<QLineEdit>(1176);
        range->setFocus();
        QTest::keyClick(range, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(range, rangePerPage);
        report->accept();
        return report->result();
    }

    QString rangePerPage;
    QString printed;  // the file the preview's Print wrote
};

// Ink: what is dark enough to read. A trace: what the faintest smoothing of an edge leaves.
bool Ink(QRgb p) { return qGray(p) < 128; }
bool Trace(QRgb p) { return qGray(p) < 224; }

// The ink of one picture that the other has not even a trace of within a pixel of it, in both directions,
// over the rows above `rows` (the page's bottom line tells the second it was drawn). Two renderers smooth
// the edges of glyphs and lines each their own way, one darker than the other, a pixel either way: that
// is antialiasing; a missing, moved or resized label is not.
struct InkMismatch {
    int ink = 0;    // ink pixels of both pictures
    int alone = 0;  // of them, with no trace in the other picture within a pixel
};

InkMismatch CompareInk(const QImage& a, const QImage& b, int rows)
{
    InkMismatch m;
    auto near = [](const QImage& image, int x, int y) {
        for (int v = std::max(y - 1, 0); v <= std::min(y + 1, image.height() - 1); ++v)
            for (int u = std::max(x - 1, 0); u <= std::min(x + 1, image.width() - 1); ++u)
                if (Trace(image.pixel(u, v))) return true;
        return false;
    };
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (Ink(a.pixel(x, y))) {
                ++m.ink;
                m.alone += near(b, x, y) ? 0 : 1;
            }
            if (Ink(b.pixel(x, y))) {
                ++m.ink;
                m.alone += near(a, x, y) ? 0 : 1;
            }
        }
    return m;
}

class PrintPreviewPages : public tvr::test::RunningProgram {
protected:
    PrintPreviewPages() : RunningProgram("preview-pages") {}

    QString Text(int id) const
    {
        return tvr::platform::ToQString(CTVRTools::LoadLangString(id, m_app.m_language).View());
    }

    // Picks the menu item; in the preview that opens, fits the page to the width and zooms in once (about
    // 150 dpi), then keeps each page as shown and clicks Next page until the last, then Print.
    std::vector<QImage> Preview(std::uint32_t command)
    {
        std::vector<QImage> shown;
        bool printed = false;
        QTimer timer;
        int ticks = 0;
        bool zoomed = false;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* preview = dynamic_cast<tvr::platform::PrintPreview*>(QApplication::activeModalWidget());
            // A preview that does not answer as expected is closed rather than waited for.
            if (++ticks > 3000) {
                if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
                return;
            }
            if (preview == nullptr || printed) return;
            if (!zoomed) {
                EXPECT_EQ(preview->windowTitle(), Text(80640));
                QTest::mouseClick(preview->ButtonOf(Text(80645)), Qt::LeftButton);
                QTest::mouseClick(preview->ButtonOf(Text(80647)), Qt::LeftButton);
                zoomed = true;
                return;
            }
            if (preview->ShownPage().isNull()) return;  // not painted yet
            if (static_cast<int>(shown.size()) < preview->CurrentPage())
                shown.push_back(preview->ShownPage());
            if (preview->CurrentPage() < preview->PageCount()) {
                QTest::mouseClick(preview->ButtonOf(Text(80643)), Qt::LeftButton);
                return;
            }
            printed = true;
            QTest::mouseClick(preview->ButtonOf(Text(80652)), Qt::LeftButton);
        });
        timer.start(10);
        EXPECT_TRUE(tvr::test::PickMenuItem(*m_frame, command));
        Settle();
        return shown;
    }
};

TEST_F(PrintPreviewPages, EveryShownPageIsThePrintedPage)
{
    if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "this machine has printers";
    const std::string file = m_tmp.Path() + "/Ventile.kmd";
    ASSERT_TRUE(ValvesRecording().WriteTo(file));
    ASSERT_TRUE(m_app.GetDocument()->OnOpenDocument(CTVRString(file.c_str())));
    Settle();
    ASSERT_EQ(Curves().GetPlotCount(), 9);
    // The first valve's labels framed on white and upright, the others as they come (turned, with
    // pointer); each valve in a colour of its own.
    CTVRPlot* framed = Curves().GetPlot(0, true);
    ASSERT_NE(framed, nullptr);
    framed->EventTemplate.SetFrame(true);
    framed->EventTemplate.SetBackgroundColor(0xFFFFFF);
    framed->EventTemplate.SetRotation(0);
    for (std::int32_t k = 0; k < 8; ++k)
        Curves().GetPlot(k, true)->SetColor(static_cast<std::int32_t>(RGB(30 * k, 200 - 25 * k, 90 + 20 * k)),
                                            false);
    m_closer.stop();
    PreviewUi ui(m_frame.get());
    ui.rangePerPage = QStringLiteral("0,2");
    m_app.SetUiServices(&ui);
    struct Road {
        const char* name;
        std::uint32_t command;
        std::size_t pages;
    };
    const Road roads[] = {{"File > Page preview", tvr::app::ID_PRINT_PAGE_PREVIEW, 1},
                          {"File > Print report", tvr::app::ID_PRINT_REPORT, 3}};
    const QString folder = QString::fromStdString(m_tmp.Path() + "/raster");
    for (const Road& road : roads)
        for (const std::int32_t language : {0, 1}) {
            SCOPED_TRACE(std::string(road.name) + (language == 0 ? ", German" : ", English"));
            m_app.m_language = language;
            ui.printed.clear();
            const std::vector<QImage> shown = Preview(road.command);
            ASSERT_EQ(shown.size(), road.pages);
            ASSERT_FALSE(ui.printed.isEmpty()) << "the preview's Print printed nothing";
            const std::vector<QImage> pdf =
                PdfPages(ui.printed,
                         {QStringLiteral("-scale-to-x"), QString::number(shown[0].width()),
                          QStringLiteral("-scale-to-y"), QString::number(shown[0].height())},
                         folder);
            ASSERT_EQ(pdf.size(), road.pages) << "pdftoppm (scripts/install-deps.sh) read no pages";
            for (std::size_t page = 0; page < pdf.size(); ++page) {
                SCOPED_TRACE("page " + std::to_string(page + 1));
                ASSERT_EQ(shown[page].size(), pdf[page].size());
                const InkMismatch m = CompareInk(shown[page], pdf[page], shown[page].height() * 95 / 100);
                // A page with labels on it: the valves' state texts leave much ink.
                EXPECT_GT(m.ink, 4000);
                // Every ink pixel has at least a trace of ink within a pixel on the other page (none is
                // alone on these pages; a thousandth is room for a renderer's rounding). A label out of
                // place, or laid out in another size, leaves hundreds of pixels alone.
                EXPECT_LE(m.alone, m.ink / 1000) << m.alone << " of " << m.ink << " ink pixels alone";
            }
        }
    m_app.SetUiServices(&m_ui);
}

}  // namespace
