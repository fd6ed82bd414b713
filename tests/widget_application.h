// The Qt Widgets application that widget tests need (a QGuiApplication cannot host widgets); tests run
// it on the offscreen platform that CTest selects and drive it with QTest.
#pragma once

#include "tests/gui_application.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace tvr::test {

// Creates the application on first use and keeps it for the rest of the test program. Call it before
// the first widget is made; a QGuiApplication made earlier in the same program would be refused.
inline QApplication* EnsureWidgetApplication()
{
    static int argc = 1;
    static char* argv[] = {GuiArgv(), nullptr};
    static QApplication* app = [] {
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
        return new QApplication(argc, argv);
    }();
    return app;
}

// The same as a test environment that ends the application after the last test.
class WidgetEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char* argv[] = {GuiArgv(), nullptr};
        if (QCoreApplication::instance() == nullptr) m_app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QApplication> m_app;
};

}  // namespace tvr::test
