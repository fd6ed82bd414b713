/*
 * Implements a calendar time held as a day count plus a separate sub-second fraction, and a time
 * span of the same shape. The whole part of the day count is the date and its fraction the time of
 * day, kept to whole seconds by RoundToSecond; arithmetic adds both parts and moves whole seconds
 * out of the fraction with CarryFraction. C library conversions go through std::tm fields. Locale
 * texts are serialized by one semaphore created on first use, and the high-resolution clock's wrap
 * and wall-clock offset live in global state updated without a lock.
 */
#include "foundation/time.h"

#include "foundation/string.h"
#include "foundation/sync.h"
#include "platform/locale_text.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

constexpr double kSecondsPerDay = 86400.0;
// One second as a day count, 1/86400.
constexpr double kOneSecond = 1.0 / kSecondsPerDay;
// Far beyond 9999-12-31 (2958465) and before year 1, yet small enough that every calendar field fits a
// 16-bit value: day counts read from a file outside this range are read as day 0.
constexpr double kMaxDayCount = 1.0e7;
constexpr double kMinDayCount = -693958.0;

// Day of the year on which January through November end in a common year, so kMonthEnds[m - 2] is
// the number of days before month m; callers add the leap day themselves.
constexpr int kMonthEnds[11] = {31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// A day count that every calendar computation can take without an undefined cast.
double SafeDayCount(double days)
{
    // NaN, infinities and counts outside the two bounds all become day 0, which DaysToDate reads
    // as year 1899, month 12, day 30.
    return std::isfinite(days) && days < kMaxDayCount && days > kMinDayCount ? days : 0.0;
}

// Half away from zero, as the whole program rounds seconds.
double RoundHalfAway(double x) { return std::round(x); }

// x with the given number of decimals and '.', independent of the process locale.
std::string FixedText(double x, int decimals)
{
    // Decimals are clamped to 0..60, so even the largest double, about 309 integer digits plus
    // sign, point and 60 decimals, fits the 400-byte buffer.
    if (decimals < 0) {
        decimals = 0;
    }
    if (decimals > 60) {
        decimals = 60;
    }
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals);
    // A conversion error gives "0" rather than a partial text.
    if (result.ec != std::errc()) {
        return "0";
    }
    return std::string(buffer, result.ptr);
}

// The fraction of a second as a point and `decimals` digits (empty for 0 decimals).
std::string FractionText(double frac, int decimals)
{
    // Written so that NaN, which fails every comparison, is caught along with values outside [0,
    // 1) and shown as 0.
    if (!(frac >= 0.0) || frac >= 1.0) {
        frac = 0.0;
    }
    const std::string text = FixedText(frac, decimals);
    // Drops the leading '0' of "0.xxx"; with 0 decimals "0" leaves an empty text. A fraction that
    // rounds to "1.xxx" would also lose its 1, so each caller here first carries such a fraction
    // into the seconds.
    return text.substr(1);
}

// Moves whole seconds out of a fraction into the day count; bounded for any fraction value.
void CarryFraction(double& days, double& frac)
{
    if (!std::isfinite(frac)) {
        frac = 0.0;
        return;
    }
    // Example: frac 1.25 leaves 0.25 and adds one second to days; frac -0.25 floors to -1, leaving
    // 0.75 and taking one second from days.
    if (frac >= 1.0 || frac < 0.0) {
        const double whole = std::floor(frac);
        frac -= whole;
        days += whole * kOneSecond;
        if (frac >= 1.0) {  // floor of a value just below an integer
            frac = 0.0;
        }
    }
}

std::int16_t ToInt16(double value)
{
    // Non-finite or out-of-range values become 0 instead of an undefined narrowing; in range the
    // cast truncates toward zero, so 12.9 gives 12 and -12.9 gives -12.
    if (!std::isfinite(value) || value > 32767.0 || value < -32768.0) {
        return 0;
    }
    return static_cast<std::int16_t>(value);
}

CTVRString MakeText(const std::string& text)
{
    // Passes the data pointer with its length rather than a terminated pointer.
    return CTVRString(text.data(), static_cast<std::int32_t>(text.size()));
}

// ---- formatting lock ----

std::once_flag g_formatOnce;
// Count-one semaphore guarding the locale texts; it stays null if creation failed, which
// FormattingScope checks before waiting on it.
HANDLE g_formatSemaphore = nullptr;

void EnsureFormatSemaphore()
{
    // call_once runs the creation once even when several threads format at the same time, and
    // later callers see the handle it wrote.
    std::call_once(g_formatOnce, [] { CreateSemaphoreObject(g_formatSemaphore, 1, 1, nullptr); });
}

// Holds the formatting lock for the scope of one locale-dependent text; waits without an overall limit.
class FormattingScope {
public:
    FormattingScope()
    {
        EnsureFormatSemaphore();
        // Without a semaphore the wait could never succeed; the texts are thread-safe without it.
        m_held = g_formatSemaphore != nullptr;
        // Retries in waits of 1000 ms with a 1 ms pause in between until the lock is taken, so the
        // scope never gives up; LockFormatting returns 0 on success.
        while (m_held && CTVRTime::LockFormatting(1000) != 0) {
            SleepMs(1);
        }
    }
    ~FormattingScope()
    {
        if (m_held) {
            CTVRTime::UnlockFormatting();
        }
    }
    FormattingScope(const FormattingScope&) = delete;
    FormattingScope& operator=(const FormattingScope&) = delete;

private:
    bool m_held = false;
};

