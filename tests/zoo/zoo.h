// Recordings as users bring them: a table of small block container files, each named by what it holds
// (an explicit time axis with a pretrigger, a daily logger, a long recording at 44.1 kHz, lost time
// stamps, one huge value, meters, a value matrix, ...). The bytes are laid out field by field the way
// the reader tests lay out theirs (tests/block_builder.h), never by the program's own writer, so a
// recording shows what the reader makes of a file and not what the writer expected.
//
// Tests and benchmarks walk Recordings() and pick entries by name or by their traits; the tool
// tvr_zoo_recordings writes them all into a folder to open them in the program. A fault found on a
// recording that is not here goes in as a new entry: a name, its traits, a line telling what it holds and
// a function making the bytes (zoo.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tvr::zoo {

// What a recording holds, to choose the checks that apply to it.
enum Trait : std::uint32_t {
    kExplicitX = 1u << 0,     // at least one channel with time stamps of its own
    kPretrigger = 1u << 1,    // samples before 0 on the X axis
    kFarFromZero = 1u << 2,   // x values far from 0 next to a fine step
    kAbsoluteTime = 1u << 3,  // the display settings ask for a date and time X axis
    kValueTexts = 1u << 4,    // a channel whose values are indexes of texts (states, events)
    kLostStamps = 1u << 5,    // time stamps that are not a number or infinite
    kHugeValue = 1u << 6,     // a value far beyond the others of its channel
    kSharedAxis = 1u << 7,    // channels of very different ranges on one Y axis
    kFineStamps = 1u << 8,    // explicit stamps whose step is near the resolution of the stamps
    kUnitTexts = 1u << 9,     // names and units with letters beyond ASCII
    kMeters = 1u << 10,       // the meter display
    kMatrix = 1u << 11,       // a value matrix channel
    kBars = 1u << 12,         // the bar display
    kSettings = 1u << 13,     // the file carries display settings (else the program lays the window out)
    kNearZero = 1u << 14,     // values a hair off zero, which read as zero
    kNoSamples = 1u << 15,    // a channel without a single sample beside full ones
    kNoValues = 1u << 16,     // a channel none of whose values can be drawn (all NaN, all invalid)
    kCoded = 1u << 17,        // values stored as integer codes with a factor and an offset
    kStampsBack = 1u << 18,   // explicit stamps that step back once
    kInvalidRuns = 1u << 19,  // runs of invalid samples among the values of an equidistant channel
    kUnticked = 1u << 20,     // a channel unticked in the display settings: in the tree, not drawn
};

struct Recording {
    std::string name;                   // also the file's name without its extension
    std::uint32_t traits = 0;           // Trait bits
    std::string description;            // one line, for lists and test traces
    std::function<std::string()> make;  // the file's bytes; the same on every call
};

// Every recording of the zoo, in a fixed order.
const std::vector<Recording>& Recordings();

// The recording of that name, or null.
const Recording* Find(std::string_view name);

// Writes every recording as "<folder>/<name>.kmd". False with a message naming the file that failed.
bool WriteAll(const std::string& folder, std::string& error);

// Text files users keep beside their recordings, as other programs write them (numpy, pandas,
// spreadsheets, loggers): the bytes those programs write, built here, and the channels each holds.
struct TextChannel {
    std::string name;
    std::string unit;     // in the program's text (Windows-1252)
    std::uint32_t count;  // valid samples
    double first;         // first and last valid value
    double last;
    double span;  // the X distance from the first valid sample to the last
};
struct TextFile {
    std::string name;       // the file's name without its extension
    std::string extension;  // "csv", "txt", "tsv"
    std::string description;
    std::function<std::string()> make;
    std::vector<TextChannel> channels;
    double startDay = 0.0;  // the day count of the first sample's time when the file dates it, else 0
    double step = 0.0;      // the X step of every channel, 0 when not checked
};

const std::vector<TextFile>& TextFiles();

// The text file of that name, or null.
const TextFile* FindText(std::string_view name);

// Writes every text file as "<folder>/<name>.<extension>". False with a message naming the file that failed.
bool WriteTextFiles(const std::string& folder, std::string& error);

// The day count of the start of most recordings: 15.03.2023 00:00:00.
inline constexpr double kFirstDay = 45000.0;

}  // namespace tvr::zoo
