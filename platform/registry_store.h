// The program's registry: a per-user store of typed values under keys named by backslash paths, kept in
// one REGEDIT4 text file ($XDG_CONFIG_HOME/Tovrin/registry.reg, ~/.config when the variable is unset).
//
// Every change is one transaction: take an exclusive lock on a lock file beside the store, read what is
// on disk now, apply the change, write the new file (an anonymous one, see platform/atomic_file.h), sync
// it and put it in place of the store. So two running programs merge their changes instead of losing one,
// and a crash leaves either the old or the new file, never half of one.
//
// A damaged file (a line that cannot be read, a last line cut short) is read as far as it is valid. Before
// such a file is replaced, its bytes are kept beside it as registry.reg.damaged-XXXXXX, so a change never
// leaves the user with less than the file held.
//
// Names and text are the program's Windows-1252 bytes; the file itself is UTF-8. Key and value names
// compare without ASCII case; a key keeps the spelling it was created with. Data are binary-safe: text
// that the quoted form cannot carry (control bytes, a missing or embedded terminator) is written in the
// hex(1) form.
//
// Two roots live in the store: the current user's (writable) and the machine's (read here, never written
// by the program).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tvr::platform {

enum class RegistryRoot : std::int32_t {
    CurrentUser = 0,
    LocalMachine = 1,
};

// Value types with the numbers the REGEDIT4 form uses in hex(N).
constexpr std::uint32_t kRegNone = 0;
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;
constexpr std::uint32_t kRegMultiSz = 7;

struct RegistryValue {
    std::string name;  // empty: the key's default value ("@")
    std::uint32_t type = kRegNone;
    std::string data;  // raw bytes; kRegSz text includes its terminating zero
};

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE".
const char* RegistryRootName(RegistryRoot root);
// Only the current user's root is written.
bool IsWritableRegistryRoot(RegistryRoot root);
// Full key path of a path below a root: the root's name, a backslash and the path with leading, trailing
// and doubled backslashes removed ("HKEY_CURRENT_USER" alone for an empty path).
std::string RegistryKeyPath(RegistryRoot root, std::string_view path);

// The contents of one store file in memory: keys by full path (root name first), each with its values in
// the order they were first set. Sub-keys are listed in name order without case.
class RegistryTree {
public:
    // Reads REGEDIT4 text. Lines that cannot be read are skipped; the result is false when any was (or
    // when the header is missing or the last line has no line end), true for a clean file.
    bool Parse(std::string_view text);
    // The REGEDIT4 text of the whole tree (CR LF line ends, UTF-8).
    std::string Serialize() const;
    void Clear() { m_top = Key{}; }

    // A root name alone always exists; a key also exists when only a key below it was listed.
    bool KeyExists(std::string_view keyPath) const;
    // Creates the key and every key above it. False when a name part holds a control byte, the path
    // does not start with a known root name or it is more than 512 parts deep.
    bool CreateKey(std::string_view keyPath);
    // Deletes the key, its values and every key below it. False when it does not exist or is a root.
    bool DeleteKey(std::string_view keyPath);

    // Null when the key or the value is missing.
    const RegistryValue* FindValue(std::string_view keyPath, std::string_view name) const;
    // The key's values in order; empty when the key is missing.
    std::vector<RegistryValue> Values(std::string_view keyPath) const;
    // Names of the keys directly below, as spelled when created.
    std::vector<std::string> SubKeyNames(std::string_view keyPath) const;
    // Creates the key when needed and sets (or replaces) the value; false where CreateKey fails.
    bool SetValue(std::string_view keyPath, std::string_view name, std::uint32_t type, std::string_view data);
    bool DeleteValue(std::string_view keyPath, std::string_view name);