std::string LocaleText(const CTVRTime& time, const char* format)
{
    FormattingScope scope;
    // The lock is taken before GetTm, and the text is built into the returned string before the
    // scope's destructor releases it.
    return tvr::platform::FormatTimeText(time.GetTm(), format, tvr::platform::TimeLocale::User);
}

// ---- high-resolution clock ----

double SteadySeconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

struct HighResState {
    // Null means the steady clock is read instead.
    HighResCounterSource source = nullptr;
    double wrapPeriod = 18446744073.709551616;  // 2^64 ns in seconds
    // Previous raw reading; a drop of more than 1000 s below it counts as one wrap.
    double lastReading = 0.0;
    // Sum of the wrap periods passed so far, added to every reading.
    double wrapOffset = 0.0;
    double nowOffsetDays = 0.0;  // wall clock minus the high-resolution clock, in days
};

// Read and written by every high-resolution call without a lock.
HighResState g_highRes;

// Local or UTC fields of a C time, or false when the C library cannot convert it.
bool BreakDown(std::time_t value, bool local, std::tm* out)
{
    *out = std::tm{};
    // The fields are cleared first, so a failed conversion leaves zeros, not old values.
    return local ? localtime_r(&value, out) != nullptr : gmtime_r(&value, out) != nullptr;
}

double DaysOfFields(const std::tm& fields)
{
    // tm_year counts from 1900 and tm_mon from 0, so both are shifted; a field outside int16
    // becomes 0 through ToInt16.
    const double year = static_cast<double>(fields.tm_year) + 1900.0;
    return CTVRTime::DateToDays(ToInt16(year), ToInt16(fields.tm_mon + 1.0), ToInt16(fields.tm_mday),
                                ToInt16(fields.tm_hour), ToInt16(fields.tm_min), ToInt16(fields.tm_sec));
}

// Local standard time of a C time (the daylight-saving hour removed); day 0 when unconvertible.
double StandardDaysOfCTime(std::time_t value)
{
    std::tm fields;
    if (!BreakDown(value, true, &fields)) {
        return 0.0;
    }
    double days = DaysOfFields(fields);
    // Example: local 14:30:00 with tm_isdst 1 becomes 13:30:00; rounding again removes the
    // floating error left by subtracting 3600/86400.
    if (fields.tm_isdst > 0) {
        days = CTVRTime::RoundToSecond(days - 3600.0 * kOneSecond);
    }
    return days;
}

// The value's fields with milliseconds for a conversion through the C library.
void FieldsWithMillis(const CTVRTime& time, std::tm* fields, int* millis)
{
    *fields = time.GetTm();
    // Milliseconds truncate the fraction, so 0.9996 s gives 999; NaN or out-of-range fractions
    // give 0.
    double ms = std::floor(time.frac * 1000.0);
    if (!(ms >= 0.0) || ms > 999.0) {
        ms = 0.0;
    }
    *millis = static_cast<int>(ms);
}

void SetFromFields(CTVRTime& time, const std::tm& fields, int millis)
{
    time.days = DaysOfFields(fields);
    // The fields hold whole seconds, so the milliseconds alone become the fraction: 250 gives
    // 0.25.
    time.frac = millis / 1000.0;
}

void SetFromClock(CTVRTime& time, bool local)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm fields;
    if (!BreakDown(now.tv_sec, local, &fields)) {
        // A clock time the C library cannot break down resets the value to a default-constructed
        // time.
        time = CTVRTime();
        return;
    }
    // Milliseconds are cut from the nanoseconds, not rounded: 999999999 ns gives 999.
    SetFromFields(time, fields, static_cast<int>(now.tv_nsec / 1000000));
}

// UTC seconds of local wall-clock fields, or false when they cannot be converted.
bool LocalFieldsToUtc(std::tm fields, std::time_t* out)
{
    // -1 lets mktime decide by its own rules whether daylight saving applies to these fields.
    fields.tm_isdst = -1;
    // errno is cleared first because mktime also returns -1 for one second before the epoch; -1
    // counts as failure only when errno was set.
    errno = 0;
    const std::time_t value = mktime(&fields);
    if (value == static_cast<std::time_t>(-1) && errno != 0) {
        return false;
    }
    *out = value;
    return true;
}

std::int32_t SetClock(const CTVRTime& localTime)
{
    std::int16_t year, month, day, hour, minute, second;
    CTVRTime::DaysToDateTime(localTime.days, &year, &month, &day, &hour, &minute, &second);
    // Years outside 100..9999 and impossible dates are refused before the clock is touched.
    if (!CTVRTime::IsValidDateTime(year, month, day, hour, minute, second)) {
        return -1501;
    }
    std::tm fields;
    int millis = 0;
    FieldsWithMillis(localTime, &fields, &millis);
    std::time_t utc = 0;
    if (!LocalFieldsToUtc(fields, &utc)) {
        return -1501;
    }
    timespec value{};
    value.tv_sec = utc;
    value.tv_nsec = static_cast<long>(millis) * 1000000L;
    // Refused with EPERM unless the process may set the clock; the clock is then unchanged.
    return clock_settime(CLOCK_REALTIME, &value) == 0 ? 0 : -1501;
}

}  // namespace

