/*
 * Provides Windows-style handles for events, mutexes, semaphores and threads, built on standard
 * C++ threading and pthreads. Each object lives in one process-wide HandleTable under an integer
 * id, and every API call looks up its handle together with the expected kind. Mutexes are
 * recursive and know their owner through thread-local ids. A thread-local list of held mutexes
 * lets the end of a thread mark them abandoned for the next waiter. StartThread runs the user
 * function in a trampoline that catches ExitCurrentThread, abandons the thread's mutexes and then
 * signals its ThreadObject. A global cap, set by CTVRWaitTimeoutCap, limits every capped timeout.
 */
#include "foundation/sync.h"

#include "platform/semaphore.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Abandoned still counts as obtained, as Obtained shows; only TimedOut is a failure.
enum class WaitResult { Signalled, Abandoned, TimedOut };

// Applied through EffectiveTimeout. A cap below kInfiniteWait also turns an infinite wait into a
// timed one, because WaitFor then gets a finite value.
std::atomic<std::uint32_t> g_timeoutCap{tvr::platform::kInfiniteWait};

std::uint32_t EffectiveTimeout(std::uint32_t timeoutMs) { return std::min(timeoutMs, g_timeoutCap.load()); }

// Waits on a condition variable for a predicate, kInfiniteWait meaning no limit.
template <typename Predicate>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint32_t timeoutMs,
             Predicate predicate)
{
    // The predicate overloads loop over spurious wakeups. wait_for returns the predicate's final
    // value, so a signal that arrives right at the deadline still counts.
    if (timeoutMs == tvr::platform::kInfiniteWait) {
        cv.wait(lock, predicate);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), predicate);
}

// kind lets HandleTable::Get check the type before its static_pointer_cast.
class SyncObject {
public:
    enum class Kind { Event, Mutex, Semaphore, Thread };
    explicit SyncObject(Kind kind) : kind(kind) {}
    virtual ~SyncObject() = default;
    virtual WaitResult Wait(std::uint32_t timeoutMs) = 0;
    const Kind kind;
};

// ---- per-thread identity ----

std::atomic<std::uint32_t> g_nextThreadId{1};

std::uint32_t NewThreadId()
{
    // After 2^32 ids the counter wraps to 0, which is skipped.
    std::uint32_t id = g_nextThreadId.fetch_add(1);
    if (id == 0) id = g_nextThreadId.fetch_add(1);  // 0 stays "no thread"
    return id;
}

// Threads that StartThread did not create get an id lazily, on their first CurrentThreadId call.
thread_local std::uint32_t t_threadId = 0;
// Decides whether ExitCurrentThread can unwind through the trampoline's catch.
thread_local bool t_startedByUs = false;

std::uint32_t CurrentThreadId()
{
    if (t_threadId == 0) t_threadId = NewThreadId();
    return t_threadId;
}

// ---- objects ----

class EventObject : public SyncObject {
public:
    EventObject() : SyncObject(Kind::Event) {}
    WaitResult Wait(std::uint32_t timeoutMs) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!WaitFor(m_cv, lock, timeoutMs, [this] { return m_signalled; })) return WaitResult::TimedOut;
        // A Set with no waiter stays pending until the next Wait, and several Sets before one Wait
        // collapse into one signal.
        m_signalled = false;  // auto-reset: one waiter per signal
        return WaitResult::Signalled;
    }
    void Set()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_signalled = true;
        }
        m_cv.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = false;
};

class MutexObject;
void NoteHeld(const std::shared_ptr<MutexObject>& mutex);
void NoteReleased(const MutexObject* mutex);

