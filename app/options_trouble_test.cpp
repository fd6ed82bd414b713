// Options the system will not keep: the program says so once per run, naming the folder and the reason,
// and goes on with its options in memory. The configuration folder is a file here, as a broken home or a
// mistyped XDG_CONFIG_HOME makes it.
#include "app/commands.h"
#include "app/kalmoran_app.h"
#include "app/main_frame.h"
#include "foundation/tools.h"
#include "platform/qt/message_pump.h"
#include "platform/registry_store.h"
#include "tests/private_environment.h"
#include "tests/program_menus.h"
#include "tests/program_start.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

TEST(OptionsTrouble, OptionsTheSystemWillNotKeepAreToldOnceWithTheFolderAndTheReason)
{
    tvr::test::TempDir tmp;
    tvr::test::PrivateEnvironment env(tmp.Path(), {.locale = "en_US.UTF-8", .privateTmp = true});
    const std::string config = tmp.Path() + "/config-is-a-file";
    std::ofstream(config) << "not a folder";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    tvr::platform::ResetStoreTroubles();
    tvr::test::EnsureWidgetApplication();
    tvr::platform::InstallMessagePump();

    tvr::test::ScriptedUi ui;
    auto app = std::make_unique<CKalmoranApp>();
    std::unique_ptr<CMainFrame> frame;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    });
    closer.start(10);
    app->SetUiServices(&ui);
    ASSERT_TRUE(tvr::test::StartProgramFrame(*app, frame, {}, QSize(900, 600)));
    QApplication::processEvents();
    // Every further change of the options (the language, twice) meets the same refusal and says nothing.
    for (const std::int32_t language : {0, 1}) {
        app->m_dialogs.language = [language](std::int32_t& chosen) { chosen = language; };
        ASSERT_TRUE(tvr::test::PickMenuItem(*frame, tvr::app::ID_LANGUAGE));
        QApplication::processEvents();
    }
    ASSERT_EQ(ui.boxes.size(), 1u) << ui.boxes.size();
    const std::string expected =
        std::string(CTVRTools::LoadLangString(CKalmoranApp::kOptionsNotKeptText, 1).View());
    const std::string text = ui.boxes[0].text;
    EXPECT_EQ(text.substr(0, text.find(':')), expected.substr(0, expected.find(':')));
    EXPECT_NE(text.find(config + "/Tovrin: Not a directory"), std::string::npos) << text;
    // The program goes on with what it was told in memory.
    EXPECT_EQ(app->m_language, 1);
    frame.reset();
    app.reset();
    tvr::platform::ResetStoreTroubles();
}

}  // namespace
