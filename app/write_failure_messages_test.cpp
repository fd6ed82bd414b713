// The writers the user starts from the program's windows, against a disk that fills up part-way (a
// file-size limit in a forked child): the program says the file was not written, the old file stays as it
// was and nothing else is left in the folder. Each child builds its own windows, so the test process
// itself never starts the window system before it forks.
#include "app/channel_sel_dialog.h"
#include "app/kalmoran_app.h"
#include "app/kalmoran_doc.h"
#include "app/shell_host.h"
#include "controls/spreadsheet.h"
#include "curvewnd/cursor_values_dlg.h"
#include "curvewnd/curve_dialog_ui.h"
#include "curvewnd/curve_wnd.h"
#include "foundation/tools.h"
#include "model/channel.h"
#include "model/record.h"
#include "platform/atomic_file.h"
#include "tests/child_process.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using tvr::test::FileText;
using tvr::test::NamesIn;
using tvr::test::PutFileText;

constexpr std::uint64_t kLimit = 8;
const std::string kOld = "old";

std::string Joined(const std::vector<std::string>& texts)
{
    std::string out;
    for (const std::string& text : texts) out += (out.empty() ? "" : " | ") + text;
    return out;
}

std::string Lang(std::int32_t id) { return std::string(CTVRTools::LoadLangString(id, 1).View()); }

// The text of message id with the folder of path for %1 and path for %2, or path for %1 where the
// message names only the file: built here from the string table, not by the program.
std::string Told(std::int32_t id, const std::string& path, bool folderFirst = false)
{
    std::string text = Lang(id);
    const std::string first = folderFirst ? path.substr(0, path.rfind('/')) : path;
    const std::size_t one = text.find("%1");
    if (one != std::string::npos) text.replace(one, 2, first);
    const std::size_t two = text.find("%2");
    if (two != std::string::npos) text.replace(two, 2, path);
    return text;
}

void AddChannels(CTVRChannelList& list, int count)
{
    for (int c = 0; c < count; ++c) {
        CTVRChannel& ch = *list.GetAt(static_cast<std::uint32_t>(list.AddNew()));
        ch.m_group = "Group";
        ch.m_name = ("Channel " + std::to_string(c)).c_str();
        ch.m_unit = "V";
        ch.m_dx = 0.5;
        ch.m_startTime = CTVRTime(45000.5);
        for (int i = 0; i < 50; ++i) ch.AppendValue(i * 1.25, false, 1);
        ch.m_selected = 1;
    }
}

class SpectraHost : public tvr::app::CShellHost {
public:
    CTVRRecord* GetSpectraRecord() override { return &spectra; }
    CTVRRecord spectra;
};

// The document's three writers: the CSV export, the window's Save As (which asks for the name and reaches
// the export) and the spectra recording.
enum class DocumentRoad { Export, SaveAs, Spectra };

// The program's document with a few channels, in a child: its messages go to a scripted user.
std::string SaveThroughTheDocument(const std::string& path, std::uint64_t limit, DocumentRoad road)
{
    tvr::test::ScriptedUi ui;
    SpectraHost host;
    AddChannels(host.spectra.GetChannels(), 3);
    CKalmoranApp app;
    app.m_language = 1;
    app.SetUiServices(&ui);
    app.SetHost(&host);
    CKalmoranDoc doc(app);
    doc.OnNewDocument();
    AddChannels(doc.GetRecord().GetChannels(), 3);
    ui.boxes.clear();
    ui.choices = {tvr::app::FileChoice{tvr::app::FileChoice::Result::Chosen, path.c_str()}};
    ui.answers = {tvr::app::IDYES};  // replace the old file
    if (limit != 0 && !tvr::test::LimitFileSize(limit)) return "no limit";
    if (road == DocumentRoad::Spectra)
        doc.SaveDocumentFile(path.c_str());
    else if (road == DocumentRoad::SaveAs)
        app.DoFileSaveAs(false);
    else
        doc.SaveAscii(path.c_str(), 0, 0, false, false);
    std::vector<std::string> texts = ui.Texts();
    if (!texts.empty() && texts.front() == Lang(4502)) texts.erase(texts.begin());  // the question
    return Joined(texts);
}

std::string SaveSelection(const std::string& path, std::uint64_t limit)
{
    tvr::test::EnsureWidgetApplication();
    tvr::test::ScriptedUi ui;
    CKalmoranApp app;
    app.m_language = 1;
    app.SetUiServices(&ui);
    CTVRChannelList channels;
    AddChannels(channels, 3);
    CTVRChannelSelDialog dialog(&app, 1);
    dialog.SetChannelList(&channels);
    ui.choices = {tvr::app::FileChoice{tvr::app::FileChoice::Result::Chosen, path.c_str()}};
    ui.answers = {tvr::app::IDYES};  // replace the old file
    if (limit != 0 && !tvr::test::LimitFileSize(limit)) return "no limit";
    dialog.OnSaveSelection();
    std::vector<std::string> texts = ui.Texts();
    if (!texts.empty() && texts.front() == Lang(10400)) texts.erase(texts.begin());  // the question
    return Joined(texts);
}

