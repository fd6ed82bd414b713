// The one road between the program's Windows-1252 text and Qt's strings.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace tvr::platform {

QString ToQString(std::string_view cp1252);

// Characters Windows-1252 cannot hold become '?'; *lossless (when given) tells whether any did.
std::string FromQString(const QString& text, bool* lossless = nullptr);

// Puts LC_NUMERIC back to "C" after the Qt application object has switched the process to the user's
// locale: every number text of the program uses '.', whatever the user's locale says.
void RestoreNumericLocale();

// A path from Qt (a file dialog, a dropped file) in the program's text: every name the system can name,
// whatever its characters (see SystemPathToText).
std::string PathFromQString(const QString& path);

}  // namespace tvr::platform
