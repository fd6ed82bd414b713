/*
 * Expands, flattens and splits the report's header and footer templates and does its page
 * arithmetic. ExpandReportTemplate substitutes placeholders, and SplitReportTemplate cuts a
 * template at ';' while treating a placeholder's name as one unit, so both read "&[...]" the same
 * way. OneLineText turns control-character runs into blanks. ReportPageCount and ReportPagesCut
 * share PagesNeeded, so both round the same quotient the same way; ReportPagesCut recomputes the
 * quotient only when the count has reached kMaxReportPages.
 */
#include "app/report_text.h"

#include "foundation/variable.h"
#include "model/channel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace tvr::app {

namespace {

CTVRString FromView(std::string_view text) { return CTVRString(text); }

}  // namespace

CTVRString ExpandReportTemplate(const CTVRString& text, const ReportFields& fields,
                                const CTVRVariables* variables)
{
    const std::string_view source = text.View();
    std::string out;
    std::size_t pos = 0;
    // The loop stops at the first "&[" that has no later ']'; that tail, "&[" included, is then
    // copied by the final append, so "a &[" comes out unchanged.
    while (pos < source.size()) {
        const std::size_t open = source.find("&[", pos);
        if (open == std::string_view::npos) break;
        const std::size_t close = source.find(']', open + 2);
        if (close == std::string_view::npos) break;
        out.append(source.substr(pos, open - pos));
        // The name runs to the first ']', so in "&[a]b]" the name is "a" and "b]" stays plain
        // text.
        const std::string_view name = source.substr(open + 2, close - open - 2);
        CTVRString value;
        bool known = true;
        // Fixed fields are checked before variables, so a variable named like a fixed field never
        // replaces it.
        if (name == "Page" || name == "Seite") {
            value.Format("%d", fields.page);
        } else if (name == "Pages" || name == "Seiten") {
            value.Format("%d", fields.pages);
        } else if (name == "Title" || name == "Titel") {
            value = fields.title;
        } else if (name == "Date" || name == "Datum") {
            value = fields.date;
        } else if (name == "Time" || name == "Zeit") {
            value = fields.time;
        } else if (const CTVRVariable* variable =
                       variables != nullptr ? variables->Find(FromView(name), false) : nullptr) {
            value = variable->AsString();
        } else {
            known = false;
        }
        if (known) {
            out.append(value.View());
        } else {
            // An unresolved placeholder is copied whole, from "&[" through its ']'.
            out.append(source.substr(open, close + 1 - open));
        }
        // Scanning resumes after the ']', never inside inserted text: a variable whose value holds
        // placeholders is printed as written.
        pos = close + 1;
    }
    out.append(source.substr(std::min(pos, source.size())));
    return CTVRString(std::string_view(out));
}

CTVRString OneLineText(const CTVRString& text)
{
    auto control = [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 ||
               byte == 0x9D;
    };
    const std::string_view source = text.View();
    std::string out;
    out.reserve(source.size());
    // Each run of control characters, however long, yields one blank: "a\tb\x01\x7f c" becomes "a
    // b  c" (the tab one blank, the two-byte run another, then the space already there).
    for (std::size_t i = 0; i < source.size();) {
        if (!control(source[i])) {
            out += source[i++];
            continue;
        }
        while (i < source.size() && control(source[i])) ++i;
        out += ' ';
    }
    return CTVRString(std::string_view(out));
}

ReportTemplateParts SplitReportTemplate(const CTVRString& text)
{
    ReportTemplateParts parts;
    CTVRString* targets[] = {&parts.left, &parts.centre, &parts.right};
    const std::string_view source = text.View();
    std::size_t start = 0;
    // A ';' inside a placeholder belongs to its name ("&[Nr;1]" names the variable "Nr;1"), as expansion
    // reads it: from "&[" to the first ']'.
    auto nextSeparator = [source](std::size_t from) {
        for (std::size_t i = from; i < source.size(); ++i) {
            if (source[i] == ';') return i;
            // Inside a placeholder no ';' splits. If no ']' follows, none follows any later "&["
            // either, so the plain search for the next ';' is enough.
            if (source.compare(i, 2, "&[") == 0) {
                const std::size_t close = source.find(']', i + 2);
                if (close == std::string_view::npos) return source.find(';', i + 2);
                i = close;
            }
        }
        return std::string_view::npos;
    };
    // At most three parts are filled; anything after a third ';' is dropped, so "a;b;c;d" gives
    // right "c".
    for (CTVRString* target : targets) {
        if (start > source.size()) break;
        const std::size_t end = nextSeparator(start);
        *target = FromView(
            source.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        // Without a further separator the remaining parts stay empty.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

std::int32_t SaturatingIntegerPart(double value)
{
    // NaN is caught first because every comparison with it is false and the cast would be
    // undefined.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    // In range, the cast truncates toward zero: -2.7 gives -2.
    return static_cast<std::int32_t>(value);
}

double DefaultRangePerPage(double width)
{
    // Returns the first factor whose integer part is not zero: width 7 gives 0.7 → 0, then 1.4 →
    // 1, so 1; width 1.5 gives 0 for all three, so 1.5.
    for (const double factor : {0.1, 0.2, 0.5}) {
        const std::int32_t range = SaturatingIntegerPart(width * factor);
        if (range != 0) return range;
    }
    return width;
}

namespace {

// The pages width / rangePerPage needs, the quotient's rounding noise taken off before it is rounded up.
double PagesNeeded(double width, double rangePerPage, double magnitude)
{
    const double quotient = width / rangePerPage;
    const double noise = RoundingNoise(std::max(magnitude, width)) / rangePerPage + RoundingNoise(quotient);
    // Example: 10 / 3 is 3.33, well above any noise, so ceil gives 4 pages.
    return std::ceil(quotient - noise);
}

}  // namespace

std::int32_t ReportPageCount(double width, double rangePerPage, double magnitude)
{
    // Rejecting these before dividing keeps NaN, infinities and signs out of PagesNeeded.
    if (!std::isfinite(width) || !std::isfinite(rangePerPage) || width <= 0.0 || rangePerPage <= 0.0)
        return 0;
    const double pages = PagesNeeded(width, rangePerPage, magnitude);
    // The cap is tested while the count is still a double, so 1e9 / 1e-300, which overflows to
    // infinity, gives kMaxReportPages instead of an out-of-range cast.
    if (!std::isfinite(pages) || pages >= kMaxReportPages) return kMaxReportPages;
    // Guarantees one page for a positive width even if removing the noise leaves the quotient at
    // or below zero.
    return std::max(1, static_cast<std::int32_t>(pages));
}

bool ReportPagesCut(double width, double rangePerPage, double magnitude)
{
    // Cut only when the need exceeds the cap: 1000 / 1 needs exactly 1000 pages and is not cut,
    // while 1000.5 / 1 needs 1001 and is.
    if (ReportPageCount(width, rangePerPage, magnitude) < kMaxReportPages) return false;
    const double pages = PagesNeeded(width, rangePerPage, magnitude);
    return !std::isfinite(pages) || pages > kMaxReportPages;
}

}  // namespace tvr::app
