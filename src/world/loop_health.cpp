#include "world/loop_health.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "world/clock.h"
#include "world/service_notify.h"
#include "world/world.h"

namespace {
// The longest a healthy loop goes between marks: the main loop spends up to
// a few seconds placing the first units (each one broadcast with a pause
// per client), the network thread may wait on slow sends, the simulation
// waits up to 100 ms for its next tick and the path thread 10 ms per pass.
constexpr uint32_t BOUNDS_MS[LOOP_COUNT] = {10000, 10000, 3000, 5000};
constexpr const char* NAMES[LOOP_COUNT] = {"main", "network", "simulation", "path"};

std::atomic<uint32_t> lastTurn[LOOP_COUNT];
std::atomic<uint32_t> lastWatchdogPing{0};
uint32_t watchdogMs = 0;  // written at start-up only
int heldLoop = -1;        // written at start-up only
char holdFile[256];       // written at start-up only

void ReadTestHold() {
    heldLoop = -1;
    const char* hold = std::getenv("RTS_HOLD_LOOP");
    if (!hold) return;
    const char* colon = std::strchr(hold, ':');
    if (!colon || std::strlen(colon + 1) >= sizeof holdFile) return;
    for (int loop = 0; loop < LOOP_COUNT; ++loop) {
        if (std::strlen(NAMES[loop]) == static_cast<size_t>(colon - hold) &&
            std::strncmp(NAMES[loop], hold, colon - hold) == 0) {
            std::strcpy(holdFile, colon + 1);
            heldLoop = loop;
        }
    }
}

void WaitWhileHeld(ServerLoop loop) {
    if (loop != heldLoop) return;
    while (::access(holdFile, F_OK) == 0) SleepMs(10);  // also through a stop
}
}  // namespace

const char* LoopName(int loop) { return loop >= 0 && loop < LOOP_COUNT ? NAMES[loop] : "none"; }
uint32_t LoopBoundMs(int loop) { return loop >= 0 && loop < LOOP_COUNT ? BOUNDS_MS[loop] : 0; }

void StartLoopHealth() {
    const uint32_t now = MonotonicMs();
    for (auto& turn : lastTurn) turn.store(now, std::memory_order_relaxed);
    lastWatchdogPing.store(now, std::memory_order_relaxed);
    watchdogMs = WatchdogIntervalMs();
    ReadTestHold();
}

void MarkLoopTurn(ServerLoop loop) {
    WaitWhileHeld(loop);
    const uint32_t now = MonotonicMs();
    lastTurn[loop].store(now, std::memory_order_relaxed);
    if (loop != LOOP_MAIN || watchdogMs == 0) return;
    // Twice per interval, as the manager recommends.
    if (now - lastWatchdogPing.load(std::memory_order_relaxed) < watchdogMs / 2) return;
    uint32_t silent;
    if (FirstStuckLoop(now, &silent) >= 0) return;
    lastWatchdogPing.store(now, std::memory_order_relaxed);
    NotifyServiceManager("WATCHDOG=1");
}

int FirstStuckLoop(uint32_t now, uint32_t* silentMs) {
    for (int loop = 0; loop < LOOP_COUNT; ++loop) {
        const uint32_t silent = now - lastTurn[loop].load(std::memory_order_relaxed);
        // A mark taken just after `now` was read gives a huge difference.
        if (silent > BOUNDS_MS[loop] && silent < 0x80000000u) {
            *silentMs = silent;
            return loop;
        }
    }
    return -1;
}

uint32_t LoopSilentMs(int loop, uint32_t now) {
    if (loop < 0 || loop >= LOOP_COUNT) return 0;
    const uint32_t silent = now - lastTurn[loop].load(std::memory_order_relaxed);
    return silent < 0x80000000u ? silent : 0;  // a mark taken just after `now` was read
}
