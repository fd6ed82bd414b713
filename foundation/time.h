// CTVRTime and CTVRTimeSpan: the program's date and time value and its duration. Both keep a day count
// since 1899-12-30 00:00 (the OLE Automation convention) that always holds whole seconds, plus a separate
// fraction of a second, so that long durations keep microsecond resolution. The type carries no time zone.
#pragma once

#include <cstdint>
#include <ctime>

class CTVRString;
class CTVRTimeSpan;

// Seconds since 1970-01-01 00:00 UTC and microseconds, both 32-bit as stored by the recorders.
struct SecondsMicros {
    std::int32_t seconds = 0;
    std::int32_t micros = 0;
};

// Whole seconds and truncated microseconds of a non-negative number of seconds. A negative, NaN or
// out-of-range number gives 0 and 0 and returns -1016; otherwise 0.
std::int32_t SplitSeconds(double seconds, SecondsMicros* out);
// seconds + micros * 1e-6; returns 0.
std::int32_t JoinSeconds(const SecondsMicros& in, double* seconds);
// The current C time (UTC seconds) with the microseconds of the clock, truncated to milliseconds.
std::int32_t GetTimeOfDay(SecondsMicros* out);

// The high-resolution clock: a monotonic reading in seconds that keeps increasing when the raw counter
// wraps (a backward step of more than 1000 s adds the counter's wrap period to an accumulated offset).
double GetHighResSeconds();
// One raw reading of the counter in seconds (std::chrono::steady_clock unless a test injected a source).
double ReadHighResCounter();
// Replaces the counter source of the high-resolution clock (nullptr restores steady_clock) and its wrap
// period in seconds, and resets the clock's state (last reading, wrap offset, the SetToNowHighRes offset).
// For tests of the wrap rule; not thread-safe, like the clock itself.
using HighResCounterSource = double (*)();
void SetHighResCounterSource(HighResCounterSource source, double wrapPeriodSeconds);

class CTVRTime {
public:
    // Days since 1899-12-30 in whole seconds; the integer part counts days, the absolute fractional
    // part is the time of day (before 1899-12-30 the time of day is subtracted).
    double days = 0.0;
    // Fraction of a second added to days, 0 <= frac < 1 after arithmetic.
    double frac = 0.0;

    CTVRTime() = default;
    // From calendar fields; the whole seconds go into the day count, the rest into frac.
    CTVRTime(int year, int month, int day, int hour, int minute, double seconds);
    // From a day count, rounded to whole seconds.
    explicit CTVRTime(double dayCount);
    // From a day count (rounded to whole seconds) and a fraction of a second.
    CTVRTime(double dayCount, double fraction);
    // From a C time value: the local fields through the time-zone database, with the daylight-saving
    // hour removed (local standard time). A value the C library cannot convert gives day 0.
    explicit CTVRTime(std::time_t cTime);
    // The same rule for the seconds, then frac = micros / 1e6.
    explicit CTVRTime(const SecondsMicros& value);
    // A file or clock time as local wall-clock time (daylight saving included); the sub-second part is
    // dropped. Stands in for the operating system's file time structure. Unconvertible values give day 0.
    explicit CTVRTime(const std::timespec& value);
    // From broken-down fields taken as they are (years since 1900, months 0..11); stands in for the
    // operating system's calendar time structure.
    explicit CTVRTime(const std::tm& fields);
    ~CTVRTime() = default;

    static CTVRTime Now();
    static CTVRTime NowHighRes();

    // ---- calendar (fields are taken as signed 16-bit values) ----
    static double DateToDays(std::int16_t year, std::int16_t month, std::int16_t day, std::int16_t hour,
                             std::int16_t minute, std::int16_t second);
    static double TimeToDays(double days, double hours, double minutes, double seconds);
    // weekday 0 = Sunday .. 6 = Saturday. A NaN, infinite or far out-of-range day count is read as day 0.
    static void DaysToDate(double days, std::int16_t* year, std::int16_t* month, std::int16_t* day,
                           std::int16_t* weekday = nullptr);
    static void DaysToDateTime(double days, std::int16_t* year, std::int16_t* month, std::int16_t* day,
                               std::int16_t* hour, std::int16_t* minute, std::int16_t* second);
    static void SplitTimeOfDay(double days, std::int16_t* hour, std::int16_t* minute, std::int16_t* second);
    // Rounds the time of day to whole seconds, half away from zero. NaN and infinity give 0.
    static double RoundToSecond(double days);
    static bool IsLeapYear(int year);
    static bool IsValidDateTime(int year, int month, int day, int hour, int minute, int second);

    // ---- arithmetic and comparison (day counts within 1e-6 day are equal, then the fractions decide) ----
    CTVRTime& operator+=(const CTVRTimeSpan& span);
    CTVRTime& operator-=(const CTVRTimeSpan& span);
    CTVRTime& operator+=(double seconds);
    CTVRTime& operator-=(double seconds);
    CTVRTime operator+(const CTVRTimeSpan& span) const;
    CTVRTime operator-(const CTVRTimeSpan& span) const;
    CTVRTime operator+(double seconds) const;
    CTVRTime operator-(double seconds) const;
    CTVRTimeSpan operator-(const CTVRTime& other) const;
    bool operator==(const CTVRTime& other) const;
    bool operator!=(const CTVRTime& other) const;
    bool operator<(const CTVRTime& other) const;
    bool operator<=(const CTVRTime& other) const;
    bool operator>(const CTVRTime& other) const;
    bool operator>=(const CTVRTime& other) const;

