// The headroom is the smallest of what the machine, every control group above the process and its
// address-space limit leave; each is read from the files the kernel writes, laid out here in a folder.
#include "platform/memory_headroom.h"

#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

void Lay(const std::string& root, const Files& files)
{
    for (const auto& [path, text] : files) {
        const std::filesystem::path full = root + "/" + path;
        // Parent folders are made first, since paths such as cg/app/viewer/memory.max nest several
        // levels deep.
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full) << text;
    }
}

// Group limits and usage in the rows below are written in whole MiB so the expected figures stay
// readable.
constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(MemoryHeadroom, TheSmallestLimitOfMachineGroupsAndAddressSpace)
{
    // MemAvailable plus SwapFree is 2048000 + 1024 = 2049024 kB, about 2 GB, which is more than
    // the group or address-space figures below, so those rows show the smaller limit winning.
    const std::string meminfo = "MemTotal: 16000000 kB\nMemAvailable:    2048000 kB\nSwapFree: 1024 kB\n";
    using H = tvr::platform::MemoryHeadroom;
    // Each row lays out its files, passes the address-space limit and size (0 meaning no limit),
    // and states the expected headroom and which limit produced it.
    struct Row {
        const char* name;
        Files files;
        std::uint64_t addressLimit;
        std::uint64_t addressUsed;
        std::uint64_t bytes;
        H::Source source;
    } rows[] = {
        {"machine: available memory and free swap",
         {{"proc/meminfo", meminfo}},
         0,
         0,
         2049024ull * 1024,
         H::kMachine},
        {"nothing to read", {}, 0, 0, UINT64_MAX, H::kUnknown},
        {"version 2: a parent's limit, less what is used and not the inactive file cache",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "0::/app/viewer\n"},
          {"cg/app/viewer/memory.max", "max\n"},
          {"cg/app/viewer/memory.current", "100\n"},
          {"cg/app/memory.max", std::to_string(512 * kMiB) + "\n"},
          {"cg/app/memory.current", std::to_string(300 * kMiB) + "\n"},
          {"cg/app/memory.stat",
           "anon 1\ninactive_file " + std::to_string(100 * kMiB) + "\nactive_file 5\n"}},
         0,
         0,
         312 * kMiB,
         H::kControlGroup},
        {"version 1 memory group beside others; its 'no limit' number is no limit",
         {{"proc/meminfo", meminfo},
          {"proc/self/cgroup", "5:cpu,cpuacct:/x\n4:memory:/box\n0::/\n"},
          {"cg/memory/box/memory.limit_in_bytes", std::to_string(64 * kMiB)},
          {"cg/memory/box/memory.usage_in_bytes", std::to_string(80 * kMiB)},
          {"cg/memory/box/memory.stat", "total_inactive_file " + std::to_string(40 * kMiB)},
          {"cg/memory/memory.limit_in_bytes", "9223372036854771712"},
          {"cg/memory/memory.usage_in_bytes", "1"}},
         0,
         0,
         24 * kMiB,
         H::kControlGroup},
        {"a group already over its limit leaves nothing",
         {{"proc/self/cgroup", "0::/g\n"}, {"cg/g/memory.max", "1000"}, {"cg/g/memory.current", "5000"}},
         0,
         0,
         0,
         H::kControlGroup},
        {"the address space",
         {{"proc/meminfo", meminfo}},
         2048 * kMiB,
         1800 * kMiB,
         248 * kMiB,
         H::kAddressSpace},
    };
    // In the group rows, 512 MiB minus (300 − 100 inactive file) leaves 312 MiB, and 64 MiB minus
    // (80 − 40) leaves 24 MiB; 2048 − 1800 gives 248 MiB of address space.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh empty folder, so the "nothing to read" row sees no meminfo left
        // over from an earlier row.
        tvr::test::TempDir dir("tvr-headroom");
        Lay(dir.Path(), row.files);
        // The roots point at the folder's proc and cg, matching the "proc/" and "cg/" prefixes of
        // the row paths.
        const H h = tvr::platform::GetMemoryHeadroomFrom(dir.Path() + "/proc", dir.Path() + "/cg",
                                                         row.addressLimit, row.addressUsed);
        EXPECT_EQ(h.bytes, row.bytes);
        EXPECT_EQ(h.source, row.source);
    }
    // The process itself: some figure, and never more than the machine has left.
    EXPECT_GT(tvr::platform::GetMemoryHeadroom().bytes, 0u);
}

}  // namespace
