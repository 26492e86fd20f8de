#pragma once
#include "world/match.h"
// Per-player visibility: which cells each player's units see, kept in
// visibleTo of every map cell. Simulation thread only.

#include <cstdint>

// Brings visibleTo of every map cell up to date: visibleTo[p] is 1 exactly
// on the cells in the sight square (clipped to the map) of some live unit
// of player p, 0 on the other cells of the map. A unit whose owner is not a
// player slot, or whose sight is negative, marks nothing. Each map cell
// counts, per player, the live units whose sight square covers it, and only
// the squares that changed since the last call are unmarked and marked
// again; the first call and a changed map size rebuild everything (clearing
// the whole map once). The counts stay valid only while nothing but this
// procedure writes visibleTo (tests that write it themselves say so through
// sim/visibility_internal.h).
void UpdateVisibilityIncremental(Match& match);
