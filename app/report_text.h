// The report's header and footer texts and its page arithmetic. Templates name placeholders as "&[name]";
// the numbers come from user input and recordings, so every conversion to an integer saturates and a page
// count never runs away.
#pragma once

#include "foundation/string.h"

#include <cstdint>

class CTVRVariables;

namespace tvr::app {

// What the fixed placeholders stand for on one page.
struct ReportFields {
    std::int32_t page = 1;
    std::int32_t pages = 1;
    CTVRString title;
    CTVRString date;  // the start date as the page shows it
    CTVRString time;
};

// The most report pages one print makes.
inline constexpr std::int32_t kMaxReportPages = 1000;

// One left-to-right pass: each "&[name]" becomes its fixed field or else the text of the first visible
// variable of that name (variables may be null); inserted text is never scanned again and unknown names
// stay as written.
CTVRString ExpandReportTemplate(const CTVRString& text, const ReportFields& fields,
                                const CTVRVariables* variables);

// The text as one printed line: each run of control characters (line breaks, tabs, and the bytes that
// Windows-1252 leaves undefined) becomes one blank, so that a title holding a line break prints its
// words apart instead of glued together or as empty boxes.
CTVRString OneLineText(const CTVRString& text);

// The parts of a template split at ';': left, centre and right (missing parts are empty).
struct ReportTemplateParts {
    CTVRString left;
    CTVRString centre;
    CTVRString right;
};
ReportTemplateParts SplitReportTemplate(const CTVRString& text);

// The integer part of value, 0 for NaN, clamped into int32.
std::int32_t SaturatingIntegerPart(double value);
// The default X range per page for a data width: width / 10, else / 5, else x 0.5 (integer parts), else
// the width itself.
double DefaultRangePerPage(double width);
// Pages needed for width at rangePerPage per page: 0 when either is NaN, infinite or not positive (a zero
// width included), at most kMaxReportPages. A quotient above a whole number by no more than the rounding
// of its operands (0.9 / 0.3 gives 3.0000000000000004) is that number: a further page would stay empty.
// magnitude: the size of the numbers the width was computed from (|from| + |to|); at least the width.
std::int32_t ReportPageCount(double width, double rangePerPage, double magnitude = 0.0);
// Whether width at rangePerPage per page needs more than kMaxReportPages pages, so that a report of it
// leaves the end of the range unprinted.
bool ReportPagesCut(double width, double rangePerPage, double magnitude = 0.0);

}  // namespace tvr::app
