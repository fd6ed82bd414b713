// CKalmoranDoc: the single document. It holds the recording shown, loads it from a block container file
// with the display settings that apply to it, steps through the recordings of the same folder, keeps the
// recording's lock password and exports the recording as CSV. The windows are reached through the
// application's host (tvr::app::CShellHost); every message goes through the application object.
#pragma once

#include "foundation/dir_list.h"
#include "foundation/string.h"
#include "model/channel_list.h"
#include "model/record.h"

#include <cstdint>
#include <functional>
#include <string>

class CKalmoranApp;
class CTVRTvdFile;

class CKalmoranDoc {
public:
    // Kinds of the document.
    static constexpr std::int32_t kKindNew = 0;
    static constexpr std::int32_t kKindKmd = 1;  // .kmd or .tvd
    static constexpr std::int32_t kKindQyr = 2;

    // Registers itself as the application's document.
    explicit CKalmoranDoc(CKalmoranApp& app);
    ~CKalmoranDoc();
    CKalmoranDoc(const CKalmoranDoc&) = delete;
    CKalmoranDoc& operator=(const CKalmoranDoc&) = delete;

    // ---- the framework's document steps ----
    // A new, empty document with the application's default display settings. False when the user
    // answered Yes to saving the changes and then cancelled the save: the recording stays, changes and all.
    bool OnNewDocument();
    // Missing file: message 4506 and false. Otherwise the folder is listed and the file loaded; a save of
    // the changes that the user cancelled keeps the recording shown, its place in the folder and its
    // channel selection (false).
    bool OnOpenDocument(const CTVRString& path);
    // A path in the file system's text (UTF-8, from the command line or a drop): a name the program's
    // text cannot hold is reported as a missing file (4506, false), never opened under another name.
    bool OnOpenSystemPath(const std::string& utf8Path);
    // SaveAscii (path, whole range, keep X offset, all channels).
    bool OnSaveDocument(const CTVRString& path);

    // ---- loading ----
    // Returns false when the file cannot be opened for reading (message 4580) and when the user cancelled
    // the save of the changes (nothing changes); every other outcome, successful or reported by a message,
    // is true. A file that is refused before anything of it is read (unknown type, not a recording, out of
    // memory) leaves the emptied window named by no title and no recent-file entry; a file read in part
    // (damaged, newer blocks, no channels) is shown and named by the title before its message stands.
    bool LoadFile(const CTVRString& path);
    // ScanFolder, then LoadFile with the selection list as it stands (the save question first).
    bool LoadSelected(const CTVRString& path);
    // The first "*.acc" of the path's folder (in name order) as the record's display settings. 0 (also when
    // there is none), or the first negative code of listing, opening and reading.
    std::int32_t LoadCompanionSettings(const CTVRString& path);
    // The file's channel headers into the list: 0 or the first negative code.
    std::int32_t ReadChannelList(const CTVRString& path, CTVRChannelList& list);
    // When the path is the application's current path: loads it again and returns true.
    bool OpenRecentFile(const CTVRString& path);

    // ---- folder sequence ----
    // Lists the recordings of the path's folder (the types whose association flag is on), sorted; true
    // when the path's file is among them (it becomes the current one).
    bool ScanFolder(const CTVRString& path);
    void OpenNextFile();
    void OpenPreviousFile();

    // ---- lock ----
    void SetLockPassword(const CTVRString& password, bool allowEdit);
    void ClearLock(bool allowEdit);
    void SetLocked(bool locked, bool allowEdit);
    // Unlocked, with the record window editable as allowEdit says.
    void SetLocked(bool allowEdit) { SetLocked(false, allowEdit); }
    bool IsLocked() const { return m_locked; }
    bool HasLockPassword() const { return !m_lockPassword.IsEmpty(); }

    // ---- saving ----
    // CSV export of the record (or of the displayed channels, or of the x range from..to when either is not
    // 0) in the application's CSV options. The export replaces the file only when it was written
    // completely: on failure a message that names the cause where the system told one (ShowSaveFailure),
    // else 4504, and false; the old file, the paths, the recent-file list and the
    // modified flag unchanged. A locked recording is not exported (false, no message).
    // With a descriptor (0 or above) the text goes there as it is written (a script's standard output),
    // and path is only the name layout 4 states.
    // With emptyRange given, a range in which no channel to be written has a sample is not exported:
    // *emptyRange true and false, no message, no file opened (a script asks for rows, not a header).
    bool SaveAscii(const CTVRString& path, double from, double to, bool keepXOffset, bool onlyDisplayed,
                   int descriptor = -1, bool* emptyRange = nullptr);
    // The record as a block file (a recording), written whole or not at all: a failed write -> the message
    // of ShowSaveFailure and false, the old file kept. A locked recording is not written (false, no message).
    bool SaveRecording(const CTVRString& path);
    // The spectra record as a block file: no channel -> 4564 and false; a failed write -> the message of
    // ShowSaveFailure and false.
    bool SaveDocumentFile(const CTVRString& path);

