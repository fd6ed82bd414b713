// CTVRDirList: the entries of a folder, optionally to a depth of sub-folders, filtered by file-name masks;
// and the free functions on folders, paths and disks around it. Paths are the program's text
// (Windows-1252) with '/' as separator; a '\' given by a caller is taken as '/'.
#pragma once

#include "foundation/string.h"
#include "foundation/time.h"

#include <cstdint>
#include <memory>
#include <vector>

class CTVRDirEntry {
public:
    static constexpr std::int32_t kFlagFile = 1;
    static constexpr std::int32_t kFlagDirectory = 2;
    static constexpr std::int32_t kFlagReadOnly = 4;
    static constexpr std::int32_t kFlag8 = 8;              // never set by the listing
    static constexpr std::int32_t kFlagSymbolicLink = 16;  // the entry itself is a symbolic link

    CTVRDirEntry() = default;
    CTVRDirEntry(const CTVRDirEntry&) = default;
    CTVRDirEntry& operator=(const CTVRDirEntry&) = default;

    // directory + name.
    CTVRString GetPath() const { return m_Directory + m_Name; }
    bool IsFile() const { return (m_Flags & kFlagFile) != 0; }
    bool IsDirectory() const { return (m_Flags & kFlagDirectory) != 0; }
    bool IsReadOnly() const { return (m_Flags & kFlagReadOnly) != 0; }
    bool TestFlag8() const { return (m_Flags & kFlag8) != 0; }
    bool IsSymbolicLink() const { return (m_Flags & kFlagSymbolicLink) != 0; }

    CTVRString m_Name;       // file name without folder
    CTVRString m_Directory;  // the folder holding it, ending with '/'
    std::uint64_t m_Size = 0;
    std::int32_t m_Flags = 0;
    std::int32_t m_Depth = 0;  // 0 in the listed folder, one more per sub-folder level
    // The file system's times in UTC, whole seconds. The creation time is the birth time where the file
    // system keeps one, else the last-write time.
    CTVRTime m_CreationTime;
    CTVRTime m_LastWriteTime;
    CTVRTime m_LastAccessTime;
};

class CTVRDirList {
public:
    CTVRDirList() = default;
    ~CTVRDirList() = default;
    CTVRDirList(const CTVRDirList&) = delete;
    CTVRDirList& operator=(const CTVRDirList&) = delete;

    // Replaces the entries by a listing of `folder` (normalised: '\' -> '/', "" -> ".", ending with '/').
    // maskText ("*" when empty) holds masks separated by ';'; a file is kept when it matches one of them
    // (ASCII case ignored); directories are never tested against masks. Sub-folders are entered while the
    // depth is below maxDepth; a folder's entry comes before its contents; symbolic links to folders are
    // listed but never entered. The order within a folder is the file system's. Names that cannot be
    // written in the program's text are left out. Always returns 0; unreadable folders add nothing.
    std::int32_t List(const CTVRString& folder, const CTVRString& maskText, std::int32_t maxDepth,
                      bool includeDirectories, bool includeFiles);

    std::int32_t GetCount() const { return static_cast<std::int32_t>(m_Entries.size()); }
    // Null for an index outside 0 .. count-1.
    CTVRDirEntry* GetAt(std::int32_t index) const;
    CTVRDirEntry* GetEntry(std::int32_t index) const { return GetAt(index); }
    // Deletes the entry and closes the gap; an index outside the list does nothing.
    void RemoveAt(std::int32_t index);
    void RemoveAll() { m_Entries.clear(); }
    // Sorts by the full path compared after upper-casing (CTVRString::MakeUpper).
    void Sort(bool descending);

    const CTVRString& GetDirectory() const { return m_Directory; }
    const CTVRString& GetMaskText() const { return m_MaskText; }
    const std::vector<CTVRString>& GetMasks() const { return m_Masks; }
    std::int32_t GetMaxDepth() const { return m_MaxDepth; }

private:
    void Scan(const CTVRString& folder, std::int32_t depth, bool includeDirectories, bool includeFiles);

    CTVRString m_Directory;
    CTVRString m_MaskText;
    std::vector<CTVRString> m_Masks;
    std::int32_t m_MaxDepth = 0;
    std::vector<std::unique_ptr<CTVRDirEntry>> m_Entries;
};

// The folder form used by the listing and the tree functions: "" -> ".", a '/' appended unless
// the text ends with one.
CTVRString NormalizeDirectoryPath(const CTVRString& path);

// The folder of the running program, ending with '/'.
CTVRString GetModuleDirectory();
// True when the path names a directory (a link to one counts).
bool DirectoryExists(const CTVRString& path);
// True when the path exists and is not a directory.
bool FileExistsNotDirectory(const CTVRString& path);
// Creates every missing folder of the path. False when a component exists as a file (nothing is created
// then) or a creation fails.
bool CreateDirectoryTree(const CTVRString& path);
// Copies a folder tree (20 levels deep) into `to`; true when every step succeeded (a failure does not stop
// the remaining steps).
bool CopyDirectoryTree(const CTVRString& from, const CTVRString& to);
// Deletes a folder tree; true when everything and the folder itself were removed. A symbolic link inside
// the tree is removed as a link: its target is never entered. A path that is itself a link removes the link.
bool DeleteDirectoryTree(const CTVRString& folder);
// Deletes the file of every entry, ignoring failures.
void DeleteListedFiles(const CTVRDirList& list);
// Moves a file, replacing an existing target, across file systems too, synced before returning.
bool MoveFileReplace(const CTVRString& from, const CTVRString& to);
// Bytes free for this user and total bytes of the folder's file system; 0 when it cannot be asked.
std::uint64_t GetDiskFreeBytes(const CTVRString& folder);
std::uint64_t GetDiskTotalBytes(const CTVRString& folder);
// Free bytes for this user / total bytes x 100; 100 when the file system cannot be asked.
double GetDiskFreePercent(const CTVRString& folder);
// The temporary folder (TMPDIR, else /tmp) resolved to an absolute path, without a trailing '/'; empty
// when it does not exist or cannot be written in the program's text.
CTVRString GetTempDirectory();
// The process's current folder (empty on failure).
CTVRString GetCurrentDirectoryPath();
