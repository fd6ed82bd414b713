#include "platform/registry_store.h"

#include "platform/atomic_file.h"
#include "platform/desktop_file_types.h"
#include "platform/text_codec.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvr::platform {

namespace {

// A store this large is not ours; it is neither read nor replaced.
constexpr std::size_t kMaxStoreBytes = 256u * 1024u * 1024u;

constexpr std::size_t kMaxKeyDepth = 512;

constexpr const char* kKnownRoots[] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT",
                                       "HKEY_USERS", "HKEY_CURRENT_CONFIG"};

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ToLowerAscii(std::string_view text)
{
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The canonical spelling of a root name (with the usual short forms), or null.
const char* CanonicalRoot(std::string_view name)
{
    for (const char* root : kKnownRoots) {
        if (EqualNoCase(name, root)) return root;
    }
    if (EqualNoCase(name, "HKCU")) return kKnownRoots[0];
    if (EqualNoCase(name, "HKLM")) return kKnownRoots[1];
    if (EqualNoCase(name, "HKCR")) return kKnownRoots[2];
    return nullptr;
}

// Splits at backslashes and drops empty parts.
std::vector<std::string_view> SplitPath(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// A full key path with its root spelled canonically; empty when the path does not start with a root or a
// part holds a control byte (such a name could not be written on one line of the file).
std::string NormalizeKeyPath(std::string_view path)
{
    const std::vector<std::string_view> parts = SplitPath(path);
    // Deeper keys come only from a damaged or hostile file; they are not made (a key nests as deep as
    // its path, and so would everything that walks it).
    if (parts.empty() || parts.size() > kMaxKeyDepth) return {};
    const char* root = CanonicalRoot(parts[0]);
    if (root == nullptr) return {};
    std::string out = root;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        for (char c : parts[i]) {
            if (IsControl(static_cast<unsigned char>(c))) return {};
        }
        out += '\\';
        out.append(parts[i]);
    }
    return out;
}

bool IsRootOnly(std::string_view normalized) { return normalized.find('\\') == std::string_view::npos; }

// ---- REGEDIT4 text ----

void AppendHexByte(std::string& out, unsigned char byte)
{
    static const char kDigits[] = "0123456789abcdef";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted name: '\' and '"' escaped, control bytes as \xHH, the rest as UTF-8.
std::string QuoteName(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (IsControl(byte)) {
            out += "\\x";
            AppendHexByte(out, byte);
        } else {
            out += Cp1252ToUtf8(std::string_view(&c, 1));
        }
    }
    out += '"';
    return out;
}

// Text that the quoted form carries unchanged: exactly one terminating zero and no other control byte.
bool FitsQuotedText(std::string_view data)
{
    if (data.empty() || data.back() != '\0') return false;
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        if (IsControl(static_cast<unsigned char>(data[i]))) return false;
    }
    return true;
}

// hex bytes wrapped like the registry editor does, continuation lines indented by two blanks.
void AppendHexList(std::string& out, std::string_view data)
{
    std::size_t column = out.size() - (out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0) {
            out += ',';
            ++column;
            if (column > 74) {
                out += "\\\n  ";
                column = 2;
            }
        }
        AppendHexByte(out, static_cast<unsigned char>(data[i]));
        column += 2;
    }
}

void AppendValue(std::string& out, const RegistryValue& value)
{
    out += value.name.empty() ? std::string("@") : QuoteName(value.name);
    out += '=';
    if ((value.type == kRegSz) && FitsQuotedText(value.data)) {
        out += '"';
        const std::string utf8 = Cp1252ToUtf8(std::string_view(value.data).substr(0, value.data.size() - 1));
        for (char c : utf8) {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        out += '"';
    } else if (value.type == kRegDword && value.data.size() == 4) {
        std::uint32_t number = 0;
        for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(value.data[i]);
        char text[16];
        std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(number));
        out += text;
    } else {
        if (value.type == kRegBinary) {
            out += "hex:";
        } else {
            char text[24];
            std::snprintf(text, sizeof text, "hex(%x):", static_cast<unsigned>(value.type));
            out += text;
        }
        AppendHexList(out, value.data);
    }
    out += '\n';
}

