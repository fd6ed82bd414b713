/*
 * Exercises the window table through RecordingWindow, whose handler logs each message with its
 * thread and answers message + 1, so a result shows that a handler ran. The tests cover sending,
 * posting and dispatch order, dropped messages for gone windows, cross-thread use, the wakeup
 * hook, self-unregistration and unregistration waiting for another thread. TearDown dispatches
 * whatever a test left queued.
 */
#include "platform/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace {
using namespace tvr::platform;

using Received = std::tuple<std::uint32_t, WPARAM, LPARAM>;

// A window that records what it receives, on which thread.
class RecordingWindow {
public:
    RecordingWindow()
        : m_handle([this](std::uint32_t message, WPARAM wParam, LPARAM lParam) -> LRESULT {
              std::lock_guard<std::mutex> lock(m_mutex);
              m_received.emplace_back(message, wParam, lParam);
              m_threads.push_back(std::this_thread::get_id());
              // Answering message + 1 lets a test tell a handled send (message 2 gives 3) from the
              // 0 of a missing window.
              return static_cast<LRESULT>(message) + 1;
          })
    {
    }
    HWND Get() const { return m_handle.Get(); }
    void Destroy() { m_handle.Destroy(); }
    std::vector<Received> Log() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    std::vector<std::thread::id> Threads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    // Mutable so the const accessors can lock while a handler may be appending from another
    // thread.
    mutable std::mutex m_mutex;
    std::vector<Received> m_received;
    std::vector<std::thread::id> m_threads;
    WindowHandle m_handle;  // last: unregistered before the records go
};

class WindowTest : public testing::Test {
protected:
    // Leaves no message of one test in the queue of the next.
    void TearDown() override { DispatchPostedMessages(); }
};

TEST_F(WindowTest, SendCallsTheHandlerAtOnceWithPointerSizedParameters)
{
    RecordingWindow window;
    ASSERT_NE(window.Get(), nullptr);
    EXPECT_TRUE(IsWindow(window.Get()));
    const WPARAM pointer = reinterpret_cast<WPARAM>(&window);
    // The wParam carries a full pointer and the lParam a negative value; both must reach the
    // handler unchanged.
    EXPECT_EQ(SendMessage(window.Get(), WM_USER + 7, pointer, -5), static_cast<LRESULT>(WM_USER + 8));
    EXPECT_EQ(window.Log(), (std::vector<Received>{{WM_USER + 7, pointer, -5}}));
}

TEST_F(WindowTest, MessagesToDestroyedOrUnknownWindowsAreDropped)
{
    RecordingWindow kept;
    HWND stale;
    {
        // Destroyed at the end of this block with its message still queued.
        RecordingWindow gone;
        stale = gone.Get();
        EXPECT_TRUE(PostMessage(stale, 1, 2, 3));
        EXPECT_TRUE(PostMessage(kept.Get(), 4, 5, 6));
    }
    EXPECT_FALSE(IsWindow(stale));
    EXPECT_EQ(SendMessage(stale, 1, 0, 0), 0);
    EXPECT_FALSE(PostMessage(stale, 1, 0, 0));
    EXPECT_FALSE(PostMessage(nullptr, 1, 0, 0));
    EXPECT_EQ(SendMessage(nullptr, 1, 0, 0), 0);
    UnregisterWindow(stale);  // twice is harmless
    UnregisterWindow(nullptr);

    // The message queued before the window went is dropped; the other one arrives.
    EXPECT_EQ(DispatchPostedMessages(), 1u);
    EXPECT_EQ(kept.Log(), (std::vector<Received>{{4, 5, 6}}));

    // A new window never takes over the handle of a destroyed one.
    RecordingWindow next;
    // Handles come from a counter, so the new window gets a new number although gone's handle was
    // released.
    EXPECT_NE(next.Get(), stale);
    EXPECT_EQ(RegisterWindow(MessageHandler{}), nullptr);
}

TEST_F(WindowTest, PostedMessagesArriveInOrderOnlyWhenDispatched)
{
    RecordingWindow a;
    RecordingWindow b;
    EXPECT_TRUE(PostMessage(a.Get(), 1, 10, 100));
    EXPECT_TRUE(PostMessage(b.Get(), 2, 20, 200));
    EXPECT_TRUE(PostMessage(a.Get(), 3, 30, 300));
    EXPECT_TRUE(a.Log().empty());
    // Posting alone runs nothing: the count is 3 and the logs stay empty until the dispatch.
    EXPECT_EQ(GetPostedMessageCount(), 3u);
    EXPECT_EQ(DispatchPostedMessages(), 3u);
    EXPECT_EQ(a.Log(), (std::vector<Received>{{1, 10, 100}, {3, 30, 300}}));
    EXPECT_EQ(b.Log(), (std::vector<Received>{{2, 20, 200}}));
    EXPECT_EQ(GetPostedMessageCount(), 0u);
}

