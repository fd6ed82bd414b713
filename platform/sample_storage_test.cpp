// Sample arrays paged to a disk file behave as heap arrays do: what is written stays through every
// growth, shrink and move between heap and file, freeing leaves no file behind, and a disk without room
// is an exception at the moment of the allocation rather than a signal on a later write. Arrays that view
// a recording's file read its bytes, never change it, and survive the file being cut under them.
#include "platform/sample_storage.h"

#include "tests/child_process.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace platform = tvr::platform;
constexpr std::size_t kMiB = std::size_t{1} << 20;

// Word i of a pattern that tells every 8-byte word of an array from every other.
std::uint64_t Word(std::size_t i) { return i * 0x9E3779B97F4A7C15ull + 17; }

void Fill(void* p, std::size_t from, std::size_t to)
{
    auto* w = static_cast<std::uint64_t*>(p);
    for (std::size_t i = from / 8; i < to / 8; ++i) w[i] = Word(i);
}

// The first wrong word below `bytes`, or -1.
std::int64_t FirstWrong(const void* p, std::size_t bytes)
{
    const auto* w = static_cast<const std::uint64_t*>(p);
    for (std::size_t i = 0; i < bytes / 8; ++i)
        if (w[i] != Word(i)) return static_cast<std::int64_t>(i);
    return -1;
}

bool FolderEmpty(const std::string& folder) { return std::filesystem::is_empty(folder); }

class SampleStorage : public ::testing::Test {
protected:
    SampleStorage() { platform::SetPagedSampleFolder(m_tmp.Path()); }
    ~SampleStorage() override { platform::SetPagedSampleFolder(""); }
    tvr::test::TempDir m_tmp;
};

// Each step resizes the array and says where it must live then; the contents up to the smaller size
// must survive every step.
TEST_F(SampleStorage, ContentsSurviveEveryResizeBetweenHeapAndFile)
{
    struct Step {
        std::size_t bytes;
        bool scope;  // a paging scope is open during the step
        bool paged;  // where the array must be afterwards
    };
    const std::vector<std::vector<Step>> rows = {
        // Paged from the start, grown, shrunk, back to the heap when small.
        {{20 * kMiB, true, true},
         {48 * kMiB, false, true},
         {17 * kMiB, false, true},
         {3 * kMiB, false, false}},
        // A heap array grown into a file while a scope is open, grown further in its file.
        {{4 * kMiB, true, false}, {24 * kMiB, true, true}, {40 * kMiB + 12, false, true}},
        // A small array never goes to a file, scope or not; a large one without a scope stays on the heap
        // of a machine with room.
        {{1 * kMiB, true, false}, {2 * kMiB, false, false}, {20 * kMiB, false, false}},
        // The arrays of a recording of many short channels: grown where they stand, out to a mapping of
        // their own, back among the small ones, into a file and back again.
        {{8000, false, false},
         {24008, false, false},
         {300 * 1024 + 8, false, false},
         {100 * 1024, false, false},
         {20 * kMiB, true, true},
         {40, false, false}},
        // A large array in memory, no whole number of large pages long, grown twice where it stands.
        {{5 * kMiB + 4096, false, false}, {12 * kMiB + 8, false, false}, {14 * kMiB, false, false}},
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        void* p = nullptr;
        std::size_t filled = 0;
        for (std::size_t s = 0; s < rows[r].size(); ++s) {
            const Step& step = rows[r][s];
            std::optional<platform::PagedSamplesScope> scope;
            if (step.scope) scope.emplace();
            p = p == nullptr ? platform::AllocateSamples(step.bytes) : platform::ResizeSamples(p, step.bytes);
            const std::size_t kept = std::min(filled, step.bytes) / 8 * 8;
            EXPECT_EQ(FirstWrong(p, kept), -1) << "row " << r << " step " << s;
            EXPECT_EQ(platform::IsPagedSamples(p), step.paged) << "row " << r << " step " << s;
            Fill(p, kept, step.bytes);
            filled = step.bytes;
        }
        platform::FreeSamples(p);
        EXPECT_EQ(platform::PagedSampleBytes(), 0u) << "row " << r;
    }
    // The files had no name from the start: nothing is left in the folder, nor was anything named there.
    EXPECT_TRUE(FolderEmpty(m_tmp.Path()));
}

