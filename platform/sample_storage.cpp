#include "platform/sample_storage.h"

#include "platform/large_pages.h"
#include "platform/memory_headroom.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace tvr::platform {

const char* SampleStorageFull::what() const noexcept { return "no room on the disk for paged samples"; }

namespace {

struct Mapping {
    std::size_t length;  // bytes mapped, a whole number of pages; the file is as long
    int fd;
};

struct Registry {
    std::mutex mutex;
    std::map<const void*, Mapping> mappings;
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

void Unmap(void* p, const Mapping& m)
{
    {
        Registry& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        r.mappings.erase(p);
    }
    ::munmap(p, m.length);
    ::close(m.fd);
    g_liveMappings.fetch_sub(1, std::memory_order_relaxed);
    g_pagedBytes.fetch_sub(m.length, std::memory_order_relaxed);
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

}  // namespace

void* AllocateSamples(std::size_t bytes, bool zeroed)
{
    if (bytes == 0) bytes = 1;
    if (ShouldPage(bytes)) {
        // Fresh blocks of the file read as zeros.
        if (void* p = MapNew(bytes); p != nullptr) return p;
    }
    return HeapAllocate(bytes, zeroed);
}

void* ResizeSamples(void* p, std::size_t bytes)
{
    if (bytes == 0) bytes = 1;
    if (p == nullptr) return AllocateSamples(bytes);
    if (const std::optional<Mapping> m = FindMapping(p)) {
        const std::size_t length = PageRound(bytes);
        if (bytes < kMinPagedSampleBytes || !g_pagingOn.load(std::memory_order_relaxed)) {
            // Small again: back to the heap.
            void* q = HeapAllocate(bytes, false);
            std::memcpy(q, p, std::min(bytes, m->length));
            Unmap(p, *m);
            return q;
        }
        if (length == m->length) return p;
        if (length > m->length && !Reserve(m->fd, m->length, length)) throw std::bad_alloc();
        void* q = ::mremap(p, m->length, length, MREMAP_MAYMOVE);
        if (q == MAP_FAILED) {
            if (length > m->length) (void)::ftruncate(m->fd, static_cast<off_t>(m->length));
            throw std::bad_alloc();
        }
        if (length < m->length) (void)::ftruncate(m->fd, static_cast<off_t>(length));
        {
            Registry& r = TheRegistry();
            std::lock_guard lock(r.mutex);
            r.mappings.erase(p);
            r.mappings.emplace(q, Mapping{length, m->fd});
        }
        if (length > m->length)
            g_pagedBytes.fetch_add(length - m->length, std::memory_order_relaxed);
        else
            g_pagedBytes.fetch_sub(m->length - length, std::memory_order_relaxed);
        return q;
    }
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
    std::free(p);
}

bool IsPagedSamples(const void* p) { return FindMapping(p).has_value(); }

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
