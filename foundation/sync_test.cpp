/*
 * Exercises the handle-based synchronization calls through their public interface: semaphore
 * creation rules and counts, refusal of closed and wrong-kind handles, the test time-out cap, the
 * scope guards, recursive and abandoned mutexes, auto-reset events, and thread start, exit, exit
 * codes and priorities. Tests create and close their own handles, and several start a second
 * thread to act as another owner, waiter or setter, joining it before checking what it wrote into
 * captured variables.
 */
#include "foundation/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

// Closes a semaphore handle at the end of a test, whatever the path.
struct SemaphoreSlot {
    HANDLE handle = nullptr;
    // The result is ignored: a slot still null after a failed ASSERT is refused rather than
    // closed.
    ~SemaphoreSlot() { CloseSemaphoreObject(handle); }
};

TEST(SyncSemaphoreTest, CreateValidatesCountsAndNames)
{
    struct Row {
        std::int32_t initial, maximum;
        const char* name;
        std::int32_t result;
    };
    // Counts with 0 <= initial <= maximum and maximum >= 1 succeed with a null or empty name; an
    // initial above the maximum, a negative initial, a zero maximum or a non-empty name each fail.
    const Row rows[] = {{1, 1, nullptr, 0},
                        {0, 3, "", 0},
                        {2, 1, nullptr, kTVRErrorSemaphore},
                        {-1, 1, nullptr, kTVRErrorSemaphore},
                        {0, 0, nullptr, kTVRErrorSemaphore},
                        {1, 1, "shared", kTVRErrorSemaphore}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.initial << "/" << r.maximum);
        // The slot starts non-null so the next check shows that a failed create writes null
        // instead of leaving the old value.
        HANDLE slot = reinterpret_cast<HANDLE>(std::uintptr_t{0xDEAD});
        EXPECT_EQ(CreateSemaphoreObject(slot, r.initial, r.maximum, r.name), r.result);
        // Success must leave a handle in the slot and failure must empty it.
        EXPECT_EQ(slot == nullptr, r.result != 0);
        if (slot) {
            EXPECT_EQ(CloseSemaphoreObject(slot), 0);
        }
    }
}

TEST(SyncSemaphoreTest, LockProtocolOfACountOneSemaphore)
{
    // The channel data lock: take, refuse a second taker, give back; a give-back after a failed take is
    // refused because the count is already at its maximum.
    SemaphoreSlot lock;
    ASSERT_EQ(CreateSemaphoreObject(lock.handle, 1, 1, nullptr), 0);
    // Count 1 to 0: a zero time-out still takes the unit that is there.
    EXPECT_TRUE(WaitForSemaphoreObject(lock.handle, 0));
    // Count 0, so the second taker times out after 10 ms.
    EXPECT_FALSE(WaitForSemaphoreObject(lock.handle, 10));
    std::int32_t previous = -1;
    // The release brings the count back to its maximum 1 and reports 0 as the count before.
    EXPECT_EQ(ReleaseSemaphoreObject(lock.handle, 1, &previous), 0);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(ReleaseSemaphoreObject(lock.handle, 1, &previous), kTVRErrorSemaphore);
    // TryLockObject takes the unit through the any-handle path; the release after it restores the
    // count before the slot's destructor closes the semaphore.
    EXPECT_TRUE(TryLockObject(lock.handle));
    EXPECT_EQ(ReleaseSemaphoreObject(lock.handle, 1), 0);
}

TEST(SyncSemaphoreTest, ClosedAndForeignHandlesAreRefused)
{
    HANDLE semaphore = nullptr;
    ASSERT_EQ(CreateSemaphoreObject(semaphore, 1, 1), 0);
    HANDLE event = nullptr;
    ASSERT_EQ(CreateEventObject(event), 0);

    // Semaphore calls check the handle's kind: an event passed to them is refused, and the event
    // close refuses a semaphore, each with its own object's code.
    EXPECT_EQ(ReleaseSemaphoreObject(event, 1), kTVRErrorSemaphore);
    EXPECT_FALSE(WaitForSemaphoreObject(event, 0));
    EXPECT_EQ(CloseSemaphoreObject(event), kTVRErrorSemaphore);
    EXPECT_EQ(CloseEventObject(semaphore), kTVRErrorEvent);

    EXPECT_EQ(CloseSemaphoreObject(semaphore), 0);
    EXPECT_NE(semaphore, nullptr);  // the slot keeps its stale value, which every call refuses
    EXPECT_FALSE(WaitForSemaphoreObject(semaphore, 0));
    EXPECT_EQ(ReleaseSemaphoreObject(semaphore, 1), kTVRErrorSemaphore);
    EXPECT_EQ(CloseSemaphoreObject(semaphore), kTVRErrorSemaphore);
    EXPECT_FALSE(WaitForObject(semaphore, 0));
    // WaitForObjectInfinite returns 0 at once for a stale or null handle instead of blocking
    // forever.
    EXPECT_EQ(WaitForObjectInfinite(semaphore), 0);
    EXPECT_EQ(WaitForObjectInfinite(nullptr), 0);

    // A new object never takes over an old handle value.
    HANDLE next = nullptr;
    ASSERT_EQ(CreateSemaphoreObject(next, 1, 1), 0);
    EXPECT_NE(next, semaphore);
    EXPECT_EQ(CloseSemaphoreObject(next), 0);
    EXPECT_EQ(CloseEventObject(event), 0);
}

