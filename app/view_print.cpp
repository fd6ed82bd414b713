// The view's prints: one page loop draws onto a printer, a PDF, the preview's pages or an image through the
// device-context layer, so what the user sees in the preview is what the printer gets, and tests and
// benchmarks drive the very same code without a dialog.
#include "app/kalmoran_view.h"

#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/report_page.h"
#include "app/report_text.h"
#include "app/ui_services.h"
#include "controls/draw_context.h"
#include "foundation/font.h"
#include "foundation/tools.h"
#include "foundation/variable.h"
#include "platform/atomic_file.h"
#include "platform/locale_text.h"
#include "platform/qt/device_context.h"
#include "platform/qt/qstring_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPaintEngine>
#include <QPrinter>
#include <QPrinterInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <string>

using namespace tvr::app;
using tvr::platform::DeviceContext;

namespace {

constexpr const char* kDateFormat = "%d. %B %Y %H:%M:%S";

tvr::platform::TimeLocale PrintLocale(std::int32_t language)
{
    // Month names as the page's language writes them ("Jänner" in German), whatever the user's locale.
    return language == 0 ? tvr::platform::TimeLocale::German : tvr::platform::TimeLocale::English;
}

std::string FormatPrintTime(const CTVRTime& time, std::int32_t language)
{
    return tvr::platform::FormatTimeText(time.GetTm(), kDateFormat, PrintLocale(language));
}

// Device pixels per millimetre of a printer's page: the page in pixels over the page in millimetres.
void PrinterDensity(const QPrinter& printer, double& pxPerMmX, double& pxPerMmY)
{
    const QRectF px = printer.pageRect(QPrinter::DevicePixel);
    const QRectF mm = printer.pageRect(QPrinter::Millimeter);
    pxPerMmX = mm.width() > 0.0 ? px.width() / mm.width() : 0.0;
    pxPerMmY = mm.height() > 0.0 ? px.height() / mm.height() : 0.0;
}

// GDI breaks lines at CR LF; the text layout below knows only line feeds.
std::string LineFeedsOnly(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Qt's PDF writer does not report a failed write, so a file cut short (a full disk) would pass as printed.
// A whole file ends with its trailer, whose offset of the cross-reference table comes from the writer's
// own count of the bytes it wrote: when a write went missing, that offset no longer points at the table.
bool IsWholePdf(int descriptor)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    bool whole = false;
    struct stat st {};
    if (::fstat(in, &st) == 0 && st.st_size > 0) {
        const off_t tailSize = std::min<off_t>(st.st_size, 64);
        std::string tail(static_cast<std::size_t>(tailSize), '\0');
        const std::size_t mark = ::pread(in, tail.data(), tail.size(), st.st_size - tailSize) == tailSize
                                     ? tail.rfind("startxref")
                                     : std::string::npos;
        if (mark != std::string::npos && tail.find("%%EOF", mark) != std::string::npos) {
            long long offset = -1;
            const char* digits = tail.c_str() + mark + 9;
            while (*digits == '\r' || *digits == '\n' || *digits == ' ') ++digits;
            std::from_chars(digits, tail.c_str() + tail.size(), offset);
            char table[4] = {};
            whole = offset >= 0 && offset + 4 <= st.st_size &&
                    ::pread(in, table, sizeof table, static_cast<off_t>(offset)) == 4 &&
                    std::memcmp(table, "xref", 4) == 0;
        }
    }
    ::close(in);
    return whole;
}

// What a name keeps room for: " (999)" and ".pdf".
constexpr std::size_t kNameSuffixBytes = 10;

// The longest file name the folder takes, in bytes: 255 on the usual file systems, fewer on some.
std::size_t NameLimit(const QDir& folder)
{
    constexpr long kUsual = 255;
    const long limit = ::pathconf(QFile::encodeName(folder.absolutePath()).constData(), _PC_NAME_MAX);
    return static_cast<std::size_t>(limit > 0 ? std::min(limit, kUsual) : kUsual);
}

// A file name made of the recording's title. It is a name, never a path ('/' and '\' become '_'); it
// stays on one line (line breaks, tabs and other control characters, which a title may hold, become
// blanks); it is not hidden; and it keeps `maxBytes` of UTF-8, cut between two characters.
QString FileNameOfTitle(const CTVRString& title, std::size_t maxBytes)
{
    QString name = tvr::platform::ToQString(title.View());
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
            c = QLatin1Char('_');
        } else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
                   c == QChar::ParagraphSeparator) {
            c = QLatin1Char(' ');
        }
    }
    name = name.simplified();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) name.prepend(QStringLiteral("Kalmoran"));
    std::size_t bytes = 0;
    qsizetype end = 0;
    while (end < name.size()) {
        const qsizetype length =
            name[end].isHighSurrogate() && end + 1 < name.size() && name[end + 1].isLowSurrogate() ? 2 : 1;
        const std::size_t size = static_cast<std::size_t>(name.mid(end, length).toUtf8().size());
        if (bytes + size > maxBytes) break;
        bytes += size;
        end += length;
    }
    name.truncate(end);
    return name.trimmed();
}

