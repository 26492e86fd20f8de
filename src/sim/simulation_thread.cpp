#include "sim/simulation_thread.h"

#include <memory>

#include "core/clock.h"
#include "core/world.h"
#include "sim/tick.h"

int SimulationThread(void* data) {
    ServerContext& context = *static_cast<ServerContext*>(data);
    // The thread's buffers and counters, created once and reused by every tick.
    auto state = std::make_unique<TickState>();
    while (running != 0) {
        RunTick(context, NowMs(), *state);
        SDL_Delay(TICK_DELAY_MS);
    }
    return 1;
}