// ---- free functions ----

std::int32_t SplitSeconds(double seconds, SecondsMicros* out)
{
    if (out == nullptr) {
        return -1016;
    }
    // Written so NaN fails too; the upper bound keeps the whole seconds inside int32. A null
    // output returns -1016 without writing; the other failures zero the pair.
    if (!(seconds >= 0.0) || seconds >= 2147483648.0) {
        out->seconds = 0;
        out->micros = 0;
        return -1016;
    }
    const double whole = std::floor(seconds);
    out->seconds = static_cast<std::int32_t>(whole);
    // Micros are truncated: 2.5 gives 2 and 500000.
    out->micros = static_cast<std::int32_t>((seconds - whole) * 1000000.0);
    return 0;
}

std::int32_t JoinSeconds(const SecondsMicros& in, double* seconds)
{
    // Always returns 0; a null output only skips the write. Example: {3, 250000} gives 3.25.
    if (seconds != nullptr) {
        *seconds = in.seconds + in.micros * 1e-6;
    }
    return 0;
}

std::int32_t GetTimeOfDay(SecondsMicros* out)
{
    // A null output returns 0 without reading the clock.
    if (out == nullptr) {
        return 0;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The pair is 32-bit as stored; a clock past 2038 saturates instead of wrapping.
    out->seconds = now.tv_sec > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(now.tv_sec);
    // Only millisecond precision: 123456789 ns becomes 123 ms, stored as 123000 micros.
    out->micros = static_cast<std::int32_t>(now.tv_nsec / 1000000) * 1000;
    return 0;
}

double ReadHighResCounter() { return g_highRes.source != nullptr ? g_highRes.source() : SteadySeconds(); }

double GetHighResSeconds()
{
    const double reading = ReadHighResCounter();
    // A reading more than 1000 s below the last is taken as a counter wrap and adds one wrap
    // period from then on; smaller backward steps pass through as they are.
    if (g_highRes.lastReading - reading > 1000.0) {
        g_highRes.wrapOffset += g_highRes.wrapPeriod;
    }
    g_highRes.lastReading = reading;
    return g_highRes.wrapOffset + reading;
}

void SetHighResCounterSource(HighResCounterSource source, double wrapPeriodSeconds)
{
    // Resetting the whole state also clears the wall-clock offset, so the next SetToNowHighRes
    // measures it again with the new source.
    g_highRes = HighResState{};
    g_highRes.source = source;
    // The default wrap period stays unless a source and a positive finite period are given.
    if (source != nullptr && std::isfinite(wrapPeriodSeconds) && wrapPeriodSeconds > 0.0) {
        g_highRes.wrapPeriod = wrapPeriodSeconds;
    }
}

// ---- construction ----

CTVRTime::CTVRTime(int year, int month, int day, int hour, int minute, double seconds)
{
    Set(year, month, day, hour, minute, seconds);
}

// Only the day count is set, rounded to the whole second; the fraction is not touched here.
CTVRTime::CTVRTime(double dayCount) : days(RoundToSecond(dayCount)) {}

// The fraction is stored as given, with no carry into the day count.
CTVRTime::CTVRTime(double dayCount, double fraction) : days(RoundToSecond(dayCount)), frac(fraction) {}

CTVRTime::CTVRTime(std::time_t cTime) : days(StandardDaysOfCTime(cTime)) {}

CTVRTime::CTVRTime(const SecondsMicros& value) : days(StandardDaysOfCTime(value.seconds))
{
    // Micros outside 0..999999 are dropped, leaving a fraction of 0.
    frac = value.micros >= 0 && value.micros < 1000000 ? value.micros / 1000000.0 : 0.0;
}

// Unlike the time_t constructor, keeps daylight-saving local time and ignores tv_nsec; when the
// breakdown fails the day count keeps its initial value.
CTVRTime::CTVRTime(const std::timespec& value)
{
    std::tm fields;
    if (BreakDown(value.tv_sec, true, &fields)) {
        days = DaysOfFields(fields);
    }
}

CTVRTime::CTVRTime(const std::tm& fields) : days(DaysOfFields(fields)) {}

CTVRTime CTVRTime::Now()
{
    CTVRTime time;
    time.SetToNow();
    return time;
}

CTVRTime CTVRTime::NowHighRes()
{
    CTVRTime time;
    time.SetToNowHighRes();
    return time;
}

// ---- calendar ----

double CTVRTime::DateToDays(std::int16_t year, std::int16_t month, std::int16_t day, std::int16_t hour,
                            std::int16_t minute, std::int16_t second)
{
    const std::int32_t y = year;
    // Counts days from year 0 with the Gregorian leap days of all earlier years, then shifts the
    // origin: year 1900, month 1, day 1 gives 693960 - 693959 + 1 = 2, and year 1899, month 12,
    // day 30 gives 0.
    std::int32_t dayNumber = y * 365 + (y - 1) / 4 - (y - 1) / 100 + (y - 1) / 400 - 693959;
    // A month outside 1..12 adds no month offset, and the day is added unchecked, so month 1 day
    // 32 gives the same count as month 2 day 1.
    if (month >= 2 && month <= 12) {
        dayNumber += kMonthEnds[month - 2];
        if (month >= 3 && IsLeapYear(y)) {
            dayNumber += 1;
        }
    }
    dayNumber += day;
    const double timeOfDay = (second + minute * 60.0 + hour * 3600.0) / kSecondsPerDay;
    // Before day 0 the time of day is subtracted, so the whole part still names the date and the
    // fraction's magnitude the time: day -1 at 06:00 gives -1.25.
    const double result = dayNumber < 0 ? dayNumber - timeOfDay : dayNumber + timeOfDay;
    return RoundToSecond(result);
}

// Plain sum with no rounding: hours and minutes are turned into days and added as they are.
double CTVRTime::TimeToDays(double days, double hours, double minutes, double seconds)
{
    return days + (seconds + minutes * 60.0 + hours * 3600.0) / kSecondsPerDay;
}

void CTVRTime::DaysToDate(double days, std::int16_t* year, std::int16_t* month, std::int16_t* day,
                          std::int16_t* weekday)
{
    // x counts days from the same origin as DateToDays; trunc drops the time of day, so -1.25
    // reads as day -1.
    const std::int32_t d = static_cast<std::int32_t>(std::trunc(SafeDayCount(days)));
    const std::int32_t x = d + 693959;
    if (weekday != nullptr) {
        *weekday = static_cast<std::int16_t>(((x - 1) % 7 + 7) % 7);
    }
    // c estimates the year at 365.25 days per year; b is x of January 1 of year c and g that of
    // year c + 1, so a day at or past g belongs to c + 1. Traced for day 0: x 693959, c 1899, b
    // 693596, g 693961, day of year 363, which the loop below turns into month 12, day 30.
    const std::int32_t c = static_cast<std::int32_t>(x / 365.25);
    const std::int32_t b = c * 365 + (c - 1) / 400 + (c - 1) / 4 - (c - 1) / 100 + 1;
    const std::int32_t g = b + 365 + (IsLeapYear(c) ? 1 : 0);
    std::int32_t y = c;
    std::int32_t dayOfYear = 0;
    if (x < g) {
        dayOfYear = x - b;
    } else {
        y = c + 1;
        dayOfYear = x - g;
    }
    const bool leap = IsLeapYear(y);
    const std::int32_t h = dayOfYear + 1;
    std::int32_t m = 1;
    std::int32_t before = 0;  // days before month m
    // Finds the first month whose end, with the leap day from February on, reaches day h of the
    // year; past November it stops at 12.
    while (m <= 11) {
        const std::int32_t end = kMonthEnds[m - 1] + (leap && m >= 2 ? 1 : 0);
        if (h <= end) {
            break;
        }
        before = end;
        ++m;
    }
    if (year != nullptr) {
        *year = static_cast<std::int16_t>(y);
    }
    if (month != nullptr) {
        *month = static_cast<std::int16_t>(m);
    }
    if (day != nullptr) {
        *day = static_cast<std::int16_t>(h - before);
    }
}

void CTVRTime::DaysToDateTime(double days, std::int16_t* year, std::int16_t* month, std::int16_t* day,
                              std::int16_t* hour, std::int16_t* minute, std::int16_t* second)
{
    DaysToDate(days, year, month, day);
    SplitTimeOfDay(days, hour, minute, second);
}

void CTVRTime::SplitTimeOfDay(double days, std::int16_t* hour, std::int16_t* minute, std::int16_t* second)
{
    // Uses the magnitude of the fraction, so negative counts read back as DateToDays wrote them,
    // then rounds to the nearest second: 0.75 gives 64800 s, 18:00:00.
    const double safe = SafeDayCount(days);
    const std::int32_t seconds =
        static_cast<std::int32_t>(RoundHalfAway(std::fabs(safe - std::trunc(safe)) * kSecondsPerDay));
    if (hour != nullptr) {
        *hour = static_cast<std::int16_t>(seconds / 3600);
    }
    if (minute != nullptr) {
        *minute = static_cast<std::int16_t>(seconds % 3600 / 60);
    }
    if (second != nullptr) {
        *second = static_cast<std::int16_t>(seconds % 60);
    }
}

double CTVRTime::RoundToSecond(double days)
{
    // Non-finite input gives day 0.
    if (!std::isfinite(days)) {
        return 0.0;
    }
    // Whole days and the time of day are rounded apart so each keeps its sign, halves going away
    // from zero. Example: 0.5 + 1.6/86400 becomes 0.5 + 2/86400, and -0.5 - 1.6/86400 becomes -0.5
    // - 2/86400.
    const double whole = std::trunc(days);
    const double s = (days - whole) * kSecondsPerDay;
    const double n = std::trunc(s);
    double rounded = n;
    if (s >= 0.0) {
        if (s >= n + 0.5) {
            rounded = n + 1.0;
        }
    } else if (s <= n - 0.5) {
        rounded = n - 1.0;
    }
    return whole + rounded / kSecondsPerDay;
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool CTVRTime::IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool CTVRTime::IsValidDateTime(int year, int month, int day, int hour, int minute, int second)
{
    // Years below 100 are refused as well as those past 9999, and a 60th second is not accepted.
    if (year < 100 || year > 9999 || month < 1 || month > 12) {
        return false;
    }
    int last = 31;
    if (month == 4 || month == 6 || month == 9 || month == 11) {
        last = 30;
    } else if (month == 2) {
        last = IsLeapYear(year) ? 29 : 28;
    }
    return day >= 1 && day <= last && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
           second <= 59;
}

// ---- arithmetic and comparison ----

CTVRTime& CTVRTime::operator+=(const CTVRTimeSpan& span)
{
    days += span.days;
    frac += span.frac;
    // Whole seconds leave frac first, then the day count is rounded again so no sub-second residue
    // from the addition stays in it.
    CarryFraction(days, frac);
    days = RoundToSecond(days);
    return *this;
}

CTVRTime& CTVRTime::operator-=(const CTVRTimeSpan& span)
{
    days -= span.days;
    frac -= span.frac;
    CarryFraction(days, frac);
    days = RoundToSecond(days);
    return *this;
}

// The seconds become a span first, so the same carry and rounding apply.
CTVRTime& CTVRTime::operator+=(double seconds) { return *this += CTVRTimeSpan(seconds); }

CTVRTime& CTVRTime::operator-=(double seconds) { return *this -= CTVRTimeSpan(seconds); }

CTVRTime CTVRTime::operator+(const CTVRTimeSpan& span) const
{
    CTVRTime result(*this);
    result += span;
    return result;
}

CTVRTime CTVRTime::operator-(const CTVRTimeSpan& span) const
{
    CTVRTime result(*this);
    result -= span;
    return result;
}

CTVRTime CTVRTime::operator+(double seconds) const
{
    CTVRTime result(*this);
    result += seconds;
    return result;
}

CTVRTime CTVRTime::operator-(double seconds) const
{
    CTVRTime result(*this);
    result -= seconds;
    return result;
}

CTVRTimeSpan CTVRTime::operator-(const CTVRTime& other) const
{
    CTVRTimeSpan span;
    span.days = days - other.days;
    span.frac = frac - other.frac;
    if (!std::isfinite(span.frac)) {
        span.frac = 0.0;
    } else if (span.frac < 0.0) {
        const double borrow = std::ceil(-span.frac);
        span.frac += borrow;
        span.days -= borrow * kOneSecond;
    }
    span.days = RoundToSecond(span.days);
    return span;
}

bool CTVRTime::operator==(const CTVRTime& other) const
{
    // Day counts within 1e-6 days, about 0.09 s, count as equal since they hold whole seconds with
    // floating error; the fractions must then match exactly.
    return std::fabs(days - other.days) < 1e-6 && frac == other.frac;
}

bool CTVRTime::operator!=(const CTVRTime& other) const { return !(*this == other); }

bool CTVRTime::operator<(const CTVRTime& other) const
{
    // Day counts decide when they differ by more than the same 1e-6 tolerance as operator==,
    // otherwise the fractions do.
    return std::fabs(days - other.days) > 1e-6 ? days < other.days : frac < other.frac;
}

bool CTVRTime::operator<=(const CTVRTime& other) const
{
    return std::fabs(days - other.days) > 1e-6 ? days < other.days : frac <= other.frac;
}

bool CTVRTime::operator>(const CTVRTime& other) const
{
    return std::fabs(days - other.days) > 1e-6 ? days > other.days : frac > other.frac;
}

bool CTVRTime::operator>=(const CTVRTime& other) const
{
    return std::fabs(days - other.days) > 1e-6 ? days > other.days : frac >= other.frac;
}

// ---- fields ----

int CTVRTime::GetYear() const
{
    std::int16_t year = 0;
    DaysToDate(days, &year, nullptr, nullptr);
    return year;
}

int CTVRTime::GetMonth() const
{
    std::int16_t month = 0;
    DaysToDate(days, nullptr, &month, nullptr);
    return month;
}

int CTVRTime::GetDay() const
{
    std::int16_t day = 0;
    DaysToDate(days, nullptr, nullptr, &day);
    return day;
}

int CTVRTime::GetDayOfWeek() const
{
    std::int16_t weekday = 0;
    DaysToDate(days, nullptr, nullptr, nullptr, &weekday);
    return weekday;
}

int CTVRTime::GetHour() const
{
    std::int16_t hour = 0;
    SplitTimeOfDay(days, &hour, nullptr, nullptr);
    return hour;
}

int CTVRTime::GetMinute() const
{
    std::int16_t minute = 0;
    SplitTimeOfDay(days, nullptr, &minute, nullptr);
    return minute;
}

int CTVRTime::GetSecond() const
{
    std::int16_t second = 0;
    SplitTimeOfDay(days, nullptr, nullptr, &second);
    return second;
}

double CTVRTime::GetSecondsOfDay() const
{
    std::int16_t hour = 0, minute = 0, second = 0;
    SplitTimeOfDay(days, &hour, &minute, &second);
    // Example: 18:00:00 with frac 0.25 gives 64800.25.
    return hour * 3600.0 + minute * 60.0 + second + frac;
}

namespace {

enum class Field { Year, Month, Day, Hour, Minute, Second };

void ReplaceField(CTVRTime& time, Field field, int value)
{
    // Splits into six fields, replaces one (a value outside int16 becomes 0) and rebuilds; frac is
    // untouched, and a day past the month's end, such as day 31 in month 4, carries into the next
    // month through DateToDays.
    std::int16_t f[6];
    CTVRTime::DaysToDateTime(time.days, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]);
    f[static_cast<int>(field)] = ToInt16(value);
    time.days = CTVRTime::DateToDays(f[0], f[1], f[2], f[3], f[4], f[5]);
}

}  // namespace

void CTVRTime::SetYear(int year) { ReplaceField(*this, Field::Year, year); }
void CTVRTime::SetMonth(int month) { ReplaceField(*this, Field::Month, month); }
void CTVRTime::SetDay(int day) { ReplaceField(*this, Field::Day, day); }
void CTVRTime::SetHour(int hour) { ReplaceField(*this, Field::Hour, hour); }
void CTVRTime::SetMinute(int minute) { ReplaceField(*this, Field::Minute, minute); }
void CTVRTime::SetSecond(int second) { ReplaceField(*this, Field::Second, second); }

void CTVRTime::Set(int year, int month, int day, int hour, int minute, double seconds)
{
    // Non-finite seconds or more than 32767 in magnitude become 0, keeping the floored second
    // inside int16.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 32767.0) {
        seconds = 0.0;
    }
    // floor, not trunc, keeps frac non-negative: -0.25 gives second -1 and frac 0.75.
    const double whole = std::floor(seconds);
    days = DateToDays(ToInt16(year), ToInt16(month), ToInt16(day), ToInt16(hour), ToInt16(minute),
                      ToInt16(whole));
    frac = seconds - whole;
}