TEST(SyncSemaphoreTest, TimeoutCapShortensLongWaits)
{
    SemaphoreSlot lock;
    ASSERT_EQ(CreateSemaphoreObject(lock.handle, 0, 1), 0);
    {
        // A 5 ms cap while the count is 0: the 30-second and infinite waits below all fail within
        // milliseconds.
        CTVRWaitTimeoutCap cap(5);
        {
            CTVRWaitTimeoutCap looser(1000);  // a nested cap never loosens an outer one
            // The outer 5 ms cap still applies here, so this 30-second wait fails quickly.
            EXPECT_FALSE(WaitForSemaphoreObject(lock.handle, 30000));
        }
        // kTVRInfinite is a timed wait too and falls under the cap.
        EXPECT_FALSE(WaitForSemaphoreObject(lock.handle, kTVRInfinite));
        EXPECT_FALSE(WaitForObject(lock.handle, 30000));
    }
    // Without a cap a release on another thread still ends an (uncapped) wait.
    std::thread releaser([&] { ReleaseSemaphoreObject(lock.handle, 1); });
    // The cap is gone: if the release came first the unit is already there, otherwise the wait
    // ends on the release.
    EXPECT_TRUE(WaitForSemaphoreObject(lock.handle, kTVRInfinite));
    releaser.join();
}