class MutexObject : public SyncObject, public std::enable_shared_from_this<MutexObject> {
public:
    MutexObject() : SyncObject(Kind::Mutex) {}
    WaitResult Wait(std::uint32_t timeoutMs) override
    {
        // Taken before m_mutex is locked, because it may draw a new id from the global counter.
        const std::uint32_t self = CurrentThreadId();
        std::unique_lock<std::mutex> lock(m_mutex);
        // The owner locks again without waiting, and each lock needs its own Unlock.
        if (m_owner == self) {
            ++m_level;
            return WaitResult::Signalled;
        }
        if (!WaitFor(m_cv, lock, timeoutMs, [this] { return m_owner == 0; })) return WaitResult::TimedOut;
        m_owner = self;
        m_level = 1;
        // Only the first new owner after an abandonment sees Abandoned; the flag is cleared here.
        const bool abandoned = std::exchange(m_abandoned, false);
        lock.unlock();
        // Recorded only on first acquisition, not on recursive locks. shared_from_this works
        // because CreateMutexObject always creates the object with make_shared.
        NoteHeld(shared_from_this());
        return abandoned ? WaitResult::Abandoned : WaitResult::Signalled;
    }
    bool Unlock()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A thread that is not the owner gets false, and the level is left unchanged.
            if (m_owner != CurrentThreadId() || m_level == 0) return false;
            // For example, after two locks the first Unlock lowers the level to 1 and returns
            // true, and the mutex stays owned.
            if (--m_level > 0) return true;
            m_owner = 0;
        }
        NoteReleased(this);
        m_cv.notify_one();
        return true;
    }
    // The owning thread ended: the next waiter obtains the mutex and learns it was abandoned.
    void Abandon(std::uint32_t thread)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // A mutex that was released or taken by another thread in the meantime is left alone.
            if (m_owner != thread) return;
            m_owner = 0;
            m_level = 0;
            m_abandoned = true;
        }
        m_cv.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::uint32_t m_owner = 0;
    std::uint32_t m_level = 0;
    bool m_abandoned = false;
};

// The mutexes the calling thread owns, so that they can be marked abandoned when it ends.
struct HeldMutexes {
    // weak_ptr entries do not keep a closed mutex alive, and entries that have expired are
    // skipped.
    std::vector<std::weak_ptr<MutexObject>> list;
    std::uint32_t thread = 0;
    void AbandonAll()
    {
        // Moved out and cleared, so the list is empty during abandonment and the second call, from
        // the trampoline and then the destructor, does nothing.
        auto held = std::move(list);
        list.clear();
        for (auto& weak : held) {
            if (auto mutex = weak.lock()) mutex->Abandon(thread);
        }
    }
    // Covers threads that end without ExitCurrentThread, including those that StartThread did not
    // create.
    ~HeldMutexes() { AbandonAll(); }
};
thread_local HeldMutexes t_held;

void NoteHeld(const std::shared_ptr<MutexObject>& mutex)
{
    t_held.thread = CurrentThreadId();
    t_held.list.push_back(mutex);
}

void NoteReleased(const MutexObject* mutex)
{
    auto& list = t_held.list;
    // Also drops entries whose mutex is already gone.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [mutex](const std::weak_ptr<MutexObject>& weak) {
                                  auto held = weak.lock();
                                  return !held || held.get() == mutex;
                              }),
               list.end());
}

class SemaphoreObject : public SyncObject {
public:
    SemaphoreObject(std::int32_t initial, std::int32_t maximum)
        : SyncObject(Kind::Semaphore), semaphore(initial, maximum)
    {
    }
    WaitResult Wait(std::uint32_t timeoutMs) override
    {
        // A semaphore has no owner, so it never reports Abandoned.
        return semaphore.Wait(timeoutMs) ? WaitResult::Signalled : WaitResult::TimedOut;
    }
    tvr::platform::Semaphore semaphore;
};

