// Recognition of date and time texts, for the columns of imported text files.
#include "foundation/time.h"

#include "foundation/string.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A year, month, day, hour, minute and second are the most a date-time text carries; numbers past
// the sixth are not counted.
constexpr int kMaxNumbers = 6;
// Numbers of absurd length saturate here; every comparison below is far lower.
constexpr double kNumberCap = 1.0e9;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Numbers of a text as the recognisers read them, with the plausibility counts.
struct NumberScan {
    int count = 0;
    // The threshold counts are plausibility tests: a month is at most 12, an hour at most 23, a
    // day at most 31, and minutes and seconds stay below 60.
    int above12 = 0;
    int above23 = 0;
    int above31 = 0;
    int from60 = 0;
    bool ok = true;  // false when a character outside the accepted set was met

    // A value of 45, for example, raises above12, above23 and above31 but not from60.
    void Add(double value)
    {
        ++count;
        above12 += value > 12 ? 1 : 0;
        above23 += value > 23 ? 1 : 0;
        above31 += value > 31 ? 1 : 0;
        from60 += value >= 60 ? 1 : 0;
    }
};

enum class ScanKind {
    Date,        // '.', '/' separate; no decimal point
    Time,        // ':' separates; '.' and ',' are the decimal point once a ':' was seen
    DateTime,    // '.', ',', '/', ':', blank separate; decimal point as for Time; stops after 6 numbers
    DateOrTime,  // as DateTime, but the rest after the sixth number must still be valid
};

// Splits the text into numbers at the separators that `kind` allows. Digits after an accepted
// decimal point add a fraction to the current number. The first character that is neither a digit
// nor a separator clears `ok` and ends the scan. For example, "10:20:30.5" read as Time gives the
// three numbers 10, 20 and 30.5.
NumberScan ScanNumbers(std::string_view text, ScanKind kind)
{
    NumberScan scan;
    bool colonSeen = false;
    bool inNumber = false;
    bool inFraction = false;
    double value = 0.0;
    double scale = 1.0;
    auto finish = [&] {
        if (inNumber && scan.count < kMaxNumbers) {
            scan.Add(value);  // numbers after the sixth are read over, not counted
        }
        inNumber = false;
        inFraction = false;
        value = 0.0;
        scale = 1.0;
    };
    // The loop runs one step past the end and reads '\0' there, so the last number is finished
    // like any other.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : '\0';
        if (IsDigit(c)) {
            if (inFraction) {
                scale /= 10.0;
                value += (c - '0') * scale;
            } else if (value < kNumberCap) {
                value = value * 10.0 + (c - '0');
            }
            inNumber = true;
            continue;
        }
        if (c == '\0') {
            finish();
            break;
        }
        // Before any colon a point is a separator, so in "05.01.2026 10:20:30,5" the points split
        // the date and the comma after the colons is a decimal point.
        const bool decimalPoint = (c == '.' || c == ',') && colonSeen && kind != ScanKind::Date;
        // A second point in one number, or a point with no number before it, falls through to the
        // separator test.
        if (decimalPoint && inNumber && !inFraction) {
            inFraction = true;
            continue;
        }
        bool separator = false;
        switch (kind) {
            case ScanKind::Date:
                separator = c == '.' || c == '/';
                break;
            case ScanKind::Time:
                separator = c == ':';
                break;
            case ScanKind::DateTime:
            case ScanKind::DateOrTime:
                separator = c == '.' || c == ',' || c == '/' || c == ':' || c == ' ';
                break;
        }
        if (!separator) {
            scan.ok = false;
            return scan;
        }
        if (c == ':') {
            colonSeen = true;
        }
        finish();
        // DateOrTime keeps reading after six numbers so that bad characters further on still clear
        // `ok`.
        if (scan.count >= kMaxNumbers && kind != ScanKind::DateOrTime) {
            break;  // the rest is not examined
        }
    }
    return scan;
}

// Works on a copy so the caller's text is unchanged; letters are kept so month names can become
// numbers.
CTVRString Normalized(const CTVRString& text)
{
    CTVRString copy(text);
    CTVRTime::NormalizeDateText(copy, false);
    return copy;
}

// A field of a fixed-position time stamp; the part inside the text when it is shorter.
CTVRString Field(const CTVRString& text, std::size_t first, std::size_t count)
{
    const std::string_view view = text.View();
    // A start past the end gives an empty field, and substr shortens a field the text cuts off.
    if (first >= view.size()) {
        return CTVRString();
    }
    return CTVRString(view.substr(first, count));
}

struct IsoFields {
    // The fields in the order year, month, day, hour, minute, second.
    std::int16_t values[6] = {};
    // Cleared as soon as any field is not an integer text.
    bool integers = true;
};

