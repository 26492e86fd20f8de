#pragma once
// The path-request service: turns move orders (moveState 2) and attack
// targets into routes. It keeps no state of its own between passes.

#include <cstdint>

#include "net/server_context.h"

// Thread entry (SDL_CreateThread); data is the ServerContext. Makes one pass
// over the units every 10 ms (plus the pass's own time) while `running` is
// non-zero, then returns 0.
int PathThread(void* data);

// One pass over the unit indices 0..maxUnitIndex (the bound read anew at
// every step). For each unit in use, under that unit's lock: a follower of
// an attack target re-plans its route to a free cell beside the target; a
// move order within pathDistance gets its route. Never holds two locks.
void RunPathPass(ServerContext& context);

// The straight-line distance between cells, truncated: the integer square
// root of dx*dx + dy*dy, exact in integers.
int32_t TruncatedDistance(int32_t dx, int32_t dy);
