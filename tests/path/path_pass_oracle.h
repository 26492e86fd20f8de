#pragma once
// The path-request pass exactly as the rules state it: each unit's lock
// held from the first read through the search to the last write, every
// follower more than two cells from its target searched on every pass,
// every search run. It is the reference for the service (differential test,
// benchmarks). It uses the production FindPath and FindNearestFreeCell,
// which their own oracle checks. No test framework in here: the benchmark
// links it too.

#include "world/match.h"

namespace path_oracle {

void RunPathPass(Match& match);

// Searches the oracle pass ran since the process started.
uint64_t PassSearches();

}  // namespace path_oracle
