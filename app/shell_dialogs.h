// The application's dialogs as entry points: each is a function the dialogs fill in when they exist. An
// empty entry behaves as the dialog closed with Cancel (nothing changes), except the splash screen and the
// file-types dialog, which then simply do not show.
#pragma once

#include "formats/ascii_file.h"
#include "formats/ascii_options.h"

#include <cstdint>
#include <functional>

class CTVRChannelList;

namespace tvr::app {

// What the selective save dialog returns on OK.
struct SaveSelection {
    double from = 0.0;
    double to = 0.0;
    bool keepXOffset = false;
    bool onlyDisplayed = false;
};

struct CShellDialogs {
    // File types (first start and command 32771): edits the application's association flags.
    std::function<void()> fileTypes;
    // The once-a-day splash screen (closes itself).
    std::function<void()> splash;
    // Language (32773): the language to take, whatever button ended the dialog.
    std::function<void(std::int32_t& language)> language;
    // ASCII save and load options (32786, 32807): write back only on OK.
    std::function<void(CAsciiOptions& options)> asciiSaveOptions;
    std::function<void(CAsciiOptions& options)> asciiLoadOptions;
    // Channel parameters of the document's record (32778).
    std::function<void()> channelParameters;
    // Selective open: the file's channels; true on OK, the list then says which to load.
    std::function<bool(CTVRChannelList& channels)> channelSelection;
    // Selective save: the range and switches from the curves window; true on OK.
    std::function<bool(SaveSelection& selection)> saveSelective;
    // A text file whose layout the import cannot tell for certain: its first rows as they will be read,
    // read again as the choices change; true on OK with the choices in options.
    std::function<bool(CAsciiFile& file, CAsciiOptions& options)> textLayout;
};

}  // namespace tvr::app
