/*
 * Turns the program's argument list into a CommandLine and builds each recording's output path.
 * ParseCommandLine walks the arguments once and sends every option's value to a handler in a
 * name-keyed table. The small Read* helpers check values strictly, and each handler writes only
 * its own field. Value errors are collected while the walk goes on, but only the first one is
 * kept. Whole-line checks and the choice of mode come after the walk, so they see every option
 * whatever its order.
 */
#include "app/command_line.h"

#include "foundation/tools.h"
#include "platform/text_codec.h"
#include "res/string_table.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <string_view>

namespace tvr::app {

namespace {

constexpr std::int32_t kUnknownOptionText = 80951;
constexpr std::int32_t kNeedsValueText = 80952;
constexpr std::int32_t kInvalidValueText = 80953;
constexpr std::int32_t kNoRecordingText = 80954;
constexpr std::int32_t kOnlyWithOutputText = 80960;
constexpr std::int32_t kMarkSeparatorText = 80964;
constexpr std::int32_t kStandardOutputText = 80967;

// A whole decimal number within [low, high]; nothing else counts (no sign games, no trailing text).
bool ReadInt(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value)
{
    // from_chars reads an empty view as an error anyway; the early return only keeps the rule
    // explicit.
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    // from_chars takes a leading '-' but no '+' or blank, and it reports a number beyond int64 as
    // an error. "2x" stops at 'x', so ptr != end; "-1" parses but falls below a low of 0.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= low && value <= high;
}

// A finite number in the C locale's form ("-1.5", "2e3"), whatever the user's locale.
bool ReadNumber(std::string_view text, double& value)
{
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    // from_chars for double ignores the locale, so "1,5" stops at the comma and is refused. It
    // reads "inf" and "nan", which isfinite then refuses.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

// "YYYY-MM-DD", then 'T' or a blank, then "HH:MM", optionally ":SS" with a fraction: a real date and time.
bool ReadDateTime(std::string_view text, CommandLine::DateTime& value)
{
    std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    // Fixed positions: "2023-03-15T10:00" is exactly 16 characters, with the separators at 4, 7,
    // 10 and 13.
    if (text.size() < 16 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') ||
        text[13] != ':')
        return false;
    if (!ReadInt(text.substr(0, 4), 1, 9999, year) || !ReadInt(text.substr(5, 2), 1, 12, month) ||
        !ReadInt(text.substr(8, 2), 1, 31, day) || !ReadInt(text.substr(11, 2), 0, 23, hour) ||
        !ReadInt(text.substr(14, 2), 0, 59, minute))
        return false;
    // Gregorian rule: 2024 is a leap year, 1900 is not (divisible by 100), 2000 is (divisible by
    // 400).
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // For 2023-02-29: 2023 is no leap year, so the limit is kDays[1] = 28 and day 29 is refused.
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
    double seconds = 0.0;
    if (text.size() > 16) {
        // Two digits of seconds, then at most a fraction: no sign, no exponent.
        const std::string_view rest = text.substr(17);
        // rest is what follows ':' at index 16. Two digits, or at least four characters with a
        // fraction: a size of 3 ("01.") has a point but no fraction digit. The character filter
        // keeps signs, exponents and "inf" out of ReadNumber.
        if (text[16] != ':' || rest.size() < 2 || rest.size() == 3 ||
            rest.find_first_not_of("0123456789.") != std::string_view::npos)
            return false;
        // "60" fails the < 60 test. "1.50" parses, but rest[2] is '0' rather than '.', so the
        // point must follow exactly two digits: "01.5" gives 1.5 s.
        if (!ReadNumber(rest, seconds) || !(seconds < 60.0) || (rest.size() > 2 && rest[2] != '.'))
            return false;
    }
    value = {static_cast<int>(year), static_cast<int>(month),  static_cast<int>(day),
             static_cast<int>(hour), static_cast<int>(minute), seconds};
    return true;
}

bool ReadSize(std::string_view text, std::int32_t& width, std::int32_t& height)
{
    // The first 'x' or 'X' splits the text. "800" has none and is refused.
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) return false;
    std::int64_t w = 0, h = 0;
    // Room for any screen's curve window; a larger picture would only be a way to exhaust the memory.
    if (!ReadInt(text.substr(0, x), 16, 16384, w) || !ReadInt(text.substr(x + 1), 16, 16384, h)) return false;
    // Both sides are at most 16384, so the product fits in int64. 8192x8192 equals the 64 Mi cap
    // and passes; 16384x16384 (268,435,456) is refused.
    if (w * h > 64LL * 1024 * 1024) return false;
    width = static_cast<std::int32_t>(w);
    height = static_cast<std::int32_t>(h);
    return true;
}

// Exact, case-sensitive match against each name in turn. On no match, value is left as it was.
template <typename T>
bool ReadChoice(std::string_view text, std::initializer_list<std::pair<const char*, T>> choices, T& value)
{
    for (const auto& [name, v] : choices) {
        if (text == name) {
            value = v;
            return true;
        }
    }
    return false;
}

// A range end: a number in the X axis's units, or a date and time.
bool ReadRangeEnd(std::string_view text, std::optional<double>& x, std::optional<CommandLine::DateTime>& time)
{
    double number = 0.0;
    CommandLine::DateTime when;
    // Both results are cleared first, so a later --from of the other kind replaces an earlier one
    // instead of leaving both set.
    x.reset();
    time.reset();
    // A number is tried first. A date text never parses as a whole number, because from_chars
    // stops at its first '-'.
    if (ReadNumber(text, number)) {
        x = number;
        return true;
    }
    if (!ReadDateTime(text, when)) return false;
    time = when;
    return true;
}

}  // namespace

std::string UsageText(std::int32_t language)
{
    constexpr std::int32_t kUsageText = 80950;
    // Language 0 takes the usage entry as it is; any other language takes the entry 1000 above it.
    // A missing entry gives an empty usage.
    const std::string* text = tvr::res::ProgramStrings().Find(kUsageText + (language == 0 ? 0 : 1000));
    return text != nullptr ? tvr::platform::Cp1252ToUtf8(*text) : std::string();
}

std::string Utf8Text(std::int32_t id, std::int32_t language)
{
    return tvr::platform::Cp1252ToUtf8(CTVRTools::LoadLangString(id, language).View());
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments, std::int32_t language)
{
    CommandLine line;
    bool help = false;
    bool version = false;
    bool batchOption = false;  // an option that only a run without a window uses
    std::string error;
    // Only the first failure is kept; later ones are dropped.
    auto fail = [&error, language](std::int32_t id, const std::string& what) {
        if (error.empty()) error = Utf8Text(id, language) + ": " + what;
    };

    // Each option: whether it takes a value, and what it does with it (false: the value is refused).
    using Handler = std::function<bool(std::string_view)>;
    struct Option {
        bool takesValue;
        bool batchOnly;
        Handler handle;
    };
    // std::less<> lets find take the name without another conversion. Each handler returns false
    // to refuse its value. Several handlers store the value before testing it, for example an
    // empty --export-csv.
    const std::map<std::string, Option, std::less<>> options = {
        {"--help", {false, false, [&](std::string_view) { return help = true; }}},
        {"--version", {false, false, [&](std::string_view) { return version = true; }}},
        {"--export-csv", {true, false, [&](std::string_view v) { return line.csvOut = v, !v.empty(); }}},
        {"--picture", {true, false, [&](std::string_view v) { return line.pictureOut = v, !v.empty(); }}},
        {"--report", {true, false, [&](std::string_view v) { return line.reportOut = v, !v.empty(); }}},
        {"--layout",
         {true, true,
          [&](std::string_view v) {
              std::int32_t layout = 0;
              if (!ReadChoice<std::int32_t>(v,
                                            {{"separated", 1},
                                             {"combined", 2},
                                             {"relative", 7},
                                             {"text", 3},
                                             {"header-block", 4},
                                             {"block-data", 5}},
                                            layout))
                  return false;
              line.layout = layout;
              return true;
          }}},
        {"--separator",
         {true, true,
          [&](std::string_view v) {
              std::int32_t separator = 0;
              if (!ReadChoice<std::int32_t>(v, {{"comma", 0}, {"semicolon", 1}, {"tab", 2}}, separator))
                  return false;
              line.separator = separator;
              return true;
          }}},
        {"--decimal-mark",
         {true, true,
          [&](std::string_view v) {
              std::int32_t mark = 0;
              if (!ReadChoice<std::int32_t>(v, {{"point", 1}, {"comma", 0}}, mark)) return false;
              line.decimalMark = mark;
              return true;
          }}},
        {"--decimals",
         {true, true,
          [&](std::string_view v) {
              std::int64_t n = 0;
              if (!ReadInt(v, 0, 17, n)) return false;
              line.decimals = static_cast<std::int16_t>(n);
              return true;
          }}},
        {"--time-decimals",
         {true, true,
          [&](std::string_view v) {
              // n stays -1 for "auto", the automatic value of timeDecimals.
              std::int64_t n = -1;
              if (v != "auto" && !ReadInt(v, 0, 17, n)) return false;
              line.timeDecimals = static_cast<std::int16_t>(n);
              return true;
          }}},
        {"--average",
         {true, true,
          [&](std::string_view v) {
              std::int64_t n = 0;
              if (!ReadInt(v, 0, 32767, n)) return false;
              line.average = static_cast<std::int32_t>(n);
              return true;
          }}},
        {"--interpolate", {false, true, [&](std::string_view) { return line.interpolate = true, true; }}},
        {"--no-interpolate", {false, true, [&](std::string_view) { return line.interpolate = false, true; }}},
        {"--no-header", {false, true, [&](std::string_view) { return line.header = false, true; }}},
        {"--field-length",
         {true, true,
          [&](std::string_view v) {
              std::int64_t n = 0;
              if (!ReadInt(v, 0, 255, n)) return false;
              line.fieldLength = static_cast<std::int16_t>(n);
              return true;
          }}},
        {"--from",
         {true, true, [&](std::string_view v) { return ReadRangeEnd(v, line.from, line.fromTime); }}},
        {"--to", {true, true, [&](std::string_view v) { return ReadRangeEnd(v, line.to, line.toTime); }}},
        {"--keep-x-offset", {false, true, [&](std::string_view) { return line.keepXOffset = true, true; }}},
        {"--no-keep-x-offset",
         {false, true, [&](std::string_view) { return line.keepXOffset = false, true; }}},
        {"--only-displayed",
         {false, true, [&](std::string_view) { return line.onlyDisplayed = true, true; }}},
        {"--channel",
         {true, true,
          [&](std::string_view v) {
              // The name is appended even when empty; the false returned then makes it a refusal,
              // and the mode becomes Error.
              line.channels.emplace_back(v);
              return !v.empty();
          }}},
        {"--size", {true, true, [&](std::string_view v) { return ReadSize(v, line.width, line.height); }}},
        {"--page-size",
         {true, true,
          [&](std::string_view v) {
              std::string size;
              if (!ReadChoice<std::string>(
                      v, {{"A3", "A3"}, {"A4", "A4"}, {"A5", "A5"}, {"Letter", "Letter"}, {"Legal", "Legal"}},
                      size))
                  return false;
              line.pageSize = size;
              return true;
          }}},
        {"--landscape", {false, true, [&](std::string_view) { return line.landscape = true, true; }}},
        {"--language",
         {true, true,
          [&](std::string_view v) {
              std::int32_t lang = 0;
              if (!ReadChoice<std::int32_t>(v, {{"de", 0}, {"en", 1}}, lang)) return false;
              line.language = lang;
              return true;
          }}},
    };

    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Only "--" begins an option (and -h): a name with one dash ("-platform", as a shell's '*' may
        // pass it) is a file, as every argument was before the program had options.
        if (optionsEnded || argument.size() < 2 || argument.rfind("--", 0) != 0) {
            if (!optionsEnded && argument == "-h") {
                help = true;
                continue;
            }
            line.files.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // "--layout=text" splits into the name "--layout" and the value "text". Without '=', the
        // name is the whole argument.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const auto found = options.find(name);
        if (found == options.end()) {
            fail(kUnknownOptionText, argument);
            continue;
        }
        const Option& option = found->second;
        std::string value;
        if (option.takesValue) {
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken as the value even if it begins with "--", and it is
                // then skipped as an argument.
                value = arguments[++i];
            } else {
                fail(kNeedsValueText, name);
                continue;
            }
        } else if (equals != std::string::npos) {
            // A switch given with "=value" is refused under the whole argument, for example
            // "--interpolate=yes".
            fail(kInvalidValueText, argument);
            continue;
        }
        if (!option.handle(value)) fail(kInvalidValueText, name + " " + value);
        // This is set whether or not the handler accepted the value, so a refused batch option
        // still counts.
        batchOption = batchOption || option.batchOnly;
    }

    const bool writes = !line.csvOut.empty() || !line.pictureOut.empty() || !line.reportOut.empty();
    // The separator fixes the decimal mark except with the tab: a mark the export cannot write is refused
    // rather than silently replaced.
    if (line.decimalMark && line.separator && *line.separator != 2 &&
        *line.decimalMark != (*line.separator == 1 ? 0 : 1))
        fail(kMarkSeparatorText, "--decimal-mark");
    // As the selective save's dialog, a range that does not run upwards is refused.
    if ((line.from && line.to && !(*line.from < *line.to)) ||
        (line.fromTime && line.toTime && !(*line.fromTime < *line.toTime)))
        fail(kReversedRangeText, "--from, --to");
    // The standard output carries the CSV text alone.
    if (line.pictureOut == "-" || line.reportOut == "-")
        fail(kStandardOutputText, line.pictureOut == "-" ? "--picture -" : "--report -");
    // Help wins over version, version over any usage error, and those over the checks below. With
    // --help, a collected error is still copied into line.error but does not change the mode.
    if (help) {
        line.mode = CommandLine::Mode::Help;
    } else if (version) {
        line.mode = CommandLine::Mode::Version;
    } else if (!error.empty()) {
        line.mode = CommandLine::Mode::Error;
    } else if (batchOption && !writes) {
        line.mode = CommandLine::Mode::Error;
        error = Utf8Text(kOnlyWithOutputText, language);
    } else if (writes && line.files.empty()) {
        line.mode = CommandLine::Mode::Error;
        error = Utf8Text(kNoRecordingText, language);
    } else {
        line.mode = writes ? CommandLine::Mode::Batch : CommandLine::Mode::Window;
    }
    line.error = error;
    return line;
}

std::string OutputPathFor(const std::string& out, const std::string& recording, const std::string& extension,
                          bool outIsFolder)
{
    const std::filesystem::path source(recording);
    const std::string stem = source.stem().string();
    // As a folder, "out" and "/data/run 1.kmd" with ".csv" give "out/run 1.csv". stem() drops only
    // the last extension, so "a.b.qyr" gives "a.b".
    if (outIsFolder) {
        std::string folder = out;
        if (folder.back() != '/') folder += '/';
        return folder + stem + extension;
    }
    std::string path = out;
    // The search goes on after the inserted stem, so a stem that itself contains "{}" is not
    // replaced again. "pics/{}-{}.svg" becomes "pics/a.b-a.b.svg". Without "{}", every recording
    // gets the same path.
    for (std::size_t at = path.find("{}"); at != std::string::npos; at = path.find("{}", at + stem.size()))
        path.replace(at, 2, stem);
    return path;
}

}  // namespace tvr::app
