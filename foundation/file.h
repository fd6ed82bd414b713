// CTVRFile: the program's one byte stream, over a disk file (buffered stdio, 64-bit offsets) or over an
// in-memory CTVRByteBuffer; the same read and write calls serve both. Every file class derives from it.
// Also the small file-system functions used across the program (existence, copy, move, delete, size,
// time of a named file) and atomic replacement of a file.
//
// Paths are the program's text (Windows-1252); '\' is read as '/', and a path is converted to the file
// system's UTF-8 only when the system is called.
//
// Multi-byte fields are little-endian in every file the program writes; the typed helpers below build
// them byte by byte, so the result does not depend on the machine's byte order.
//
// Result codes: -1200 short whole-buffer transfer, a file not found for its size, or a buffer that would
// not hold the data; -1201 open, copy, move or delete failed (also an empty path or an open mode outside
// 0..3); -1205 end of data; -1218 memory read of an empty buffer.
#pragma once

#include "foundation/byte_buffer.h"
#include "foundation/string.h"
#include "foundation/time.h"
#include "platform/atomic_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class CTVRFile {
public:
    // Stream modes.
    static constexpr std::int32_t kModeDisk = 0;
    static constexpr std::int32_t kModeMemory = 1;
    // Open modes: "rb", "wb", "a+b", "r+b". Memory streams use read and write only.
    static constexpr std::int32_t kOpenRead = 0;
    static constexpr std::int32_t kOpenWrite = 1;
    static constexpr std::int32_t kOpenAppend = 2;
    static constexpr std::int32_t kOpenReadWrite = 3;
    // Size of the chunks of ReadAll.
    static constexpr std::uint32_t kReadAllChunk = 8196;

    CTVRFile();
    explicit CTVRFile(std::int32_t mode);
    CTVRFile(const CTVRFile&) = delete;
    CTVRFile& operator=(const CTVRFile&) = delete;
    // Closes a disk file that is still open; an unfinished atomic replacement is discarded.
    ~CTVRFile();

    // ---- life cycle and mode ----
    // mode = mode; forgets the file (closes nothing), open 0, open mode 0, name emptied; keeps the buffer.
    void Reset(std::int32_t mode);
    // Opens a disk file (open mode 0..3): 0, or -1201 (the stream is then closed, disk mode, no name).
    // Does not close a file already open: Close first.
    std::int32_t Open(const CTVRString& name, std::int32_t openMode);
    // Writes (open mode 1) to a copy of an open descriptor, such as the standard output: what is written
    // goes out as it comes, nothing is replaced or truncated, and Close leaves the descriptor itself open.
    // `name` is what GetFileName tells. 0, or -1201 when the descriptor is not open for writing.
    std::int32_t OpenDescriptor(int descriptor, const CTVRString& name);
    // Opens a memory read of the buffer from position 0: 0, or -1218 when the buffer is empty.
    std::int32_t OpenMemoryRead();
    // Empties the buffer and opens a memory write: 0.
    std::int32_t OpenMemoryWrite();
    // Opens a memory write that keeps the buffer's contents and position: 0.
    std::int32_t ReopenMemoryWrite();
    // Closes a disk file (the buffer stays): 0, or -1200 when the data could not be written out. On a
    // stream opened with OpenAtomic without CommitAtomic, the new file is discarded and the target
    // is left as it was.
    std::int32_t Close();

    // Atomic replacement of a file: the stream writes (open mode 1) to a new anonymous file in the
    // target's folder (tvr::platform::AtomicFile); CommitAtomic flushes it, syncs it to the disk and puts
    // it in place of the target. 0, or -1201 when the file cannot be created.
    std::int32_t OpenAtomic(const CTVRString& name);
    // 0 when the target now holds exactly what was written; -1200 when any write, flush, sync, close or
    // putting it in place failed (the new file is then dropped and the target left as it was); -1201 when the
    // stream is not an atomic write.
    std::int32_t CommitAtomic();
    bool IsAtomic() const { return m_atomic.IsOpen(); }

    // The memory buffer becomes a copy of buffer (position 0; at the end when open for writing): 0.
    std::int32_t SetBuffer(const CTVRByteBuffer& buffer);
    // buffer becomes a copy of the memory buffer: 0.
    std::int32_t GetBuffer(CTVRByteBuffer& buffer) const;
    // The memory buffer itself, for derived classes and for callers that hand it on without a copy.
    CTVRByteBuffer& Buffer() { return m_buffer; }
    const CTVRByteBuffer& Buffer() const { return m_buffer; }
    // Reads the whole open disk file into the memory buffer: 0, or -1200 (also for a file of 4 GiB or
    // more, which the buffer cannot hold).
    std::int32_t LoadFile();
    // Writes the whole memory buffer to the open disk file: 0 or -1200.
    std::int32_t SaveBuffer();
    void ConvertBufferFromUtf16(bool bigEndian = false) { m_buffer.ConvertFromUtf16(bigEndian); }
    void ConvertBufferFromUtf8() { m_buffer.ConvertUtf8ToLatin1(); }

    std::int32_t GetMode() const { return m_mode; }
    bool IsOpen() const { return m_open; }
    std::int32_t GetOpenMode() const { return m_openMode; }
    // The path given to Open with '\' read as '/'; empty when closed or in memory mode.
    CTVRString GetFileName() const { return m_name; }
    // True once a disk write came up short or failed; cleared by Open and OpenAtomic.
    bool HasWriteError() const { return m_writeError; }
    // The system's error number (errno) of the first failure since the last Open or OpenAtomic that
    // opening, writing or committing met, so that a refusal can be told by its cause; 0 when none is
    // known.
    int GetSystemError() const { return m_systemError; }

    // ---- raw reading and writing (disk in mode 0, buffer in mode 1) ----
    // n raw bytes; returns the count transferred. No error is reported: compare the count or ask IsEof.
    std::uint32_t Read(void* dest, std::uint32_t n);
    // n raw bytes from byte offset `at`, leaving the position as it is. Several threads may call it at
    // once on an open stream that nothing writes, also while one of them walks the stream with Read.
    // Returns the count transferred (short at the end of the data or on an error).
    std::size_t ReadAt(void* dest, std::size_t n, std::int64_t at) const;
    std::uint32_t Write(const void* src, std::uint32_t n);
    // The system's descriptor of a file opened on the disk (to map its bytes); -1 for a buffer or when
    // nothing is open.
    int GetDescriptor() const;
    // The characters without terminator; nothing for an empty text; returns the count written.
    std::uint32_t WriteString(const CTVRString& str);
    std::uint32_t WriteText(const char* text);
    std::uint32_t WriteBuffer(const CTVRByteBuffer& buffer);

    // ---- little-endian fields; each returns true when all bytes were transferred (a short read gives
    // the value with its missing bytes as 0) ----
    bool ReadUInt8(std::uint8_t& value);
    bool ReadInt8(std::int8_t& value);
    bool ReadUInt16(std::uint16_t& value);
    bool ReadInt16(std::int16_t& value);
    bool ReadUInt32(std::uint32_t& value);
    bool ReadInt32(std::int32_t& value);
    bool ReadUInt64(std::uint64_t& value);
    bool ReadInt64(std::int64_t& value);
    bool ReadFloat(float& value);
    bool ReadDouble(double& value);
    bool WriteUInt8(std::uint8_t value);
    bool WriteInt8(std::int8_t value);
    bool WriteUInt16(std::uint16_t value);
    bool WriteInt16(std::int16_t value);
    bool WriteUInt32(std::uint32_t value);
    bool WriteInt32(std::int32_t value);
    bool WriteUInt64(std::uint64_t value);
    bool WriteInt64(std::int64_t value);
    bool WriteFloat(float value);
    bool WriteDouble(double value);

    // ---- bulk little-endian arrays: count elements; each returns the number of whole elements
    // transferred (a read that ends inside an element consumes its bytes but does not count it) ----
    std::uint32_t ReadUInt16s(std::uint16_t* dest, std::uint32_t count);
    std::uint32_t ReadInt16s(std::int16_t* dest, std::uint32_t count);
    std::uint32_t ReadUInt32s(std::uint32_t* dest, std::uint32_t count);
    std::uint32_t ReadInt32s(std::int32_t* dest, std::uint32_t count);
    std::uint32_t ReadFloats(float* dest, std::uint32_t count);
    std::uint32_t ReadDoubles(double* dest, std::uint32_t count);
    std::uint32_t WriteUInt16s(const std::uint16_t* src, std::uint32_t count);
    std::uint32_t WriteInt16s(const std::int16_t* src, std::uint32_t count);
    std::uint32_t WriteUInt32s(const std::uint32_t* src, std::uint32_t count);
    std::uint32_t WriteInt32s(const std::int32_t* src, std::uint32_t count);
    std::uint32_t WriteFloats(const float* src, std::uint32_t count);
    std::uint32_t WriteDoubles(const double* src, std::uint32_t count);

    // ---- texts ----
    // Exactly n bytes into a string of length n: 0, or -1205 at the end of data (disk: a short read;
    // memory: the read started at the end). A memory read cut short returns 0 with the missing tail
    // filled with zero bytes. n larger than the bytes left on disk gives -1205 without allocating n.
    // n < 0 gives -1205.
    std::int32_t ReadString(CTVRString& str, std::int32_t n);
    // Characters up to a zero byte: 0, or -1205 when the data ended before one.
    std::int32_t ReadZString(CTVRString& str);
    // One logical line (a backslash before an optional CR and an LF joins the next line). With trim the
    // trailing tabs, LFs, CRs and blanks are removed; without it one LF is appended. 0, or -1205 when the
    // end of data has been passed (a last line without LF comes with -1205).
    std::int32_t ReadLine(CTVRString& str, bool trim = true);
    // ReadString of GetSize bytes (from the current position): as ReadString, or -1200 when the stream is
    // 2 GiB or larger (more than a string can hold).
    std::int32_t ReadToEndAsString(CTVRString& str);
    // The rest of the stream into buffer in chunks of 8196 bytes (position 0 afterwards). 0, -1200 on a
    // disk read error, or when the data would not fit the buffer's 32-bit size.
    std::int32_t ReadAll(CTVRByteBuffer& buffer, std::uint32_t sizeHint = 0);

    // ---- position ----
    // origin 0 start, 1 current position, 2 end. Disk: 0 or -1 (the system's seek failed). Memory: the
    // position becomes min(target, size) computed in 32 bits (a negative or too large target puts it at
    // the end); another origin changes nothing; 0.
    std::int32_t Seek(std::int64_t offset, std::int32_t origin);
    // Disk: the system's position (-1 when no file is open); memory: the buffer position.
    std::int64_t Tell() const;
    // Disk: the end-of-file indicator (true when no file is open); memory: position > size.
    bool IsEof() const;
    // Memory: the buffer size; disk: the size of the open file (pending writes included), or
    // GetDiskFileSize of the name when none is open.
    std::int64_t GetSize() const;
    // Last-write time of the named file as local time: 0.
    std::int32_t GetFileTime(CTVRTime& time) const;

    // ---- text output (no separators; numbers always with '.') ----
    CTVRFile& operator<<(const CTVRString& str);
    CTVRFile& operator<<(char c);
    CTVRFile& operator<<(unsigned char c);
    CTVRFile& operator<<(std::int32_t value);
    CTVRFile& operator<<(std::int64_t value);
    CTVRFile& operator<<(float value);   // "%.6G"
    CTVRFile& operator<<(double value);  // "%.16G"

