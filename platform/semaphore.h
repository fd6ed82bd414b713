// A counting semaphore with a maximum count, as the program's locks expect it: the channel data lock and
// the time-formatting lock are semaphores of count 1 and maximum 1, and a release that would lift the count
// above the maximum is refused (that refusal is how a release after a failed wait is noticed). The standard
// library's semaphore has neither the maximum check nor the previous count, hence this class.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tvr::platform {

// A time-out in milliseconds that never expires.
constexpr std::uint32_t kInfiniteWait = 0xFFFFFFFFu;

class Semaphore {
public:
    // Valid when maximumCount >= 1 and 0 <= initialCount <= maximumCount (see IsValid); other values are
    // clamped into that range so that an object always exists in a usable state.
    Semaphore(std::int32_t initialCount, std::int32_t maximumCount);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    static bool IsValid(std::int32_t initialCount, std::int32_t maximumCount)
    {
        return maximumCount >= 1 && initialCount >= 0 && initialCount <= maximumCount;
    }

    // Takes one unit, waiting up to timeoutMs milliseconds (0: only a test; kInfiniteWait: no limit).
    // True when a unit was taken.
    bool Wait(std::uint32_t timeoutMs);
    bool TryWait() { return Wait(0); }

    // Returns count units. Refused (false, nothing changed, *previousCount untouched) when count < 1 or when
    // the count would rise above the maximum. On success *previousCount (when given) receives the count
    // before the release.
    bool Release(std::int32_t count, std::int32_t* previousCount = nullptr);

    std::int32_t GetCount() const;
    std::int32_t GetMaximum() const { return m_maximum; }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_available;
    std::int32_t m_count;
    const std::int32_t m_maximum;
};

// Holds one unit of a semaphore for a scope: the unit is given back on every path out, exceptions included.
class SemaphoreGuard {
public:
    SemaphoreGuard(Semaphore& semaphore, std::uint32_t timeoutMs)
        : m_semaphore(semaphore), m_held(semaphore.Wait(timeoutMs))
    {
    }
    ~SemaphoreGuard() { Unlock(); }
    SemaphoreGuard(const SemaphoreGuard&) = delete;
    SemaphoreGuard& operator=(const SemaphoreGuard&) = delete;

    // False when the wait timed out; the guard then gives nothing back.
    bool IsLocked() const { return m_held; }
    void Unlock()
    {
        if (m_held) m_semaphore.Release(1);
        m_held = false;
    }

private:
    Semaphore& m_semaphore;
    bool m_held;
};

}  // namespace tvr::platform
