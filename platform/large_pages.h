// Large arrays of samples and pictures are touched page by page as they fill. In pages of 2 MiB, where
// the system offers them on request, a 640 MB recording takes a few hundred page faults instead of 160,000,
// which on a virtual machine is most of the time a read spends.
#pragma once

#include <cstddef>

namespace tvr::platform {

// Asks the system to back the whole 2 MiB pages inside [memory, memory + bytes) with large pages; the
// partial pages at the ends stay small. Only advice: systems without large pages are left as they are.
void AdviseLargePages(void* memory, std::size_t bytes);

// The same for a whole mapping of the process's own (page-aligned, `bytes` a whole number of pages): the
// advice covers all of it, so the mapping stays one piece the system can grow or move later. Advice on
// only its inner large pages splits it in three, and the system refuses to resize a mapping in pieces.
void AdviseLargePagesWhole(void* mapping, std::size_t bytes);

}  // namespace tvr::platform
