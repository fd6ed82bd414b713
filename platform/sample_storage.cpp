#include "platform/sample_storage.h"

#include "platform/large_pages.h"
#include "platform/memory_headroom.h"

#include <fcntl.h>
#include <signal.h>
#include <linux/magic.h>
#include <malloc.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>

namespace tvr::platform {

const char* SampleStorageFull::what() const noexcept { return "no room on the disk for paged samples"; }

namespace {

struct Mapping {
    std::size_t length;    // bytes mapped, a whole number of pages; the file is as long
    int fd;                // -1: memory of the process alone, no file (or a view of a file it does not own)
    void* base = nullptr;  // a view: where its mapping begins (the array begins inside its first page)
    int slot = -1;         // a view: its place in the table the bus-error handler reads; -1 for the others
    std::pair<std::uint64_t, std::uint64_t> file{};  // a view: the device and node of its file
};

// A file that views show, as it was when the first of them was made: a later look at it tells whether
// another program changed it in place.
struct ViewedFile {
    int fd = -1;  // a descriptor of its own, so the look sees the file the views show, whatever its name
    int views = 0;
    off_t size = 0;
    struct timespec modified {};
    bool told = false;
};

struct Registry {
    std::mutex mutex;
    std::map<const void*, Mapping> mappings;
    std::map<std::pair<std::uint64_t, std::uint64_t>, ViewedFile> viewedFiles;
    std::optional<std::string> folder;  // chosen on first use
    std::string folderOverride;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry();  // outlives every static channel's destructor
    return *registry;
}

// Live mappings: while there are none, freeing and resizing never look into the registry.
std::atomic<std::size_t> g_liveMappings{0};
std::atomic<std::uint64_t> g_pagedBytes{0};
std::atomic<int> g_scopes{0};
std::atomic<bool> g_pagingOn{true};

std::size_t PageRound(std::size_t bytes)
{
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

bool DiskBackedFolder(const std::string& path)
{
    if (path.empty()) return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(path.c_str(), W_OK | X_OK) != 0)
        return false;
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) return false;
    // Memory file systems keep their files in the memory the samples are to leave.
    return fs.f_type != TMPFS_MAGIC && fs.f_type != RAMFS_MAGIC;
}

std::string ChooseFolder()
{
    std::string candidates[4];
    if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr) candidates[0] = tmp;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
        candidates[1] = cache;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        candidates[1] = std::string(home) + "/.cache";
    }
    candidates[2] = "/var/tmp";
    candidates[3] = "/tmp";
    for (const std::string& c : candidates)
        if (DiskBackedFolder(c)) return c;
    return {};
}

std::string FolderLocked(Registry& r)
{
    if (!r.folderOverride.empty()) return r.folderOverride;
    if (!r.folder) r.folder = ChooseFolder();
    return *r.folder;
}

// A nameless file in the folder: O_TMPFILE where the file system has it, else a named one unlinked at once.
int OpenNamelessFile(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = folder + "/samples-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
    return fd;
}

// Every mapping holds a descriptor: a recording of many long channels must not run out of them.
void RaiseDescriptorLimitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct rlimit r {};
        if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
            r.rlim_cur = r.rlim_max;
            (void)::setrlimit(RLIMIT_NOFILE, &r);
        }
    });
}

// Gives the file the disk blocks of [from, to). A full disk (or a file size limit) is SampleStorageFull;
// false when the file system cannot reserve blocks at all.
bool Reserve(int fd, std::size_t from, std::size_t to)
{
    int rc = 0;
    do {
        rc = ::fallocate(fd, 0, static_cast<off_t>(from), static_cast<off_t>(to - from));
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return true;
    if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) throw SampleStorageFull();
    return false;
}

