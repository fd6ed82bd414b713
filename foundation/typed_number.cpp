/*
 * Parses a number typed into a field under per-field rules: an optional trailing unit, ',' as the
 * decimal mark when commaIsDecimal is set, and a field exponent that is added to any typed one.
 * The text is trimmed and stripped of its unit. It is then rebuilt as sign, digits, '.', digits
 * and 'e' exponent for a single std::from_chars call, so that only one plain form ever reaches the
 * conversion.
 */
#include "foundation/typed_number.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Returns false and leaves value untouched unless the whole trimmed text is one number; for
// example, "1,5e2" with commaIsDecimal and a field exponent of 3 becomes "01.5e5" and reads
// 150000.
bool ReadTypedNumber(std::string_view text, const CTVRTypedNumberRules& rules, double& value)
{
    std::string_view s = Trimmed(text);
    if (!rules.unit.empty() && s.size() > rules.unit.size() && s.ends_with(rules.unit)) {
        // A unit that could continue a number ("2", "e3") counts only after a blank.
        const char first = rules.unit.front();
        const bool numberLike =
            IsDigit(first) || std::string_view(".,eE+-").find(first) != std::string_view::npos;
        // With unit "2", "12" keeps its 2 and reads 12, while "1 2" drops it and reads 1.
        if (!numberLike || IsBlank(s[s.size() - rules.unit.size() - 1])) {
            s.remove_suffix(rules.unit.size());
            s = Trimmed(s);
        }
    }
    // The number rewritten in the one form the conversion reads: sign, digits, '.', digits, 'e', exponent.
    std::string plain;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        // A '+' is dropped and a '-' is kept.
        if (s[i] == '-') plain += '-';
        ++i;
    }
    std::size_t digits = 0;
    bool mark = false;
    plain += '0';  // ".5" and "5." read as written
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (IsDigit(c)) {
            plain += c;
            ++digits;
        } else if ((c == '.' || (c == ',' && rules.commaIsDecimal)) && !mark) {
            plain += '.';
            mark = true;
        } else {
            break;
        }
    }
    // A sign or a mark alone, such as "-" or ".", has no digits and fails.
    if (digits == 0) return false;
    // The exponent as typed plus the field's own, saturated far beyond any double.
    std::int64_t exponent = rules.exponent;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        std::int64_t typed = 0;
        std::size_t exponentDigits = 0;
        for (; i < s.size() && IsDigit(s[i]); ++i, ++exponentDigits) {
            // Accumulation stops once the value reaches 100000, so long exponents saturate instead
            // of overflowing.
            if (typed < 100000) typed = typed * 10 + (s[i] - '0');
        }
        if (exponentDigits == 0) return false;
        exponent += negative ? -typed : typed;
    }
    if (i != s.size()) return false;
    if (plain.back() == '.') plain.pop_back();
    plain += 'e';
    plain += std::to_string(exponent);
    double parsed = 0.0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), parsed);
    // Also fails when the result lies outside the range of double, as with exponents far past 308.
    if (error != std::errc() || end != plain.data() + plain.size() || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}
