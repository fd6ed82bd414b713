#include "foundation/file.h"

#include "foundation/logical_line.h"
#include "platform/text_codec.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kMaxBufferSize = 0xFFFFFFFEu;

// ---- little-endian coding, byte by byte ----

template <typename U>
U DecodeLE(const std::uint8_t* bytes)
{
    U value = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) value |= static_cast<U>(static_cast<U>(bytes[i]) << (8 * i));
    return value;
}

template <typename U>
void EncodeLE(U value, std::uint8_t* bytes)
{
    for (std::size_t i = 0; i < sizeof(U); ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

template <typename T>
void SwapBytesInPlace(T* items, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        auto* bytes = reinterpret_cast<std::uint8_t*>(items + i);
        std::reverse(bytes, bytes + sizeof(T));
    }
}

std::string SystemDirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string SystemBaseNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- wildcard search of the last path component ----

bool HasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// '*' any run of characters, '?' exactly one; everything else literally, without ASCII case.
bool MatchWildcard(std::string_view pattern, std::string_view name)
{
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// The first file-system entry that the path names (wildcards allowed in the last component).
bool FindFirstMatch(const CTVRString& path, struct stat& st)
{
    const std::string system = tvr::foundation::ToSystemPath(path);
    if (system.empty()) return false;
    const std::string base = SystemBaseNameOf(system);
    if (!HasWildcard(base)) return stat(system.c_str(), &st) == 0;

    // Matching is done on the program's text, so '?' stands for one character whatever its UTF-8 length.
    std::string pattern = tvr::platform::SystemPathToText(base);
    if (pattern == "*.*") pattern = "*";  // every name, with or without a dot
    const std::string directory = SystemDirectoryOf(system);
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        const std::string programName = tvr::platform::SystemPathToText(name);
        if (!MatchWildcard(pattern, programName)) continue;
        if (stat((directory + "/" + std::string(name)).c_str(), &st) == 0) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// n bytes from offset `at` of a descriptor, piece after piece until all came: the count read. failed is
// raised when the system refused a read (the count is then short).
std::size_t ReadFully(int fd, void* dest, std::size_t n, std::int64_t at, bool& failed)
{
    auto* out = static_cast<std::uint8_t*>(dest);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got =
            pread(fd, out + done, n - done, static_cast<off_t>(at + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Copies the contents of one open descriptor to another: true when everything arrived.
bool CopyContents(int from, int to)
{
    static constexpr std::size_t kChunk = 1 << 20;
    std::string buffer(kChunk, '\0');
    for (;;) {
        const ssize_t got = read(from, buffer.data(), kChunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        const char* p = buffer.data();
        std::size_t left = static_cast<std::size_t>(got);
        while (left > 0) {
            const ssize_t put = write(to, p, left);
            if (put < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            p += put;
            left -= static_cast<std::size_t>(put);
        }
    }
}

}  // namespace

namespace tvr::foundation {

std::string ToSystemPath(const CTVRString& path)
{
    std::string text(path.View());
    // An embedded NUL would silently shorten the name the system sees.
    if (text.find('\0') != std::string::npos) return std::string();
    // '\\' is a character of a name here, never a separator: the path names exactly the file it says.
    return tvr::platform::TextToSystemPath(text);
}

CTVRString FromSystemPath(std::string_view systemPath)
{
    return CTVRString(tvr::platform::SystemPathToText(systemPath));
}

CTVRString FromStoredPath(const CTVRString& path)
{
    CTVRString out = path;
    out.Replace('\\', '/');
    return out;
}

}  // namespace tvr::foundation

// ---------------------------------------------------------------------------------------------------
// CTVRFile: life cycle

CTVRFile::CTVRFile() = default;

CTVRFile::CTVRFile(std::int32_t mode) : m_mode(mode) {}

CTVRFile::~CTVRFile() { Close(); }

void CTVRFile::Reset(std::int32_t mode)
{
    if (IsAtomic()) DiscardAtomic();
    m_mode = mode;
    m_file = nullptr;
    m_open = false;
    m_openMode = kOpenRead;
    m_name.Empty();
}

std::int32_t CTVRFile::Open(const CTVRString& name, std::int32_t openMode)
{
    // A stream left open by a caller would otherwise leak its file.
    if (m_file != nullptr || IsAtomic()) Close();
    m_systemError = 0;
    static const char* const kModes[] = {"rb", "wb", "a+b", "r+b"};
    static const int kFlags[] = {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC, O_RDWR | O_CREAT | O_APPEND, O_RDWR};
    const std::string system = tvr::foundation::ToSystemPath(name);
    if (name.IsEmpty() || system.empty() || openMode < 0 || openMode > 3) {
        Reset(kModeDisk);
        return -1201;
    }
    // Opened without waiting: a pipe with no writer (or, for writing, no reader) would otherwise hold the
    // program in the open for good. What is read must be a file; a directory never is.
    const int fd = ::open(system.c_str(), kFlags[openMode] | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat st {};
    const bool usable = fd >= 0 && fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode) &&
                        (openMode != kOpenRead || S_ISREG(st.st_mode)) &&
                        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
    std::FILE* file = usable ? fdopen(fd, kModes[openMode]) : nullptr;
    if (file == nullptr) {
        if (fd < 0) NoteSystemError();
        if (fd >= 0) ::close(fd);
        Reset(kModeDisk);
        return -1201;
    }
    if (openMode == kOpenRead) {
        // Read through the window only: the C library's buffer of this stream is never used.
        if (!m_window) m_window = std::make_unique<char[]>(kWindowSize);
        m_windowAt = 0;
        m_windowFill = 0;
        m_windowNext = 0;
        m_afterLongStep = false;
        m_readEof = false;
        m_readFailed = false;
    }
    m_mode = kModeDisk;
    m_file = file;
    m_open = true;
    m_openMode = openMode;
    m_writeError = false;
    m_name = name;
    return 0;
}

std::int32_t CTVRFile::OpenDescriptor(int descriptor, const CTVRString& name)
{
    if (m_file != nullptr || IsAtomic()) Close();
    m_systemError = 0;
    const int flags = descriptor < 0 ? -1 : fcntl(descriptor, F_GETFL);
    const bool writable = flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
    if (!writable || !AdoptForWriting(descriptor, name)) {
        if (writable) NoteSystemError();
        Reset(kModeDisk);
        return -1201;
    }
    return 0;
}

bool CTVRFile::AdoptForWriting(int source, const CTVRString& name)
{
    const int fd = fcntl(source, F_DUPFD_CLOEXEC, 0);
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (file == nullptr) {
        if (fd >= 0) {
            // The cause is the stream's, not the close's.
            const int cause = errno;
            ::close(fd);
            errno = cause;
        }
        return false;
    }
    m_mode = kModeDisk;
    m_file = file;
    m_open = true;
    m_openMode = kOpenWrite;
    m_writeError = false;
    m_name = name;
    return true;
}

std::int32_t CTVRFile::OpenMemoryRead()
{
    if (m_buffer.GetSize() == 0) return -1218;
    m_mode = kModeMemory;
    m_open = true;
    m_openMode = kOpenRead;
    m_buffer.SetPosition(0);
    m_file = nullptr;
    return 0;
}

std::int32_t CTVRFile::OpenMemoryWrite()
{
    m_buffer.Free();
    m_mode = kModeMemory;
    m_open = true;
    m_openMode = kOpenWrite;
    m_file = nullptr;
    return 0;
}

std::int32_t CTVRFile::ReopenMemoryWrite()
{
    m_mode = kModeMemory;
    m_open = true;
    m_openMode = kOpenWrite;
    m_file = nullptr;
    return 0;
}

std::int32_t CTVRFile::Close()
{
    std::int32_t result = 0;
    if (IsAtomic()) {
        // Closing without CommitAtomic abandons the replacement; the target stays as it was.
        DiscardAtomic();
    } else if (m_mode == kModeDisk && m_file != nullptr) {
        if (std::fclose(m_file) != 0) m_writeError = true;
        if (m_writeError && m_openMode != kOpenRead) result = -1200;
        m_file = nullptr;
    }
    Reset(m_mode);
    return result;
}

std::int32_t CTVRFile::OpenAtomic(const CTVRString& name)
{
    if (m_file != nullptr || IsAtomic()) Close();
    m_systemError = 0;
    std::string target = tvr::foundation::ToSystemPath(name);
    if (name.IsEmpty() || target.empty()) {
        Reset(kModeDisk);
        return -1201;
    }
    // Replacing a link by renaming over it would cut the link and leave the file it names stale: write
    // next to the file the link names instead.
    struct stat linkInfo {};
    if (lstat(target.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        if (char* resolved = realpath(target.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    // Renaming over a file needs only the folder's permission, not the file's: a file the user may not
    // write (read-only, or another's in the user's folder) is refused and left as it is.
    if (lstat(target.c_str(), &linkInfo) == 0 && access(target.c_str(), W_OK) != 0) {
        NoteSystemError();
        Reset(kModeDisk);
        return -1201;
    }
    if (!m_atomic.Open(target)) {
        NoteSystemError();
        Reset(kModeDisk);
        return -1201;
    }
    // The stream has a descriptor of its own, so that closing it leaves the file open for the commit.
    if (!AdoptForWriting(m_atomic.Descriptor(), name)) {
        m_atomic.Discard();
        Reset(kModeDisk);
        return -1201;
    }
    return 0;
}

void CTVRFile::NoteSystemError()
{
    if (m_systemError == 0) m_systemError = errno;
}

std::int32_t CTVRFile::CommitAtomic()
{
    if (!IsAtomic() || m_file == nullptr) return -1201;
    bool ok = !m_writeError;
    if (std::fflush(m_file) != 0) {
        NoteSystemError();
        ok = false;
    }
    if (std::fclose(m_file) != 0) {
        NoteSystemError();
        ok = false;
    }
    m_file = nullptr;
    // The new file takes the permissions of the file it replaces, else the usual ones for a new file.
    const std::string target = m_atomic.Target();
    if (ok) {
        ok = m_atomic.Commit(tvr::platform::ReplacementMode(target));
        if (!ok) NoteSystemError();
    } else {
        // Nothing half-written stays behind.
        m_atomic.Discard();
    }
    if (!ok) m_writeError = true;
    Reset(kModeDisk);
    return ok ? 0 : -1200;
}

void CTVRFile::DiscardAtomic()
{
    if (m_file != nullptr) std::fclose(m_file);
    m_file = nullptr;
    m_atomic.Discard();
}

std::int32_t CTVRFile::SetBuffer(const CTVRByteBuffer& buffer)
{
    m_buffer.Assign(buffer);
    if (m_open && m_openMode == kOpenWrite) m_buffer.SetPosition(m_buffer.GetSize());
    return 0;
}

std::int32_t CTVRFile::GetBuffer(CTVRByteBuffer& buffer) const
{
    buffer.Assign(m_buffer);
    return 0;
}

std::int32_t CTVRFile::LoadFile()
{
    if (m_file == nullptr) return -1200;
    const std::int64_t size = GetSize();
    // The buffer counts in 32 bits: a larger file is refused rather than loaded in part.
    if (size < 0 || size > static_cast<std::int64_t>(kMaxBufferSize)) return -1200;
    if (!IsWindowed()) return m_buffer.ReadFromFile(m_file, static_cast<std::uint32_t>(size));
    const auto n = static_cast<std::uint32_t>(size);
    if (n > m_buffer.GetCapacity()) m_buffer.SetCapacity(n);
    m_buffer.SetSize(n);
    m_buffer.SetPosition(0);
    const std::uint32_t got = n == 0 ? 0 : ReadWindowed(m_buffer.GetData(), n);
    // Never leave undefined bytes behind a short read.
    m_buffer.SetSize(got);
    return got < n ? -1200 : 0;
}

std::int32_t CTVRFile::SaveBuffer()
{
    if (m_file == nullptr) return -1200;
    const std::int32_t result = m_buffer.WriteToFile(m_file);
    if (result != 0) {
        NoteSystemError();
        m_writeError = true;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------------
// CTVRFile: raw reading and writing

std::uint32_t CTVRFile::Read(void* dest, std::uint32_t n)
{
    if (m_mode == kModeMemory) return m_buffer.Read(dest, 1, n);
    if (m_file == nullptr || n == 0) return 0;
    if (IsWindowed()) return ReadWindowed(dest, n);
    return static_cast<std::uint32_t>(std::fread(dest, 1, n, m_file));
}

std::uint32_t CTVRFile::ReadWindowed(void* dest, std::uint32_t n)
{
    auto* out = static_cast<char*>(dest);
    std::uint32_t done = 0;
    while (done < n) {
        if (m_windowNext < m_windowFill) {
            const std::uint32_t take = std::min(n - done, m_windowFill - m_windowNext);
            std::memcpy(out + done, m_window.get() + m_windowNext, take);
            m_windowNext += take;
            done += take;
            continue;
        }
        const std::uint32_t left = n - done;
        if (left >= kWindowSize) {
            // A long read goes straight to its destination.
            const std::int64_t at = m_windowAt + m_windowNext;
            const std::size_t got = ReadFully(fileno(m_file), out + done, left, at, m_readFailed);
            m_windowAt = at + static_cast<std::int64_t>(got);
            m_windowFill = 0;
            m_windowNext = 0;
            m_afterLongStep = false;
            done += static_cast<std::uint32_t>(got);
            if (got < left) break;
            continue;
        }
        if (!FillWindow(left)) break;
    }
    if (done < n && !m_readFailed) m_readEof = true;
    return done;
}

bool CTVRFile::FillWindow(std::uint32_t wanted)
{
    const std::int64_t at = m_windowAt + m_windowNext;
    // Reading on (through the window, or by short steps past its end) reads a whole window; a read after a
    // long step reads what a block's framing takes, and a whole window once the reader reads on from there.
    const std::uint32_t size =
        m_afterLongStep ? std::min(kWindowSize, std::max(kAfterStepRead, wanted)) : kWindowSize;
    const std::size_t got = ReadFully(fileno(m_file), m_window.get(), size, at, m_readFailed);
    m_windowAt = at;
    m_windowFill = static_cast<std::uint32_t>(got);
    m_windowNext = 0;
    m_afterLongStep = false;
    return got > 0;
}

int CTVRFile::NextWindowByte()
{
    if (m_windowNext < m_windowFill || FillWindow(1))
        return static_cast<unsigned char>(m_window[m_windowNext++]);
    if (!m_readFailed) m_readEof = true;
    return -1;
}

std::size_t CTVRFile::ReadDisk(void* dest, std::size_t n)
{
    if (IsWindowed()) return ReadWindowed(dest, static_cast<std::uint32_t>(n));
    return std::fread(dest, 1, n, m_file);
}

int CTVRFile::NextDiskByte()
{
    if (IsWindowed()) return NextWindowByte();
    const int c = getc_unlocked(m_file);
    return c == EOF ? -1 : c;
}

bool CTVRFile::DiskReadFailed() const { return IsWindowed() ? m_readFailed : std::ferror(m_file) != 0; }

std::size_t CTVRFile::ReadAt(void* dest, std::size_t n, std::int64_t at) const
{
    if (at < 0 || n == 0) return 0;
    if (m_mode == kModeMemory) {
        const std::uint64_t size = m_buffer.GetSize();
        const auto from = static_cast<std::uint64_t>(at);
        if (from >= size) return 0;
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - from));
        std::memcpy(dest, m_buffer.GetData() + from, take);
        return take;
    }
    if (m_file == nullptr) return 0;
    // The descriptor's own reads: the stream's window and position belong to the thread that walks it.
    bool failed = false;
    return ReadFully(fileno(m_file), dest, n, at, failed);
}

int CTVRFile::GetDescriptor() const
{
    if (m_mode == kModeMemory || m_file == nullptr) return -1;
    return fileno(m_file);
}

std::uint32_t CTVRFile::Write(const void* src, std::uint32_t n)
{
    if (m_mode == kModeMemory) return m_buffer.Write(src, 1, n);
    if (n == 0) return 0;
    if (m_file == nullptr) {
        m_writeError = true;
        return 0;
    }
    const auto written = static_cast<std::uint32_t>(std::fwrite(src, 1, n, m_file));
    if (written < n) {
        NoteSystemError();
        m_writeError = true;
    }
    return written;
}

bool CTVRFile::ReadByte(std::uint8_t& byte)
{
    if (m_mode == kModeMemory) return m_buffer.Read(&byte, 1, 1) == 1;
    if (m_file == nullptr) return false;
    const int c = NextDiskByte();
    if (c < 0) return false;
    byte = static_cast<std::uint8_t>(c);
    return true;
}

std::uint32_t CTVRFile::WriteString(const CTVRString& str)
{
    if (str.GetLength() <= 0) return 0;
    return Write(str.GetString(), static_cast<std::uint32_t>(str.GetLength()));
}

std::uint32_t CTVRFile::WriteText(const char* text)
{
    if (text == nullptr || *text == '\0') return 0;
    return Write(text, static_cast<std::uint32_t>(std::strlen(text)));
}

std::uint32_t CTVRFile::WriteBuffer(const CTVRByteBuffer& buffer)
{
    if (buffer.GetSize() == 0) return 0;
    return Write(buffer.GetData(), buffer.GetSize());
}

// ---- little-endian fields ----

#define TVR_LE_FIELD(Name, Type, Unsigned)                               \
    bool CTVRFile::Read##Name(Type& value)                               \
    {                                                                    \
        std::uint8_t bytes[sizeof(Type)] = {};                           \
        const bool complete = Read(bytes, sizeof(Type)) == sizeof(Type); \
        value = std::bit_cast<Type>(DecodeLE<Unsigned>(bytes));          \
        return complete;                                                 \
    }                                                                    \
    bool CTVRFile::Write##Name(Type value)                               \
    {                                                                    \
        std::uint8_t bytes[sizeof(Type)];                                \
        EncodeLE<Unsigned>(std::bit_cast<Unsigned>(value), bytes);       \
        return Write(bytes, sizeof(Type)) == sizeof(Type);               \
    }

TVR_LE_FIELD(UInt8, std::uint8_t, std::uint8_t)
TVR_LE_FIELD(Int8, std::int8_t, std::uint8_t)
TVR_LE_FIELD(UInt16, std::uint16_t, std::uint16_t)
TVR_LE_FIELD(Int16, std::int16_t, std::uint16_t)
TVR_LE_FIELD(UInt32, std::uint32_t, std::uint32_t)
TVR_LE_FIELD(Int32, std::int32_t, std::uint32_t)
TVR_LE_FIELD(UInt64, std::uint64_t, std::uint64_t)
TVR_LE_FIELD(Int64, std::int64_t, std::uint64_t)
TVR_LE_FIELD(Float, float, std::uint32_t)
TVR_LE_FIELD(Double, double, std::uint64_t)

#undef TVR_LE_FIELD

// ---- bulk arrays: one transfer into the caller's memory, then byte order fixed on big-endian hosts ----

namespace {

template <typename T>
std::uint32_t ReadArray(CTVRFile& file, T* dest, std::uint32_t count)
{
    std::uint32_t done = 0;
    constexpr std::uint32_t kMaxPerCall = 0x40000000u / sizeof(T);  // keeps the byte count in 32 bits
    while (done < count) {
        const std::uint32_t chunk = std::min(count - done, kMaxPerCall);
        const std::uint32_t bytes = file.Read(dest + done, chunk * static_cast<std::uint32_t>(sizeof(T)));
        const std::uint32_t whole = bytes / static_cast<std::uint32_t>(sizeof(T));
        if constexpr (std::endian::native == std::endian::big) SwapBytesInPlace(dest + done, whole);
        done += whole;
        if (whole < chunk) break;
    }
    return done;
}

template <typename T>
std::uint32_t WriteArray(CTVRFile& file, const T* src, std::uint32_t count)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t done = 0;
        constexpr std::uint32_t kMaxPerCall = 0x40000000u / sizeof(T);
        while (done < count) {
            const std::uint32_t chunk = std::min(count - done, kMaxPerCall);
            const std::uint32_t bytes = file.Write(src + done, chunk * static_cast<std::uint32_t>(sizeof(T)));
            const std::uint32_t whole = bytes / static_cast<std::uint32_t>(sizeof(T));
            done += whole;
            if (whole < chunk) break;
        }
        return done;
    } else {
        T staging[1024];
        std::uint32_t done = 0;
        while (done < count) {
            const std::uint32_t chunk = std::min<std::uint32_t>(count - done, 1024);
            std::memcpy(staging, src + done, chunk * sizeof(T));
            SwapBytesInPlace(staging, chunk);
            const std::uint32_t whole = file.Write(staging, chunk * sizeof(T)) / sizeof(T);
            done += whole;
            if (whole < chunk) break;
        }
        return done;
    }
}

}  // namespace

std::uint32_t CTVRFile::ReadUInt16s(std::uint16_t* dest, std::uint32_t count)
{
    return ReadArray(*this, dest, count);
}
std::uint32_t CTVRFile::ReadInt16s(std::int16_t* dest, std::uint32_t count)
{
    return ReadArray(*this, dest, count);
}
std::uint32_t CTVRFile::ReadUInt32s(std::uint32_t* dest, std::uint32_t count)
{
    return ReadArray(*this, dest, count);
}
std::uint32_t CTVRFile::ReadInt32s(std::int32_t* dest, std::uint32_t count)
{
    return ReadArray(*this, dest, count);
}
std::uint32_t CTVRFile::ReadFloats(float* dest, std::uint32_t count) { return ReadArray(*this, dest, count); }
std::uint32_t CTVRFile::ReadDoubles(double* dest, std::uint32_t count)
{
    return ReadArray(*this, dest, count);
}
std::uint32_t CTVRFile::WriteUInt16s(const std::uint16_t* src, std::uint32_t count)
{
    return WriteArray(*this, src, count);
}
std::uint32_t CTVRFile::WriteInt16s(const std::int16_t* src, std::uint32_t count)
{
    return WriteArray(*this, src, count);
}
std::uint32_t CTVRFile::WriteUInt32s(const std::uint32_t* src, std::uint32_t count)
{
    return WriteArray(*this, src, count);
}
std::uint32_t CTVRFile::WriteInt32s(const std::int32_t* src, std::uint32_t count)
{
    return WriteArray(*this, src, count);
}
std::uint32_t CTVRFile::WriteFloats(const float* src, std::uint32_t count)
{
    return WriteArray(*this, src, count);
}
std::uint32_t CTVRFile::WriteDoubles(const double* src, std::uint32_t count)
{
    return WriteArray(*this, src, count);
}

// ---------------------------------------------------------------------------------------------------
// CTVRFile: texts

std::int32_t CTVRFile::ReadString(CTVRString& str, std::int32_t n)
{
    if (n <= 0) {
        str.Empty();
        return n == 0 ? 0 : -1205;
    }
    const auto wanted = static_cast<std::uint32_t>(n);
    if (m_mode == kModeMemory) {
        const std::uint32_t size = m_buffer.GetSize();
        const std::uint32_t position = m_buffer.GetPosition();
        if (position >= size) {
            str.Empty();
            m_buffer.Read(nullptr, 1, 0);  // the read at the end: position one past the size
            return -1205;
        }
        const std::uint32_t left = size - position;
        if (wanted > left && wanted > size) {
            // Longer than the whole buffer: a corrupt length, not a field cut short. Nothing that large
            // is allocated; the data is used up and the end of data reported.
            m_buffer.ReadChars(str, left);
            m_buffer.Read(nullptr, 1, 0);
            return -1205;
        }
        str.SetLength(n);
        const std::uint32_t got = m_buffer.Read(str.GetBuffer(), 1, wanted);
        // A field cut short by the end of the data keeps its length; its missing tail reads as zeros.
        if (got < wanted) std::memset(str.GetBuffer() + got, 0, wanted - got);
        return m_buffer.GetPosition() > size ? -1205 : 0;
    }

    if (m_file == nullptr) {
        str.Empty();
        return -1205;
    }
    // The length usually comes from the file: it is read in bounded pieces, so a corrupt length costs no
    // more memory than the file holds.
    static constexpr std::uint32_t kPiece = 1u << 20;
    bool shortRead = false;
    if (wanted <= kPiece) {
        str.SetLength(n);
        const auto got = static_cast<std::uint32_t>(ReadDisk(str.GetBuffer(), wanted));
        shortRead = got < wanted;
        if (shortRead) str.SetLength(static_cast<std::int32_t>(got));
    } else {
        std::string text;
        while (text.size() < wanted) {
            const std::size_t piece = std::min<std::size_t>(kPiece, wanted - text.size());
            const std::size_t old = text.size();
            text.resize(old + piece);
            const std::size_t got = ReadDisk(text.data() + old, piece);
            text.resize(old + got);
            if (got < piece) break;
        }
        str = CTVRString(text.data(), static_cast<std::int32_t>(text.size()));
        shortRead = text.size() < wanted;
    }
    // A read error ends the data as the end of the file does: the field did not arrive whole.
    return shortRead || IsEof() ? -1205 : 0;
}

std::int32_t CTVRFile::ReadZString(CTVRString& str)
{
    if (m_mode == kModeMemory) {
        m_buffer.ReadZString(str);
        return m_buffer.GetPosition() <= m_buffer.GetSize() ? 0 : -1205;
    }
    str.Empty();
    if (m_file == nullptr) return -1205;
    std::string text;
    int c = 0;
    for (;;) {
        c = NextDiskByte();
        if (c <= 0) break;
        text.push_back(static_cast<char>(c));
    }
    if (!text.empty()) str = CTVRString(text.data(), static_cast<std::int32_t>(text.size()));
    // Without its terminator the string is incomplete, whether the file ended or a read failed.
    return c < 0 ? -1205 : 0;
}

std::int32_t CTVRFile::ReadLine(CTVRString& str, bool trim)
{
    // A read error ends the data as the end of the file does; otherwise a caller that reads lines
    // until the end of data would never stop.
    bool readFailed = false;
    if (m_mode == kModeMemory) {
        m_buffer.ReadLine(str);
    } else {
        std::string line;
        if (m_file != nullptr) {
            tvr::foundation::ReadLogicalLine(
                [this, &readFailed](std::uint8_t& byte) {
                    const int c = NextDiskByte();
                    if (c < 0) {
                        readFailed = DiskReadFailed();
                        return false;
                    }
                    byte = static_cast<std::uint8_t>(c);
                    return true;
                },
                line);
        }
        str = line.empty() ? CTVRString() : CTVRString(line.data(), static_cast<std::int32_t>(line.size()));
    }
    if (trim) {
        std::int32_t length = str.GetLength();
        while (length > 0) {
            const char c = str.GetString()[length - 1];
            if (c != '\t' && c != '\n' && c != '\r' && c != ' ') break;
            --length;
        }
        if (length != str.GetLength()) str = str.Left(length);
    } else {
        str += '\n';
    }
    return readFailed || IsEof() ? -1205 : 0;
}

std::int32_t CTVRFile::ReadToEndAsString(CTVRString& str)
{
    const std::int64_t size = GetSize();
    // A string holds at most 2^31 - 1 characters: a larger stream is refused, not read in part.
    if (size < 0 || size > 0x7FFFFFFE) return -1200;
    return ReadString(str, static_cast<std::int32_t>(size));
}

std::int32_t CTVRFile::ReadAll(CTVRByteBuffer& buffer, std::uint32_t sizeHint)
{
    buffer.Free();
    if (sizeHint != 0) buffer.Reserve(sizeHint);
    std::int32_t result = 0;
    for (;;) {
        const std::uint32_t size = buffer.GetSize();
        if (static_cast<std::uint64_t>(size) + kReadAllChunk > kMaxBufferSize) {
            result = -1200;  // more data than the buffer can count
            break;
        }
        // The chunk is read straight into the buffer's free room.
        if (size + kReadAllChunk > buffer.GetCapacity()) buffer.SetCapacity(size + kReadAllChunk);
        buffer.SetSize(size + kReadAllChunk);
        const std::uint32_t got = Read(buffer.GetData() + size, kReadAllChunk);
        buffer.SetSize(size + got);
        if (got < kReadAllChunk) break;
    }
    if (m_mode == kModeDisk && m_file != nullptr && DiskReadFailed()) result = -1200;
    buffer.SetPosition(0);
    return result;
}

// ---------------------------------------------------------------------------------------------------
// CTVRFile: position

std::int32_t CTVRFile::Seek(std::int64_t offset, std::int32_t origin)
{
    if (m_mode == kModeMemory) {
        // Computed in 32 bits, as the buffer counts: a negative or too large target ends at the size.
        std::uint32_t target;
        switch (origin) {
            case 0:
                target = static_cast<std::uint32_t>(offset);
                break;
            case 1:
                target = m_buffer.GetPosition() + static_cast<std::uint32_t>(offset);
                break;
            case 2:
                target = m_buffer.GetSize() + static_cast<std::uint32_t>(offset);
                break;
            default:
                return 0;
        }
        m_buffer.SetPosition(target);
        return 0;
    }
    if (m_file == nullptr) return -1;
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) return -1;
    if (!IsWindowed()) return fseeko(m_file, static_cast<off_t>(offset), kWhence[origin]) == 0 ? 0 : -1;
    // A windowed stream only moves its position; the window is read where the next read needs it.
    std::int64_t base = 0;
    if (origin == 1) {
        base = m_windowAt + m_windowNext;
    } else if (origin == 2) {
        struct stat st {};
        if (fstat(fileno(m_file), &st) != 0) return -1;
        base = static_cast<std::int64_t>(st.st_size);
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
    if (target >= m_windowAt && target - m_windowAt <= static_cast<std::int64_t>(m_windowFill)) {
        m_windowNext = static_cast<std::uint32_t>(target - m_windowAt);
    } else {
        const std::int64_t here = m_windowAt + m_windowNext;
        m_afterLongStep = target < here || target - here > kReadOnStep;
        m_windowAt = target;
        m_windowFill = 0;
        m_windowNext = 0;
    }
    m_readEof = false;
    return 0;
}

std::int64_t CTVRFile::Tell() const
{
    if (m_mode == kModeMemory) return m_buffer.GetPosition();
    if (m_file == nullptr) return -1;
    if (IsWindowed()) return m_windowAt + m_windowNext;
    return static_cast<std::int64_t>(ftello(m_file));
}

bool CTVRFile::IsEof() const
{
    if (m_mode == kModeMemory) return m_buffer.GetPosition() > m_buffer.GetSize();
    if (m_file == nullptr) return true;
    if (IsWindowed()) return m_readEof;
    return std::feof(m_file) != 0;
}

std::int64_t CTVRFile::GetSize() const
{
    if (m_mode == kModeMemory) return m_buffer.GetSize();
    if (m_file != nullptr) {
        // Pending writes count: the stdio buffer is flushed before the size is asked.
        if (m_openMode != kOpenRead) std::fflush(m_file);
        struct stat st {};
        if (fstat(fileno(m_file), &st) == 0) return static_cast<std::int64_t>(st.st_size);
    }
    return GetDiskFileSize(m_name);
}

std::int32_t CTVRFile::GetFileTime(CTVRTime& time) const
{
    time = GetDiskFileTime(m_name);
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// CTVRFile: text output

CTVRFile& CTVRFile::operator<<(const CTVRString& str)
{
    WriteString(str);
    return *this;
}

CTVRFile& CTVRFile::operator<<(char c)
{
    Write(&c, 1);
    return *this;
}

CTVRFile& CTVRFile::operator<<(unsigned char c)
{
    Write(&c, 1);
    return *this;
}

CTVRFile& CTVRFile::operator<<(std::int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%d", static_cast<int>(value));
    WriteText(text);
    return *this;
}

CTVRFile& CTVRFile::operator<<(std::int64_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
    WriteText(text);
    return *this;
}

CTVRFile& CTVRFile::operator<<(float value)
{
    // The string type formats without the process locale; its float text is "%.6G".
    CTVRString text;
    text += value;
    WriteString(text);
    return *this;
}

CTVRFile& CTVRFile::operator<<(double value)
{
    CTVRString text;
    text += value;
    WriteString(text);
    return *this;
}

// ---------------------------------------------------------------------------------------------------
// File-system functions

bool FileExists(const CTVRString& path)
{
    struct stat st {};
    return FindFirstMatch(path, st);
}

bool IsFile(const CTVRString& path)
{
    struct stat st {};
    return FindFirstMatch(path, st) && !S_ISDIR(st.st_mode);
}

std::int32_t CopyDiskFile(const CTVRString& from, const CTVRString& to, bool overwrite)
{
    const std::string source = tvr::foundation::ToSystemPath(from);
    const std::string target = tvr::foundation::ToSystemPath(to);
    if (source.empty() || target.empty()) return -1201;
    // Without waiting: a pipe with no writer would hold the open for good; only a file is copied.
    const int in = open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return -1201;
    struct stat st {};
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(in, F_SETFL, O_RDONLY) != 0) {
        close(in);
        return -1201;
    }
    struct stat existing {};
    if (!overwrite && lstat(target.c_str(), &existing) == 0) {
        close(in);
        return -1201;
    }
    // The copy is written to an anonymous file and published in one step, so a failed copy never leaves a
    // truncated target or a stray file behind.
    tvr::platform::AtomicFile copy;
    if (!copy.Open(target)) {
        close(in);
        return -1201;
    }
    bool ok = CopyContents(in, copy.Descriptor());
    close(in);
    if (ok) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        futimens(copy.Descriptor(),
                 times);  // the copy keeps the last-write time; not being able to is no failure
    }
    if (ok) ok = copy.Commit(st.st_mode & 07777, overwrite);
    return ok ? 0 : -1201;
}

std::int32_t MoveDiskFile(const CTVRString& from, const CTVRString& to)
{
    const std::string source = tvr::foundation::ToSystemPath(from);
    const std::string target = tvr::foundation::ToSystemPath(to);
    if (source.empty() || target.empty()) return -1201;
    // Never replace an existing target (a plain rename would, without a word).
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    struct stat st {};
    if (error == EINVAL || error == ENOSYS) {
        if (lstat(target.c_str(), &st) == 0) return -1201;
        return rename(source.c_str(), target.c_str()) == 0 ? 0 : -1201;
    }
    if (error != EXDEV) return -1201;
    // Another file system: copy, then delete the source; a source that cannot be deleted undoes the copy.
    if (lstat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1201;
    if (CopyDiskFile(from, to, false) != 0) return -1201;
    if (unlink(source.c_str()) != 0) {
        unlink(target.c_str());
        return -1201;
    }
    return 0;
}

std::int32_t DeleteDiskFile(const CTVRString& path)
{
    const std::string system = tvr::foundation::ToSystemPath(path);
    if (system.empty()) return -1201;
    return unlink(system.c_str()) == 0 ? 0 : -1201;
}

std::int64_t GetDiskFileSize(const CTVRString& path)
{
    struct stat st {};
    if (!FindFirstMatch(path, st)) return -1200;
    if (S_ISDIR(st.st_mode)) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

CTVRTime GetDiskFileTime(const CTVRString& path)
{
    struct stat st {};
    if (!FindFirstMatch(path, st)) return CTVRTime();
    return CTVRTime(st.st_mtim);
}

std::int32_t WriteFileAtomically(const CTVRString& path, const void* data, std::size_t size)
{
    CTVRFile file;
    const std::int32_t opened = file.OpenAtomic(path);
    if (opened != 0) return opened;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(size - done, 1u << 30));
        if (file.Write(bytes + done, chunk) != chunk) break;
        done += chunk;
    }
    return file.CommitAtomic();
}

std::int32_t WriteFileAtomically(const CTVRString& path, const CTVRByteBuffer& buffer)
{
    return WriteFileAtomically(path, buffer.GetData(), buffer.GetSize());
}
