#pragma once
// Counters and gauges the operator reads through /metrics. Every one is a
// relaxed atomic, written by the thread that does the work and read by the
// admin endpoint; none takes a lock, so counting never slows a loop.

#include <atomic>
#include <cstdint>

enum SendChannel { CHANNEL_TCP, CHANNEL_UDP, CHANNEL_COUNT };
enum DropCause { DROP_CLOSED, DROP_KICKED, DROP_QUEUE_FULL, DROP_CAUSE_COUNT };
enum MatchResult { MATCH_WON, MATCH_NO_WINNER, MATCH_RESULT_COUNT };
// Why a connection was turned away before it got a slot.
enum RefusalCause {
    REFUSED_CLOSED,         // closed or reset before its first text
    REFUSED_NOT_HELLO,      // its first text was no hello
    REFUSED_SILENT,         // no hello within the time
    REFUSED_PUSHED_OUT,     // closed, still silent, to make room for newer connections
    REFUSED_ADDRESS_LIMIT,  // its address already had its share of waiting connections or slots
    REFUSED_WAIT_EXPIRED,   // its hello waited for a slot longer than a waiting hello may
    REFUSED_BAD_PASSWORD,   // its hello lacked the server password
    REFUSED_BANNED,         // its address or name is banned
    REFUSED_CAUSE_COUNT
};

// Upper bounds, in microseconds, of the tick duration histogram's buckets;
// a last bucket takes everything longer.
// Ticks take microseconds to milliseconds, so the buckets start at 10 us.
constexpr int TICK_BUCKET_COUNT = 16;
constexpr uint32_t TICK_BUCKET_BOUNDS_US[TICK_BUCKET_COUNT] = {
    10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000, 500000, 1000000};

struct ServerCounters {
    std::atomic<uint64_t> ticks{0};
    std::atomic<uint64_t> tickMicroseconds{0};
    std::atomic<uint64_t> tickBuckets[TICK_BUCKET_COUNT + 1]{};  // not cumulative
    std::atomic<uint64_t> pathRequests{0};
    std::atomic<uint64_t> textsSent[CHANNEL_COUNT]{};
    std::atomic<uint64_t> bytesSent[CHANNEL_COUNT]{};
    std::atomic<uint64_t> clientsDropped[DROP_CAUSE_COUNT]{};
    std::atomic<uint64_t> connectionsRefused[REFUSED_CAUSE_COUNT]{};
    std::atomic<uint64_t> matches[MATCH_RESULT_COUNT]{};
    std::atomic<uint64_t> textsReceived[CHANNEL_COUNT]{};
    std::atomic<uint64_t> bytesReceived[CHANNEL_COUNT]{};
    std::atomic<uint64_t> worldUpdatesSent{0};  // one per client and tick with an update
    std::atomic<uint64_t> matchesAborted{0};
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
inline void CountRefusedConnection(RefusalCause cause) { CountUp(serverCounters.connectionsRefused[cause]); }
inline void CountReceived(SendChannel channel, uint64_t bytes) {
    CountUp(serverCounters.bytesReceived[channel], bytes);
}
inline void CountReceivedText(SendChannel channel) { CountUp(serverCounters.textsReceived[channel]); }
inline void CountWorldUpdate() { CountUp(serverCounters.worldUpdatesSent); }
inline void CountMatch(MatchResult result) { CountUp(serverCounters.matches[result]); }
