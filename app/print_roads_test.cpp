// Every road to paper, played as the user takes it: the page (the print dialog), the page's preview (the
// preview's print) and the report (the report dialog, then its preview). Each road prints into the PDF file
// it offers, on a machine without printers; the PDF is read back with pdftotext's word boxes, so what the
// reader of the paper sees is checked, not what the program meant to draw.
#include "app/kalmoran_view.h"

#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/report_dlg.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "curvewnd/x_axis.h"
#include "foundation/variable.h"
#include "model/channel.h"
#include "platform/qt/print_preview.h"
#include "tests/print_pages.h"
#include "tests/scoped_env.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"
#include "tests/zoo/zoo.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

namespace fs = std::filesystem;
using tvr::test::PdfPages;
using tvr::test::ScriptedUi;

// One word of a PDF page as pdftotext places it, in points from the page's top left corner.
struct Word {
    int page = 0;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    QString text;
};

struct PdfPage {
    double width = 0;
    double height = 0;
};

struct PdfWords {
    std::vector<PdfPage> pages;
    std::vector<Word> words;
    QString error;
};

QString Unescape(QString text)
{
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&apos;"), QStringLiteral("'"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

// The words of every page (pdftotext -bbox, part of poppler-utils; run without a shell).
PdfWords ReadWords(const QString& pdf)
{
    PdfWords result;
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) {
        result.error = QStringLiteral("pdftotext is not installed (scripts/install-deps.sh)");
        return result;
    }
    QProcess process;
    process.start(tool, {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf,
                         QStringLiteral("-")});
    if (!process.waitForFinished(300000) || process.exitCode() != 0) {
        result.error = QStringLiteral("pdftotext failed on ") + pdf;
        return result;
    }
    const QString xml = QString::fromUtf8(process.readAllStandardOutput());
    static const QRegularExpression pattern(
        QStringLiteral("<page width=\"([-0-9.]+)\" height=\"([-0-9.]+)\">|<word xMin=\"([-0-9.]+)\" "
                       "yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" yMax=\"([-0-9.]+)\">(.*?)</word>"),
        QRegularExpression::DotMatchesEverythingOption);
    for (auto it = pattern.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (!m.captured(1).isEmpty()) {
            result.pages.push_back({m.captured(1).toDouble(), m.captured(2).toDouble()});
            continue;
        }
        Word word;
        word.page = static_cast<int>(result.pages.size()) - 1;
        word.xMin = m.captured(3).toDouble();
        word.yMin = m.captured(4).toDouble();
        word.xMax = m.captured(5).toDouble();
        word.yMax = m.captured(6).toDouble();
        word.text = Unescape(m.captured(7));
        result.words.push_back(word);
    }
    if (result.pages.empty()) result.error = QStringLiteral("no page in ") + pdf;
    return result;
}

// pdftotext's word boxes reach from the font's ascent to its descent, which is more than a line of small
// axis labels takes: words count as on one line only when their boxes share more than half the height.
bool Overlap(const Word& a, const Word& b)
{
    constexpr double kSlack = 0.01;  // points; words that only touch do not overlap
    const double shared = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
    const double height = std::min(a.yMax - a.yMin, b.yMax - b.yMin);
    return a.page == b.page && a.xMin + kSlack < b.xMax && b.xMin + kSlack < a.xMax && shared > height / 2;
}

// Every word lies on its page and no two words of a page overlap.
void ExpectReadableWords(const PdfWords& pdf)
{
    ASSERT_TRUE(pdf.error.isEmpty()) << pdf.error.toStdString();
    for (const Word& word : pdf.words) {
        ASSERT_GE(word.page, 0);
        const PdfPage& page = pdf.pages[static_cast<std::size_t>(word.page)];
        EXPECT_TRUE(word.xMin >= 0 && word.yMin >= 0 && word.xMax <= page.width && word.yMax <= page.height)
            << "off the page: \"" << word.text.toStdString() << "\" at " << word.xMin << "," << word.yMin
            << " - " << word.xMax << "," << word.yMax;
    }
    for (std::size_t i = 0; i < pdf.words.size(); ++i)
        for (std::size_t j = i + 1; j < pdf.words.size(); ++j)
            EXPECT_FALSE(Overlap(pdf.words[i], pdf.words[j]))
                << "\"" << pdf.words[i].text.toStdString() << "\" (" << pdf.words[i].xMin << "-"
                << pdf.words[i].xMax << ") and \"" << pdf.words[j].text.toStdString() << "\" ("
                << pdf.words[j].xMin << "-" << pdf.words[j].xMax << ") overlap on page "
                << pdf.words[i].page + 1;
}

// The words of a page's top (or bottom) line: those level with the topmost (bottommost) word.
std::vector<Word> EdgeLine(const PdfWords& pdf, int page, bool top)
{
    std::vector<Word> line;
    double edge = top ? 1e9 : -1e9;
    for (const Word& word : pdf.words)
        if (word.page == page) edge = top ? std::min(edge, word.yMin) : std::max(edge, word.yMax);
    for (const Word& word : pdf.words)
        if (word.page == page && std::fabs((top ? word.yMin : word.yMax) - edge) < 2.0) line.push_back(word);
    std::sort(line.begin(), line.end(), [](const Word& a, const Word& b) { return a.xMin < b.xMin; });
    return line;
}

QString Joined(const std::vector<Word>& words)
{
    QStringList texts;
    for (const Word& word : words) texts << word.text;
    return texts.join(QLatin1Char(' '));
}