// A new mapping of bytes; null when no folder can hold one (the caller takes the heap).
void* MapNew(std::size_t bytes)
{
    Registry& r = TheRegistry();
    std::string folder;
    {
        std::lock_guard lock(r.mutex);
        folder = FolderLocked(r);
    }
    if (folder.empty()) return nullptr;
    RaiseDescriptorLimitOnce();
    const int fd = OpenNamelessFile(folder);
    if (fd < 0) return nullptr;
    const std::size_t length = PageRound(bytes);
    try {
        if (!Reserve(fd, 0, length)) {
            ::close(fd);
            return nullptr;
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        ::close(fd);
        throw std::bad_alloc();
    }
    {
        std::lock_guard lock(r.mutex);
        r.mappings.emplace(p, Mapping{length, fd});
    }
    g_liveMappings.fetch_add(1, std::memory_order_relaxed);
    g_pagedBytes.fetch_add(length, std::memory_order_relaxed);
    return p;
}

std::optional<Mapping> FindMapping(const void* p)
{
    if (p == nullptr || g_liveMappings.load(std::memory_order_relaxed) == 0) return std::nullopt;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    const auto it = r.mappings.find(p);
    if (it == r.mappings.end()) return std::nullopt;
    return it->second;
}

void ForgetView(int slot);

void Unmap(void* p, const Mapping& m)
{
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        r.mappings.erase(p);
    }
    if (m.slot >= 0) {
        {
            Registry& r = TheRegistry();
            std::lock_guard lock(r.mutex);
            const auto it = r.viewedFiles.find(m.file);
            if (it != r.viewedFiles.end() && --it->second.views == 0) {
                ::close(it->second.fd);
                r.viewedFiles.erase(it);
            }
        }
        ForgetView(m.slot);
        ::munmap(m.base, m.length);
        g_liveMappings.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
    ::munmap(p, m.length);
    g_liveMappings.fetch_sub(1, std::memory_order_relaxed);
    if (m.fd < 0) return;
    ::close(m.fd);
    g_pagedBytes.fetch_sub(m.length, std::memory_order_relaxed);
}

// ---- arrays in the memory of the process ----
// A recording's arrays are made while the one shown before still lives (a failed read must leave that
// one on screen) and freed together when the next one is shown. From the heap, the freed arrays of one
// recording stayed in the process for good below the arrays of the next one, and every step between
// files kept a recording's worth of memory more than the open. So the arrays come from memory the
// program maps itself and gives back as soon as the arrays in it are freed: small ones are carved one
// after another from regions of 4 MiB (which empty together when their recording goes), larger ones get
// a mapping each.

constexpr std::size_t kRegionBytes = std::size_t{4} << 20;
constexpr std::size_t kMaxPooledBytes = std::size_t{256} << 10;
constexpr std::size_t kRegionHead = 64;  // the region's counts; keeps the blocks 16-byte aligned
constexpr std::size_t kBlockHead = 16;   // the block's size in bytes, before it

struct Region {
    std::size_t live;  // blocks not freed yet
    std::size_t used;  // bytes carved from the start of the region, its head included
};

struct Pool {
    std::mutex mutex;
    std::unordered_set<std::uintptr_t> regions;
    Region* current = nullptr;  // where new blocks are carved
    Region* spare = nullptr;    // an emptied region kept for the next, so that a block made and freed
                                // again and again at a region's end does not map and unmap each time
};

Pool& ThePool()
{
    static Pool* pool = new Pool();  // outlives every static channel's destructor
    return *pool;
}

std::uintptr_t RegionBase(const void* p) { return reinterpret_cast<std::uintptr_t>(p) & ~(kRegionBytes - 1); }

// A region aligned to its size, so that a block finds its region by its address; null when no memory.
Region* MapRegion(Pool& pool)
{
    void* raw = ::mmap(nullptr, 2 * kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t base = (start + kRegionBytes - 1) & ~(kRegionBytes - 1);
    if (base > start) ::munmap(raw, base - start);
    if (start + 2 * kRegionBytes > base + kRegionBytes)
        ::munmap(reinterpret_cast<void*>(base + kRegionBytes),
                 start + 2 * kRegionBytes - base - kRegionBytes);
    AdviseLargePages(reinterpret_cast<void*>(base), kRegionBytes);
    pool.regions.insert(base);
    auto* region = reinterpret_cast<Region*>(base);
    region->live = 0;
    region->used = kRegionHead;
    // Under the address sanitizer only the blocks handed out may be read or written: a step past an
    // array's end or a use after its free is caught here as it is in the heap.
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<char*>(base) + kRegionHead, kRegionBytes - kRegionHead);
    return region;
}

void UnmapRegion(Pool& pool, Region* region)
{
    pool.regions.erase(reinterpret_cast<std::uintptr_t>(region));
    // The addresses may be mapped again by anyone.
    ASAN_UNPOISON_MEMORY_REGION(region, kRegionBytes);
    ::munmap(region, kRegionBytes);
}

// The region of a pooled block, or null for any other pointer; with the pool locked.
Region* RegionOf(Pool& pool, const void* p)
{
    const std::uintptr_t base = RegionBase(p);
    return pool.regions.count(base) != 0 ? reinterpret_cast<Region*>(base) : nullptr;
}

std::size_t& BlockBytes(void* block)
{
    return *reinterpret_cast<std::size_t*>(static_cast<char*>(block) - kBlockHead);
}

std::size_t Carved(std::size_t bytes) { return kBlockHead + (bytes + 15) / 16 * 16; }

// A block of bytes (<= kMaxPooledBytes); null when no region can be mapped.
void* PoolAllocate(std::size_t bytes, bool zeroed)
{
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    const std::size_t need = Carved(bytes);
    if (pool.current == nullptr || pool.current->used + need > kRegionBytes) {
        Region* next = pool.spare != nullptr ? pool.spare : MapRegion(pool);
        if (next == nullptr) return nullptr;
        pool.spare = nullptr;
        // The region left behind goes once its last block does; an empty one goes now.
        if (pool.current != nullptr && pool.current->live == 0) UnmapRegion(pool, pool.current);
        pool.current = next;
    }
    Region* region = pool.current;
    char* block = reinterpret_cast<char*>(region) + region->used + kBlockHead;
    region->used += need;
    ++region->live;
    ASAN_UNPOISON_MEMORY_REGION(block - kBlockHead, kBlockHead + bytes);
    BlockBytes(block) = bytes;
    // Fresh regions read as zeros; a spare one holds what its blocks held.
    if (zeroed) std::memset(block, 0, bytes);
    return block;
}

// Frees a pooled block; false when p is not one.
bool PoolFree(void* p)
{
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    Region* region = RegionOf(pool, p);
    if (region == nullptr) return false;
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) - kBlockHead, kBlockHead + BlockBytes(p));
    if (--region->live == 0) {
        if (region == pool.current) {
            region->used = kRegionHead;
        } else if (pool.spare == nullptr) {
            region->used = kRegionHead;
            pool.spare = region;
        } else {
            UnmapRegion(pool, region);
        }
    }
    return true;
}

