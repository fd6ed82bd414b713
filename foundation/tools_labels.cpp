// Axis label texts of the curve window: absolute times, durations, numbers and units.
#include "foundation/tools.h"

#include "foundation/time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Ends a label that was cut right behind the hours with 'h': "08" becomes "8h", "14" becomes "14h".
void MarkHours(CTVRString& out)
{
    const std::int32_t length = out.GetLength();
    if (length >= 2 && out[length - 2] == '0') {
        out[length - 2] = out[length - 1];
        out[length - 1] = 'h';
    } else if (length >= 1) {
        out += 'h';
    }
}

// The fraction of a second as a point and `decimals` digits (nothing for 0 decimals). When the digits
// round up to a whole second, *carry is set and the digits are zeros, so the caller shows the next second.
CTVRString FractionDigits(double fraction, int decimals, bool* carry)
{
    *carry = false;
    CTVRString text = CTVRString::FormatFixed(fraction, decimals, '.');
    if (text.GetFirstChar() == '1') {
        *carry = true;
        text = CTVRString::FormatFixed(0.0, decimals, '.');
    }
    return text.Mid(1);
}

// A calendar field right-aligned in `width` characters with blanks (" 5", "12", "2026").
CTVRString BlankPadded(int value, int width)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%*d", width, value);
    return CTVRString(buffer);
}

// A value that rounds to zero reads "0.00", not "-0.00": the sign of nothing shown is no information.
// The value written with `decimals` decimals in units of 10^exponent, from the exact text of the value
// with as many more decimals as the point moves; false where that text cannot be had (a point moved
// further left than the decimals reach, a value too large for the text).
bool MovePoint(double value, int decimals, std::int16_t exponent, CTVRString& number)
{
    const int own = decimals - exponent;
    if (own < 0 || !std::isfinite(value)) return false;
    const CTVRString text = CTVRString::FormatFixed(value, own, '.');
    const std::string_view view = text.View();
    const bool negative = !view.empty() && view.front() == '-';
    const std::string_view unsigned_ = view.substr(negative ? 1 : 0);
    const std::size_t point = unsigned_.find('.');
    const std::size_t whole = point == std::string_view::npos ? unsigned_.size() : point;
    const std::size_t fraction = point == std::string_view::npos ? 0 : unsigned_.size() - point - 1;
    if (fraction != static_cast<std::size_t>(own)) return false;
    std::string digits(unsigned_.substr(0, whole));
    if (point != std::string_view::npos) digits += unsigned_.substr(point + 1);
    // Digits before the new point: those of the whole part less the ones the point moves over.
    const long long before = static_cast<long long>(whole) - exponent;
    if (before <= 0) digits.insert(0, static_cast<std::size_t>(1 - before), '0');
    const std::size_t split = before <= 0 ? 1 : static_cast<std::size_t>(before);
    std::size_t lead = 0;
    while (lead + 1 < split && digits[lead] == '0') ++lead;
    std::string out = negative ? "-" : "";
    out.append(digits, lead, split - lead);
    if (decimals > 0) {
        out += '.';
        out.append(digits, split, std::string::npos);
    }
    number = CTVRString(out.c_str());
    return true;
}

void DropSignOfZero(CTVRString& number)
{
    if (number.GetFirstChar() != '-') {
        return;
    }
    for (std::int32_t i = 1; i < number.GetLength(); ++i) {
        if (number[i] >= '1' && number[i] <= '9') {
            return;
        }
    }
    number.Delete(0);
}

CTVRString ExponentText(std::int16_t exponent)
{
    CTVRString text("10^");
    text += CTVRString::FormatInt(exponent);
    return text;
}

}  // namespace

int CTVRTools::FormatTimeLabel(const CTVRTime& time, int decimals, int maxLength, double rangeSeconds,
                               bool us, CTVRString& out)
{
    out.Empty();
    if (decimals < 0) {
        decimals = 0;
    }
    // The date of the label is the date of the shown time: a time of day whose shown decimals round up
    // past midnight belongs to the next day.
    CTVRTime shown(time);
    if (CTVRString::FormatFixed(shown.frac, decimals > 0 ? decimals : 6, '.').GetFirstChar() == '1') {
        shown.days = CTVRTime::RoundToSecond(shown.days + 1.0 / 86400.0);
        shown.frac = 0.0;
    }
    const CTVRString clock = shown.FormatLocaleTime(static_cast<std::int16_t>(decimals), false);
    std::int16_t year = 0, month = 0, day = 0;
    CTVRTime::DaysToDate(shown.days, &year, &month, &day);
    int result = 0;
    if (rangeSeconds > 43200.0) {
        if (rangeSeconds > 15000000.0) {
            if (us) {
                out += BlankPadded(month, 2);
                out += '/';
                out += BlankPadded(day, 2);
                out += '/';
            } else {
                out += BlankPadded(day, 2);
                out += '.';
                out += BlankPadded(month, 2);
                out += '.';
            }
            out += BlankPadded(year, 4);
            out += ", ";
            result = 10;
        } else {
            out += BlankPadded(us ? month : day, 2);
            out += us ? '/' : '.';
            out += BlankPadded(us ? day : month, 2);
            out += us ? ", " : ". ";
            result = 5;
        }
        out += clock;
    } else {
        out = clock;
    }

    const std::int32_t fullLength = out.GetLength();
    const int cutLength = maxLength < 0 ? 0 : maxLength;
    if (fullLength > cutLength) {
        out.Truncate(cutLength);
    }
    const int hoursLength = decimals == 0 ? fullLength - 6 : fullLength - (decimals + 7);
    if (maxLength == hoursLength && maxLength >= 0) {
        MarkHours(out);
    }
    return result;
}