// Reads a quoted string starting at text[pos] == '"'; pos ends behind the closing quote. The result is
// Windows-1252; *lossless is cleared when the UTF-8 held characters the code page lacks.
bool ReadQuoted(std::string_view text, std::size_t& pos, std::string& out, bool* lossless)
{
    if (pos >= text.size() || text[pos] != '"') return false;
    ++pos;
    std::string utf8;
    std::string result;
    auto flush = [&]() {
        bool ok = true;
        result += Utf8ToCp1252(utf8, &ok);
        if (!ok) *lossless = false;
        utf8.clear();
    };
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '"') {
            ++pos;
            flush();
            out = std::move(result);
            return true;
        }
        if (c == '\\') {
            if (pos + 1 >= text.size()) return false;
            const char next = text[pos + 1];
            if (next == 'x' && pos + 3 < text.size() && HexDigit(text[pos + 2]) >= 0 &&
                HexDigit(text[pos + 3]) >= 0) {
                flush();
                result += static_cast<char>(HexDigit(text[pos + 2]) * 16 + HexDigit(text[pos + 3]));
                pos += 4;
                continue;
            }
            utf8 += next;
            pos += 2;
            continue;
        }
        utf8 += c;
        ++pos;
    }
    return false;  // no closing quote: a cut-off line
}

bool ReadHexList(std::string_view text, std::string& out)
{
    out.clear();
    std::size_t pos = 0;
    auto skipBlanks = [&]() {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    };
    skipBlanks();
    if (pos == text.size()) return true;  // no bytes
    while (true) {
        skipBlanks();
        int value = 0;
        int digits = 0;
        while (pos < text.size() && HexDigit(text[pos]) >= 0 && digits < 2) {
            value = value * 16 + HexDigit(text[pos]);
            ++pos;
            ++digits;
        }
        if (digits == 0) return false;
        out += static_cast<char>(value);
        skipBlanks();
        if (pos == text.size()) return true;
        if (text[pos] != ',') return false;
        ++pos;
    }
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool ParseValueData(std::string_view text, RegistryValue& value, bool* lossless)
{
    text = TrimBlanks(text);
    if (!text.empty() && text[0] == '"') {
        std::size_t pos = 0;
        std::string data;
        if (!ReadQuoted(text, pos, data, lossless)) return false;
        if (!TrimBlanks(text.substr(pos)).empty()) return false;
        value.type = kRegSz;
        value.data = std::move(data);
        value.data += '\0';
        return true;
    }
    if (text.size() > 6 && EqualNoCase(text.substr(0, 6), "dword:")) {
        const std::string_view digits = text.substr(6);
        if (digits.empty() || digits.size() > 8) return false;
        std::uint32_t number = 0;
        for (char c : digits) {
            const int d = HexDigit(c);
            if (d < 0) return false;
            number = number * 16u + static_cast<std::uint32_t>(d);
        }
        value.type = kRegDword;
        value.data.assign(4, '\0');
        for (int i = 0; i < 4; ++i) value.data[i] = static_cast<char>((number >> (8 * i)) & 0xFFu);
        return true;
    }
    if (text.size() >= 4 && EqualNoCase(text.substr(0, 4), "hex:")) {
        value.type = kRegBinary;
        return ReadHexList(text.substr(4), value.data);
    }
    if (text.size() >= 4 && EqualNoCase(text.substr(0, 4), "hex(")) {
        const std::size_t close = text.find("):");
        if (close == std::string_view::npos || close == 4 || close > 12) return false;
        std::uint32_t type = 0;
        for (char c : text.substr(4, close - 4)) {
            const int d = HexDigit(c);
            if (d < 0) return false;
            type = type * 16u + static_cast<std::uint32_t>(d);
        }
        value.type = type;
        return ReadHexList(text.substr(close + 2), value.data);
    }
    return false;
}

// ---- files ----

bool ReadWholeFile(const std::string& path, std::string& out, bool& exists, struct stat* identity = nullptr)
{
    out.clear();
    exists = false;
    // Without waiting: a pipe in the file's place would hold the open for good; only a file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    exists = true;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > kMaxStoreBytes || ::fcntl(fd, F_SETFL, O_RDONLY) != 0) {
        ::close(fd);
        return false;
    }
    if (identity != nullptr) *identity = info;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > kMaxStoreBytes) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string ParentFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool MakeFolders(const std::string& folder)
{
    if (folder.empty()) return false;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    const std::string parent = ParentFolder(folder);
    if (parent != folder && !MakeFolders(parent)) return false;
    return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Writes data to a new file named prefix + random suffix, synced; the new name, or empty on failure. The
// name appears only once the file is complete.
std::string WriteNewFile(const std::string& prefix, std::string_view data, unsigned mode = 0600)
{
    AtomicFile file;
    if (!file.Open(prefix)) return {};
    if (!WriteAll(file.Descriptor(), data)) return {};
    return file.CommitUnderNewName(prefix, mode);
}

std::mutex g_troubleMutex;
std::function<void(const StoreTrouble&)> g_troubleHandler;
bool g_told[2] = {false, false};
// The lock was held beyond the wait once: from then on a change tries it once and goes on without it.
std::atomic<bool> g_lockGivenUp{false};

void Tell(StoreTrouble::Kind kind, const std::string& path, int error)
{
    std::function<void(const StoreTrouble&)> handler;
    {
        const std::lock_guard<std::mutex> guard(g_troubleMutex);
        if (g_told[kind]) return;
        g_told[kind] = true;
        handler = g_troubleHandler;
    }
    std::fprintf(stderr, "%s: %s\n", path.c_str(),
                 kind == StoreTrouble::kLocked ? "locked by another process; the settings are kept in memory"
                                               : std::strerror(error));
    if (handler) handler(StoreTrouble{kind, path, error});
}

// What shows that the store was put in place anew: every write renames a new file over it.
struct StoreStamp {
    ino_t inode = 0;
    std::int64_t changed = 0;

    static StoreStamp Of(const std::string& path)
    {
        StoreStamp stamp;
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            stamp.inode = info.st_ino;
            stamp.changed =
                static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
        }
        return stamp;
    }
    bool operator==(const StoreStamp&) const = default;
};

