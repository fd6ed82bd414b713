// Window handles and window messages.
//
// A window handle is an opaque pointer-sized value from a process-wide table: a window registers its message
// handler when it is created and unregisters when it is destroyed. Handles are never reused, so a message to
// a destroyed window is dropped instead of reaching freed memory. SendMessage runs the handler at once on the
// calling thread (also when called from another thread: the caller waits for the answer); PostMessage queues
// the message for DispatchPostedMessages, which the Qt event loop calls (platform/qt/message_pump.h) and a
// test may call directly. Every function may be called from any thread.
#pragma once

#include "platform/types.h"

#include <cstddef>
#include <cstdint>
#include <functional>

struct TVRWindowTag;
using HWND = TVRWindowTag*;

namespace tvr::platform {

using MessageHandler = std::function<LRESULT(std::uint32_t message, WPARAM wParam, LPARAM lParam)>;

// For window classes that prefer a virtual message handler to a function object.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual LRESULT WindowProc(std::uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
};

// Registers a window; its handler stays in use until UnregisterWindow. An empty handler gives nullptr.
HWND RegisterWindow(MessageHandler handler);
// The target must stay alive until UnregisterWindow of the handle returned.
HWND RegisterWindow(MessageTarget& target);
// Removes the window: nothing is delivered to it from now on. Returns once no other thread runs its handler
// any more (a call from inside the handler itself returns at once), so the handler's object may be freed
// right after. Unknown and null handles are ignored.
void UnregisterWindow(HWND window);
bool IsWindow(HWND window);

// Calls the window's handler with the message and returns its result; 0 when the window does not exist.
LRESULT SendMessage(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// Queues the message; false (nothing queued) when the window does not exist. A window destroyed before the
// message is dispatched does not receive it.
bool PostMessage(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// Delivers the messages queued before the call, in posting order, on the calling thread; messages posted
// meanwhile wait for the next call. Returns how many reached a window.
std::size_t DispatchPostedMessages();
// Messages waiting in the queue (those for destroyed windows included).
std::size_t GetPostedMessageCount();
// Called (on the posting thread) after each message is queued, so an event loop can schedule a dispatch.
// An empty function removes it.
void SetPostedMessageWakeup(std::function<void()> wakeup);

// Owns the registration of one window: unregistered when the object goes (or on Destroy).
class WindowHandle {
public:
    WindowHandle() = default;
    explicit WindowHandle(MessageHandler handler) : m_window(RegisterWindow(std::move(handler))) {}
    explicit WindowHandle(MessageTarget& target) : m_window(RegisterWindow(target)) {}
    ~WindowHandle() { Destroy(); }
    WindowHandle(const WindowHandle&) = delete;
    WindowHandle& operator=(const WindowHandle&) = delete;

    void Create(MessageHandler handler)
    {
        Destroy();
        m_window = RegisterWindow(std::move(handler));
    }
    void Destroy()
    {
        if (m_window) UnregisterWindow(m_window);
        m_window = nullptr;
    }
    HWND Get() const { return m_window; }

private:
    HWND m_window = nullptr;
};

}  // namespace tvr::platform
