#include "sim/simulation_thread.h"

#include "core/world.h"

int SimulationThread(void* data) {
    (void)data;
    while (running != 0) SDL_Delay(100);
    return 1;
}
