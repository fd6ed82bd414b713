// The program: the Qt application, the application object with its start-up, and the main frame. SIGTERM
// closes the main window as the user would (the options are written) and the program ends with 0.
#include "app/install_dialogs.h"
#include "app/kalmoran_app.h"
#include "app/main_frame.h"
#include "app/ui_services.h"
#include "platform/qt/message_pump.h"
#include "platform/qt/qstring_codec.h"
#include "platform/qt/system_palette.h"
#include "platform/system_info.h"
#include "platform/text_codec.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminate(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

bool HasDisplay()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && platform[0] != '\0') return true;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

CTVRString ProgramFolder()
{
    std::string path = tvr::platform::GetExecutablePath();
    const std::size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    bool lossless = true;
    CTVRString folder(tvr::platform::Utf8ToCp1252(path, &lossless));
    return lossless ? folder : CTVRString();
}

}  // namespace

int main(int argc, char** argv)
{
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "kalmoran: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "Start it in a desktop session, or under a virtual display: xvfb-run -a %s\n",
                     argc > 0 ? argv[0] : "kalmoran");
        return 1;
    }
    QApplication application(argc, argv);
    tvr::platform::RestoreNumericLocale();
    tvr::platform::InstallMessagePump();
    tvr::platform::InstallSystemColorsFromPalette();

    CKalmoranApp app;
    tvr::app::CQtUiServices ui;
    app.SetUiServices(&ui);
    std::unique_ptr<CMainFrame> frame;
    tvr::app::InstallApplicationDialogs(app, [&frame]() -> QWidget* { return frame.get(); });

    CKalmoranApp::Startup startup;
    for (int i = 1; i < argc; ++i) startup.arguments.emplace_back(argv[i]);
    startup.programFolder = ProgramFolder();
    startup.createWindows = [&] {
        frame = std::make_unique<CMainFrame>(app);
        if (!frame->Create()) return false;
        ui.SetOwner(frame.get());
        frame->resize(1280, 800);
        return true;
    };
    startup.showMainWindow = [&] {
        frame->show();
        frame->raise();
    };
    if (!app.InitInstance(startup)) return 1;

    if (::pipe2(g_signalPipe, O_CLOEXEC) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, &application, [&] {
            char byte = 0;
            [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
            if (frame) frame->close();
        });
        struct sigaction action {};
        action.sa_handler = OnTerminate;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
    const int result = application.exec();
    frame.reset();
    return result;
}
