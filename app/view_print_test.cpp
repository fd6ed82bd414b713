// The view's prints on the offscreen platform: the single page drawn into an image at a fixed size and
// density and checked by pixels, the same page as a PDF read back with pdftotext, printing failures,
// pages of no print, and the preview's page count.
#include "app/kalmoran_view.h"

#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/report_settings.h"
#include "foundation/variable.h"
#include "model/channel.h"
#include "platform/qt/device_context.h"
#include "tests/scoped_env.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using tvr::test::ScriptedUi;
namespace fs = std::filesystem;

namespace {

// The channel colour is given as a COLORREF, whose low byte is red, so 0x0000FF is pure red.
// kPlotRgb is the same red as an opaque Qt ARGB pixel. The pixel checks compare for exact equality
// with kPlotRgb, so the two constants must name the same colour.
constexpr COLORREF kPlotColour = 0x0000FF;  // red
constexpr QRgb kPlotRgb = 0xFFFF0000;

// A page of A4 proportions at 100 dpi: 827 x 1169 pixels.
constexpr int kPageWidth = 827;
constexpr int kPageHeight = 1169;
// The test pages are set to this density as dots per metre: 100 / 0.0254 = 3937.007, which rounds
// to 3937.
constexpr int kPageDpi = 100;

// Google Test builds a new fixture for each test. Every test therefore starts from a fresh
// application, document and view, with one red channel of 2000 sine samples, a title and a start
// time.
class PrintFixture : public ::testing::Test {
protected:
    PrintFixture()
    {
        // The widget application has to exist before the view, which is a widget, is constructed.
        tvr::test::EnsureWidgetApplication();
        // The scripted UI takes the place of message boxes and print dialogs. The tests read what
        // it recorded (boxes, printRanges) and steer its answers.
        m_app.SetUiServices(&m_ui);
        // Language 0 gives the German page texts the PDF tests look for ("gedruckt von",
        // "Jänner"). Tests that want English set it to 1 themselves.
        m_app.m_language = 0;
        m_doc = std::make_unique<CKalmoranDoc>(m_app);
        m_view = std::make_unique<CKalmoranView>(m_app);
        m_view->resize(900, 600);
        m_view->OnDraw();
        // Fixing the screen density at 96 keeps the curves window's layout the same on any
        // machine.
        m_view->GetRecordWnd().GetCurvesWindow().SetScreenDpi(96, 96);

        CTVRRecord& record = m_doc->GetRecord();
        // AddNew returns the index of the new channel, and GetAt fetches that channel so its
        // fields can be filled in.
        CTVRChannel& channel =
            *record.GetChannels().GetAt(static_cast<std::uint32_t>(record.GetChannels().AddNew()));
        channel.m_name = "Sinus";
        channel.m_unit = "V";
        // With 2000 samples 0.01 apart, the X range is 0 to 19.99. The report test uses exactly
        // that span for From and To.
        channel.m_dx = 0.01;
        channel.m_colour = static_cast<std::int32_t>(kPlotColour);
        // sin(i * 0.01) runs over 0 to 20 radians, so the red curve crosses the whole picture band
        // both above and below its zero line.
        for (int i = 0; i < 2000; ++i) channel.AppendValue(std::sin(i * 0.01), false, 1);
        record.SetTitle("Versuch 7");
        // The PDF test expects this start time to be printed as "15. Jänner 2024 08:30:00".
        record.SetStartTime(CTVRTime(2024, 1, 15, 8, 30, 0.0));
    }

    // Tests call this after they change the record, so the view shows the current title, comment
    // and start time before printing.
    void ShowRecord() { m_view->ShowDocument(); }

    // Default report settings with only the print mode set to a single page.
    CReportSettings SinglePage() const
    {
        CReportSettings settings;
        settings.PrintMode = CReportSettings::kModeSinglePage;
        return settings;
    }

