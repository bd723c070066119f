// The platform layer on the Windows API: the critical section excludes, the
// tick counter follows Sleep, and detached threads run their entry with
// its argument.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>

#include "platform/platform.h"

namespace tavrix::platform {
namespace {

struct Counting {
    long long counter = 0;  // guarded by the device lock only
    std::atomic<int> finished{0};
    std::atomic<DWORD> threadId{0};
};

constexpr int incrementsPerThread = 200000;

void countUnderLock(void* argument) {
    auto* counting = static_cast<Counting*>(argument);
    counting->threadId = GetCurrentThreadId();
    for (int i = 0; i < incrementsPerThread; ++i) {
        acquireLock();
        // Read, yield now and then, write: without exclusion updates get lost.
        long long value = counting->counter;
        if (i % 1000 == 0) SwitchToThread();
        counting->counter = value + 1;
        releaseLock();
    }
    ++counting->finished;
}

bool waitForFinished(const Counting& counting, int threads) {
    for (int waited = 0; waited < 30000; waited += 10) {
        if (counting.finished == threads) return true;
        Sleep(10);
    }
    return false;
}

TEST(PlatformWin32, TheLockExcludesAndThreadsRunDetached) {
    createLock();
    Counting counting;
    constexpr int threads = 3;
    for (int i = 0; i < threads; ++i) ASSERT_TRUE(startDetachedThread(countUnderLock, &counting));
    ASSERT_TRUE(waitForFinished(counting, threads));
    destroyLock();
    EXPECT_EQ(counting.counter, static_cast<long long>(threads) * incrementsPerThread);
    EXPECT_NE(counting.threadId.load(), GetCurrentThreadId());
}

TEST(PlatformWin32, TickCountFollowsSleep) {
    const uint32_t start = tickCount();
    sleepMilliseconds(200);
    const uint32_t elapsed = tickCount() - start;  // unsigned: right across a wrap too
    EXPECT_GE(elapsed, 180u);
    EXPECT_LT(elapsed, 2000u);
}

}  // namespace
}  // namespace tavrix::platform