// What a file name on this system may not be: empty, longer than 255 bytes of UTF-8, with a control
// character or a separator, or not valid UTF-8 (a cut through a character).
void ExpectCleanNewName(const QString& offered, bool existed, const QString& folder)
{
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_FALSE(existed) << "offered an existing file: " << offered.toStdString();
    const QFileInfo info(offered);
    EXPECT_EQ(info.absolutePath(), folder) << offered.toStdString();
    const QString name = info.fileName();
    EXPECT_TRUE(name.endsWith(QStringLiteral(".pdf"))) << name.toStdString();
    const QByteArray bytes = QFile::encodeName(name);
    EXPECT_LE(bytes.size(), 255) << name.toStdString();
    EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes) << "not valid UTF-8";
    EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << "a hidden file: " << name.toStdString();
    for (const QChar c : name) {
        EXPECT_NE(c.category(), QChar::Other_Control)
            << "control character " << int(c.unicode()) << " in the name";
        EXPECT_NE(c, QLatin1Char('/'));
        EXPECT_FALSE(c.isSurrogate()) << "a cut character";
    }
}

// Every page of the print preview as the preview dialog paints it (its page items draw the recorded pages
// onto white paper), at `dpi`, in page order.
std::vector<QImage> PreviewPages(QPrinter& printer, const std::function<void(QPrinter*)>& paint, int dpi)
{
    std::vector<QImage> pages;
    QPrintPreviewDialog dialog(&printer);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&paint](QPrinter* target) { paint(target); });
    auto* widget = dialog.findChild<QPrintPreviewWidget*>();
    auto* view = widget != nullptr ? widget->findChild<QGraphicsView*>() : nullptr;
    if (view == nullptr || view->scene() == nullptr) return pages;
    widget->updatePreview();
    QList<QGraphicsItem*> items = view->scene()->items();
    std::sort(items.begin(), items.end(), [](const QGraphicsItem* a, const QGraphicsItem* b) {
        const QPointF pa = a->scenePos(), pb = b->scenePos();
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    const double scale = static_cast<double>(dpi) / printer.resolution();
    for (const QGraphicsItem* item : items) {
        // An item's bounds hold its shadow, as wide on every side as left of the paper.
        const QRectF bounds = item->boundingRect();
        const QRectF paper(item->scenePos(), bounds.size() + 2.0 * QSizeF(bounds.left(), bounds.top()));
        QImage image(qRound(paper.width() * scale), qRound(paper.height() * scale), QImage::Format_RGB32);
        image.fill(Qt::gray);
        QPainter painter(&image);
        view->scene()->render(&painter, QRectF(image.rect()), paper, Qt::IgnoreAspectRatio);
        painter.end();
        pages.push_back(image);
    }
    return pages;
}

// Where one picture has ink and the other none, in cells of 3 x 3 mm: anti-aliasing, rounding and the
// painter's own line widths move ink by a pixel or two, so a cell's ink counts as shown when the other
// picture has ink in that cell or in one next to it. Returns how the pictures differ; empty when each
// shows the other's ink, to within a few cells, in the top, the middle and the bottom third alike (a
// page cut to part of itself, or blank, leaves whole thirds without their ink).
QString InkDifference(const QImage& shown, const QImage& printed, int dpi)
{
    const int cell = std::max(1, qRound(3.0 * dpi / 25.4));
    const int width = std::min(shown.width(), printed.width());
    const int height = std::min(shown.height(), printed.height());
    if (std::abs(shown.width() - printed.width()) > 2 || std::abs(shown.height() - printed.height()) > 2)
        return QStringLiteral("pages of %1 x %2 and %3 x %4 pixels")
            .arg(shown.width())
            .arg(shown.height())
            .arg(printed.width())
            .arg(printed.height());
    const int columns = (width + cell - 1) / cell, rows = (height + cell - 1) / cell;
    auto inkCells = [&](const QImage& image) {
        std::vector<char> ink(static_cast<std::size_t>(columns * rows), 0);
        for (int y = 0; y < height; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                const QRgb p = line[x];
                // Ink: dark, or a colour strong enough to read (not the paper, not a faint grid).
                if (std::min({qRed(p), qGreen(p), qBlue(p)}) < 150)
                    ink[static_cast<std::size_t>((y / cell) * columns + x / cell)] = 1;
            }
        }
        return ink;
    };
    const std::vector<char> a = inkCells(shown), b = inkCells(printed);
    auto near = [&](const std::vector<char>& ink, int cx, int cy) {
        for (int y = std::max(cy - 1, 0); y <= std::min(cy + 1, rows - 1); ++y)
            for (int x = std::max(cx - 1, 0); x <= std::min(cx + 1, columns - 1); ++x)
                if (ink[static_cast<std::size_t>(y * columns + x)]) return true;
        return false;
    };
    QStringList differences;
    for (int third = 0; third < 3; ++third) {
        int inkShown = 0, inkPrinted = 0, missing = 0, extra = 0;
        for (int y = third * rows / 3; y < (third + 1) * rows / 3; ++y)
            for (int x = 0; x < columns; ++x) {
                const std::size_t i = static_cast<std::size_t>(y * columns + x);
                inkShown += a[i];
                inkPrinted += b[i];
                if (b[i] && !near(a, x, y)) ++missing;
                if (a[i] && !near(b, x, y)) ++extra;
            }
        // A few cells either way: a label placed a pixel over a cell's edge.
        const int allowed = 2 + std::max(inkShown, inkPrinted) / 50;
        if (missing > allowed || extra > allowed)
            differences << QStringLiteral(
                               "third %1: %2 of %3 printed cells not shown, %4 of %5 shown cells not "
                               "printed")
                               .arg(third + 1)
                               .arg(missing)
                               .arg(inkPrinted)
                               .arg(extra)
                               .arg(inkShown);
    }
    return differences.join(QStringLiteral("; "));
}

enum class Road { Page, Preview, Report };

const char* RoadName(Road road)
{
    switch (road) {
        case Road::Page:
            return "page";
        case Road::Preview:
            return "page preview";
        default:
            return "report";
    }
}

// What one print offered and made.
struct Printed {
    QString offered;
    bool existed = false;  // a file of the offered name was there when it was offered
    PdfWords pdf;
};

