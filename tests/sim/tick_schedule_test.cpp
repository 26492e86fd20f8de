// The simulation's fixed schedule: where the next tick is due after each
// kind of tick.

#include <gtest/gtest.h>

#include "sim/tick_schedule.h"

namespace {

TEST(TickSchedule, DeadlinesStayOnTheGridFromTheFirstTick) {
    using std::chrono::milliseconds;
    const struct {
        const char* name;
        int due, now;  // ms
        int next;
    } cases[] = {
        {"work done early: the next point", 1000, 1003, 1100},
        {"a late start does not shift the next tick", 1000, 1040, 1100},
        {"work ending on the next point: that tick, at once", 1000, 1100, 1100},
        {"work ending past the next point: skipped, not run late", 1000, 1101, 1200},
        {"a long stall skips what passed and keeps the phase", 1000, 1350, 1400},
        {"a stall of whole periods", 1000, 1500, 1600},
    };
    const TickClock::time_point origin{};
    for (const auto& c : cases) {
        const auto next =
            NextTickDeadline(origin + milliseconds(c.due), origin + milliseconds(c.now), milliseconds(100));
        EXPECT_EQ(next - origin, milliseconds(c.next)) << c.name;
    }
}

}  // namespace
