// Starts the program's own main frame for tests that drive the whole program: the application's
// dialogs installed, no start picture and no file-type registration, the frame made at `size` and
// shown, `arguments` as the command line.
#pragma once

#include "app/install_dialogs.h"
#include "app/kalmoran_app.h"
#include "app/main_frame.h"

#include <QSize>

#include <memory>
#include <string>
#include <vector>

namespace tvr::test {

inline bool StartProgramFrame(CKalmoranApp& app, std::unique_ptr<CMainFrame>& frame,
                              const std::vector<std::string>& arguments, QSize size)
{
    tvr::app::InstallApplicationDialogs(app, [&frame]() -> QWidget* { return frame.get(); });
    app.m_dialogs.splash = nullptr;
    CKalmoranApp::Startup startup;
    startup.arguments = arguments;
    startup.createWindows = [&app, &frame, size] {
        frame = std::make_unique<CMainFrame>(app);
        if (!frame->Create()) return false;
        frame->resize(size);
        return true;
    };
    startup.showMainWindow = [&frame] { frame->show(); };
    return app.InitInstance(startup);
}

}  // namespace tvr::test
