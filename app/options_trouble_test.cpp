// The options store seen from outside the program: options the system will not keep are told once per run,
// naming the folder and the reason, and the program goes on with its options in memory; options another
// viewer or the user changes in the file while the program runs stay as they were changed.
#include "app/commands.h"
#include "app/kalmoran_app.h"
#include "app/main_frame.h"
#include "foundation/tools.h"
#include "platform/qt/message_pump.h"
#include "platform/registry_store.h"
#include "tests/private_environment.h"
#include "tests/recording_blocks.h"
#include "tests/program_menus.h"
#include "tests/program_start.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using tvr::platform::RegistryRoot;
using tvr::platform::RegistryStore;

// The program in its window for a test that sets the options folder up before the start and reads it
// after the end; the user turns every dialog away. The test ends it by resetting frame, then app.
struct ProgramOnTheStore {
    tvr::test::ScriptedUi ui;
    std::unique_ptr<CKalmoranApp> app = std::make_unique<CKalmoranApp>();
    std::unique_ptr<CMainFrame> frame;
    QTimer closer;

    [[nodiscard]] bool Start()
    {
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
        });
        closer.start(10);
        app->SetUiServices(&ui);
        const bool started = tvr::test::StartProgramFrame(*app, frame, {}, QSize(900, 600));
        QApplication::processEvents();
        return started;
    }

    // File > Open of path, chosen in the file chooser.
    [[nodiscard]] bool Open(const std::string& path)
    {
        tvr::app::FileChoice choice;
        choice.result = tvr::app::FileChoice::Result::Chosen;
        choice.path = CTVRString(path.c_str());
        ui.choices.push_back(choice);
        const bool picked = tvr::test::PickMenuItem(*frame, tvr::app::ID_FILE_OPEN);
        QApplication::processEvents();
        return picked;
    }
};

TEST(OptionsTrouble, OptionsTheSystemWillNotKeepAreToldOnceWithTheFolderAndTheReason)
{
    // The reason speaks the user's language, as the rest of the message does.
    struct Row {
        const char* locale;
        std::int32_t language;
        const char* reason;
    };
    const Row rows[] = {{"en_US.UTF-8", 1, "Not a directory"}, {"de_AT.UTF-8", 0, "Ist kein Ordner"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.locale);
        tvr::test::TempDir tmp;
        tvr::test::PrivateEnvironment env(tmp.Path(), {.locale = row.locale, .privateTmp = true});
        const std::string config = tmp.Path() + "/config-is-a-file";
        std::ofstream(config) << "not a folder";
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        tvr::platform::ResetStoreTroubles();
        tvr::test::EnsureWidgetApplication();
        tvr::platform::InstallMessagePump();

        ProgramOnTheStore program;
        ASSERT_TRUE(program.Start());
        tvr::test::ScriptedUi& ui = program.ui;
        std::unique_ptr<CKalmoranApp>& app = program.app;
        std::unique_ptr<CMainFrame>& frame = program.frame;
        ASSERT_EQ(app->m_language, row.language);
        // Every further change of the options (the language, twice) meets the same refusal and says nothing.
        for (const std::int32_t language : {0, 1}) {
            app->m_dialogs.language = [language](std::int32_t& chosen) { chosen = language; };
            ASSERT_TRUE(tvr::test::PickMenuItem(*frame, tvr::app::ID_LANGUAGE));
            QApplication::processEvents();
        }
        ASSERT_EQ(ui.boxes.size(), 1u) << ui.boxes.size();
        const std::string expected =
            std::string(CTVRTools::LoadLangString(CKalmoranApp::kOptionsNotKeptText, row.language).View());
        const std::string text = ui.boxes[0].text;
        EXPECT_EQ(text.substr(0, text.find(':')), expected.substr(0, expected.find(':')));
        EXPECT_NE(text.find(config + "/Tovrin: " + row.reason), std::string::npos) << text;
        // The program goes on with what it was told in memory.
        EXPECT_EQ(app->m_language, 1);
        frame.reset();
        app.reset();
        tvr::platform::ResetStoreTroubles();
    }
}

