#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvr::platform {

namespace {

std::atomic<bool> g_useAnonymousFiles{true};
std::atomic<void (*)(CommitStep)> g_commitHook{nullptr};
std::atomic<int> g_openFailure{0};

void ReachCommitStep(CommitStep step)
{
    if (auto* hook = g_commitHook.load()) hook(step);
}

// The end of every temporary name of ours: a folder is swept only of names that end with it, so a
// hidden ".name.XXXXXX" of another program (a copy tool's half-written file) is never taken for ours.
constexpr char kTemporaryTag[] = ".tvrsave";
constexpr std::size_t kTagLength = sizeof kTemporaryTag - 1;
constexpr std::size_t kSuffixLength = 6;

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The hidden name a file replacing target has for a moment (or, without anonymous files, while written)
// is this prefix, six random letters and kTemporaryTag. The target's name is cut (between two UTF-8
// characters) where the added characters would make a name longer than a folder takes: a target of a
// long name is written all the same.
std::string TemporaryPrefixFor(const std::string& target)
{
    constexpr std::size_t kNameMax = 255;
    constexpr std::size_t kAdded = 2 + kSuffixLength + kTagLength;  // ".", ".", the letters, the tag
    std::string base = BaseNameOf(target);
    if (base.size() > kNameMax - kAdded) {
        std::size_t cut = kNameMax - kAdded;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0u) == 0x80u) --cut;
        base.resize(cut);
    }
    return FolderOf(target) + "/." + base + ".";
}

std::string RandomSuffix()
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Without random bytes the names still differ by time and process; a clash only costs a retry.
    static std::atomic<unsigned> counter{0};
    const unsigned mix = static_cast<unsigned>(::getpid()) * 2654435761u + counter++;
    static_assert(sizeof bytes == kSuffixLength);
    std::string suffix(sizeof bytes, 'A');
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        const unsigned value = (got == sizeof bytes ? bytes[i] : (mix >> (i * 5))) % (sizeof kLetters - 1);
        suffix[i] = kLetters[value];
    }
    return suffix;
}

// Gives the anonymous file behind fd the name path (never replacing a file). 0, or an errno value.
int LinkDescriptor(int fd, const std::string& path)
{
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, procPath, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    const int error = errno;
    if (error == EEXIST) return error;
    // Without /proc the descriptor itself is linked, which needs a privilege most users lack.
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
    return error;
}

// Links the anonymous file to prefix + a fresh suffix + tag: the name, or empty (errno set).
std::string LinkUnderNewName(int fd, const std::string& prefix, const char* tag = "")
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + RandomSuffix() + tag;
        const int error = LinkDescriptor(fd, name);
        if (error == 0) return name;
        errno = error;
        if (error != EEXIST) return {};
    }
    return {};
}

// Gives a named file a fresh name prefix + suffix, never replacing a file: the name, or empty.
std::string MoveUnderNewName(const std::string& from, const std::string& prefix)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + RandomSuffix();
        if (::link(from.c_str(), name.c_str()) == 0) {
            ::unlink(from.c_str());
            return name;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

// Puts a finished named file at target unless target exists. True on success.
bool MoveNoReplace(const std::string& from, const std::string& target)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // The file system does not know the flag: a hard link fails as well when the target exists.
    if (::link(from.c_str(), target.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST) return false;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) return false;
    return ::rename(from.c_str(), target.c_str()) == 0;
}

void SyncFolderOf(const std::string& path)
{
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Takes the lock that a sweep (SweepStaleTemporaries) of another process or thread respects. False when
// someone else holds it; on a file system without locks the file goes unlocked (the sweep, which must
// take the lock itself, then leaves every file of that folder alone).
bool LockForWriting(int fd)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno != EWOULDBLOCK;
    }
    return true;
}

// True when name has the form of our temporary names: ".", anything, ".", six letters or digits, the tag.
bool IsTemporaryName(const char* name)
{
    const std::string_view text(name);
    if (text.size() < 2 + kSuffixLength + kTagLength || text.front() != '.') return false;
    if (text.substr(text.size() - kTagLength) != kTemporaryTag) return false;
    const std::string_view suffix = text.substr(text.size() - kTagLength - kSuffixLength, kSuffixLength);
    for (const char c : suffix) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letter) return false;
    }
    return text[text.size() - kTagLength - kSuffixLength - 1] == '.';
}

// Removes the temporary files of ours that a killed process left in folder: a file of our name form, a
// regular file of this user, that nobody holds locked (every writer holds the lock from before the
// file has a name until it is renamed or removed). Anything else stays, and so does every error.
void SweepStaleTemporaries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryName(entry->d_name)) continue;
        struct stat named {};
        if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode))
            continue;
        const int fd =
            ::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat held {};
        const bool stale = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
                           ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                           ::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
        if (stale) ::unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// Creates the named fallback's temporary file for target, locked: its descriptor (the path in path), or
// -1 with errno set. A name that a sweep took between its creation and the lock is given up for a new one.
int CreateLockedTemporary(const std::string& target, std::string& path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TemporaryPrefixFor(target) + "XXXXXX" + kTemporaryTag;
        const int fd = ::mkostemps(temp.data(), static_cast<int>(kTagLength), O_CLOEXEC);
        if (fd < 0) return -1;
        struct stat held {};
        struct stat named {};
        if (LockForWriting(fd) && ::fstat(fd, &held) == 0 && ::lstat(temp.c_str(), &named) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            path = temp;
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// A second descriptor of a file, which keeps its lock (held by the open file, not the descriptor) after
// the first is closed, until this object ends.
class HeldLock {
public:
    explicit HeldLock(int fd) : m_fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0)) {}
    ~HeldLock()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int m_fd;
};