// The size of a pooled block, or nothing for any other pointer.
std::optional<std::size_t> PooledBytes(void* p)
{
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    if (RegionOf(pool, p) == nullptr) return std::nullopt;
    return BlockBytes(p);
}

// Grows or shrinks the newest block of the region blocks are carved from, where it stands; false for any
// other block or when the region has no room.
bool PoolResizeInPlace(void* p, std::size_t bytes)
{
    if (bytes > kMaxPooledBytes) return false;
    Pool& pool = ThePool();
    std::lock_guard lock(pool.mutex);
    Region* region = RegionOf(pool, p);
    if (region == nullptr || region != pool.current) return false;
    const std::size_t start =
        static_cast<std::size_t>(static_cast<char*>(p) - reinterpret_cast<char*>(region));
    if (start - kBlockHead + Carved(BlockBytes(p)) != region->used) return false;
    if (start - kBlockHead + Carved(bytes) > kRegionBytes) return false;
    region->used = start - kBlockHead + Carved(bytes);
    const std::size_t old = BlockBytes(p);
    if (bytes > old)
        ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(p) + old, bytes - old);
    else
        ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) + bytes, old - bytes);
    BlockBytes(p) = bytes;
    return true;
}

// A mapping of the process's own memory for a larger array (zeros); null when none can be made.
void* MapAnonymous(std::size_t bytes)
{
    const std::size_t length = PageRound(bytes);
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    AdviseLargePagesWhole(p, length);
    Registry& r = TheRegistry();
    {
        std::lock_guard lock(r.mutex);
        r.mappings.emplace(p, Mapping{length, -1});
    }
    g_liveMappings.fetch_add(1, std::memory_order_relaxed);
    return p;
}

// Whether a new array of bytes goes to a mapping: large, paging on, and either a scope asks for it or it
// would take more than half of the memory left.
bool ShouldPage(std::size_t bytes)
{
    if (bytes < kMinPagedSampleBytes || !g_pagingOn.load(std::memory_order_relaxed)) return false;
    if (g_scopes.load(std::memory_order_relaxed) > 0) return true;
    const std::uint64_t left = MemoryLeftForSamples();
    return left != UINT64_MAX && bytes > left / 2;
}