void CTVRTime::SetDays(double dayCount)
{
    const double safe = SafeDayCount(dayCount);
    const double whole = std::trunc(safe);
    // Seconds of the day are floored and the rest, rounded to 1e-5 s, becomes frac; a rest that
    // rounds to 1 becomes the next whole second. Example: day 0.5 plus about 10.999996 s gives
    // second 11 and frac 0.
    const double secondsOfDay = std::fabs(safe - whole) * kSecondsPerDay;
    double wholeSeconds = std::floor(secondsOfDay);
    double fraction = RoundHalfAway((secondsOfDay - wholeSeconds) * 1e5) / 1e5;
    if (fraction >= 1.0) {
        fraction = 0.0;
        wholeSeconds += 1.0;
    }
    const double timeOfDay = wholeSeconds / kSecondsPerDay;
    days = RoundToSecond(safe < 0.0 ? whole - timeOfDay : whole + timeOfDay);
    frac = fraction;
}

void CTVRTime::RoundFraction()
{
    // Half a second or more adds one second; frac is cleared either way.
    if (frac >= 0.5) {
        days = RoundToSecond(days + kOneSecond);
    }
    frac = 0.0;
}

void CTVRTime::CeilToStep(double stepSeconds)
{
    if (!std::isfinite(stepSeconds) || stepSeconds <= 0.0) {
        return;
    }
    // Moves forward to the next multiple of the step counted from midnight; a time already on a
    // step stays. Example: 10:00:07.3 with a 5 s step is 36007.3 s, raised to 36010, so second 10
    // and frac 0. A target of 86400 s lands on the next midnight.
    const double secondsOfDay = GetSecondsOfDay();
    const double target = std::ceil(secondsOfDay / stepSeconds) * stepSeconds;
    if (target == secondsOfDay) {
        return;
    }
    const double wholeTarget = std::floor(target);
    const double dayStart = std::trunc(SafeDayCount(days));
    days = RoundToSecond(dayStart + wholeTarget / kSecondsPerDay);
    frac = target - wholeTarget;
}

