#include "platform/qt/message_pump.h"

#include "platform/window.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
using namespace tvr::platform;

TEST(MessagePumpTest, EventLoopDeliversMessagesPostedFromAnyThread)
{
    int argc = 1;
    char name[] = "message_pump_test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);

    std::vector<std::uint32_t> received;
    std::vector<bool> onMainThread;
    const auto mainThread = std::this_thread::get_id();
    WindowHandle window([&](std::uint32_t message, WPARAM, LPARAM) -> LRESULT {
        received.push_back(message);
        onMainThread.push_back(std::this_thread::get_id() == mainThread);
        if (received.size() == 3) QCoreApplication::quit();
        return 0;
    });

    // Posted before the pump exists: delivered once it is installed.
    PostMessage(window.Get(), WM_USER + 1, 0, 0);
    InstallMessagePump();
    InstallMessagePump();  // a second call changes nothing

    std::thread poster([&] {
        PostMessage(window.Get(), WM_USER + 2, 0, 0);
        PostMessage(window.Get(), WM_USER + 3, 0, 0);
    });
    poster.join();
    // Only a guard against a hang; the test never waits for it when the pump works.
    QTimer::singleShot(10000, &application, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(application.exec(), 0);

    EXPECT_EQ(received, (std::vector<std::uint32_t>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
    EXPECT_EQ(onMainThread, (std::vector<bool>{true, true, true}));

    // Sending does not go through the loop at all.
    SendMessage(window.Get(), WM_USER + 4, 0, 0);
    EXPECT_EQ(received.back(), WM_USER + 4);

    RemoveMessagePump();
    PostMessage(window.Get(), WM_USER + 5, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(received.back(), WM_USER + 4);
    EXPECT_EQ(DispatchPostedMessages(), 1u);
    EXPECT_EQ(received.back(), WM_USER + 5);
}

}  // namespace
