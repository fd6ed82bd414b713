/*
 * Checks CTVRNotifyRegistry against fake receiver windows that record every message they get into
 * one shared log, so the order and content of deliveries across receivers compare as a single
 * list. Sent messages are checked right after the call, posted ones only after the queue is
 * drained. The tests cover re-registration, queries, destroyed receivers and receivers that change
 * the registry while a send walks it.
 */
#include "foundation/notify_registry.h"

#include "platform/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

namespace {

using tvr::platform::DispatchPostedMessages;
using tvr::platform::WindowHandle;

// What every fake receiver got, in arrival order: (receiver, message, wParam, lParam).
using Delivery = std::tuple<int, std::uint32_t, WPARAM, LPARAM>;

// Owns a window whose handler appends (name, message, wParam, lParam) to the shared log and then
// runs onMessage, if set; onMessage is how a test makes a receiver change the registry in the
// middle of a delivery.
class Receiver {
public:
    Receiver(int name, std::vector<Delivery>& log) : m_name(name), m_log(log)
    {
        m_handle.Create([this](std::uint32_t message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            m_log.emplace_back(m_name, message, wParam, lParam);
            if (onMessage) onMessage();
            return 0;
        });
    }
    HWND Get() const { return m_handle.Get(); }
    void Destroy() { m_handle.Destroy(); }
    std::function<void()> onMessage;

private:
    int m_name;
    // Every receiver of a fixture writes into the fixture's one log, which is declared before a, b
    // and c and so outlives them.
    std::vector<Delivery>& m_log;
    WindowHandle m_handle;
};

class NotifyRegistryTest : public testing::Test {
protected:
    // Dispatches whatever a test left posted while the receivers and the log still exist.
    void TearDown() override { DispatchPostedMessages(); }

