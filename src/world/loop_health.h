#pragma once
// Each long-running loop marks every turn here; a loop that has not turned
// within its bound counts as stuck. The admin endpoint's /healthz and the
// service manager's watchdog go by this.
//
// A test may hold one loop: with RTS_HOLD_LOOP=<loop name>:<file path> in
// the environment, that loop waits at its mark for as long as the file
// exists, also while the server stops.

#include <cstdint>

enum ServerLoop { LOOP_MAIN, LOOP_NETWORK, LOOP_SIMULATION, LOOP_PATH, LOOP_COUNT };

const char* LoopName(int loop);  // "main", "network", "simulation", "path"
uint32_t LoopBoundMs(int loop);

// Stamps every loop as turning now and reads the watchdog interval and the
// test hold from the environment (start-up, before the loops run).
void StartLoopHealth();

// The loop has turned. The main loop also sends the watchdog ping when one
// is due and no loop is stuck.
void MarkLoopTurn(ServerLoop loop);

// The first loop that has not turned within its bound at `now`
// (MonotonicMs), with how long it has been silent; -1 when none.
int FirstStuckLoop(uint32_t now, uint32_t* silentMs);

// How long ago the loop last turned, at `now` (MonotonicMs).
uint32_t LoopSilentMs(int loop, uint32_t now);