void* HeapAllocate(std::size_t bytes, bool zeroed)
{
    void* p = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    AdviseLargePages(p, bytes);
    return p;
}

// An array in the process's memory: pooled or mapped, the heap only when neither can be had.
void* MemoryAllocate(std::size_t bytes, bool zeroed)
{
    if (bytes <= kMaxPooledBytes) {
        if (void* p = PoolAllocate(bytes, zeroed)) return p;
    } else if (void* p = MapAnonymous(bytes)) {
        return p;
    }
    return HeapAllocate(bytes, zeroed);
}

// ---- views of files ----
// The table the bus-error handler reads: a signal handler may take no lock, so the views it must know
// stand in a fixed table of atomics, each [begin, end) of a mapping, begin 0 for a free place.
constexpr std::size_t kViewSlots = 4096;
struct ViewSlot {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
};
ViewSlot g_views[kViewSlots];
std::atomic<std::uint64_t> g_viewsCut{0};
std::uintptr_t g_pageBytes = 4096;
struct sigaction g_previousBusAction {};

// A touch of a viewed page past the end its file has now: the page and the rest of its view become
// zeros of the process's own, and the touch goes on. Any other bus error is left to the handler before.
void OnBusError(int signal, siginfo_t* info, void* context)
{
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (ViewSlot& view : g_views) {
        const std::uintptr_t begin = view.begin.load(std::memory_order_acquire);
        if (begin == 0 || at < begin) continue;
        const std::uintptr_t end = view.end.load(std::memory_order_acquire);
        if (at >= end) continue;
        const std::uintptr_t page = at & ~(g_pageBytes - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED) break;
        g_viewsCut.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if ((g_previousBusAction.sa_flags & SA_SIGINFO) != 0 && g_previousBusAction.sa_sigaction != nullptr) {
        g_previousBusAction.sa_sigaction(signal, info, context);
        return;
    }
    if (g_previousBusAction.sa_handler != SIG_DFL && g_previousBusAction.sa_handler != SIG_IGN) {
        g_previousBusAction.sa_handler(signal);
        return;
    }
    // The fault comes again on return and takes the system's action this time.
    ::signal(SIGBUS, SIG_DFL);
}

bool InstallBusErrorHandlerOnce()
{
    static const bool installed = [] {
        g_pageBytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &g_previousBusAction) == 0;
    }();
    return installed;
}

// A free place in the view table for [begin, end), with the registry locked; -1 when it is full.
int TakeViewSlot(std::uintptr_t begin, std::uintptr_t end)
{
    for (std::size_t i = 0; i < kViewSlots; ++i) {
        if (g_views[i].begin.load(std::memory_order_relaxed) != 0) continue;
        g_views[i].end.store(end, std::memory_order_release);
        g_views[i].begin.store(begin, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

void ForgetView(int slot)
{
    g_views[slot].begin.store(0, std::memory_order_release);
    g_views[slot].end.store(0, std::memory_order_release);
}

}  // namespace

void* ViewFileSamples(int fd, std::uint64_t offset, std::size_t bytes, std::size_t alignment)
{
    if (fd < 0 || bytes == 0 || alignment == 0 || offset % alignment != 0) return nullptr;
    if (!InstallBusErrorHandlerOnce()) return nullptr;
    const std::uint64_t start = offset / g_pageBytes * g_pageBytes;
    const auto lead = static_cast<std::size_t>(offset - start);
    const std::size_t length = PageRound(lead + bytes);
    // Private: a channel that changes its samples keeps the changes to itself. No reserve: the pages are
    // the file's until then.
    void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_NORESERVE, fd,
                        static_cast<off_t>(start));
    if (base == MAP_FAILED) return nullptr;
    void* p = static_cast<char*>(base) + lead;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::munmap(base, length);
        return nullptr;
    }
    const std::pair<std::uint64_t, std::uint64_t> file{st.st_dev, st.st_ino};
    Registry& r = TheRegistry();
    {
        std::lock_guard lock(r.mutex);
        auto it = r.viewedFiles.find(file);
        if (it == r.viewedFiles.end()) {
            RaiseDescriptorLimitOnce();
            const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (own < 0) {
                ::munmap(base, length);
                return nullptr;
            }
            it = r.viewedFiles.emplace(file, ViewedFile{own, 0, st.st_size, st.st_mtim, false}).first;
        }
        const auto begin = reinterpret_cast<std::uintptr_t>(base);
        const int slot = TakeViewSlot(begin, begin + length);
        if (slot < 0) {
            if (it->second.views == 0) {
                ::close(it->second.fd);
                r.viewedFiles.erase(it);
            }
            ::munmap(base, length);
            return nullptr;
        }
        ++it->second.views;
        r.mappings.emplace(p, Mapping{length, -1, base, slot, file});
    }
    g_liveMappings.fetch_add(1, std::memory_order_relaxed);
    return p;
}