void CTVRTime::NormalizeFraction()
{
    // Only a fraction that prints as 1.000000 at six decimals, 0.9999995 and up, becomes the next
    // whole second; smaller ones stay.
    if (FixedText(frac, 6)[0] == '1') {
        days = RoundToSecond(days + kOneSecond);
        frac = 0.0;
    }
}

// ---- conversions ----

std::tm CTVRTime::GetTm() const
{
    std::int16_t year = 0, month = 0, day = 0, weekday = 0, hour = 0, minute = 0, second = 0;
    DaysToDate(days, &year, &month, &day, &weekday);
    SplitTimeOfDay(days, &hour, &minute, &second);
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // tm_isdst 0 makes GetTimeT read the fields as standard time, matching the time_t constructor,
    // which removes the daylight-saving hour.
    fields.tm_isdst = 0;
    // Weekday and day of the year let "%a", "%A" and "%j" read right.
    fields.tm_wday = weekday;
    // Day of the year from 0: the day's count minus that of January 1 of its year.
    fields.tm_yday = static_cast<int>(std::trunc(SafeDayCount(days)) - DateToDays(year, 1, 1, 0, 0, 0));
    return fields;
}

std::time_t CTVRTime::GetTimeT() const
{
    std::tm fields = GetTm();
    errno = 0;
    const std::time_t value = mktime(&fields);
    // A failed mktime gives 0.
    return value == static_cast<std::time_t>(-1) && errno != 0 ? 0 : value;
}

