// One page of a multi-page report: the report margins, a header and a footer line built from the
// templates, and between them one slice of the X range drawn by a temporary curve window that shows the
// record's channels with the live curves window's settings. The print loop calls it once per page for
// printers, PDF files, the preview and images alike.
#pragma once

#include "app/report_settings.h"
#include "foundation/rect.h"
#include "foundation/string.h"
#include "platform/qt/gdi_types.h"

#include <cstdint>

class CTVRCurveWnd;
class CTVRRecord;
class QWidget;

namespace tvr::app {

// What every page of one report needs. The record and the live window are not owned and must outlive the
// print; the record's channels are shown in place, never copied.
struct ReportPageJob {
    QWidget* parent;           // parent of the page's temporary curve window (never shown); may be null
    CTVRRecord* record;        // the recording printed; null prints the header and footer only
    CTVRCurveWnd* liveCurves;  // settings, language and screen density come from it; may be null
    CReportSettings settings;  // range, range per page, templates, margins
    std::int32_t language;     // 0 German, 1 English: date texts of the templates
};

// Draws report page `page` (from 1) of `pageCount` into the device context. pageRectPx is the printable
// page in device pixels; pxPerMmX and pxPerMmY convert the millimetre margins and bands. Margins are
// clamped to 0 .. half the page; a curve area that ends up empty or inverted draws no picture.
void PrintReportPage(HDC dc, const CTVRRect& pageRectPx, double pxPerMmX, double pxPerMmY,
                     const ReportPageJob& job, std::int32_t page, std::int32_t pageCount);

// The X slice of page n (from 1) for the range [from, to] at `rangePerPage` per page, as min <= max: from
// <= to slices upwards from `from`, from > to slices downwards from `from`.
void GetReportPageSlice(double from, double to, double rangePerPage, std::int32_t page, double& min,
                        double& max);

// The header (at the top of `rect`) and the footer (top-aligned at its bottom) of a page, each drawn only
// when its template is not empty: expanded, split at ';' into left, centre and right parts.
void DrawReportHeaderFooter(HDC dc, const CTVRRect& rect, const ReportPageJob& job, std::int32_t page,
                            std::int32_t pageCount);

// The widths, in pixels, that the left, centre and right parts of one header or footer line get on a line
// `width` wide, for parts that need `left`, `centre` and `right` (0 for an empty part), with `gap` kept
// between neighbouring parts. When the line holds all three, each keeps what it needs. Otherwise no part
// gets more than another needs beyond its own (a short part keeps its width, long parts split the rest),
// the centre part stays centred and takes half its room from each half of the line, and the three never
// overlap. A part's share is never more than it needs; a share of 0 draws nothing.
struct ReportLineShare {
    std::int32_t left = 0;
    std::int32_t centre = 0;
    std::int32_t right = 0;
};
ReportLineShare ShareReportLine(std::int32_t width, std::int32_t gap, std::int32_t left, std::int32_t centre,
                                std::int32_t right);

// The templates a report starts with when none is stored, in the language (0 German, 1 English).
CTVRString DefaultReportHeader(std::int32_t language);
CTVRString DefaultReportFooter(std::int32_t language);
// The template as the options keep it: empty for the default of either language, so that a line the user
// left as offered follows the language of the next report; any other text as it stands.
CTVRString ReportHeaderToKeep(const CTVRString& text);
CTVRString ReportFooterToKeep(const CTVRString& text);

}  // namespace tvr::app