bool IsFileViewSamples(const void* p)
{
    const std::optional<Mapping> m = FindMapping(p);
    return m.has_value() && m->slot >= 0;
}

std::uint64_t FileViewsCut() { return g_viewsCut.load(std::memory_order_relaxed); }

std::uint64_t CheckViewedFiles()
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (auto& [key, file] : r.viewedFiles) {
        struct stat st {};
        if (file.told || ::fstat(file.fd, &st) != 0) continue;
        if (st.st_size == file.size && st.st_mtim.tv_sec == file.modified.tv_sec &&
            st.st_mtim.tv_nsec == file.modified.tv_nsec)
            continue;
        file.told = true;
        g_viewsCut.fetch_add(1, std::memory_order_relaxed);
    }
    return g_viewsCut.load(std::memory_order_relaxed);
}

void* AllocateSamples(std::size_t bytes, bool zeroed)
{
    if (bytes == 0) bytes = 1;
    if (ShouldPage(bytes)) {
        // Fresh blocks of the file read as zeros.
        if (void* p = MapNew(bytes); p != nullptr) return p;
    }
    return MemoryAllocate(bytes, zeroed);
}

void* ResizeSamples(void* p, std::size_t bytes)
{
    if (bytes == 0) bytes = 1;
    if (p == nullptr) return AllocateSamples(bytes);
    if (const std::optional<Mapping> m = FindMapping(p)) {
        if (m->slot >= 0) {
            // A view never grows in place (the file behind it is not ours to change) and gives back no
            // memory by shrinking: the contents move to an array of their own.
            void* q = AllocateSamples(bytes);
            std::memcpy(q, p,
                        std::min(bytes, m->length - (static_cast<char*>(p) - static_cast<char*>(m->base))));
            Unmap(p, *m);
            return q;
        }
        const std::size_t length = PageRound(bytes);
        const bool file = m->fd >= 0;
        // Small again (out of its file, or below the mappings of their own), or large enough now to go to
        // a file: a new array takes the contents.
        const bool move = file ? bytes < kMinPagedSampleBytes || !g_pagingOn.load(std::memory_order_relaxed)
                               : bytes <= kMaxPooledBytes || ShouldPage(bytes);
        if (move) {
            void* q = AllocateSamples(bytes);
            std::memcpy(q, p, std::min(bytes, m->length));
            Unmap(p, *m);
            return q;
        }
        if (length == m->length) return p;
        if (file && length > m->length && !Reserve(m->fd, m->length, length)) throw std::bad_alloc();
        void* q = ::mremap(p, m->length, length, MREMAP_MAYMOVE);
        if (q == MAP_FAILED) {
            if (file && length > m->length) (void)::ftruncate(m->fd, static_cast<off_t>(m->length));
            if (length < m->length) throw std::bad_alloc();
            // A mapping the system will not resize where it stands (in pieces, or with no room behind it
            // that it may take): a new array takes the contents, as a heap array's would.
            void* moved = AllocateSamples(bytes);
            std::memcpy(moved, p, m->length);
            Unmap(p, *m);
            return moved;
        }
        if (file && length < m->length) (void)::ftruncate(m->fd, static_cast<off_t>(length));
        {
            Registry& r = TheRegistry();
            std::lock_guard lock(r.mutex);
            r.mappings.erase(p);
            r.mappings.emplace(q, Mapping{length, m->fd});
        }
        if (!file) return q;
        if (length > m->length)
            g_pagedBytes.fetch_add(length - m->length, std::memory_order_relaxed);
        else
            g_pagedBytes.fetch_sub(m->length - length, std::memory_order_relaxed);
        return q;
    }
    if (const std::optional<std::size_t> old = PooledBytes(p)) {
        if (PoolResizeInPlace(p, bytes)) return p;
        void* q = AllocateSamples(bytes);
        std::memcpy(q, p, std::min(bytes, *old));
        PoolFree(p);
        return q;
    }
    // An array the heap gave when no memory could be mapped.
    if (ShouldPage(bytes)) {
        if (void* q = MapNew(bytes); q != nullptr) {
            std::memcpy(q, p, std::min(bytes, ::malloc_usable_size(p)));
            std::free(p);
            return q;
        }
    }
    void* q = std::realloc(p, bytes);
    if (q == nullptr) throw std::bad_alloc();
    AdviseLargePages(q, bytes);
    return q;
}

