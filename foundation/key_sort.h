// Sorting a channel's samples by a key (a position, a value) when they may be larger than the memory left.
// A sort that jumps about an array paged to the disk reads a page for nearly every comparison once the
// array no longer fits in memory, and runs for hours. Records that fit the memory left are sorted at once,
// as before; larger ones are sorted in runs that fit, and the runs are merged in one pass, so the paged
// storage is read and written front to back, twice, whatever the size.
//
// A record carries its key (`double key`), the index of its sample (`std::uint32_t index`, unique among
// the records) and whatever the caller needs in the new order, so nothing is looked up at random after.
#pragma once

#include "platform/sample_storage.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace tvr {

// Storage for records as large as a channel's samples, paged with them, whose new records are left
// unwritten (a vector made at its size does not write every page of a file that it is about to fill).
template <typename T>
struct SortAllocator : platform::SampleAllocator<T> {
    template <typename U>
    struct rebind {
        using other = SortAllocator<U>;
    };
    SortAllocator() noexcept = default;
    template <typename U>
    SortAllocator(const SortAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <typename T>
using SortVector = std::vector<T, SortAllocator<T>>;

// A key and the sample it belongs to.
struct KeyedSample {
    double key;
    std::uint32_t index;
};

// The order of every sort by key: rising or falling keys; keys that are not numbers after all others in
// either direction; equal keys (0 and -0 among them) in the order of their samples, as a stable sort of
// the samples leaves them. Every two records compare, so the order is the same however it is reached.
template <bool kAscending>
struct KeyOrder {
    static constexpr bool kRising = kAscending;
    template <typename Record>
    bool operator()(const Record& a, const Record& b) const
    {
        const double x = a.key;
        const double y = b.key;
        if (kAscending ? x < y : y < x) return true;
        if (x == y) return a.index < b.index;
        const bool xNan = std::isnan(x);
        const bool yNan = std::isnan(y);
        if (!xNan && !yNan) return false;
        return xNan == yNan ? a.index < b.index : yNan;
    }
};

// Runs below this many bytes would merge more streams than they save.
constexpr std::size_t kMinSortRunBytes = std::size_t{2} << 20;

// The records of one run for records at data: all of them when they are in memory (on the heap, or paged
// while the memory left holds them eight times over), else an eighth of the memory left, at least
// kMinSortRunBytes: the merge's pieces take as much again.
inline std::size_t SortRunRecords(const void* data, std::size_t count, std::size_t recordBytes)
{
    if (!platform::IsPagedSamples(data)) return count;
    const std::uint64_t left = platform::MemoryLeftForSamples();
    if (left == UINT64_MAX) return count;
    const std::uint64_t bytes = std::max<std::uint64_t>(left / 8, kMinSortRunBytes);
    return static_cast<std::size_t>(std::max<std::uint64_t>(1, bytes / recordBytes));
}

namespace detail {

// Sorts and hands the records in order to take(const Record* piece, std::size_t first, std::size_t count),
// piece after piece front to back.
template <typename Record, typename Less, typename Take>
void SortInRuns(SortVector<Record>& records, Less less, std::size_t runRecords, Take& take)
{
    const std::size_t n = records.size();
    if (runRecords == 0 || n <= runRecords) {
        // The keys that are not numbers are put aside first: the numbers then sort by a plainer test.
        const auto numbers = std::partition(records.begin(), records.end(),
                                            [](const Record& r) { return !std::isnan(r.key); });
        std::sort(numbers, records.end(), [](const Record& a, const Record& b) { return a.index < b.index; });
        std::sort(records.begin(), numbers, [](const Record& a, const Record& b) {
            return (Less::kRising ? a.key < b.key : b.key < a.key) || (a.key == b.key && a.index < b.index);
        });
        take(static_cast<const Record*>(records.data()), std::size_t{0}, n);
        return;
    }
    // Each run is read into memory, sorted there and written back in one piece.
    constexpr std::size_t kBytes = sizeof(Record);
    Record* data = records.data();
    struct Run {
        std::size_t next;  // the first record not yet read
        std::size_t end;
        std::vector<Record> piece;
        std::size_t at = 0;  // in piece
    };
    std::vector<Run> runs;
    {
        std::vector<Record> run;
        for (std::size_t at = 0; at < n; at += runRecords) {
            const std::size_t end = std::min(n, at + runRecords);
            run.resize(end - at);
            platform::ReadSamplesAt(data, at * kBytes, run.data(), run.size() * kBytes);
            std::sort(run.begin(), run.end(), less);
            platform::WriteSamplesAt(data, at * kBytes, run.data(), run.size() * kBytes);
            runs.push_back({at, end, {}});
        }
    }
    // The runs are merged through a piece of each in memory and a piece of the output, which share what
    // one run took: every run is read front to back, and the merged records go out front to back.
    const std::size_t pieceRecords = std::max<std::size_t>(runRecords / (runs.size() + 1), 4096);
    const auto refill = [&](Run& run) {
        run.piece.resize(std::min(pieceRecords, run.end - run.next));
        platform::ReadSamplesAt(data, run.next * kBytes, run.piece.data(), run.piece.size() * kBytes);
        run.next += run.piece.size();
        run.at = 0;
    };
    for (Run& run : runs) refill(run);
    const auto later = [&](std::size_t a, std::size_t b) {
        return less(runs[b].piece[runs[b].at], runs[a].piece[runs[a].at]);
    };
    std::vector<std::size_t> heap(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) heap[i] = i;
    std::make_heap(heap.begin(), heap.end(), later);
    std::vector<Record> out;
    out.reserve(pieceRecords);
    std::size_t given = 0;
    const auto flush = [&] {
        take(static_cast<const Record*>(out.data()), given, out.size());
        given += out.size();
        out.clear();
    };
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        Run& run = runs[heap.back()];
        out.push_back(run.piece[run.at]);
        if (out.size() == pieceRecords) flush();
        if (++run.at == run.piece.size()) {
            if (run.next < run.end) {
                refill(run);
            } else {
                heap.pop_back();
                continue;
            }
        }
        std::push_heap(heap.begin(), heap.end(), later);
    }
    if (!out.empty()) flush();
}

}  // namespace detail

// Makes records count records, filled front to back by fill(Record* piece, std::size_t first,
// std::size_t count): paged ones piece by piece through the file, so filling them never holds more than
// a piece of them in memory.
template <typename Record, typename Fill>
void FillRecords(SortVector<Record>& records, std::size_t count, Fill fill)
{
    records.clear();
    records.resize(count);
    if (count == 0) return;
    if (!platform::IsPagedSamples(records.data())) {
        fill(records.data(), std::size_t{0}, count);
        return;
    }
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    std::vector<Record> piece(std::min(count, kPiece));
    for (std::size_t at = 0; at < count; at += kPiece) {
        const std::size_t m = std::min(kPiece, count - at);
        fill(piece.data(), at, m);
        platform::WriteSamplesAt(records.data(), at * sizeof(Record), piece.data(), m * sizeof(Record));
    }
}

// Sorts records into KeyOrder and hands them in that order to take(const Record* piece, std::size_t first,
// std::size_t count), piece after piece front to back; what records hold after is left open.
// runRecords: the records of one run; 0 takes SortRunRecords.
template <typename Record, typename Take>
void SortByKeyAndTake(SortVector<Record>& records, bool ascending, Take take, std::size_t runRecords = 0)
{
    if (records.empty()) return;
    if (runRecords == 0) runRecords = SortRunRecords(records.data(), records.size(), sizeof(Record));
    if (ascending)
        detail::SortInRuns(records, KeyOrder<true>(), runRecords, take);
    else
        detail::SortInRuns(records, KeyOrder<false>(), runRecords, take);
}

// Puts records in KeyOrder where they are (records sorted in runs are merged into a new array).
template <typename Record>
void SortByKey(SortVector<Record>& records, bool ascending, std::size_t runRecords = 0)
{
    SortVector<Record> merged;
    bool inPlace = false;
    SortByKeyAndTake(
        records, ascending,
        [&](const Record* piece, std::size_t first, std::size_t count) {
            if (piece == records.data()) {
                inPlace = true;
                return;
            }
            if (merged.empty()) merged.resize(records.size());
            platform::WriteSamplesAt(merged.data(), first * sizeof(Record), piece, count * sizeof(Record));
        },
        runRecords);
    if (!inPlace && !merged.empty()) records.swap(merged);
}

}  // namespace tvr