class PrintRoads : public ::testing::Test {
protected:
    PrintRoads()
    {
        tvr::test::EnsureWidgetApplication();
        fs::create_directories(m_home);
        m_app.SetUiServices(&m_ui);
        m_app.m_language = 0;
        m_doc = std::make_unique<CKalmoranDoc>(m_app);
        m_view = std::make_unique<CKalmoranView>(m_app);
        m_view->resize(900, 600);
        m_view->OnDraw();
        m_view->GetRecordWnd().GetCurvesWindow().SetScreenDpi(96, 96);
        CTVRRecord& record = m_doc->GetRecord();
        CTVRChannel& channel =
            *record.GetChannels().GetAt(static_cast<std::uint32_t>(record.GetChannels().AddNew()));
        channel.m_name = "Drehzahl";
        channel.m_unit = "1/min";
        channel.m_dx = 0.01;
        for (int i = 0; i < 2000; ++i) channel.AppendValue(1500.0 + 500.0 * std::sin(i * 0.01), false, 1);
        record.SetStartTime(CTVRTime(2024, 1, 15, 8, 30, 0.0));
    }

    void SetTitle(std::string_view title)
    {
        m_doc->GetRecord().SetTitle(CTVRString(title));
        m_view->ShowDocument();
    }

    static CReportSettings SinglePage()
    {
        CReportSettings settings;
        settings.PrintMode = CReportSettings::kModeSinglePage;
        return settings;
    }

    // The user types the text into the dialog's edit (the old text selected first, so it is replaced).
    static void Type(QWidget* edit, const QString& text)
    {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Delete);
        } else {
            QTest::keyClicks(edit, text);
        }
    }

    // What the road's menu command has the view do (File > Print, File > Print Preview, File > Print Report).
    void Take(Road road)
    {
        switch (road) {
            case Road::Page:
                m_view->PrintWithSettings(SinglePage(), false);
                break;
            case Road::Preview:
                m_view->PrintWithSettings(SinglePage(), true);
                break;
            case Road::Report: {
                CReportSettings settings;
                m_view->PrintReport(settings);
                break;
            }
        }
    }

    // Takes the road; the print dialog (and the preview's print) is accepted with the name it offers.
    Printed Print(Road road, const QString& header = QString(), const QString& footer = QString(),
                  const QString& rangePerPage = QStringLiteral("20"))
    {
        Printed printed;
        auto offer = [&printed](QPrinter& printer) {
            printed.offered = printer.outputFileName();
            printed.existed = QFileInfo::exists(printed.offered);
        };
        m_ui.onPrintDialog = offer;
        m_ui.printDialogAnswer = true;
        // The preview's Print button: its print dialog offers the printer's file, then the pages are
        // painted onto that printer.
        m_ui.onPreview = [&](QPrinter& printer, const std::function<void(QPrinter*)>& paint) {
            offer(printer);
            if (m_previewDpi > 0) m_previewPages = PreviewPages(printer, paint, m_previewDpi);
            if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty())
                paint(&printer);
        };
        m_ui.onDialog = [&](QDialog& dialog) {
            auto& report = dynamic_cast<CReportDlg&>(dialog);
            report.show();
            if (!m_keepTemplates) {
                Type(report.Controls().GetAs<QPlainTextEdit>(1183), header);
                Type(report.Controls().GetAs<QPlainTextEdit>(1185), footer);
            }
            Type(report.Controls().GetAs<QLineEdit>(1176), rangePerPage);
            report.accept();
            return report.result();
        };
        Take(road);
        if (!printed.offered.isEmpty() && QFileInfo::exists(printed.offered))
            printed.pdf = ReadWords(printed.offered);
        return printed;
    }

    bool HasPrinters() const { return !QPrinterInfo::availablePrinters().isEmpty(); }

    tvr::test::TempDir m_tmp{"roads"};
    std::string m_home = m_tmp.Path() + "/home";
    tvr::test::ScopedEnv m_homeEnv{"HOME", m_home.c_str()};
    tvr::test::ScopedEnv m_locale{"LC_ALL", "en_US.UTF-8"};
    ScriptedUi m_ui;
    bool m_keepTemplates = false;        // the report dialog's top and bottom lines as it offers them
    int m_previewDpi = 0;                // when set, the preview's pages are painted at this density
    std::vector<QImage> m_previewPages;  // ... into these, before the preview's print
    CKalmoranApp m_app;
    std::unique_ptr<CKalmoranDoc> m_doc;
    std::unique_ptr<CKalmoranView> m_view;
};

// A title of n characters (Windows-1252, as recordings hold it), words of a realistic recording name.
std::string LongTitle(std::size_t n)
{
    std::string title;
    const char* words[] = {"Dauerlauf", "Prototyp", "B",        "Pr\xfc\x66stand", "3", "Kaltstart",
                           "bei",       "-20",      "\xb0\x43", "Fahrt",           "12"};
    for (std::size_t i = 0; title.size() < n; ++i) {
        if (!title.empty()) title += ' ';
        title += words[i % std::size(words)];
    }
    title.resize(n);
    return title;
}

// The text of the words in reading order, one blank between two words.
QString PageText(const PdfWords& pdf, int page)
{
    std::vector<Word> words;
    for (const Word& word : pdf.words)
        if (word.page == page) words.push_back(word);
    return Joined(words);
}

struct TitleRow {
    const char* name;
    std::string title;  // as a recording holds it (Windows-1252)
    QString printed;    // the title on paper, whole; or its beginning when cut
    bool printedCut;    // on the page, cut with "..."
    QString fileName;   // the offered name without ".pdf", whole; or its beginning when cut
    bool fileNameCut;
};