    // ---- state ----
    CTVRRecord& GetRecord() { return m_record; }
    const CTVRRecord& GetRecord() const { return m_record; }
    CTVRChannelList& GetSelectionList() { return m_selection; }
    CTVRChannelList& GetHandOverList() { return m_handOver; }
    const CTVRDirList& GetFolderList() const { return m_folder; }
    std::int32_t GetCurrentIndex() const { return m_currentIndex; }
    std::int32_t GetKind() const { return m_kind; }
    // The document's path name ("New" for a new document); the frame shows the file name.
    const CTVRString& GetPathName() const { return m_pathName; }

private:
    // How a load ended: the file is shown (also with a reported failure), could not be opened for
    // reading, or the user cancelled the save of the changes and the recording before stays.
    enum class LoadResult { Shown, Unreadable, Kept };
    LoadResult Load(const CTVRString& path);
    void SetPathName(const CTVRString& path, bool addToRecent);
    // The record window lets go of the channels before the record frees them.
    void ResetRecord();
    // Steps the folder index by +1 or -1 with the wrap questions; false when the user declined.
    bool StepIndex(std::int32_t direction);
    void OpenAdjacentFile(std::int32_t direction);
    std::int32_t ReadIntoRecord(const CTVRString& path, bool& stop);
    // ReadRecord of the open file into `loaded` on a thread of its own: from half a second on the window
    // shows how far it has come, with Cancel, and stays painted. False when the user cancelled the read
    // (what it read is incomplete); otherwise read holds ReadRecord's result.
    bool ReadShowingProgress(CTVRTvdFile& file, CTVRRecord& loaded, bool& unknownBlocks, std::int32_t& read);

public:
    // The text of the load's progress display.
    static constexpr std::int32_t kLoadProgressText = 80630;
    // A recording whose data end inside a block (cut off, or still being written).
    static constexpr std::int32_t kEndedEarlyText = 81000;
    // A recording that became shorter while it was read.
    static constexpr std::int32_t kChangedWhileReadText = 81001;
    // A recording whose samples need more memory than the program may still take (%1 need, %2 left).
    static constexpr std::int32_t kTooLargeText = 81002;
    // The samples did not fit in the memory and are paged to a file on the disk; the disk had no room.
    static constexpr std::int32_t kPagedText = 81005;
    static constexpr std::int32_t kPagedDiskFullText = 81006;
    // A save the system refused, by its cause: no room (%1 the file); a file system that is only read
    // (%1 the folder, %2 the file); the user's read-only file, another user's file (%1 the file); a
    // folder that takes no new file (%1 the folder, %2 the file), where the file itself may be written.
    static constexpr std::int32_t kNoRoomText = 81050;
    static constexpr std::int32_t kReadOnlySystemText = 81051;
    static constexpr std::int32_t kReadOnlyFileText = 81052;
    static constexpr std::int32_t kOthersFileText = 81053;
    static constexpr std::int32_t kFolderClosedText = 81054;
    static constexpr std::int32_t kFolderClosedFileWritableText = 81055;
    // Rows of a text file whose values have no place on the X axis: without their time (%1 rows, and
    // one row), or without a value in the column that is the X axis.
    static constexpr std::int32_t kRowsWithoutTimeText = 80921;
    static constexpr std::int32_t kRowWithoutTimeText = 80922;
    static constexpr std::int32_t kRowsWithoutXText = 80923;
    static constexpr std::int32_t kRowWithoutXText = 80924;
    // What the last load told the user of the file that needs no remedy (rows of a text file left out);
    // empty when it told nothing.
    const CTVRString& GetLoadNote() const { return m_loadNote; }
    // Runs on the reading thread before every read (tests stretch a read with it to see it in progress).
    static void SetReadHook(std::function<void()> hook);

private:
    // Tells the user why path was not saved, from the system's error number of the failure (errno);
    // a cause it cannot tell apart gets the general message 4504.
    void ShowSaveFailure(const CTVRString& path, int error);
    // A record as a block file, written whole or not at all; a failure told by ShowSaveFailure.
    bool WriteRecordFile(CTVRRecord& record, const CTVRString& path);

    CKalmoranApp& m_app;
    CTVRString m_loadNote;
    CTVRRecord m_record;
    CTVRChannelList m_selection;
    CTVRChannelList m_handOver;
    CTVRString m_lockPassword;
    bool m_locked = false;
    CTVRDirList m_folder;
    std::int32_t m_currentIndex = 0;
    std::int32_t m_kind = kKindNew;
    CTVRString m_pathName;
    // Counts folder scans, so a load sees whether its save question listed another folder.
    std::uint64_t m_folderScans = 0;
};
