// Every reader of the program given what is not a plain file (a pipe nobody writes to, a device, a folder,
// a link to nothing) or a file another process holds locked: an answer, never a wait for good. Each case
// runs in a child that is ended when it does not answer in time.
#include "foundation/file.h"
#include "platform/registry_store.h"

#include "tests/child_process.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

using tvr::platform::RegistryStore;
using tvr::platform::RegistryTree;

constexpr unsigned kLimitSeconds = 30;

enum class Kind { Fifo, CharacterDevice, Directory, DanglingLink, LockedByAnother };

struct KindRow {
    Kind kind;
    const char* name;
};

constexpr KindRow kKinds[] = {{Kind::Fifo, "a pipe nobody writes to"},
                              {Kind::CharacterDevice, "a character device"},
                              {Kind::Directory, "a directory"},
                              {Kind::DanglingLink, "a link to nothing"},
                              {Kind::LockedByAnother, "a file another process holds locked"}};

// Holds an exclusive lock on a file in another process until destroyed.
class LockHolder {
public:
    explicit LockHolder(const std::string& path)
    {
        int ready[2];
        if (::pipe(ready) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
            ::flock(fd, LOCK_EX);
            ::write(ready[1], "x", 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char c = 0;
        ::read(ready[0], &c, 1);
        ::close(ready[0]);
    }
    ~LockHolder()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    pid_t m_pid = -1;
};

// Makes the thing of the kind at path; for a locked file, also the lock beside a store (path + ".lock").
void Make(Kind kind, const std::string& path)
{
    switch (kind) {
        case Kind::Fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Kind::CharacterDevice:
            ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
            break;
        case Kind::Directory:
            ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
            break;
        case Kind::DanglingLink:
            ASSERT_EQ(::symlink((path + ".nothing").c_str(), path.c_str()), 0);
            break;
        case Kind::LockedByAnother:
            std::ofstream(path) << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software]\n\"Kept\"=dword:00000001\n";
            break;
    }
}

struct ReaderRow {
    const char* name;
    // Runs the reader on path in the child; returns what went wrong, empty when it answered as it should.
    std::function<std::string(Kind kind, const std::string& path)> run;
};

const ReaderRow kReaders[] = {
    {"the file stream",
     [](Kind kind, const std::string& path) -> std::string {
         CTVRFile file;
         const std::int32_t result = file.Open(CTVRString(path.c_str()), CTVRFile::kOpenRead);
         // A locked file is still a file: locks are advisory, and a viewer reads it.
         const std::int32_t expected = kind == Kind::LockedByAnother ? 0 : -1201;
         return result == expected ? "" : "Open gave " + std::to_string(result);
     }},
    {"the whole-file read",
     [](Kind kind, const std::string& path) -> std::string {
         std::string bytes;
         bool exists = true;
         const bool ok = tvr::platform::ReadFileBytes(path, bytes, &exists);
         if (kind == Kind::LockedByAnother) return ok && !bytes.empty() ? "" : "the locked file was not read";
         // A link to nothing names no file: that is a missing file, not a failure.
         if (kind == Kind::DanglingLink) return ok && !exists ? "" : "the link to nothing was not missing";
         return ok ? "read as a file" : "";
     }},
    {"the file copy",
     [](Kind kind, const std::string& path) -> std::string {
         const std::string copy = path + ".copy";
         const std::int32_t result = CopyDiskFile(CTVRString(path.c_str()), CTVRString(copy.c_str()), false);
         const std::int32_t expected = kind == Kind::LockedByAnother ? 0 : -1201;
         return result == expected ? "" : "CopyDiskFile gave " + std::to_string(result);
     }},
    {"the options load and change",
     [](Kind kind, const std::string& path) -> std::string {
         RegistryStore store(path);
         RegistryTree tree;
         const bool loaded = store.Load(tree);
         const bool changed =
             store.SetDword(tvr::platform::RegistryRoot::CurrentUser, "Software", "Changed", 2);
         switch (kind) {
             case Kind::LockedByAnother:
                 // Read as always; the change waits a while for the lock, then is given up.
                 if (!loaded || tree.FindValue("HKEY_CURRENT_USER\\Software", "Kept") == nullptr)
                     return "the locked store was not read";
                 return changed ? "changed under another's lock" : "";
             case Kind::DanglingLink:
                 return loaded ? "" : "the link to nothing was not an empty store";
             default:
                 if (loaded) return "read as a store";
                 return changed ? "replaced" : "";
         }
     }},
};

TEST(UnusualFilesTest, EveryReaderAnswersForWhatIsNoPlainFile)
{
    for (const ReaderRow& reader : kReaders) {
        for (const KindRow& row : kKinds) {
            SCOPED_TRACE(std::string(reader.name) + " on " + row.name);
            tvr::test::TempDir dir("unusual");
            const std::string path = dir.Path() + "/thing.kmd";
            Make(row.kind, path);
            // The options store locks beside its file; the other readers meet the lock on the file itself.
            std::unique_ptr<LockHolder> storeLock, fileLock;
            if (row.kind == Kind::LockedByAnother) {
                storeLock = std::make_unique<LockHolder>(path + ".lock");
                fileLock = std::make_unique<LockHolder>(path);
            }
            EXPECT_EQ(tvr::test::RunInChildWithin(kLimitSeconds, [&] { return reader.run(row.kind, path); }),
                      "");
        }
    }
}

}  // namespace