void CTVRTime::LocalToUtc()
{
    std::tm fields;
    int millis = 0;
    // Unlike GetTimeT, the conversion lets mktime decide daylight saving; the milliseconds survive
    // both steps, and on failure the value is unchanged.
    FieldsWithMillis(*this, &fields, &millis);
    std::time_t utc = 0;
    std::tm result;
    if (!LocalFieldsToUtc(fields, &utc) || !BreakDown(utc, false, &result)) {
        return;
    }
    SetFromFields(*this, result, millis);
}

void CTVRTime::UtcToLocal()
{
    std::tm fields;
    int millis = 0;
    FieldsWithMillis(*this, &fields, &millis);
    // timegm reads the fields as UTC; on failure the value is unchanged.
    const std::time_t utc = timegm(&fields);
    std::tm result;
    if (utc == static_cast<std::time_t>(-1) || !BreakDown(utc, true, &result)) {
        return;
    }
    SetFromFields(*this, result, millis);
}

std::int32_t CTVRTime::SetSystemClock() const { return SetClock(*this); }

std::int32_t CTVRTime::SetSystemClock(int year, int month, int day, int hour, int minute, int second)
{
    // The fields are checked before building the time, since DateToDays would carry an impossible
    // date into another one.
    if (!IsValidDateTime(year, month, day, hour, minute, second)) {
        return -1501;
    }
    return SetClock(CTVRTime(year, month, day, hour, minute, second));
}