// "name.pdf" in the folder, or "name (2).pdf", "name (3).pdf" ... when that is taken: the first that no
// entry of the folder has (a link that leads nowhere is an entry too), however many there are. Past
// " (999)" the name is cut further where it would no longer fit the folder's `limit`.
QString FreePdfName(const QDir& folder, const CTVRString& title, std::size_t limit)
{
    auto taken = [](const QString& path) {
        const QFileInfo entry(path);
        return entry.exists() || entry.isSymLink();
    };
    const QString name = FileNameOfTitle(title, limit > kNameSuffixBytes ? limit - kNameSuffixBytes : 1);
    const auto nameBytes = static_cast<std::size_t>(name.toUtf8().size());
    QString path = folder.filePath(name + QStringLiteral(".pdf"));
    for (std::uint64_t n = 2; taken(path); ++n) {
        const QString suffix = QStringLiteral(" (%1).pdf").arg(n);
        const auto suffixBytes = static_cast<std::size_t>(suffix.toUtf8().size());
        const QString base = nameBytes + suffixBytes <= limit
                                 ? name
                                 : FileNameOfTitle(title, limit > suffixBytes ? limit - suffixBytes : 1);
        path = folder.filePath(base + suffix);
    }
    return path;
}

// Without a printer every print goes to a PDF file. Each road offers one named after the recording, in
// the folder of the last print, that no file has yet: offering the last print's file again would have the
// user overwrite it with one click.
void OfferPdfFile(QPrinter& printer, const CTVRString& title)
{
    const QString last = printer.outputFileName();
    const QDir folder = last.isEmpty() ? QDir::home() : QFileInfo(last).dir();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(FreePdfName(folder, title, NameLimit(folder)));
}

}  // namespace

QPrinter& CKalmoranView::Printer()
{
    if (QPrinter* printer = m_app.Host().GetPrinter()) return *printer;
    if (!m_OwnPrinter) m_OwnPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_OwnPrinter;
}

CTVRRecord& CKalmoranView::PrintedRecord()
{
    CKalmoranDoc* document = m_app.GetDocument();
    return document != nullptr ? document->GetRecord() : m_EmptyRecord;
}

std::int32_t CKalmoranView::GetPrintPageCount() const
{
    if (m_ReportSettings.PrintMode == CReportSettings::kModeReport)
        return std::max(0, m_ReportSettings.PageCount);
    return 1;
}

bool CKalmoranView::OnPreparePrinting(std::int32_t& firstPage, std::int32_t& lastPage) const
{
    firstPage = 1;
    lastPage = GetPrintPageCount();
    return lastPage >= 1;
}

void CKalmoranView::OnEndPrinting() { m_app.LocalizeMenu(); }

void CKalmoranView::ShowPrintFailure() { m_app.MessageBoxById(kPrintFailedText, MB_OK | MB_ICONSTOP); }