IsoFields ReadIsoFields(const CTVRString& text)
{
    // Start and length of each field in a "YYYY-MM-DD hh:mm:ss" text; the separators between them
    // are not checked.
    static constexpr std::size_t kPositions[6][2] = {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}};
    IsoFields fields;
    for (int i = 0; i < 6; ++i) {
        const CTVRString part = Field(text, kPositions[i][0], kPositions[i][1]);
        fields.integers = fields.integers && part.IsInteger();
        fields.values[i] = part.ToShort();
    }
    return fields;
}

}  // namespace

// Brings a date text into a form the scanners read. It trims non-significant characters at both
// ends, turns '-' into '.', upper-cases the text and replaces month names by their numbers. It
// then rewrites three shapes that the scanners would otherwise misread.
void CTVRTime::NormalizeDateText(CTVRString& text, bool digitsOnly)
{
    if (text.IsEmpty()) {
        return;
    }
    const std::string_view view = text.View();
    // Trimming stops at digits and, unless digitsOnly is set, at ASCII letters, so " (5.1.2026) "
    // becomes "5.1.2026".
    auto significant = [digitsOnly](char c) { return IsDigit(c) || (!digitsOnly && IsAsciiLetter(c)); };
    std::size_t first = 0;
    while (first < view.size() && !significant(view[first])) {
        ++first;
    }
    std::size_t last = view.size();
    while (last > first && !significant(view[last - 1])) {
        --last;
    }
    text = CTVRString(view.substr(first, last - first));
    // "2026-01-05" becomes "2026.01.05", which the Date scan reads as three numbers.
    text.Replace('-', '.');
    text.MakeUpper();

    if (text.CountLetters() > 0) {
        // Long names before their short forms, so "JANUAR" is not read as "JAN" and a stray "UAR".
        static const char* const kNames[][2] = {
            {"J\xC4NNER", "01"}, {"JANUARY", "01"}, {"JANUAR", "01"},  {"FEBRUARY", "02"}, {"FEBRUAR", "02"},
            {"M\xC4RZ", "03"},   {"MARCH", "03"},   {"APRIL", "04"},   {"MAI", "05"},      {"MAY", "05"},
            {"JUNI", "06"},      {"JUNE", "06"},    {"JULI", "07"},    {"JULY", "07"},     {"AUGUST", "08"},
            {"SEPTEMBER", "09"}, {"OKTOBER", "10"}, {"OCTOBER", "10"}, {"NOVEMBER", "11"}, {"DEZEMBER", "12"},
            {"DECEMBER", "12"},  {"J\xC4N", "01"},  {"JAN", "01"},     {"FEB", "02"},      {"M\xC4R", "03"},
            {"MAR", "03"},       {"APR", "04"},     {"JUN", "06"},     {"JUL", "07"},      {"AUG", "08"},
            {"SEP", "09"},       {"OKT", "10"},     {"OCT", "10"},     {"NOV", "11"},      {"DEZ", "12"},
            {"DEC", "12"},
        };
        // Made once: every date text of an import passes here, often several times.
        static const std::vector<std::pair<CTVRString, CTVRString>> kPairs = [] {
            std::vector<std::pair<CTVRString, CTVRString>> pairs;
            for (const auto& name : kNames) pairs.emplace_back(CTVRString(name[0]), CTVRString(name[1]));
            return pairs;
        }();
        for (const auto& [name, number] : kPairs) {
            text.Replace(name, number);
        }
    }

    // Numbers, the characters that ended them, and the colons.
    struct Number {
        double value;
        char end;
    };
    // The first six numbers, each with the character that ended it, which is '\0' for a number at
    // the very end.
    Number numbers[kMaxNumbers] = {};
    int count = 0;
    int colons = 0;
    bool inNumber = false;
    double value = 0.0;
    const std::string_view scanned = text.View();
    for (std::size_t i = 0; i <= scanned.size() && count < kMaxNumbers; ++i) {
        const char c = i < scanned.size() ? scanned[i] : '\0';
        if (IsDigit(c)) {
            if (value < kNumberCap) {
                value = value * 10.0 + (c - '0');
            }
            inNumber = true;
            continue;
        }
        if (c == ':') {
            ++colons;
        }
        if (inNumber) {
            numbers[count++] = Number{value, c};
            inNumber = false;
            value = 0.0;
        }
    }

    // Exactly one number of 1900 or more marks a date, so "05:01:2026" becomes "05.01.2026" while
    // "10:20:30" stays a time.
    if (count == 3 && colons == 2) {
        int years = 0;
        for (int i = 0; i < 3; ++i) {
            years += numbers[i].value >= 1900 ? 1 : 0;
        }
        if (years == 1) {
            text.Replace(':', '.');  // a date written with colons
        }
    } else if (count == 4 && colons == 3) {
        const std::int32_t lastColon = text.ReverseFind(':');
        if (lastColon >= 0) {
            text[lastColon] = '.';  // hours:minutes:seconds:fraction
        }
    } else if (count == 6 && numbers[0].end == ':' && numbers[1].end == ':' && numbers[2].end == ' ') {
        // A time before a date: the date goes first.
        const std::int32_t blank = text.Find(' ');
        if (blank >= 0) {
            CTVRString moved = text.Mid(blank + 1);
            moved += ' ';
            moved += text.Left(blank);
            text = moved;
        }
    }
}