void FreeSamples(void* p) noexcept
{
    if (p == nullptr) return;
    if (const std::optional<Mapping> m = FindMapping(p)) {
        Unmap(p, *m);
        return;
    }
    if (PoolFree(p)) return;
    std::free(p);
}

bool IsPagedSamples(const void* p)
{
    const std::optional<Mapping> m = FindMapping(p);
    return m.has_value() && m->fd >= 0;
}

namespace {
// Runs a read or write of the file (`io(done)` moves what is left from `done` on) until all `bytes` have
// moved; false when the file stops short or refuses.
template <typename Io>
bool Whole(std::size_t bytes, Io io)
{
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t moved = io(done);
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) return false;
        done += static_cast<std::size_t>(moved);
    }
    return true;
}
}  // namespace

void ReadSamplesAt(const void* array, std::size_t offset, void* into, std::size_t bytes)
{
    if (bytes == 0) return;
    const std::optional<Mapping> m = FindMapping(array);
    if (m && m->fd >= 0) {
        auto* to = static_cast<char*>(into);
        if (Whole(bytes, [&](std::size_t done) {
                return ::pread(m->fd, to + done, bytes - done, static_cast<off_t>(offset + done));
            }))
            return;
    }
    // In memory, or the file would not say: the mapping holds the same bytes.
    std::memcpy(into, static_cast<const char*>(array) + offset, bytes);
}

void WriteSamplesAt(void* array, std::size_t offset, const void* from, std::size_t bytes)
{
    if (bytes == 0) return;
    const std::optional<Mapping> m = FindMapping(array);
    if (m && m->fd >= 0) {
        const auto* src = static_cast<const char*>(from);
        if (Whole(bytes, [&](std::size_t done) {
                return ::pwrite(m->fd, src + done, bytes - done, static_cast<off_t>(offset + done));
            })) {
            // Written back now, while the pages are in order, and let go of: left to the system, a long
            // write fills the memory with pages it must write back one by one when it needs the room.
            const auto at = static_cast<off_t>(offset);
            const auto length = static_cast<off_t>(bytes);
            (void)::sync_file_range(
                m->fd, at, length,
                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            (void)::posix_fadvise(m->fd, at, length, POSIX_FADV_DONTNEED);
            return;
        }
    }
    std::memcpy(static_cast<char*>(array) + offset, from, bytes);
}

PagedSamplesScope::PagedSamplesScope() { g_scopes.fetch_add(1, std::memory_order_relaxed); }
PagedSamplesScope::~PagedSamplesScope() { g_scopes.fetch_sub(1, std::memory_order_relaxed); }

void SetSamplePaging(bool on) { g_pagingOn.store(on, std::memory_order_relaxed); }
bool IsSamplePagingOn() { return g_pagingOn.load(std::memory_order_relaxed); }

std::string PagedSampleFolder()
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return FolderLocked(r);
}

void SetPagedSampleFolder(const std::string& folder)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.folderOverride = folder;
}

std::uint64_t PagedSampleRoom()
{
    const std::string folder = PagedSampleFolder();
    struct statvfs fs {};
    if (folder.empty() || ::statvfs(folder.c_str(), &fs) != 0) return 0;
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

std::uint64_t PagedSampleBytes() { return g_pagedBytes.load(std::memory_order_relaxed); }

std::uint64_t MemoryLeftForSamples() { return GetMemoryHeadroomFrom("/proc", "/sys/fs/cgroup", 0, 0).bytes; }

}  // namespace tvr::platform