class ThreadObject : public SyncObject {
public:
    ThreadObject() : SyncObject(Kind::Thread) {}
    WaitResult Wait(std::uint32_t timeoutMs) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!WaitFor(m_cv, lock, timeoutMs, [this] { return m_finished; })) return WaitResult::TimedOut;
        return WaitResult::Signalled;
    }
    void Finish(std::uint32_t exitCode)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
            m_exitCode = exitCode;
        }
        // notify_all, unlike an event's notify_one, because every waiter must see the end.
        m_cv.notify_all();
    }
    std::uint32_t GetExitCode()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_finished ? m_exitCode : kTVRThreadStillActive;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_finished = false;
    std::uint32_t m_exitCode = kTVRThreadStillActive;
};

// Thrown by ExitCurrentThread on a thread of StartThread and caught by its trampoline.
struct ThreadExitSignal {
    std::uint32_t exitCode;
};

// ---- the handle table ----

class HandleTable {
public:
    HANDLE Add(std::shared_ptr<SyncObject> object)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Ids only grow and are never reused, so a closed handle cannot name a newer object.
        const std::uintptr_t id = m_nextId++;
        m_objects.emplace(id, std::move(object));
        return reinterpret_cast<HANDLE>(id);
    }
    std::shared_ptr<SyncObject> Get(HANDLE handle)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_objects.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == m_objects.end() ? nullptr : it->second;
    }
    template <typename T>
    std::shared_ptr<T> Get(HANDLE handle, SyncObject::Kind kind)
    {
        auto object = Get(handle);
        if (!object || object->kind != kind) return nullptr;
        return std::static_pointer_cast<T>(object);
    }
    // Objects live on while a wait still holds them; only the handle goes.
    bool Remove(HANDLE handle, SyncObject::Kind kind)
    {
        // Declared before the lock_guard, so it is destroyed after the lock is released. If this
        // was the last reference, the object's destructor runs outside the table mutex.
        std::shared_ptr<SyncObject> removed;
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == m_objects.end() || it->second->kind != kind) return false;
        removed = std::move(it->second);
        m_objects.erase(it);
        return true;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<SyncObject>> m_objects;
    // Handles are never reused; 1 is the first, so a null slot is never a handle.
    std::uintptr_t m_nextId = 1;
};

HandleTable& Table()
{
    // Never destroyed: threads may still close handles while the process exits.
    static HandleTable* table = new HandleTable;
    return *table;
}

// It is not a table entry, so Table().Get returns null for it. Only SetThreadPriorityLevel
// recognizes it.
const HANDLE kCurrentThreadPseudoHandle = reinterpret_cast<HANDLE>(~static_cast<std::uintptr_t>(1));

bool HasName(const char* name) { return name != nullptr && name[0] != '\0'; }

bool Obtained(WaitResult result) { return result != WaitResult::TimedOut; }

}  // namespace

// ---- threads ----

std::int32_t StartThread(CTVRThreadRecord& thread, TVRThreadFunction function, void* argument)
{
    if (!function) {
        // state 0 means started and 2 means failed; the handle and id stay cleared on failure.
        thread.handle = nullptr;
        thread.id = 0;
        thread.state = 2;
        return kTVRErrorThreadStart;
    }
    return StartThread(thread, [function, argument] { return function(argument); });
}

std::int32_t StartThread(CTVRThreadRecord& thread, std::function<std::uint32_t()> function)
{
    thread.handle = nullptr;
    thread.id = 0;
    if (!function) {
        thread.state = 2;
        return kTVRErrorThreadStart;
    }
    auto object = std::make_shared<ThreadObject>();
    // Fixed before the thread starts, so the record and the thread's own CurrentThreadId agree.
    const std::uint32_t id = NewThreadId();
    try {
        // The object is captured by value, so the ThreadObject outlives removal of its handle
        // until the thread finishes.
        std::thread worker([object, id, function = std::move(function)] {
            t_threadId = id;
            t_startedByUs = true;
            std::uint32_t exitCode = 0;
            try {
                exitCode = function();
            } catch (const ThreadExitSignal& exit) {
                exitCode = exit.exitCode;
            }
            // Before the waiters learn of the end, so that one of them finds the mutexes free.
            t_held.AbandonAll();
            object->Finish(exitCode);
        });
        // The thread keeps its object alive; its end is observed through the object, not by joining.
        worker.detach();
    } catch (const std::system_error&) {
        thread.state = 2;
        return kTVRErrorThreadStart;
    }
    thread.handle = Table().Add(object);
    thread.id = id;
    thread.state = 0;
    return 0;
}