    std::vector<Delivery> log;
    Receiver a{1, log};
    Receiver b{2, log};
    Receiver c{3, log};
    // Declared last, so it is destroyed before the receivers whose handles it holds.
    CTVRNotifyRegistry registry;
};

TEST_F(NotifyRegistryTest, ReRegisteringReplacesTheMessageAndMovesToTheEnd)
{
    registry.Register(5, WM_USER + 1, a.Get());
    registry.Register(5, WM_USER + 2, b.Get());
    // Replaces a's message 1 with 3 and puts a behind b, so two entries remain and b is served
    // first.
    registry.Register(5, WM_USER + 3, a.Get());
    EXPECT_EQ(registry.GetCount(), 2);
    registry.SendToAll(5, 10, -20);
    EXPECT_EQ(log, (std::vector<Delivery>{{2, WM_USER + 2, 10, -20}, {1, WM_USER + 3, 10, -20}}));
}

TEST_F(NotifyRegistryTest, RegistrationQueries)
{
    registry.Register(1, 100, nullptr);  // a null window stores nothing
    EXPECT_EQ(registry.GetCount(), 0);
    EXPECT_FALSE(registry.IsRegistered(1));

    registry.Register(1, 100, a.Get());
    registry.Register(2, 200, a.Get());
    registry.Register(1, 101, b.Get());
    EXPECT_TRUE(registry.IsRegistered(1));
    EXPECT_TRUE(registry.IsRegisteredWindow(1, b.Get()));
    EXPECT_FALSE(registry.IsRegisteredWindow(2, b.Get()));

    registry.Unregister(1, a.Get());
    registry.Unregister(1, b.Get());
    EXPECT_FALSE(registry.IsRegistered(1));
    EXPECT_TRUE(registry.IsRegistered(2));

    registry.RemoveAll();
    EXPECT_EQ(registry.GetCount(), 0);
    EXPECT_FALSE(registry.IsRegistered(2));
    registry.SendToAll(2, 0, 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(NotifyRegistryTest, SendDeliversOnlyTheEventInRegistrationOrder)
{
    registry.Register(7, 700, b.Get());
    registry.Register(8, 800, a.Get());
    registry.Register(7, 701, a.Get());
    // A pointer as wParam checks that the full width comes through unchanged.
    const WPARAM pointer = reinterpret_cast<WPARAM>(&registry);
    registry.SendToAll(7, pointer, -1);
    EXPECT_EQ(log, (std::vector<Delivery>{{2, 700, pointer, -1}, {1, 701, pointer, -1}}));

    log.clear();
    registry.SendToOne(7, a.Get(), 1, 2);
    registry.SendToOne(7, c.Get(), 1, 2);  // c is not registered
    // A null window matches no subscription, so nothing is sent.
    registry.SendToOne(7, nullptr, 1, 2);
    EXPECT_EQ(log, (std::vector<Delivery>{{1, 701, 1, 2}}));
}

TEST_F(NotifyRegistryTest, PostQueuesUntilTheQueueIsDrained)
{
    registry.Register(3, 30, a.Get());
    registry.Register(3, 31, b.Get());
    registry.PostToAll(3, 4, 5);
    registry.PostToOne(3, b.Get(), 6, 7);
    EXPECT_TRUE(log.empty());
    // One post each to a and b from PostToAll and one more to b, dispatched in posting order.
    EXPECT_EQ(DispatchPostedMessages(), 3u);
    EXPECT_EQ(log, (std::vector<Delivery>{{1, 30, 4, 5}, {2, 31, 4, 5}, {2, 31, 6, 7}}));
}

TEST_F(NotifyRegistryTest, DestroyedReceiverIsSkippedSilently)
{
    registry.Register(1, 10, a.Get());
    registry.Register(1, 11, b.Get());
    registry.PostToAll(1, 0, 0);
    a.Destroy();  // still registered, but gone before the posted message arrives
    DispatchPostedMessages();
    registry.SendToAll(1, 0, 0);
    EXPECT_EQ(log, (std::vector<Delivery>{{2, 11, 0, 0}, {2, 11, 0, 0}}));
}

TEST_F(NotifyRegistryTest, ReceiverThatUnregistersItselfDoesNotCostTheNextOneItsMessage)
{
    registry.Register(1, 10, a.Get());
    registry.Register(1, 11, b.Get());
    registry.Register(1, 12, c.Get());
    // a unsubscribes while handling its message; b and c must still get theirs, so removing the
    // current entry must not skip the next one.
    a.onMessage = [&] { registry.Unregister(1, a.Get()); };
    registry.SendToAll(1, 0, 0);
    EXPECT_EQ(log, (std::vector<Delivery>{{1, 10, 0, 0}, {2, 11, 0, 0}, {3, 12, 0, 0}}));
    EXPECT_FALSE(registry.IsRegisteredWindow(1, a.Get()));
}

TEST_F(NotifyRegistryTest, ChangesByAReceiverDuringDelivery)
{
    registry.Register(1, 10, a.Get());
    registry.Register(1, 11, b.Get());
    registry.Register(1, 12, c.Get());
    // a removes c (not served any more) and re-registers b (served once, with its new message).
    a.onMessage = [&] {
        registry.Unregister(1, c.Get());
        registry.Register(1, 13, b.Get());
    };
    registry.SendToAll(1, 0, 0);
    EXPECT_EQ(log, (std::vector<Delivery>{{1, 10, 0, 0}, {2, 13, 0, 0}}));

    // A receiver subscribed during the walk waits for the next event.
    log.clear();
    a.onMessage = [&] { registry.Register(1, 14, c.Get()); };
    registry.SendToAll(1, 0, 0);
    EXPECT_EQ(log, (std::vector<Delivery>{{1, 10, 0, 0}, {2, 13, 0, 0}}));

    log.clear();
    // Emptying the registry while a handles its message ends the walk: b and c get nothing.
    a.onMessage = [&] { registry.RemoveAll(); };
    registry.SendToAll(1, 0, 0);
    EXPECT_EQ(log, (std::vector<Delivery>{{1, 10, 0, 0}}));
}

}  // namespace
