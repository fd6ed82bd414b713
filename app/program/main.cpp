// The program: the Qt application, the application object with its start-up, and the main frame. SIGTERM,
// SIGINT and SIGHUP close the main window as the user would (the options are written) and the program ends
// with 0 (app/program/end_on_signal.h).
#include "app/batch_run.h"
#include "app/command_line.h"
#include "app/install_dialogs.h"
#include "app/kalmoran_app.h"
#include "app/main_frame.h"
#include "app/program/end_on_signal.h"
#include "app/ui_services.h"
#include "foundation/file.h"
#include "platform/qt/qstring_codec.h"
#include "platform/system_info.h"
#include "platform/text_codec.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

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
    return tvr::foundation::FromSystemPath(path);
}

// With KALMORAN_STARTUP_TIMES set, each start-up step prints when it ended (ms since main began) and how
// long it took, on stderr: what a start spends before the first picture, step by step.
class StartupClock {
public:
    StartupClock() : m_on(std::getenv("KALMORAN_STARTUP_TIMES") != nullptr)
    {
        if (m_on)
            std::fprintf(stderr, "startup %-12s took %8.1f ms (loading the program)\n", "exec", SinceExec());
    }
    void Step(const char* name)
    {
        if (!m_on) return;
        const auto now = std::chrono::steady_clock::now();
        const auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
        std::fprintf(stderr, "startup %-12s at %8.1f ms  took %8.1f ms\n", name, ms(now - m_start),
                     ms(now - m_last));
        m_last = now;
    }
    bool On() const { return m_on; }

private:
    // Milliseconds since the process started, at the resolution of the kernel's clock ticks.
    static double SinceExec()
    {
        std::FILE* stat = std::fopen("/proc/self/stat", "r");
        if (stat == nullptr) return 0.0;
        char text[1024] = {};
        const std::size_t n = std::fread(text, 1, sizeof text - 1, stat);
        std::fclose(stat);
        text[n] = '\0';
        // Field 22 (start time in ticks since boot); the name in field 2 may hold spaces, so count after ')'.
        const char* p = std::strrchr(text, ')');
        unsigned long long ticks = 0;
        for (int field = 2; p != nullptr && field < 22; ++field) p = std::strchr(p + 1, ' ');
        if (p == nullptr || std::sscanf(p + 1, "%llu", &ticks) != 1) return 0.0;
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        const double bootMs = now.tv_sec * 1e3 + now.tv_nsec / 1e6;
        return bootMs - static_cast<double>(ticks) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    bool m_on;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_last = m_start;
};

// The frame is drawn and on the screen, with the wait cursor, before a recording named on the command
// line is read: the read holds the event loop, and the screen would stay black until it ended. Handling
// the expose paints the frame; what is still pending is painted after it. Only the window system's own
// events are handled here; the user's input waits for the loop.
void PresentBeforeLoad(QWidget& frame)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer waited;
    waited.start();
    const QWindow* window = frame.windowHandle();
    while (window != nullptr && !window->isExposed() && waited.elapsed() < 2000) {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!window->isExposed()) QThread::msleep(1);
    }
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

constexpr std::int32_t kTryHelpText = 80961;

}  // namespace

