// File-type registration of the program with the desktop of the current user.
#include "foundation/file.h"
#include "foundation/registry.h"
#include "platform/desktop_file_types.h"
#include "platform/text_codec.h"

#include <cstdlib>
#include <cstring>

namespace {

// Tests (and packaging builds) set TVR_SKIP_DESKTOP_TOOLS so the desktop's databases are not rebuilt.
bool DesktopToolsWanted()
{
    const char* skip = std::getenv("TVR_SKIP_DESKTOP_TOOLS");
    return skip == nullptr || skip[0] == '\0' || std::strcmp(skip, "0") == 0;
}

}  // namespace

std::int32_t RegisterFileType(const CTVRString& identifier, const CTVRString& command, const CTVRString& icon,
                              const CTVRString& extension, const CTVRString& description, bool keepDefault)
{
    tvr::platform::DesktopFileType type;
    type.extension = tvr::platform::Cp1252ToUtf8(extension.View());
    type.programPath = tvr::foundation::ToSystemPath(command);
    type.name = tvr::platform::Cp1252ToUtf8(identifier.View());
    type.description = tvr::platform::Cp1252ToUtf8(description.View());
    type.keepExistingDefault = keepDefault;
    if (!icon.IsEmpty()) type.iconPath = tvr::foundation::ToSystemPath(icon);
    // The application records the association on this result, so a registration that did not reach the
    // disk must not be reported as done.
    return tvr::platform::RegisterDesktopFileType(type, DesktopToolsWanted()) ? 0 : TVR_REGISTRY_WRITE_ERROR;
}

std::int32_t UnregisterFileType(const CTVRString& extension)
{
    return tvr::platform::UnregisterDesktopFileType(tvr::platform::Cp1252ToUtf8(extension.View()),
                                                    DesktopToolsWanted())
               ? 0
               : TVR_REGISTRY_WRITE_ERROR;
}
