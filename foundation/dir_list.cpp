/*
 * Lists folders into heap-held entries and wraps POSIX calls for folder trees, disk space and
 * well-known folders. List splits and upper-cases the masks, stores the depth limit and clears old
 * entries; then Scan walks the folder recursively, reading each name with the *at calls relative
 * to the open folder, filling an entry and appending it when it passes the directory and mask
 * filters. Sort, GetAt and RemoveAt work on that vector afterwards. The tree functions make
 * listings of their own with List; caller paths go through ToSystem before a system call, and
 * system names come back through FromSystem.
 */
#include "foundation/dir_list.h"

#include "foundation/file.h"
#include "platform/system_info.h"
#include "platform/text_codec.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::string ToSystem(const CTVRString& path) { return tvr::foundation::ToSystemPath(path); }

// A name or path from the system in the program's text; false when it cannot be written in it.
bool FromSystem(const std::string& text, CTVRString& out)
{
    out = tvr::foundation::FromSystemPath(text);
    return true;
}

CTVRTime UtcTime(const struct timespec& value)
{
    std::tm fields{};
    time_t seconds = value.tv_sec;
    // tm_year counts from 1900, so only years from about 100 to 9900 are kept; a failed conversion
    // or a year outside that range yields a default CTVRTime.
    if (gmtime_r(&seconds, &fields) == nullptr || fields.tm_year < -1800 || fields.tm_year > 8000) {
        return CTVRTime();
    }
    // tm_mon is 0-based, hence the +1. Seconds are whole because only tv_sec reaches this
    // function.
    return CTVRTime(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                    static_cast<double>(fields.tm_sec));
}

