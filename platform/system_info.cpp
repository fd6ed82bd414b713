/*
 * Answers questions about the machine and the user's session from Linux sources: /proc for memory,
 * processes and the executable path, sysinfo as a fallback, and the environment and locale
 * database for language and decimal point. User interface colours live in a process-wide table of
 * atomics that starts with the built-in scheme and is overwritten index by index. Each process
 * entry takes its owner from /proc/<pid>/status and its name from the exe link, or from the comm
 * file when that link cannot be read.
 */
#include "platform/system_info.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <sstream>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace tvr::platform {

namespace {

// The classic light scheme: what headless code and the first moments of start-up see.
constexpr std::array<COLORREF, kSysColorCount> kDefaultColors = {
    0xC8C8C8,  // scroll bar
    0x000000,  // desktop
    0xD1B499,  // active caption
    0xDBCDBF,  // inactive caption
    0xF0F0F0,  // menu
    0xFFFFFF,  // window
    0x646464,  // window frame
    0x000000,  // menu text
    0x000000,  // window text
    0x000000,  // caption text
    0xB4B4B4,  // active border
    0xFCF7F4,  // inactive border
    0xABABAB,  // application workspace
    0xD77800,  // highlight
    0xFFFFFF,  // highlight text
    0xF0F0F0,  // button face
    0xA0A0A0,  // button shadow
    0x6D6D6D,  // grey text
    0x000000,  // button text
    0x000000,  // inactive caption text
    0xFFFFFF,  // button highlight
    0x696969,  // 3-D dark shadow
    0xE3E3E3,  // 3-D light
    0x000000,  // tooltip text
    0xE1FFFF,  // tooltip background
};

// Holds the atomics in a type with a constructor, so the table is filled from kDefaultColors
// element by element when it is first used.
struct ColorTable {
    std::array<std::atomic<COLORREF>, kSysColorCount> colors;
    ColorTable()
    {
        for (std::size_t i = 0; i < colors.size(); ++i) {
            colors[i].store(kDefaultColors[i]);
        }
    }
};

std::array<std::atomic<COLORREF>, kSysColorCount>& Colors()
{
    // A function-local static is initialised once and thread-safely on the first call, so
    // GetSysColor answers the defaults even before any colour has been set.
    static ColorTable table;
    return table.colors;
}

// The kB value of one line of /proc/meminfo, or -1.
long long MemInfoKb(const char* name)
{
    std::ifstream in("/proc/meminfo");
    std::string line;
    std::size_t nameLength = std::strlen(name);
    while (std::getline(in, line)) {
        // Requiring ':' right after the name keeps "Mem" from matching "MemFree:"; strtoll skips
        // the spaces before the number and stops at " kB".
        if (line.compare(0, nameLength, name) == 0 && line.size() > nameLength && line[nameLength] == ':') {
            return std::strtoll(line.c_str() + nameLength + 1, nullptr, 10);
        }
    }
    return -1;
}

std::string ReadLink(const std::string& path)
{
    std::string buffer(PATH_MAX, '\0');
    ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    // readlink does not terminate the buffer, and a result that fills it may be cut off, so that
    // case counts as a failure, like an error (-1) or an empty result.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        return {};
    }
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

}  // namespace

COLORREF GetSysColor(int index)
{
    if (index < 0 || index >= kSysColorCount) {
        return 0;
    }
    return Colors()[static_cast<std::size_t>(index)].load();
}

void SetSysColor(int index, COLORREF colour)
{
    if (index >= 0 && index < kSysColorCount) {
        // The top byte is masked off, so 0xFF123456 is stored as 0x123456 and the value keeps the
        // 0x00BBGGRR form.
        Colors()[static_cast<std::size_t>(index)].store(colour & 0x00FFFFFF);
    }
}

void ResetSysColors()
{
    for (int i = 0; i < kSysColorCount; ++i) {
        Colors()[static_cast<std::size_t>(i)].store(kDefaultColors[static_cast<std::size_t>(i)]);
    }
}

std::uint64_t GetAvailablePhysicalMemory()
{
    long long kb = MemInfoKb("MemAvailable");
    if (kb >= 0) {
        // MemAvailable is in kB, so 2048 kB gives 2097152 bytes; when the line is missing, the
        // sysinfo estimate below is used.
        return static_cast<std::uint64_t>(kb) * 1024;
    }
    struct sysinfo info {};
    if (sysinfo(&info) != 0) {
        return 0;
    }
    // sysinfo counts in units of mem_unit bytes; widening to 64 bits before multiplying keeps the
    // product from overflowing a 32-bit unsigned long.
    return (static_cast<std::uint64_t>(info.freeram) + info.bufferram) * info.mem_unit;
}

