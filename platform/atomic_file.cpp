#include "platform/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvr::platform {

namespace {

std::atomic<bool> g_useAnonymousFiles{true};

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

// The hidden name a file replacing target has for a moment (or, without anonymous files, while written).
// The target's name is cut (between two UTF-8 characters) where the dot, the dot and the six random
// letters would make a name longer than a folder takes: a target of a long name is written all the same.
std::string TemporaryPrefixFor(const std::string& target)
{
    constexpr std::size_t kNameMax = 255;
    constexpr std::size_t kAdded = 8;  // ".", "." and RandomSuffix's six letters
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

// Links the anonymous file to prefix + a fresh suffix: the name, or empty (errno set).
std::string LinkUnderNewName(int fd, const std::string& prefix)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = prefix + RandomSuffix();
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
    if (g_useAnonymousFiles.load()) {
        m_fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            m_target = target;
            return true;
        }
        // Only a file system (or kernel) without anonymous files falls back; any other error is final.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    }
    std::string temp = TemporaryPrefixFor(target) + "XXXXXX";
    m_fd = ::mkostemp(temp.data(), O_CLOEXEC);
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
    if (m_tempPath.empty()) {
        // The file gets a name only now, complete; with replace, a hidden one that the rename then moves.
        std::string name;
        bool linkedTarget = false;
        if (ok) {
            if (replace) {
                name = LinkUnderNewName(m_fd, TemporaryPrefixFor(m_target));
                ok = !name.empty();
            } else {
                linkedTarget = LinkDescriptor(m_fd, m_target) == 0;
                ok = linkedTarget;
            }
        }
        if (::close(m_fd) != 0) ok = false;
        m_fd = -1;
        if (ok && replace && ::rename(name.c_str(), m_target.c_str()) != 0) ok = false;
        if (!ok && !name.empty()) ::unlink(name.c_str());
        if (!ok && linkedTarget) ::unlink(m_target.c_str());
    } else {
        if (::close(m_fd) != 0) ok = false;
        m_fd = -1;
        if (ok)
            ok = replace ? ::rename(m_tempPath.c_str(), m_target.c_str()) == 0
                         : MoveNoReplace(m_tempPath, m_target);
        if (!ok) ::unlink(m_tempPath.c_str());
    }
    if (ok) SyncFolderOf(m_target);
    Forget();
    return ok;
}

std::string AtomicFile::CommitUnderNewName(const std::string& prefix, unsigned mode)
{
    if (!IsOpen()) return {};
    bool ok = Finish(mode);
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
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_tempPath.empty()) ::unlink(m_tempPath.c_str());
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

}  // namespace tvr::platform