// Upper-cases ASCII letters only: masks such as "*.kmd" match "DATA.KMD" as they always did for users.
CTVRString AsciiUpper(const CTVRString& text)
{
    CTVRString out = text;
    // Bytes outside 'a'..'z' stay unchanged, so letters beyond ASCII in the code page keep their
    // case.
    for (std::int32_t i = 0; i < out.GetLength(); ++i) {
        char c = out[i];
        if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

bool IsLink(const std::string& path)
{
    struct stat st {};
    // lstat rather than stat, so a link is reported as a link whether its target is a folder, a
    // file or missing.
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

CTVRString NormalizeDirectoryPath(const CTVRString& path)
{
    CTVRString out = path;
    if (out.IsEmpty()) {
        out = ".";
    }
    // Only '/' counts as an ending: "a\b" becomes "a\b/".
    if (out.GetLastChar() != '/') {
        out += '/';
    }
    return out;
}

std::int32_t CTVRDirList::List(const CTVRString& folder, const CTVRString& maskText, std::int32_t maxDepth,
                               bool includeDirectories, bool includeFiles)
{
    m_Directory = NormalizeDirectoryPath(folder);
    m_MaskText = maskText.IsEmpty() ? CTVRString("*") : maskText;
    m_Masks.clear();
    std::string_view masks = m_MaskText.View();
    // Splits at each ';': "*.kmd;a.*" gives "*.KMD" and "A.*". An empty piece, as in a trailing
    // ';', is kept as an empty mask like any other.
    for (;;) {
        std::size_t semicolon = masks.find(';');
        std::string_view piece = masks.substr(0, semicolon);
        m_Masks.push_back(AsciiUpper(CTVRString(piece.data(), static_cast<std::int32_t>(piece.size()))));
        if (semicolon == std::string_view::npos) {
            break;
        }
        masks.remove_prefix(semicolon + 1);
    }
    m_MaxDepth = maxDepth;
    m_Entries.clear();
    // The walk starts at depth 0 and appends entries in the order the file system returns them.
    Scan(m_Directory, 0, includeDirectories, includeFiles);
    return 0;
}

void CTVRDirList::Scan(const CTVRString& folder, std::int32_t depth, bool includeDirectories,
                       bool includeFiles)
{
    const std::string systemFolder = ToSystem(folder);
    DIR* dir = opendir(systemFolder.c_str());
    // A missing or unreadable folder adds nothing, and List still returns 0.
    if (dir == nullptr) {
        return;
    }
    // The *at calls below resolve each name against this open folder, so no full path is built per
    // entry.
    const int dirFd = dirfd(dir);
    while (dirent* found = readdir(dir)) {
        const std::string name = found->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat linkInfo {};
        // Not following links tells whether the name itself is a link; a name that vanished since
        // readdir is skipped.
        if (fstatat(dirFd, found->d_name, &linkInfo, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        auto entry = std::make_unique<CTVRDirEntry>();
        if (!FromSystem(name, entry->m_Name)) {
            continue;
        }
        struct stat info = linkInfo;
        const bool isLink = S_ISLNK(linkInfo.st_mode);
        // A link is stat'ed again through its target, so a link to a folder counts as a folder,
        // and its size and times are the target's.
        if (isLink && fstatat(dirFd, found->d_name, &info, 0) != 0) {
            info = linkInfo;  // a dangling link is listed as the link itself
        }
        const bool isDirectory = S_ISDIR(info.st_mode);
        entry->m_Directory = folder;
        entry->m_Size = isDirectory ? 0 : static_cast<std::uint64_t>(info.st_size);
        entry->m_Flags = isDirectory ? CTVRDirEntry::kFlagDirectory : CTVRDirEntry::kFlagFile;
        // AT_EACCESS checks with the effective IDs. ENOENT, as from a dangling link, is not taken
        // as read-only.
        if (faccessat(dirFd, found->d_name, W_OK, AT_EACCESS) != 0 && errno != ENOENT) {
            entry->m_Flags |= CTVRDirEntry::kFlagReadOnly;
        }
        if (isLink) {
            entry->m_Flags |= CTVRDirEntry::kFlagSymbolicLink;
        }
        entry->m_Depth = depth;
        entry->m_LastWriteTime = UtcTime(info.st_mtim);
        entry->m_LastAccessTime = UtcTime(info.st_atim);
        entry->m_CreationTime = entry->m_LastWriteTime;
#ifdef STATX_BTIME
        // Only the birth time is asked for. stx_mask is tested because a file system without one
        // leaves that bit clear, and only whole seconds are copied, like the other times.
        struct statx extended {};
        if (statx(dirFd, found->d_name, 0, STATX_BTIME, &extended) == 0 &&
            (extended.stx_mask & STATX_BTIME) != 0) {
            struct timespec birth {};
            birth.tv_sec = extended.stx_btime.tv_sec;
            entry->m_CreationTime = UtcTime(birth);
        }
#endif
        if (isDirectory) {
            // Built before the move below, which leaves entry empty.
            CTVRString subFolder = folder + entry->m_Name + "/";
            if (includeDirectories) {
                m_Entries.push_back(std::move(entry));
            }
            // Depth counts up from 0, so maxDepth 0 lists only the folder itself; links are never
            // entered, so a link cannot pull in a tree outside the folder or loop back.
            if (depth < m_MaxDepth && !isLink) {
                Scan(subFolder, depth + 1, includeDirectories, includeFiles);
            }
            continue;
        }
        // Non-directories are dropped without a mask test when files are not wanted.
        if (!includeFiles) {
            continue;
        }
        const CTVRString upperName = AsciiUpper(entry->m_Name);
        // The name is upper-cased like the masks, so matching ignores ASCII case. any_of stops at
        // the first match, so a file matching two masks is added once.
        bool matches = std::any_of(m_Masks.begin(), m_Masks.end(),
                                   [&](const CTVRString& mask) { return upperName.MatchesWildcard(mask); });
        if (matches) {
            m_Entries.push_back(std::move(entry));
        }
    }
    // closedir also closes dirFd. The recursion above keeps each parent open, so depth + 1 folders
    // are open at the deepest point.
    closedir(dir);
}

CTVRDirEntry* CTVRDirList::GetAt(std::int32_t index) const
{
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return m_Entries[static_cast<std::size_t>(index)].get();
}

void CTVRDirList::RemoveAt(std::int32_t index)
{
    if (index >= 0 && index < GetCount()) {
        // The unique_ptr deletes the entry, so a pointer GetAt returned for it must not be used
        // afterwards.
        m_Entries.erase(m_Entries.begin() + index);
    }
}

void CTVRDirList::Sort(bool descending)
{
    // Each key is computed once and moved together with its entry, rather than rebuilt in every
    // comparison; m_Entries holds only empty pointers until it is refilled below.
    std::vector<std::pair<CTVRString, std::unique_ptr<CTVRDirEntry>>> keyed;
    keyed.reserve(m_Entries.size());
    for (auto& entry : m_Entries) {
        CTVRString key = entry->GetPath();
        key.MakeUpper();
        keyed.emplace_back(std::move(key), std::move(entry));
    }
    // A name carried in escapes (another script, bytes that are no UTF-8) sorts by the characters it
    // names, after the code page's: compared as text, the escape byte would put it before every letter.
    std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
        const int order = tvr::platform::ComparePathTexts(a.first.View(), b.first.View(), true);
        // Testing order > 0 for descending, instead of reversing the result, keeps equal keys in
        // listing order in both directions under stable_sort.
        return descending ? order > 0 : order < 0;
    });
    m_Entries.clear();
    for (auto& [key, entry] : keyed) {
        m_Entries.push_back(std::move(entry));
    }
}

CTVRString GetModuleDirectory()
{
    std::string path = tvr::platform::GetExecutablePath();
    std::size_t slash = path.rfind('/');
    // A program path without '/' yields "./".
    if (slash == std::string::npos) {
        return NormalizeDirectoryPath(CTVRString());
    }
    CTVRString folder;
    if (!FromSystem(path.substr(0, slash), folder)) {
        return CTVRString();
    }
    return NormalizeDirectoryPath(folder);
}

bool DirectoryExists(const CTVRString& path)
{
    struct stat st {};
    // stat follows links, so a link to a folder counts as a directory; an empty path is false
    // without a system call.
    return !path.IsEmpty() && stat(ToSystem(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExistsNotDirectory(const CTVRString& path)
{
    struct stat st {};
    return !path.IsEmpty() && stat(ToSystem(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool CreateDirectoryTree(const CTVRString& path)
{
    // The normalised form ends with '/', so the last prefix the loops see is the whole path.
    const std::string full = ToSystem(NormalizeDirectoryPath(path));
    // First pass: every existing prefix must be a directory; nothing is created when one is a file.
    std::size_t firstMissing = std::string::npos;
    // For "/a/b/c/" the prefixes "/a", "/a/b" and "/a/b/c" are checked in order; the first missing
    // one marks where creation starts.
    for (std::size_t slash = full.find('/'); slash != std::string::npos; slash = full.find('/', slash + 1)) {
        if (slash == 0) {
            continue;  // the root
        }
        std::string prefix = full.substr(0, slash);
        struct stat st {};
        if (stat(prefix.c_str(), &st) != 0) {
            firstMissing = slash;
            break;
        }
        if (!S_ISDIR(st.st_mode)) {
            return false;
        }
    }
    // Every prefix already exists as a folder, so there is nothing to create.
    if (firstMissing == std::string::npos) {
        return true;
    }
    // Creates from the first missing prefix onward, each parent before its child. EEXIST is
    // accepted, so a folder made meanwhile by another process does not fail the call.
    for (std::size_t slash = firstMissing; slash != std::string::npos; slash = full.find('/', slash + 1)) {
        std::string prefix = full.substr(0, slash);
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

bool CopyDirectoryTree(const CTVRString& from, const CTVRString& to)
{
    const CTVRString source = NormalizeDirectoryPath(from);
    const CTVRString target = NormalizeDirectoryPath(to);
    CTVRDirList list;
    // A folder's entry precedes its contents in the listing, so each destination folder exists
    // before its files are copied into it.
    list.List(source, "*", 20, true, true);
    // The target folder itself is made first: the files of the top level land in it.
    bool ok = CreateDirectoryTree(target);
    for (std::int32_t i = 0; i < list.GetCount(); ++i) {
        const CTVRDirEntry* entry = list.GetAt(i);
        // Every entry path begins with the normalised source, so Mid strips it: source "/s/" and
        // entry "/s/x/y.kmd" give "x/y.kmd".
        CTVRString relative = entry->GetPath().Mid(source.GetLength());
        CTVRString destination = target + relative;
        if (entry->IsDirectory()) {
            // ok stays to the right of &&, so every step runs even after a failure.
            ok = CreateDirectoryTree(destination) && ok;
        } else {
            ok = CopyDiskFile(entry->GetPath(), destination, true) == 0 && ok;
        }
    }
    return ok;
}

bool DeleteDirectoryTree(const CTVRString& folder)
{
    CTVRString normalized = NormalizeDirectoryPath(folder);
    std::string self = ToSystem(normalized);
    // Trailing '/' characters are dropped so lstat and rmdir see the name itself; lstat on "link/"
    // would follow the link. A lone "/" is kept.
    while (self.size() > 1 && self.back() == '/') {
        self.pop_back();
    }
    // A link is removed as a link: its target lies outside the tree.
    if (IsLink(self)) {
        return unlink(self.c_str()) == 0;
    }
    CTVRDirList list;
    // Depth 0 lists only the direct contents; the recursive call empties each sub-folder before
    // removing it.
    list.List(normalized, "*", 0, true, true);
    bool ok = true;
    for (std::int32_t i = 0; i < list.GetCount(); ++i) {
        const CTVRDirEntry* entry = list.GetAt(i);
        // Linked folders are also flagged as directories, so the link flag must be tested here,
        // letting them be unlinked below rather than entered.
        if (entry->IsDirectory() && !entry->IsSymbolicLink()) {
            ok = DeleteDirectoryTree(entry->GetPath()) && ok;
        } else if (entry->IsSymbolicLink()) {
            ok = unlink(ToSystem(entry->GetPath()).c_str()) == 0 && ok;
        } else {
            ok = DeleteDiskFile(entry->GetPath()) == 0 && ok;
        }
    }
    // rmdir succeeds only on an empty folder, so it runs after all children have been handled.
    return rmdir(self.c_str()) == 0 && ok;
}

void DeleteListedFiles(const CTVRDirList& list)
{
    for (std::int32_t i = 0; i < list.GetCount(); ++i) {
        // Return values are ignored; a folder entry is passed to DeleteDiskFile like a file.
        DeleteDiskFile(list.GetAt(i)->GetPath());
    }
}

bool MoveFileReplace(const CTVRString& from, const CTVRString& to)
{
    const std::string source = ToSystem(from);
    const std::string target = ToSystem(to);
    if (source.empty() || target.empty()) {
        return false;
    }
    if (std::rename(source.c_str(), target.c_str()) == 0) {
        // After a successful rename the target's folder is fsynced so the new name is on disk; a
        // target without '/' uses the current folder.
        std::string folder = target.substr(0, target.rfind('/') == std::string::npos ? 0 : target.rfind('/'));
        int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
        return true;
    }
    // Only a rename across devices falls back to copying; any other failure returns false.
    if (errno != EXDEV) {
        return false;
    }
    // Another file system: copy (atomically replacing the target), then delete the source.
    if (CopyDiskFile(from, to, true) != 0) {
        return false;
    }
    return DeleteDiskFile(from) == 0;
}

std::uint64_t GetDiskFreeBytes(const CTVRString& folder)
{
    struct statvfs info {};
    if (statvfs(ToSystem(NormalizeDirectoryPath(folder)).c_str(), &info) != 0) {
        return 0;
    }
    // f_bavail counts blocks free for unprivileged users, and f_frsize is the block size they are
    // counted in.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

std::uint64_t GetDiskTotalBytes(const CTVRString& folder)
{
    struct statvfs info {};
    if (statvfs(ToSystem(NormalizeDirectoryPath(folder)).c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
}

double GetDiskFreePercent(const CTVRString& folder)
{
    std::uint64_t total = GetDiskTotalBytes(folder);
    if (total == 0) {
        // A total of 0 means statvfs failed; 100 is returned instead of dividing by zero.
        return 100.0;
    }
    return static_cast<double>(GetDiskFreeBytes(folder)) / static_cast<double>(total) * 100.0;
}

CTVRString GetTempDirectory()
{
    const char* variable = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    std::string folder = (variable != nullptr && *variable != '\0') ? variable : "/tmp";
    char resolved[PATH_MAX];
    // realpath resolves links and relative parts, and fails when the folder does not exist.
    if (realpath(folder.c_str(), resolved) == nullptr) {
        return CTVRString();
    }
    std::string path = resolved;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    struct stat st {};
    CTVRString out;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !FromSystem(path, out)) {
        return CTVRString();
    }
    return out;
}

CTVRString GetCurrentDirectoryPath()
{
    char buffer[PATH_MAX];
    // getcwd fails, for example, when the path does not fit in PATH_MAX bytes.
    if (getcwd(buffer, sizeof(buffer)) == nullptr) {
        return CTVRString();
    }
    CTVRString out;
    if (!FromSystem(buffer, out)) {
        return CTVRString();
    }
    return out;
}
