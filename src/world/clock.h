#pragma once
// The one game clock. It reads the monotonic clock unless a test has fixed
// it, so turns, cooldowns and timers can be tested without sleeping.

#include <cstdint>

uint32_t NowMs();
void SetTestClock(uint32_t ms);  // from now on NowMs() returns ms
void UseRealClock();

// Milliseconds of the monotonic clock since the process started, cut to 32
// bits (the counter wraps after 49.7 days); the test clock does not move it.
uint32_t MonotonicMs();
// Pauses the calling thread for at least `ms` milliseconds.
void SleepMs(uint32_t ms);

// Wrap-safe comparisons of clock readings (by the signed difference); the
// same as the plain comparison for readings less than 2^31 ms apart.
inline bool TimeReached(uint32_t now, uint32_t when) { return static_cast<int32_t>(now - when) >= 0; }
inline bool TimeAfter(uint32_t now, uint32_t when) { return static_cast<int32_t>(now - when) > 0; }
