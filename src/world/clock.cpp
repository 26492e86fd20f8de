/*
 * Serves the time from SDL's tick count, or from a stored value while a flag is set; both are
 * atomics read without a lock.
 */
#include "world/clock.h"

#include <SDL.h>
#include <atomic>

namespace {
std::atomic<bool> fixed{false};
std::atomic<uint32_t> fixedValue{0};
}  // namespace

uint32_t NowMs() {
    if (fixed.load(std::memory_order_relaxed)) return fixedValue.load(std::memory_order_relaxed);
    return SDL_GetTicks();
}

void SetTestClock(uint32_t ms) {
    fixedValue.store(ms, std::memory_order_relaxed);
    fixed.store(true, std::memory_order_relaxed);
}

void UseRealClock() { fixed.store(false, std::memory_order_relaxed); }