TEST_F(SampleStorage, ZeroedArraysReadAsZeroOnHeapAndInFile)
{
    // Small ones too, where a freed array left its bytes.
    for (const std::size_t bytes : {std::size_t{8000}, std::size_t{200} * 1024}) {
        void* dirty = platform::AllocateSamples(bytes);
        std::memset(dirty, 0xA5, bytes);
        platform::FreeSamples(dirty);
        auto* p = static_cast<unsigned char*>(platform::AllocateSamples(bytes, true));
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < bytes; ++i) nonZero += p[i] != 0;
        EXPECT_EQ(nonZero, 0u) << bytes << " bytes";
        platform::FreeSamples(p);
    }
    for (const bool paged : {false, true}) {
        std::optional<platform::PagedSamplesScope> scope;
        if (paged) scope.emplace();
        const std::size_t bytes = 18 * kMiB + 3;
        auto* p = static_cast<unsigned char*>(platform::AllocateSamples(bytes, true));
        EXPECT_EQ(platform::IsPagedSamples(p), paged);
        std::size_t nonZero = 0;
        for (std::size_t i = 0; i < bytes; ++i) nonZero += p[i] != 0;
        EXPECT_EQ(nonZero, 0u) << "paged " << paged;
        platform::FreeSamples(p);
    }
}

std::size_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Stepping from one recording to the next makes the new one's arrays while the old ones live and frees
// the old ones after: their memory must go back to the system, or every step keeps a recording more.
// Arrays of channels of a thousand samples, and of channels a hundred times longer.
TEST_F(SampleStorage, ArraysOfARecordingFreedGiveTheirMemoryBack)
{
    for (const std::size_t bytes : {std::size_t{8000}, std::size_t{400} * 1024}) {
        SCOPED_TRACE(bytes);
        const std::size_t count = 48 * kMiB / bytes;
        std::vector<void*> shown, next;
        for (std::size_t i = 0; i < count; ++i) {
            shown.push_back(platform::AllocateSamples(bytes));
            std::memset(shown.back(), 1, bytes);
        }
        for (std::size_t i = 0; i < count; ++i) {
            next.push_back(platform::AllocateSamples(bytes));
            std::memset(next.back(), 2, bytes);
        }
        const std::size_t both = ResidentBytes();
        for (void* p : shown) platform::FreeSamples(p);
        const std::size_t one = ResidentBytes();
        EXPECT_GE(both - std::min(both, one), 40 * kMiB) << "resident " << both << " -> " << one;
        for (void* p : next) EXPECT_EQ(static_cast<unsigned char*>(p)[bytes - 1], 2);
        for (void* p : next) platform::FreeSamples(p);
    }
}

#if defined(TVR_ADDRESS_SANITIZER)
// The arrays are carved from regions the program maps itself: under the address sanitizer a step past an
// array's end, or a read after its free, must be reported as it is for an array of the heap.
TEST(SampleStorageSanitized, AStepPastAnArrayOrAfterItsFreeIsCaught)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile double*>(platform::AllocateSamples(1000 * sizeof(double)));
            p[1000] = 1.0;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            auto* p = static_cast<double*>(platform::AllocateSamples(1000 * sizeof(double)));
            platform::FreeSamples(p);
            std::printf("%g\n", static_cast<volatile double*>(p)[10]);
        },
        "use-after-poison");
}
#endif

// The disk fills up (a file size limit stands in for it): the allocation or growth that needs the room
// throws SampleStorageFull, the array being grown keeps its contents, and the process lives on.
TEST_F(SampleStorage, AFullDiskIsAnExceptionNotASignal)
{
    const std::string found = tvr::test::RunInChild([]() -> std::string {
        if (!tvr::test::LimitFileSize(40 * kMiB)) return "no file size limit";
        platform::PagedSamplesScope scope;
        std::ostringstream out;
        try {
            void* p = platform::AllocateSamples(64 * kMiB);
            platform::FreeSamples(p);
            out << "64 MiB were given beyond a limit of 40; ";
        } catch (const platform::SampleStorageFull&) {
        }
        void* p = platform::AllocateSamples(32 * kMiB);
        if (!platform::IsPagedSamples(p)) out << "32 MiB not paged; ";
        Fill(p, 0, 32 * kMiB);
        try {
            p = platform::ResizeSamples(p, 48 * kMiB);
            out << "grown beyond the limit; ";
        } catch (const platform::SampleStorageFull&) {
        }
        if (FirstWrong(p, 32 * kMiB) != -1) out << "the array lost its contents; ";
        platform::FreeSamples(p);
        return out.str();
    });
    EXPECT_EQ(found, "");
}