// While the program runs, the user sets a report margin by hand and another viewer opens a file of its
// own. On exit the program writes back only what it changed itself (the language chosen in its menu), and
// the file it opened joins the other viewer's in the recent list instead of replacing them.
TEST(OptionsTrouble, TwoViewersKeepEachOthersOptions)
{
    tvr::test::TempDir tmp;
    tvr::test::PrivateEnvironment env(tmp.Path(), {.locale = "en_US.UTF-8", .privateTmp = true});
    tvr::test::EnsureWidgetApplication();
    tvr::platform::InstallMessagePump();
    const std::string mine = tmp.Path() + "/mine.kmd";
    ASSERT_TRUE(tvr::test::TempRecording().WriteTo(mine));
    const std::string settings = CKalmoranApp::kSettingsKey;
    const std::string recent = CKalmoranApp::kRecentKey;
    RegistryStore store;
    // What an earlier run left: the margins and a recent file.
    ASSERT_TRUE(store.SetText(RegistryRoot::CurrentUser, settings, "ReportMarginLeft", "20"));
    ASSERT_TRUE(store.SetText(RegistryRoot::CurrentUser, settings, "Language", "English"));
    ASSERT_TRUE(store.SetDword(RegistryRoot::CurrentUser, settings, "ShowTitle", 1));
    ASSERT_TRUE(store.SetText(RegistryRoot::CurrentUser, recent, "File1", "/old/earlier.kmd"));

    ProgramOnTheStore program;
    ASSERT_TRUE(program.Start());
    std::unique_ptr<CKalmoranApp>& app = program.app;
    std::unique_ptr<CMainFrame>& frame = program.frame;

    // Meanwhile, outside the program.
    ASSERT_TRUE(store.SetText(RegistryRoot::CurrentUser, settings, "ReportMarginLeft", "35"));
    ASSERT_TRUE(store.SetDword(RegistryRoot::CurrentUser, settings, "ShowTitle", 0));
    ASSERT_TRUE(store.SetText(RegistryRoot::CurrentUser, recent, "File1", "/other/viewer.kmd"));
    ASSERT_TRUE(store.SetText(RegistryRoot::CurrentUser, recent, "File2", "/old/earlier.kmd"));

    // In the program: German in the menu, then File > Open.
    app->m_dialogs.language = [](std::int32_t& chosen) { chosen = 0; };
    ASSERT_TRUE(tvr::test::PickMenuItem(*frame, tvr::app::ID_LANGUAGE));
    ASSERT_TRUE(program.Open(mine));
    frame->close();
    QApplication::processEvents();
    frame.reset();
    app.reset();

    std::string text;
    EXPECT_TRUE(store.GetText(RegistryRoot::CurrentUser, settings, "ReportMarginLeft", text));
    EXPECT_EQ(text, "35");
    std::uint32_t flag = 1;
    EXPECT_TRUE(store.GetDword(RegistryRoot::CurrentUser, settings, "ShowTitle", flag));
    EXPECT_EQ(flag, 0u);
    EXPECT_TRUE(store.GetText(RegistryRoot::CurrentUser, settings, "Language", text));
    EXPECT_EQ(text, "Deutsch");
    std::vector<std::string> files;
    for (const char* name : {"File1", "File2", "File3"})
        if (store.GetText(RegistryRoot::CurrentUser, recent, name, text)) files.push_back(text);
    EXPECT_EQ(files, (std::vector<std::string>{mine, "/other/viewer.kmd", "/old/earlier.kmd"}));
}

// The disk fills up while the program runs (writes past a small size fail, as on a full file system): the
// recordings opened meanwhile stay in the recent list and reach the store once it has room again, and
// a refusal first met when the window closes is told before the window is gone, not after the end.
TEST(OptionsTrouble, AFullDiskLosesNoRecentFileAndIsToldBeforeTheEnd)
{
    tvr::test::TempDir tmp;
    tvr::test::PrivateEnvironment env(tmp.Path(), {.locale = "en_US.UTF-8", .privateTmp = true});
    tvr::test::EnsureWidgetApplication();
    tvr::platform::InstallMessagePump();
    tvr::platform::ResetStoreTroubles();
    std::vector<std::string> files;
    for (const char* name : {"a.kmd", "b.kmd", "c.kmd"}) {
        files.push_back(tmp.Path() + "/" + name);
        ASSERT_TRUE(tvr::test::TempRecording().WriteTo(files.back()));
    }
    const std::string recent = CKalmoranApp::kRecentKey;
    RegistryStore store;
    ASSERT_TRUE(store.SetText(RegistryRoot::CurrentUser, CKalmoranApp::kSettingsKey, "Language", "English"));
    ASSERT_TRUE(store.SetText(RegistryRoot::CurrentUser, recent, "File1", "/old/earlier.kmd"));

    struct rlimit previous {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    auto fill = [&previous](bool full) {
        struct rlimit limited = previous;
        limited.rlim_cur = full ? 64 : previous.rlim_cur;
        return setrlimit(RLIMIT_FSIZE, &limited) == 0;
    };

    for (const bool atTheEnd : {false, true}) {
        SCOPED_TRACE(atTheEnd ? "first met at the close" : "met while files open");
        tvr::platform::ResetStoreTroubles();
        ProgramOnTheStore program;
        ASSERT_TRUE(program.Start());
        tvr::test::ScriptedUi& ui = program.ui;
        std::unique_ptr<CKalmoranApp>& app = program.app;
        std::unique_ptr<CMainFrame>& frame = program.frame;
        if (!atTheEnd) {
            ASSERT_TRUE(fill(true));
            ASSERT_TRUE(program.Open(files[0]));
            ASSERT_TRUE(program.Open(files[1]));
            ASSERT_TRUE(fill(false));
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_NE(ui.boxes[0].text.find("registry.reg: File too large"), std::string::npos)
                << ui.boxes[0].text;
            // Room again: the next file joins the two the store could not take.
            ASSERT_TRUE(program.Open(files[2]));
            std::vector<std::string> listed;
            for (const char* name : {"File1", "File2", "File3", "File4"}) {
                std::string text;
                if (store.GetText(RegistryRoot::CurrentUser, recent, name, text)) listed.push_back(text);
            }
            EXPECT_EQ(listed, (std::vector<std::string>{files[2], files[1], files[0], "/old/earlier.kmd"}));
            frame->close();
        } else {
            // The window's place and size are the close's to write.
            frame->resize(700, 500);
            QApplication::processEvents();
            ui.boxes.clear();
            ASSERT_TRUE(fill(true));
            frame->close();
            ASSERT_TRUE(fill(false));
            // Told within the close: the program's loop ends with it.
            ASSERT_EQ(ui.boxes.size(), 1u);
            EXPECT_NE(ui.boxes[0].text.find("registry.reg: File too large"), std::string::npos)
                << ui.boxes[0].text;
        }
        QApplication::processEvents();
        frame.reset();
        app.reset();
    }
    std::signal(SIGXFSZ, oldHandler);
    tvr::platform::ResetStoreTroubles();
}

}  // namespace