int CTVRTools::FormatDurationLabel(double seconds, int decimals, int maxLength, double axisMinSeconds,
                                   double axisMaxSeconds, bool english, CTVRString& out)
{
    out.Empty();
    if (decimals < 0) {
        decimals = 0;
    }
    // A value from a file may be NaN or huge: it reads as 0 rather than overflowing the day count.
    double m = std::fabs(seconds);
    if (!(m < 1e15)) {
        m = 0.0;
    }
    double whole = std::floor(m);
    bool carry = false;
    const CTVRString fractionText = FractionDigits(m - whole, decimals, &carry);
    if (carry) {
        whole += 1.0;  // 3725.96 s with one decimal is 01:02:06.0, not 01:02:05.0
    }
    const auto total = static_cast<std::int64_t>(whole);
    const std::int64_t secs = total % 60;
    const std::int64_t minutes = total / 60 % 60;
    const std::int64_t hours = total / 3600 % 24;
    const std::int64_t days = total / 86400;

    char core[32];
    std::snprintf(core, sizeof core, "%02d:%02d:%02d", static_cast<int>(hours), static_cast<int>(minutes),
                  static_cast<int>(secs));
    if (std::fabs(axisMinSeconds) >= 86400.0 || std::fabs(axisMaxSeconds) >= 86400.0) {
        char prefix[40];
        std::snprintf(prefix, sizeof prefix, "%lld%s", static_cast<long long>(days), english ? "d " : "T ");
        out = prefix;
        out += core;
    } else {
        out = core;
    }
    const std::int32_t hoursMark = out.GetLength() - 5;
    out += fractionText;
    // A duration shown as all zeros has no sign, as a number that rounds to zero has none.
    bool shownZero = total == 0;
    for (std::int32_t i = 0; shownZero && i < fractionText.GetLength(); ++i) {
        shownZero = fractionText[i] < '1' || fractionText[i] > '9';
    }
    out.Insert(0, seconds < 0.0 && !shownZero ? '-' : ' ');

    if (maxLength < 0) {
        maxLength = 0;
    }
    if (out.GetLength() > maxLength) {
        out.Truncate(maxLength);
        if (out.GetLength() > 0 && out.GetLastChar() == ':') {
            out.RemoveLast();
            --maxLength;
        }
    }
    if (maxLength == hoursMark) {
        MarkHours(out);
    }
    return out.GetLength();
}

void CTVRTools::FormatUnit(const CTVRString& unit, std::int16_t exponent, unsigned mode, CTVRString& out)
{
    out.Empty();
    if (unit.IsEmpty()) {
        if (exponent != 0 && mode != 0) {
            out = ExponentText(exponent);
        }
        return;
    }
    auto withFactor = [&] {
        out = ExponentText(exponent);
        out += ' ';
        out += unit;
    };
    auto withPrefix = [&](char prefix) {
        out = CTVRString(prefix);
        out += unit;
    };
    switch (mode) {
        case 0:
            out = unit;
            break;
        case 1:
            if (exponent == 0) {
                out = unit;
            } else {
                withFactor();
            }
            break;
        case 2:
        case 3:
            switch (exponent) {
                case 0:
                    out = unit;
                    break;
                case -12:
                    withPrefix('p');
                    break;
                case -9:
                    withPrefix('n');
                    break;
                case -6:
                    withPrefix('\xB5');  // micro sign of Windows-1252
                    break;
                case -3:
                    withPrefix('m');
                    break;
                case 3:
                case 6:
                case 9:
                    if (mode == 3) {
                        withPrefix(exponent == 3 ? 'k' : (exponent == 6 ? 'M' : 'G'));
                    } else {
                        withFactor();
                    }
                    break;
                default:
                    withFactor();
                    break;
            }
            break;
        default:
            break;
    }
}

int CTVRTools::GetValueUnitMode(const CTVRString& unit, int mode)
{
    if (mode == 2 || mode == 3) {
        // A unit that already carries a prefix (mm, kg, MB, \xB5V, nm, GHz) gets none of its own: a second
        // one ("k\xB5V", "k\xB5m/s\xB2") names no unit. m/s does not carry one.
        const std::int32_t length = unit.GetLength();
        const char first = unit.GetFirstChar();
        const bool prefixed = first == 'm' || first == 'M' || first == 'k' || first == '\xB5' ||
                              first == 'n' || first == 'p' || first == 'G';
        if (unit == "%" || (length >= 2 && prefixed && (length == 2 || unit[1] != '/'))) {
            return 0;
        }
        // Degrees take no prefix: "15.5 k\xB0C" reads as no temperature anyone writes, nor does an angle
        // in "m\xB0".
        if (first == '\xB0') return 0;
    }
    return mode;
}