    // ---- fields ----
    int GetYear() const;
    int GetMonth() const;      // 1..12
    int GetDay() const;        // 1..31
    int GetDayOfWeek() const;  // 0 = Sunday
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    double GetSecondsOfDay() const;  // including frac

    // Each replaces one calendar field and recomputes the day count; frac is kept.
    void SetYear(int year);
    void SetMonth(int month);
    void SetDay(int day);
    void SetHour(int hour);
    void SetMinute(int minute);
    void SetSecond(int second);
    void Set(int year, int month, int day, int hour, int minute, double seconds);
    // From a day count with sub-second precision: the fraction of the second is rounded to 1e-5 s and
    // kept in frac (a fraction that rounds to 1 carries one second).
    void SetDays(double dayCount);
    void RoundFraction();
    // Moves forward to the next multiple of step seconds of the day (unchanged when already on one).
    void CeilToStep(double stepSeconds);
    // A fraction that prints as 1.000000 with six decimals becomes the next whole second.
    void NormalizeFraction();

    // ---- conversions ----
    // Broken-down fields: years since 1900, months 0..11, tm_isdst 0.
    std::tm GetTm() const;
    // mktime of GetTm (read as local standard time); 0 when it fails.
    std::time_t GetTimeT() const;
    // Local time <-> UTC through the time-zone database; milliseconds of frac are kept (truncated).
    // On failure the value is unchanged.
    void LocalToUtc();
    void UtcToLocal();
    // Sets the computer's clock to this local time. Returns 0, or -1501 when the time cannot be converted
    // or the process may not set the clock.
    std::int32_t SetSystemClock() const;
    static std::int32_t SetSystemClock(int year, int month, int day, int hour, int minute, int second);
    static std::int32_t SetSystemClock(const SecondsMicros& value);

    // ---- clock ----
    void SetToNow();     // local wall-clock time with milliseconds
    void SetToNowUtc();  // UTC with milliseconds
    void SetToNowHighRes();
    static void ResetHighResOffset();

    // ---- texts (Windows-1252) ----
    // strftime of GetTm with the caller's format under the program's current time locale
    // (tvr::platform::SetCurrentTimeLocale); "%X" is always "%H:%M:%S". No lock.
    CTVRString Format(const char* format) const;
    CTVRString FormatDate(bool us = false) const;  // 5.1.2026 or 1/5/2026
    // "%x" in the user's time locale, under the formatting lock.
    CTVRString FormatLocaleDate() const;
    // "%x %X" of the normalised value in the user's time locale; with the flag a non-zero fraction is
    // appended with six decimals.
    CTVRString FormatLocaleDateTime(bool withFraction = false) const;
    // "%X" in the user's time locale with `decimals` decimals of the second appended; the time is rounded
    // to those decimals first, so 10:00:00.96 with one decimal reads 10:00:01.0. With no decimals a
    // fraction within 0.5 us of the next second carries into it unless noRounding is set.
    CTVRString FormatLocaleTime(std::int16_t decimals = 0, bool noRounding = false) const;
    CTVRString FormatFileStamp() const;  // 2026-01-05_07-08-09
    CTVRString FormatIso() const;        // 2026-01-05 07:08:09.250
    static CTVRString FormatNowIso();
    static CTVRString FormatNowHighResIso();

    // The process-wide formatting lock: 0 when taken within ms milliseconds, -1504 otherwise.
    static std::int32_t LockFormatting(int ms);
    static void UnlockFormatting();

    // ---- text recognition (time_text.cpp) ----
    // Rewrites a date or time text (month names, separators, time before date) into a numeric form.
    static void NormalizeDateText(CTVRString& text, bool digitsOnly);
    static bool IsDateText(const CTVRString& text);
    static bool IsTimeText(const CTVRString& text);
    static bool IsDateTimeText(const CTVRString& text);
    static bool IsDateOrTimeText(const CTVRString& text);
    static bool IsIsoDateTimeText(const CTVRString& text);
    // Seconds of hour:minute:second (a fraction of the seconds is dropped); 0 for a text without two colons.
    static double ParseTimeText(const CTVRString& text);
    // Sets the value from "YYYY-MM-DD hh:mm:ss" without checks; frac 0.
    void SetIsoText(const CTVRString& text);
};

class CTVRTimeSpan {
public:
    double days = 0.0;  // length in days, whole seconds
    double frac = 0.0;  // fraction of a second; negative for a span made from negative seconds

    CTVRTimeSpan() = default;
    // From seconds: frac is the fractional part (same sign); a fraction within 1e-13 of 1 carries a second.
    explicit CTVRTimeSpan(double seconds);
    CTVRTimeSpan(std::int32_t days, int hours, int minutes, double seconds);
    ~CTVRTimeSpan() = default;

    void SetTotalSeconds(double seconds);
    double GetTotalSeconds() const;
    // Whole days, then hours, minutes and seconds of the remaining day; with withFraction the seconds
    // include frac.
    void GetParts(int* days, std::int16_t* hours, std::int16_t* minutes, double* seconds,
                  bool withFraction) const;
    void GetParts(int* days, std::int16_t* hours, std::int16_t* minutes, std::int16_t* seconds) const;
    int GetDays() const;

    CTVRTimeSpan& operator+=(const CTVRTimeSpan& other);
    CTVRTimeSpan& operator-=(const CTVRTimeSpan& other);
};