// The folder: a memory file system is passed over, the first folder on a disk taken.
TEST(SampleStorageFolder, TheFirstFolderOnADisk)
{
    tvr::test::TempDir tmp;
    const std::string disk = tmp.Path() + "/cache";
    std::filesystem::create_directories(disk);
    struct Row {
        const char* tmpdir;
        const char* cache;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"/dev/shm", disk.c_str(), disk},  // tmpfs passed over for the cache folder
        {disk.c_str(), "/dev/shm", disk},  // TMPDIR on a disk comes first
        {"/no/such/folder", nullptr, ""},  // a missing folder is passed over (then ~/.cache or /var/tmp)
    };
    for (const Row& row : rows) {
        const std::string found = tvr::test::RunInChild([&]() -> std::string {
            ::setenv("TMPDIR", row.tmpdir, 1);
            if (row.cache != nullptr)
                ::setenv("XDG_CACHE_HOME", row.cache, 1);
            else
                ::unsetenv("XDG_CACHE_HOME");
            const std::string folder = platform::PagedSampleFolder();
            if (!row.expected.empty()) return folder == row.expected ? "" : "took " + folder;
            return folder != row.tmpdir && folder.rfind("/dev/shm", 0) != 0 ? "" : "took " + folder;
        });
        EXPECT_EQ(found, "") << row.tmpdir;
    }
}

}  // namespace

// ---- arrays that view a file ----

class FileView : public SampleStorage {
protected:
    // A file of `words` pattern words behind a head of `head` bytes, open for reading.
    int WriteAndOpen(std::size_t head, std::size_t words)
    {
        m_path = m_tmp.Path() + "/viewed.bin";
        std::vector<std::uint64_t> w(words);
        for (std::size_t i = 0; i < words; ++i) w[i] = Word(i);
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out << std::string(head, 'h');
        out.write(reinterpret_cast<const char*>(w.data()), static_cast<std::streamsize>(8 * words));
        out.close();
        // An hour old: a change made now shows in its time, however coarse the file system's clock.
        std::filesystem::last_write_time(
            m_path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        return m_fd;
    }
    ~FileView() override
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    std::string FileWordsWrong(std::size_t head, std::size_t words) const
    {
        std::ifstream in(m_path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(head));
        std::vector<std::uint64_t> w(words);
        in.read(reinterpret_cast<char*>(w.data()), static_cast<std::streamsize>(8 * words));
        const std::int64_t wrong = FirstWrong(w.data(), 8 * words);
        return wrong < 0 ? "" : "file word " + std::to_string(wrong) + " changed";
    }
    std::string m_path;
    int m_fd = -1;
};

// The view shows the file's words where they lie (off a page boundary too), takes no file of its own,
// keeps writes to itself, and moves its contents whole when it grows; an offset off the element's
// alignment gives no view.
TEST_F(FileView, ReadsTheFileAndKeepsWritesToItself)
{
    constexpr std::size_t kHead = 4096 + 24;
    constexpr std::size_t kWords = 3 * kMiB / 8 + 5;
    ASSERT_GE(WriteAndOpen(kHead, kWords), 0);
    EXPECT_EQ(platform::ViewFileSamples(m_fd, kHead + 4, 8 * kWords - 8, 8), nullptr);
    const std::uint64_t pagedBefore = platform::PagedSampleBytes();
    void* view = platform::ViewFileSamples(m_fd, kHead, 8 * kWords, 8);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(platform::IsFileViewSamples(view));
    EXPECT_FALSE(platform::IsPagedSamples(view));
    EXPECT_EQ(platform::PagedSampleBytes(), pagedBefore);
    EXPECT_EQ(FirstWrong(view, 8 * kWords), -1);
    std::uint64_t word = 0;
    platform::ReadSamplesAt(view, 8 * (kWords - 1), &word, 8);
    EXPECT_EQ(word, Word(kWords - 1));

    static_cast<std::uint64_t*>(view)[7] = 1;
    const std::uint64_t one = 1;
    platform::WriteSamplesAt(view, 8 * (kWords - 1), &one, 8);
    EXPECT_EQ(FileWordsWrong(kHead, kWords), "");

    void* grown = platform::ResizeSamples(view, 8 * (kWords + kMiB));
    EXPECT_FALSE(platform::IsFileViewSamples(grown));
    auto* w = static_cast<std::uint64_t*>(grown);
    EXPECT_EQ(w[7], 1u);
    EXPECT_EQ(w[kWords - 1], 1u);
    w[7] = Word(7);
    w[kWords - 1] = Word(kWords - 1);
    EXPECT_EQ(FirstWrong(grown, 8 * kWords), -1);
    Fill(grown, 8 * kWords, 8 * (kWords + kMiB));
    EXPECT_EQ(FileWordsWrong(kHead, kWords), "");
    platform::FreeSamples(grown);
}

// The file is cut shorter while viewed (another program rewrote it): the words it still holds read as
// before, those it no longer holds read as zeros instead of the process dying of a bus error, and the cut
// is counted once for the program to tell. Writing past the cut works as well. A bus error of no view
// still ends the process.
TEST_F(FileView, AFileCutShorterReadsAsZerosAndIsCounted)
{
    constexpr std::size_t kHead = 16;
    constexpr std::size_t kWords = 4 * kMiB / 8;
    constexpr std::size_t kKept = kWords / 4 + 3;  // off a page boundary
    ASSERT_GE(WriteAndOpen(kHead, kWords), 0);
    auto* view = static_cast<std::uint64_t*>(platform::ViewFileSamples(m_fd, kHead, 8 * kWords, 8));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[kWords - 1], Word(kWords - 1));  // pages taken in before the cut