    // Unlike the scratch page in CommentTop, this image is not filled first. Any white rows
    // RowsBlank finds must therefore come from the print itself.
    QImage PrintImage()
    {
        QImage image(kPageWidth, kPageHeight, QImage::Format_RGB32);
        image.setDotsPerMeterX(static_cast<int>(std::lround(kPageDpi / 0.0254)));
        image.setDotsPerMeterY(static_cast<int>(std::lround(kPageDpi / 0.0254)));
        m_view->SetPrintSettings(SinglePage());
        // EXPECT, not ASSERT: a failed print is recorded, but the image is still returned so the
        // caller's checks can run.
        EXPECT_TRUE(m_view->PrintPageTo(image, 1));
        return image;
    }

    // The comment top the page's header gives for the current record (drawn into a scratch page).
    int CommentTop()
    {
        // The scratch page must have the same size and density as PrintImage's page. Otherwise the
        // comment top returned here would not match the printed page.
        QImage scratch(kPageWidth, kPageHeight, QImage::Format_RGB32);
        scratch.setDotsPerMeterX(static_cast<int>(std::lround(kPageDpi / 0.0254)));
        scratch.setDotsPerMeterY(static_cast<int>(std::lround(kPageDpi / 0.0254)));
        scratch.fill(Qt::white);
        tvr::platform::DeviceContext dc(&scratch);
        // The return value of DrawPageHeader is the comment top, in pixels of this page.
        return m_view->DrawPageHeader(&dc, CTVRRect(0, 0, kPageWidth, kPageHeight));
    }

    // The range is clamped to the image's rows. An empty or inverted range holds nothing and
    // returns false.
    static bool RowsHold(const QImage& image, int top, int bottom, QRgb colour)
    {
        for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == colour) return true;
        return false;
    }
    // An empty range counts as blank. Only exact opaque white passes, so any grey anti-aliased
    // pixel makes the rows non-blank.
    static bool RowsBlank(const QImage& image, int top, int bottom)
    {
        for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != 0xFFFFFFFF) return false;
        return true;
    }

    // Members are destroyed in reverse order. The view and the document therefore go before the
    // application, the scripted UI and the restored LC_ALL.
    tvr::test::TempDir m_tmp{"print"};
    tvr::test::ScopedEnv m_locale{"LC_ALL", "en_US.UTF-8"};
    ScriptedUi m_ui;
    CKalmoranApp m_app;
    std::unique_ptr<CKalmoranDoc> m_doc;
    std::unique_ptr<CKalmoranView> m_view;
};

// Each row sets a different comment on the same record and prints again, so the comment alone
// moves the picture's lower edge.
TEST_F(PrintFixture, SinglePagePutsThePictureBetweenTheHeaderAndTheComment)
{
    // S is one sixth of the page: 1169 / 6 = 194 pixels, the height of the header band above the
    // picture.
    const int S = kPageHeight / 6;
    struct Row {
        const char* name;
        const char* comment;
    };
    for (const Row& row :
         {Row{"no comment", ""}, Row{"short comment", "Eine Zeile"},
          Row{"long comment",
              "Erste Zeile\r\nZweite Zeile\r\nDritte Zeile\r\nVierte Zeile\r\nFuenfte Zeile"}}) {
        SCOPED_TRACE(row.name);
        m_doc->GetRecord().SetComment(row.comment);
        ShowRecord();
        const QImage page = PrintImage();
        const int commentTop = CommentTop();
        const CTVRRect picture =
            CKalmoranView::SinglePagePictureRect(CTVRRect(0, 0, kPageWidth, kPageHeight), commentTop);
        ASSERT_EQ(picture.top, S);
        ASSERT_GT(picture.bottom, picture.top);
        // The gap between picture and comment is a quarter of S: 194 / 4 = 48 pixels. With a
        // comment top of 900, the picture would end at 852.
        EXPECT_EQ(picture.bottom, commentTop - S / 4);
        EXPECT_TRUE(RowsHold(page, picture.top, picture.bottom, kPlotRgb));
        // The header band, rows 0 to 193, must hold no part of the curve.
        EXPECT_FALSE(RowsHold(page, 0, S, kPlotRgb));
        // Between the picture and the comment only paper.
        EXPECT_TRUE(RowsBlank(page, picture.bottom, commentTop));
        EXPECT_FALSE(RowsHold(page, picture.bottom, kPageHeight, kPlotRgb));
        // With an empty comment there is nothing to find below the comment top, so this check runs
        // only for the rows that have a comment.
        if (row.comment[0] != '\0') {
            // The rows checked end a page's eighteenth above the bottom: 1169 - 64 = 1105.
            EXPECT_FALSE(RowsBlank(page, commentTop, kPageHeight - kPageHeight / 18));
        }
    }
}