TEST_F(WindowTest, MessagesPostedDuringDispatchWaitForTheNextOne)
{
    RecordingWindow target;
    WindowHandle reposter([&](std::uint32_t message, WPARAM, LPARAM) -> LRESULT {
        PostMessage(target.Get(), message, 0, 0);
        return 0;
    });
    PostMessage(reposter.Get(), 9, 0, 0);
    // The dispatch counts one queued message at its start, so the message the reposter posts while
    // handling it stays queued until the second call.
    EXPECT_EQ(DispatchPostedMessages(), 1u);
    EXPECT_TRUE(target.Log().empty());
    EXPECT_EQ(DispatchPostedMessages(), 1u);
    EXPECT_EQ(target.Log().size(), 1u);
}

TEST_F(WindowTest, OtherThreadsPostToTheQueueAndSendOnTheirOwnThread)
{
    RecordingWindow window;
    std::thread::id senderThread;
    std::thread other([&] {
        senderThread = std::this_thread::get_id();
        PostMessage(window.Get(), 1, 0, 0);
        // The send runs the handler on this thread and returns 2 + 1; the earlier post is only
        // queued.
        EXPECT_EQ(SendMessage(window.Get(), 2, 0, 0), 3);
    });
    other.join();
    // After the join only the sent message has arrived; the posted one is delivered by the
    // dispatch on the test thread below.
    ASSERT_EQ(window.Log(), (std::vector<Received>{{2, 0, 0}}));
    EXPECT_EQ(window.Threads()[0], senderThread);
    EXPECT_EQ(DispatchPostedMessages(), 1u);
    EXPECT_EQ(window.Threads()[1], std::this_thread::get_id());
}

TEST_F(WindowTest, WakeupRunsAfterEachPost)
{
    RecordingWindow window;
    int wakeups = 0;
    SetPostedMessageWakeup([&] { ++wakeups; });
    PostMessage(window.Get(), 1, 0, 0);
    PostMessage(window.Get(), 2, 0, 0);
    // An empty function removes the hook, so the third post adds no wakeup and the count stays 2;
    // it also drops the lambda before wakeups goes out of scope.
    SetPostedMessageWakeup({});
    PostMessage(window.Get(), 3, 0, 0);
    EXPECT_EQ(wakeups, 2);
}

TEST_F(WindowTest, HandlerMayDestroyItsOwnWindow)
{
    int calls = 0;
    HWND self = nullptr;
    self = RegisterWindow([&](std::uint32_t, WPARAM, LPARAM) -> LRESULT {
        ++calls;
        UnregisterWindow(self);  // must not wait for itself
        return 1;
    });
    EXPECT_EQ(SendMessage(self, 1, 0, 0), 1);
    // The window was removed during the first call, so this send returns 0 without calling the
    // handler.
    EXPECT_EQ(SendMessage(self, 1, 0, 0), 0);
    EXPECT_EQ(calls, 1);
}

TEST_F(WindowTest, UnregisterWaitsForAHandlerRunningOnAnotherThread)
{
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    HWND window = RegisterWindow([&](std::uint32_t, WPARAM, LPARAM) -> LRESULT {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        finished = true;
        return 0;
    });
    std::thread sender([&] { SendMessage(window, 1, 0, 0); });
    while (!entered) std::this_thread::yield();
    // Blocks until the sender's handler has returned, though that handler is still sleeping on
    // another thread when this is reached.
    UnregisterWindow(window);
    // The handler's captures may be freed now: it has returned.
    EXPECT_TRUE(finished);
    sender.join();
}

TEST_F(WindowTest, MessageTargetInterface)
{
    struct Target : MessageTarget {
        std::vector<Received> received;
        LRESULT WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam) override
        {
            received.emplace_back(message, wParam, lParam);
            return 77;
        }
    } target;
    // target is declared first, so the handle is destroyed, and the window unregistered, before
    // it.
    WindowHandle handle(target);
    EXPECT_EQ(SendMessage(handle.Get(), WM_USER, 1, 2), 77);
    EXPECT_EQ(target.received, (std::vector<Received>{{WM_USER, 1, 2}}));
}

}  // namespace