// An exclusive advisory lock on path + ".lock" for the life of the object. flock locks belong to the open
// file, so two threads of one process exclude each other as two processes do.
class StoreLock {
    // A transaction holds the lock for milliseconds, or for its writes to reach the disk: on a busy disk
    // that took over a second, and a change given up then was lost. One held for two seconds while the store
    // stays as it was belongs to a process that hangs (and delays only the first change of a run). Another
    // instance that writes change after change frees the lock only for moments, which a wait that looks
    // every 50 ms can miss for seconds on a busy machine: each store it puts in place shows that it works,
    // and the two seconds start again, up to half a minute in all.
    static constexpr int kLockAttempts = 40;
    static constexpr int kLockAttemptsWhileWritten = 600;
    static constexpr long kLockPauseNs = 50'000'000;  // with the attempts: two seconds

public:
    explicit StoreLock(const std::string& storePath)
    {
        const std::string lockPath = storePath + ".lock";
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        // An instance that hangs holding the lock must not hold this one too: after a while the change is
        // given up, and said so; later changes do not wait again.
        const int attempts = g_lockGivenUp.load() ? 0 : kLockAttempts;
        StoreStamp seen = StoreStamp::Of(storePath);
        int sinceWritten = 0;
        for (int attempt = 0; ::flock(m_fd, LOCK_EX | LOCK_NB) != 0; ++attempt, ++sinceWritten) {
            const int error = errno;
            if (attempts > 0 && attempt < kLockAttemptsWhileWritten) {
                const StoreStamp now = StoreStamp::Of(storePath);
                if (!(now == seen)) {
                    seen = now;
                    sinceWritten = 0;
                }
            }
            if ((error != EWOULDBLOCK && error != EINTR) || sinceWritten >= attempts) {
                m_error = error;
                m_held = error == EWOULDBLOCK;
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            const struct timespec pause {
                0, kLockPauseNs
            };
            ::nanosleep(&pause, nullptr);
        }
    }
    ~StoreLock()
    {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool IsLocked() const { return m_fd >= 0; }
    // Not locked because another process holds the lock (else: errno of the failure).
    bool HeldElsewhere() const { return m_held; }
    int Error() const { return m_error; }

private:
    int m_fd = -1;
    bool m_held = false;
    int m_error = 0;
};

// ---- the store as last read ----

// What tells one file from another: every write puts a new file in place, so a change of any of these
// means the store must be read again.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;

    static FileIdentity Of(const struct stat& info)
    {
        FileIdentity id;
        id.exists = true;
        id.device = info.st_dev;
        id.inode = info.st_ino;
        id.size = info.st_size;
        id.modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        id.changed = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
        return id;
    }
    bool operator==(const FileIdentity&) const = default;
};

struct StoreContents {
    std::string path;
    FileIdentity identity;
    RegistryTree tree;
    std::string text;          // the tree as it would be written
    bool clean = true;         // every line was read
    std::string damagedBytes;  // the file as read, when it was not clean
};

std::mutex g_lastReadMutex;
std::shared_ptr<const StoreContents> g_lastRead;

// The store's contents: those read last while the file on disk is still the same, else read now. Null
// when the file exists but cannot be read.
std::shared_ptr<const StoreContents> ReadStore(const std::string& path)
{
    struct stat info {};
    FileIdentity now;
    if (::stat(path.c_str(), &info) == 0) now = FileIdentity::Of(info);
    {
        const std::lock_guard<std::mutex> guard(g_lastReadMutex);
        if (g_lastRead && g_lastRead->path == path && g_lastRead->identity == now) return g_lastRead;
    }
    auto contents = std::make_shared<StoreContents>();
    contents->path = path;
    std::string bytes;
    bool exists = false;
    if (!ReadWholeFile(path, bytes, exists, &info)) return nullptr;
    if (exists) contents->identity = FileIdentity::Of(info);
    contents->clean = contents->tree.Parse(bytes);
    if (!contents->clean) contents->damagedBytes = std::move(bytes);
    contents->text = contents->tree.Serialize();
    const std::lock_guard<std::mutex> guard(g_lastReadMutex);
    g_lastRead = contents;
    return contents;
}

// After a write: the tree just written is what the file now holds.
void RememberWritten(const std::string& path, RegistryTree&& tree, std::string&& text)
{
    auto contents = std::make_shared<StoreContents>();
    contents->path = path;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return;
    contents->identity = FileIdentity::Of(info);
    contents->tree = std::move(tree);
    contents->text = std::move(text);
    const std::lock_guard<std::mutex> guard(g_lastReadMutex);
    g_lastRead = std::move(contents);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

const char* RegistryRootName(RegistryRoot root)
{
    return root == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

bool IsWritableRegistryRoot(RegistryRoot root) { return root == RegistryRoot::CurrentUser; }

std::string RegistryKeyPath(RegistryRoot root, std::string_view path)
{
    std::string out = RegistryRootName(root);
    for (std::string_view part : SplitPath(path)) {
        out += '\\';
        out.append(part);
    }
    return out;
}

bool ReadFileBytes(const std::string& path, std::string& bytes, bool* exists)
{
    bool found = false;
    const bool ok = ReadWholeFile(path, bytes, found);
    if (exists != nullptr) *exists = found;
    return ok;
}

bool ReplaceFileAtomically(const std::string& path, std::string_view data, unsigned mode)
{
    // The refusal's errno outlives the clean-up of the unfinished file.
    int error = 0;
    const bool replaced = [&] {
        // A link (a dotfile manager's) stays a link: the file it names is replaced, and a file keeps the
        // permissions it has.
        std::string target = path;
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            if (char* resolved = ::realpath(path.c_str(), nullptr)) {
                target = resolved;
                std::free(resolved);
            }
        }
        if (!MakeFolders(ParentFolder(target))) {
            error = errno;
            return false;
        }
        if (::stat(target.c_str(), &info) == 0) mode = info.st_mode & 07777;
        AtomicFile file;
        const bool done = file.Open(target) && WriteAll(file.Descriptor(), data) && file.Commit(mode);
        if (!done) error = errno;
        return done;
    }();
    if (!replaced) errno = error;
    return replaced;
}

// ---- RegistryTree ----

RegistryTree::Key* RegistryTree::Walk(std::string_view normalized, bool create)
{
    Key* key = &m_top;
    for (std::string_view part : SplitPath(normalized)) {
        const std::string lower = ToLowerAscii(part);
        auto it = key->children.find(lower);
        if (it == key->children.end()) {
            if (!create) return nullptr;
            it = key->children.emplace(lower, Key{std::string(part), {}, {}, {}}).first;
        }
        key = &it->second;
    }
    return key;
}

RegistryTree::Key* RegistryTree::FindKey(std::string_view keyPath)
{
    const std::string normalized = NormalizeKeyPath(keyPath);
    if (normalized.empty()) return nullptr;
    return Walk(normalized, false);
}

const RegistryTree::Key* RegistryTree::FindKey(std::string_view keyPath) const
{
    return const_cast<RegistryTree*>(this)->FindKey(keyPath);
}

bool RegistryTree::KeyExists(std::string_view keyPath) const
{
    const std::string normalized = NormalizeKeyPath(keyPath);
    if (normalized.empty()) return false;
    return IsRootOnly(normalized) || FindKey(normalized) != nullptr;
}

bool RegistryTree::CreateKey(std::string_view keyPath)
{
    const std::string normalized = NormalizeKeyPath(keyPath);
    if (normalized.empty()) return false;
    // Every key above exists too, the root included (it may hold values of its own).
    return Walk(normalized, true) != nullptr;
}

bool RegistryTree::DeleteKey(std::string_view keyPath)
{
    const std::string normalized = NormalizeKeyPath(keyPath);
    if (normalized.empty() || IsRootOnly(normalized)) return false;
    const std::size_t last = normalized.rfind('\\');
    Key* parent = Walk(std::string_view(normalized).substr(0, last), false);
    if (parent == nullptr) return false;
    return parent->children.erase(ToLowerAscii(std::string_view(normalized).substr(last + 1))) != 0;
}

const RegistryValue* RegistryTree::FindValue(std::string_view keyPath, std::string_view name) const
{
    const Key* key = FindKey(keyPath);
    if (key == nullptr) return nullptr;
    const auto it = key->valueIndex.find(ToLowerAscii(name));
    return it == key->valueIndex.end() ? nullptr : &key->values[it->second];
}

std::vector<RegistryValue> RegistryTree::Values(std::string_view keyPath) const
{
    const Key* key = FindKey(keyPath);
    return key == nullptr ? std::vector<RegistryValue>{} : key->values;
}

std::vector<std::string> RegistryTree::SubKeyNames(std::string_view keyPath) const
{
    std::vector<std::string> names;
    const Key* key = FindKey(keyPath);
    if (key == nullptr) return names;
    for (const auto& [lower, child] : key->children) names.push_back(child.name);
    return names;
}

bool RegistryTree::SetValue(std::string_view keyPath, std::string_view name, std::uint32_t type,
                            std::string_view data)
{
    const std::string normalized = NormalizeKeyPath(keyPath);
    if (normalized.empty()) return false;
    SetValueIn(*Walk(normalized, true), name, type, data);
    return true;
}

void RegistryTree::SetValueIn(Key& key, std::string_view name, std::uint32_t type, std::string_view data)
{
    const auto [it, added] = key.valueIndex.emplace(ToLowerAscii(name), key.values.size());
    if (added) {
        key.values.push_back(RegistryValue{std::string(name), type, std::string(data)});
    } else {
        RegistryValue& value = key.values[it->second];
        value.type = type;
        value.data.assign(data);
    }
}

bool RegistryTree::DeleteValue(std::string_view keyPath, std::string_view name)
{
    Key* key = FindKey(keyPath);
    if (key == nullptr) return false;
    const auto it = key->valueIndex.find(ToLowerAscii(name));
    if (it == key->valueIndex.end()) return false;
    const std::size_t place = it->second;
    key->values.erase(key->values.begin() + static_cast<std::ptrdiff_t>(place));
    key->valueIndex.erase(it);
    for (auto& [lower, index] : key->valueIndex) {
        if (index > place) --index;
    }
    return true;
}

std::size_t RegistryTree::KeyCount() const
{
    std::size_t count = 0;
    std::vector<const Key*> open{&m_top};
    while (!open.empty()) {
        const Key* key = open.back();
        open.pop_back();
        for (const auto& [lower, child] : key->children) {
            ++count;
            open.push_back(&child);
        }
    }
    return count;
}

bool RegistryTree::Parse(std::string_view text)
{
    Clear();
    bool clean = true;
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    // Physical lines; a last line without its line end was cut short.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            if (!TrimBlanks(text.substr(start)).empty()) clean = false;
            break;
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }

    bool headerSeen = false;
    Key* currentKey =
        nullptr;  // values are skipped without one (no key, or a key line that was not readable)
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = TrimBlanks(lines[i]);
        if (line.empty() || line[0] == ';') continue;
        if (!headerSeen) {
            headerSeen = true;
            if (line == "REGEDIT4" || line == "Windows Registry Editor Version 5.00") continue;
            clean = false;  // not the header: read on, but keep a copy before replacing the file
        }
        if (line[0] == '[') {
            const std::size_t close = line.rfind(']');
            currentKey = nullptr;
            if (close == std::string_view::npos || close < 2 || line[1] == '-' ||
                !TrimBlanks(line.substr(close + 1)).empty()) {
                clean = false;
                continue;
            }
            bool lossless = true;
            const std::string path = Utf8ToCp1252(line.substr(1, close - 1), &lossless);
            const std::string normalized = NormalizeKeyPath(path);
            if (!lossless || normalized.empty()) {
                clean = false;
                continue;
            }
            currentKey = Walk(normalized, true);
            continue;
        }
        // A value line; hex data may continue over lines ending with a backslash.
        std::string logical(line);
        while (!logical.empty() && logical.back() == '\\' && logical.find("=hex") != std::string::npos &&
               i + 1 < lines.size()) {
            logical.pop_back();
            logical.append(TrimBlanks(lines[++i]));
        }
        bool lossless = true;
        RegistryValue value;
        std::size_t pos = 0;
        if (logical[0] == '@') {
            pos = 1;
        } else if (!ReadQuoted(logical, pos, value.name, &lossless)) {
            clean = false;
            continue;
        }
        while (pos < logical.size() && (logical[pos] == ' ' || logical[pos] == '\t')) ++pos;
        if (pos >= logical.size() || logical[pos] != '=' ||
            !ParseValueData(std::string_view(logical).substr(pos + 1), value, &lossless) ||
            currentKey == nullptr) {
            clean = false;
            continue;
        }
        if (!lossless) clean = false;
        SetValueIn(*currentKey, value.name, value.type, value.data);
    }
    return clean;
}