// The title is drawn with DrawPageHeader alone into a white page. Any dark pixel in the title rows
// can only belong to the title.
TEST_F(PrintFixture, ATitleWiderThanThePageStaysOnThePaper)
{
    m_doc->GetRecord().SetTitle(
        "Dauerlauf Prototyp B mit einem ausgesprochen langen Titel, der weit breiter ist als eine ganze "
        "Seite Papier und deshalb an beiden Raendern abgeschnitten wurde - Fahrt 12");
    ShowRecord();
    QImage page(kPageWidth, kPageHeight, QImage::Format_RGB32);
    page.setDotsPerMeterX(static_cast<int>(std::lround(kPageDpi / 0.0254)));
    page.setDotsPerMeterY(static_cast<int>(std::lround(kPageDpi / 0.0254)));
    page.fill(Qt::white);
    tvr::platform::DeviceContext dc(&page);
    m_view->DrawPageHeader(&dc, CTVRRect(0, 0, kPageWidth, kPageHeight));
    // The pixels are read only after Finish, once the header's drawing on the device context has
    // ended.
    dc.Finish();
    // The title rows start at 60 percent of the header band: 194 * 0.6 = 116.4, truncated to 116.
    // Rows 116 to 145 are scanned.
    const int top = static_cast<int>(kPageHeight / 6 * 0.6);
    int leftmost = kPageWidth;
    int rightmost = -1;
    for (int y = top; y < top + 30; ++y) {
        for (int x = 0; x < kPageWidth; ++x) {
            // Pixels with a grey value above 128 count as paper. Only darker ones count as title
            // ink.
            if (qGray(page.pixel(x, y)) > 128) continue;
            leftmost = std::min(leftmost, x);
            rightmost = std::max(rightmost, x);
        }
    }
    ASSERT_GE(rightmost, 0) << "no title printed";
    // The title must keep at least 3 pixels of paper on each side: its leftmost ink at x 3 or
    // more, and its rightmost ink at x 823 or less.
    EXPECT_GT(leftmost, 2) << "the title runs off the left edge";
    EXPECT_LT(rightmost, kPageWidth - 3) << "the title runs off the right edge";
}

TEST_F(PrintFixture, CommentTallerThanThePageDrawsNoPicture)
{
    std::string comment;
    // 120 lines of text in CRLF form, far more than the 1169 pixel page can hold below its header.
    for (int i = 0; i < 120; ++i) comment += "Zeile " + std::to_string(i) + "\r\n";
    m_doc->GetRecord().SetComment(comment.c_str());
    ShowRecord();
    const QImage page = PrintImage();
    const int commentTop = CommentTop();
    // The comment top minus the 48 pixel gap lies above the picture's top at 194. The picture's
    // height would be negative.
    EXPECT_LT(commentTop - kPageHeight / 6 / 4, kPageHeight / 6);
    // With no room for a picture, no red pixel may appear anywhere on the page.
    EXPECT_FALSE(RowsHold(page, 0, kPageHeight, kPlotRgb));
}

