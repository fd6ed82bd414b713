/*
 * Implements the counting semaphore with one mutex guarding the count and a condition variable on
 * which Wait blocks until Release raises the count above zero; GetCount reads the count under the
 * same mutex.
 */
#include "platform/semaphore.h"

#include <algorithm>
#include <chrono>

namespace tvr::platform {

Semaphore::Semaphore(std::int32_t initialCount, std::int32_t maximumCount)
    : m_count(0), m_maximum(std::max<std::int32_t>(maximumCount, 1))
{
    // The maximum is fixed first in the initialiser list so the clamp can use it; for example (7,
    // 0) gives maximum 1 and count 1.
    m_count = std::clamp<std::int32_t>(initialCount, 0, m_maximum);
}

bool Semaphore::Wait(std::uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked again after every wake-up, so a spurious wake-up or a unit taken
    // first by another waiter sends the thread back to waiting.
    auto available = [this] { return m_count > 0; };
    if (timeoutMs == kInfiniteWait) {
        m_available.wait(lock, available);
    } else if (!m_available.wait_for(lock, std::chrono::milliseconds(timeoutMs), available)) {
        return false;
    }
    --m_count;
    return true;
}

bool Semaphore::Release(std::int32_t count, std::int32_t* previousCount)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Compared as a difference so that a huge count cannot overflow the sum.
        if (count < 1 || count > m_maximum - m_count) return false;
        if (previousCount) *previousCount = m_count;
        m_count += count;
    }
    // The waiters are notified after the lock is dropped, so a woken thread can take the mutex at
    // once; a release of several units may satisfy several waiters, so all are woken.
    if (count == 1) {
        m_available.notify_one();
    } else {
        m_available.notify_all();
    }
    return true;
}

std::int32_t Semaphore::GetCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

}  // namespace tvr::platform