void CKalmoranView::PrintWithSettings(const CReportSettings& settings, bool preview)
{
    m_ReportSettings = settings;
    std::int32_t first = 0, last = 0;
    CUiServices* ui = m_app.GetUiServices();
    if (ui == nullptr || !OnPreparePrinting(first, last)) return;
    // A range that needs more pages than a report makes is cut at the last page: the user hears so before
    // the pages are shown or printed, not from the paper.
    if (m_ReportSettings.PrintMode == CReportSettings::kModeReport &&
        ReportPagesCut(std::fabs(m_ReportSettings.To - m_ReportSettings.From), m_ReportSettings.XRangePerPage,
                       std::fabs(m_ReportSettings.From) + std::fabs(m_ReportSettings.To)))
        m_app.MessageBoxById(kReportPagesCutText, MB_OK | MB_ICONWARNING);
    QPrinter& printer = Printer();
    // Whatever range the last print chose, a new print starts with every page.
    printer.setPrintRange(QPrinter::AllPages);
    printer.setFromTo(0, 0);
    // Without a printer the print dialog, and the preview's own Print button alike, offer the printer's
    // file: every road gets a new one.
    if (QPrinterInfo::availablePrinters().isEmpty()) OfferPdfFile(printer, PrintedRecord().GetTitle());
    if (preview) {
        PreviewPages pages;
        pages.count = last;
        pages.language = m_app.m_language;
        pages.draw = [this, &printer](QImage& paper, std::int32_t page) {
            DrawPreviewPage(paper, printer, page);
        };
        ui->RunPrintPreview(
            printer,
            [this](QPrinter* target) {
                if (target != nullptr) PrintPagesTo(*target);
            },
            pages);
    } else if (ui->RunPrintDialog(printer, first, last)) {
        PrintPagesTo(printer);
    }
    OnEndPrinting();
}

bool CKalmoranView::PrintPagesTo(QPrinter& printer)
{
    const std::int32_t count = GetPrintPageCount();
    if (count <= 0) return true;
    std::int32_t first = 1, last = count;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::clamp(printer.fromPage(), 1, count);
        last = std::clamp(printer.toPage() > 0 ? printer.toPage() : count, first, count);
    }
    // A PDF file is written as any file of the program: to an anonymous file, which replaces the chosen
    // one only once every page is in it. The PDF writer reaches that file through its descriptor's path.
    // (A preview paints through an engine of its own and writes no file.)
    const bool toPdf = printer.outputFormat() == QPrinter::PdfFormat && printer.paintEngine() != nullptr &&
                       printer.paintEngine()->type() == QPaintEngine::Pdf;
    const QString pdfTarget = toPdf ? printer.outputFileName() : QString();
    tvr::platform::AtomicFile pdf;
    if (!pdfTarget.isEmpty()) {
        if (!pdf.Open(QFile::encodeName(pdfTarget).toStdString())) {
            ShowPrintFailure();
            return false;
        }
        printer.setOutputFileName(QStringLiteral("/proc/self/fd/%1").arg(pdf.Descriptor()));
    }
    // An earlier failed print's state is not looked at: beginning anew is what tells.
    bool ok = false;
    {
        DeviceContext dc(&printer);
        ok = dc.IsActive() && printer.printerState() != QPrinter::Error;
        if (ok) {
            // The painter's origin is the page rectangle's corner: the page is drawn from 0.
            const QRect page = printer.pageRect(QPrinter::DevicePixel).toRect();
            const CTVRRect pageRect(0, 0, page.width(), page.height());
            double pxPerMmX = 0.0, pxPerMmY = 0.0;
            PrinterDensity(printer, pxPerMmX, pxPerMmY);
            for (std::int32_t n = first; n <= last && ok; ++n) {
                if (n > first) ok = printer.newPage();
                if (!ok) break;
                // The preview's pages take the painter's state along from one page to the next: each
                // page begins from the context's own.
                dc.BeginPage();
                dc.SaveDC();
                OnPrint(&dc, pageRect, pxPerMmX, pxPerMmY, n, count);
                dc.RestoreDC(-1);
            }
        }
        ok = dc.Finish() && ok && printer.printerState() != QPrinter::Error;
    }
    if (!pdfTarget.isEmpty()) {
        printer.setOutputFileName(pdfTarget);
        const std::string target = pdf.Target();
        if (ok) ok = IsWholePdf(pdf.Descriptor()) && pdf.Commit(tvr::platform::ReplacementMode(target));
    }
    if (!ok) ShowPrintFailure();
    return ok;
}

bool CKalmoranView::PrintPageTo(QImage& image, std::int32_t page)
{
    if (image.isNull()) return false;
    if (image.format() != QImage::Format_RGB32) image = image.convertToFormat(QImage::Format_RGB32);
    image.fill(Qt::white);
    DeviceContext dc(&image);
    if (!dc.IsActive()) return false;
    const CTVRRect pageRect(0, 0, image.width(), image.height());
    OnPrint(&dc, pageRect, image.dotsPerMeterX() / 1000.0, image.dotsPerMeterY() / 1000.0, page,
            GetPrintPageCount());
    return dc.Finish();
}

