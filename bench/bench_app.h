// What the benches that run the program's windows share: a private folder for the run's files and the
// program's options, and the application object, offscreen unless QT_QPA_PLATFORM names a platform.
#pragma once

#include <QApplication>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tvr::bench {

// "<TMPDIR>/tvr-<stem>-<pid>" with a config folder inside; removed at exit. The first call names it.
inline const std::string& TempFolder(const char* stem)
{
    // Never destroyed: the removal at exit runs after the destructors of statics made before it was
    // registered, and a static string would be gone by then (every run left its recordings behind).
    static const std::string* const folder = [stem] {
        const char* tmp = std::getenv("TMPDIR");
        auto* f = new std::string(std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/tvr-" +
                                  stem + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(*f + "/config");
        return f;
    }();
    static const bool removedAtExit = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*folder, ignored);
        });
        return true;
    }();
    (void)removedAtExit;
    return *folder;
}

inline QApplication& App(const char* stem)
{
    static int argc = 1;
    static std::string name = stem;
    static char* argv[] = {name.data(), nullptr};
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The recent-file list and the options must not reach the user's own store.
    setenv("XDG_CONFIG_HOME", (TempFolder(stem) + "/config").c_str(), 1);
    setenv("TVR_SKIP_DESKTOP_TOOLS", "1", 1);
    // Never destroyed: at exit it would outlive the platform's input devices.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace tvr::bench
