// The tick duration histogram: a duration counts in the first bucket whose
// upper bound it does not exceed, as Prometheus' "le" reads it.

#include <gtest/gtest.h>

#include "world/server_counters.h"

namespace {

TEST(ServerCounters, ATickCountsInTheFirstBucketItFits) {
    const struct {
        uint32_t microseconds;
        int bucket;
    } cases[] = {{0, 0},
                 {10, 0},
                 {11, 1},
                 {63, 3},
                 {500, 5},
                 {501, 6},
                 {99999, 12},
                 {100000, 12},
                 {1000000, 15},
                 {1000001, TICK_BUCKET_COUNT},
                 {UINT32_MAX, TICK_BUCKET_COUNT}};
    for (const auto& c : cases) {
        uint64_t before[TICK_BUCKET_COUNT + 1];
        for (int b = 0; b <= TICK_BUCKET_COUNT; ++b) before[b] = Read(serverCounters.tickBuckets[b]);
        const uint64_t ticks = Read(serverCounters.ticks);
        CountTick(c.microseconds);
        EXPECT_EQ(Read(serverCounters.ticks), ticks + 1);
        for (int b = 0; b <= TICK_BUCKET_COUNT; ++b)
            EXPECT_EQ(Read(serverCounters.tickBuckets[b]) - before[b], b == c.bucket ? 1u : 0u)
                << c.microseconds << " in bucket " << b;
    }
}

}  // namespace
