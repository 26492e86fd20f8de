#pragma once
// Match control: lobby, the five-second start, the running match and its end.

#include "core/world.h"

// Runs on the main thread while `running` is non-zero.
void MatchControlLoop(ServerContext& context);