// Needs three numbers, at most two of them above 12 so that one can be the month, and at most one
// above 31, which can only be the year.
bool CTVRTime::IsDateText(const CTVRString& text)
{
    const NumberScan scan = ScanNumbers(Normalized(text).View(), ScanKind::Date);
    return scan.ok && scan.count == 3 && scan.above12 <= 2 && scan.above31 <= 1;
}

// Needs three numbers, none of them 60 or more, and at least one of them at most 23 for the hour.
bool CTVRTime::IsTimeText(const CTVRString& text)
{
    const NumberScan scan = ScanNumbers(Normalized(text).View(), ScanKind::Time);
    return scan.ok && scan.count == 3 && scan.from60 == 0 && scan.above23 <= 2;
}

// The date limits and the time limits apply together over six numbers; from60 may be 1 because the
// year is at least 60.
bool CTVRTime::IsDateTimeText(const CTVRString& text)
{
    const NumberScan scan = ScanNumbers(Normalized(text).View(), ScanKind::DateTime);
    return scan.ok && scan.count == 6 && scan.above12 <= 5 && scan.above23 <= 4 && scan.above31 <= 3 &&
           scan.from60 <= 1;
}

bool CTVRTime::IsDateOrTimeText(const CTVRString& text)
{
    const CTVRString normalized = Normalized(text);
    const NumberScan scan = ScanNumbers(normalized.View(), ScanKind::DateOrTime);
    if (!scan.ok) {
        return false;
    }
    // For three numbers a colon picks the time rules over the date rules; two numbers are only
    // accepted as hours and minutes.
    const bool colon = normalized.Find(':') >= 0;
    switch (scan.count) {
        case 6:
            return scan.above12 <= 5 && scan.above23 <= 4 && scan.above31 <= 3 && scan.from60 <= 1;
        case 5:
            // Five numbers are taken as a date followed by hours and minutes.
            return scan.above12 <= 4 && scan.above23 <= 3 && scan.above31 <= 2 && scan.from60 <= 1;
        case 3:
            return colon ? scan.above23 <= 2 && scan.from60 == 0 : scan.above12 <= 2 && scan.above31 <= 1;
        case 2:
            return colon && scan.above23 <= 1 && scan.from60 == 0;
        default:
            return false;
    }
}

bool CTVRTime::IsIsoDateTimeText(const CTVRString& text)
{
    // 19 characters is the length of "YYYY-MM-DD hh:mm:ss"; any text that is longer is still read
    // at the same positions.
    if (text.GetLength() < 19) {
        return false;
    }
    const IsoFields fields = ReadIsoFields(text);
    return fields.integers && IsValidDateTime(fields.values[0], fields.values[1], fields.values[2],
                                              fields.values[3], fields.values[4], fields.values[5]);
}

double CTVRTime::ParseTimeText(const CTVRString& text)
{
    // "10:20:30" gives 10 * 3600 + 20 * 60 + 30 = 37230 seconds.
    const std::int32_t first = text.Find(':');
    const std::int32_t second = first >= 0 ? text.Find(':', first + 1) : -1;
    if (second < 0) {
        return 0.0;  // not a time text; callers test with IsTimeText first
    }
    const double hours = text.Left(first).ToLong();
    const double minutes = text.Mid(first + 1, second - first - 1).ToLong();
    const double seconds = text.Mid(second + 1).ToLong();
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

void CTVRTime::SetIsoText(const CTVRString& text)
{
    // Reads the same fixed positions without validating them; fields out of range add on as in
    // DateToDays, and clearing `frac` drops any earlier part of a second.
    const IsoFields fields = ReadIsoFields(text);
    days = DateToDays(fields.values[0], fields.values[1], fields.values[2], fields.values[3],
                      fields.values[4], fields.values[5]);
    frac = 0.0;
}
