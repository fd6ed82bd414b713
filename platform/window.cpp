/*
 * Keeps a process-wide table from handle numbers to message handlers, plus one queue of posted
 * messages; the free functions below are thin wrappers over it. A send runs the handler under no
 * lock, recording the calling thread on the entry so unregistering can wait until other threads
 * have left it. Posting appends to the queue and runs an optional wakeup; Dispatch later drains a
 * snapshot of the queue through the same call path, so a message to a window removed meanwhile is
 * dropped. Two mutexes keep the window table and the queue apart.
 */
#include "platform/window.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tvr::platform {
namespace {

struct WindowEntry {
    MessageHandler handler;  // fixed at registration, so it is called without the table lock
    bool alive = true;
    // One id per call in progress, pushed before and erased after the handler, so a handler that
    // sends to its own window appears twice.
    std::vector<std::thread::id> callers;  // threads running the handler now (one per nesting level)
};

struct PostedMessage {
    HWND window;
    std::uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
};

class WindowTable {
public:
    HWND Add(MessageHandler handler)
    {
        // Built before the lock is taken, so the mutex is held only for the id and the insertion.
        auto entry = std::make_shared<WindowEntry>();
        entry->handler = std::move(handler);
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::uintptr_t id = m_nextId++;
        m_windows.emplace(id, std::move(entry));
        // The handle is the id itself, starting at 1, so no registered handle is null.
        return reinterpret_cast<HWND>(id);
    }

    void Remove(HWND window)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto it = m_windows.find(reinterpret_cast<std::uintptr_t>(window));
        if (it == m_windows.end()) return;
        // The shared_ptr keeps the entry alive for calls still running after it leaves the map;
        // from now on Call cannot find it.
        std::shared_ptr<WindowEntry> entry = std::move(it->second);
        m_windows.erase(it);
        entry->alive = false;
        const auto self = std::this_thread::get_id();
        // Waits until every remaining caller is this thread, so a handler unregistering its own
        // window, or an outer call of it on the same thread, does not wait for itself forever.
        m_callDone.wait(lock, [&] {
            return std::all_of(entry->callers.begin(), entry->callers.end(),
                               [self](std::thread::id caller) { return caller == self; });
        });
    }

    bool Contains(HWND window)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_windows.count(reinterpret_cast<std::uintptr_t>(window)) != 0;
    }

    // Runs the handler outside the lock; the entry stays registered as in use until the handler returns.
    bool Call(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT* result)
    {
        std::shared_ptr<WindowEntry> entry;
        const auto self = std::this_thread::get_id();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_windows.find(reinterpret_cast<std::uintptr_t>(window));
            if (it == m_windows.end() || !it->second->alive) return false;
            // Holding the shared_ptr lets the handler run on even after a concurrent Remove has
            // erased the map entry.
            entry = it->second;
            entry->callers.push_back(self);
        }
        struct CallEnd {
            WindowTable& table;
            WindowEntry& entry;
            std::thread::id self;
            // Runs when the handler returns or throws, so Remove is never left waiting; erasing
            // one matching id removes only this nesting level.
            ~CallEnd()
            {
                {
                    std::lock_guard<std::mutex> lock(table.m_mutex);
                    auto& callers = entry.callers;
                    callers.erase(std::find(callers.begin(), callers.end(), self));
                }
                table.m_callDone.notify_all();
            }
        } callEnd{*this, *entry, self};
        *result = entry->handler(message, wParam, lParam);
        return true;
    }

    void Post(const PostedMessage& posted)
    {
        std::function<void()> wakeup;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_queue.push_back(posted);
            // Copied under the lock and called after it is released, so the wakeup may post or
            // replace itself without deadlocking on the queue mutex.
            wakeup = m_wakeup;
        }
        if (wakeup) wakeup();
    }

    std::size_t Dispatch()
    {
        std::size_t pending;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            // Counting first fixes which messages this call delivers: those posted meanwhile, also
            // by the handlers below, wait for the next call. Example: one queued message whose
            // handler posts another gives 1 and leaves 1 queued.
            pending = m_queue.size();
        }
        std::size_t delivered = 0;
        for (; pending > 0; --pending) {
            PostedMessage posted;
            {
                std::lock_guard<std::mutex> lock(m_queueMutex);
                if (m_queue.empty()) break;  // another thread dispatched meanwhile
                posted = m_queue.front();
                m_queue.pop_front();
            }
            LRESULT ignored = 0;
            // Call is false for a window unregistered after posting, so such a message is consumed
            // but not counted.
            if (Call(posted.window, posted.message, posted.wParam, posted.lParam, &ignored)) ++delivered;
        }
        return delivered;
    }

    std::size_t QueueSize()
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        return m_queue.size();
    }

    void SetWakeup(std::function<void()> wakeup)
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_wakeup = std::move(wakeup);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_callDone;
    std::unordered_map<std::uintptr_t, std::shared_ptr<WindowEntry>> m_windows;
    // Handles are never reused, so a stale handle can never name a newer window. 0 is no window.
    std::uintptr_t m_nextId = 1;

    std::mutex m_queueMutex;
    std::deque<PostedMessage> m_queue;
    std::function<void()> m_wakeup;
};

WindowTable& Table()
{
    // Never destroyed: windows of other static objects may unregister while the process exits.
    static WindowTable* table = new WindowTable;
    return *table;
}

}  // namespace

HWND RegisterWindow(MessageHandler handler)
{
    if (!handler) return nullptr;
    return Table().Add(std::move(handler));
}

HWND RegisterWindow(MessageTarget& target)
{
    MessageTarget* pointer = &target;
    // Only the pointer is captured, so the target must outlive the registration.
    return Table().Add([pointer](std::uint32_t message, WPARAM wParam, LPARAM lParam) {
        return pointer->WindowProc(message, wParam, lParam);
    });
}

void UnregisterWindow(HWND window)
{
    if (window) Table().Remove(window);
}

bool IsWindow(HWND window) { return window && Table().Contains(window); }

LRESULT SendMessage(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (window) Table().Call(window, message, wParam, lParam, &result);
    return result;
}

bool PostMessage(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam)
{
    // Checked at posting time only; Dispatch checks again at delivery.
    if (!IsWindow(window)) return false;
    Table().Post({window, message, wParam, lParam});
    return true;
}

std::size_t DispatchPostedMessages() { return Table().Dispatch(); }

std::size_t GetPostedMessageCount() { return Table().QueueSize(); }

void SetPostedMessageWakeup(std::function<void()> wakeup) { Table().SetWakeup(std::move(wakeup)); }

}  // namespace tvr::platform