std::string RegistryTree::Serialize() const
{
    // A key is written when it holds values or nothing is below it (an empty key of its own); a key that
    // only leads to others comes back from their lines. Depth first, names in order without case.
    std::string out = "REGEDIT4\n";
    std::string path;
    struct Step {
        const Key* key;
        std::size_t pathLength;  // the path's length above this key
    };
    std::vector<Step> open;
    for (auto it = m_top.children.rbegin(); it != m_top.children.rend(); ++it)
        open.push_back({&it->second, 0});
    while (!open.empty()) {
        const Step step = open.back();
        open.pop_back();
        path.resize(step.pathLength);
        if (!path.empty()) path += '\\';
        path += step.key->name;
        const bool root = step.pathLength == 0;
        if (!step.key->values.empty() || (step.key->children.empty() && !root)) {
            out += "\n[";
            out += Cp1252ToUtf8(path);
            out += "]\n";
            for (const RegistryValue& value : step.key->values) AppendValue(out, value);
        }
        for (auto it = step.key->children.rbegin(); it != step.key->children.rend(); ++it)
            open.push_back({&it->second, path.size()});
    }
    return out;
}

// ---- RegistryStore ----

void SetStoreTroubleHandler(std::function<void(const StoreTrouble&)> handler)
{
    const std::lock_guard<std::mutex> guard(g_troubleMutex);
    g_troubleHandler = std::move(handler);
}