bool KillThread(CTVRThreadRecord&) { return false; }

bool WaitForThreadExit(CTVRThreadRecord& thread, std::uint32_t timeoutMs)
{
    // 0 means 2147483647 ms. The limit is split into 50 ms polls, so 120 ms gives 2 polls of about
    // 100 ms in total, and anything under 50 ms returns false without checking.
    const std::uint32_t limit = EffectiveTimeout(timeoutMs == 0 ? 2147483647u : timeoutMs);
    const std::uint32_t polls = limit / 50;
    for (std::uint32_t poll = 0; poll < polls; ++poll) {
        auto object = Table().Get<ThreadObject>(thread.handle, SyncObject::Kind::Thread);
        if (!object) return false;
        if (object->GetExitCode() != kTVRThreadStillActive) {
            // The handle is removed once the thread is seen finished, so a second call on the same
            // record returns false.
            Table().Remove(thread.handle, SyncObject::Kind::Thread);
            return true;
        }
        // A wait on the thread's end instead of a blind sleep: same polling rhythm, quicker answer.
        object->Wait(50);
    }
    return false;
}

void ExitCurrentThread(std::uint32_t exitCode)
{
    // Threads started here unwind to their trampoline. Other threads abandon their mutexes and
    // then end through pthread_exit.
    if (t_startedByUs) throw ThreadExitSignal{exitCode};
    t_held.AbandonAll();
    pthread_exit(nullptr);
}

void GetCurrentThreadObject(CTVRThreadRecord& thread)
{
    thread.handle = kCurrentThreadPseudoHandle;
    // The pseudo-handle is not in the table, so GetThreadExitCode on it returns false.
    thread.id = CurrentThreadId();
}

bool GetThreadExitCode(HANDLE thread, std::uint32_t* exitCode)
{
    auto object = Table().Get<ThreadObject>(thread, SyncObject::Kind::Thread);
    if (!object) return false;
    if (exitCode) *exitCode = object->GetExitCode();
    return true;
}

bool SetThreadPriorityLevel(HANDLE thread, std::int32_t priority)
{
    // Only the normal priority is accepted, and nothing is changed. It succeeds for the
    // current-thread pseudo-handle or a live thread handle.
    if (priority != kTVRThreadPriorityNormal) return false;
    return thread == kCurrentThreadPseudoHandle ||
           Table().Get<ThreadObject>(thread, SyncObject::Kind::Thread);
}

bool SetProcessPriority(HANDLE process, std::uint32_t priorityClass)
{
    // Succeeds only for a null process and the normal class.
    return process == nullptr && priorityClass == kTVRNormalPriorityClass;
}

