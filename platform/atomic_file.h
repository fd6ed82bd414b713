// AtomicFile: the one way the program replaces a file. The new contents go to an anonymous file in the
// target's folder (O_TMPFILE), which has no name until it is complete and synced; only then is it linked
// to a hidden temporary name (".name.XXXXXX.tvrsave") and renamed over the target. A failed write leaves
// nothing behind and the old file as it was. Where the file system has no anonymous files, the hidden
// temporary file is written instead, and removed on failure.
//
// A process killed between the link and the rename (or, without anonymous files, while writing) leaves
// its hidden file beside the old file; no call can put an anonymous file in place of another. Every
// writer holds a lock on its file until the hidden name is gone, and the next AtomicFile opened for
// that folder removes the hidden files of that form that nobody holds.
//
// Paths are in the file system's form (UTF-8, '/'). Not thread-safe; one object per write.
#pragma once

#include <string>

namespace tvr::platform {

class AtomicFile {
public:
    AtomicFile() = default;
    // Discards a file that was not committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Starts the file that is to replace target: true, or false with errno set (nothing is left then).
    bool Open(const std::string& target);
    // The descriptor to write to (open for writing), or -1 when not open. It stays owned by this object.
    int Descriptor() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    // The path given to Open, while open.
    const std::string& Target() const { return m_target; }
    // True when the file has no name while it is written (false for the named fallback).
    bool IsAnonymous() const { return IsOpen() && m_tempPath.empty(); }

    // Gives the file the permission bits mode, syncs it and puts it in place of the target; with replace
    // false it fails when the target exists. The descriptor is closed either way. True when the target now
    // holds what was written; on false nothing is left behind and the target is as it was.
    bool Commit(unsigned mode, bool replace = true);
    // As Commit, under prefix + six random characters (never replacing a file): the new name, or empty.
    std::string CommitUnderNewName(const std::string& prefix, unsigned mode);
    // Drops the file; the target is left as it was.
    void Discard();

private:
    bool Finish(unsigned mode);
    void Forget();

    int m_fd = -1;
    std::string m_target;
    std::string m_tempPath;  // the named fallback's temporary file; empty for an anonymous file
};

// The permission bits a file replacing target keeps: those of target when it exists, else newFileMode
// without the bits of the process's file-creation mask.
unsigned ReplacementMode(const std::string& target, unsigned newFileMode = 0666);

// For tests: with false, every AtomicFile opened afterwards takes the named fallback, as on a file system
// without anonymous files.
void UseAnonymousFiles(bool use);

// For tests: the moments of a commit at which a test may stop the process. Named: the finished file has
// its hidden name and the target is not yet replaced. Replaced: the target holds the new file.
enum class CommitStep { Named, Replaced };
// For tests: calls hook at each step of every later commit (nullptr: no more).
void SetCommitHook(void (*hook)(CommitStep));

// For tests: with an errno value, every later Open fails with it, for the conditions a test cannot make
// (a file system mounted read-only); 0 ends it.
void FailOpenWith(int error);

}  // namespace tvr::platform