void ResetStoreTroubles()
{
    const std::lock_guard<std::mutex> guard(g_troubleMutex);
    g_told[0] = g_told[1] = false;
    g_lockGivenUp.store(false);
}

std::string RegistryStore::DefaultPath()
{
    const std::string config = XdgConfigHome();
    if (config.empty()) return {};
    return config + "/Tovrin/registry.reg";
}

bool RegistryStore::Load(RegistryTree& tree) const
{
    tree.Clear();
    if (m_path.empty()) return false;
    const std::shared_ptr<const StoreContents> contents = ReadStore(m_path);
    if (!contents) return false;
    tree = contents->tree;
    return true;
}

bool RegistryStore::Update(const std::function<bool(RegistryTree& tree)>& edit) const
{
    if (m_path.empty()) return false;
    const std::string folder = ParentFolder(m_path);
    if (!MakeFolders(folder)) {
        Tell(StoreTrouble::kNotKept, folder, errno != 0 ? errno : ENOTDIR);
        return false;
    }
    StoreLock lock(m_path);
    if (!lock.IsLocked()) {
        if (lock.HeldElsewhere()) {
            g_lockGivenUp.store(true);
            Tell(StoreTrouble::kLocked, m_path + ".lock", lock.Error());
        } else {
            Tell(StoreTrouble::kNotKept, folder, lock.Error());
        }
        return false;
    }

    errno = 0;
    const std::shared_ptr<const StoreContents> contents = ReadStore(m_path);
    if (!contents) {
        Tell(StoreTrouble::kNotKept, m_path, errno != 0 ? errno : EIO);
        return false;
    }
    RegistryTree tree = contents->tree;
    const bool edited = edit(tree);
    std::string after = tree.Serialize();
    if (after == contents->text) return edited;

    if (!contents->clean && contents->identity.exists) {
        // What could not be read is kept beside the store before the file is replaced.
        if (WriteNewFile(m_path + ".damaged-", contents->damagedBytes).empty()) {
            Tell(StoreTrouble::kNotKept, folder, errno != 0 ? errno : EIO);
            return false;
        }
    }
    errno = 0;
    if (!ReplaceFileAtomically(m_path, after)) {
        Tell(StoreTrouble::kNotKept, m_path, errno != 0 ? errno : EIO);
        return false;
    }
    RememberWritten(m_path, std::move(tree), std::move(after));
    return edited;
}

