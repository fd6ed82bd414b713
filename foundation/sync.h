// Threads, events, mutexes and counting semaphores behind caller-owned handle slots.
//
// A handle is an opaque pointer-sized value taken from a process-wide table; it is never reused, so a
// handle that was closed (or never created) is simply refused by every call, never dereferenced. The
// create and open calls write the slot; the others read it. Results: 0 for success and
// kTVRErrorEvent, kTVRErrorMutex, kTVRErrorSemaphore or kTVRErrorThreadStart for failure; the waits and a
// few others answer with a bool, as their callers expect.
//
// Named (cross-process) events and mutexes do not exist in this program: creating or opening one by name
// fails with the object's result code. Threads cannot be terminated from outside: KillThread fails.
#pragma once

#include "platform/semaphore.h"

#include <cstdint>
#include <functional>

struct TVRHandleTag;
using HANDLE = TVRHandleTag*;

constexpr std::int32_t kTVRErrorEvent = -1014;
constexpr std::int32_t kTVRErrorMutex = -1015;
constexpr std::int32_t kTVRErrorSemaphore = -1022;
constexpr std::int32_t kTVRErrorThreadStart = -1700;
// Exit code given to a terminated thread.
constexpr std::uint32_t kTVRThreadKilledExitCode = static_cast<std::uint32_t>(-1701);
// Exit code read from a thread that is still running.
constexpr std::uint32_t kTVRThreadStillActive = 259;
// A time-out that never expires (the waits take milliseconds).
constexpr std::uint32_t kTVRInfinite = tvr::platform::kInfiniteWait;

// Thread priorities and the process priority class that the priority calls accept.
constexpr std::int32_t kTVRThreadPriorityNormal = 0;
constexpr std::uint32_t kTVRNormalPriorityClass = 0x20;

// A thread function: its result becomes the thread's exit code.
using TVRThreadFunction = std::uint32_t (*)(void* argument);

// Thread record: state is 0 after a successful start, 2 after a failed one.
struct CTVRThreadRecord {
    HANDLE handle = nullptr;
    std::uint32_t id = 0;
    std::int32_t state = 0;
};

// ---- threads ----

// Starts function(argument) on a new thread, running at once; stores handle and id. 0 and state 0, or
// kTVRErrorThreadStart and state 2 (handle null) when no thread could be started.
std::int32_t StartThread(CTVRThreadRecord& thread, TVRThreadFunction function, void* argument);
std::int32_t StartThread(CTVRThreadRecord& thread, std::function<std::uint32_t()> function);
// Always false: a thread cannot be ended from outside here; threads end by returning or ExitCurrentThread.
bool KillThread(CTVRThreadRecord& thread);
// Waits for the thread to end, polling its exit code every 50 ms, at most timeoutMs / 50 times (a time-out
// of 0 means 2147483647 ms; 1 to 49 ms makes no poll and gives false at once). When the thread has ended
// its handle is closed (the record keeps the stale value, which every call refuses) and the result is true.
bool WaitForThreadExit(CTVRThreadRecord& thread, std::uint32_t timeoutMs);
// Ends the calling thread with the exit code. On a thread of StartThread this unwinds the thread's stack
// (destructors run), so it must not be called inside a catch-all handler that would swallow it.
[[noreturn]] void ExitCurrentThread(std::uint32_t exitCode);
// Stores a pseudo-handle that stands for "the calling thread" and the calling thread's id.
void GetCurrentThreadObject(CTVRThreadRecord& thread);
// The exit code of a thread handle (kTVRThreadStillActive while it runs); false for a handle that is not a
// live thread handle.
bool GetThreadExitCode(HANDLE thread, std::uint32_t* exitCode);
// Only the normal priority (class) can be set here: true for it on a valid thread (process) handle, false
// otherwise. The pseudo-handle of GetCurrentThreadObject counts as valid; a null process handle is this
// process.
bool SetThreadPriorityLevel(HANDLE thread, std::int32_t priority);
bool SetProcessPriority(HANDLE process, std::uint32_t priorityClass);
void SleepMs(std::uint32_t milliseconds);

// ---- events (auto-reset) ----

// Creates an auto-reset event, not signalled. A non-empty name fails (kTVRErrorEvent, slot null).
std::int32_t CreateEventObject(HANDLE& slot, const char* name = nullptr);
// Always kTVRErrorEvent (slot null): there are no named events.
std::int32_t OpenEventObject(HANDLE& slot, const char* name);
std::int32_t SetEventObject(HANDLE slot);
// Closes the handle; the slot keeps its (now stale) value.
std::int32_t CloseEventObject(HANDLE slot);