std::int32_t CTVRTime::SetSystemClock(const SecondsMicros& value)
{
    // Micros outside one second fail; the C time is broken into local fields, which SetClock turns
    // back into UTC.
    if (value.micros < 0 || value.micros >= 1000000) {
        return -1501;
    }
    std::tm fields;
    if (!BreakDown(value.seconds, true, &fields)) {
        return -1501;
    }
    CTVRTime local;
    SetFromFields(local, fields, value.micros / 1000);
    return SetClock(local);
}

// ---- clock ----

void CTVRTime::SetToNow() { SetFromClock(*this, true); }

void CTVRTime::SetToNowUtc() { SetFromClock(*this, false); }

void CTVRTime::SetToNowHighRes()
{
    // The first call, and the first after a reset, measures the wall-clock offset once; later
    // calls only add it to the high-resolution clock, so the result follows that clock even if the
    // wall clock is changed. An offset of exactly 0 is measured again.
    if (g_highRes.nowOffsetDays == 0.0) {
        const CTVRTime now = Now();
        g_highRes.nowOffsetDays =
            (now.days + now.frac / kSecondsPerDay) - GetHighResSeconds() / kSecondsPerDay;
    }
    // t is seconds since day 0; for example 86400.25 gives day 1 and frac 0.25.
    const double t = GetHighResSeconds() + g_highRes.nowOffsetDays * kSecondsPerDay;
    if (!std::isfinite(t)) {
        *this = CTVRTime();
        return;
    }
    const double whole = std::floor(t);
    frac = t - whole;
    days = RoundToSecond(whole / kSecondsPerDay);
}

// The next SetToNowHighRes measures the wall-clock offset again.
void CTVRTime::ResetHighResOffset() { g_highRes.nowOffsetDays = 0.0; }

// ---- texts ----

CTVRString CTVRTime::Format(const char* format) const
{
    if (format == nullptr) {
        return CTVRString();
    }
    // Unlike the locale texts below, formats in the current time locale and without the formatting
    // lock.
    return MakeText(tvr::platform::FormatTimeText(GetTm(), format, tvr::platform::GetCurrentTimeLocale()));
}

CTVRString CTVRTime::FormatDate(bool us) const
{
    std::int16_t year = 0, month = 0, day = 0;
    DaysToDate(days, &year, &month, &day);
    char buffer[32];
    // No zero padding: month 3, day 5 gives "3/5/" or "5.3." before the year.
    if (us) {
        std::snprintf(buffer, sizeof buffer, "%d/%d/%d", month, day, year);
    } else {
        std::snprintf(buffer, sizeof buffer, "%d.%d.%d", day, month, year);
    }
    return CTVRString(buffer);
}

CTVRString CTVRTime::FormatLocaleDate() const { return MakeText(LocaleText(*this, "%x")); }

CTVRString CTVRTime::FormatLocaleDateTime(bool withFraction) const
{
    CTVRTime copy(*this);
    // The fraction is normalized first so a carry already shows in the %X seconds; six decimals
    // follow only when asked and the fraction is not 0.
    copy.NormalizeFraction();
    std::string text = LocaleText(copy, "%x %X");
    if (withFraction && copy.frac != 0.0) {
        text += FractionText(copy.frac, 6);
    }
    return MakeText(text);
}

CTVRString CTVRTime::FormatLocaleTime(std::int16_t decimals, bool noRounding) const
{
    CTVRTime copy(*this);
    if (decimals > 0) {
        // Round the time to the decimals shown before splitting it, so 10:00:00.96 with one decimal reads
        // 10:00:01.0 and never 10:00:00.0.
        if (FixedText(copy.frac, decimals)[0] == '1') {
            copy.days = RoundToSecond(copy.days + kOneSecond);
            copy.frac = 0.0;
        }
    } else if (!noRounding) {
        copy.NormalizeFraction();
    }
    std::string text = LocaleText(copy, "%X");
    if (decimals > 0) {
        text += FractionText(copy.frac, decimals);
    }
    // Every comma in the text, from the locale's decimal sign or elsewhere, becomes a point.
    for (char& c : text) {
        if (c == ',') {
            c = '.';
        }
    }
    return MakeText(text);
}

CTVRString CTVRTime::FormatFileStamp() const
{
    std::int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    DaysToDateTime(days, &year, &month, &day, &hour, &minute, &second);
    char buffer[64];
    // Whole seconds only, frac ignored; fields are zero-padded and joined with '-' and '_' only.
    std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d_%02d-%02d-%02d", year, month, day, hour, minute,
                  second);
    return CTVRString(buffer);
}

