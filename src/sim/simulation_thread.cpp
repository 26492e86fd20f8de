#include "sim/simulation_thread.h"

#include <chrono>
#include <memory>

#include "sim/tick.h"
#include "world/clock.h"
#include "world/loop_health.h"
#include "world/match.h"
#include "world/server_counters.h"
#include "world/thread_name.h"

int SimulationThread(void* data) {
    NameThisThread("rts-simulation");
    Match& match = *static_cast<Match*>(data);
    // The thread's buffers and counters, created once and reused by every tick.
    auto state = std::make_unique<TickState>();
    while (running != 0) {
        MarkLoopTurn(LOOP_SIMULATION);
        const auto begun = std::chrono::steady_clock::now();
        RunTick(match, NowMs(), *state);
        CountTick(static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begun)
                .count()));
        SleepMs(TICK_DELAY_MS);
    }
    return 1;
}