namespace {

// The value as the store holds it now, or null.
const RegistryValue* FindStored(const std::string& path, std::shared_ptr<const StoreContents>& contents,
                                RegistryRoot root, std::string_view keyPath, std::string_view name)
{
    if (path.empty()) return nullptr;
    contents = ReadStore(path);
    return contents ? contents->tree.FindValue(RegistryKeyPath(root, keyPath), name) : nullptr;
}

}  // namespace

bool RegistryStore::GetDword(RegistryRoot root, std::string_view path, std::string_view name,
                             std::uint32_t& value) const
{
    std::shared_ptr<const StoreContents> contents;
    const RegistryValue* found = FindStored(m_path, contents, root, path, name);
    if (found == nullptr || found->type != kRegDword) return false;
    value = 0;
    for (std::size_t i = 0; i < 4 && i < found->data.size(); ++i) {
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(found->data[i])) << (8 * i);
    }
    return true;
}

bool RegistryStore::GetText(RegistryRoot root, std::string_view path, std::string_view name,
                            std::string& value) const
{
    std::shared_ptr<const StoreContents> contents;
    const RegistryValue* found = FindStored(m_path, contents, root, path, name);
    if (found == nullptr || (found->type != kRegSz && found->type != kRegExpandSz)) return false;
    value = found->data.substr(0, found->data.find('\0'));
    return true;
}