void CTVRTools::FormatNumber(double value, int decimals, bool extraDecimals, std::int16_t exponent,
                             int unitMode, CTVRString& number)
{
    if (decimals < 0) {
        decimals = 0;
    }
    if (exponent != 0 && unitMode != 0) {
        // A prefix only moves the decimal point: it is moved in the digits of the value's own text.
        // Multiplying by the power of ten first rounds once more, and the decimals that keep a value's
        // resolution under a large prefix show that rounding (a count of 4294966784 read
        // "4.294966784000001" G).
        if (!MovePoint(value, decimals, exponent, number))
            number = CTVRString::FormatFixed(value * std::pow(10.0, -exponent), decimals, '.');
    } else {
        if (exponent < 0 && extraDecimals) {
            decimals += -exponent;
        }
        number = CTVRString::FormatFixed(value, decimals, '.');
    }
    number.Replace(',', '.');
    DropSignOfZero(number);
}

int CTVRTools::KeepDecimals(int ownDecimals, std::int16_t exponent, int unitMode)
{
    // FormatNumber scales by 10^-exponent only for a prefix of the mode's own.
    const int shift = exponent != 0 && unitMode != 0 ? exponent : 0;
    // Scaled by an engineering prefix a value keeps at most three digits before the point, and a double
    // holds about 17 in all: decimals beyond 15 would only show the noise of the conversion.
    return std::clamp(ownDecimals + shift, 0, std::max(ownDecimals, 15));
}

bool CTVRTools::PrefixHidesDecimals(int ownDecimals, std::int16_t exponent, int unitMode)
{
    const int shift = exponent != 0 && unitMode != 0 ? exponent : 0;
    return ownDecimals + shift > std::max(ownDecimals, 15);
}

bool CTVRTools::FormatHugeNumber(double value, CTVRString& number)
{
    if (!std::isfinite(value) || std::fabs(value) < 1e15) return false;
    char text[40];
    std::snprintf(text, sizeof text, "%.14e", value);
    std::string s(text);
    const std::size_t e = s.find('e');
    std::size_t end = e;
    while (end > 0 && s[end - 1] == '0') --end;
    if (end > 0 && s[end - 1] == '.') --end;
    number = CTVRString((s.substr(0, end) + s.substr(e)).c_str());
    return true;
}

void CTVRTools::FormatValue(double value, int decimals, bool extraDecimals, const CTVRString& unit,
                            std::int16_t exponent, int mode, CTVRString& number, CTVRString& unitOut)
{
    const int unitMode = GetValueUnitMode(unit, mode);
    FormatNumber(value, decimals, extraDecimals, exponent, unitMode, number);
    FormatUnit(unit, exponent, static_cast<unsigned>(unitMode), unitOut);
}

bool CTVRTools::CutDecimals(CTVRString& number, int decimals)
{
    const std::int32_t point = number.Find('.');
    if (point < 0 || decimals < 0) {
        return false;
    }
    const std::int32_t length = number.GetLength();
    const std::int32_t keep = decimals == 0 ? point : point + 1 + decimals;
    if (keep > length) {
        return false;
    }
    for (std::int32_t i = point + 1 + decimals; i < length; ++i) {
        if (number[i] != '0') {
            return false;
        }
    }
    number.Truncate(keep);
    return true;
}

int CTVRTools::CountDecimals(const CTVRString& number, bool countTrailingZeros)
{
    const std::int32_t point = number.Find('.');
    if (point < 0) {
        return 0;
    }
    std::int32_t count = number.GetLength() - point - 1;
    if (!countTrailingZeros) {
        while (count > 0 && number[point + count] == '0') {
            --count;
        }
    }
    return count;
}

int CTVRTools::GetSignificantLength(const CTVRString& label)
{
    const std::int32_t length = label.GetLength();
    if (length <= 1) {
        return length;
    }
    auto significant = [](char c) { return (c >= '1' && c <= '9') || c == 'T' || c == 'd'; };
    if (significant(label[length - 1])) {
        return length;
    }
    std::int32_t i = length - 1;
    while (i > 1 && !significant(label[i])) {
        --i;
    }
    return label[i - 1] == ':' ? i + 2 : i + 1;
}

void CTVRTools::RemoveLabelBlanks(CTVRString& label)
{
    if (label.GetLength() > 0 && label[0] == ' ') {
        label.Delete(0);
    }
    if (label.GetLength() > 2 && label[2] == ' ') {
        label.Delete(2);
    }
    if (label.GetLength() > 3 && label[3] == ' ') {
        label.Delete(3);
    }
}
