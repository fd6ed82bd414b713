// RunParts: a frame's work split into parts and run on the calling thread together with a few persistent
// worker threads, so that drawing can spread its per-column arithmetic and memory reads over several
// cores without starting threads every frame. The call returns only when every part is done, so whatever
// the parts wrote is visible to the caller afterwards.
#pragma once

#include <cstddef>
#include <functional>

namespace tvr::platform {

// The number of threads RunParts uses at most, the calling one included (1 on a single core).
std::size_t PoolThreads();

// Runs part(k) once for every k in [0, parts), on this thread and at most maxThreads - 1 pool threads, in no
// particular order. A part must not throw and must write only data no other part touches. While the pool
// serves another call (another thread, or a part calling RunParts) every part runs on this thread.
void RunParts(std::size_t parts, std::size_t maxThreads, const std::function<void(std::size_t)>& part);

}  // namespace tvr::platform