bool RegistryStore::GetBinary(RegistryRoot root, std::string_view path, std::string_view name,
                              std::string& value) const
{
    std::shared_ptr<const StoreContents> contents;
    const RegistryValue* found = FindStored(m_path, contents, root, path, name);
    if (found == nullptr) return false;
    value = found->data;
    return true;
}

bool RegistryStore::SetDword(RegistryRoot root, std::string_view path, std::string_view name,
                             std::uint32_t value) const
{
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
    if (!IsWritableRegistryRoot(root)) return false;
    return Update([&](RegistryTree& tree) {
        return tree.SetValue(RegistryKeyPath(root, path), name, kRegDword, data);
    });
}

bool RegistryStore::SetText(RegistryRoot root, std::string_view path, std::string_view name,
                            std::string_view text) const
{
    if (!IsWritableRegistryRoot(root)) return false;
    std::string data(text);
    data += '\0';
    return Update(
        [&](RegistryTree& tree) { return tree.SetValue(RegistryKeyPath(root, path), name, kRegSz, data); });
}

bool RegistryStore::SetBinary(RegistryRoot root, std::string_view path, std::string_view name,
                              std::string_view bytes) const
{
    if (!IsWritableRegistryRoot(root)) return false;
    return Update([&](RegistryTree& tree) {
        return tree.SetValue(RegistryKeyPath(root, path), name, kRegBinary, bytes);
    });
}

bool RegistryStore::DeleteValue(RegistryRoot root, std::string_view path, std::string_view name) const
{
    if (!IsWritableRegistryRoot(root)) return false;
    return Update([&](RegistryTree& tree) { return tree.DeleteValue(RegistryKeyPath(root, path), name); });
}

bool RegistryStore::DeleteKey(RegistryRoot root, std::string_view path) const
{
    if (!IsWritableRegistryRoot(root)) return false;
    return Update([&](RegistryTree& tree) { return tree.DeleteKey(RegistryKeyPath(root, path)); });
}

}  // namespace tvr::platform