// The process's file-creation mask, read without changing it (umask() would, for every thread).
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) != 0) continue;
        const std::size_t first = line.find_first_of("01234567");
        if (first == std::string::npos) break;
        unsigned value = 0;
        const auto result = std::from_chars(line.data() + first, line.data() + line.size(), value, 8);
        if (result.ec == std::errc()) return static_cast<mode_t>(value & 0777);
        break;
    }
    return 022;
}

}  // namespace

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Open(const std::string& target)
{
    Discard();
    if (target.empty() || target.back() == '/') {
        errno = EINVAL;
        return false;
    }
    if (const int failure = g_openFailure.load()) {
        errno = failure;
        return false;
    }
    SweepStaleTemporaries(FolderOf(target));
    if (g_useAnonymousFiles.load()) {
        m_fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            LockForWriting(m_fd);  // nobody else can hold it: the file has no name yet
            m_target = target;
            return true;
        }
        // Only a file system (or kernel) without anonymous files falls back; any other error is final.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    }
    std::string temp;
    m_fd = CreateLockedTemporary(target, temp);
    if (m_fd < 0) return false;
    m_target = target;
    m_tempPath = temp;
    return true;
}

bool AtomicFile::Finish(unsigned mode)
{
    return ::fchmod(m_fd, static_cast<mode_t>(mode & 07777)) == 0 && ::fsync(m_fd) == 0;
}

bool AtomicFile::Commit(unsigned mode, bool replace)
{
    if (!IsOpen()) return false;
    bool ok = Finish(mode);
    // The cause of a failure is the errno of the step that failed, not of the clean-up after it.
    int error = ok ? 0 : errno;
    const auto failed = [&] {
        if (error == 0) error = errno;
        return false;
    };
    // The lock stays held through a second descriptor until the temporary name is gone, so that no sweep
    // takes the finished file between the close and the rename.
    const HeldLock lock(m_fd);
    if (m_tempPath.empty()) {
        // The file gets a name only now, complete; with replace, a hidden one that the rename then moves.
        std::string name;
        bool linkedTarget = false;
        if (ok) {
            if (replace) {
                name = LinkUnderNewName(m_fd, TemporaryPrefixFor(m_target), kTemporaryTag);
                ok = !name.empty() || failed();
                if (ok) ReachCommitStep(CommitStep::Named);
            } else {
                const int linkError = LinkDescriptor(m_fd, m_target);
                linkedTarget = linkError == 0;
                ok = linkedTarget;
                if (!ok && error == 0) error = linkError;
            }
        }
        if (::close(m_fd) != 0) ok = failed();
        m_fd = -1;
        if (ok && replace && ::rename(name.c_str(), m_target.c_str()) != 0) ok = failed();
        if (!ok && !name.empty()) ::unlink(name.c_str());
        if (!ok && linkedTarget) ::unlink(m_target.c_str());
    } else {
        if (::close(m_fd) != 0) ok = failed();
        m_fd = -1;
        if (ok) {
            ReachCommitStep(CommitStep::Named);
            ok = replace ? ::rename(m_tempPath.c_str(), m_target.c_str()) == 0
                         : MoveNoReplace(m_tempPath, m_target);
            if (!ok) failed();
        }
        if (!ok) ::unlink(m_tempPath.c_str());
    }
    if (ok) {
        ReachCommitStep(CommitStep::Replaced);
        SyncFolderOf(m_target);
    }
    Forget();
    if (!ok) errno = error;
    return ok;
}

std::string AtomicFile::CommitUnderNewName(const std::string& prefix, unsigned mode)
{
    if (!IsOpen()) return {};
    bool ok = Finish(mode);
    const HeldLock lock(m_fd);
    std::string name;
    if (m_tempPath.empty()) {
        if (ok) name = LinkUnderNewName(m_fd, prefix);
        if (::close(m_fd) != 0 && !name.empty()) {
            ::unlink(name.c_str());
            name.clear();
        }
    } else {
        if (::close(m_fd) != 0) ok = false;
        if (ok) name = MoveUnderNewName(m_tempPath, prefix);
        if (name.empty()) ::unlink(m_tempPath.c_str());
    }
    m_fd = -1;
    if (!name.empty()) SyncFolderOf(name);
    Forget();
    return name;
}

void AtomicFile::Discard()
{
    // The name goes first, while the lock still holds it.
    if (!m_tempPath.empty()) ::unlink(m_tempPath.c_str());
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    Forget();
}

void AtomicFile::Forget()
{
    m_target.clear();
    m_tempPath.clear();
}

unsigned ReplacementMode(const std::string& target, unsigned newFileMode)
{
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) return old.st_mode & 07777;
    return newFileMode & ~static_cast<unsigned>(CurrentUmask()) & 07777;
}

void UseAnonymousFiles(bool use) { g_useAnonymousFiles.store(use); }

void SetCommitHook(void (*hook)(CommitStep)) { g_commitHook.store(hook); }

void FailOpenWith(int error) { g_openFailure.store(error); }

}  // namespace tvr::platform