    std::size_t KeyCount() const;

private:
    // One key: a name part, its values and the keys below it. A key path is a walk from a root, so a deep
    // key costs its length and not the sum of all its prefixes.
    struct Key {
        std::string name;  // this part as first spelled
        std::vector<RegistryValue> values;
        std::map<std::string, std::size_t> valueIndex;  // lower-case value name -> place in values
        std::map<std::string, Key> children;            // by lower-case name
    };
    Key* FindKey(std::string_view keyPath);
    const Key* FindKey(std::string_view keyPath) const;
    // The key of a normalized path, made with every key above it when create is true.
    Key* Walk(std::string_view normalized, bool create);
    static void SetValueIn(Key& key, std::string_view name, std::uint32_t type, std::string_view data);

    Key m_top;  // holds the roots
};

// The store file with its lock. Cheap to make; what was read last is kept for the whole process and read
// again only when the file on disk is another (every write replaces it by a new file).
class RegistryStore {
public:
    // $XDG_CONFIG_HOME/Tovrin/registry.reg (an unset, empty or relative variable means $HOME/.config).
    static std::string DefaultPath();

    RegistryStore() : RegistryStore(DefaultPath()) {}
    explicit RegistryStore(std::string path) : m_path(std::move(path)) {}

    const std::string& Path() const { return m_path; }

    // Reads the file into tree. A missing file is an empty tree. False when the file exists but cannot be
    // read (the tree is then empty); a damaged file is read as far as it is valid and gives true.
    bool Load(RegistryTree& tree) const;

    // One transaction: lock, read, edit(tree), write back when edit returned true and changed anything.
    // False when the store could not be locked, read or written (nothing changed then) or edit returned
    // false (edits it made before are still written, so a partly applied change is kept as far as it went).
    bool Update(const std::function<bool(RegistryTree& tree)>& edit) const;

    // ---- typed values; each reads or changes the file at once ----
    bool GetDword(RegistryRoot root, std::string_view path, std::string_view name,
                  std::uint32_t& value) const;
    // Text up to its first zero byte (kRegSz or kRegExpandSz).
    bool GetText(RegistryRoot root, std::string_view path, std::string_view name, std::string& value) const;
    // The raw bytes of a value of any type.
    bool GetBinary(RegistryRoot root, std::string_view path, std::string_view name, std::string& value) const;
    // The writers refuse the machine root.
    bool SetDword(RegistryRoot root, std::string_view path, std::string_view name, std::uint32_t value) const;
    bool SetText(RegistryRoot root, std::string_view path, std::string_view name,
                 std::string_view text) const;
    bool SetBinary(RegistryRoot root, std::string_view path, std::string_view name,
                   std::string_view bytes) const;
    bool DeleteValue(RegistryRoot root, std::string_view path, std::string_view name) const;
    // Deletes a key below the root with everything under it; never the root itself.
    bool DeleteKey(RegistryRoot root, std::string_view path) const;

private:
    std::string m_path;
};

// ---- what the system would not do with the store ----

// A change the store could not keep. Told once per run of the program for each kind: the store then goes
// on in memory (the program keeps its options for the rest of the run), and a change that follows is
// tried again without waiting.
struct StoreTrouble {
    enum Kind {
        kNotKept,  // the file or its folder could not be made or written (error: errno)
        kLocked,   // another process held the lock beyond the wait; later changes do not wait for it
    };
    Kind kind = kNotKept;
    std::string path;  // the file or folder that refused, in the file system's form
    int error = 0;     // errno of the refusal
};
// The handler hears each kind once per run, on the thread of the change that met it (empty: none).
void SetStoreTroubleHandler(std::function<void(const StoreTrouble&)> handler);
// Forgets what was told and that the lock was given up (tests).
void ResetStoreTroubles();

// ---- file helpers of the platform layer (paths in the file system's UTF-8 form) ----

// Reads a whole regular file (at most 256 MiB). A missing file gives true with *exists false and no bytes.
bool ReadFileBytes(const std::string& path, std::string& bytes, bool* exists = nullptr);
// Replaces the file with data through an AtomicFile (the data in full and synced before the old file
// goes); missing folders are made (0700). False when anything failed (the old file then stays as it was).
bool ReplaceFileAtomically(const std::string& path, std::string_view data, unsigned mode = 0600);

}  // namespace tvr::platform
