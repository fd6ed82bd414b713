// The report road through the view: the report dialog played by a script, then the preview, whose pages
// are painted into a PDF at 300 dpi and read back with pdftotext.
#include "app/kalmoran_view.h"

#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/report_dlg.h"
#include "model/channel.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

// LeakSanitizer reads these suppressions, so leaks reported in libfontconfig do not fail the test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

// pdftotext comes with the project's dependencies (poppler-utils); it runs without a shell.
std::string PdfText(const QString& pdf)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty()) return "pdftotext is not installed (scripts/install-deps.sh)";
    QProcess process;
    process.start(tool, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(300000)) return "pdftotext did not finish";
    return process.readAllStandardOutput().toStdString();
}

TEST(ViewReport, TheChosenReportOpensInThePreviewWithItsPages)
{
    tvr::test::EnsureWidgetApplication();
    tvr::test::TempDir folder{"report"};
    tvr::test::ScriptedUi ui;
    CKalmoranApp app;
    app.SetUiServices(&ui);
    // English page texts, so the footers read "Page n of m".
    app.m_language = 1;
    auto document = std::make_unique<CKalmoranDoc>(app);
    auto view = std::make_unique<CKalmoranView>(app);
    view->resize(900, 600);
    view->OnDraw();
    CTVRRecord& record = document->GetRecord();
    CTVRChannel& channel =
        *record.GetChannels().GetAt(static_cast<std::uint32_t>(record.GetChannels().AddNew()));
    channel.m_name = "Sine";
    channel.m_unit = "V";
    channel.m_dx = 0.01;
    // 2000 samples at 0.01 give the X span 0 to 19.99 that the dialog splits into pages.
    for (int i = 0; i < 2000; ++i) channel.AppendValue(std::sin(i * 0.01), false, 1);
    record.SetTitle("Run 7");
    view->ShowDocument();

    // X 0 .. 19.99 at 7 per page: three pages.
    ui.onDialog = [](QDialog& dialog) {
        // dynamic_cast on a reference throws std::bad_cast if the dialog shown is not the report
        // dialog.
        auto& report = dynamic_cast<CReportDlg&>(dialog);
        report.show();
        report.Controls().GetAs<QLineEdit>(1176)->setText(QStringLiteral("7"));
        // After control 1176 is set to 7, control 1178 must show 3.
        EXPECT_EQ(report.Controls().GetAs<QLineEdit>(1178)->text(), QStringLiteral("3"));
        report.accept();
        // accept() sets the dialog's result to Accepted, and that result is the value the dialog
        // call returns.
        return report.result();
    };
    const QString pdf = QString::fromStdString(folder.Path() + "/report.pdf");
    bool previewed = false;
    // Instead of showing a preview, the hook paints the report's pages into a 300 dpi PDF that
    // pdftotext can read back.
    ui.onPreview = [&](QPrinter&, const std::function<void(QPrinter*)>& paint) {
        previewed = true;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setResolution(300);
        printer.setOutputFileName(pdf);
        paint(&printer);
    };
    CReportSettings settings;
    view->PrintReport(settings);
    ASSERT_TRUE(previewed);
    // On OK the dialog writes the page count it computed back into the caller's settings.
    EXPECT_EQ(settings.PageCount, 3);
    const std::string text = PdfText(pdf);
    for (const char* footer : {"Page 1 of 3", "Page 2 of 3", "Page 3 of 3", "Run 7"})
        EXPECT_NE(text.find(footer), std::string::npos) << footer << "\n" << text;
    EXPECT_EQ(text.find("Page 4"), std::string::npos) << text;

    // Cancel opens no preview.
    previewed = false;
    // Returning 0 plays Cancel. PrintReport then returns before it calls PrintWithSettings, so no
    // preview is asked for.
    ui.onDialog = [](QDialog&) { return 0; };
    view->PrintReport(settings);
    EXPECT_FALSE(previewed);
}

}  // namespace
