// The wake-up call of the loops that sleep while idle: no call is lost,
// whether it comes before the wait or during it.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "world/wakeup.h"

namespace {

using std::chrono::milliseconds;

TEST(Wakeup, ACallBeforeTheWaitIsKeptAndTakenOnce) {
    Wakeup wakeup;
    wakeup.Notify();
    wakeup.Notify();  // one pending call, however many were made
    EXPECT_TRUE(wakeup.WaitFor(milliseconds(0)));
    EXPECT_FALSE(wakeup.WaitFor(milliseconds(1))) << "taken by the first wait";
}

TEST(Wakeup, ACallFromAnotherThreadEndsTheWait) {
    // The waiter's bound is far beyond any scheduling delay: it returns true
    // only because it was called.
    for (int round = 0; round < 50; ++round) {
        Wakeup wakeup;
        std::thread caller([&] { wakeup.Notify(); });
        EXPECT_TRUE(wakeup.WaitFor(milliseconds(60000))) << round;
        caller.join();
    }
}

}  // namespace
