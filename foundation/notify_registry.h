// Subscriptions of windows to the events of a control: a control raises an event by sending (or posting)
// each subscribed window the message that window asked for, with two parameters of the control's choice.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

#include <cstdint>
#include <mutex>
#include <vector>

class CTVRNotifyRegistry {
public:
    CTVRNotifyRegistry() = default;
    ~CTVRNotifyRegistry() { RemoveAll(); }
    CTVRNotifyRegistry(const CTVRNotifyRegistry&) = delete;
    CTVRNotifyRegistry& operator=(const CTVRNotifyRegistry&) = delete;

    // Subscribes window to event with the given message. A null window does nothing. An earlier
    // subscription of the same window to the same event is replaced, and the window moves to the end of
    // the delivery order.
    void Register(std::int32_t event, std::uint32_t message, HWND window);
    // Removes the subscriptions of window to event.
    void Unregister(std::int32_t event, HWND window);
    bool IsRegistered(std::int32_t event) const;
    bool IsRegisteredWindow(std::int32_t event, HWND window) const;

    // Sends each subscriber of event its message, in subscription order; returns after the last one has
    // handled it. A receiver may subscribe or unsubscribe (itself or others) while it handles the message.
    void SendToAll(std::int32_t event, WPARAM wParam, LPARAM lParam);
    // Posts each subscriber of event its message; returns at once.
    void PostToAll(std::int32_t event, WPARAM wParam, LPARAM lParam);
    // The same, limited to the subscriptions of one window.
    void SendToOne(std::int32_t event, HWND window, WPARAM wParam, LPARAM lParam);
    void PostToOne(std::int32_t event, HWND window, WPARAM wParam, LPARAM lParam);

    void RemoveAll();
    // Number of subscriptions.
    std::int32_t GetCount() const;

private:
    struct Entry {
        std::int32_t event;
        std::uint32_t message;
        HWND window;
    };
    enum class Delivery { Send, Post };

    void Deliver(Delivery delivery, std::int32_t event, HWND onlyWindow, WPARAM wParam, LPARAM lParam);

    // Guards the entries only; it is never held while a receiver runs, so receivers may call back in.
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};
