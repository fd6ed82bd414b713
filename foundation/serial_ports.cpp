// The serial ports the system lists: every entry of the tty class that belongs to a device.
#include "foundation/registry.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// "ttyS2" before "ttyS10": the names are compared by their stem, then by their trailing number.
bool PortLess(const std::string& a, const std::string& b)
{
    auto split = [](const std::string& name) {
        std::size_t digits = name.size();
        while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])) != 0) --digits;
        return digits;
    };
    const std::size_t da = split(a);
    const std::size_t db = split(b);
    const std::string stemA = a.substr(0, da);
    const std::string stemB = b.substr(0, db);
    if (stemA != stemB) return stemA < stemB;
    const std::string numA = a.substr(da);
    const std::string numB = b.substr(db);
    if (numA.size() != numB.size()) return numA.size() < numB.size();
    return numA < numB;
}

}  // namespace

std::int32_t CTVRSerialPortList::Enumerate(std::int32_t* count)
{
    return EnumerateFrom("/sys/class/tty", count);
}

std::int32_t CTVRSerialPortList::EnumerateFrom(const std::string& ttyClassFolder, std::int32_t* count)
{
    if (count != nullptr) *count = 0;
    DIR* folder = ::opendir(ttyClassFolder.c_str());
    if (folder == nullptr) return TVR_REGISTRY_READ_ERROR;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        // Virtual terminals and pseudo terminals have no device behind them.
        if (::lstat((ttyClassFolder + "/" + name + "/device").c_str(), &info) != 0) continue;
        names.push_back(name);
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end(), PortLess);
    for (const std::string& name : names) {
        m_ports.push_back(CTVRString(std::string_view(tvr::platform::Utf8ToCp1252("/dev/" + name))));
    }
    if (count != nullptr) *count = static_cast<std::int32_t>(names.size());
    return 0;
}

CTVRString CTVRSerialPortList::GetAt(std::int32_t index) const
{
    if (index < 0 || index >= GetCount()) return CTVRString();
    return m_ports[static_cast<std::size_t>(index)];
}
