/*
 * Keeps the process's counters and sorts the length of a tick into one histogram bucket.
 */
#include "world/server_counters.h"

ServerCounters serverCounters;

void CountTick(uint32_t microseconds) {
    CountUp(serverCounters.ticks);
    CountUp(serverCounters.tickMicroseconds, microseconds);
    // Bounds are inclusive: 1000 lands in bucket 1, and 1000001 passes all ten bounds into bucket
    // 10.
    int bucket = 0;
    while (bucket < TICK_BUCKET_COUNT && microseconds > TICK_BUCKET_BOUNDS_US[bucket]) ++bucket;
    CountUp(serverCounters.tickBuckets[bucket]);
}
