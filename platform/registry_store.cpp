#include "platform/registry_store.h"

#include "platform/atomic_file.h"
#include "platform/desktop_file_types.h"
#include "platform/text_codec.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvr::platform {

namespace {

// A store this large is not ours; it is neither read nor replaced.
constexpr std::size_t kMaxStoreBytes = 256u * 1024u * 1024u;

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
    if (parts.empty()) return {};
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

bool ReadWholeFile(const std::string& path, std::string& out, bool& exists)
{
    out.clear();
    exists = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT;
    exists = true;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > kMaxStoreBytes) {
        ::close(fd);
        return false;
    }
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

std::string FolderOf(const std::string& path)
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
    const std::string parent = FolderOf(folder);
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

// An exclusive advisory lock on path + ".lock" for the life of the object. flock locks belong to the open
// file, so two threads of one process exclude each other as two processes do.
class StoreLock {
public:
    explicit StoreLock(const std::string& storePath)
    {
        const std::string lockPath = storePath + ".lock";
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) return;
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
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

private:
    int m_fd = -1;
};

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
    if (!MakeFolders(FolderOf(path))) return false;
    AtomicFile file;
    return file.Open(path) && WriteAll(file.Descriptor(), data) && file.Commit(mode);
}

// ---- RegistryTree ----

RegistryTree::Key* RegistryTree::FindKey(std::string_view keyPath)
{
    const std::string normalized = NormalizeKeyPath(keyPath);
    if (normalized.empty()) return nullptr;
    const auto it = m_keys.find(ToLowerAscii(normalized));
    return it == m_keys.end() ? nullptr : &it->second;
}

const RegistryTree::Key* RegistryTree::FindKey(std::string_view keyPath) const
{
    return const_cast<RegistryTree*>(this)->FindKey(keyPath);
}

bool RegistryTree::KeyExists(std::string_view keyPath) const
{
    const std::string normalized = NormalizeKeyPath(keyPath);
    if (normalized.empty()) return false;
    return IsRootOnly(normalized) || m_keys.count(ToLowerAscii(normalized)) != 0;
}

bool RegistryTree::CreateKey(std::string_view keyPath)
{
    const std::string normalized = NormalizeKeyPath(keyPath);
    if (normalized.empty()) return false;
    // Every key above exists too, the root included (it may hold values of its own).
    std::size_t pos = 0;
    while (true) {
        pos = normalized.find('\\', pos);
        const std::string prefix = normalized.substr(0, pos);
        const std::string lower = ToLowerAscii(prefix);
        if (m_keys.count(lower) == 0) m_keys.emplace(lower, Key{prefix, {}});
        if (pos == std::string::npos) break;
        ++pos;
    }
    return true;
}

bool RegistryTree::DeleteKey(std::string_view keyPath)
{
    const std::string normalized = NormalizeKeyPath(keyPath);
    if (normalized.empty() || IsRootOnly(normalized)) return false;
    const std::string lower = ToLowerAscii(normalized);
    const auto it = m_keys.find(lower);
    if (it == m_keys.end()) return false;
    m_keys.erase(it);
    const std::string below = lower + '\\';
    auto child = m_keys.lower_bound(below);
    while (child != m_keys.end() && child->first.compare(0, below.size(), below) == 0) {
        child = m_keys.erase(child);
    }
    return true;
}

const RegistryValue* RegistryTree::FindValue(std::string_view keyPath, std::string_view name) const
{
    const Key* key = FindKey(keyPath);
    if (key == nullptr) return nullptr;
    for (const RegistryValue& value : key->values) {
        if (EqualNoCase(value.name, name)) return &value;
    }
    return nullptr;
}

std::vector<RegistryValue> RegistryTree::Values(std::string_view keyPath) const
{
    const Key* key = FindKey(keyPath);
    return key == nullptr ? std::vector<RegistryValue>{} : key->values;
}

std::vector<std::string> RegistryTree::SubKeyNames(std::string_view keyPath) const
{
    std::vector<std::string> names;
    const std::string normalized = NormalizeKeyPath(keyPath);
    if (normalized.empty()) return names;
    const std::string below = ToLowerAscii(normalized) + '\\';
    for (auto it = m_keys.lower_bound(below); it != m_keys.end(); ++it) {
        if (it->first.compare(0, below.size(), below) != 0) break;
        if (it->first.find('\\', below.size()) != std::string::npos) continue;
        names.push_back(it->second.path.substr(below.size()));
    }
    return names;
}