// ---- mutexes (recursive, owned by a thread) ----

// Creates a mutex that nobody owns. A non-empty name fails (kTVRErrorMutex, slot null).
std::int32_t CreateMutexObject(HANDLE& slot, const char* name = nullptr);
// Always kTVRErrorMutex (slot null): there are no named mutexes.
std::int32_t OpenMutexObject(HANDLE& slot, const char* name);
// Waits up to timeoutMs for the mutex; the owner may take it again (it then needs as many unlocks). True
// when obtained, including a mutex abandoned by a thread that ended while owning it: the caller now owns it
// and must unlock it.
bool LockMutex(HANDLE slot, std::uint32_t timeoutMs);
// Releases one level; false when the calling thread does not own the mutex.
bool UnlockMutex(HANDLE slot);
// An empty slot gives 0 at once; otherwise closes the handle and empties the slot.
std::int32_t CloseMutexObject(HANDLE& slot);

// ---- counting semaphores ----

// Creates a semaphore with 0 <= initialCount <= maximumCount, maximumCount >= 1. Invalid counts and a
// non-empty name fail (kTVRErrorSemaphore, slot null).
std::int32_t CreateSemaphoreObject(HANDLE& slot, std::int32_t initialCount, std::int32_t maximumCount,
                                   const char* name = nullptr);
// Takes one unit, waiting up to timeoutMs. True when a unit was taken.
bool WaitForSemaphoreObject(HANDLE slot, std::uint32_t timeoutMs);
// Returns count units; *previousCount (when given) receives the count before. kTVRErrorSemaphore when the
// count would pass the maximum (nothing changes then) or the handle is not a semaphore.
std::int32_t ReleaseSemaphoreObject(HANDLE slot, std::int32_t count, std::int32_t* previousCount = nullptr);
// Closes the handle; the slot keeps its (now stale) value.
std::int32_t CloseSemaphoreObject(HANDLE slot);

// ---- any handle ----

// Waits for an event (consumed), a mutex (obtained, abandoned included), a semaphore (one unit taken) or a
// thread (ended). True when so within the time-out.
bool WaitForObject(HANDLE slot, std::uint32_t timeoutMs);
// WaitForObject without waiting.
bool TryLockObject(HANDLE slot);
// Waits without a time-out; always 0 (an invalid handle returns at once).
std::int32_t WaitForObjectInfinite(HANDLE slot);

// ---- for tests ----

// While an object of this class lives, every timed wait above (not SleepMs, not WaitForObjectInfinite)
// waits at most maxTimeoutMs, so a test can reach the time-out path of a 30-second lock quickly.
// Scopes nest; the previous cap comes back when the object goes.
class CTVRWaitTimeoutCap {
public:
    explicit CTVRWaitTimeoutCap(std::uint32_t maxTimeoutMs);
    ~CTVRWaitTimeoutCap();
    CTVRWaitTimeoutCap(const CTVRWaitTimeoutCap&) = delete;
    CTVRWaitTimeoutCap& operator=(const CTVRWaitTimeoutCap&) = delete;

private:
    std::uint32_t m_previous;
};

// ---- scope guards ----

// Holds one unit of a semaphore handle for a scope; given back on every path out.
class CTVRSemaphoreLock {
public:
    CTVRSemaphoreLock(HANDLE semaphore, std::uint32_t timeoutMs)
        : m_semaphore(semaphore), m_held(WaitForSemaphoreObject(semaphore, timeoutMs))
    {
    }
    ~CTVRSemaphoreLock() { Unlock(); }
    CTVRSemaphoreLock(const CTVRSemaphoreLock&) = delete;
    CTVRSemaphoreLock& operator=(const CTVRSemaphoreLock&) = delete;

    bool IsLocked() const { return m_held; }
    void Unlock()
    {
        if (m_held) ReleaseSemaphoreObject(m_semaphore, 1);
        m_held = false;
    }

private:
    HANDLE m_semaphore;
    bool m_held;
};

// Owns a mutex handle for a scope (one level); unlocked on every path out.
class CTVRMutexLock {
public:
    CTVRMutexLock(HANDLE mutex, std::uint32_t timeoutMs) : m_mutex(mutex), m_held(LockMutex(mutex, timeoutMs))
    {
    }
    ~CTVRMutexLock() { Unlock(); }
    CTVRMutexLock(const CTVRMutexLock&) = delete;
    CTVRMutexLock& operator=(const CTVRMutexLock&) = delete;

    bool IsLocked() const { return m_held; }
    void Unlock()
    {
        if (m_held) UnlockMutex(m_mutex);
        m_held = false;
    }

private:
    HANDLE m_mutex;
    bool m_held;
};
