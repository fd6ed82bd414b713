#include "platform/memory_headroom.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

namespace tvr::platform {

namespace {

// The first line of a small file, empty when it cannot be read.
std::string FirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool ParseNumber(std::string_view text, std::uint64_t& value)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end != text.data();
}

// A "Key:   1234 kB" line of /proc/meminfo in bytes; false when it is not there.
bool MemInfoBytes(const std::string& meminfo, std::string_view key, std::uint64_t& bytes)
{
    std::istringstream in(meminfo);
    for (std::string line; std::getline(in, line);) {
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != ':')
            continue;
        std::uint64_t kb = 0;
        if (!ParseNumber(std::string_view(line).substr(key.size() + 1), kb)) return false;
        bytes = kb * 1024;
        return true;
    }
    return false;
}

// A "key value" line of a control group's memory.stat.
std::uint64_t StatValue(const std::string& path, std::string_view key)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ' ') {
            std::uint64_t value = 0;
            if (ParseNumber(std::string_view(line).substr(key.size() + 1), value)) return value;
        }
    }
    return 0;
}

void Take(MemoryHeadroom& headroom, std::uint64_t bytes, MemoryHeadroom::Source source)
{
    if (bytes < headroom.bytes) {
        headroom.bytes = bytes;
        headroom.source = source;
    }
}

}  // namespace

MemoryHeadroom GetMemoryHeadroomFrom(const std::string& procRoot, const std::string& cgroupRoot,
                                     std::uint64_t addressLimit, std::uint64_t addressUsed)
{
    MemoryHeadroom headroom;
    {
        // Swap counts: the system pages out rather than refusing, as it does for every other program.
        std::ifstream in(procRoot + "/meminfo");
        std::stringstream text;
        text << in.rdbuf();
        std::uint64_t available = 0;
        if (MemInfoBytes(text.str(), "MemAvailable", available)) {
            std::uint64_t swap = 0;
            MemInfoBytes(text.str(), "SwapFree", swap);
            Take(headroom, available + swap, MemoryHeadroom::kMachine);
        }
    }
    // The process's control groups: "0::/user.slice/..." names its group of version 2, a line
    // "4:memory:/..." its memory group of version 1. Each group up to the root may set a limit.
    std::ifstream groups(procRoot + "/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
        bool v1 = false;
        for (std::size_t at = 0; !v2 && at <= controllers.size();) {
            const std::size_t comma = std::min(controllers.find(',', at), controllers.size());
            v1 = v1 || controllers.compare(at, comma - at, "memory") == 0;
            at = comma + 1;
        }
        if (!v1 && !v2) continue;
        const std::string base = cgroupRoot + (v2 ? "" : "/memory");
        std::string group = line.substr(second + 1);
        for (;;) {
            const std::string dir = base + (group == "/" ? "" : group);
            const std::string max = FirstLine(dir + (v2 ? "/memory.max" : "/memory.limit_in_bytes"));
            std::uint64_t limit = 0;
            std::uint64_t current = 0;
            // Version 1 says "no limit" with a number near 2^63.
            if (max != "max" && ParseNumber(max, limit) && limit < (std::uint64_t{1} << 62) &&
                ParseNumber(FirstLine(dir + (v2 ? "/memory.current" : "/memory.usage_in_bytes")), current)) {
                // The cache of files read (the recording itself among them) gives way when samples need room.
                const std::uint64_t reclaimable =
                    StatValue(dir + "/memory.stat", v2 ? "inactive_file" : "total_inactive_file");
                const std::uint64_t used = current > reclaimable ? current - reclaimable : 0;
                Take(headroom, limit > used ? limit - used : 0, MemoryHeadroom::kControlGroup);
            }
            if (group.empty() || group == "/") break;
            const std::size_t slash = group.rfind('/');
            group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
        }
    }
    if (addressLimit != 0)
        Take(headroom, addressLimit > addressUsed ? addressLimit - addressUsed : 0,
             MemoryHeadroom::kAddressSpace);
    return headroom;
}

namespace {

// The address-space limit and what the process uses of it; 0, 0 without a limit.
void AddressSpace(std::uint64_t& limit, std::uint64_t& used)
{
    limit = 0;
    used = 0;
    struct rlimit r {};
    if (::getrlimit(RLIMIT_AS, &r) == 0 && r.rlim_cur != RLIM_INFINITY) {
        limit = static_cast<std::uint64_t>(r.rlim_cur);
        // The first field of statm: the pages of the address space in use.
        std::uint64_t pages = 0;
        if (ParseNumber(FirstLine("/proc/self/statm"), pages))
            used = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    }
}

}  // namespace

MemoryHeadroom GetMemoryHeadroom()
{
    std::uint64_t limit = 0;
    std::uint64_t used = 0;
    AddressSpace(limit, used);
    return GetMemoryHeadroomFrom("/proc", "/sys/fs/cgroup", limit, used);
}

std::uint64_t GetAddressSpaceLeft()
{
    std::uint64_t limit = 0;
    std::uint64_t used = 0;
    AddressSpace(limit, used);
    if (limit == 0) return UINT64_MAX;
    return limit > used ? limit - used : 0;
}

}  // namespace tvr::platform
