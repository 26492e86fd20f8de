#include "sim/simulation_thread.h"

#include <chrono>
#include <memory>
#include <thread>

#include "sim/tick.h"
#include "sim/tick_schedule.h"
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
    constexpr auto period = std::chrono::milliseconds(TICK_PERIOD_MS);
    TickClock::time_point due = TickClock::now();
    while (running != 0) {
        MarkLoopTurn(LOOP_SIMULATION);
        const auto begun = TickClock::now();
        RunTick(match, NowMs(), *state);
        const auto done = TickClock::now();
        CountTick(static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(done - begun).count()));
        due = NextTickDeadline(due, done, period);
        std::this_thread::sleep_until(due);
    }
    return 1;
}
