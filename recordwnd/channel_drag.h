// The channel drag text and its carriage through Qt's drag and drop. The text is the program's
// Windows-1252 text "CTVRChannelTree|group|name|group|name..." with an empty group written as one blank,
// so that no two '|' follow each other. One builder and one parser serve every drag source and target.
//
// A drag offers the text twice: as text/plain for any other program, and under a private type that
// carries a token of this process in front of the text. Targets that act on channels take only the
// private type with this process's token, so a drop from another program or another running copy of the
// program never moves or adds anything.
#pragma once

#include "foundation/string.h"

#include <QByteArray>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;

namespace tvr::recordwnd {

inline constexpr const char* kChannelDragHead = "CTVRChannelTree";
inline constexpr const char* kChannelDragMimeType = "application/x-tovrin-channel-drag";

struct ChannelDragEntry {
    CTVRString group;  // empty for a channel without a group
    CTVRString name;
};

// The text for the entries, in order.
std::string BuildChannelDragText(const std::vector<ChannelDragEntry>& entries);

// Reads the entries of a drag text. Empty pieces are skipped; the first piece must be the head (nullopt
// otherwise); pieces are then taken in pairs (group, name), a group " " meaning the empty group, and
// reading stops at a group without a name.
std::optional<std::vector<ChannelDragEntry>> ParseChannelDragText(std::string_view text);

// A random token made once per process.
const QByteArray& ChannelDragProcessToken();

// New mime data offering the text under the private type (with this process's token) and as text/plain.
// The caller owns it (a QDrag takes it over).
QMimeData* MakeChannelDragMimeData(const std::string& text);

// The drag text of data that carries the private type with this process's token; nullopt otherwise.
std::optional<std::string> ReadOwnChannelDrag(const QMimeData* data);

}  // namespace tvr::recordwnd