bool CKalmoranView::DrawPreviewPage(QImage& paper, const QPrinter& printer, std::int32_t page)
{
    const QRectF paperPx = printer.paperRect(QPrinter::DevicePixel);
    const QRect pagePx = printer.pageRect(QPrinter::DevicePixel).toRect();
    if (paper.isNull() || paperPx.width() <= 0.0 || paperPx.height() <= 0.0 || pagePx.isEmpty()) return false;
    if (paper.format() != QImage::Format_RGB32) paper = paper.convertToFormat(QImage::Format_RGB32);
    paper.fill(Qt::white);
    // The image keeps the printer's resolution, so that fonts given in points come out as on paper.
    const int dotsPerMetre = static_cast<int>(std::lround(printer.resolution() / 0.0254));
    paper.setDotsPerMeterX(dotsPerMetre);
    paper.setDotsPerMeterY(dotsPerMetre);
    DeviceContext dc(&paper, &printer);
    if (!dc.IsActive()) return false;
    // The printer's page coordinates start at the page's corner, inside the paper's margins.
    QTransform shown;
    shown.scale(paper.width() / paperPx.width(), paper.height() / paperPx.height());
    shown.translate(pagePx.left() - paperPx.left(), pagePx.top() - paperPx.top());
    dc.SetWorldTransform(shown);
    double pxPerMmX = 0.0, pxPerMmY = 0.0;
    PrinterDensity(printer, pxPerMmX, pxPerMmY);
    dc.SaveDC();
    OnPrint(&dc, CTVRRect(0, 0, pagePx.width(), pagePx.height()), pxPerMmX, pxPerMmY, page,
            GetPrintPageCount());
    dc.RestoreDC(-1);
    return dc.Finish();
}

void CKalmoranView::OnPrint(HDC dc, const CTVRRect& pageRect, double pxPerMmX, double pxPerMmY,
                            std::int32_t page, std::int32_t pageCount)
{
    if (dc == nullptr) return;
    if (m_ReportSettings.PrintMode == CReportSettings::kModeReport) {
        CKalmoranDoc* document = m_app.GetDocument();
        const ReportPageJob job{this, document != nullptr ? &document->GetRecord() : nullptr,
                                &m_RecordWnd.GetCurvesWindow(), m_ReportSettings, m_app.m_language};
        PrintReportPage(dc, pageRect, pxPerMmX, pxPerMmY, job, page, pageCount);
        return;
    }
    PrintSinglePage(dc, pageRect);
}