// pdftotext comes with the project's dependencies (poppler-utils); it runs without a shell.
std::string PdfText(const std::string& pdf)
{
    // findExecutable searches PATH. When the tool is missing, the message returned here has none
    // of the searched texts, so the find checks fail and print it.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) return "pdftotext is not installed (scripts/install-deps.sh)";
    QProcess process;
    // "-enc UTF-8" keeps German umlauts as UTF-8. The output name "-" sends the text to standard
    // output, which is read below.
    process.start(tool, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QString::fromStdString(pdf),
                         QStringLiteral("-")});
    // The wait is 300000 ms, that is five minutes. On timeout, the returned message again makes
    // the callers' checks fail and show the cause.
    if (!process.waitForFinished(300000)) return "pdftotext did not finish";
    return process.readAllStandardOutput().toStdString();
}

// Turns any printer into an A4 PDF writer at 300 dpi with the given file. It is used on fresh
// printers and also on the view's own printer.
void MakePdfPrinter(QPrinter& printer, const std::string& path)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setResolution(300);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFileName(QString::fromStdString(path));
}

TEST_F(PrintFixture, SinglePageAsPdfCarriesItsTexts)
{
    ShowRecord();
    const std::string path = m_tmp.Path() + "/page.pdf";
    QPrinter printer(QPrinter::HighResolution);
    MakePdfPrinter(printer, path);
    m_view->SetPrintSettings(SinglePage());
    ASSERT_TRUE(m_view->PrintPagesTo(printer));
    // A successful print shows no message box.
    EXPECT_TRUE(m_ui.boxes.empty());
    const std::string text = PdfText(path);
    EXPECT_NE(text.find("Versuch 7"), std::string::npos) << text;
    EXPECT_NE(text.find("gedruckt von"), std::string::npos) << text;
    EXPECT_NE(text.find("Jänner"), std::string::npos) << text;
    // The whole line checks both the date format and the fixture's start time of 15 January 2024,
    // 08:30:00.
    EXPECT_NE(text.find("Datum/Zeit: 15. Jänner 2024 08:30:00"), std::string::npos) << text;
}