class GridDialogs : public CTVRSpreadsheetDialogs {
public:
    bool GetSaveFileName(QWidget*, const CTVRString&, const CTVRString&, CTVRString& chosen) override
    {
        chosen = path.c_str();
        return true;
    }
    bool AskYesNo(QWidget*, const CTVRString&, const CTVRString&) override { return true; }
    void ShowError(QWidget*, const CTVRString& text, const CTVRString&) override
    {
        shown.emplace_back(text.View());
    }
    std::string path;
    std::vector<std::string> shown;
};

std::string SaveGrid(const std::string& path, std::uint64_t limit)
{
    tvr::test::EnsureWidgetApplication();
    CTVRSpreadsheet grid;
    grid.SetLanguage(1);
    for (const char* title : {"Name", "Value"}) grid.AddColumn(title, 40);
    grid.SetRowCount(4);
    for (int r = 0; r < 4; ++r) {
        grid.SetCellText(0, r, ("name " + std::to_string(r)).c_str());
        grid.SetCellText(1, r, std::to_string(r * 10).c_str());
    }
    grid.SetSelection(0, 3, 0, 1);
    auto dialogs = std::make_shared<GridDialogs>();
    dialogs->path = path;
    grid.SetDialogs(dialogs);
    if (limit != 0 && !tvr::test::LimitFileSize(limit)) return "no limit";
    grid.OnCommand49056();
    return Joined(dialogs->shown);
}

class CurveUi : public CTVRCurveDialogUi {
public:
    bool GetSaveFileName(QWidget*, const CTVRString&, CTVRString& chosen) override
    {
        chosen = path.c_str();
        return true;
    }
    bool AskYesNo(QWidget*, const CTVRString&, const CTVRString&) override { return true; }
    void ShowMessage(QWidget*, const CTVRString& text, const CTVRString&) override
    {
        shown.emplace_back(text.View());
    }
    std::string path;
    std::vector<std::string> shown;
};

std::string SaveCursorValues(const std::string& path, std::uint64_t limit)
{
    tvr::test::EnsureWidgetApplication();
    auto ui = std::make_shared<CurveUi>();
    ui->path = path;
    CTVRCurveDialogUi::Set(ui);
    CTVRCurveWnd window;
    window.resize(600, 400);
    CTVRCursorDialog dialog(1, &window);
    if (limit != 0 && !tvr::test::LimitFileSize(limit)) return "no limit";
    dialog.OnCommand49048();
    return Joined(ui->shown);
}

struct Writer {
    const char* name;
    const char* file;
    std::string message;  // what the program says when the file could not be written
    bool tellsWhy;        // the document's saves name the cause and the file instead
    // Runs the user's command in a child (limit 0: no limit); returns the messages shown.
    std::function<std::string(const std::string& path, std::uint64_t limit)> save;
};

std::vector<Writer> Writers()
{
    return {
        {"CSV export", "x.csv", Lang(4504), true,
         [](const std::string& p, std::uint64_t limit) {
             return SaveThroughTheDocument(p, limit, DocumentRoad::Export);
         }},
        {"Save As", "s.csv", Lang(4504), true,
         [](const std::string& p, std::uint64_t limit) {
             return SaveThroughTheDocument(p, limit, DocumentRoad::SaveAs);
         }},
        {"spectra recording", "x.kmd", Lang(4504), true,
         [](const std::string& p, std::uint64_t limit) {
             return SaveThroughTheDocument(p, limit, DocumentRoad::Spectra);
         }},
        {"selection", "x.kms", "The selection could not be saved. The previous file is kept.", false,
         SaveSelection},
        {"grid CSV", "g.csv", "The file could not be written.", false, SaveGrid},
        {"cursor values CSV", "v.csv", "The CSV file could not be written. The previous file is kept.", false,
         SaveCursorValues},
    };
}

TEST(WriteFailureMessages, AFullDiskIsReportedAndTheOldFileKept)
{
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        tvr::test::TempDir dir;
        tvr::test::TempDir config;
        const std::string path = dir.Path() + "/" + writer.file;
        PutFileText(path, kOld);
        const auto inChild = [&](std::uint64_t limit) {
            return tvr::test::RunInChild([&] {
                // The child's own settings: a save may note the file in the recent list.
                ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
                return writer.save(path, limit);
            });
        };
        EXPECT_EQ(inChild(kLimit), writer.tellsWhy ? Told(81050, path) : writer.message);
        EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{writer.file});
        EXPECT_EQ(FileText(path), kOld);

        // Without the limit the same command succeeds with more than the limit: the failure above came
        // part-way through the write.
        EXPECT_EQ(inChild(0), "");
        EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{writer.file});
        EXPECT_GT(FileText(path).size(), kLimit);
    }
}

