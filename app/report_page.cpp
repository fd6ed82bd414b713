#include "app/report_page.h"

#include "app/report_text.h"
#include "controls/draw_context.h"
#include "curvewnd/curve_pane.h"
#include "curvewnd/curve_wnd.h"
#include "curvewnd/plot.h"
#include "foundation/font.h"
#include "foundation/tools.h"
#include "model/record.h"
#include "platform/locale_text.h"
#include "platform/qt/device_context.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tvr::app {

namespace {

constexpr double kBandMm = 10.0;

// A margin in device pixels: not negative, not NaN, at most `limit` (half the page).
std::int32_t MarginPixels(double millimetres, double pxPerMm, std::int32_t limit)
{
    const double pixels = millimetres * pxPerMm;
    if (!(pixels > 0.0)) return 0;
    return std::min(SaturatingIntegerPart(pixels), std::max(limit, 0));
}

std::int32_t BandPixels(double pxPerMm)
{
    const double pixels = kBandMm * pxPerMm;
    return pixels > 0.0 ? SaturatingIntegerPart(pixels) : 0;
}

// A context that reports the screen's density, the reference fonts are scaled from.
std::unique_ptr<tvr::platform::DeviceContext> ScreenReference(const CTVRCurveWnd* live, QImage& image)
{
    const std::int32_t dpiX = live != nullptr ? live->GetScreenDpiX() : 96;
    const std::int32_t dpiY = live != nullptr ? live->GetScreenDpiY() : 96;
    image = QImage(1, 1, QImage::Format_RGB32);
    image.setDotsPerMeterX(static_cast<int>(std::lround((dpiX > 0 ? dpiX : 96) / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround((dpiY > 0 ? dpiY : 96) / 0.0254)));
    return std::make_unique<tvr::platform::DeviceContext>(&image);
}

ReportFields FieldsOf(const ReportPageJob& job, std::int32_t page, std::int32_t pageCount)
{
    ReportFields fields;
    fields.page = page;
    fields.pages = pageCount;
    if (job.record == nullptr) return fields;
    fields.title = job.record->GetTitle();
    // The page's own locale: the program's time locale stays as the user set it.
    const auto locale =
        job.language == 0 ? tvr::platform::TimeLocale::German : tvr::platform::TimeLocale::English;
    const std::tm start = job.record->GetStartTime().GetTm();
    fields.date = CTVRString(std::string_view(tvr::platform::FormatTimeText(start, "%d. %B %Y", locale)));
    fields.time = CTVRString(std::string_view(tvr::platform::FormatTimeText(start, "%H:%M:%S", locale)));
    return fields;
}

void DrawParts(HDC dc, const CTVRRect& rect, std::int32_t y, const CTVRString& text)
{
    const ReportTemplateParts parts = SplitReportTemplate(text);
    // The parts share one line: the right part stands whole, the centre part keeps clear of it, and the
    // left part ends before the next part begins. A long title ran over the date and off the page.
    const std::int32_t gap = std::max(1, dc->GetTextExtent(std::string_view("  ")).width());
    const std::int32_t centre =
        static_cast<std::int32_t>((static_cast<std::int64_t>(rect.left) + rect.right) / 2);
    std::int32_t rightStart = rect.right;
    if (!parts.right.IsEmpty()) {
        const CTVRString right = FitTextToWidth(dc, parts.right, rect.right - rect.left);
        rightStart = rect.right - dc->GetTextExtent(right.View()).width();
        dc->SetTextAlign(TA_RIGHT | TA_TOP);
        dc->TextOut(rect.right, y, right.View());
    }
    std::int32_t nextStart = parts.right.IsEmpty() ? rect.right : rightStart - gap;
    if (!parts.centre.IsEmpty()) {
        const std::int32_t half = std::min(centre - rect.left, nextStart - centre);
        const CTVRString middle = FitTextToWidth(dc, parts.centre, 2 * std::max(half, 0));
        nextStart = centre - dc->GetTextExtent(middle.View()).width() / 2 - gap;
        dc->SetTextAlign(TA_CENTER | TA_TOP);
        dc->TextOut(centre, y, middle.View());
    }
    if (!parts.left.IsEmpty()) {
        const CTVRString left = FitTextToWidth(dc, parts.left, nextStart - rect.left);
        dc->SetTextAlign(TA_LEFT | TA_TOP);
        dc->TextOut(rect.left, y, left.View());
    }
}

// The live window's plots, which lend their min/max summaries to the page's plots of the same channels.
std::vector<CTVRPlot*> Lenders(const CTVRCurveWnd* live)
{
    std::vector<CTVRPlot*> lenders;
    if (live == nullptr) return lenders;
    for (std::int32_t p = 0; p < live->GetPaneCount(); ++p) {
        const CTVRCurvePane* pane = live->GetPane(p);
        for (std::int32_t i = 0; pane != nullptr && i < pane->GetPlotCount(); ++i)
            lenders.push_back(pane->GetPlot(i));
    }
    return lenders;
}

}  // namespace

CTVRString DefaultReportHeader(std::int32_t language)
{
    return language == 0 ? CTVRString("&[Titel];;&[Datum] &[Zeit]") : CTVRString("&[Title];;&[Date] &[Time]");
}

CTVRString DefaultReportFooter(std::int32_t language)
{
    return language == 0 ? CTVRString("Seite &[Seite] von &[Seiten]")
                         : CTVRString("Page &[Page] of &[Pages]");
}

void GetReportPageSlice(double from, double to, double rangePerPage, std::int32_t page, double& min,
                        double& max)
{
    const double offset = static_cast<double>(page - 1) * rangePerPage;
    if (from <= to) {
        min = from + offset;
        max = min + rangePerPage;
    } else {
        max = from - offset;
        min = max - rangePerPage;
    }
    if (min > max) std::swap(min, max);
}

void DrawReportHeaderFooter(HDC dc, const CTVRRect& rect, const ReportPageJob& job, std::int32_t page,
                            std::int32_t pageCount)
{
    const CTVRString& header = job.settings.HeaderTemplate;
    const CTVRString& footer = job.settings.FooterTemplate;
    if (dc == nullptr || (header.IsEmpty() && footer.IsEmpty())) return;
    QImage screenImage;
    const auto screen = ScreenReference(job.liveCurves, screenImage);
    CTVRFont titleFont;
    titleFont.m_Height = -14;
    titleFont.m_Weight = FW_BOLD;
    CTVRTools::ScaleToDevice(dc, screen.get(), titleFont);

    const ReportFields fields = FieldsOf(job, page, pageCount);
    const CTVRVariables* variables = job.record != nullptr ? &job.record->GetVariables() : nullptr;
    const HFONT oldFont = dc->SelectObject(titleFont.GetFont());
    const std::uint32_t oldAlign = dc->GetTextAlign();
    const std::int32_t oldMode = dc->SetBkMode(TRANSPARENT);
    if (!header.IsEmpty()) DrawParts(dc, rect, rect.top, ExpandReportTemplate(header, fields, variables));
    if (!footer.IsEmpty()) DrawParts(dc, rect, rect.bottom, ExpandReportTemplate(footer, fields, variables));
    dc->SetBkMode(oldMode);
    dc->SetTextAlign(oldAlign);
    if (oldFont) dc->SelectObject(oldFont);
}

void PrintReportPage(HDC dc, const CTVRRect& pageRectPx, double pxPerMmX, double pxPerMmY,
                     const ReportPageJob& job, std::int32_t page, std::int32_t pageCount)
{
    if (dc == nullptr) return;
    const CReportSettings& settings = job.settings;
    const CTVRRect pageRect = pageRectPx.GetNormalized();
    const std::int32_t halfWidth = pageRect.Width() / 2;
    const std::int32_t halfHeight = pageRect.Height() / 2;
    CTVRRect rect = pageRect;
    rect.left += MarginPixels(settings.MarginLeft, pxPerMmX, halfWidth);
    rect.right -= MarginPixels(settings.MarginRight, pxPerMmX, halfWidth);
    rect.top += MarginPixels(settings.MarginTop, pxPerMmY, halfHeight);
    rect.bottom -= MarginPixels(settings.MarginBottom, pxPerMmY, halfHeight);
    const std::int32_t band = BandPixels(pxPerMmY);
    if (!settings.FooterTemplate.IsEmpty()) rect.bottom -= band;

    double sliceMin = 0.0;
    double sliceMax = 0.0;
    GetReportPageSlice(settings.From, settings.To, settings.XRangePerPage, page, sliceMin, sliceMax);

    DrawReportHeaderFooter(dc, rect, job, page, pageCount);
    if (!settings.HeaderTemplate.IsEmpty()) rect.top += band;

    // A long header and footer on a small page leave no room: no picture rather than a mirrored one.
    if (rect.Width() <= 0 || rect.Height() <= 0 || job.record == nullptr) return;
    if (!std::isfinite(sliceMin) || !std::isfinite(sliceMax)) return;

    // The page's own window: it shows the record's channels in place and is never shown on screen. Its
    // plots draw from the live window's summaries for as long as the page lives, so a page reads only the
    // samples of its own slice.
    auto window = std::make_unique<CTVRCurveWnd>(job.parent);
    {
        const CTVRPlot::SummaryLending lending(Lenders(job.liveCurves));
        window->Create("Kurvenfenster", 0, CTVRRect(0, 0, 600, 600), job.parent);
        window->SetAutoRedraw(false, false);
        if (job.liveCurves != nullptr) {
            window->SetLanguage(job.liveCurves->GetLanguage(), false);
            window->SetScreenDpi(job.liveCurves->GetScreenDpiX(), job.liveCurves->GetScreenDpiY());
        }
        window->AddChannels(job.record->GetChannels());
        if (job.liveCurves != nullptr) {
            CTVRDisplaySettings live;
            job.liveCurves->GetSettings(live, false);
            window->SetSettings(live, false, false);
        }
        window->SetXRange(sliceMin, sliceMax, 1, true);
        window->SetAutoRedraw(true, false);
        window->PrintTo(dc, rect);
    }
    window->RemoveAll(true);
    window->Release();
}

}  // namespace tvr::app
