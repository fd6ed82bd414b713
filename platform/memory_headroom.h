// How much more memory this process may take before the system refuses it or ends the process: the
// machine's available memory and free swap, the memory limit of the process's control group and of every
// group above it, and the process's address-space limit. A reader compares the samples it is about to
// create with this before creating them, so a recording too large for the machine is refused with the
// figures instead of the process being killed by the kernel halfway through.
#pragma once

#include <cstdint>
#include <string>

namespace tvr::platform {

struct MemoryHeadroom {
    enum Source { kUnknown, kMachine, kControlGroup, kAddressSpace };
    // Bytes the process may still take; UINT64_MAX when nothing could be asked.
    std::uint64_t bytes = UINT64_MAX;
    // The limit that gave the figure (the smallest one).
    Source source = kUnknown;
};

// The headroom now.
MemoryHeadroom GetMemoryHeadroom();

// What the address-space limit leaves (file mappings count against it as memory does); UINT64_MAX when
// there is no limit.
std::uint64_t GetAddressSpaceLeft();

// The same read from other roots of /proc and of the control-group file system (tests); the address-space
// limit and size are given, 0 for no limit.
MemoryHeadroom GetMemoryHeadroomFrom(const std::string& procRoot, const std::string& cgroupRoot,
                                     std::uint64_t addressLimit, std::uint64_t addressUsed);

}  // namespace tvr::platform