protected:
    // Keeps errno as the cause of the failure unless an earlier failure already gave one.
    void NoteSystemError();
    // Makes a descriptor of its own onto `source` the stream's file for writing, named `name`. False (and
    // nothing taken, errno telling why) when the descriptor or its stream cannot be made.
    bool AdoptForWriting(int source, const CTVRString& name);
    // Reads one byte; false at the end of data (which then sets the end-of-data state).
    bool ReadByte(std::uint8_t& byte);

    std::int32_t m_mode = kModeDisk;
    std::FILE* m_file = nullptr;
    CTVRByteBuffer m_buffer;
    bool m_open = false;
    std::int32_t m_openMode = kOpenRead;
    CTVRString m_name;

private:
    // A file opened for reading is read through a window of the stream's own: pread at a position the stream
    // keeps itself. The readers walk a recording block by block and step over the samples of each pass; a
    // step costs no system call, and the bytes stepped over are not read (the C library would read a whole
    // buffer behind every step beyond its buffer, and ask the system for the position on every other).
    static constexpr std::uint32_t kWindowSize = 64 * 1024;
    // A step forward of at most this many bytes out of the window is read past rather than jumped: below a
    // few KB one read of a whole window costs less than one system call per step.
    static constexpr std::int64_t kReadOnStep = 4 * 1024;
    // What is read after a longer step: room for a block's framing and the fields read where they stand.
    // A read that goes on past it is a read on, with a whole window.
    static constexpr std::uint32_t kAfterStepRead = 1024;

    void DiscardAtomic();
    bool IsWindowed() const { return m_mode == kModeDisk && m_file != nullptr && m_openMode == kOpenRead; }
    // The disk reads of a windowed stream: the count transferred; short at the end of the file (which then
    // sets the end-of-file state) or on a system error (which sets the error state instead).
    std::uint32_t ReadWindowed(void* dest, std::uint32_t n);
    // The next byte of a windowed stream, or -1 at the end of the data or on an error.
    int NextWindowByte();
    // Refills the used-up window at the stream's position for a read of `wanted` more bytes: false when
    // nothing came.
    bool FillWindow(std::uint32_t wanted);
    // Reads of either kind of disk stream, for the text readers.
    std::size_t ReadDisk(void* dest, std::size_t n);
    int NextDiskByte();
    bool DiskReadFailed() const;

    bool m_writeError = false;
    int m_systemError = 0;
    std::unique_ptr<char[]> m_window;  // kWindowSize bytes, kept from one open to the next
    std::int64_t m_windowAt = 0;       // file offset of the window's first byte
    std::uint32_t m_windowFill = 0;    // bytes of the window that hold the file
    std::uint32_t m_windowNext = 0;    // the stream's position within the window (at most m_windowFill)
    bool m_afterLongStep = false;      // the window was left by a long step (or one back) since the last read
    bool m_readEof = false;            // a read came up short at the end of the file; cleared by Seek
    bool m_readFailed = false;         // a read failed; cleared by Open
    tvr::platform::AtomicFile m_atomic;  // the file an atomic write goes to; m_file writes to a copy of
                                         // its descriptor
};