std::vector<TitleRow> Titles()
{
    using namespace std::string_literals;
    const QString euros(81, QChar(0x20AC));  // 243 of the 245 bytes a name keeps before " (999).pdf"
    return {
        {"short", "Versuch 7", QStringLiteral("Versuch 7"), false, QStringLiteral("Versuch 7"), false},
        {"305 characters", LongTitle(305), QStringLiteral("Dauerlauf Prototyp B Prüfstand 3"), true,
         QStringLiteral("Dauerlauf Prototyp B Prüfstand 3 Kaltstart bei -20 °C Fahrt 12"), true},
        {"line breaks and other control characters", "Lauf 3\r\nPr\xfc\x66stand\t2\x01\x7f Ende",
         QStringLiteral("Lauf 3 Prüfstand 2 Ende"), false, QStringLiteral("Lauf 3 Prüfstand 2 Ende"), false},
        {"every character a file name refuses", "a/b\\c:d*e?f\"g<h>i|j\0k"s,
         QStringLiteral("a/b\\c:d*e?f\"g<h>i|j k"), false, QStringLiteral("a_b_c:d*e?f\"g<h>i|j k"), false},
        {"only control characters", "\r\n\t", QString(), false, QStringLiteral("Kalmoran"), false},
        {"200 euro signs (600 bytes of UTF-8)", std::string(200, '\x80'), QString(40, QChar(0x20AC)), true,
         euros, false},
        {"a hidden file's dot", ".versteckt", QStringLiteral(".versteckt"), false,
         QStringLiteral("Kalmoran.versteckt"), false},
    };
}

// The offered name is made of the title (after an earlier print of the same title, with " (2)" ...).
void ExpectOfferedName(const QString& offered, const TitleRow& row)
{
    const QString name = QFileInfo(offered).completeBaseName();
    const QRegularExpression pattern(QStringLiteral("^") + QRegularExpression::escape(row.fileName) +
                                     (row.fileNameCut ? QStringLiteral(".*") : QString()) +
                                     QStringLiteral("( \\([0-9]+\\))?$"));
    EXPECT_TRUE(pattern.match(name).hasMatch()) << name.toStdString();
}

TEST_F(PrintRoads, EveryRoadOffersANewCleanNameAndPrintsTheTitleOnOneLine)
{
    if (HasPrinters()) GTEST_SKIP() << "this machine has printers";
    const QString home = QString::fromStdString(m_home);
    for (const Road road : {Road::Page, Road::Preview, Road::Report}) {
        for (const TitleRow& row : Titles()) {
            SCOPED_TRACE(std::string(RoadName(road)) + ", title: " + row.name);
            SetTitle(row.title);
            const Printed printed = Print(road, QStringLiteral("&[Titel]"), QStringLiteral("Seite &[Seite]"));
            ExpectCleanNewName(printed.offered, printed.existed, home);
            ExpectOfferedName(printed.offered, row);
            if (!QFileInfo::exists(printed.offered)) {
                ADD_FAILURE() << "nothing printed";
                continue;
            }
            ExpectReadableWords(printed.pdf);
            const QString text = PageText(printed.pdf, 0);
            for (const QChar c : text) EXPECT_NE(c.category(), QChar::Other_Control) << int(c.unicode());
            if (!row.printed.isEmpty()) {
                const qsizetype at = text.indexOf(row.printed);
                EXPECT_GE(at, 0) << text.toStdString();
                EXPECT_EQ(text.indexOf(QStringLiteral("..."), at) >= 0, row.printedCut) << text.toStdString();
            }
        }
    }
    // The same recording again on every road: the first print's file is never offered.
    SetTitle("Versuch 7");
    for (const Road road : {Road::Page, Road::Preview, Road::Report}) {
        SCOPED_TRACE(RoadName(road));
        const Printed printed = Print(road);
        ExpectCleanNewName(printed.offered, printed.existed, home);
        EXPECT_TRUE(QFileInfo(printed.offered).fileName().startsWith(QStringLiteral("Versuch 7 (")))
            << printed.offered.toStdString();
    }
}

// One part of a header or footer line as the reader sees it: whole, or its beginning cut with "...".
struct Part {
    const char* text;
    bool cut;
};

struct LineRow {
    const char* name;
    std::string title;        // the recording's title, Windows-1252
    std::string line;         // the template, typed into both the top and the bottom line
    std::vector<Part> parts;  // what the line shows, left to right
    const char* edges;        // "L": the line begins at the left margin, "R": it ends at the right one
    std::vector<std::pair<std::string, std::string>> variables = {};  // of the recording: name, text
};