TEST_F(PrintFixture, PageTextsFollowTheRecordingAndTheLanguage)
{
    struct Row {
        const char* name;
        std::int32_t language;
        bool zeroStart;
        bool dateVariables;
        bool licensed;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    // Each row changes one input and lists texts that must appear and texts that must not appear
    // in the printed PDF.
    const Row rows[] = {
        {"English start time",
         1,
         false,
         false,
         false,
         {"printed by Kalmoran - Reader at", "Date/Time: 15. January 2024"},
         {"Jänner", "gedruckt"}},
        {"date and time variables", 0, false, true, false, {"Datum/Zeit: 1.2.2024 10:00"}, {"15. Jänner"}},
        {"no date at all", 0, true, false, false, {"gedruckt von Kalmoran - Reader am"}, {"Datum/Zeit"}},
        {"licensed copy",
         0,
         false,
         false,
         true,
         {"gedruckt von Erika Muster, Muster GmbH am", ", Kalmoran - Reader"},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The language is set in each row, so a row never inherits the previous row's language.
        m_app.m_language = row.language;
        CTVRRecord& record = m_doc->GetRecord();
        // A default-constructed CTVRTime stands for no start time. For that row no "Datum/Zeit"
        // line may be printed.
        record.SetStartTime(row.zeroStart ? CTVRTime() : CTVRTime(2024, 1, 15, 8, 30, 0.0));
        CTVRVariables& variables = record.GetVariables();
        // When the record holds Datum and Zeit variables, their strings are printed as the date
        // instead of the start time, as the row's present and absent texts show.
        if (row.dateVariables) {
            variables.SetString("Datum", "1.2.2024");
            variables.SetString("Zeit", "10:00");
        }
        // With the two License variables set, the "printed by" line names the licensee and the
        // company, as the last row expects.
        if (row.licensed) {
            variables.SetString("License-Name", "Erika Muster", true);
            variables.SetString("License-Company", "Muster GmbH", true);
        }
        ShowRecord();
        // Every row writes the same file, so each row reads back only its own print.
        const std::string path = m_tmp.Path() + "/texts.pdf";
        QPrinter printer(QPrinter::HighResolution);
        MakePdfPrinter(printer, path);
        m_view->SetPrintSettings(SinglePage());
        ASSERT_TRUE(m_view->PrintPagesTo(printer));
        const std::string text = PdfText(path);
        for (const char* wanted : row.present)
            EXPECT_NE(text.find(wanted), std::string::npos) << wanted << "\n" << text;
        for (const char* unwanted : row.absent) EXPECT_EQ(text.find(unwanted), std::string::npos) << unwanted;
        // The variables are cleared so that the date and licence rows do not carry over into later
        // rows.
        variables.RemoveAll();
    }
}

TEST_F(PrintFixture, ReportAsPdfNumbersItsPages)
{
    ShowRecord();
    // English is chosen so the footer template's "Page" text and the expected footers match.
    m_app.m_language = 1;
    const std::string path = m_tmp.Path() + "/report.pdf";
    QPrinter printer(QPrinter::HighResolution);
    MakePdfPrinter(printer, path);
    CReportSettings settings;
    settings.PrintMode = CReportSettings::kModeReport;
    // From 0 to 19.99 at 7 per page takes ceil(19.99 / 7) = 3 pages, which agrees with PageCount
    // 3.
    settings.PageCount = 3;
    settings.From = 0.0;
    settings.To = 19.99;
    settings.XRangePerPage = 7.0;
    // &[Page] and &[Pages] are replaced on each page. On the second page the footer reads "Page 2
    // of 3".
    settings.FooterTemplate = "Page &[Page] of &[Pages]";
    m_view->SetPrintSettings(settings);
    ASSERT_TRUE(m_view->PrintPagesTo(printer));
    const std::string text = PdfText(path);
    for (const char* footer : {"Page 1 of 3", "Page 2 of 3", "Page 3 of 3"})
        EXPECT_NE(text.find(footer), std::string::npos) << footer << "\n" << text;
    // Three pages are expected and no more, so no fourth footer may appear.
    EXPECT_EQ(text.find("Page 4"), std::string::npos);
}

TEST_F(PrintFixture, NothingToPrintAndUnwritableFiles)
{
    ShowRecord();
    struct Row {
        const char* name;
        std::int32_t mode;
        std::int32_t pageCount;
        std::string path;
        bool printed;
        bool fileWritten;
    };
    const std::string missingFolder = m_tmp.Path() + "/no/such/folder/page.pdf";
    // A directory named folder.pdf stands where the PDF should go, so the print cannot create that
    // file.
    fs::create_directories(m_tmp.Path() + "/folder.pdf");
    // A report of zero pages counts as printed, but writes no file and shows no box. The two
    // unwritable paths fail, write nothing and show exactly one box.
    for (const Row& row :
         {Row{"report of no page", CReportSettings::kModeReport, 0, m_tmp.Path() + "/none.pdf", true, false},
          Row{"missing folder", CReportSettings::kModeSinglePage, 1, missingFolder, false, false},
          Row{"a folder in the way", CReportSettings::kModeSinglePage, 1, m_tmp.Path() + "/folder.pdf", false,
              false}}) {
        SCOPED_TRACE(row.name);
        // The boxes are cleared for each row so that the size check counts only this row's
        // message.
        m_ui.boxes.clear();
        CReportSettings settings = SinglePage();
        settings.PrintMode = row.mode;
        settings.PageCount = row.pageCount;
        m_view->SetPrintSettings(settings);
        // Because the same printer object carries every row, a failure in one row must not spoil
        // the next print.
        QPrinter& printer = m_view->Printer();  // one printer for every print, as in the program
        MakePdfPrinter(printer, row.path);
        EXPECT_EQ(m_view->PrintPagesTo(printer), row.printed);
        EXPECT_EQ(fs::is_regular_file(row.path), row.fileWritten);
        if (row.printed) {
            EXPECT_TRUE(m_ui.boxes.empty());
        } else {
            ASSERT_EQ(m_ui.boxes.size(), 1u);
            // The box's text must equal the application's string 4581, loaded the same way the
            // view loads it.
            EXPECT_EQ(m_ui.boxes[0].text, std::string(m_app.LoadString(4581).View()));
        }
    }
    // A failed print leaves the printer usable: the next file is written.
    m_ui.boxes.clear();
    m_view->SetPrintSettings(SinglePage());
    MakePdfPrinter(m_view->Printer(), m_tmp.Path() + "/after.pdf");
    EXPECT_TRUE(m_view->PrintPagesTo(m_view->Printer()));
    EXPECT_TRUE(fs::is_regular_file(m_tmp.Path() + "/after.pdf"));
    EXPECT_TRUE(m_ui.boxes.empty());

    // A disk that fills up part-way (writes past a small limit fail with EFBIG instead of ending the
    // process): the print is reported as failed, the old file stays and nothing else is left.
    const std::string fullFolder = m_tmp.Path() + "/full";
    fs::create_directories(fullFolder);
    const std::string old = fullFolder + "/old.pdf";
    // The old file holds 3 bytes, "old". The checks below prove that the failed print neither
    // replaced nor truncated it.
    std::ofstream(old) << "old";
    m_ui.boxes.clear();
    MakePdfPrinter(m_view->Printer(), old);
    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // SIGXFSZ is ignored before the limit is lowered. Otherwise, writing past the limit would end
    // the test process instead of failing the write with EFBIG.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    // 64 bytes is less than any PDF page, so the print's writes run past the limit partway
    // through.
    limited.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool printed = m_view->PrintPagesTo(m_view->Printer());
    // The limit and the signal handler are restored right after the print and before any ASSERT.
    // That way an early return cannot leave later writes limited.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(printed);
    std::ifstream in(old);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    // Exactly one entry is left in the folder, old.pdf, so the failed print left no partial or
    // temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(fullFolder), fs::directory_iterator()), 1);
    ASSERT_EQ(m_ui.boxes.size(), 1u);
    EXPECT_EQ(m_ui.boxes[0].text, std::string(m_app.LoadString(4581).View()));
    // The printer keeps the output name it was given, even after the failed print.
    EXPECT_EQ(m_view->Printer().outputFileName(), QString::fromStdString(old));

    // A preview on that printer paints its page and touches no file.
    m_ui.boxes.clear();
    // The preview widget paints into its own pages on the printer passed here. So the file named
    // by that printer is not written to.
    QPrintPreviewWidget preview(&m_view->Printer());
    QObject::connect(&preview, &QPrintPreviewWidget::paintRequested,
                     [this](QPrinter* target) { EXPECT_TRUE(m_view->PrintPagesTo(*target)); });
    preview.updatePreview();
    // Single-page mode previews exactly one page.
    EXPECT_EQ(preview.pageCount(), 1);
    EXPECT_TRUE(m_ui.boxes.empty());
    std::ifstream again(old);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "old");
}

// Each row checks two things: the page range offered to the print dialog, and the number of pages
// the preview gets from the same settings.
TEST_F(PrintFixture, PrintCommandsOfferTheirPagesAndPreviewCountsThem)
{
    ShowRecord();
    struct Row {
        std::int32_t mode;
        std::int32_t pageCount;
        std::int32_t pages;
    };
    for (const Row& row :
         {Row{CReportSettings::kModeSinglePage, 7, 1}, Row{CReportSettings::kModeReport, 3, 3}}) {
        SCOPED_TRACE(row.mode);
        CReportSettings settings = SinglePage();
        settings.PrintMode = row.mode;
        settings.PageCount = row.pageCount;
        m_ui.printRanges.clear();
        // The scripted UI records the page range the print dialog is given, and the test reads it
        // from m_ui.printRanges.
        m_view->PrintWithSettings(settings, false);
        ASSERT_EQ(m_ui.printRanges.size(), 1u);
        EXPECT_EQ(m_ui.printRanges[0], std::make_pair(1, row.pages));

        QPrinter printer(QPrinter::HighResolution);
        printer.setResolution(100);
        QPrintPreviewWidget preview(&printer);
        QObject::connect(&preview, &QPrintPreviewWidget::paintRequested,
                         [this](QPrinter* target) { m_view->PrintPagesTo(*target); });
        preview.updatePreview();
        // The preview counts the pages PrintPagesTo started, which must agree with the range
        // offered above.
        EXPECT_EQ(preview.pageCount(), row.pages);
    }
    // A report of no page asks nothing.
    CReportSettings none = SinglePage();
    none.PrintMode = CReportSettings::kModeReport;
    none.PageCount = 0;
    m_ui.printRanges.clear();
    m_view->PrintWithSettings(none, false);
    // With zero report pages, no print dialog range is recorded.
    EXPECT_TRUE(m_ui.printRanges.empty());
}

TEST_F(PrintFixture, WithoutPrintersTheDialogOffersAPdfNamedAfterTheRecording)
{
    // The test needs a machine with no printers, where the dialog falls back to a PDF file.
    if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "this machine has printers";
    struct Row {
        const char* title;
        const char* file;
    };
    for (const Row& row :
         {Row{"Versuch 7", "Versuch 7.pdf"}, Row{"a/b\\c", "a_b_c.pdf"}, Row{"../x", "Kalmoran.._x.pdf"}}) {
        SCOPED_TRACE(row.title);
        m_doc->GetRecord().SetTitle(row.title);
        // The output name is cleared so that PrintWithSettings computes its default offer from the
        // current title.
        m_view->Printer().setOutputFileName(QString());
        m_view->PrintWithSettings(SinglePage(), false);
        EXPECT_EQ(m_view->Printer().outputFormat(), QPrinter::PdfFormat);
        // The offered file lies in the user's home folder.
        EXPECT_EQ(m_view->Printer().outputFileName(), QDir::home().filePath(QString::fromUtf8(row.file)));
    }
}

TEST_F(PrintFixture, WithoutPrintersEveryPrintOffersAPdfNameNoFileHasYet)
{
    if (!QPrinterInfo::availablePrinters().isEmpty()) GTEST_SKIP() << "this machine has printers";
    // HOME points at the temporary folder. On Unix QDir::home follows HOME, so the offered names
    // and any files written land there.
    tvr::test::ScopedEnv home("HOME", m_tmp.Path().c_str());
    ShowRecord();
    m_doc->GetRecord().SetTitle("Versuch 7");
    QString offered;
    // Each print dialog records the name it is offered before the scripted answer is given.
    m_ui.onPrintDialog = [&](QPrinter& printer) { offered = printer.outputFileName(); };
    const QString folder = QString::fromStdString(m_tmp.Path());
    struct Row {
        const char* name;
        const char* title;
        bool print;
        QString expected;
    };
    // The first print writes "Versuch 7.pdf", so the second offer is " (2)". The second print
    // writes that file, so the third offer is " (3)". The third print is cancelled and writes
    // nothing. A new title starts again without a number.
    const Row rows[] = {
        {"first print", "Versuch 7", true, folder + QStringLiteral("/Versuch 7.pdf")},
        {"the same recording again", "Versuch 7", true, folder + QStringLiteral("/Versuch 7 (2).pdf")},
        {"a third time", "Versuch 7", false, folder + QStringLiteral("/Versuch 7 (3).pdf")},
        {"another recording", "Lauf 2", false, folder + QStringLiteral("/Lauf 2.pdf")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_doc->GetRecord().SetTitle(row.title);
        m_ui.printDialogAnswer = row.print;
        m_view->PrintWithSettings(SinglePage(), false);
        EXPECT_EQ(offered, row.expected);
        // A file exists only for the prints whose dialog was accepted.
        EXPECT_EQ(fs::exists(offered.toStdString()), row.print);
    }

    // A folder the user chose in the dialog is where the next offer goes.
    fs::create_directories(m_tmp.Path() + "/prints");
    // The dialog moves the output into the prints folder. That folder becomes the base of the
    // following offer.
    m_ui.onPrintDialog = [&](QPrinter& printer) {
        offered = printer.outputFileName();
        printer.setOutputFileName(folder + QStringLiteral("/prints/mine.pdf"));
    };
    m_ui.printDialogAnswer = true;
    m_view->PrintWithSettings(SinglePage(), false);
    EXPECT_TRUE(fs::is_regular_file(m_tmp.Path() + "/prints/mine.pdf"));
    m_ui.onPrintDialog = [&](QPrinter& printer) { offered = printer.outputFileName(); };
    m_ui.printDialogAnswer = false;
    m_view->PrintWithSettings(SinglePage(), false);
    // The title is still "Lauf 2" from the last row, now offered in the folder chosen before.
    EXPECT_EQ(offered, folder + QStringLiteral("/prints/Lauf 2.pdf"));
    EXPECT_TRUE(m_ui.boxes.empty());

    // A folder that holds the name and every numbered name up to " (999)" already, or a link of the name
    // that leads nowhere: the offer is still a name no entry of the folder has, and no longer than a
    // name may be (255 bytes), also for a title as long as a name.
    const std::string crowded = m_tmp.Path() + "/voll";
    fs::create_directories(crowded);
    std::string longTitle;
    while (longTitle.size() < 300) longTitle += "Dauerlauf_Prototyp_B_";
    // 245 characters plus " (999).pdf", which is 10 characters, give exactly 255 bytes.
    const std::string longName(longTitle, 0, 245);  // what a name keeps of it before " (999).pdf"
    for (const std::string& name : {std::string("Versuch 7"), longName}) {
        // Each of the two names gets its plain file and the numbered files 2 to 999: 999 files per
        // name.
        std::ofstream(crowded + "/" + name + ".pdf") << "x";
        for (int n = 2; n <= 999; ++n)
            std::ofstream(crowded + "/" + name + " (" + std::to_string(n) + ").pdf") << "x";
    }
    // A link that leads nowhere. fs::exists would follow it and report false, so the check below
    // uses symlink_status instead.
    fs::create_symlink(m_tmp.Path() + "/nirgends", crowded + "/Lauf 2.pdf");
    // One accepted print into mine.pdf makes the crowded folder the base of the following offers.
    m_ui.onPrintDialog = [&](QPrinter& printer) {
        offered = printer.outputFileName();
        printer.setOutputFileName(QString::fromStdString(crowded + "/mine.pdf"));
    };
    m_ui.printDialogAnswer = true;
    m_view->PrintWithSettings(SinglePage(), false);
    m_ui.onPrintDialog = [&](QPrinter& printer) { offered = printer.outputFileName(); };
    m_ui.printDialogAnswer = false;
    for (const std::string& title : {std::string("Versuch 7"), longTitle, std::string("Lauf 2")}) {
        SCOPED_TRACE(title);
        m_doc->GetRecord().SetTitle(CTVRString(std::string_view(title)));
        m_view->PrintWithSettings(SinglePage(), false);
        // encodeName gives the file name bytes the system sees, so the 255 byte limit is checked
        // on those bytes.
        const fs::path path = QFile::encodeName(offered).toStdString();
        EXPECT_EQ(path.parent_path(), fs::path(crowded));
        EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "offered an existing entry: " << path;
        EXPECT_LE(path.filename().string().size(), 255u) << path;
        // The offer starts with the title's first 9 characters: all of "Versuch 7", "Dauerlauf" of
        // the long title, and all of "Lauf 2".
        EXPECT_EQ(path.filename().string().rfind(title.substr(0, 9), 0), 0u) << path;
    }
}

TEST_F(PrintFixture, AcceptedPrintDialogPrintsToTheChosenFile)
{
    ShowRecord();
    const std::string path = m_tmp.Path() + "/chosen.pdf";
    // The view's printer is set to PDF output before the print dialog is shown.
    MakePdfPrinter(m_view->Printer(), path);
    // The file the user picks in the dialog.
    m_ui.onPrintDialog = [&](QPrinter& printer) { printer.setOutputFileName(QString::fromStdString(path)); };
    m_ui.printDialogAnswer = true;
    m_view->PrintWithSettings(SinglePage(), false);
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_TRUE(m_ui.boxes.empty());
}

}  // namespace