// ---- file-system functions on a path (wildcards '*' and '?' allowed in the last component where noted) ----

// True when a file or directory matches the path (wildcards allowed; they match without ASCII case).
bool FileExists(const CTVRString& path);
// True when the path exists and its first match is not a directory (wildcards allowed).
bool IsFile(const CTVRString& path);
// Copies a file with its permissions and last-write time; with overwrite false an existing target makes
// it fail. The target is replaced atomically. 0 or -1201.
std::int32_t CopyDiskFile(const CTVRString& from, const CTVRString& to, bool overwrite);
// Renames or moves a file; never replaces an existing target. Across file systems it copies and then
// deletes the source. 0 or -1201.
std::int32_t MoveDiskFile(const CTVRString& from, const CTVRString& to);
// Deletes a file: 0 or -1201.
std::int32_t DeleteDiskFile(const CTVRString& path);
// Size of the first match in bytes (a directory gives 0), or -1200 when nothing matches.
std::int64_t GetDiskFileSize(const CTVRString& path);
// Last-write time of the first match as local time, whole seconds; day 0 when nothing matches.
CTVRTime GetDiskFileTime(const CTVRString& path);

// Writes size bytes to path atomically (an anonymous file in the same folder, synced, then put in place
// of the old one): 0, -1201 when the new file cannot be created, -1200 when writing, syncing or renaming
// failed (the old file then stays as it was).
std::int32_t WriteFileAtomically(const CTVRString& path, const void* data, std::size_t size);
std::int32_t WriteFileAtomically(const CTVRString& path, const CTVRByteBuffer& buffer);

namespace tvr::foundation {
// The file-system form of a program path: its bytes exactly as the system names the file (Windows-1252
// becomes UTF-8; the bytes a path from the system carried come back unchanged). Empty for a path with a
// zero byte.
std::string ToSystemPath(const CTVRString& path);
// A path from the system (the command line, a folder listing) in the program's text, whatever its bytes.
CTVRString FromSystemPath(std::string_view systemPath);
// A path written inside a recording or a settings file, where the format separates folders with '\'.
CTVRString FromStoredPath(const CTVRString& path);
}  // namespace tvr::foundation