TEST_F(PrintRoads, ReportLinesShareTheWidthWithoutOneWordOverAnother)
{
    if (HasPrinters()) GTEST_SKIP() << "this machine has printers";
    const std::string title = LongTitle(305);
    const std::string sentence =
        "Messung am Pruefstand 4 mit allen Kanaelen der Motorsteuerung und der Abgasanlage, "
        "aufgezeichnet im Dauerlauf ueber zweihundert Stunden";
    const std::string longText = sentence + " " + sentence;  // wider than the line
    const Part longTitle{"Dauerlauf Prototyp", true};
    const Part cutText{"Messung am", true};
    const Part links{"Links", false}, mitte{"Mitte", false}, rechts{"Rechts", false};
    const LineRow rows[] = {
        {"every part empty", "Versuch 7", ";;", {}, ""},
        {"three short parts", "Versuch 7", "Links;Mitte;Rechts", {links, mitte, rechts}, "LR"},
        {"a long title on the right", title, "Links;Mitte;&[Titel]", {links, mitte, longTitle}, "LR"},
        {"a long title on the left", title, "&[Titel];Mitte;Rechts", {longTitle, mitte, rechts}, "LR"},
        {"a long title in the centre", title, ";&[Titel];", {longTitle}, ""},
        {"a long title alone on the right", title, ";;&[Titel]", {longTitle}, "R"},
        {"a long title alone", title, "&[Titel]", {longTitle}, "L"},
        {"the long title three times",
         title,
         "&[Titel];&[Titel];&[Titel]",
         {longTitle, longTitle, longTitle},
         "LR"},
        {"a long title and the page number",
         title,
         "&[Titel];;Seite &[Seite] von &[Seiten]",
         {longTitle, {"Seite 1 von 1", false}},
         "LR"},
        {"three parts longer than the line",
         "Versuch 7",
         longText + ";" + longText + ";" + longText,
         {cutText, cutText, cutText},
         "LR"},
        {"a left part longer than the line",
         "Versuch 7",
         longText + ";Mitte;Rechts",
         {cutText, mitte, rechts},
         "LR"},
        {"a title with line breaks",
         "Lauf 3\r\nPr\xfc\x66stand\t2",
         "Links;Mitte;&[Titel]",
         {links, mitte, {"Lauf 3 Prüfstand 2", false}},
         "LR"},
        {"euro signs",
         std::string(66, '\x80'),
         "&[Titel];Mitte;&[Titel]",
         {{"\u20ac\u20ac", true}, mitte, {"\u20ac\u20ac", true}},
         "LR"},
        // What the recording holds stays in the part its placeholder stands in: its semicolons split
        // nothing, and its "&[", "]", quotes and line breaks are text.
        {"a title holding a semicolon",
         "Versuch 7; Lauf 2",
         "&[Titel];;Rechts",
         {{"Versuch 7; Lauf 2", false}, rechts},
         "LR"},
        {"a title of semicolons in the centre",
         ";;Lauf;2;",
         "Links;&[Titel];Rechts",
         {links, {";;Lauf;2;", false}, rechts},
         "LR"},
        {"a title holding placeholders, brackets and quotes",
         "Lauf &[Seite] [\"A\"] &[Titel];",
         "&[Titel];&[Seite];Rechts",
         {{"Lauf &[Seite] [\"A\"] &[Titel];", false}, {"1", false}, rechts},
         "LR"},
        {"a variable holding a semicolon, quotes and slashes",
         "Versuch 7",
         "&[Auftrag];Mitte;Rechts",
         {{"#4711; \"A\" // B", false}, mitte, rechts},
         "LR",
         {{"Auftrag", "#4711; \"A\" // B"}}},
        {"a variable holding line breaks and semicolons",
         "Versuch 7",
         "Links;&[Bemerkung];Rechts",
         {links, {"erste Zeile; zweite;Zeile", false}, rechts},
         "LR",
         {{"Bemerkung", "erste Zeile;\r\nzweite;Zeile"}}},
        // A placeholder's name holding a ';' is one placeholder: of a variable of that name, or left as
        // written when there is none.
        {"placeholders whose names hold a semicolon",
         "Versuch 7",
         "&[Titel];&[Nr;1];&[Zeilen;2]",
         {{"Versuch 7", false}, {"42", false}, {"&[Zeilen;2]", false}},
         "LR",
         {{"Nr;1", "42"}}},
        {"a variable holding a bracket and an ampersand",
         "Versuch 7",
         ";;&[Pruefer] &[Titel]",
         {{"M\u00fcller & S\u00f6hne] [x] Versuch 7", false}},
         "R",
         {{"Pruefer", "M\xfcller & S\xf6hne] [x]"}}},
    };
    for (const LineRow& row : rows) {
        SCOPED_TRACE(row.name);
        for (const auto& [name, text] : row.variables)
            m_doc->GetRecord().GetVariables().SetString(CTVRString(std::string_view(name)),
                                                        CTVRString(std::string_view(text)));
        SetTitle(row.title);
        const Printed printed =
            Print(Road::Report, QString::fromStdString(row.line), QString::fromStdString(row.line));
        ASSERT_TRUE(QFileInfo::exists(printed.offered)) << "nothing printed";
        ExpectReadableWords(printed.pdf);
        ASSERT_EQ(printed.pdf.pages.size(), 1u);
        if (row.parts.empty()) continue;
        // The report's margins (20 mm left, 10 mm right) inside the printer's page.
        const QRectF page = m_view->Printer().pageRect(QPrinter::Point);
        const double left = page.left() + 20.0 * 72.0 / 25.4;
        const double right = page.right() - 10.0 * 72.0 / 25.4;
        QStringList pattern;
        for (const Part& part : row.parts) {
            const QString text = QString::fromUtf8(part.text);
            pattern << QRegularExpression::escape(text) +
                           (part.cut ? QStringLiteral(".*?\\.\\.\\.") : QString());
        }
        const QRegularExpression expected(QStringLiteral("^") + pattern.join(QLatin1Char(' ')) +
                                          QStringLiteral("$"));
        for (const bool top : {true, false}) {
            SCOPED_TRACE(top ? "top line" : "bottom line");
            const std::vector<Word> line = EdgeLine(printed.pdf, 0, top);
            ASSERT_FALSE(line.empty());
            const QString text = Joined(line);
            EXPECT_TRUE(expected.match(text).hasMatch()) << text.toStdString();
            if (std::string_view(row.edges).find('L') != std::string_view::npos) {
                EXPECT_NEAR(line.front().xMin, left, 1.0) << text.toStdString();
            }
            if (std::string_view(row.edges).find('R') != std::string_view::npos) {
                EXPECT_NEAR(line.back().xMax, right, 1.0) << text.toStdString();
            }
            EXPECT_GE(line.front().xMin, left - 1.0);
            EXPECT_LE(line.back().xMax, right + 1.0);
        }
    }
}