void SleepMs(std::uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---- events ----

std::int32_t CreateEventObject(HANDLE& slot, const char* name)
{
    slot = nullptr;
    // Named objects are refused; the Open functions always fail.
    if (HasName(name)) return kTVRErrorEvent;
    slot = Table().Add(std::make_shared<EventObject>());
    return 0;
}

std::int32_t OpenEventObject(HANDLE& slot, const char*)
{
    slot = nullptr;
    return kTVRErrorEvent;
}

std::int32_t SetEventObject(HANDLE slot)
{
    auto event = Table().Get<EventObject>(slot, SyncObject::Kind::Event);
    if (!event) return kTVRErrorEvent;
    event->Set();
    return 0;
}

std::int32_t CloseEventObject(HANDLE slot)
{
    return Table().Remove(slot, SyncObject::Kind::Event) ? 0 : kTVRErrorEvent;
}

// ---- mutexes ----

std::int32_t CreateMutexObject(HANDLE& slot, const char* name)
{
    slot = nullptr;
    if (HasName(name)) return kTVRErrorMutex;
    slot = Table().Add(std::make_shared<MutexObject>());
    return 0;
}

std::int32_t OpenMutexObject(HANDLE& slot, const char*)
{
    slot = nullptr;
    return kTVRErrorMutex;
}

bool LockMutex(HANDLE slot, std::uint32_t timeoutMs)
{
    auto mutex = Table().Get<MutexObject>(slot, SyncObject::Kind::Mutex);
    return mutex && Obtained(mutex->Wait(EffectiveTimeout(timeoutMs)));
}

bool UnlockMutex(HANDLE slot)
{
    auto mutex = Table().Get<MutexObject>(slot, SyncObject::Kind::Mutex);
    return mutex && mutex->Unlock();
}

std::int32_t CloseMutexObject(HANDLE& slot)
{
    if (slot == nullptr) return 0;
    // A null slot succeeds without doing anything. The slot is cleared only on success, unlike the
    // event and semaphore Close calls, which leave it as is.
    if (!Table().Remove(slot, SyncObject::Kind::Mutex)) return kTVRErrorMutex;
    slot = nullptr;
    return 0;
}

// ---- semaphores ----

std::int32_t CreateSemaphoreObject(HANDLE& slot, std::int32_t initialCount, std::int32_t maximumCount,
                                   const char* name)
{
    slot = nullptr;
    // The range check for initial and maximum counts is left to the platform Semaphore.
    if (HasName(name) || !tvr::platform::Semaphore::IsValid(initialCount, maximumCount)) {
        return kTVRErrorSemaphore;
    }
    slot = Table().Add(std::make_shared<SemaphoreObject>(initialCount, maximumCount));
    return 0;
}

bool WaitForSemaphoreObject(HANDLE slot, std::uint32_t timeoutMs)
{
    auto semaphore = Table().Get<SemaphoreObject>(slot, SyncObject::Kind::Semaphore);
    return semaphore && semaphore->semaphore.Wait(EffectiveTimeout(timeoutMs));
}

std::int32_t ReleaseSemaphoreObject(HANDLE slot, std::int32_t count, std::int32_t* previousCount)
{
    auto semaphore = Table().Get<SemaphoreObject>(slot, SyncObject::Kind::Semaphore);
    if (!semaphore || !semaphore->semaphore.Release(count, previousCount)) return kTVRErrorSemaphore;
    return 0;
}

std::int32_t CloseSemaphoreObject(HANDLE slot)
{
    return Table().Remove(slot, SyncObject::Kind::Semaphore) ? 0 : kTVRErrorSemaphore;
}

// ---- any handle ----

bool WaitForObject(HANDLE slot, std::uint32_t timeoutMs)
{
    auto object = Table().Get(slot);
    return object && Obtained(object->Wait(EffectiveTimeout(timeoutMs)));
}

bool TryLockObject(HANDLE slot)
{
    auto object = Table().Get(slot);
    // A timeout of 0 checks the state once without blocking; the cap cannot lower it any further.
    return object && Obtained(object->Wait(0));
}

std::int32_t WaitForObjectInfinite(HANDLE slot)
{
    // Skips EffectiveTimeout, so the cap does not limit this wait. The result is 0 even for an
    // unknown handle.
    if (auto object = Table().Get(slot)) object->Wait(tvr::platform::kInfiniteWait);
    return 0;
}

// ---- test hook ----

CTVRWaitTimeoutCap::CTVRWaitTimeoutCap(std::uint32_t maxTimeoutMs) : m_previous(g_timeoutCap.load())
{
    // Only lowers the cap. Nested caps restore correctly only if they are destroyed in reverse
    // order.
    g_timeoutCap.store(std::min(maxTimeoutMs, m_previous));
}

CTVRWaitTimeoutCap::~CTVRWaitTimeoutCap() { g_timeoutCap.store(m_previous); }
