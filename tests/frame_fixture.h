// The program's main frame, started as the program starts it (options, default settings, windows) in a
// private folder with its own registry and temporary folder, without registering a document type with
// the desktop. Tests drive it with the user's keys and clicks on the offscreen platform.
#pragma once

#include "app/kalmoran_app.h"
#include "app/main_frame.h"
#include "tests/private_environment.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace tvr::test {

class FrameTest : public ::testing::Test {
protected:
    // prefix names the private folder; `folders` are made inside it before the program starts (a
    // temporary folder "tmp" always).
    explicit FrameTest(const std::string& prefix = "frame", std::initializer_list<const char*> folders = {})
        : m_tmp(prefix), m_env(m_tmp.Path(), {.locale = "en_US.UTF-8", .privateTmp = true})
    {
        EnsureWidgetApplication();
        std::filesystem::create_directories(m_tmp.Path() + "/tmp");
        for (const char* folder : folders) std::filesystem::create_directories(m_tmp.Path() + "/" + folder);
        m_app.SetUiServices(&m_ui);
        CKalmoranApp::Startup startup;
        startup.createWindows = [this] {
            m_frame = std::make_unique<CMainFrame>(m_app);
            return m_frame->Create();
        };
        startup.showMainWindow = [this] { m_frame->show(); };
        EXPECT_TRUE(m_app.InitInstance(startup));
    }
    ~FrameTest() override { m_frame.reset(); }

    std::string Path(const std::string& name) const { return m_tmp.Path() + "/" + name; }

    TempDir m_tmp;
    PrivateEnvironment m_env;
    ScriptedUi m_ui;
    CKalmoranApp m_app;
    std::unique_ptr<CMainFrame> m_frame;
};

}  // namespace tvr::test