// The report's preview shows every page as it is printed: each page of the preview, painted as the preview
// dialog paints it, holds the ink of the same page of the printed PDF, in both languages, for recordings
// whose pages draw under clip rectangles of their own (event texts, a legend in every pane, text markers)
// and for a long report of many channels.
TEST_F(PrintRoads, EveryPageOfTheReportsPreviewShowsWhatItsPdfPrints)
{
    if (HasPrinters()) GTEST_SKIP() << "this machine has printers";
    constexpr int kDpi = 60;
    SetTitle("Pr\xfc\x66stand 4 Lauf 2");
    CTVRRecord& record = m_doc->GetRecord();
    CTVRChannelList& channels = record.GetChannels();
    auto add = [&channels](const char* name, const char* unit) -> CTVRChannel& {
        CTVRChannel& channel = *channels.GetAt(static_cast<std::uint32_t>(channels.AddNew()));
        channel.m_name = name;
        channel.m_unit = unit;
        return channel;
    };
    // Events of a test run: a few instants with their numbers.
    CTVRChannel& events = add("Ereignis", "");
    for (const double x : {0.8, 2.3, 4.1, 6.6, 9.2, 11.5, 14.0, 17.3, 19.1})
        events.AppendXY(x, std::floor(x));
    CTVRChannel& temperature = add("Temperatur", "\xb0\x43");
    temperature.m_dx = 0.1;
    for (int i = 0; i < 200; ++i) temperature.AppendValue(20.0 + 0.05 * i, false, 1);
    m_view->ShowDocument();
    CTVRCurveWnd& curves = m_view->GetRecordWnd().GetCurvesWindow();

    struct Row {
        const char* name;
        std::function<void()> prepare;  // what the user set up in the curves window
        const char* rangePerPage;       // of the 20 s recording
        std::size_t pages;
    };
    const Row rows[] = {
        {"event texts", [&] { curves.FindPlotByName("Ereignis")->SetPlotStyle(6, true); }, "5", 4},
        {"a legend in every pane", [&] { curves.SetLegendStyle(2, true); }, "5", 4},
        {"text markers",
         [&] {
             CTVRPlot* plot = curves.FindPlotByName("Drehzahl");
             for (const double x : {1.5, 6.0, 12.5, 18.0}) {
                 CTVRMarker* marker = plot->AddMarker();
                 marker->SetText("Schaltpunkt");
                 marker->SetPosition(x);
             }
         },
         "5", 4},
        {"24 channels on 20 pages",
         [&] {
             for (int c = 0; c < 21; ++c) {
                 CTVRChannel& channel = add(("Kanal " + std::to_string(c + 1)).c_str(), "V");
                 channel.m_dx = 0.02;
                 for (int i = 0; i < 1000; ++i) channel.AppendValue(std::sin(i * 0.02 * (c + 1)), false, 1);
             }
             m_view->ShowDocument();
         },
         "1", 20},
    };
    m_keepTemplates = true;
    m_previewDpi = kDpi;
    const QString folder = QString::fromStdString(m_tmp.Path() + "/raster");
    for (const Row& row : rows) {
        row.prepare();
        for (const std::int32_t language : {0, 1}) {
            SCOPED_TRACE(std::string(row.name) + (language == 0 ? ", German" : ", English"));
            m_app.m_language = language;
            m_view->GetRecordWnd().SetLanguage(language);
            m_previewPages.clear();
            const Printed printed =
                Print(Road::Report, QString(), QString(), QString::fromLatin1(row.rangePerPage));
            ASSERT_TRUE(QFileInfo::exists(printed.offered)) << "nothing printed";
            const std::vector<QImage> pdf =
                PdfPages(printed.offered, {QStringLiteral("-r"), QString::number(kDpi)}, folder);
            ASSERT_EQ(pdf.size(), row.pages) << "pdftoppm (scripts/install-deps.sh) read no pages";
            ASSERT_EQ(m_previewPages.size(), row.pages);
            for (std::size_t page = 0; page < pdf.size(); ++page) {
                const QString difference = InkDifference(m_previewPages[page], pdf[page], kDpi);
                EXPECT_TRUE(difference.isEmpty()) << "page " << page + 1 << ": " << difference.toStdString();
            }
        }
    }
}