int main(int argc, char** argv)
{
    // A write past the file-size limit fails with an error the writer reports; by default the signal
    // would end the program in the middle of writing the options or an export.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + std::max(argc, 1));
    // The usage and the command line's complaints speak the user's language.
    const std::int32_t userLanguage = CKalmoranApp::LanguageFromUserLocale();
    const tvr::app::CommandLine line = tvr::app::ParseCommandLine(arguments, userLanguage);
    switch (line.mode) {
        case tvr::app::CommandLine::Mode::Help:
            std::printf("%s\n", tvr::app::UsageText(userLanguage).c_str());
            return tvr::app::kExitSuccess;
        case tvr::app::CommandLine::Mode::Version:
            std::printf("%s %s\n", tvr::app::Utf8Text(4001, userLanguage).c_str(),
                        tvr::app::Utf8Text(4000, userLanguage).c_str());
            return tvr::app::kExitSuccess;
        case tvr::app::CommandLine::Mode::Error:
            std::fprintf(stderr, "kalmoran: %s (%s)\n", line.error.c_str(),
                         tvr::app::Utf8Text(kTryHelpText, userLanguage).c_str());
            return tvr::app::kExitUsage;
        case tvr::app::CommandLine::Mode::Batch: {
            // A reader of the standard output that ends early (`| head`) makes the write fail, and the
            // export ends as it would for a full disk, without leaving anything behind; the signal
            // would end the program in the middle.
            std::signal(SIGPIPE, SIG_IGN);
            // Files only: no display is needed, and none is used when there is one.
            qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
            // The error stream is the script's: one line for each failure, and none of Qt's notes about
            // the platform that stands in for the display.
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
                if (type == QtFatalMsg)
                    std::fprintf(stderr, "kalmoran: %s\n", message.toLocal8Bit().constData());
            });
            int qtArgc = argc > 0 ? 1 : 0;
            QApplication application(qtArgc, argv);
            tvr::app::SetUpQtApplication();
            return tvr::app::RunBatch(line, ProgramFolder(), stderr);
        }
        case tvr::app::CommandLine::Mode::Window:
            break;
    }

    StartupClock clock;
    if (!HasDisplay()) {
        std::fprintf(stderr,
                     "kalmoran: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "Start it in a desktop session, or under a virtual display: xvfb-run -a %s\n",
                     argc > 0 ? argv[0] : "kalmoran");
        return 1;
    }
    // Every argument is the program's: a file named like a Qt option ("-platform", as a shell's '*' may
    // pass it) must never reach Qt's parser, which would take it, and the next name, as its own.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    tvr::app::SetUpQtApplication();
    clock.Step("qt");

    // The end signals also while a start-up message or dialog stands (a damaged file named on the command
    // line): that box ends as with Escape, the start-up goes on to its end, and the main window closes with
    // the options written.
    std::unique_ptr<CMainFrame> frame;
    tvr::app::CEndOnSignal ending;

    CKalmoranApp app;
    tvr::app::CQtUiServices ui;
    app.SetUiServices(&ui);
    tvr::app::InstallApplicationDialogs(app, [&frame]() -> QWidget* { return frame.get(); });

    CKalmoranApp::Startup startup;
    // "--" ends the options (the desktop entry passes its file after it).
    startup.arguments = line.files;
    startup.programFolder = ProgramFolder();
    startup.createWindows = [&] {
        frame = std::make_unique<CMainFrame>(app);
        if (!frame->Create()) return false;
        ui.SetOwner(frame.get());
        // The first size fits the screen: on a small one the right-hand axes and the end of the X axis lay
        // outside it.
        if (!frame->IsPlacementRestored()) frame->resize(CMainFrame::kFirstSize);
        frame->FitToScreen();
        return true;
    };
    bool waitCursor = false;
    startup.showMainWindow = [&] {
        frame->ShowFitted();
        // Made during the first paint, the view's windows would have the whole frame painted again.
        frame->View().CreateBeforeFirstPaint();
        if (!startup.arguments.empty()) {
            PresentBeforeLoad(*frame);
            waitCursor = true;
        }
    };
    startup.stepDone = [&clock](const char* step) { clock.Step(step); };
    const bool started = app.InitInstance(startup);
    if (waitCursor) QApplication::restoreOverrideCursor();
    if (!started) return 1;
    // A zero timer runs once the loop has handled the paints the load left pending.
    if (clock.On()) QTimer::singleShot(0, &application, [&clock] { clock.Step("first frame"); });
    ending.SetMainWindow(frame.get());
    if (ending.Requested()) {
        // The signal came during start-up: the window closes as soon as it stands, options written.
        if (frame) frame->close();
        frame.reset();
        return 0;
    }
    const int result = application.exec();
    frame.reset();
    return result;
}
