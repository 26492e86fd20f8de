#pragma once

// Thread entry (ServerThread); data is the ServerContext. The thread
// advances the world one tick every 100 ms while `running` is non-zero.
int SimulationThread(void* data);