// The folder of the last print, whichever road made it, is where every road offers the next file; a print
// from the preview after a direct print offers a new name there, never the direct print's file.
TEST_F(PrintRoads, EveryRoadOffersItsFileInTheLastPrintsFolder)
{
    if (HasPrinters()) GTEST_SKIP() << "this machine has printers";
    SetTitle("Versuch 7");
    const QString first = QString::fromStdString(m_tmp.Path() + "/erste");
    const QString second = QString::fromStdString(m_tmp.Path() + "/zweite");
    QDir().mkpath(first);
    QDir().mkpath(second);
    QString offered;
    bool existed = false;
    QString choice;  // the file the user picks in the dialog; empty keeps the offered one
    auto offer = [&](QPrinter& printer) {
        offered = printer.outputFileName();
        existed = QFileInfo::exists(offered);
        if (!choice.isEmpty()) printer.setOutputFileName(choice);
    };
    m_ui.printDialogAnswer = true;
    m_ui.onPrintDialog = offer;
    m_ui.onPreview = [&](QPrinter& printer, const std::function<void(QPrinter*)>& paint) {
        offer(printer);
        paint(&printer);
    };
    m_ui.onDialog = [](QDialog& dialog) {
        dialog.show();
        dialog.accept();
        return dialog.result();
    };
    struct Step {
        const char* name;
        Road road;
        QString choice;
        QString offered;
    };
    const Step steps[] = {
        {"the page, into a folder the user picks", Road::Page, first + QStringLiteral("/Blatt.pdf"),
         QString::fromStdString(m_home) + QStringLiteral("/Versuch 7.pdf")},
        {"the preview offers that folder; the user picks another", Road::Preview,
         second + QStringLiteral("/Vorschau.pdf"), first + QStringLiteral("/Versuch 7.pdf")},
        {"the page offers the preview's folder", Road::Page, QString(),
         second + QStringLiteral("/Versuch 7.pdf")},
        {"the preview after that print offers a new name", Road::Preview, QString(),
         second + QStringLiteral("/Versuch 7 (2).pdf")},
        {"the report after them", Road::Report, QString(), second + QStringLiteral("/Versuch 7 (3).pdf")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        choice = step.choice;
        offered.clear();
        Take(step.road);
        EXPECT_EQ(offered.toStdString(), step.offered.toStdString());
        EXPECT_FALSE(existed);
        const QString printed = step.choice.isEmpty() ? step.offered : step.choice;
        EXPECT_TRUE(QFileInfo::exists(printed)) << printed.toStdString();
    }
    EXPECT_TRUE(m_ui.boxes.empty());
}

// A report never has more than 1000 pages. A range that needs more is cut at the last page, and the user
// is told so, in the program's language, before the preview shows the pages; a range of exactly 1000
// pages is no cut and tells nothing.
TEST_F(PrintRoads, AReportCutAtThePageLimitSaysSoBeforeItsPreview)
{
    SetTitle("Versuch 7");
    // The recording's X runs from 0 to 19.99 s.
    struct Row {
        const char* name;
        std::int32_t language;
        const char* rangePerPage;
        int pages;
        bool told;
    };
    const Row rows[] = {
        {"0.01 s per page: 1999 pages, German", 0, "0.01", 1000, true},
        {"0.01 s per page: 1999 pages, English", 1, "0.01", 1000, true},
        {"0.019 s per page: 1053 pages", 0, "0.019", 1000, true},
        {"0.02 s per page: exactly 1000 pages", 1, "0.02", 1000, false},
        {"1 s per page: 20 pages", 0, "1", 20, false},
    };
    const CTVRString german = m_app.LoadString(CKalmoranView::kReportPagesCutText);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_app.m_language = row.language;
        m_ui.boxes.clear();
        bool previewed = false;
        std::size_t boxesBeforePreview = 0;
        QString shownCount;
        m_ui.onDialog = [&](QDialog& dialog) {
            auto& report = dynamic_cast<CReportDlg&>(dialog);
            report.show();
            Type(report.Controls().GetAs<QLineEdit>(1176), QString::fromLatin1(row.rangePerPage));
            shownCount = report.Controls().GetAs<QLineEdit>(1178)->text();
            report.accept();
            return report.result();
        };
        m_ui.onPreview = [&](QPrinter&, const std::function<void(QPrinter*)>&) {
            previewed = true;
            boxesBeforePreview = m_ui.boxes.size();
        };
        CReportSettings settings;
        m_view->PrintReport(settings);
        EXPECT_TRUE(previewed);
        EXPECT_EQ(shownCount, QString::number(row.pages));
        EXPECT_EQ(m_view->GetPrintPageCount(), row.pages);
        ASSERT_EQ(m_ui.boxes.size(), row.told ? 1u : 0u);
        if (!row.told) continue;
        EXPECT_EQ(boxesBeforePreview, 1u) << "told only after the preview";
        const std::string expected(m_app.LoadString(CKalmoranView::kReportPagesCutText).View());
        EXPECT_EQ(m_ui.boxes[0].text, expected);
        EXPECT_EQ(m_ui.boxes[0].type, tvr::app::MB_OK | tvr::app::MB_ICONWARNING);
        EXPECT_NE(expected.find("1000"), std::string::npos) << expected;
        if (row.language == 1) {
            EXPECT_NE(expected, std::string(german.View())) << "not translated";
        }

        // The same report printed again (Ctrl+P prints with the view's settings) says so again.
        m_ui.boxes.clear();
        m_ui.printDialogAnswer = false;
        std::size_t boxesBeforeDialog = 0;
        m_ui.onPrintDialog = [&](QPrinter&) { boxesBeforeDialog = m_ui.boxes.size(); };
        m_view->PrintWithSettings(m_view->GetPrintSettings(), false);
        EXPECT_EQ(boxesBeforeDialog, 1u);
        ASSERT_EQ(m_ui.boxes.size(), 1u);
        EXPECT_EQ(m_ui.boxes[0].text, expected);
    }
}

// A recording on a date and time axis across midnight and the new year: the X axis on paper names both
// days as the window does, on the page and on the report, in the language of the page; and every other word
// of a German page is German.
TEST_F(PrintRoads, ADateAxisAcrossTheNewYearNamesBothDaysOnPaper)
{
    if (HasPrinters()) GTEST_SKIP() << "this machine has printers";
    const std::string file = m_tmp.Path() + "/Silvester.kmd";
    std::ofstream(file, std::ios::binary) << tvr::zoo::Find("new-year-absolute-time")->make();
    ASSERT_TRUE(m_doc->OnOpenDocument(CTVRString(file.c_str())));
    // The view of this test stands alone: it is shown the document as the program's frame shows it.
    m_view->ShowDocument();
    CTVRDisplaySettings settings;
    m_doc->GetRecord().GetDisplaySettings(settings);
    m_view->SetDisplaySettings(settings);
    CTVRCurveWnd& curves = m_view->GetRecordWnd().GetCurvesWindow();
    ASSERT_EQ(curves.GetXAxis()->Type, CTVRXAxis::kTypeAbsoluteTime);
    struct Row {
        std::int32_t language;
        QString both;  // the X axis' date label, as the window writes it
    };
    const Row rows[] = {{0, QStringLiteral("31.12.2023 - 1.1.2024")},
                        {1, QStringLiteral("12/31/2023 - 1/1/2024")}};
    for (const Row& row : rows) {
        m_app.m_language = row.language;
        m_view->GetRecordWnd().SetLanguage(row.language);
        curves.Refresh();
        ASSERT_EQ(QString::fromLatin1(curves.GetXAxis()->GetUnitLabel().View()), row.both);
        for (const Road road : {Road::Page, Road::Preview, Road::Report}) {
            SCOPED_TRACE(std::string(RoadName(road)) + (row.language == 0 ? ", German" : ", English"));
            const Printed printed = Print(road);
            ASSERT_TRUE(QFileInfo::exists(printed.offered)) << "nothing printed";
            ExpectReadableWords(printed.pdf);
            const QString text = PageText(printed.pdf, 0);
            EXPECT_TRUE(text.contains(row.both)) << text.toStdString();
        }
    }
}

