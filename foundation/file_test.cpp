/*
 * Tests CTVRFile and the file-system functions against real files in a private temporary folder
 * and against memory buffers. Most read tests feed the same bytes to a memory stream (OpenMemory)
 * and to a disk stream (OpenDisk) and expect the same results, so the two paths cannot drift
 * apart. The fixture's helpers write, read and list files with the standard library and POSIX
 * calls directly, so each check compares CTVRFile with the file system and never with itself.
 * Table-driven tests use SCOPED_TRACE so that a failing row names itself.
 */
#include "foundation/file.h"

#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

std::string Bytes(const CTVRString& s)
{
    // Takes exactly GetLength bytes, so embedded zero bytes (such as the zero tail of a short
    // memory ReadString) are compared too, instead of ending the text at the first one.
    return std::string(s.GetString(), static_cast<std::size_t>(s.GetLength()));
}

std::string Contents(const CTVRByteBuffer& b)
{
    // An empty buffer gives an empty string without touching GetData; otherwise all GetSize bytes
    // are taken, zeros included.
    return b.GetSize() == 0 ? std::string()
                            : std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
}

// A private folder under $TMPDIR for each test, removed afterwards.
class FileTest : public testing::Test {
protected:
    // The member m_tmp has already made the folder by the time SetUp runs; SetUp only copies its
    // path so that Sys can build names from it.
    void SetUp() override { m_dir = m_tmp.Path(); }

    // The path of a file in the folder, in the file system's form and in the program's form.
    std::string Sys(const std::string& name) const { return m_dir + "/" + name; }
    // The same bytes as Sys, taken as program text; a name with bytes above 0x7F therefore reaches
    // CTVRFile as Windows-1252, which is what the UTF-8 checks rely on.
    CTVRString Path(const std::string& name) const { return CTVRString(Sys(name).c_str()); }

