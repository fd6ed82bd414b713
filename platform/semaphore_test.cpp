/*
 * Checks that the semaphore refuses releases above its maximum and reports the previous count,
 * that invalid constructor values are clamped, and that a release on another thread wakes an
 * infinite wait. It also checks that the guard gives its unit back when its scope is left by an
 * exception and gives nothing back after a failed wait.
 */
#include "platform/semaphore.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <thread>

namespace {
using namespace tvr::platform;

TEST(SemaphoreTest, ReleaseBeyondTheMaximumIsRefused)
{
    Semaphore semaphore(1, 1);
    // -5 is a sentinel that a refused release must leave untouched.
    std::int32_t previous = -5;
    // The lock was never taken: the release is refused and leaves everything as it was.
    EXPECT_FALSE(semaphore.Release(1, &previous));
    EXPECT_EQ(previous, -5);
    EXPECT_EQ(semaphore.GetCount(), 1);

    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.TryWait());
    EXPECT_TRUE(semaphore.Release(1, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(semaphore.GetCount(), 1);
}

TEST(SemaphoreTest, CountsAndPreviousCount)
{
    Semaphore semaphore(0, 5);
    std::int32_t previous = -1;
    EXPECT_TRUE(semaphore.Release(3, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(semaphore.Release(3, &previous));  // 6 > 5
    EXPECT_EQ(previous, 0);
    EXPECT_TRUE(semaphore.Release(2, nullptr));
    EXPECT_FALSE(semaphore.Release(0));
    EXPECT_FALSE(semaphore.Release(-1));
    // At this point the count is already 5, so the room left is 0; the difference test in Release
    // refuses INT_MAX without adding it to the count.
    EXPECT_FALSE(semaphore.Release(INT_MAX));
    EXPECT_EQ(semaphore.GetCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(semaphore.TryWait());
    // After the five units are taken, a five-millisecond wait must time out rather than block.
    EXPECT_FALSE(semaphore.Wait(5));
}

TEST(SemaphoreTest, InvalidCountsAreClampedAndReported)
{
    EXPECT_FALSE(Semaphore::IsValid(2, 1));
    EXPECT_FALSE(Semaphore::IsValid(-1, 1));
    EXPECT_FALSE(Semaphore::IsValid(0, 0));
    EXPECT_TRUE(Semaphore::IsValid(0, 1));
    Semaphore semaphore(7, 0);
    EXPECT_EQ(semaphore.GetMaximum(), 1);
    EXPECT_EQ(semaphore.GetCount(), 1);
}

TEST(SemaphoreTest, ReleaseOnAnotherThreadWakesAnInfiniteWait)
{
    Semaphore semaphore(0, 1);
    // The release may run before or after the wait starts; either order must end with the unit
    // taken and the count back at 0.
    std::thread releaser([&] { semaphore.Release(1); });
    EXPECT_TRUE(semaphore.Wait(kInfiniteWait));
    releaser.join();
    EXPECT_EQ(semaphore.GetCount(), 0);
}

TEST(SemaphoreTest, GuardGivesTheUnitBackOnEveryPath)
{
    Semaphore semaphore(1, 1);
    try {
        SemaphoreGuard guard(semaphore, 0);
        EXPECT_TRUE(guard.IsLocked());
        EXPECT_EQ(semaphore.GetCount(), 0);
        throw std::runtime_error("leave the scope");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(semaphore.GetCount(), 1);

    // A guard whose wait failed gives nothing back.
    SemaphoreGuard holder(semaphore, 0);
    {
        // The holder has the only unit, so this one-millisecond wait fails, and destroying the
        // failed guard must not call Release.
        SemaphoreGuard second(semaphore, 1);
        EXPECT_FALSE(second.IsLocked());
    }
    EXPECT_EQ(semaphore.GetCount(), 0);
    holder.Unlock();
    EXPECT_EQ(semaphore.GetCount(), 1);
}

}  // namespace