// Recordings as users bring them on paper: meters and bars, names of 255 characters with units beyond
// ASCII, a value of 1e150, a state display and a date axis across the new year. Each page of the report's
// preview holds the ink of the same page of the printed PDF, in German and in English.
TEST_F(PrintRoads, TheZoosReportsPreviewShowsWhatItsPdfPrints)
{
    if (HasPrinters()) GTEST_SKIP() << "this machine has printers";
    constexpr int kDpi = 60;
    const QString folder = QString::fromStdString(m_tmp.Path() + "/raster");
    m_keepTemplates = true;
    m_previewDpi = kDpi;
    for (const char* name : {"meters-four-panes", "bar-display-curve-style", "long-names-units",
                             "sound-outlier-1e150", "state-style18-event-style6", "new-year-absolute-time"}) {
        const std::string file = m_tmp.Path() + "/" + name + ".kmd";
        std::ofstream(file, std::ios::binary) << tvr::zoo::Find(name)->make();
        ASSERT_TRUE(m_doc->OnOpenDocument(CTVRString(file.c_str())));
        m_view->ShowDocument();
        CTVRDisplaySettings settings;
        m_doc->GetRecord().GetDisplaySettings(settings);
        m_view->SetDisplaySettings(settings);
        for (const std::int32_t language : {0, 1}) {
            SCOPED_TRACE(std::string(name) + (language == 0 ? ", German" : ", English"));
            m_app.m_language = language;
            m_view->GetRecordWnd().SetLanguage(language);
            m_previewPages.clear();
            const Printed printed = Print(Road::Report, QString(), QString(), QStringLiteral("20"));
            ASSERT_TRUE(QFileInfo::exists(printed.offered)) << "nothing printed";
            // Events 50 ms apart write their texts over each other wherever they are drawn; the legend's
            // names of 255 characters end at its edge, which pdftotext does not see.
            const std::string_view recording(name);
            if (recording != "state-style18-event-style6" && recording != "long-names-units")
                ExpectReadableWords(printed.pdf);
            const std::vector<QImage> pdf =
                PdfPages(printed.offered, {QStringLiteral("-r"), QString::number(kDpi)}, folder);
            ASSERT_EQ(pdf.size(), 1u) << "pdftoppm (scripts/install-deps.sh) read no pages";
            ASSERT_EQ(m_previewPages.size(), pdf.size());
            const QString difference = InkDifference(m_previewPages[0], pdf[0], kDpi);
            EXPECT_TRUE(difference.isEmpty()) << difference.toStdString();
            // Nothing is printed in the report's right margin (10 mm inside the printer's page).
            const double right =
                (m_view->Printer().pageRect(QPrinter::Point).right() - 10.0 * 72.0 / 25.4) * kDpi / 72.0;
            int inkInMargin = 0;
            for (int y = 0; y < pdf[0].height(); ++y)
                for (int x = static_cast<int>(std::ceil(right)) + 1; x < pdf[0].width(); ++x) {
                    const QRgb p = pdf[0].pixel(x, y);
                    inkInMargin += std::min({qRed(p), qGreen(p), qBlue(p)}) < 150 ? 1 : 0;
                }
            EXPECT_EQ(inkInMargin, 0) << "pixels of ink right of " << right;
        }
    }
}

// The preview's own Print button opens the toolkit's print dialog: the file it offers is the new one, in
// the folder of the last print, not "print.pdf" or the last print's file.
TEST_F(PrintRoads, ThePreviewsPrintDialogOffersTheNewFile)
{
    if (HasPrinters()) GTEST_SKIP() << "this machine has printers";
    SetTitle("Versuch 7");
    const QString folder = QString::fromStdString(m_tmp.Path() + "/drucke");
    QDir().mkpath(folder);
    // A direct print into that folder first.
    m_ui.printDialogAnswer = true;
    m_ui.onPrintDialog = [&](QPrinter& printer) {
        printer.setOutputFileName(folder + QStringLiteral("/Versuch 7.pdf"));
    };
    m_view->PrintWithSettings(SinglePage(), false);
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Versuch 7.pdf")));

    tvr::app::CQtUiServices real(m_view.get());
    m_app.SetUiServices(&real);
    QString offered;
    bool previewSeen = false;
    QTimer timer;
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // A dialog that does not answer as expected is closed rather than waited for.
        if (++ticks > 500 && modal != nullptr) {
            modal->close();
            return;
        }
        if (auto* print = qobject_cast<QPrintDialog*>(modal)) {
            if (auto* name = print->findChild<QLineEdit*>(QStringLiteral("filename"))) offered = name->text();
            print->reject();
        } else if (auto* preview = dynamic_cast<tvr::platform::PrintPreview*>(modal)) {
            if (previewSeen) {
                preview->reject();
                return;
            }
            previewSeen = true;
            for (QAction* action : preview->findChildren<QAction*>())
                if (action->text() == QStringLiteral("Print") ||
                    action->text() == QStringLiteral("Drucken")) {
                    // Later, from the event loop: the print dialog it opens runs a loop of its own.
                    QTimer::singleShot(0, action, &QAction::trigger);
                    return;
                }
        }
    });
    timer.start(20);
    m_app.m_language = 1;
    m_view->PrintWithSettings(SinglePage(), true);
    m_app.SetUiServices(&m_ui);
    EXPECT_TRUE(previewSeen);
    EXPECT_EQ(offered.toStdString(), (folder + QStringLiteral("/Versuch 7 (2).pdf")).toStdString());
}

}  // namespace
