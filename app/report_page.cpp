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
#include <cstdint>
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

// A part cut to `room` pixels: whole when it fits, else ended by "...", and nothing at all when not even
// "..." fits (a lone "..." would stand over the neighbouring part).
CTVRString FitPart(HDC dc, const CTVRString& text, std::int32_t room)
{
    if (room <= 0 || text.IsEmpty()) return CTVRString();
    CTVRString shown = FitTextToWidth(dc, text, room);
    if (dc->GetTextExtent(shown.View()).width() > room) return CTVRString();
    return shown;
}

}  // namespace

ReportLineShare ShareReportLine(std::int32_t width, std::int32_t gap, std::int32_t left, std::int32_t centre,
                                std::int32_t right)
{
    width = std::max(width, 0);
    gap = std::max(gap, 0);
    left = std::max(left, 0);
    centre = std::max(centre, 0);
    right = std::max(right, 0);
    ReportLineShare share;
    if (centre == 0) {
        // Left and right share the whole line: a part that needs less than half keeps its width and the
        // other takes the rest; two long parts take half each.
        const std::int32_t between = left > 0 && right > 0 ? gap : 0;
        const std::int32_t room = std::max(width - between, 0);
        if (static_cast<std::int64_t>(left) + right <= room) {
            share.left = left;
            share.right = right;
        } else if (left <= room / 2) {
            share.left = left;
            share.right = room - left;
        } else if (right <= room / 2) {
            share.right = right;
            share.left = room - right;
        } else {
            share.left = room / 2;
            share.right = room - room / 2;
        }
        return share;
    }
    // The centre part stays centred, so it takes half its width from each half of the line; the left part
    // shares the left half with it and the right part the right half. All three grow together up to a
    // common width t (a part that needs less stops at its own width) until a half is full: the parts of
    // that half are cut there, and the other half's outer part takes whatever its half still holds.
    const std::int64_t halfLeft = width / 2;
    const std::int64_t halfRight = width - width / 2;
    const std::int64_t gapLeft = left > 0 ? gap : 0;
    const std::int64_t gapRight = right > 0 ? gap : 0;
    auto fits = [&](std::int64_t t) {
        const std::int64_t c = (std::min<std::int64_t>(centre, t) + 1) / 2;
        return std::min<std::int64_t>(left, t) + gapLeft + c <= halfLeft &&
               std::min<std::int64_t>(right, t) + gapRight + c <= halfRight;
    };
    std::int64_t low = 0;
    std::int64_t high = std::max({left, centre, right});
    if (!fits(0)) return share;  // not even the gaps fit: nothing is drawn
    while (low < high) {
        const std::int64_t t = (low + high + 1) / 2;
        if (fits(t)) {
            low = t;
        } else {
            high = t - 1;
        }
    }
    share.centre = static_cast<std::int32_t>(std::min<std::int64_t>(centre, low));
    const std::int64_t c = (share.centre + 1) / 2;
    share.left = static_cast<std::int32_t>(std::clamp<std::int64_t>(halfLeft - gapLeft - c, 0, left));
    share.right = static_cast<std::int32_t>(std::clamp<std::int64_t>(halfRight - gapRight - c, 0, right));
    return share;
}

namespace {

void DrawParts(HDC dc, const CTVRRect& rect, std::int32_t y, const CTVRString& line,
               const ReportFields& fields, const CTVRVariables* variables)
{
    // The template is split before its placeholders are filled in: a ';' in the title or in a variable's
    // text is part of that text, not the end of a part.
    ReportTemplateParts parts = SplitReportTemplate(line);
    for (CTVRString* part : {&parts.left, &parts.centre, &parts.right})
        *part = OneLineText(ExpandReportTemplate(*part, fields, variables));
    // Parts never overlap, whatever their lengths: each keeps its width when the line holds all three,
    // otherwise ShareReportLine cuts them to rooms that keep a gap of two blanks between them.
    const std::int32_t gap = std::max(1, dc->GetTextExtent(std::string_view("  ")).width());
    auto widthOf = [dc](const CTVRString& part) {
        return part.IsEmpty() ? 0 : std::max(1, dc->GetTextExtent(part.View()).width());
    };
    const std::int32_t width = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(rect.right) - rect.left, 0, INT32_MAX));
    const ReportLineShare share =
        ShareReportLine(width, gap, widthOf(parts.left), widthOf(parts.centre), widthOf(parts.right));
    const std::int32_t centre = static_cast<std::int32_t>(rect.left + static_cast<std::int64_t>(width) / 2);
    const CTVRString left = FitPart(dc, parts.left, share.left);
    const CTVRString middle = FitPart(dc, parts.centre, share.centre);
    const CTVRString right = FitPart(dc, parts.right, share.right);
    if (!left.IsEmpty()) {
        dc->SetTextAlign(TA_LEFT | TA_TOP);
        dc->TextOut(rect.left, y, left.View());
    }
    if (!middle.IsEmpty()) {
        dc->SetTextAlign(TA_CENTER | TA_TOP);
        dc->TextOut(centre, y, middle.View());
    }
    if (!right.IsEmpty()) {
        dc->SetTextAlign(TA_RIGHT | TA_TOP);
        dc->TextOut(rect.right, y, right.View());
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

CTVRString ReportHeaderToKeep(const CTVRString& text)
{
    return text == DefaultReportHeader(0) || text == DefaultReportHeader(1) ? CTVRString() : text;
}

CTVRString ReportFooterToKeep(const CTVRString& text)
{
    return text == DefaultReportFooter(0) || text == DefaultReportFooter(1) ? CTVRString() : text;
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
    if (!header.IsEmpty()) DrawParts(dc, rect, rect.top, header, fields, variables);
    if (!footer.IsEmpty()) DrawParts(dc, rect, rect.bottom, footer, fields, variables);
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
