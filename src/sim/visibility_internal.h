#pragma once
// For the tests and benchmarks of visibility and the tick, which write
// visibleTo themselves when they build a world: the server never writes it
// outside visibility.cpp. Only visibility.cpp and tests include this header.

#include "world/match.h"

// Makes the next UpdateVisibilityIncremental rebuild from scratch.
void InvalidateVisibility(Match& match);
