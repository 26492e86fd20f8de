#include "world/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<bool> fixed{false};
std::atomic<uint32_t> fixedValue{0};

std::chrono::steady_clock::time_point ProcessStart() {
    static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    return start;
}
// Read during static initialisation, so the count starts with the process.
[[maybe_unused]] const std::chrono::steady_clock::time_point startedAt = ProcessStart();
}  // namespace

uint32_t NowMs() {
    if (fixed.load(std::memory_order_relaxed)) return fixedValue.load(std::memory_order_relaxed);
    return MonotonicMs();
}

void SetTestClock(uint32_t ms) {
    fixedValue.store(ms, std::memory_order_relaxed);
    fixed.store(true, std::memory_order_relaxed);
}

void UseRealClock() { fixed.store(false, std::memory_order_relaxed); }

uint32_t MonotonicMs() {
    const auto elapsed = std::chrono::steady_clock::now() - ProcessStart();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
