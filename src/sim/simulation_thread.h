#pragma once

// Thread entry (ServerThread); data is the Match. The thread
// advances the world one tick every 100 ms while `running` is non-zero.
int SimulationThread(void* data);