// Saving over a file the user may not write: renaming a new file over it needs only the folder's
// permission, so without a check of its own the program would replace a read-only file, or another
// user's file in the user's folder (and make it the user's). It is refused with the writer's message and
// left as it was. The saves run as an ordinary user: under root (which may write anything) the child
// becomes "nobody" before it saves.
TEST(WriteFailureMessages, AFileTheUserMayNotWriteIsRefusedAndLeftAlone)
{
    constexpr uid_t kNobody = 65534;
    const bool root = ::geteuid() == 0;
    struct Target {
        const char* what;
        bool othersFile;  // another user's file in the user's folder; else the user's own read-only file
    };
    const Target targets[] = {{"the user's own read-only file", false},
                              {"another user's file in the user's folder", true}};
    for (const Target& target : targets) {
        if (target.othersFile && !root) {
            std::printf("skipped: %s needs root to make another user's file\n", target.what);
            continue;
        }
        for (const Writer& writer : Writers()) {
            SCOPED_TRACE(std::string(writer.name) + " over " + target.what);
            tvr::test::TempDir dir;
            tvr::test::TempDir config;
            const std::string path = dir.Path() + "/" + writer.file;
            PutFileText(path, kOld);
            const uid_t user = root ? kNobody : ::getuid();
            if (root) {
                ASSERT_EQ(::chown(dir.Path().c_str(), kNobody, kNobody), 0);
                ASSERT_EQ(::chown(config.Path().c_str(), kNobody, kNobody), 0);
            }
            // Another user's file keeps root as its owner; the user's own becomes the user's.
            if (!target.othersFile && root) {
                ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
            }
            ASSERT_EQ(::chmod(path.c_str(), target.othersFile ? 0644 : 0444), 0);
            struct stat before {};
            ASSERT_EQ(::stat(path.c_str(), &before), 0);

            const std::string shown = tvr::test::RunInChild([&]() -> std::string {
                ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
                if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return "no drop to nobody";
                return writer.save(path, 0);
            });
            EXPECT_EQ(shown,
                      writer.tellsWhy ? Told(target.othersFile ? 81053 : 81052, path) : writer.message);
            EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{writer.file});
            EXPECT_EQ(FileText(path), kOld);
            struct stat after {};
            ASSERT_EQ(::stat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_uid, target.othersFile ? before.st_uid : user);
            EXPECT_EQ(after.st_mode, before.st_mode);
        }
    }
}

// A folder the user may not add files to refuses the document's saves even where the file in it may be
// written: the new file is always written beside the old one, so that a failed save cannot damage it.
// The program says which refused it and names both, and writes nothing. A file system that is only read
// cannot be made here without privileges the tests lack; the system's answer to it is given to the
// writer instead.
TEST(WriteFailureMessages, TheDocumentSaysWhichFolderRefusedTheSave)
{
    constexpr uid_t kNobody = 65534;
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        bool oldFile;      // the folder holds a file of that name, which the user may write
        int systemAnswer;  // errno every new file meets (0: the real folder answers)
        std::int32_t message;
    };
    const Case cases[] = {
        {"a folder the user may not add files to", false, 0, 81054},
        {"a writable file in a folder the user may not add files to", true, 0, 81055},
        {"a file system that is only read", true, EROFS, 81051},
    };
    for (const Case& c : cases) {
        for (const Writer& writer : Writers()) {
            if (!writer.tellsWhy) continue;
            SCOPED_TRACE(std::string(writer.name) + " into " + c.what);
            tvr::test::TempDir dir;
            tvr::test::TempDir config;
            const std::string path = dir.Path() + "/" + writer.file;
            if (c.oldFile) {
                PutFileText(path, kOld);
                if (root) {
                    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
                }
            }
            // Under root the folder stays root's and the user is "nobody"; else the user closes it.
            if (root) {
                ASSERT_EQ(::chown(config.Path().c_str(), kNobody, kNobody), 0);
                ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);  // others may look in, not add
            } else {
                ASSERT_EQ(::chmod(dir.Path().c_str(), 0555), 0);
            }
            const std::set<std::string> before = NamesIn(dir.Path());

            const std::string shown = tvr::test::RunInChild([&]() -> std::string {
                ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
                if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return "no drop to nobody";
                tvr::platform::FailOpenWith(c.systemAnswer);
                return writer.save(path, 0);
            });
            if (!root) ::chmod(dir.Path().c_str(), 0755);
            EXPECT_EQ(shown, Told(c.message, path, true));
            EXPECT_EQ(NamesIn(dir.Path()), before);
            if (c.oldFile) {
                EXPECT_EQ(FileText(path), kOld);
            }
        }
    }
}

}  // namespace
