// A run without a window: every recording of the command line is opened by the program's own document
// into its own (never shown on a screen) main frame, then exported as CSV, drawn as a picture file and
// printed as a report PDF, each through the road the window's commands take. Nothing of the user's
// options, recent files or desktop registration is written.
#pragma once

#include "app/command_line.h"
#include "foundation/string.h"

#include <cstdio>

namespace tvr::app {

// Exit status of the program for each outcome.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // a recording missing, damaged or an output not written
inline constexpr int kExitUsage = 2;    // the command line itself is wrong

// The setting up of the Qt application that drawing depends on (style, numbers, posted messages, system
// colours): the same with and without a window, so that a picture written without one equals the window's.
void SetUpQtApplication();

// Runs a command line of mode Batch; the Qt application object must exist (the offscreen platform
// serves). One line on `errors` for each failure, "kalmoran: <file>: <reason>". Returns the exit status.
int RunBatch(const CommandLine& line, const CTVRString& programFolder, std::FILE* errors);

}  // namespace tvr::app