bool RegistryTree::SetValue(std::string_view keyPath, std::string_view name, std::uint32_t type,
                            std::string_view data)
{
    if (!CreateKey(keyPath)) return false;
    Key* key = FindKey(keyPath);
    if (key == nullptr) return false;
    for (RegistryValue& value : key->values) {
        if (EqualNoCase(value.name, name)) {
            value.type = type;
            value.data.assign(data);
            return true;
        }
    }
    key->values.push_back(RegistryValue{std::string(name), type, std::string(data)});
    return true;
}

bool RegistryTree::DeleteValue(std::string_view keyPath, std::string_view name)
{
    Key* key = FindKey(keyPath);
    if (key == nullptr) return false;
    for (auto it = key->values.begin(); it != key->values.end(); ++it) {
        if (EqualNoCase(it->name, name)) {
            key->values.erase(it);
            return true;
        }
    }
    return false;
}

bool RegistryTree::Parse(std::string_view text)
{
    m_keys.clear();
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
    std::string currentKey;  // empty: values are skipped (no key, or a key line that was not readable)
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
            currentKey.clear();
            if (close == std::string_view::npos || close < 2 || line[1] == '-' ||
                !TrimBlanks(line.substr(close + 1)).empty()) {
                clean = false;
                continue;
            }
            bool lossless = true;
            const std::string path = Utf8ToCp1252(line.substr(1, close - 1), &lossless);
            const std::string normalized = NormalizeKeyPath(path);
            if (!lossless || normalized.empty() || !CreateKey(normalized)) {
                clean = false;
                continue;
            }
            currentKey = normalized;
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
            currentKey.empty()) {
            clean = false;
            continue;
        }
        if (!lossless) clean = false;
        SetValue(currentKey, value.name, value.type, value.data);
    }
    return clean;
}

std::string RegistryTree::Serialize() const
{
    std::string out = "REGEDIT4\n";
    for (const auto& [lower, key] : m_keys) {
        if (key.values.empty() && IsRootOnly(key.path)) continue;  // roots always exist
        out += "\n[";
        out += Cp1252ToUtf8(key.path);
        out += "]\n";
        for (const RegistryValue& value : key.values) AppendValue(out, value);
    }
    return out;
}

// ---- RegistryStore ----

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
    std::string bytes;
    bool exists = false;
    if (!ReadWholeFile(m_path, bytes, exists)) return false;
    tree.Parse(bytes);
    return true;
}

bool RegistryStore::Update(const std::function<bool(RegistryTree& tree)>& edit) const
{
    if (m_path.empty() || !MakeFolders(FolderOf(m_path))) return false;
    StoreLock lock(m_path);
    if (!lock.IsLocked()) return false;

    std::string bytes;
    bool exists = false;
    if (!ReadWholeFile(m_path, bytes, exists)) return false;
    RegistryTree tree;
    const bool clean = tree.Parse(bytes);
    const std::string before = tree.Serialize();
    const bool edited = edit(tree);
    const std::string after = tree.Serialize();
    if (after == before) return edited;

    if (!clean && exists) {
        // What could not be read is kept beside the store before the file is replaced.
        if (WriteNewFile(m_path + ".damaged-", bytes).empty()) return false;
    }
    return ReplaceFileAtomically(m_path, after) && edited;
}

bool RegistryStore::GetDword(RegistryRoot root, std::string_view path, std::string_view name,
                             std::uint32_t& value) const
{
    RegistryTree tree;
    if (!Load(tree)) return false;
    const RegistryValue* found = tree.FindValue(RegistryKeyPath(root, path), name);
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
    RegistryTree tree;
    if (!Load(tree)) return false;
    const RegistryValue* found = tree.FindValue(RegistryKeyPath(root, path), name);
    if (found == nullptr || (found->type != kRegSz && found->type != kRegExpandSz)) return false;
    value = found->data.substr(0, found->data.find('\0'));
    return true;
}

bool RegistryStore::GetBinary(RegistryRoot root, std::string_view path, std::string_view name,
                              std::string& value) const
{
    RegistryTree tree;
    if (!Load(tree)) return false;
    const RegistryValue* found = tree.FindValue(RegistryKeyPath(root, path), name);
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
