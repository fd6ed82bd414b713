// Registry persistence of variable lists, file-type registration with the desktop, and the list of serial
// ports.
//
// A key tree maps onto one flat variable list: a value V in sub-key A\B of the starting key becomes the
// variable "A<29>B<29>V" (character 29 is the group separator of the variable list). Types: a binary value
// reads as a bool (its first byte), a 32-bit number as an int32, a text as a string; bools are written as
// one binary byte, int16 and int32 as 32-bit numbers, doubles and strings as text; int64 and times are not
// written. Hidden strings are stored scrambled behind a leading zero byte. The store is the program's own
// (platform/registry_store.h), in the user's configuration folder.
#pragma once

#include "foundation/string.h"
#include "foundation/variable.h"
#include "platform/registry_store.h"

#include <cstdint>
#include <string>
#include <vector>

// The root a key path starts from.
using HKEY = tvr::platform::RegistryRoot;
inline constexpr HKEY HKEY_CURRENT_USER = tvr::platform::RegistryRoot::CurrentUser;
inline constexpr HKEY HKEY_LOCAL_MACHINE = tvr::platform::RegistryRoot::LocalMachine;  // read-only here

constexpr std::int32_t TVR_REGISTRY_READ_ERROR = -1104;   // the key cannot be opened (or deleted)
constexpr std::int32_t TVR_REGISTRY_WRITE_ERROR = -1225;  // a key or value cannot be written

// Empties the list, then fills it from root\path and every key below it: 0, or -1104 when the key does not
// exist or the store cannot be read (the list is then empty).
std::int32_t ReadRegistryVariables(HKEY root, const CTVRString& path, CTVRVariables& list);

// Adds the values of root\keyPath and of every key below it to the list (which is not emptied), each
// named prefix<29>name (name alone for an empty prefix): 0, or -1104 when the key does not exist.
// Setter results are not examined: an entry of another type with the same name keeps its value.
std::int32_t ReadRegistryKeyTree(HKEY root, const CTVRString& keyPath, const CTVRString& prefix,
                                 CTVRVariables& list);

// Writes every variable below root\path in one transaction, creating keys as needed; values already there
// and not in the list stay. 0, or -1225 when a key or value cannot be written (the machine root, a key
// name with a control byte, or a store that cannot be saved). Groups written before a bad key name stay
// written. An empty list writes nothing.
std::int32_t WriteRegistryVariables(HKEY root, const CTVRString& path, const CTVRVariables& list);

// The sub-key path of a flat name: the part before its last character 29 with every 29 as '\'; empty when
// there is no 29 or the only one is the first character.
CTVRString RegistryKeyPathOf(const CTVRString& name);
// The value name of a flat name: the part after its last character 29, or the whole name when
// RegistryKeyPathOf is empty.
CTVRString RegistryValueNameOf(const CTVRString& name);

// Deletes root\path with its values and every key below it: 0, or -1104 when it does not exist, is a
// root, or cannot be deleted (the machine root).
std::int32_t DeleteRegistryTree(HKEY root, const CTVRString& path);

// ---- file types ----

// Registers the extension (without the dot) for the program with the desktop of the current user: a MIME
// type with the extension's glob and the recordings' magic, a desktop entry whose command line starts the
// program (command: its path) with the file, and that entry as the type's default. identifier names the
// entry, description the type; icon is used when it is an image file. The desktop's databases are
// refreshed when their tools are installed (not when TVR_SKIP_DESKTOP_TOOLS is set to anything but "0").
// 0, or -1225 when the files could not be written or the extension or command cannot be registered.
// keepDefault: a default handler the user already has for the type stays the default.
std::int32_t RegisterFileType(const CTVRString& identifier, const CTVRString& command, const CTVRString& icon,
                              const CTVRString& extension, const CTVRString& description,
                              bool keepDefault = false);
// Removes the registration of the extension made by RegisterFileType: 0, or -1225 when a file could not
// be changed. Removing what is not registered is not an error.
std::int32_t UnregisterFileType(const CTVRString& extension);

// ---- serial ports ----

// The serial devices the system lists (entries of /sys/class/tty that belong to a device), as device paths
// such as "/dev/ttyS0", in name order.
class CTVRSerialPortList {
public:
    // Appends the ports (the list is not emptied first); *count (when given) receives the number appended.
    // 0, or -1104 when the system's list cannot be read.
    std::int32_t Enumerate(std::int32_t* count);
    // The same over another folder laid out like /sys/class/tty (for tests).
    std::int32_t EnumerateFrom(const std::string& ttyClassFolder, std::int32_t* count);
    // A copy of the name; empty when the index is out of range.
    CTVRString GetAt(std::int32_t index) const;
    std::int32_t GetCount() const { return static_cast<std::int32_t>(m_ports.size()); }
    void RemoveAll() { m_ports.clear(); }

private:
    std::vector<CTVRString> m_ports;
};
