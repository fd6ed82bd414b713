// The Qt GUI application that font realisation, text and printing need; tests run it on the offscreen
// platform that CTest selects.
#pragma once

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace tvr::test {

inline char* GuiArgv()
{
    static char name[] = "tvr_test";
    return name;
}

// Creates the application on first use and keeps it for the rest of the test program.
inline void EnsureGuiApplication()
{
    static int argc = 1;
    static char* argv[] = {GuiArgv(), nullptr};
    static QGuiApplication* app =
        QGuiApplication::instance() == nullptr ? new QGuiApplication(argc, argv) : nullptr;
    (void)app;
}

// The same as a test environment that ends the application after the last test, for programs that
// register it with ::testing::AddGlobalTestEnvironment.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char* argv[] = {GuiArgv(), nullptr};
        if (QGuiApplication::instance() == nullptr) m_app = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QGuiApplication> m_app;
};

}  // namespace tvr::test
