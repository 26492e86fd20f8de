#pragma once
// Counters and gauges the operator reads through /metrics. Every one is a
// relaxed atomic, written by the thread that does the work and read by the
// admin endpoint; none takes a lock, so counting never slows a loop.

#include <atomic>
#include <cstdint>

enum SendChannel { CHANNEL_TCP, CHANNEL_UDP, CHANNEL_COUNT };
enum DropCause { DROP_CLOSED, DROP_KICKED, DROP_QUEUE_FULL, DROP_CAUSE_COUNT };
enum MatchResult { MATCH_WON, MATCH_NO_WINNER, MATCH_RESULT_COUNT };

// Upper bounds, in microseconds, of the tick duration histogram's buckets;
// a last bucket takes everything longer.
constexpr int TICK_BUCKET_COUNT = 10;
constexpr uint32_t TICK_BUCKET_BOUNDS_US[TICK_BUCKET_COUNT] = {500,   1000,  2000,   5000,   10000,
                                                               20000, 50000, 100000, 250000, 1000000};

struct ServerCounters {
    std::atomic<uint64_t> ticks{0};
    std::atomic<uint64_t> tickMicroseconds{0};
    std::atomic<uint64_t> tickBuckets[TICK_BUCKET_COUNT + 1]{};  // not cumulative
    std::atomic<uint64_t> pathRequests{0};
    std::atomic<uint64_t> textsSent[CHANNEL_COUNT]{};
    std::atomic<uint64_t> bytesSent[CHANNEL_COUNT]{};
    std::atomic<uint64_t> clientsDropped[DROP_CAUSE_COUNT]{};
    std::atomic<uint64_t> connectionsRefused{0};
    std::atomic<uint64_t> matches[MATCH_RESULT_COUNT]{};
};

extern ServerCounters serverCounters;

inline void CountUp(std::atomic<uint64_t>& counter, uint64_t by = 1) {
    counter.fetch_add(by, std::memory_order_relaxed);
}
inline uint64_t Read(const std::atomic<uint64_t>& counter) { return counter.load(std::memory_order_relaxed); }

void CountTick(uint32_t microseconds);
inline void CountPathRequest() { CountUp(serverCounters.pathRequests); }
inline void CountSent(SendChannel channel, uint64_t bytes) {
    CountUp(serverCounters.textsSent[channel]);
    CountUp(serverCounters.bytesSent[channel], bytes);
}
inline void CountDrop(DropCause cause) { CountUp(serverCounters.clientsDropped[cause]); }
inline void CountRefusedConnection() { CountUp(serverCounters.connectionsRefused); }
inline void CountMatch(MatchResult result) { CountUp(serverCounters.matches[result]); }
