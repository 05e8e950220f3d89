/*
 * Checks that a mutex its owner has locked twice counts as locked by another thread only when a
 * different thread asks.
 */
#include "Runtime/Threads/Mutex.h"

#include <gtest/gtest.h>

#include <thread>

TEST(MutexThreadTest, IsLockedByOtherThreadIsFalseForTheOwnerAndTrueForOthers)
{
    Mutex mutex;
    Mutex::AutoLock lock(mutex);
    mutex.Lock(); // re-entrant
    EXPECT_FALSE(mutex.IsLockedByOtherThread());
    bool seenFromOther = false;
    std::thread([&] { seenFromOther = mutex.IsLockedByOtherThread(); }).join();
    EXPECT_TRUE(seenFromOther);
    mutex.Unlock();
}
