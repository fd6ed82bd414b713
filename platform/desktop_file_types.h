// Per-user registration of a file extension with the desktop (freedesktop.org conventions):
//   $XDG_DATA_HOME/mime/packages/tovrin-<ext>.xml   MIME type application/x-tovrin-<ext>: glob *.<ext> and
//                                                    the recordings' magic "TOVRIN-TVD" at offset 0
//   $XDG_DATA_HOME/applications/tovrin-<ext>.desktop the program, its path quoted on the Exec line
//   $XDG_CONFIG_HOME/mimeapps.list                   that entry as the default for the type
// Files are replaced atomically. update-mime-database and update-desktop-database are run afterwards
// without a shell when installed; their absence is not an error. All strings are UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tvr::platform {

struct DesktopFileType {
    std::string extension;    // without the dot; letters, digits, '_', '-', '+' only
    std::string programPath;  // absolute path of the program to start with the file
    std::string name;         // the desktop entry's name
    std::string description;  // the MIME type's comment
    std::string iconPath;     // an image file, or empty
    // Leaves a default handler the user already has for the type in place (a registration repeated at
    // every start must not take the type back from the program the user chose).
    bool keepExistingDefault = false;
};

// Refuses (returns false) an extension or program path that cannot be registered safely. False also when a
// file could not be written; files written before stay.
bool RegisterDesktopFileType(const DesktopFileType& type, bool runTools);
// Removes the three entries of the extension; true when nothing is left of them.
bool UnregisterDesktopFileType(std::string_view extension, bool runTools);

// $XDG_DATA_HOME (or $HOME/.local/share) and $XDG_CONFIG_HOME (or $HOME/.config): unset, empty or relative
// values fall back to the home folder's.
std::string XdgDataHome();
std::string XdgConfigHome();

// The MIME type, desktop entry file name and MIME package file name of an extension (lower-case).
std::string DesktopMimeType(std::string_view extension);
std::string DesktopEntryName(std::string_view extension);
std::string DesktopMimePackageName(std::string_view extension);

// An Exec line argument quoted by the Desktop Entry rules: in double quotes, with '"', '`', '$' and '\'
// escaped by a backslash, then every '\' doubled for the file's string escapes and '%' written as "%%".
// Empty when the text holds a control character (it cannot be written on one line) or bytes that are no
// UTF-8 (a desktop entry is UTF-8 text, and no escape of it carries such a byte).
std::string QuoteDesktopExecArgument(std::string_view text);

// Runs a program by name (found on PATH) with the given arguments, no shell, output discarded, and waits.
// False when it could not be started or did not exit with 0; *notFound is set when it is not installed.
bool RunTool(const std::vector<std::string>& argv, bool* notFound = nullptr);

}  // namespace tvr::platform
