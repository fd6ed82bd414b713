/*
 * Forwards large-page advice to madvise: AdviseLargePages first shrinks the block inward to whole
 * 2 MiB pages, while AdviseLargePagesWhole advises the mapping as given; without MADV_HUGEPAGE
 * both do nothing.
 */
#include "platform/large_pages.h"

#include <cstdint>

#include <sys/mman.h>

namespace tvr::platform {

void AdviseLargePages(void* memory, std::size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    if (memory == nullptr || bytes < kLargePage) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(memory);
    // The start is rounded up and the end rounded down: begin 0x201000 with 3 × 2 MiB gives first
    // 0x400000 and end 0x800000, two whole pages.
    const std::uintptr_t first = (begin + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (begin + bytes) & ~(kLargePage - 1);
    if (end <= first) return;
    // A refusal (no large pages in this kernel) leaves the memory as it was.
    (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)memory;
    (void)bytes;
#endif
}

void AdviseLargePagesWhole(void* mapping, std::size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    constexpr std::size_t kLargePage = std::size_t{2} << 20;
    if (mapping == nullptr || bytes < kLargePage) return;
    (void)madvise(mapping, bytes, MADV_HUGEPAGE);
#else
    (void)mapping;
    (void)bytes;
#endif
}

}  // namespace tvr::platform
