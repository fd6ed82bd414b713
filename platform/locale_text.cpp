/*
 * Formats broken-down times under one of three time locales, each resolved on first use into a
 * slot. A slot holds either an installed locale_t for strftime_l, or a built-in table. With a
 * table, names and patterns are first written into the format as literals, so the C locale can
 * format the rest. Every slot access happens under one mutex, and ReloadUserTimeLocale and
 * SetForceBuiltInTimeTables release slots so the next use resolves them again. The program-wide
 * current locale is a separate atomic that is only stored and loaded here. Results pass through
 * Utf8ToCp1252 unless a system locale's time codeset is not UTF-8.
 */
#include "platform/locale_text.h"

#include "platform/text_codec.h"

#include <langinfo.h>
#include <locale.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tvr::platform {
namespace {

// Built-in texts for when a locale is not installed: the texts glibc's de_AT and en_US give (UTF-8).
struct TimeTable {
    std::array<const char*, 12> months;
    std::array<const char*, 12> shortMonths;
    std::array<const char*, 7> weekdays;
    std::array<const char*, 7> shortWeekdays;
    const char* am;
    const char* pm;
    const char* dateFormat;      // %x
    const char* dateTimeFormat;  // %c
    const char* time12Format;    // %r
};

// The arrays follow the std::tm numbering: months by tm_mon with January at 0, weekdays by tm_wday
// with Sunday at 0.
const TimeTable kGermanTable = {
    {"J\u00e4nner", "Februar", "M\u00e4rz", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober",
     "November", "Dezember"},
    {"J\u00e4n", "Feb", "M\u00e4r", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
    {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
    {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"},
    "",
    "",
    "%Y-%m-%d",
    "%a %d %b %Y %T",
    "%I:%M:%S %p",
};

const TimeTable kEnglishTable = {
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
     "November", "December"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    "AM",
    "PM",
    "%m/%d/%Y",
    "%a %d %b %Y %r %Z",
    "%I:%M:%S %p",
};

// How one of the three time locales is served.
struct LocaleSlot {
    // Set before the lookup, so a locale that is missing is not looked up again until Release
    // resets the slot.
    bool resolved = false;
    locale_t system = static_cast<locale_t>(nullptr);  // an installed locale, or null
    const TimeTable* table = nullptr;                  // the built-in table when no system locale
    bool utf8 = true;                                  // codeset of the system locale
};

std::mutex g_mutex;  // guards the slots and every use of their locale_t
LocaleSlot g_slots[3];
// Made by CLocale on first need and kept for the life of the process; it is reached only under
// g_mutex.
locale_t g_cLocale = static_cast<locale_t>(nullptr);
// Read only by Resolve for German and English; the User slot ignores it.
bool g_forceBuiltIn = false;
// Kept outside g_mutex: it is stored and loaded atomically, and FormatTimeText never reads it
// because it takes its locale as an argument.
std::atomic<int> g_current{static_cast<int>(TimeLocale::User)};

// Only LC_TIME is loaded. The result is null when the name is not installed, and the empty name
// takes the category from the environment.
locale_t TryLocale(const char* name) { return newlocale(LC_TIME_MASK, name, static_cast<locale_t>(nullptr)); }

locale_t CLocale()
{
    if (g_cLocale == static_cast<locale_t>(nullptr)) {
        g_cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    }
    return g_cLocale;
}

// The name the C library would take for the user's time locale.
std::string UserLocaleName()
{
    // LC_ALL comes before LC_TIME, which comes before LANG, the precedence the C library applies;
    // variables that are set but empty are passed over.
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(var);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return "C";
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    // A case-insensitive prefix test, so "de_XX.UTF-8" and "DE" both count as German.
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

void Resolve(LocaleSlot& slot, TimeLocale which)
{
    if (slot.resolved) {
        return;
    }
    slot.resolved = true;
    slot.table = nullptr;
    slot.system = static_cast<locale_t>(nullptr);
    switch (which) {
        case TimeLocale::German:
            if (!g_forceBuiltIn) {
                // Both spellings of the UTF-8 codeset are tried, and the first that loads is kept.
                for (const char* name : {"de_AT.UTF-8", "de_AT.utf8"}) {
                    slot.system = TryLocale(name);
                    if (slot.system != static_cast<locale_t>(nullptr)) {
                        break;
                    }
                }
            }
            if (slot.system == static_cast<locale_t>(nullptr)) {
                slot.table = &kGermanTable;
            }
            break;
        case TimeLocale::English:
            if (!g_forceBuiltIn) {
                for (const char* name : {"en_US.UTF-8", "en_US.utf8"}) {
                    slot.system = TryLocale(name);
                    if (slot.system != static_cast<locale_t>(nullptr)) {
                        break;
                    }
                }
            }
            if (slot.system == static_cast<locale_t>(nullptr)) {
                slot.table = &kEnglishTable;
            }
            break;
        case TimeLocale::User: {
            slot.system = TryLocale("");
            if (slot.system == static_cast<locale_t>(nullptr)) {
                // The environment names a locale that is not installed: fall back by its language.
                const std::string name = UserLocaleName();
                // Example: LANG=de_XX.UTF-8, which is not installed, gives the German table; a
                // name of any other language gets the C locale below.
                if (StartsWithNoCase(name, "de")) {
                    slot.table = &kGermanTable;
                } else if (StartsWithNoCase(name, "en")) {
                    slot.table = &kEnglishTable;
                } else {
                    // The C time locale counts as a system locale here, so its codeset is read
                    // below like any other.
                    slot.system = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
                }
            }
            break;
        }
    }
    if (slot.system != static_cast<locale_t>(nullptr)) {
#ifdef __GLIBC__
        // The codeset of the time texts themselves: the locale object carries no LC_CTYPE of its own.
        const char* codeset = nl_langinfo_l(_NL_TIME_CODESET, slot.system);
#else
        const char* codeset = nl_langinfo_l(CODESET, slot.system);
#endif
        // Any codeset other than UTF-8 leaves utf8 false, and FormatTimeText then returns the text
        // without conversion.
        slot.utf8 =
            codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
    } else {
        slot.utf8 = true;  // the built-in tables are UTF-8
    }
}

void Release(LocaleSlot& slot)
{
    if (slot.system != static_cast<locale_t>(nullptr)) {
        freelocale(slot.system);
    }
    // The default slot has resolved false, so the next Resolve looks the locale up again.
    slot = LocaleSlot{};
}

// Appends a literal text to a strftime format, doubling '%'.
void AppendLiteral(std::string& format, const char* text)
{
    for (const char* p = text; *p != '\0'; ++p) {
        format += *p;
        if (*p == '%') {
            format += '%';
        }
    }
}

// Rewrites a format so that it needs only the C locale: the locale's names and patterns of the table are
// written in as literals. "%X" has already become "%H:%M:%S".
std::string ExpandWithTable(const std::tm& fields, std::string_view format, const TimeTable& table, int depth)
{
    std::string out;
    // Out-of-range fields use index 0 rather than indexing past the arrays; for example, tm_mon 12
    // gives January's names.
    const int month = fields.tm_mon >= 0 && fields.tm_mon < 12 ? fields.tm_mon : 0;
    const int weekday = fields.tm_wday >= 0 && fields.tm_wday < 7 ? fields.tm_wday : 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // A '%' as the last byte has no conversion and is copied as it stands.
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        // Flags, width and the E/O modifiers are kept for the C locale's conversions.
        std::size_t j = i + 1;
        while (j < format.size() && std::strchr("_-0^#", format[j]) != nullptr) {
            ++j;
        }
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
            ++j;
        }
        while (j < format.size() && (format[j] == 'E' || format[j] == 'O')) {
            ++j;
        }
        // A run of flags or modifiers that ends the format is copied whole and left unconverted.
        if (j >= format.size()) {
            out.append(format.substr(i));
            break;
        }
        const char conv = format[j];
        switch (conv) {
            case 'a':
                AppendLiteral(out, table.shortWeekdays[static_cast<std::size_t>(weekday)]);
                break;
            case 'A':
                AppendLiteral(out, table.weekdays[static_cast<std::size_t>(weekday)]);
                break;
            case 'b':
            case 'h':
                AppendLiteral(out, table.shortMonths[static_cast<std::size_t>(month)]);
                break;
            case 'B':
                AppendLiteral(out, table.months[static_cast<std::size_t>(month)]);
                break;
            case 'p':
                AppendLiteral(out, fields.tm_hour >= 12 ? table.pm : table.am);
                break;
            case 'P':
                // These are fixed lower-case texts, not the table's; before noon nothing is
                // written when the table has no AM text.
                AppendLiteral(out, fields.tm_hour >= 12 ? "pm" : (table.am[0] != '\0' ? "am" : ""));
                break;
            case 'x':
            case 'c':
            case 'r':
                // The depth cap ends nested patterns. In the English table %c holds %r, so %c at
                // depth 0 expands at depth 1 and its %r expands at depth 2; an x, c or r met at
                // depth 2 writes nothing.
                if (depth < 2) {
                    const char* pattern = conv == 'x'
                                              ? table.dateFormat
                                              : (conv == 'c' ? table.dateTimeFormat : table.time12Format);
                    out += ExpandWithTable(fields, pattern, table, depth + 1);
                }
                break;
            // Any other conversion, "%%" included, is copied from '%' to its letter with its flags
            // and width for strftime_l; a conversion served from the table drops them.
            default:
                out.append(format.substr(i, j + 1 - i));
                break;
        }
        // Leaves i on the conversion letter, so the loop's increment steps past it.
        i = j;
    }
    return out;
}

// "%X" (and "%EX") becomes "%H:%M:%S"; everything else, "%%" included, is kept.
std::string RewriteTimeConversion(std::string_view format)
{
    std::string out;
    out.reserve(format.size() + 8);
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        // Each '%' pair is consumed as a unit, so in "%%X" the second '%' is copied with the first
        // and the X stays literal text.
        if (format[i + 1] == 'X') {
            out += "%H:%M:%S";
            ++i;
        } else if (format[i + 1] == 'E' && i + 2 < format.size() && format[i + 2] == 'X') {
            out += "%H:%M:%S";
            i += 2;
        } else {
            out += format[i];
            out += format[i + 1];
            ++i;
        }
    }
    return out;
}

std::string Strftime(const std::tm& fields, const std::string& format, locale_t locale)
{
    if (format.empty()) {
        return {};
    }
    // With the terminating null, 255 bytes hold at most 254 bytes of text.
    char buffer[255];
    const std::size_t n = strftime_l(buffer, sizeof buffer, format.c_str(), &fields, locale);
    return std::string(buffer, n);  // n is 0 when the text did not fit: an empty text, never a cut one
}

}  // namespace

bool TimeLocaleFromName(std::string_view name, TimeLocale* out)
{
    // Lengths are compared first, so a name that merely begins with a candidate does not match.
    auto equalsNoCase = [&](const char* candidate) {
        return name.size() == std::strlen(candidate) && strncasecmp(name.data(), candidate, name.size()) == 0;
    };
    TimeLocale result;
    if (name.empty()) {
        result = TimeLocale::User;
    } else if (equalsNoCase("german-austrian") || equalsNoCase("german") || equalsNoCase("deu")) {
        result = TimeLocale::German;
    } else if (equalsNoCase("enu") || equalsNoCase("english")) {
        result = TimeLocale::English;
    } else {
        return false;
    }
    // out may be null when the caller only tests whether a name is known.
    if (out != nullptr) {
        *out = result;
    }
    return true;
}

void SetCurrentTimeLocale(TimeLocale locale) { g_current.store(static_cast<int>(locale)); }

bool SetCurrentTimeLocale(std::string_view name)
{
    TimeLocale locale;
    if (!TimeLocaleFromName(name, &locale)) {
        return false;
    }
    SetCurrentTimeLocale(locale);
    return true;
}

TimeLocale GetCurrentTimeLocale() { return static_cast<TimeLocale>(g_current.load()); }

void ReloadUserTimeLocale()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Only the User slot depends on the environment; German and English keep their resolution.
    Release(g_slots[static_cast<int>(TimeLocale::User)]);
}

