// Storage of channel sample arrays. Arrays that fit in the memory the process may still take come from the
// heap as always. An array that does not (or any large one while a recording larger than memory is read)
// lives in a shared mapping of a nameless temporary file on a disk-backed folder: the system writes its
// pages back to the file and takes them away when memory runs short, and reads them again when they are
// touched, instead of ending the process. Either way the caller holds a plain pointer to contiguous
// memory and frees, resizes and moves it as it would a malloc block.
//
// The file is given its disk blocks before it is mapped and before it grows, so a disk that is full is
// told by SampleStorageFull at that moment, never by a signal on a later write into the mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace tvr::platform {

// The folder for paged samples has no room (or the file size limit was reached) for an array.
class SampleStorageFull : public std::bad_alloc {
public:
    const char* what() const noexcept override;
};

// Arrays below this many bytes always come from the heap: paging them would buy nothing.
constexpr std::size_t kMinPagedSampleBytes = std::size_t{16} << 20;

// A new array of bytes (> 0); zeroed asks for zero bytes throughout. Throws std::bad_alloc, or
// SampleStorageFull when the array was to be paged and the disk has no room for it.
void* AllocateSamples(std::size_t bytes, bool zeroed = false);
// realloc for sample arrays: p may be null; bytes > 0. The contents up to the smaller size stay; p is
// untouched when it throws (std::bad_alloc or SampleStorageFull). An array may move between the heap and
// a mapping on the way.
void* ResizeSamples(void* p, std::size_t bytes);
// Frees an array from AllocateSamples or ResizeSamples; null is ignored.
void FreeSamples(void* p) noexcept;
// Whether p is the start of an array held in a file mapping.
bool IsPagedSamples(const void* p);

// An array that is a view of bytes [offset, offset + bytes) of an open file (descriptor fd): its pages
// are the system's cache of the file, read when touched and dropped again under memory pressure, so the
// samples take neither the process's memory nor a file of their own. Writes into it stay with the process
// (the file is never changed). Freed, resized and read as any array of AllocateSamples; resizing moves
// the contents to an array of its own. Null when no view can be made (offset off the element alignment,
// bytes 0, no room for one more view): the caller copies the bytes instead.
//
// A file cut shorter (or rewritten in place) while viewed would end the process with SIGBUS on the next
// touch of a page it no longer holds, or show what another program wrote. Such a page and the rest of its
// view read as zeros instead, and FileViewsCut counts the event (CheckViewedFiles counts changes found
// before any such touch), so the program can tell the user that what is shown no longer matches the file.
void* ViewFileSamples(int fd, std::uint64_t offset, std::size_t bytes, std::size_t alignment = 8);
// Whether p is the start of an array that views a file.
bool IsFileViewSamples(const void* p);
// How often a view met the end of its file, or a viewed file was found changed (monotonic).
std::uint64_t FileViewsCut();
// Looks whether a viewed file changed (its size or its time of change) since its first view was made,
// counting each such file once in FileViewsCut, and returns that count. Cheap: for the program's idle
// time. A file replaced under its name by a new one is no change: the views show the file that was opened.
std::uint64_t CheckViewedFiles();

// Copies bytes from and to an array of AllocateSamples at offset (within the array). A paged array is read
// and written through its file, not its mapping: each piece is read from the disk in one go however
// little memory is left, and a written piece is put on the disk at once and let go of, so an array larger
// than memory streamed through small buffers keeps the memory it takes small. An array in memory is
// copied from and to as it is.
void ReadSamplesAt(const void* array, std::size_t offset, void* into, std::size_t bytes);
void WriteSamplesAt(void* array, std::size_t offset, const void* from, std::size_t bytes);

// Every array of at least kMinPagedSampleBytes made while at least one scope lives is paged (the reader
// of a recording known to be larger than the memory left opens one). Scopes may nest and span threads.
class PagedSamplesScope {
public:
    PagedSamplesScope();
    ~PagedSamplesScope();
    PagedSamplesScope(const PagedSamplesScope&) = delete;
    PagedSamplesScope& operator=(const PagedSamplesScope&) = delete;
};

// An allocator for std::vector that takes its arrays from AllocateSamples: what is made of the samples
// and grows with them (their summaries) is paged as they are.
template <typename T>
struct SampleAllocator {
    using value_type = T;
    SampleAllocator() noexcept = default;
    template <typename U>
    SampleAllocator(const SampleAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(AllocateSamples(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) noexcept { FreeSamples(p); }
    friend bool operator==(const SampleAllocator&, const SampleAllocator&) noexcept { return true; }
};

// A vector as large as a channel's samples (a working copy, an order, running sums): paged with them.
template <typename T>
using SampleVector = std::vector<T, SampleAllocator<T>>;

// Paging on (the default) or off: off, every array comes from the heap as before. For tests and benches.
void SetSamplePaging(bool on);
bool IsSamplePagingOn();

// The folder paged samples go to: TMPDIR, the user's cache folder ($XDG_CACHE_HOME or ~/.cache),
// /var/tmp, /tmp, the first that exists, takes new files and lives on a disk (not in memory, as tmpfs
// does). Empty when there is none. Chosen once per process, or set by SetPagedSampleFolder.
std::string PagedSampleFolder();
// Another folder (tests); empty goes back to the choice above.
void SetPagedSampleFolder(const std::string& folder);
// Free bytes in that folder for this process; 0 when there is no folder.
std::uint64_t PagedSampleRoom();
// Bytes of samples in file mappings now.
std::uint64_t PagedSampleBytes();

// The memory this process may still take before the system must page or end it: the machine's available
// memory and free swap, and the limits of its control groups; not the address-space limit, which file
// mappings count against as well. UINT64_MAX when nothing could be asked.
std::uint64_t MemoryLeftForSamples();

}  // namespace tvr::platform
