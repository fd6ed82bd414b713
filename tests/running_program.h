// The whole program running in a test: a private home, the main frame started with the application's
// dialogs, the first start's file-type question declined, and a scripted user for the dialogs. For tests
// that open recordings through the document and drive the frame and its windows.
#pragma once

#include "app/kalmoran_app.h"
#include "app/kalmoran_view.h"
#include "app/main_frame.h"
#include "curvewnd/curve_wnd.h"
#include "platform/qt/message_pump.h"
#include "recordwnd/record_wnd.h"
#include "tests/private_environment.h"
#include "tests/program_start.h"
#include "tests/scripted_ui.h"
#include "tests/temp_dir.h"
#include "tests/widget_application.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace tvr::test {

class RunningProgram : public ::testing::Test {
protected:
    // When the main frame starts: with the fixture, or at Start() for tests that may be skipped before
    // they need the program (a start under the sanitizers costs more than many a case itself).
    enum class Begin { Now, AtStart };

    explicit RunningProgram(const char* folder, Begin begin = Begin::Now)
        : m_tmp(folder), m_env(m_tmp.Path(), {.locale = "en_US.UTF-8", .privateTmp = true})
    {
        // Posted messages reach their windows as in the program, whose main() installs the pump: without
        // it the value list and the value table never heard that the measure cursor moved.
        tvr::platform::InstallMessagePump();
        std::filesystem::create_directories(m_tmp.Path() + "/tmp");
        // The first start asks about the file types: the question is declined. The progress of a long
        // job is left alone: declining it cancels the job (an export that took more than half a second
        // on a busy machine came back cancelled).
        QObject::connect(&m_closer, &QTimer::timeout, [] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog != nullptr && dialog->objectName() != QStringLiteral("longJobDialog"))
                dialog->reject();
        });
        if (begin == Begin::Now) Start();
    }
    ~RunningProgram() override { m_frame.reset(); }

    // Starts the main frame (once).
    void Start()
    {
        if (m_frame != nullptr) return;
        m_closer.start(10);
        m_app.SetUiServices(&m_ui);
        EXPECT_TRUE(StartProgramFrame(m_app, m_frame, {}, QSize(1000, 700)));
        Settle();
    }

    static void Settle()
    {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

    CTVRCurveWnd& Curves() { return m_app.m_pView->GetRecordWnd().GetCurvesWindow(); }

    TempDir m_tmp;
    PrivateEnvironment m_env;
    // The application exists before the program's object, as in main(): that object installs its
    // translators only where there is an application (the first test of a process ran without them).
    bool m_applicationMade = (EnsureWidgetApplication(), true);
    QTimer m_closer;
    ScriptedUi m_ui;
    CKalmoranApp m_app;
    std::unique_ptr<CMainFrame> m_frame;
};

}  // namespace tvr::test