CTVRString CTVRTime::FormatIso() const
{
    // The three decimals shown decide the whole second: 0.9996 s reads as the next second and .000.
    CTVRTime copy(*this);
    if (FixedText(copy.frac, 3)[0] == '1') {
        copy.days = RoundToSecond(copy.days + kOneSecond);
        copy.frac = 0.0;
    }
    std::int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    DaysToDateTime(copy.days, &year, &month, &day, &hour, &minute, &second);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                  second);
    // Three decimals always follow, for example ".250".
    return MakeText(buffer + FractionText(copy.frac, 3));
}

CTVRString CTVRTime::FormatNowIso() { return Now().FormatIso(); }

CTVRString CTVRTime::FormatNowHighResIso() { return NowHighRes().FormatIso(); }

std::int32_t CTVRTime::LockFormatting(int ms)
{
    EnsureFormatSemaphore();
    // A negative wait becomes 0, a single try; the result is 0 when the unit was taken and -1504
    // on time-out or when the semaphore could not be created.
    const std::uint32_t timeout = ms < 0 ? 0u : static_cast<std::uint32_t>(ms);
    return WaitForSemaphoreObject(g_formatSemaphore, timeout) ? 0 : -1504;
}

void CTVRTime::UnlockFormatting()
{
    EnsureFormatSemaphore();
    // With a count maximum of 1, a release without a matching lock is refused and the count stays
    // at 1.
    ReleaseSemaphoreObject(g_formatSemaphore, 1, nullptr);
}

// ---- spans ----

CTVRTimeSpan::CTVRTimeSpan(double seconds) { SetTotalSeconds(seconds); }

CTVRTimeSpan::CTVRTimeSpan(std::int32_t dayCount, int hours, int minutes, double seconds)
{
    // SetTotalSeconds splits the seconds into days and frac, then the whole seconds are read back
    // out of days and added to the given days, hours and minutes. Example: (1, 2, 3, 4.5) gives 1
    // + 7384/86400 days and frac 0.5.
    SetTotalSeconds(seconds);
    const double wholeSeconds = days * kSecondsPerDay;
    days = CTVRTime::TimeToDays(dayCount, hours, minutes, RoundHalfAway(wholeSeconds));
}

void CTVRTimeSpan::SetTotalSeconds(double seconds)
{
    if (!std::isfinite(seconds)) {
        days = 0.0;
        frac = 0.0;
        return;
    }
    // trunc keeps the sign in frac: -2.5 gives -2 s in days and frac -0.5.
    double whole = std::trunc(seconds);
    frac = seconds - whole;
    // A fraction a rounding error away from a whole second is that second.
    if (std::fabs(frac - 1.0) < 1e-13) {
        frac = 0.0;
        whole += 1.0;
    } else if (std::fabs(frac + 1.0) < 1e-13) {
        frac = 0.0;
        whole -= 1.0;
    }
    days = whole / kSecondsPerDay;
}

// The day count is rounded back to whole seconds before frac is added.
double CTVRTimeSpan::GetTotalSeconds() const { return RoundHalfAway(days * kSecondsPerDay) + frac; }

void CTVRTimeSpan::GetParts(int* dayCount, std::int16_t* hours, std::int16_t* minutes, double* seconds,
                            bool withFraction) const
{
    // Non-finite or int-overflowing day counts read as 0.
    const double safe = std::isfinite(days) && std::fabs(days) < 2147483647.0 ? days : 0.0;
    const double whole = std::trunc(safe);
    // Seconds past the whole days, rounded; a negative span gives negative hours, minutes and
    // seconds, since / and % keep the sign: -0.5 days gives hours -12.
    const std::int32_t rest = static_cast<std::int32_t>(RoundHalfAway((safe - whole) * kSecondsPerDay));
    if (dayCount != nullptr) {
        *dayCount = static_cast<int>(whole);
    }
    if (hours != nullptr) {
        *hours = static_cast<std::int16_t>(rest / 3600);
    }
    if (minutes != nullptr) {
        *minutes = static_cast<std::int16_t>(rest % 3600 / 60);
    }
    if (seconds != nullptr) {
        *seconds = rest % 60 + (withFraction ? frac : 0.0);
    }
}

void CTVRTimeSpan::GetParts(int* dayCount, std::int16_t* hours, std::int16_t* minutes,
                            std::int16_t* seconds) const
{
    double wholeSeconds = 0.0;
    // The fraction is left out and the whole seconds are cut to int16.
    GetParts(dayCount, hours, minutes, &wholeSeconds, false);
    if (seconds != nullptr) {
        *seconds = static_cast<std::int16_t>(wholeSeconds);
    }
}

int CTVRTimeSpan::GetDays() const
{
    int dayCount = 0;
    GetParts(&dayCount, nullptr, nullptr, nullptr, false);
    return dayCount;
}

CTVRTimeSpan& CTVRTimeSpan::operator+=(const CTVRTimeSpan& other)
{
    days += other.days;
    frac += other.frac;
    // Same carry and rounding as for CTVRTime.
    CarryFraction(days, frac);
    days = CTVRTime::RoundToSecond(days);
    return *this;
}

CTVRTimeSpan& CTVRTimeSpan::operator-=(const CTVRTimeSpan& other)
{
    days -= other.days;
    frac -= other.frac;
    CarryFraction(days, frac);
    days = CTVRTime::RoundToSecond(days);
    return *this;
}