void SetForceBuiltInTimeTables(bool force)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_forceBuiltIn = force;
    // These are released so the next use resolves them under the new setting; the User slot stays,
    // as it never reads the flag.
    Release(g_slots[static_cast<int>(TimeLocale::German)]);
    Release(g_slots[static_cast<int>(TimeLocale::English)]);
}

bool IsSystemTimeLocaleInstalled(TimeLocale locale)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    LocaleSlot& slot = g_slots[static_cast<int>(locale)];
    // Resolving here caches the slot, so later FormatTimeText calls use the same choice.
    Resolve(slot, locale);
    return slot.system != static_cast<locale_t>(nullptr);
}

std::string FormatTimeText(const std::tm& fields, std::string_view format, TimeLocale locale)
{
    // Done before taking the lock, so both paths get the format with %X already replaced.
    const std::string rewritten = RewriteTimeConversion(format);
    std::string text;
    bool utf8 = true;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        LocaleSlot& slot = g_slots[static_cast<int>(locale)];
        Resolve(slot, locale);
        if (slot.system != static_cast<locale_t>(nullptr)) {
            text = Strftime(fields, rewritten, slot.system);
            utf8 = slot.utf8;
        } else {
            // Example with the German table: %x becomes "%Y-%m-%d" and %B becomes the month name
            // as a literal, which leaves only numeric conversions for the C locale.
            text = Strftime(fields, ExpandWithTable(fields, rewritten, *slot.table, 0), CLocale());
        }
    }
    if (text.size() > 254) {
        text.resize(254);
    }
    // A locale in another codeset (ISO-8859-1 and kin) already is close to the program's text.
    return utf8 ? Utf8ToCp1252(text) : text;
}

}  // namespace tvr::platform