std::int32_t CKalmoranView::DrawPageHeader(HDC dc, const CTVRRect& pageRect)
{
    CTVRRecord& record = PrintedRecord();
    const std::int32_t language = m_app.m_language;
    const std::int32_t W = pageRect.Width();
    const std::int32_t H = pageRect.Height();
    const std::int32_t S = H / 6;

    // Printed-by line.
    CTVRString name, company;
    record.GetVariables().GetProductInfo(nullptr, &name, &company);
    const bool licensed = !name.IsEmpty() || !company.IsEmpty();
    std::string printedBy(CTVRTools::LoadLangString(4080, language).View());
    if (licensed) {
        printedBy += std::string(name.View()) + ", " + std::string(company.View()) + " ";
    } else {
        printedBy += std::string(CTVRTools::LoadLangString(4001, language).View()) + " ";
    }
    printedBy += std::string(CTVRTools::LoadLangString(4083, language).View());
    printedBy += FormatPrintTime(CTVRTime::Now(), language);
    if (licensed) printedBy += ", " + std::string(CTVRTools::LoadLangString(4001, language).View());

    // Date line: the recording's date and time variables, else its start time, else nothing.
    std::string dateLine;
    const std::int32_t dateIndex = record.FindDateVariable();
    const CTVRVariables& variables = record.GetVariables();
    if (dateIndex >= 0 && variables.GetAt(dateIndex) != nullptr) {
        dateLine = std::string(CTVRTools::LoadLangString(10101, language).View()) + " " +
                   std::string(variables.GetAt(dateIndex)->AsString().View());
        const std::int32_t timeIndex = record.FindTimeVariable();
        if (timeIndex >= 0 && variables.GetAt(timeIndex) != nullptr)
            dateLine += " " + std::string(variables.GetAt(timeIndex)->AsString().View());
    } else if (record.GetStartTime().days != 0.0 || record.GetStartTime().frac != 0.0) {
        dateLine = std::string(CTVRTools::LoadLangString(10101, language).View()) + " " +
                   FormatPrintTime(record.GetStartTime(), language);
    }

    // Fonts sized for the screen, scaled to the page's device by the screen's logical resolution.
    QImage screen(1, 1, QImage::Format_RGB32);
    const std::int32_t screenDpi = m_RecordWnd.GetCurvesWindow().GetScreenDpiY();
    screen.setDotsPerMeterX(static_cast<int>(std::lround(screenDpi / 0.0254)));
    screen.setDotsPerMeterY(static_cast<int>(std::lround(screenDpi / 0.0254)));
    DeviceContext screenDc(&screen);
    CTVRFont textFont;
    CTVRFont titleFont;
    titleFont.m_Height = -14;
    titleFont.m_Weight = FW_BOLD;
    CTVRTools::ScaleToDevice(dc, &screenDc, textFont);
    CTVRTools::ScaleToDevice(dc, &screenDc, titleFont);
    screenDc.Finish();

    const HFONT oldFont = dc->SelectObject(textFont.GetFont());
    const std::uint32_t oldAlign = dc->SetTextAlign(TA_CENTER | TA_TOP);
    const std::int32_t oldMode = dc->SetBkMode(TRANSPARENT);
    const COLORREF oldColour = dc->SetTextColor(0x000000);
    dc->TextOut(pageRect.right / 5 * 4, pageRect.top + S / 3, dateLine);
    dc->TextOut(pageRect.right / 2, pageRect.bottom - S / 10, printedBy);

    dc->SelectObject(titleFont.GetFont());
    dc->SetTextAlign(TA_LEFT | TA_TOP);
    // A title wider than the page is cut with "..." rather than off both edges of the paper; it keeps a
    // twentieth of the page clear on either side. Its line breaks print as blanks: it has one line.
    const CTVRString title = FitTextToWidth(dc, OneLineText(record.GetTitle()), W - W / 10);
    const QSize titleSize = dc->GetTextExtent(title.View());
    dc->TextOut((pageRect.right - pageRect.left) / 2 - titleSize.width() / 2,
                static_cast<std::int32_t>(S * 0.6), title.View());

    // Comment: one short line centred, anything else word-wrapped, its bottom at y0.
    dc->SelectObject(textFont.GetFont());
    const std::string comment = LineFeedsOnly(record.GetComment().View());
    const std::int32_t y0 = pageRect.bottom - H / 18;
    std::int32_t commentTop = y0;
    const QSize commentSize = dc->GetTextExtent(comment);
    if (comment.find('\n') == std::string::npos && commentSize.width() < W - W / 6) {
        dc->SetTextAlign(TA_CENTER | TA_TOP);
        commentTop = y0 - commentSize.height();
        dc->TextOut(pageRect.right / 2, commentTop, comment);
    } else {
        QRect box(pageRect.left + W / 30, 0, pageRect.right - (pageRect.left + W / 30), 0);
        dc->DrawText(comment, box, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
        box.moveBottom(y0 - 1);  // the bottom edge is outside the rectangle, as in GDI
        box.setWidth(pageRect.right - (pageRect.left + W / 30));
        dc->DrawText(comment, box, DT_WORDBREAK | DT_NOPREFIX);
        commentTop = box.top();
    }

    dc->SetTextColor(oldColour);
    dc->SetBkMode(oldMode);
    dc->SetTextAlign(oldAlign);
    dc->SelectObject(oldFont);
    return commentTop;
}

CTVRRect CKalmoranView::SinglePagePictureRect(const CTVRRect& pageRect, std::int32_t commentTop)
{
    const std::int32_t W = pageRect.Width();
    const std::int32_t S = pageRect.Height() / 6;
    return CTVRRect((W / 2) / 10, S, static_cast<std::int32_t>((W / 2) * 1.9), commentTop - S / 4);
}

void CKalmoranView::PrintSinglePage(HDC dc, const CTVRRect& pageRect)
{
    const std::int32_t commentTop = DrawPageHeader(dc, pageRect);
    const CTVRRect picture = SinglePagePictureRect(pageRect, commentTop);
    // A comment that reaches above the picture's top leaves no room: no picture rather than a mirrored one.
    if (picture.right <= picture.left || picture.bottom <= picture.top) return;
    m_RecordWnd.GetCurvesWindow().PrintTo(dc, picture);
}