std::uint64_t GetTotalPhysicalMemory()
{
    struct sysinfo info {};
    if (sysinfo(&info) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

std::vector<ProcessInfo> ListProcesses()
{
    std::vector<ProcessInfo> result;
    DIR* dir = opendir("/proc");
    if (dir == nullptr) {
        return result;
    }
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Only entries whose whole name is a positive number are processes; names such as "self"
        // are skipped.
        if (end == entry->d_name || *end != '\0' || pid <= 0) {
            continue;
        }
        std::string base = std::string("/proc/") + entry->d_name;
        ProcessInfo info;
        info.pid = static_cast<pid_t>(pid);
        std::ifstream status(base + "/status");
        std::string line;
        bool haveUid = false;
        while (std::getline(status, line)) {
            if (line.compare(0, 4, "Uid:") == 0) {
                info.uid = static_cast<uid_t>(std::strtoul(line.c_str() + 4, nullptr, 10));
                haveUid = true;
                break;
            }
        }
        if (!haveUid) {
            continue;  // the process ended while we looked
        }
        std::string exe = ReadLink(base + "/exe");
        if (!exe.empty()) {
            // A replaced executable reads as "path (deleted)".
            static const std::string kDeleted = " (deleted)";
            if (exe.size() > kDeleted.size() &&
                exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
                exe.resize(exe.size() - kDeleted.size());
            }
            std::size_t slash = exe.rfind('/');
            info.executableName = slash == std::string::npos ? exe : exe.substr(slash + 1);
        } else {
            std::ifstream comm(base + "/comm");
            // Without a readable exe link the kernel's short command name is used; if that file is
            // gone too, the name stays empty.
            std::getline(comm, info.executableName);
        }
        result.push_back(std::move(info));
    }
    closedir(dir);
    return result;
}

bool TerminateOwnProcess(pid_t pid)
{
    // kill treats pid 0 and negative pids as process groups, so they are rejected together with
    // this process's own pid.
    if (pid <= 0 || pid == getpid()) {
        return false;
    }
    // Only a process of our own user: the kernel would also let a privileged caller end anybody's.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    bool own = false;
    while (std::getline(status, line)) {
        if (line.compare(0, 4, "Uid:") == 0) {
            std::istringstream fields(line.substr(4));
            unsigned long real = 0;
            fields >> real;
            // The first field after "Uid:" is the real user id; a status file that cannot be read
            // leaves own false, so no signal is sent.
            own = static_cast<uid_t>(real) == getuid();
            break;
        }
    }
    return own && kill(pid, SIGTERM) == 0;
}

std::string GetUserLanguage()
{
    const char* language = std::getenv("LANGUAGE");
    if (language != nullptr && *language != '\0') {
        std::string first(language);
        std::size_t colon = first.find(':');
        if (colon != std::string::npos) {
            // LANGUAGE is a colon-separated priority list, so "de_AT:de:en" gives "de_AT"; a
            // leading colon leaves the first entry empty, and the lookup falls through to the LC_
            // variables.
            first.resize(colon);
        }
        if (!first.empty()) {
            return first;
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return {};
}

bool IsGermanLanguage(const std::string& language)
{
    if (language.size() < 2) {
        return false;
    }
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    if (lower(language[0]) != 'd' || lower(language[1]) != 'e') {
        return false;
    }
    // The third character must end the language code, so "den" is rejected while "de_AT", "de-CH",
    // "de.UTF-8" and "de@euro" pass.
    return language.size() == 2 || language[2] == '_' || language[2] == '-' || language[2] == '.' ||
           language[2] == '@';
}

char GetUserDecimalPoint()
{
    // The empty locale name makes newlocale read LC_ALL, LC_NUMERIC and LANG as setlocale would,
    // but into a separate object, so the process locale stays as it is.
    locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) return '.';
    const char* point = nl_langinfo_l(RADIXCHAR, user);
    const char result = (point != nullptr && point[0] != '\0') ? point[0] : '.';
    // The character is copied out before freelocale, because the string returned by nl_langinfo_l
    // belongs to the locale object.
    freelocale(user);
    return result;
}

std::string GetExecutablePath() { return ReadLink("/proc/self/exe"); }

}  // namespace tvr::platform
