// The program's command line: the recordings to open and the options of a run without a window (CSV
// export, picture files, the report as a PDF). Parsing is a pure function of the arguments, so every
// option and every refusal is checked without starting the program.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tvr::app {

// The message of a range whose start does not lie before its end: told by the parser and by the run, where
// date ends and number ends are compared.
inline constexpr std::int32_t kReversedRangeText = 80966;

struct CommandLine {
    enum class Mode {
        Window,   // the program's window, on the first recording (if any)
        Help,     // --help: the usage, nothing else
        Version,  // --version
        Batch,    // write files without a window, one set for every recording
        Error,    // a usage error: `error` says which
    };
    Mode mode = Mode::Window;
    // The recordings in the order given (file system text).
    std::vector<std::string> files;

    // ---- what a run without a window writes; empty: not written ----
    // A file, a folder (each recording's name with the output's extension in it), or a name in which "{}"
    // stands for each recording's name without its extension.
    // "-" as the CSV output: the standard output.
    std::string csvOut;
    std::string pictureOut;  // .png, .svg or .pdf
    std::string reportOut;   // .pdf

    // ---- CSV options; unset ones are the program's saved ASCII save options ----
    std::optional<std::int32_t> layout;        // CAsciiOptions::Format: 1, 2, 3, 4, 5 or 7
    std::optional<std::int32_t> separator;     // SaveSeparator: 0 comma, 1 semicolon, 2 tab
    std::optional<std::int32_t> decimalMark;   // SaveDecMarker: 1 point, 0 comma
    std::optional<std::int16_t> decimals;      // Fraction
    std::optional<std::int16_t> timeDecimals;  // FractionTime (-1: automatic)
    std::optional<std::int32_t> average;       // AverageCount (0: none)
    std::optional<bool> interpolate;           // bMissingValues
    std::optional<bool> header;                // Header
    std::optional<std::int16_t> fieldLength;   // FieldLength (layout 3)
    // The selective save: the X range in the units the curve window's axis shows (an X channel's values
    // where the axis is read through one); an end not given is the recording's end on that side.
    std::optional<double> from;
    std::optional<double> to;
    // An end given as a date and time of day ("2023-03-15T10:00:01.5"), as the dialog's absolute form
    // takes it: the seconds from the X axis's reference time. Set instead of from / to.
    struct DateTime {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        double seconds = 0.0;
        auto operator<=>(const DateTime&) const = default;
    };
    std::optional<DateTime> fromTime;
    std::optional<DateTime> toTime;
    bool keepXOffset = true;     // a range keeps its X offset (the selective save's first switch)
    bool onlyDisplayed = false;  // only the channels the window shows (its second switch)
    // Channels to read and export, each a channel name or "group/name"; empty: all.
    std::vector<std::string> channels;

    // ---- picture and report ----
    std::int32_t width = 1000;  // the curve window's size in pixels
    std::int32_t height = 600;
    std::string pageSize = "A4";  // A3, A4, A5, Letter, Legal
    bool landscape = false;
    std::optional<std::int32_t> language;  // 0 German, 1 English; unset: the user's locale

    // The usage error (program text, UTF-8) when mode is Error.
    std::string error;
};

// The arguments after the program's name. "--" ends the options; "--name=value" and "--name value" are
// the same. Messages are in `language` (0 German, 1 English).
CommandLine ParseCommandLine(const std::vector<std::string>& arguments, std::int32_t language);

// The output for a recording: `out` as a file, in a folder, or with "{}" replaced by the recording's
// name without extension. `extension` (".csv") is what a folder's files end in.
std::string OutputPathFor(const std::string& out, const std::string& recording, const std::string& extension,
                          bool outIsFolder);

// Text from the string table in the language, as UTF-8 (the program's texts are Windows-1252).
std::string Utf8Text(std::int32_t id, std::int32_t language);
// The usage --help prints, whole (longer than a message text may be).
std::string UsageText(std::int32_t language);

}  // namespace tvr::app
