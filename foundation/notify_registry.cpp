#include "foundation/notify_registry.h"

#include <algorithm>

void CTVRNotifyRegistry::Register(std::int32_t event, std::uint32_t message, HWND window)
{
    if (window == nullptr) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_entries,
                  [&](const Entry& entry) { return entry.event == event && entry.window == window; });
    m_entries.push_back({event, message, window});
}

void CTVRNotifyRegistry::Unregister(std::int32_t event, HWND window)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_entries,
                  [&](const Entry& entry) { return entry.event == event && entry.window == window; });
}

bool CTVRNotifyRegistry::IsRegistered(std::int32_t event) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry& entry) { return entry.event == event && entry.window != nullptr; });
}

bool CTVRNotifyRegistry::IsRegisteredWindow(std::int32_t event, HWND window) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry& entry) { return entry.event == event && entry.window == window; });
}

void CTVRNotifyRegistry::SendToAll(std::int32_t event, WPARAM wParam, LPARAM lParam)
{
    Deliver(Delivery::Send, event, nullptr, wParam, lParam);
}

void CTVRNotifyRegistry::PostToAll(std::int32_t event, WPARAM wParam, LPARAM lParam)
{
    Deliver(Delivery::Post, event, nullptr, wParam, lParam);
}

void CTVRNotifyRegistry::SendToOne(std::int32_t event, HWND window, WPARAM wParam, LPARAM lParam)
{
    if (window) Deliver(Delivery::Send, event, window, wParam, lParam);
}

void CTVRNotifyRegistry::PostToOne(std::int32_t event, HWND window, WPARAM wParam, LPARAM lParam)
{
    if (window) Deliver(Delivery::Post, event, window, wParam, lParam);
}

void CTVRNotifyRegistry::RemoveAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
    m_entries.shrink_to_fit();
}

std::int32_t CTVRNotifyRegistry::GetCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<std::int32_t>(m_entries.size());
}

void CTVRNotifyRegistry::Deliver(Delivery delivery, std::int32_t event, HWND onlyWindow, WPARAM wParam,
                                 LPARAM lParam)
{
    // A receiver may change the subscriptions while it handles a sent message, so the walk does not keep
    // positions into the array: it takes the receivers of the event as they stand at the start, and serves
    // each one that is still subscribed when its turn comes, with the message it is subscribed with then.
    // So a receiver that unsubscribes itself costs no other receiver its message, a receiver removed by
    // an earlier one gets nothing, and one subscribed during the walk waits for the next event. No lock is
    // held while a receiver runs.
    std::vector<HWND> receivers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Entry& entry : m_entries) {
            if (entry.event != event || entry.window == nullptr) continue;
            if (onlyWindow != nullptr && entry.window != onlyWindow) continue;
            receivers.push_back(entry.window);
        }
    }
    for (HWND window : receivers) {
        std::uint32_t message;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto entry = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& candidate) {
                return candidate.event == event && candidate.window == window;
            });
            if (entry == m_entries.end()) continue;
            message = entry->message;
        }
        if (delivery == Delivery::Send) {
            tvr::platform::SendMessage(window, message, wParam, lParam);
        } else {
            tvr::platform::PostMessage(window, message, wParam, lParam);
        }
    }
}