TEST(SyncSemaphoreTest, GuardReleasesOnExceptionAndOnlyWhenHeld)
{
    SemaphoreSlot lock;
    ASSERT_EQ(CreateSemaphoreObject(lock.handle, 1, 1), 0);
    try {
        // Takes the only unit, count 1 to 0.
        CTVRSemaphoreLock guard(lock.handle, 0);
        ASSERT_TRUE(guard.IsLocked());
        {
            // Fails after 1 ms, so its destructor must release nothing; a release here would raise
            // the count and make the TryLockObject check below succeed.
            CTVRSemaphoreLock second(lock.handle, 1);
            EXPECT_FALSE(second.IsLocked());
        }
        EXPECT_FALSE(TryLockObject(lock.handle));  // the failed guard gave nothing back
        // Leaving by exception runs the guard's destructor, which gives the unit back.
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    // Succeeds only if that destructor released during unwinding.
    EXPECT_TRUE(TryLockObject(lock.handle));
}

TEST(SyncMutexTest, RecursiveForTheOwnerOnly)
{
    HANDLE mutex = nullptr;
    ASSERT_EQ(CreateMutexObject(mutex), 0);
    // The owner takes the mutex twice and now needs two unlocks.
    EXPECT_TRUE(LockMutex(mutex, 0));
    EXPECT_TRUE(LockMutex(mutex, 0));

    std::atomic<int> otherLocked{-1};
    std::atomic<int> otherUnlocked{-1};
    // From a thread that does not own it the unlock is refused and a 10 ms lock times out.
    std::thread other([&] {
        otherUnlocked = UnlockMutex(mutex) ? 1 : 0;
        otherLocked = LockMutex(mutex, 10) ? 1 : 0;
    });
    other.join();
    EXPECT_EQ(otherUnlocked, 0);  // not the owner
    EXPECT_EQ(otherLocked, 0);    // still owned

    EXPECT_TRUE(UnlockMutex(mutex));
    EXPECT_TRUE(UnlockMutex(mutex));
    EXPECT_FALSE(UnlockMutex(mutex));  // nothing left to release

    // After both unlocks the mutex is free, so another thread takes it well within 1000 ms.
    std::thread taker([&] {
        otherLocked = LockMutex(mutex, 1000) ? 1 : 0;
        UnlockMutex(mutex);
    });
    taker.join();
    EXPECT_EQ(otherLocked, 1);

    // Unlike the event and semaphore closes, closing a mutex empties the slot.
    EXPECT_EQ(CloseMutexObject(mutex), 0);
    EXPECT_EQ(mutex, nullptr);
    EXPECT_EQ(CloseMutexObject(mutex), 0);  // an empty slot
}

TEST(SyncMutexTest, AbandonedMutexIsObtainedAndReleasedByTheNextWaiter)
{
    HANDLE mutex = nullptr;
    ASSERT_EQ(CreateMutexObject(mutex), 0);
    // Two rounds: first the locking thread is a plain std::thread, then one of StartThread; each
    // ends while owning the mutex.
    for (bool ourThread : {false, true}) {
        SCOPED_TRACE(ourThread ? "thread of StartThread" : "std::thread");
        // Captures the handle by value; the thread takes the mutex and ends without unlocking,
        // which abandons it.
        auto lockAndEnd = [mutex] { return LockMutex(mutex, 0) ? 0u : 1u; };
        if (ourThread) {
            CTVRThreadRecord record;
            ASSERT_EQ(StartThread(record, lockAndEnd), 0);
            // Waiting for exit also closes the thread handle, which the record keeps as a stale
            // value.
            ASSERT_TRUE(WaitForThreadExit(record, 5000));
        } else {
            std::thread(lockAndEnd).join();
        }
        // The abandoned mutex counts as obtained, and one unlock is enough to free it, as the
        // check below shows.
        EXPECT_TRUE(LockMutex(mutex, 5000));
        EXPECT_TRUE(UnlockMutex(mutex));
        // Released for good: another thread gets it at once.
        bool again = false;
        std::thread([&] {
            again = LockMutex(mutex, 0);
            UnlockMutex(mutex);
        }).join();
        EXPECT_TRUE(again);
    }
    EXPECT_EQ(CloseMutexObject(mutex), 0);
}

TEST(SyncMutexTest, GuardAndNamedMutexes)
{
    HANDLE mutex = nullptr;
    ASSERT_EQ(CreateMutexObject(mutex), 0);
    {
        // The guard takes one level; while it lives another thread cannot get the mutex.
        CTVRMutexLock guard(mutex, 0);
        EXPECT_TRUE(guard.IsLocked());
        bool other = true;
        std::thread([&] { other = LockMutex(mutex, 0); }).join();
        EXPECT_FALSE(other);
    }
    bool after = false;
    // The thread unlocks what TryLockObject took so the mutex is not left owned by an ended thread
    // before the close.
    std::thread([&] {
        after = TryLockObject(mutex);
        UnlockMutex(mutex);
    }).join();
    EXPECT_TRUE(after);
    EXPECT_EQ(CloseMutexObject(mutex), 0);

    // Non-null start values show that a failed named create or open writes null into the slot.
    HANDLE named = reinterpret_cast<HANDLE>(std::uintptr_t{7});
    EXPECT_EQ(CreateMutexObject(named, "global"), kTVRErrorMutex);
    EXPECT_EQ(named, nullptr);
    named = reinterpret_cast<HANDLE>(std::uintptr_t{7});
    EXPECT_EQ(OpenMutexObject(named, "global"), kTVRErrorMutex);
    EXPECT_EQ(named, nullptr);
    EXPECT_FALSE(LockMutex(nullptr, 0));
}

TEST(SyncEventTest, AutoResetEventWakesOneWait)
{
    HANDLE event = nullptr;
    ASSERT_EQ(CreateEventObject(event, nullptr), 0);
    // A new event is not signalled.
    EXPECT_FALSE(TryLockObject(event));
    EXPECT_EQ(SetEventObject(event), 0);
    EXPECT_EQ(SetEventObject(event), 0);  // a second set before a wait is not counted
    // The one set is consumed by this wait, so the next wait finds the event reset.
    EXPECT_TRUE(WaitForObject(event, 0));
    EXPECT_FALSE(WaitForObject(event, 1));

    // Whether the set comes before or during the infinite wait, the wait ends and consumes it,
    // leaving the event reset.
    std::thread setter([&] { SetEventObject(event); });
    EXPECT_EQ(WaitForObjectInfinite(event), 0);
    setter.join();
    EXPECT_FALSE(TryLockObject(event));

    EXPECT_EQ(CloseEventObject(event), 0);
    // The slot keeps its stale value after close, and set and close refuse it.
    EXPECT_EQ(SetEventObject(event), kTVRErrorEvent);
    EXPECT_EQ(CloseEventObject(event), kTVRErrorEvent);

    HANDLE named = nullptr;
    EXPECT_EQ(CreateEventObject(named, "global"), kTVRErrorEvent);
    EXPECT_EQ(named, nullptr);
    EXPECT_EQ(OpenEventObject(named, "global"), kTVRErrorEvent);
}

// Thread body whose result, the pointed-to value, becomes the exit code.
std::uint32_t ReturnArgument(void* argument) { return *static_cast<std::uint32_t*>(argument); }

TEST(SyncThreadTest, ExitCodesAndWaitForExit)
{
    std::uint32_t value = 42;
    CTVRThreadRecord record;
    ASSERT_EQ(StartThread(record, ReturnArgument, &value), 0);
    EXPECT_EQ(record.state, 0);
    EXPECT_NE(record.handle, nullptr);
    EXPECT_NE(record.id, 0u);
    // WaitForObject sees the ended thread without closing its handle, so the exit code can still
    // be read.
    EXPECT_TRUE(WaitForObject(record.handle, 5000));
    std::uint32_t code = 0;
    EXPECT_TRUE(GetThreadExitCode(record.handle, &code));
    EXPECT_EQ(code, 42u);
    // The thread has ended, so this returns true and closes the handle.
    EXPECT_TRUE(WaitForThreadExit(record, 5000));
    EXPECT_FALSE(GetThreadExitCode(record.handle, &code));  // closed by the wait

    CTVRThreadRecord exiting;
    // The lambda never returns; ExitCurrentThread ends the thread with code 7.
    ASSERT_EQ(StartThread(exiting, []() -> std::uint32_t { ExitCurrentThread(7); }), 0);
    EXPECT_TRUE(WaitForObject(exiting.handle, 5000));
    EXPECT_TRUE(GetThreadExitCode(exiting.handle, &code));
    EXPECT_EQ(code, 7u);
    // A time-out of 0 means 2147483647 ms here, not "do not wait"; the thread has already ended.
    EXPECT_TRUE(WaitForThreadExit(exiting, 0));

    CTVRThreadRecord failed;
    // A null function cannot start: the record gets state 2 and a null handle.
    EXPECT_EQ(StartThread(failed, nullptr, nullptr), kTVRErrorThreadStart);
    EXPECT_EQ(failed.state, 2);
    EXPECT_EQ(failed.handle, nullptr);
}

TEST(SyncThreadTest, RunningThreadStaysActiveAndCannotBeKilled)
{
    HANDLE go = nullptr;
    ASSERT_EQ(CreateEventObject(go), 0);
    CTVRThreadRecord record;
    // The thread blocks on the go event until the test sets it, so it is still running during
    // every check before SetEventObject.
    ASSERT_EQ(StartThread(record,
                          [go]() -> std::uint32_t {
                              WaitForObjectInfinite(go);
                              return 3;
                          }),
              0);
    std::uint32_t code = 0;
    EXPECT_TRUE(GetThreadExitCode(record.handle, &code));
    EXPECT_EQ(code, kTVRThreadStillActive);
    EXPECT_FALSE(KillThread(record));
    EXPECT_FALSE(WaitForThreadExit(record, 30));  // below one poll: false without looking
    // 100 ms allows two 50 ms polls, both while the thread still waits.
    EXPECT_FALSE(WaitForThreadExit(record, 100));
    // A running thread's handle is not signalled.
    EXPECT_FALSE(TryLockObject(record.handle));
    SetEventObject(go);
    EXPECT_TRUE(WaitForThreadExit(record, 5000));
    EXPECT_EQ(CloseEventObject(go), 0);
}

TEST(SyncThreadTest, CurrentThreadObjectAndPriorities)
{
    CTVRThreadRecord self;
    // Two calls on one thread give the same id; a std::thread gets a different one.
    GetCurrentThreadObject(self);
    CTVRThreadRecord again;
    GetCurrentThreadObject(again);
    EXPECT_EQ(self.id, again.id);
    EXPECT_NE(self.handle, nullptr);

    CTVRThreadRecord other;
    std::thread([&] { GetCurrentThreadObject(other); }).join();
    EXPECT_NE(other.id, self.id);

    // Only the normal priority is accepted, also on the pseudo-handle; a null thread handle is
    // refused, while a null process handle means this process and only kTVRNormalPriorityClass is
    // accepted for it.
    EXPECT_TRUE(SetThreadPriorityLevel(self.handle, kTVRThreadPriorityNormal));
    EXPECT_FALSE(SetThreadPriorityLevel(self.handle, 2));
    EXPECT_FALSE(SetThreadPriorityLevel(nullptr, kTVRThreadPriorityNormal));
    EXPECT_TRUE(SetProcessPriority(nullptr, kTVRNormalPriorityClass));
    EXPECT_FALSE(SetProcessPriority(nullptr, 0x80));
    SleepMs(1);
}

}  // namespace