    const std::string found = tvr::test::RunInChild([&]() -> std::string {
        const std::uint64_t before = platform::FileViewsCut();
        if (::truncate(m_path.c_str(), static_cast<off_t>(kHead + 8 * kKept)) != 0) return "no truncate";
        std::ostringstream out;
        std::size_t wrongKept = 0;
        std::size_t notZero = 0;
        for (std::size_t i = 0; i < kWords; ++i) {
            if (i < kKept && view[i] != Word(i)) ++wrongKept;
            // The rest of the page that holds the cut reads as the system gives it: zeros past the end.
            if (i >= kKept && view[i] != 0) ++notZero;
        }
        if (wrongKept != 0) out << wrongKept << " words before the cut changed; ";
        if (notZero != 0) out << notZero << " words past the cut are not zero; ";
        view[kWords - 2] = 5;
        if (view[kWords - 2] != 5) out << "a write past the cut did not stay; ";
        if (platform::FileViewsCut() == before) out << "the cut was not counted; ";
        return out.str();
    });
    EXPECT_EQ(found, "");
    platform::FreeSamples(view);

    // A mapping of its own, past the end of the file now: not a view, so the signal does its work.
    const std::string other = tvr::test::RunInChild([&]() -> std::string {
        void* own = ::mmap(nullptr, 8 * kWords, PROT_READ, MAP_SHARED, m_fd, 0);
        if (own == MAP_FAILED) return "no mapping";
        volatile const std::uint64_t* w = static_cast<const std::uint64_t*>(own);
        return "read " + std::to_string(w[kWords - 1]);
    });
#if defined(TVR_ADDRESS_SANITIZER)
    // The sanitizer reports the signal and aborts.
    const int ended = SIGABRT;
#else
    const int ended = SIGBUS;
#endif
    EXPECT_EQ(other, " [child ended with status " + std::to_string(ended) + "]");
}

// Another program writes into the viewed file where it stands: the look at the viewed files counts it,
// once. A file put in place of it under the same name is no change of the file the view shows.
TEST_F(FileView, AFileChangedInPlaceIsFoundOnceAndOneReplacedUnderItsNameIsNot)
{
    constexpr std::size_t kWords = kMiB / 8;
    ASSERT_GE(WriteAndOpen(0, kWords), 0);
    void* view = platform::ViewFileSamples(m_fd, 0, 8 * kWords, 8);
    ASSERT_NE(view, nullptr);
    const std::uint64_t before = platform::CheckViewedFiles();

    const std::string other = m_path + ".new";
    std::ofstream(other) << "another recording";
    std::filesystem::rename(other, m_path);
    EXPECT_EQ(platform::CheckViewedFiles(), before);
    EXPECT_EQ(FirstWrong(view, 8 * kWords), -1);
    platform::FreeSamples(view);

    ASSERT_GE(WriteAndOpen(0, kWords), 0);
    view = platform::ViewFileSamples(m_fd, 0, 8 * kWords, 8);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(platform::CheckViewedFiles(), before);
    {
        std::fstream in(m_path, std::ios::binary | std::ios::in | std::ios::out);
        in.seekp(8 * 100);
        in.write("changed!", 8);
    }
    EXPECT_EQ(platform::CheckViewedFiles(), before + 1);
    EXPECT_EQ(platform::CheckViewedFiles(), before + 1);
    platform::FreeSamples(view);
}
