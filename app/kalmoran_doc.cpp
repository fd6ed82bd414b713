#include "app/kalmoran_doc.h"

#include "app/kalmoran_app.h"
#include "app/long_job.h"
#include "app/shell_host.h"
#include "app/ui_services.h"
#include "formats/ascii_file.h"
#include "formats/tvd_file.h"
#include "foundation/file.h"
#include "model/channel.h"
#include "model/display_settings.h"
#include "platform/sample_storage.h"
#include "platform/text_codec.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

using tvr::app::IDYES;
using tvr::app::MB_ICONINFORMATION;
using tvr::app::MB_ICONWARNING;
using tvr::app::MB_OK;
using tvr::app::MB_YESNO;

namespace {

constexpr std::int32_t kErrDamaged = -1205;
constexpr std::int32_t kErrNoSettings = -1210;
constexpr std::uint32_t kWarning = MB_OK | MB_ICONWARNING;
constexpr std::int32_t kExportProgressId = 80970;   // "Writing the CSV file..."
constexpr std::int32_t kExportCancelledId = 80972;  // nothing written, the previous file kept

// A size in whole megabytes for a message: a need rounded up, what is left rounded down, so the two never
// read as equal when one passes the other.
CTVRString MegabytesText(std::uint64_t bytes, bool up)
{
    constexpr std::uint64_t kMiB = 1024 * 1024;
    const std::uint64_t mb = up ? bytes / kMiB + (bytes % kMiB != 0 ? 1 : 0) : bytes / kMiB;
    return CTVRString((std::to_string(mb) + " MB").c_str());
}

// The wait cursor from construction until End or the end of the scope.
class WaitCursor {
public:
    explicit WaitCursor(tvr::app::CShellHost& host) : m_host(host) { m_host.BeginWaitCursor(); }
    ~WaitCursor() { End(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    void End()
    {
        if (m_active) m_host.EndWaitCursor();
        m_active = false;
    }

private:
    tvr::app::CShellHost& m_host;
    bool m_active = true;
};

// The status bar names the work being done from construction until End or the end of the scope; then it
// says the program is ready again.
class WorkPrompt {
public:
    WorkPrompt(tvr::app::CShellHost& host, std::int32_t stringId) : m_host(host)
    {
        m_host.ShowWorkPrompt(stringId);
    }
    ~WorkPrompt() { End(); }
    WorkPrompt(const WorkPrompt&) = delete;
    WorkPrompt& operator=(const WorkPrompt&) = delete;
    void End()
    {
        if (m_active) m_host.EndWorkPrompt();
        m_active = false;
    }

private:
    tvr::app::CShellHost& m_host;
    bool m_active = true;
};

// The last three characters in lower case.
CTVRString LowerExtension(const CTVRString& path)
{
    CTVRString ext = path.Right(3);
    ext.MakeLower();
    return ext;
}

bool HoldsASample(const CTVRChannelList& channels)
{
    for (std::uint32_t i = 0; i < channels.GetCount(); ++i)
        if (channels.GetAt(i)->GetCount() > 0) return true;
    return false;
}

bool IsRecordingExtension(const CTVRString& ext) { return ext == "tvd" || ext == "qyr" || ext == "kmd"; }

// The text files users keep beside their recordings: exports of loggers, spreadsheets, numpy and pandas,
// and this program's own CSV export.
bool IsTextExtension(const CTVRString& ext)
{
    return ext == "csv" || ext == "txt" || ext == "tsv" || ext == "asc" || ext == "dat" || ext == "log";
}

// A text read as a recording must give at least one channel of numbers: a letter, a list or a table of
// words would otherwise come in as columns of value texts.
bool HoldsANumber(const CTVRChannelList& channels)
{
    for (std::uint32_t i = 0; i < channels.GetCount(); ++i) {
        const CTVRChannel* ch = channels.GetAt(i);
        if (ch != nullptr && ch->GetCount() > 0 && ch->GetValueTextCount() == 0) return true;
    }
    return false;
}

constexpr std::int32_t kNoMeasurementsId = 80904;  // the text holds no columns of numbers or times
// A fixed-width text whose values could stand in other channels than the ones they would be read into.
constexpr std::int32_t kUnplaceableValuesId = 80981;

// A cut without the x offset kept moves each channel's origin to where its own kept samples begin. The
// relative layout writes each channel's x from its origin, so channels of other rates or offsets would
// stand on one row at different times: every channel takes the earliest of those origins instead, and
// its samples keep their times.
void MoveToOneOrigin(CTVRChannelList& copies, const CTVRChannelList& source,
                     const std::vector<std::uint32_t>& picked)
{
    std::vector<double> moved(copies.GetCount(), 0.0);
    bool any = false;
    double origin = 0.0;
    auto placed = [&](std::uint32_t k) {
        const CTVRChannel* copy = copies.GetAt(k);
        return copy != nullptr && copy->GetCount() > 0 && copy->GetXType() != CTVRChannel::kZ;
    };
    for (std::uint32_t k = 0; k < copies.GetCount(); ++k) {
        if (!placed(k)) continue;
        moved[k] =
            (copies.GetAt(k)->GetStartTime() - source.GetAt(picked[k])->GetStartTime()).GetTotalSeconds();
        if (!any || moved[k] < origin) origin = moved[k];
        any = true;
    }
    for (std::uint32_t k = 0; k < copies.GetCount(); ++k) {
        if (!placed(k) || moved[k] == origin) continue;
        CTVRChannel& copy = *copies.GetAt(k);
        const double back = moved[k] - origin;
        copy.m_startTime -= back;
        if (copy.GetXType() == CTVRChannel::kXY && copy.GetXData() != nullptr) {
            double* x = copy.GetXDataForWrite();
            for (std::uint32_t i = 0; i < copy.GetCount(); ++i) x[i] += back;
        } else {
            copy.m_x0 += back;
        }
    }
}

}  // namespace

CKalmoranDoc::CKalmoranDoc(CKalmoranApp& app) : m_app(app)
{
    m_app.m_pDocument = this;
    m_record.GetFftParams() = m_app.m_fftParams;
}

CKalmoranDoc::~CKalmoranDoc()
{
    m_app.Host().ClearContents();
    if (m_app.m_pDocument == this) m_app.m_pDocument = nullptr;
}

void CKalmoranDoc::ResetRecord()
{
    m_app.Host().ClearContents();
    m_record.Reset(false);
}

void CKalmoranDoc::SetPathName(const CTVRString& path, bool addToRecent)
{
    m_pathName = path;
    if (addToRecent) m_app.AddToRecentFileList(path);
    m_app.Host().UpdateTitle();
}

// ---------------------------------------------------------------------------------------------------
// new and open

bool CKalmoranDoc::OnNewDocument()
{
    tvr::app::CShellHost& host = m_app.Host();
    host.FocusCurvesWindow();
    if (!m_app.AskSaveChangesBeforeLeaving()) return false;
    m_kind = kKindNew;
    m_app.ClearModified();
    m_app.m_currentPath.Empty();
    ResetRecord();
    SetPathName("New", false);
    host.ShowDocument();
    m_record.SetDisplaySettings(m_app.m_defaultSettings);
    return true;
}

bool CKalmoranDoc::OnOpenDocument(const CTVRString& path)
{
    if (!FileExistsNotDirectory(path)) {
        m_selection.Clear();
        // A path the system refuses for its length (a drop from a very deep folder) names a file that
        // may well be there: the program cannot reach it, and says so.
        struct stat info {};
        const std::string system = tvr::foundation::ToSystemPath(path);
        if (::stat(system.c_str(), &info) != 0 && errno == ENAMETOOLONG) {
            CTVRString text = m_app.LoadString(CKalmoranApp::kPathTooLongText);
            text.Replace(CTVRString("%1"), path);
            m_app.MessageBoxText(text, kWarning);
        } else {
            m_app.MessageBoxById(4506, MB_OK);
        }
        return false;
    }
    // Asked before the selection and the folder list change: a save the user cancels keeps the recording
    // shown, and with it what Space and Backspace step from.
    m_app.Host().FocusCurvesWindow();
    if (!m_app.AskSaveChangesBeforeLeaving()) return false;
    m_selection.Clear();
    ScanFolder(path);
    return LoadFile(path);
}

bool CKalmoranDoc::OnOpenSystemPath(const std::string& utf8Path)
{
    return OnOpenDocument(tvr::foundation::FromSystemPath(utf8Path));
}

bool CKalmoranDoc::OnSaveDocument(const CTVRString& path) { return SaveAscii(path, 0.0, 0.0, true, false); }

bool CKalmoranDoc::LoadSelected(const CTVRString& path)
{
    m_app.Host().FocusCurvesWindow();
    if (!m_app.AskSaveChangesBeforeLeaving()) return false;
    ScanFolder(path);
    return LoadFile(path);
}

bool CKalmoranDoc::OpenRecentFile(const CTVRString& path)
{
    if (m_app.m_currentPath.IsEmpty() || !(path == m_app.m_currentPath)) return false;
    const CTVRString current = m_app.m_currentPath;
    LoadFile(current);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// the load routine

namespace {

std::function<void()>& ReadHook()
{
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void CKalmoranDoc::SetReadHook(std::function<void()> hook) { ReadHook() = std::move(hook); }

bool CKalmoranDoc::ReadShowingProgress(CTVRTvdFile& file, CTVRRecord& loaded, bool& unknownBlocks,
                                       std::int32_t& read)
{
    const CTVRChannelList* selection = m_selection.IsEmpty() ? nullptr : &m_selection;
    const tvr::app::JobOutcome outcome = tvr::app::RunLongJob(
        {m_app.LoadString(kLoadProgressText), m_app.m_language}, [&](tvr::app::CJobProgress& progress) {
            if (ReadHook()) ReadHook()();
            file.SetProgress([&progress](double fraction) {
                progress.SetFraction(fraction);
                return !progress.IsCancelled();
            });
            read = file.ReadRecord(loaded, selection, &unknownBlocks);
            file.SetProgress(nullptr);
            // A read that ended by itself, damaged or not, is shown even when Cancel came too late.
            return read != CTVRTvdFile::kErrCancelled;
        });
    return outcome != tvr::app::JobOutcome::Cancelled;
}

bool CKalmoranDoc::LoadFile(const CTVRString& path) { return Load(path) == LoadResult::Shown; }

CKalmoranDoc::LoadResult CKalmoranDoc::Load(const CTVRString& path)
{
    tvr::app::CShellHost& host = m_app.Host();
    host.FocusCurvesWindow();
    m_loadNote.Empty();
    const std::uint64_t scans = m_folderScans;
    // Yes and then a cancelled file chooser: the user keeps the changes, so the recording stays.
    if (!m_app.AskSaveChangesBeforeLeaving()) return LoadResult::Kept;
    // A save from the question lists the folder of the CSV file; the sequence belongs to the file opened.
    if (m_folderScans != scans) ScanFolder(path);

    {
        // The open step: the file must be readable before anything of the document changes.
        CTVRFile probe;
        if (probe.Open(path, 0) != 0) {
            m_app.MessageBoxById(4580, kWarning);
            return LoadResult::Unreadable;
        }
        probe.Close();
    }

    // A text file whose layout the import cannot tell for certain is asked about before the work begins.
    const CTVRString ext = LowerExtension(path);
    const bool text = IsTextExtension(ext);
    CAsciiFile ascii;
    CAsciiOptions textOptions = m_app.m_asciiOptions;
    std::int32_t textOpened = 0;
    if (text) {
        // The first pass over a big file takes seconds too: it is shown and may be cancelled like the read.
        const tvr::app::JobOutcome scanned = tvr::app::RunLongJob(
            {m_app.LoadString(kLoadProgressText), m_app.m_language}, [&](tvr::app::CJobProgress& progress) {
                ascii.SetProgress([&progress](double fraction) {
                    progress.SetFraction(fraction);
                    return !progress.IsCancelled();
                });
                textOpened = ascii.OpenRead(path);
                ascii.SetProgress(nullptr);
                return textOpened != CAsciiFile::kErrCancelled;
            });
        if (scanned == tvr::app::JobOutcome::Cancelled || textOpened == CAsciiFile::kErrCancelled ||
            (textOpened >= 0 && !m_app.ChooseTextLayout(ascii, textOptions))) {
            if (m_app.m_currentPath.IsEmpty())
                m_folder.RemoveAll();
            else
                ScanFolder(m_app.m_currentPath);
            return LoadResult::Kept;
        }
    }

    WaitCursor wait(host);
    // A big recording takes seconds to read: the status bar says what the program is doing meanwhile.
    WorkPrompt prompt(host, kLoadProgressText);
    // The document changes only once the file was read: until then (and for good when the user cancels
    // the read) the recording before stays shown as it was.
    bool begun = false;
    auto begin = [&] {
        if (begun) return;
        begun = true;
        m_app.m_currentPath = path;
        host.EnableCurveWindows(false);
        ClearLock(false);
        ResetRecord();
        host.UpdateMemoryStatus();
    };
    auto stopShown = [&] {
        wait.End();
        host.ShowDocument();
        host.EnableCurveWindows(true);
        return LoadResult::Shown;
    };
    // A load that ends before anything of the file could be read leaves no recording on screen, so
    // nothing may name the file: the title names no file and the recent-file list stays as it was. The
    // window is emptied before the error is shown, so the message does not stand over the remains of the
    // recording shown before under the new name.
    auto failed = [&](const auto& report) {
        wait.End();
        prompt.End();
        m_app.m_currentPath.Empty();
        host.ShowDocument();
        host.EnableCurveWindows(true);
        host.UpdateTitle();
        report();
        return LoadResult::Shown;
    };

    try {
        CTVRTvdFile file;
        std::int32_t opened = 0;
        std::int32_t read = 0;
        bool unknownBlocks = false;
        CTVRRecord loaded;
        if (text) {
            opened = textOpened;
            if (opened >= 0) {
                const tvr::app::JobOutcome outcome = tvr::app::RunLongJob(
                    {m_app.LoadString(kLoadProgressText), m_app.m_language},
                    [&](tvr::app::CJobProgress& progress) {
                        if (ReadHook()) ReadHook()();
                        ascii.SetProgress([&progress](double fraction) {
                            progress.SetFraction(fraction);
                            return !progress.IsCancelled();
                        });
                        read = ascii.ReadRecord(loaded, &textOptions);
                        ascii.SetProgress(nullptr);
                        if (read == CAsciiFile::kErrCancelled) return false;
                        // The saved channel selection picks the columns as it picks a recording's channels.
                        CTVRChannelList& channels = loaded.GetChannels();
                        for (std::uint32_t i = channels.GetCount(); !m_selection.IsEmpty() && i-- > 0;) {
                            CTVRTvdFile::ApplySelection(*channels.GetAt(i), &m_selection);
                            if (channels.GetAt(i)->m_selected == 0) channels.RemoveAt(i);
                        }
                        return true;
                    });
                if (outcome == tvr::app::JobOutcome::Cancelled) {
                    wait.End();
                    if (m_app.m_currentPath.IsEmpty())
                        m_folder.RemoveAll();
                    else
                        ScanFolder(m_app.m_currentPath);
                    return LoadResult::Kept;
                }
            }
        } else if (IsRecordingExtension(ext)) {
            opened = file.OpenRead(path);
            if (opened >= 0) {
                const bool whole = ReadShowingProgress(file, loaded, unknownBlocks, read);
                file.Close();
                if (!whole) {
                    // Nothing of the file stays; the sequence of the folder is again the one of the
                    // recording shown.
                    wait.End();
                    if (m_app.m_currentPath.IsEmpty())
                        m_folder.RemoveAll();
                    else
                        ScanFolder(m_app.m_currentPath);
                    return LoadResult::Kept;
                }
            }
        }

        // A file that ended early is no damage of its bytes: the user learns what became of it.
        const CTVRTvdFile::DataEnd dataEnd = read == kErrDamaged ? file.GetDataEnd() : CTVRTvdFile::kEndWhole;
        auto reportRead = [&](std::int32_t code) {
            if (code == kErrDamaged && dataEnd != CTVRTvdFile::kEndWhole) {
                m_app.MessageBoxById(
                    dataEnd == CTVRTvdFile::kEndCut ? kEndedEarlyText : kChangedWhileReadText, kWarning);
                return -1;
            }
            return m_app.ShowErrorMessage(code);
        };

        if (read == CTVRTvdFile::kErrTooLarge) {
            // Refused before the memory ran out: the recording shown before stays, and the user may open
            // fewer channels of the file instead.
            std::uint64_t need = 0;
            std::uint64_t available = 0;
            file.GetMemoryShortage(need, available);
            wait.End();
            prompt.End();
            if (m_app.m_currentPath.IsEmpty())
                m_folder.RemoveAll();
            else
                ScanFolder(m_app.m_currentPath);
            CTVRString text = m_app.LoadString(kTooLargeText);
            text.Replace(CTVRString("%1"), MegabytesText(need, true));
            text.Replace(CTVRString("%2"), MegabytesText(available, false));
            if (m_app.MessageBoxText(text, MB_YESNO | MB_ICONWARNING) == IDYES)
                m_app.DoFileOpenSelective(path);
            return LoadResult::Kept;
        }

        begin();
        if (!IsRecordingExtension(ext) && !text) return failed([&] { m_app.MessageBoxById(4526, kWarning); });
        if (text && opened < 0) return failed([&] { m_app.MessageBoxById(4580, kWarning); });
        if (opened < 0) return failed([&] { m_app.ShowErrorMessage(opened); });
        // A text that gave no numbers (a binary file, a letter) is refused whole: nothing of it is shown.
        if (text && read == CAsciiFile::kErrUnplaceable)
            return failed([&] { m_app.MessageBoxById(kUnplaceableValuesId, kWarning); });
        if (text && (read != 0 || !HoldsANumber(loaded.GetChannels())))
            return failed([&] { m_app.MessageBoxById(kNoMeasurementsId, kWarning); });
        m_record.TakeFrom(loaded);
        m_kind = ext == "qyr" ? kKindQyr : kKindKmd;
        // A text file brings no display settings: it is shown in the program's defaults.
        if (text) m_record.SetDisplaySettings(m_app.m_defaultSettings);
        // A damaged file that gave not one sample has nothing to show: what its damaged bytes made of
        // channels and settings (a stray number gives thousands of each) stands only for the damage.
        if (read == kErrDamaged && !HoldsASample(m_record.GetChannels())) {
            ResetRecord();
            return failed([&] { reportRead(read); });
        }

        CTVRDisplaySettings settings;
        m_record.GetDisplaySettings(settings);

        // The fallbacks stand in for missing settings only; a damaged file keeps its own code.
        std::int32_t result = read;
        if (read == kErrNoSettings || !m_record.HasDisplaySettings()) {
            std::int32_t companion = LoadCompanionSettings(path);
            if (companion == kErrNoSettings || !m_record.HasDisplaySettings()) {
                m_record.SetDisplaySettings(m_app.m_defaultSettings);
                companion = 0;
            }
            if (read == kErrNoSettings) result = companion;
        }

        host.ShowDocument();
        host.SetDisplaySettings(settings);
        if (!m_handOver.IsEmpty()) host.SetChannelSelection(m_handOver);
        // The record window shows what was read of this file, so the title names it before any of the
        // messages below stands over the window.
        host.UpdateTitle();
        // The messages below come after the work: the bar no longer says the file is being opened.
        prompt.End();

        if (read == 0 && unknownBlocks) m_app.MessageBoxById(4524, kWarning);
        // Values without a place on the axis are not shown: the user learns how many rows that is, so
        // that no one takes the curves for the whole file (told once the curves stand behind the note).
        if (text && ascii.GetRowsLeftOut() > 0) {
            const std::uint32_t rows = ascii.GetRowsLeftOut();
            const bool time = ascii.RowsLeftOutLackTime();
            m_loadNote = m_app.LoadString(rows == 1 ? (time ? kRowWithoutTimeText : kRowWithoutXText)
                                                    : (time ? kRowsWithoutTimeText : kRowsWithoutXText));
            m_loadNote.Replace(CTVRString("%1"), CTVRString(std::to_string(rows).c_str()));
        }
        if (file.GetSamplesPaged()) {
            // Opened beyond the memory: the user learns why views of it may wait on the disk.
            std::uint64_t need = 0;
            std::uint64_t available = 0;
            file.GetMemoryShortage(need, available);
            CTVRString paged = m_app.LoadString(kPagedText);
            paged.Replace(CTVRString("%1"), MegabytesText(need, true));
            paged.Replace(CTVRString("%2"), MegabytesText(file.GetMemoryLeftAtStart(), false));
            paged.Replace(CTVRString("%3"), CTVRString(tvr::platform::PagedSampleFolder().c_str()));
            m_app.MessageBoxText(paged, MB_OK | MB_ICONINFORMATION);
        }

        // A damaged file was read as far as it goes: it is reported and then shown like any other.
        if (reportRead(result) < 0 && result != kErrDamaged) return stopShown();

        if (m_record.GetChannels().IsEmpty()) m_app.MessageBoxById(4525, kWarning);

        const CTVRVariables& variables = m_record.GetVariables();
        for (std::int32_t i = 0; i < variables.GetCount(); ++i) {
            const CTVRVariable* v = variables.GetAt(i);
            if (v != nullptr && v->IsHidden() && v->Name() == "LockPass")
                SetLockPassword(v->GetStringValue(), true);
        }
    } catch (const std::bad_alloc& e) {
        m_loadNote.Empty();
        // Out of memory (or, for samples paged to the disk, out of disk) while the file was read: what was
        // read of it is gone with the read, and the recording shown before stays as it was.
        const bool disk = dynamic_cast<const tvr::platform::SampleStorageFull*>(&e) != nullptr;
        auto tell = [&] {
            if (!disk) {
                m_app.MessageBoxById(4560, kWarning);
                return;
            }
            CTVRString full = m_app.LoadString(kPagedDiskFullText);
            full.Replace(CTVRString("%1"), CTVRString(tvr::platform::PagedSampleFolder().c_str()));
            m_app.MessageBoxText(full, kWarning);
        };
        if (!begun) {
            wait.End();
            prompt.End();
            if (m_app.m_currentPath.IsEmpty())
                m_folder.RemoveAll();
            else
                ScanFolder(m_app.m_currentPath);
            tell();
            return LoadResult::Kept;
        }
        ResetRecord();
        host.UpdateMemoryStatus();
        return failed(tell);
    } catch (...) {
        m_loadNote.Empty();
        begin();
        wait.End();
        prompt.End();
        m_app.MessageBoxById(4503, kWarning);
    }

    const CTVRChannelList& channels = m_record.GetChannels();
    for (std::uint32_t i = 0; i < channels.GetCount(); ++i) {
        CTVRChannel* channel = channels.GetAt(i);
        if (channel != nullptr) channel->m_storageType = channel->m_storedStorageType;
    }
    host.EnableCurveWindows(true);
    SetPathName(path, true);
    wait.End();
    host.UpdateMemoryStatus();
    if (!m_loadNote.IsEmpty()) m_app.MessageBoxText(m_loadNote, MB_OK | MB_ICONINFORMATION);
    return LoadResult::Shown;
}

std::int32_t CKalmoranDoc::LoadCompanionSettings(const CTVRString& path)
{
    CTVRDirList list;
    // The recording's own folder: in a path of this system '\\' is a character of a name, not a separator.
    const std::int32_t slash = path.ReverseFind('/');
    const std::int32_t listed =
        list.List(slash < 0 ? CTVRString(".") : path.Left(slash), "*.acc", 0, false, true);
    if (listed < 0) return listed;
    if (list.GetCount() == 0) return 0;
    list.Sort(false);
    CTVRTvdFile file;
    std::int32_t result = file.OpenRead(list.GetAt(0)->GetPath());
    if (result < 0) return result;
    CTVRDisplaySettings settings;
    result = file.ReadSettingsNoMarkers(settings);
    file.Close();
    if (result < 0) return result;
    m_record.SetDisplaySettings(settings);
    return 0;
}

std::int32_t CKalmoranDoc::ReadChannelList(const CTVRString& path, CTVRChannelList& list)
{
    if (IsTextExtension(LowerExtension(path))) {
        // A text file has no channel headers apart from its data: it is read whole and the samples let go.
        CAsciiFile ascii;
        std::int32_t result = ascii.OpenRead(path);
        if (result < 0) return result;
        CAsciiOptions options = m_app.m_asciiOptions;
        if (!m_app.ChooseTextLayout(ascii, options)) return CAsciiFile::kErrNoData;
        result = ascii.ReadChannels(list, &options);
        for (std::uint32_t i = 0; i < list.GetCount(); ++i) list.GetAt(i)->FreeData(true, true);
        return result;
    }
    CTVRTvdFile file;
    std::int32_t result = file.OpenRead(path);
    if (result < 0) return result;
    result = file.ReadChannelHeaders(list);
    file.Close();
    return result;
}

// ---------------------------------------------------------------------------------------------------
// folder sequence

bool CKalmoranDoc::ScanFolder(const CTVRString& path)
{
    if (path.IsEmpty()) return false;
    ++m_folderScans;
    m_folder.RemoveAll();
    // The path names a file on this system, where '\\' is a character of a name: only '/' separates.
    const std::int32_t slash = path.ReverseFind('/');
    const CTVRString folder = slash < 0 ? CTVRString(".") : path.Left(slash + 1);
    const CTVRString name = path.Mid(slash + 1);
    m_folder.List(folder, "*", 0, false, true);
    for (std::int32_t i = m_folder.GetCount() - 1; i >= 0; --i) {
        const CTVRString ext = LowerExtension(m_folder.GetAt(i)->m_Name);
        // Every type the program reads steps, whichever of them the desktop opens with it; text files step
        // beside the recordings: users keep their exports in the same folders.
        const bool keep = ext == "kmd" || ext == "tvd" || ext == "qyr" || IsTextExtension(ext);
        if (!keep) m_folder.RemoveAt(i);
    }
    m_folder.Sort(false);
    for (std::int32_t i = 0; i < m_folder.GetCount(); ++i) {
        if (m_folder.GetAt(i)->m_Name == name) {
            m_currentIndex = i;
            return true;
        }
    }
    return false;
}

bool CKalmoranDoc::StepIndex(std::int32_t direction)
{
    const std::int32_t count = m_folder.GetCount();
    m_currentIndex += direction;
    if (direction > 0 && m_currentIndex >= count) {
        if (m_app.MessageBoxById(4546, MB_YESNO) != IDYES) {
            m_currentIndex -= direction;
            return false;
        }
        m_currentIndex = 0;
    } else if (direction < 0 && m_currentIndex < 0) {
        if (m_app.MessageBoxById(4545, MB_YESNO) != IDYES) {
            m_currentIndex -= direction;
            return false;
        }
        m_currentIndex = count - 1;
    }
    return true;
}

void CKalmoranDoc::OpenAdjacentFile(std::int32_t direction)
{
    if (m_pathName.IsEmpty() || m_folder.GetCount() < 2) return;
    m_app.Host().GetChannelSelection(m_handOver);
    // Each file of the folder is tried at most once per key press, so a folder of unreadable files
    // ends instead of asking and failing for ever.
    const std::int32_t attempts = m_folder.GetCount();
    const std::int32_t shown = m_currentIndex;
    for (std::int32_t attempt = 0; attempt < attempts; ++attempt) {
        if (!StepIndex(direction)) break;
        const CTVRDirEntry* entry = m_folder.GetAt(m_currentIndex);
        if (entry == nullptr) break;
        const LoadResult result = Load(entry->GetPath());
        if (result == LoadResult::Kept) {
            // The recording shown stays, so the next key steps from it again.
            m_currentIndex = shown;
            break;
        }
        if (result == LoadResult::Shown) break;
    }
    m_handOver.Clear();
}

void CKalmoranDoc::OpenNextFile() { OpenAdjacentFile(+1); }

void CKalmoranDoc::OpenPreviousFile() { OpenAdjacentFile(-1); }

// ---------------------------------------------------------------------------------------------------
// lock

void CKalmoranDoc::SetLockPassword(const CTVRString& password, bool allowEdit)
{
    m_lockPassword = password;
    SetLocked(true, allowEdit);
}

void CKalmoranDoc::ClearLock(bool allowEdit)
{
    m_lockPassword.Empty();
    SetLocked(false, allowEdit);
}

void CKalmoranDoc::SetLocked(bool locked, bool allowEdit)
{
    m_locked = locked;
    m_app.Host().SetReadOnly(!(allowEdit && !locked));
    m_app.Host().UpdateMemoryStatus();
}

// ---------------------------------------------------------------------------------------------------
// saving

bool CKalmoranDoc::SaveAscii(const CTVRString& path, double from, double to, bool keepXOffset,
                             bool onlyDisplayed, int descriptor, bool* emptyRange)
{
    if (emptyRange != nullptr) *emptyRange = false;
    tvr::app::CShellHost& host = m_app.Host();
    host.FocusView();
    if (m_locked) return false;

    try {
        CTVRVariables& variables = m_record.GetVariables();
        if (m_lockPassword.IsEmpty()) {
            const std::int32_t index = variables.FindAnyIndex("LockPass");
            if (index >= 0) variables.Remove(variables.GetAt(index)->GetName());
        } else {
            variables.SetString("LockPass", m_lockPassword, true);
        }
        CTVRChannelList& source = m_record.GetChannels();
        source.TryConvertAllToXT();

        // The channels to write, as positions in the record (the view is asked about the record's own).
        std::vector<std::uint32_t> picked;
        host.AskAboutManyChannels([&] {
            for (std::uint32_t i = 0; i < source.GetCount(); ++i) {
                const CTVRChannel* ch = source.GetAt(i);
                if (ch == nullptr) continue;
                if (!onlyDisplayed || host.IsChannelCurveShown(*ch) || host.IsChannelValueListShown(*ch) ||
                    host.IsXChannel(*ch))
                    picked.push_back(i);
            }
        });
        std::int32_t xIndex = -1;  // position in `picked`
        if (host.GetDisplayKind() == 3) {
            for (std::size_t k = 0; k < picked.size(); ++k) {
                if (host.IsXChannel(*source.GetAt(picked[k]))) {
                    xIndex = static_cast<std::int32_t>(k);
                    break;
                }
            }
        }

        const bool ranged = from != 0.0 || to != 0.0;
        std::unique_ptr<CTVRRecord> working;
        if (onlyDisplayed || ranged) {
            working = std::make_unique<CTVRRecord>();
            working->CopyHeader(m_record);
            for (const std::uint32_t i : picked) {
                const CTVRChannel& ch = *source.GetAt(i);
                const std::int32_t added = working->GetChannels().AddNew();
                CTVRChannel& copy = *working->GetChannels().GetAt(static_cast<std::uint32_t>(added));
                // Of a long channel only the samples of the range are copied. The range's end is left out,
                // where the next range begins, but for a channel's last sample: no range follows it, and a
                // range offered as the whole view ends on it. An empty range stays empty.
                const bool toTheEnd =
                    ranged && from < to && ch.GetCount() > 0 && !(ch.SnapToSample(to) < ch.GetXEnd());
                if (ranged && ch.GetCount() > 0)
                    copy.CopyCroppedToXRange(ch, from, toTheEnd ? HUGE_VAL : to, keepXOffset);
                else
                    copy.CopyFrom(ch);
            }
        }
        if (ranged && emptyRange != nullptr) {
            // Decided on the cut the export writes, so the refusal and the rows can never disagree.
            const CTVRChannelList& cut = working->GetChannels();
            bool any = false, anyInRange = false;
            for (std::uint32_t k = 0; k < cut.GetCount(); ++k) {
                any = any || source.GetAt(picked[k])->GetCount() > 0;
                anyInRange = anyInRange || cut.GetAt(k)->GetCount() > 0;
            }
            if (any && !anyInRange) {
                *emptyRange = true;
                return false;
            }
        }
        if (ranged && !keepXOffset) MoveToOneOrigin(working->GetChannels(), source, picked);
        const CTVRRecord& toWrite = working ? *working : m_record;
        const CTVRChannel* xChannel = nullptr;
        if (xIndex >= 0)
            xChannel = working ? toWrite.GetChannels().GetAt(static_cast<std::uint32_t>(xIndex))
                               : source.GetAt(picked[static_cast<std::size_t>(xIndex)]);

        WaitCursor wait(host);
        CAsciiFile file;
        std::int32_t result = descriptor >= 0 ? file.OpenDescriptor(descriptor, path) : file.Open(path);
        if (result == 0) {
            // A big recording takes seconds: the rows are written on a worker while the window stays
            // painted, with a progress dialog that can cancel the export.
            const CAsciiOptions& options = m_app.m_asciiOptions;
            WorkPrompt prompt(host, kExportProgressId);
            tvr::app::RunLongJob({m_app.LoadString(kExportProgressId), m_app.m_language},
                                 [&](tvr::app::CJobProgress& progress) {
                                     file.SetProgress([&progress](double fraction) {
                                         progress.SetFraction(fraction);
                                         return !progress.IsCancelled();
                                     });
                                     result = file.WriteRecord(toWrite, options, xChannel);
                                     return result == 0;
                                 });
        }
        // Close commits the export only after every writer succeeded; it reports the flush and rename.
        const std::int32_t closed = file.Close();
        if (result == 0) result = closed;
        wait.End();
        if (result == CAsciiFile::kErrCancelled) {
            m_app.MessageBoxById(kExportCancelledId, MB_OK | MB_ICONINFORMATION);
            return false;
        }
        if (result != 0) {
            ShowSaveFailure(path, file.GetSystemError());
            return false;
        }
    } catch (...) {
        m_app.MessageBoxById(4504, kWarning);
        return false;
    }

    // An export: the recording stays the document, under its own name, and the CSV file (which this
    // program does not open) stays out of the recent-file list.
    m_app.ClearModified();
    return true;
}

bool CKalmoranDoc::SaveRecording(const CTVRString& path)
{
    if (m_locked) return false;
    return WriteRecordFile(m_record, path);
}

bool CKalmoranDoc::WriteRecordFile(CTVRRecord& record, const CTVRString& path)
{
    CTVRTvdFile file;
    std::int32_t result = file.CreateAtomic(path);
    if (result == 0) result = file.WriteRecord(record);
    if (result == 0) result = file.CommitAtomic();
    if (result != 0) {
        const int error = file.GetSystemError();
        file.Close();
        ShowSaveFailure(path, error);
        return false;
    }
    return true;
}

bool CKalmoranDoc::SaveDocumentFile(const CTVRString& path)
{
    CTVRRecord* spectra = m_app.Host().GetSpectraRecord();
    if (spectra == nullptr || spectra->GetChannels().IsEmpty()) {
        m_app.MessageBoxById(4564, MB_OK);
        return false;
    }
    return WriteRecordFile(*spectra, path);
}

void CKalmoranDoc::ShowSaveFailure(const CTVRString& path, int error)
{
    const std::string target = tvr::foundation::ToSystemPath(path);
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    std::int32_t id = 4504;
    if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
        id = kNoRoomText;
    } else if (error == EROFS) {
        id = kReadOnlySystemText;
    } else if (error == EACCES || error == EPERM) {
        // The refusal may come from the file or from its folder: which one is asked again now.
        struct stat st {};
        if (::stat(target.c_str(), &st) != 0)
            id = kFolderClosedText;
        else if (::access(target.c_str(), W_OK) != 0)
            id = st.st_uid == ::geteuid() ? kReadOnlyFileText : kOthersFileText;
        else
            id = kFolderClosedFileWritableText;
    }
    if (id == 4504) {
        m_app.MessageBoxById(4504, kWarning);
        return;
    }
    const bool folderFirst =
        id == kReadOnlySystemText || id == kFolderClosedText || id == kFolderClosedFileWritableText;
    const CTVRString first = folderFirst ? tvr::foundation::FromSystemPath(folder) : path;
    // One pass over the text: a name that holds "%2" itself stays as it is.
    const CTVRString pattern = m_app.LoadString(id);
    const std::string_view from = pattern.View();
    std::string text;
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (from[i] == '%' && i + 1 < from.size() && (from[i + 1] == '1' || from[i + 1] == '2')) {
            text += (from[++i] == '1' ? first : path).View();
        } else {
            text += from[i];
        }
    }
    m_app.MessageBoxText(CTVRString(std::string_view(text)), kWarning);
}
