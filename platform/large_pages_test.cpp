#include "platform/large_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mman.h>

namespace {
using namespace tvr::platform;

constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;

struct Area {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    bool largePages = false;  // "hg" among the area's flags
};

// The process's memory areas that overlap [begin, end), from /proc/self/smaps.
std::vector<Area> AreasIn(std::uintptr_t begin, std::uintptr_t end)
{
    std::vector<Area> areas;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    Area* current = nullptr;
    while (std::getline(smaps, line)) {
        unsigned long long from = 0, to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
            current = nullptr;
            if (to > begin && from < end) {
                areas.push_back(
                    Area{static_cast<std::uintptr_t>(from), static_cast<std::uintptr_t>(to), false});
                current = &areas.back();
            }
            continue;
        }
        if (current != nullptr && line.rfind("VmFlags:", 0) == 0)
            current->largePages = (line + " ").find(" hg ") != std::string::npos;
    }
    return areas;
}

bool SystemOffersLargePages()
{
    std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string text;
    std::getline(enabled, text);
    return !text.empty() && text.find("[never]") == std::string::npos;
}

// Exactly the whole 2 MiB pages inside the block are advised, whatever the block's alignment and length;
// blocks without a whole large page, and the memory around a block, are left alone.
TEST(LargePages, OnlyTheWholeLargePagesInsideTheBlockAreAdvised)
{
    if (!SystemOffersLargePages()) GTEST_SKIP() << "this kernel offers no large pages";
    const std::size_t mapped = 8 * kLargePage;
    void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    const std::uintptr_t base =
        (reinterpret_cast<std::uintptr_t>(memory) + kLargePage - 1) & ~(kLargePage - 1);
    struct Case {
        const char* name;
        std::uintptr_t offset;  // from a large-page boundary
        std::size_t bytes;
        std::uintptr_t advisedFrom, advisedTo;  // offsets; equal when nothing is advised
    };
    const Case cases[] = {
        {"aligned, two pages", 0, 2 * kLargePage, 0, 2 * kLargePage},
        {"unaligned ends", 4096, 3 * kLargePage, kLargePage, 3 * kLargePage},
        {"less than one page", 4096, kLargePage - 8192, 0, 0},
        {"one page long, unaligned", 4096, kLargePage, 0, 0},
        {"just over one aligned page", 0, kLargePage + 1, 0, kLargePage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh mapping for every case, so no advice of an earlier case is seen.
        ASSERT_EQ(mmap(reinterpret_cast<void*>(base), 5 * kLargePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0),
                  reinterpret_cast<void*>(base));
        AdviseLargePages(reinterpret_cast<void*>(base + c.offset), c.bytes);
        std::uintptr_t advisedFrom = 0, advisedTo = 0;
        for (const Area& area : AreasIn(base, base + 5 * kLargePage)) {
            if (!area.largePages) continue;
            EXPECT_EQ(advisedTo, 0u) << "advice in more than one area";
            advisedFrom = std::max(area.begin, base) - base;
            advisedTo = std::min(area.end, base + 5 * kLargePage) - base;
        }
        EXPECT_EQ(advisedFrom, c.advisedFrom);
        EXPECT_EQ(advisedTo, c.advisedTo);
    }
    munmap(memory, mapped);
    AdviseLargePages(nullptr, 4 * kLargePage);  // nothing to advise
}

}  // namespace
