#include "model/channel_read_lock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Readers share the lock with each other (a reader on another thread included) and keep writers out;
// a writer keeps readers out; the lock is the writers' again once the last reader let go.
TEST(ChannelReadLock, ReadersShareTheLockAndKeepWritersOut)
{
    CTVRChannel ch;
    ch.SetLockWaitMs(20);
    {
        CTVRChannelReadLock first(ch);
        ASSERT_EQ(first.Result(), 0);
        int other = 1;
        std::thread reader([&] {
            CTVRChannelReadLock second(ch);
            other = second.Result();
        });
        reader.join();
        EXPECT_EQ(other, 0);
        EXPECT_EQ(ch.Lock(), -1304);
    }
    EXPECT_EQ(UnlockChannelShared(ch), -1022);  // no reader: refused
    ASSERT_EQ(ch.Lock(), 0);
    {
        CTVRChannelReadLock reader(ch);
        EXPECT_EQ(reader.Result(), -1304);
    }
    // The timed-out guard released nothing: the writer still holds the lock.
    EXPECT_EQ(LockChannelShared(ch), -1304);
    EXPECT_EQ(ch.Unlock(), 0);
    EXPECT_EQ(LockChannelShared(ch), 0);
    EXPECT_EQ(LockChannelShared(ch), 0);
    EXPECT_EQ(UnlockChannelShared(ch), 0);
    EXPECT_EQ(ch.Lock(), -1304);  // one reader is left
    EXPECT_EQ(UnlockChannelShared(ch), 0);
    EXPECT_EQ(ch.Lock(), 0);
    EXPECT_EQ(ch.Unlock(), 0);
}

// Readers of two channels do not wait for each other, and a reader of a channel whose first reader is
// still waiting for a writer waits with it and then shares the lock.
TEST(ChannelReadLock, ReadersWaitOnlyForWritersOfTheirChannel)
{
    CTVRChannel a, b;
    a.SetLockWaitMs(30000);
    b.SetLockWaitMs(30000);
    ASSERT_EQ(a.Lock(), 0);  // a writer holds a
    int first = 1, second = 1;
    std::thread one([&] { first = LockChannelShared(a); });
    std::thread two([&] { second = LockChannelShared(a); });
    // Meanwhile b is read as usual.
    EXPECT_EQ(LockChannelShared(b), 0);
    EXPECT_EQ(UnlockChannelShared(b), 0);
    EXPECT_EQ(a.Unlock(), 0);
    one.join();
    two.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(UnlockChannelShared(a), 0);
    EXPECT_EQ(UnlockChannelShared(a), 0);
    EXPECT_EQ(UnlockChannelShared(a), -1022);
    EXPECT_EQ(b.Lock(), 0);
    EXPECT_EQ(b.Unlock(), 0);
}

}  // namespace