    void Put(const std::string& name, const std::string& bytes) const
    {
        // Binary mode and truncation of any existing file, so the test data is written without
        // CTVRFile.
        std::ofstream out(Sys(name), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string Get(const std::string& name) const
    {
        std::ifstream in(Sys(name), std::ios::binary);
        // Reads the whole file as raw bytes; a missing file gives an empty string rather than an
        // error.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // access on the system path checks the name exactly as the file system stores it, with no
    // wildcard matching.
    bool Exists(const std::string& name) const { return access(Sys(name).c_str(), F_OK) == 0; }
    std::vector<std::string> Listing() const
    {
        // Every entry but "." and "..", in readdir's order; callers sort it when they expect more
        // than one name, and use it to show that no temporary file was left behind.
        std::vector<std::string> names;
        DIR* dir = opendir(m_dir.c_str());
        while (dirent* e = readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(dir);
        return names;
    }

    // A memory stream open for reading over the given bytes.
    static void OpenMemory(CTVRFile& file, const std::string& bytes)
    {
        CTVRByteBuffer buffer;
        // The bytes are written into a separate buffer and copied in with SetBuffer, then opened
        // for reading from position 0. An ASSERT inside a void helper ends only the helper, not
        // the calling test.
        buffer.Write(bytes.data(), 1, static_cast<std::uint32_t>(bytes.size()));
        file.SetBuffer(buffer);
        ASSERT_EQ(file.OpenMemoryRead(), 0);
    }
    // The same bytes as a disk stream.
    void OpenDisk(CTVRFile& file, const std::string& bytes) const
    {
        // Every call writes data.bin anew, so each disk stream a test opens in turn sees fresh
        // contents.
        Put("data.bin", bytes);
        ASSERT_EQ(file.Open(Path("data.bin"), CTVRFile::kOpenRead), 0);
    }

    tvr::test::TempDir m_tmp{"filetest"};
    std::string m_dir;
};

TEST_F(FileTest, MemoryEndOfData)
{
    CTVRFile file;
    OpenMemory(file, "abcd");
    char dest[8];
    EXPECT_EQ(file.Read(dest, 4), 4u);
    EXPECT_FALSE(file.IsEof());
    // Reading all four bytes left the position equal to the size, which IsEof does not count as
    // the end; only a read that starts at the end transfers nothing and sets the end-of-data
    // state.
    EXPECT_EQ(file.Read(dest, 1), 0u);
    EXPECT_TRUE(file.IsEof());
    EXPECT_EQ(file.Seek(0, 0), 0);
    EXPECT_FALSE(file.IsEof());
    // A short read of 8 out of 4 bytes returns 4 but, like the exact read, only reaches the end
    // without passing it.
    EXPECT_EQ(file.Read(dest, 8), 4u);
    EXPECT_FALSE(file.IsEof());

    // Seeks are clamped to the data, in 32-bit arithmetic.
    file.Seek(100, 0);
    // Seek(100, 0) on four bytes is clamped to the size, 4.
    EXPECT_EQ(file.Tell(), 4);
    file.Seek(0, 0);
    // From position 0 an offset of -1 gives a target below zero, which in 32-bit arithmetic is too
    // large, so the position goes to the end (4) rather than the call failing.
    file.Seek(-1, 1);
    EXPECT_EQ(file.Tell(), 4);
    // From the end: 4 - 3 = 1.
    file.Seek(-3, 2);
    EXPECT_EQ(file.Tell(), 1);
    // Origin 7 is none of 0, 1 or 2, so the position stays at 1.
    file.Seek(0, 7);
    EXPECT_EQ(file.Tell(), 1);

    // A stream made in memory mode with nothing in its buffer has nothing to read, so
    // OpenMemoryRead refuses with -1218.
    CTVRFile empty(CTVRFile::kModeMemory);
    EXPECT_EQ(empty.OpenMemoryRead(), -1218);
}

TEST_F(FileTest, ReadStringDiskAndMemory)
{
    struct Row {
        const char* label;
        bool disk;
        std::int64_t start;
        std::int32_t n;
        std::int32_t result;
        std::string text;
    };
    const std::string data = "0123456789";
    // The rows set the modes against each other. From position 6 of 10 bytes with 10 wanted,
    // memory returns 0 and ten characters, six of them zero bytes, while disk returns -1205 with
    // the four it got. A length of 0x7FFFFFFF gives -1205 in both modes with the bytes that were
    // there, zero bytes at the end is no end of data, and a negative n fails before anything is
    // read.
    const std::vector<Row> rows = {
        {"memory whole", false, 0, 10, 0, data},
        {"memory cut short keeps length, zero tail", false, 6, 10, 0, "6789"s + std::string(6, '\0')},
        {"memory at the end", false, 10, 1, -1205, ""},
        {"memory corrupt length", false, 6, 0x7FFFFFFF, -1205, "6789"},
        {"memory zero", false, 10, 0, 0, ""},
        {"disk whole", true, 0, 10, 0, data},
        {"disk cut short", true, 6, 10, -1205, "6789"},
        {"disk corrupt length", true, 6, 0x7FFFFFFF, -1205, "6789"},
        {"negative", true, 0, -1, -1205, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CTVRFile file;
        if (row.disk) {
            OpenDisk(file, data);
        } else {
            OpenMemory(file, data);
        }
        file.Seek(row.start, 0);
        // The string starts as "junk" so every row shows that ReadString replaces it, even when it
        // fails.
        CTVRString text("junk");
        EXPECT_EQ(file.ReadString(text, row.n), row.result);
        EXPECT_EQ(Bytes(text), row.text);
    }
}

TEST_F(FileTest, ReadLineOnDiskAndInMemory)
{
    struct Row {
        const char* label;
        std::string data;
        bool trim;
        std::vector<std::pair<std::string, std::int32_t>> lines;
    };
    // Untrimmed reads end each line with one LF, even the empty read past the end. A backslash
    // right before the line end joins the lines and is dropped, so of two backslashes one
    // survives. A last line without LF keeps its text but comes with -1205.
    const std::vector<Row> rows = {
        {"continuation", "a\\\r\nb\n", false, {{"ab\n", 0}, {"\n", -1205}}},
        {"continuation, more", "a\\\r\nb\nnext \t\r\n", true, {{"ab", 0}, {"next", 0}, {"", -1205}}},
        {"doubled backslash", "x\\\\\ny\nz", true, {{"x\\y", 0}, {"z", -1205}}},
        {"ends with LF", "one\ntwo\n", true, {{"one", 0}, {"two", 0}, {"", -1205}}},
        {"no LF at the end", "one\ntwo", true, {{"one", 0}, {"two", -1205}}},
    };
    for (const Row& row : rows) {
        // Each row runs in memory first and then on disk, each time with a fresh stream.
        for (bool disk : {false, true}) {
            SCOPED_TRACE(testing::Message() << row.label << (disk ? " on disk" : " in memory"));
            CTVRFile file;
            if (disk) {
                OpenDisk(file, row.data);
            } else {
                OpenMemory(file, row.data);
            }
            for (const auto& [text, result] : row.lines) {
                CTVRString line;
                EXPECT_EQ(file.ReadLine(line, row.trim), result);
                EXPECT_EQ(Bytes(line), text);
            }
        }
    }
}

TEST_F(FileTest, ReadZStringOnDiskAndInMemory)
{
    for (bool disk : {false, true}) {
        SCOPED_TRACE(disk ? "disk" : "memory");
        CTVRFile file;
        if (disk) {
            // The s suffix makes a std::string of all eight bytes; a plain literal converted to
            // std::string would end at the first zero byte.
            OpenDisk(file, "ab\0cd\0ef"s);
        } else {
            OpenMemory(file, "ab\0cd\0ef"s);
        }
        CTVRString s;
        EXPECT_EQ(file.ReadZString(s), 0);
        EXPECT_EQ(Bytes(s), "ab");
        EXPECT_EQ(file.ReadZString(s), 0);
        EXPECT_EQ(Bytes(s), "cd");
        EXPECT_EQ(file.ReadZString(s), -1205);  // no terminator before the end
        EXPECT_EQ(Bytes(s), "ef");
    }
    CTVRFile last;
    OpenMemory(last, "xy\0"s);
    CTVRString s;
    EXPECT_EQ(last.ReadZString(s), 0);  // a terminator in the last byte is a complete string
    EXPECT_EQ(Bytes(s), "xy");
}

TEST_F(FileTest, ReadErrorsEndTheDataOnDisk)
{
    // A stream opened for writing cannot be read: every read fails with the stream's error indicator set
    // and its end-of-file indicator clear. Line readers loop until the end of data, so the failure must
    // read as the end of data, never as a successful empty line.
    Put("data.bin", "abc\n");
    CTVRFile file;
    // kOpenWrite opens with "wb", which empties the file; IsWindowed needs the read mode, so the
    // reads go to the C stream, which refuses them.
    ASSERT_EQ(file.Open(Path("data.bin"), CTVRFile::kOpenWrite), 0);
    // The string starts non-empty so the checks show that a failed ReadLine or ReadZString leaves
    // it empty.
    CTVRString s("junk");
    EXPECT_EQ(file.ReadLine(s), -1205);
    EXPECT_EQ(Bytes(s), "");
    EXPECT_EQ(file.ReadString(s, 4), -1205);
    EXPECT_EQ(file.ReadZString(s), -1205);
    EXPECT_EQ(Bytes(s), "");
}

TEST_F(FileTest, LittleEndianFields)
{
    // The first eight bytes are read as a UInt32 and again, after a seek back, as a UInt64; then
    // FE FF as Int16 gives -2, then a float and a double. That is 22 bytes in all, so the last
    // ReadInt32 finds nothing.
    const std::string bytes =
        "\x01\x02\x03\x04\x05\x06\x07\x08"
        "\xFE\xFF"
        "\x00\x00\xC0\x3F"                    // 1.5f
        "\x00\x00\x00\x00\x00\x00\x04\xC0"s;  // -2.5
    for (bool disk : {false, true}) {
        SCOPED_TRACE(disk ? "disk" : "memory");
        CTVRFile file;
        if (disk) {
            OpenDisk(file, bytes);
        } else {
            OpenMemory(file, bytes);
        }
        std::uint32_t u32 = 0;
        std::int16_t i16 = 0;
        std::uint64_t u64 = 0;
        float f = 0;
        double d = 0;
        EXPECT_TRUE(file.ReadUInt32(u32));
        EXPECT_EQ(u32, 0x04030201u);
        file.Seek(0, 0);
        EXPECT_TRUE(file.ReadUInt64(u64));
        EXPECT_EQ(u64, 0x0807060504030201u);
        EXPECT_TRUE(file.ReadInt16(i16));
        EXPECT_EQ(i16, -2);
        EXPECT_TRUE(file.ReadFloat(f));
        EXPECT_EQ(f, 1.5f);
        EXPECT_TRUE(file.ReadDouble(d));
        EXPECT_EQ(d, -2.5);
        // rest starts at 99 so the check shows that a failed read stores 0 (its missing bytes as
        // 0) and does not keep the old value.
        std::int32_t rest = 99;
        EXPECT_FALSE(file.ReadInt32(rest));
        EXPECT_EQ(rest, 0);
    }

    // The writes mirror the reads; Close leaves the memory buffer in place for GetBuffer to copy.
    // WriteInt64(-1) gives eight FF bytes.
    CTVRFile out;
    out.OpenMemoryWrite();
    out.WriteUInt32(0x04030201u);
    out.WriteInt16(-2);
    out.WriteFloat(1.5f);
    out.WriteDouble(-2.5);
    out.WriteInt64(-1);
    out.WriteUInt8(0xAB);
    out.Close();
    CTVRByteBuffer written;
    out.GetBuffer(written);
    EXPECT_EQ(Contents(written), "\x01\x02\x03\x04\xFE\xFF\x00\x00\xC0\x3F\x00\x00\x00\x00\x00\x00\x04\xC0"s +
                                     std::string(8, '\xFF') + "\xAB");
}

TEST_F(FileTest, BulkArrays)
{
    // A thousand doubles i * 0.25, laid out little-endian by hand from their bits, so the expected
    // bytes do not come from CTVRFile itself.
    std::string bytes;
    for (int i = 0; i < 1000; ++i) {
        const double value = i * 0.25;
        std::uint64_t bits;
        std::memcpy(&bits, &value, 8);
        for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<char>(bits >> (8 * b)));
    }
    bytes += "\x01\x02\x03";  // a partial element at the end
    for (bool disk : {false, true}) {
        SCOPED_TRACE(disk ? "disk" : "memory");
        CTVRFile file;
        if (disk) {
            OpenDisk(file, bytes);
        } else {
            OpenMemory(file, bytes);
        }
        std::vector<double> values(1001);
        // Asking for 1001 elements returns 1000: the three trailing bytes are consumed but make no
        // whole element.
        EXPECT_EQ(file.ReadDoubles(values.data(), 1001), 1000u);
        EXPECT_EQ(values[0], 0.0);
        // Multiples of 0.25 are exact in binary, so exact comparison holds.
        EXPECT_EQ(values[999], 999 * 0.25);
    }
    CTVRFile out;
    out.OpenMemoryWrite();
    // Each value goes low byte first: -1 as FF FF and 0x1234 as 34 12, as the expected bytes show.
    const std::int16_t shorts[] = {1, -1, 0x1234};
    EXPECT_EQ(out.WriteInt16s(shorts, 3), 3u);
    const float floats[] = {1.5f};
    EXPECT_EQ(out.WriteFloats(floats, 1), 1u);
    // Buffer() shows the written bytes with no Close or copy.
    EXPECT_EQ(Contents(out.Buffer()), "\x01\x00\xFF\xFF\x34\x12\x00\x00\xC0\x3F"s);
}

TEST_F(FileTest, OpenRefusesAndRemembersTheName)
{
    CTVRFile file;
    Put("x.txt", "x");
    // Open mode 4 lies outside 0..3.
    EXPECT_EQ(file.Open(Path("x.txt"), 4), -1201);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Open("", 0), -1201);
    EXPECT_EQ(file.Open(Path("missing"), 0), -1201);
    EXPECT_EQ(file.Open(CTVRString(m_dir.c_str()), 0), -1201);  // a folder is not a file
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetMode(), CTVRFile::kModeDisk);
    // After each refusal the stream is back in disk mode with no name.
    EXPECT_TRUE(file.GetFileName().IsEmpty());

    // '\\' is a character of a name: "w\\x.txt" is that file, never x.txt in the folder w beside it. A path
    // stored the Windows way inside a recording names the file in the folder once made a stored path.
    ASSERT_EQ(mkdir(Sys("w").c_str(), 0700), 0);
    Put("w/x.txt", "decoy");
    // Both files exist, so opening "w\x.txt" shows that the backslash stays a character of the
    // name.
    Put("w\\x.txt", "wanted");
    CTVRString text;
    ASSERT_EQ(file.Open(Path("w\\x.txt"), 0), 0);
    file.ReadToEndAsString(text);
    EXPECT_EQ(Bytes(text), "wanted");
    // GetFileName keeps the backslash too.
    EXPECT_EQ(Bytes(file.GetFileName()), Sys("w\\x.txt"));
    file.Close();
    // Refused while no file of that name exists (there is no folder "only" either), then opened
    // once Put creates it.
    EXPECT_EQ(file.Open(Path("only\\back.txt"), 0), -1201);
    Put("only\\back.txt", "there");
    EXPECT_EQ(file.Open(Path("only\\back.txt"), 0), 0);
    file.Close();
    // The last '/' is replaced by '\', the way a recording stores a path; FromStoredPath turns it
    // back into a folder separator, so the file inside w is read.
    std::string windows = Sys("w/x.txt");
    windows.replace(windows.rfind('/'), 1, "\\");
    ASSERT_EQ(file.Open(tvr::foundation::FromStoredPath(CTVRString(windows.c_str())), 0), 0);
    file.ReadToEndAsString(text);
    EXPECT_EQ(Bytes(text), "decoy");
    file.Close();

    // Names are the program's Windows-1252 text; the file system sees UTF-8.
    ASSERT_EQ(file.Open(Path("\xE4rger.txt"), CTVRFile::kOpenWrite), 0);
    file.Close();
    EXPECT_TRUE(Exists("\xC3\xA4rger.txt"));
    EXPECT_TRUE(FileExists(Path("\xE4rger.txt")));
}

// A descriptor handed over (a script's standard output): written through as it comes, and still open for
// its owner after Close; one open for reading only, or not open at all, is refused.
TEST_F(FileTest, WritesThroughAnOpenDescriptorAndLeavesItOpen)
{
    int ends[2] = {-1, -1};
    // A pipe gives a read end, which OpenDescriptor refuses because it is not open for writing,
    // and a write end, which it takes.
    ASSERT_EQ(pipe(ends), 0);
    CTVRFile file;
    EXPECT_EQ(file.OpenDescriptor(ends[0], "-"), -1201);
    EXPECT_FALSE(file.IsOpen());
    ASSERT_EQ(file.OpenDescriptor(ends[1], "-"), 0);
    EXPECT_EQ(Bytes(file.GetFileName()), "-");
    EXPECT_EQ(file.WriteText("first\r\n"), 7u);
    // Close closes only the stream's own copy of the descriptor, so the test can still write
    // "second" through ends[1].
    EXPECT_EQ(file.Close(), 0);
    ASSERT_EQ(write(ends[1], "second", 6), 6);
    ASSERT_EQ(close(ends[1]), 0);
    char read[32] = {};
    std::size_t got = 0;
    // Reads until the write end is closed and read returns 0, leaving room for the zero terminator
    // in the array.
    for (ssize_t n; (n = ::read(ends[0], read + got, sizeof read - 1 - got)) > 0;)
        got += static_cast<std::size_t>(n);
    close(ends[0]);
    EXPECT_EQ(std::string(read, got), "first\r\nsecond");
    // ends[1] has been closed, so the descriptor is no longer open and is refused.
    EXPECT_EQ(file.OpenDescriptor(ends[1], "-"), -1201);
}

TEST_F(FileTest, DiskWritesSizesAndDestructor)
{
    {
        CTVRFile file;
        ASSERT_EQ(file.Open(Path("out.txt"), CTVRFile::kOpenWrite), 0);
        // "v=" (2), 1.5 with %.16G (3), a blank (1), -7 (2), a blank (1), 1 (1), 'x' (1) and 0.25
        // with %.6G (4) make 15 bytes.
        file << CTVRString("v=") << 1.5 << ' ' << std::int32_t{-7} << ' ' << std::int64_t{1} << 'x' << 0.25f;
        EXPECT_EQ(file.GetSize(), 15);  // pending writes count
        // The destructor closes the file and flushes what was written.
    }
    EXPECT_EQ(Get("out.txt"), "v=1.5 -7 1x0.25");
    EXPECT_EQ(GetDiskFileSize(Path("out.txt")), 15);
    EXPECT_EQ(GetDiskFileSize(Path("missing")), -1200);

    // Sizes beyond 4 GiB are reported whole (a sparse file costs no space).
    CTVRFile big;
    ASSERT_EQ(big.Open(Path("big.bin"), CTVRFile::kOpenWrite), 0);
    // An offset beyond 32 bits exercises the 64-bit offsets of disk streams.
    ASSERT_EQ(big.Seek(5'000'000'000LL, 0), 0);
    big.Write("!", 1);
    EXPECT_EQ(big.Tell(), 5'000'000'001LL);
    EXPECT_EQ(big.Close(), 0);
    EXPECT_EQ(GetDiskFileSize(Path("big.bin")), 5'000'000'001LL);
    ASSERT_EQ(big.Open(Path("big.bin"), CTVRFile::kOpenRead), 0);
    EXPECT_EQ(big.LoadFile(), -1200);  // refused, not loaded in part
    CTVRString all;
    // The size is above 2 GiB, more than a string holds, so the read is refused with -1200.
    EXPECT_EQ(big.ReadToEndAsString(all), -1200);
    // A seek from the end still works at this size, and the last byte is the one written.
    big.Seek(-1, 2);
    char c = 0;
    EXPECT_EQ(big.Read(&c, 1), 1u);
    EXPECT_EQ(c, '!');
}

TEST_F(FileTest, StepsForwardLandWhereTheSeekSays)
{
    // A file of 200 000 bytes, each telling its own position (mod 251), walked as the block readers walk:
    // steps inside and beyond the stream's buffer, from the current place and to a place, onto and past
    // the end; a step past the end stands there (Tell) and reads nothing until a step back.
    constexpr std::int64_t kSize = 200'000;
    std::string bytes(kSize, '\0');
    for (std::int64_t i = 0; i < kSize; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(i % 251);
    CTVRFile file;
    OpenDisk(file, bytes);
    struct Step {
        std::int64_t offset;
        std::int32_t origin;
        std::int64_t at;
    };
    // Each row seeks, reads one byte and seeks back one, so the next row starts at this row's
    // place. From the current place, steps of 799, 4096, 65535, 65536 and 65537 cross the read-on
    // limit and the window size; the last of them lands at 201504, past the end.
    const Step steps[] = {{1, 1, 1},
                          {799, 1, 800},
                          {4096, 1, 4896},
                          {65535, 1, 70431},
                          {65536, 1, 135967},
                          {65537, 1, 201504},
                          {135000, 0, 135000},
                          {135001, 0, 135001},
                          {199'999, 0, 199'999},
                          {0, 0, 0},
                          {kSize - 10, 0, kSize - 10},
                          {10, 1, kSize},
                          {7, 1, kSize + 7},
                          {150'000, 0, 150'000},
                          {kSize + 3, 0, kSize + 3},
                          {5, 0, 5}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.offset << " from " << step.origin);
        ASSERT_EQ(file.Seek(step.offset, step.origin), 0);
        EXPECT_EQ(file.Tell(), step.at);
        unsigned char c = 0;
        // Below the end a read gives the byte equal to its position mod 251 and moves on by one;
        // at or past the end it gives nothing.
        if (step.at < kSize) {
            ASSERT_EQ(file.Read(&c, 1), 1u);
            EXPECT_EQ(c, step.at % 251);
            EXPECT_EQ(file.Tell(), step.at + 1);
            // Seek back one so that the next relative step starts from step.at.
            file.Seek(-1, 1);
        } else {
            EXPECT_EQ(file.Read(&c, 1), 0u);
        }
    }
}

TEST_F(FileTest, ReadsAfterStepsGiveTheFileBytes)
{
    // A file opened for reading is read through a window of its own: reads that start after steps of
    // every length, cross the window's edges, outgrow it or meet the end give exactly the file's bytes,
    // the position after them, and the end of the file only when they came up short.
    constexpr std::int64_t kSize = 300'000;
    std::string bytes(kSize, '\0');
    for (std::int64_t i = 0; i < kSize; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(i % 251);
    CTVRFile file;
    OpenDisk(file, bytes);
    struct Step {
        const char* name;
        std::int64_t offset;
        std::int32_t origin;
        std::uint32_t n;
        bool byteWise;
    };
    // With origin 1 a row starts where the previous read left the stream: the short step of 200
    // starts at 103000, the long step of 70 000 at 108200 and reads to 248200, and -150 000 lands
    // at 98200, behind the window. "From the end" reads exactly the last 64 bytes and must not set
    // the end of file; "onto the end" reads 10 of 20 and must.
    const Step steps[] = {{"start", 0, 0, 10, false},
                          {"across the first window's end", 65530, 0, 20, true},
                          {"long step, then more than is read after a step", 100'000, 0, 3000, false},
                          {"short step out of the window", 200, 1, 5000, true},
                          {"long step, then more than a window", 70'000, 1, 70'000, false},
                          {"back", -150'000, 1, 40, true},
                          {"back into what was read", 100'500, 0, 100, false},
                          {"from the end", -64, 2, 64, true},
                          {"onto the end", -10, 2, 20, false},
                          {"past the end", 10, 1, 5, true},
                          {"after the end again", 1, 0, 70'000, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_EQ(file.Seek(step.offset, step.origin), 0);
        // Seek clears the end-of-file state, even right after a read that came up short.
        EXPECT_FALSE(file.IsEof());
        const std::int64_t at = file.Tell();
        std::string got;
        // Byte-wise rows go through ReadUInt8 one byte at a time and stop at the first failure;
        // the others use one Read.
        if (step.byteWise) {
            std::uint8_t c = 0;
            for (std::uint32_t i = 0; i < step.n && file.ReadUInt8(c); ++i)
                got.push_back(static_cast<char>(c));
        } else {
            got.resize(step.n);
            got.resize(file.Read(got.data(), step.n));
        }
        // A position past the end reads as if from the end, so from is capped at kSize; for the
        // row past the end, left is 0 and the expected bytes are empty.
        const std::int64_t from = std::min(at, kSize);
        const std::int64_t left = kSize - from;
        EXPECT_EQ(got, bytes.substr(static_cast<std::size_t>(from), step.n));
        EXPECT_EQ(file.IsEof(), left < static_cast<std::int64_t>(step.n));
        EXPECT_EQ(file.Tell(), at + static_cast<std::int64_t>(got.size()));
    }
}

TEST_F(FileTest, WholeStreamTransfers)
{
    // 8196 bytes is exactly one ReadAll chunk, where a further chunk finds nothing.
    const std::string data(8196, 'q');
    Put("chunk.bin", data);
    CTVRFile file;
    ASSERT_EQ(file.Open(Path("chunk.bin"), 0), 0);
    CTVRByteBuffer all;
    // sizeHint 10 is smaller than the file, yet all of it arrives, with the position at 0.
    EXPECT_EQ(file.ReadAll(all, 10), 0);
    EXPECT_EQ(all.GetSize(), 8196u);
    EXPECT_EQ(all.GetPosition(), 0u);
    // ReadAll has consumed the rest of the file, so the stream is rewound before LoadFile.
    file.Seek(0, 0);
    ASSERT_EQ(file.LoadFile(), 0);
    file.Close();
    EXPECT_EQ(file.Buffer().GetSize(), 8196u);  // the buffer survives Close

    // The buffer LoadFile filled is read as a memory stream with no SetBuffer.
    ASSERT_EQ(file.OpenMemoryRead(), 0);
    CTVRString text;
    EXPECT_EQ(file.ReadToEndAsString(text), 0);
    EXPECT_EQ(Bytes(text), data);
    file.Seek(0, 0);
    EXPECT_EQ(file.ReadAll(all), 0);
    EXPECT_EQ(Contents(all), data);
    file.Close();

    // A buffer filled in memory is saved to disk.
    file.OpenMemoryWrite();
    file.WriteText("saved");
    file.Close();
    // The disk Open keeps the buffer that OpenMemoryWrite emptied and WriteText filled, so
    // SaveBuffer writes only "saved".
    ASSERT_EQ(file.Open(Path("saved.txt"), CTVRFile::kOpenWrite), 0);
    EXPECT_EQ(file.SaveBuffer(), 0);
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(Get("saved.txt"), "saved");

    // SetBuffer on a stream open for writing continues at the end.
    file.OpenMemoryWrite();
    CTVRByteBuffer start;
    start.Write("ab", 1, 2);
    file.SetBuffer(start);
    file.WriteText("c");
    EXPECT_EQ(Contents(file.Buffer()), "abc");

    // A read-only disk stream cannot be written to, and says so.
    CTVRFile readOnly;
    ASSERT_EQ(readOnly.Open(Path("saved.txt"), CTVRFile::kOpenRead), 0);
    // Write reports the refusal by transferring 0 bytes and setting the write-error flag, not by
    // an error code.
    EXPECT_EQ(readOnly.Write("x", 1), 0u);
    EXPECT_TRUE(readOnly.HasWriteError());
}

TEST_F(FileTest, WildcardsAndFileTests)
{
    Put("Report.ACC", "1");
    Put("a[1].txt", "2");
    ASSERT_EQ(mkdir(Sys("folder").c_str(), 0700), 0);
    struct Row {
        std::string pattern;
        bool exists;
        bool isFile;
    };
    // Wildcard matching ignores ASCII case (*.acc finds Report.ACC) while a plain name matches
    // exactly (report.acc finds nothing); '[' and ']' are ordinary characters, so a1* finds
    // nothing; '?' stands for exactly one character; a folder exists but is no file.
    const std::vector<Row> rows = {
        {"Report.ACC", true, true}, {"*.acc", true, true},        {"Rep?rt.*", true, true},
        {"a[1].txt", true, true},   {"a[1]*", true, true},        {"a1*", false, false},
        {"fold*", true, false},     {"folder", true, false},      {"Rep??rt*", false, false},
        {"nothing*", false, false}, {"report.acc", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pattern);
        EXPECT_EQ(FileExists(Path(row.pattern)), row.exists);
        EXPECT_EQ(IsFile(Path(row.pattern)), row.isFile);
    }
    EXPECT_TRUE(FileExists(Path("*.*")));  // every name, with or without a dot
    // An empty path matches nothing.
    EXPECT_FALSE(FileExists(""));
}

TEST_F(FileTest, CopyMoveDelete)
{
    Put("a.txt", "first");
    Put("b.txt", "second");
    // Without overwrite an existing target makes the copy fail, and b.txt keeps its bytes.
    EXPECT_EQ(CopyDiskFile(Path("a.txt"), Path("b.txt"), false), -1201);
    EXPECT_EQ(Get("b.txt"), "second");
    EXPECT_EQ(CopyDiskFile(Path("a.txt"), Path("b.txt"), true), 0);
    EXPECT_EQ(Get("b.txt"), "first");
    EXPECT_EQ(CopyDiskFile(Path("a.txt"), Path("c.txt"), false), 0);
    EXPECT_EQ(Get("c.txt"), "first");
    EXPECT_EQ(CopyDiskFile(Path("missing"), Path("d.txt"), true), -1201);

    // b.txt gets bytes that differ from a.txt's, so a move that wrongly replaced it would show.
    Put("b.txt", "other");
    EXPECT_EQ(MoveDiskFile(Path("a.txt"), Path("b.txt")), -1201);  // never replaces a file
    EXPECT_EQ(Get("a.txt"), "first");
    EXPECT_EQ(Get("b.txt"), "other");
    EXPECT_EQ(MoveDiskFile(Path("a.txt"), Path("moved.txt")), 0);
    EXPECT_FALSE(Exists("a.txt"));
    EXPECT_EQ(Get("moved.txt"), "first");

    EXPECT_EQ(DeleteDiskFile(Path("moved.txt")), 0);
    EXPECT_FALSE(Exists("moved.txt"));
    // Deleting a file that is already gone fails.
    EXPECT_EQ(DeleteDiskFile(Path("moved.txt")), -1201);
    // No temporary file is left behind by any of this.
    std::vector<std::string> names = Listing();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "c.txt"}));
}

TEST_F(FileTest, FileTimeIsLocalTime)
{
    Put("t.txt", "t");
    std::tm fields{};
    fields.tm_year = 2021 - 1900;
    fields.tm_mon = 6;  // July
    fields.tm_mday = 14;
    fields.tm_hour = 9;
    fields.tm_min = 30;
    fields.tm_sec = 15;
    // mktime reads the fields as local time and, with tm_isdst -1, chooses daylight saving itself,
    // so the check holds in any time zone.
    fields.tm_isdst = -1;
    const std::time_t when = std::mktime(&fields);
    // The access time and the modification time, the latter 250 ms later; GetDiskFileTime keeps
    // whole seconds, so frac is 0.
    const struct timespec times[2] = {{when, 0}, {when, 250'000'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, Sys("t.txt").c_str(), times, 0), 0);
    const CTVRTime time = GetDiskFileTime(Path("t.txt"));
    EXPECT_EQ(time.GetYear(), 2021);
    EXPECT_EQ(time.GetMonth(), 7);
    EXPECT_EQ(time.GetDay(), 14);
    EXPECT_EQ(time.GetHour(), 9);
    EXPECT_EQ(time.GetMinute(), 30);
    EXPECT_EQ(time.GetSecond(), 15);
    EXPECT_EQ(time.frac, 0.0);

    CTVRFile file;
    ASSERT_EQ(file.Open(Path("t.txt"), 0), 0);
    CTVRTime fromStream;
    EXPECT_EQ(file.GetFileTime(fromStream), 0);
    // The stream's GetFileTime for the open name agrees with the free function.
    EXPECT_TRUE(fromStream == time);
}

TEST_F(FileTest, AtomicReplacement)
{
    Put("target.csv", "old contents");
    // The target gets 0640 so that the replacement can be checked for keeping it.
    chmod(Sys("target.csv").c_str(), 0640);

    // Abandoned: the target stays as it was and no temporary file remains.
    {
        CTVRFile file;
        ASSERT_EQ(file.OpenAtomic(Path("target.csv")), 0);
        file.WriteText("half");
        // Until commit, the target is untouched; the stream's destructor then drops the
        // half-written file.
        EXPECT_EQ(Get("target.csv"), "old contents");
    }
    EXPECT_EQ(Get("target.csv"), "old contents");
    EXPECT_EQ(Listing(), std::vector<std::string>{"target.csv"});

    CTVRFile file;
    ASSERT_EQ(file.OpenAtomic(Path("target.csv")), 0);
    file.WriteText("new contents");
    EXPECT_EQ(file.CommitAtomic(), 0);
    // CommitAtomic also closes the stream.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Get("target.csv"), "new contents");
    struct stat st {};
    ASSERT_EQ(stat(Sys("target.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replacement keeps the permissions
    EXPECT_EQ(Listing(), std::vector<std::string>{"target.csv"});
    EXPECT_EQ(file.CommitAtomic(), -1201);  // nothing to commit

    // Three bytes with a zero in the middle: the size counts, not a terminator.
    EXPECT_EQ(WriteFileAtomically(Path("fresh.bin"), "a\0b", 3), 0);
    EXPECT_EQ(Get("fresh.bin"), "a\0b"s);

    // A replacement that cannot be published reports it and leaves nothing behind.
    ASSERT_EQ(mkdir(Sys("dir").c_str(), 0700), 0);
    Put("dir/inside", "x");
    // The new file can be made beside the folder dir, but putting it in place of a folder fails,
    // so -1200 and the folder's contents stay.
    EXPECT_EQ(WriteFileAtomically(Path("dir"), "data", 4), -1200);
    EXPECT_EQ(Get("dir/inside"), "x");
    // The folder does not exist, so the new file cannot be created: -1201.
    EXPECT_EQ(WriteFileAtomically(Path("no/such/folder.txt"), "data", 4), -1201);
    std::vector<std::string> names = Listing();
    std::sort(names.begin(), names.end());
    // Neither failure leaves a temporary file behind.
    EXPECT_EQ(names, (std::vector<std::string>{"dir", "fresh.bin", "target.csv"}));
}

TEST_F(FileTest, AtomicReplacementThroughALinkKeepsTheLink)
{
    Put("real.csv", "old");
    ASSERT_EQ(symlink(Sys("real.csv").c_str(), Sys("link.csv").c_str()), 0);
    // Writing through link.csv replaces the contents of the file it points to and leaves the link
    // itself a link.
    EXPECT_EQ(WriteFileAtomically(Path("link.csv"), "new", 3), 0);
    struct stat st {};
    ASSERT_EQ(lstat(Sys("link.csv").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Get("real.csv"), "new");
}

}  // namespace
