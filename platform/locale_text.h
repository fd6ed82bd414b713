// Date and time texts in a time locale, without ever switching the process's global locale: each locale
// is a locale_t made once and used with strftime_l. When the German or English locale is not installed,
// built-in tables give the same texts. Results are Windows-1252, the program's text.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tvr::platform {

enum class TimeLocale {
    User,     // the user's environment (LC_ALL, LC_TIME, LANG)
    German,   // de_AT
    English,  // en_US
};

// Maps the program's time-locale names to a locale: "german-austrian" (also "deu", "german") -> German,
// "enu" (also "english") -> English, "" -> User. Returns false for other names and leaves *out unchanged.
bool TimeLocaleFromName(std::string_view name, TimeLocale* out);

// The program-wide time locale used by CTVRTime::Format (User until set). Thread-safe.
void SetCurrentTimeLocale(TimeLocale locale);
// Sets it by name (see TimeLocaleFromName); false for an unknown name, which changes nothing.
bool SetCurrentTimeLocale(std::string_view name);
TimeLocale GetCurrentTimeLocale();

// Reads the user's time locale from the environment again (the first use reads it once). For tests and
// for a program that changed its environment.
void ReloadUserTimeLocale();

// strftime of the fields under the locale. "%X" is always written as "%H:%M:%S" (a 12-hour time would
// break the labels that append a fraction of the second). The result is converted from the locale's
// UTF-8 into Windows-1252; at most 254 bytes are produced. Thread-safe.
std::string FormatTimeText(const std::tm& fields, std::string_view format, TimeLocale locale);

// Whether the named locale is served by an installed system locale (false: the built-in table is used).
// For tests.
bool IsSystemTimeLocaleInstalled(TimeLocale locale);
// Forces the built-in tables for German and English even when the system locales exist. For tests.
void SetForceBuiltInTimeTables(bool force);

}  // namespace tvr::platform
