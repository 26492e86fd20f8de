#pragma once
// Per-player visibility: which cells each player's units see, kept in
// visibleTo of every map cell. Simulation thread only.

#include <cstdint>

// Recomputes visibleTo of every map cell from scratch: clear all eight
// words, then mark the sight square of every live unit for its owner. A
// unit whose owner is not a player slot marks nothing.
void UpdateVisibility();

// The same result as UpdateVisibility, kept up to date incrementally: each
// map cell counts, per player, the live units whose sight square covers it,
// and only the squares that changed since the last call are unmarked and
// marked again. `user` identifies the caller's tick state; the first call,
// a call from another user, a changed map size or InvalidateVisibility
// make it rebuild everything (clearing the whole map once).
// The counts stay valid only while nothing but this procedure writes
// visibleTo.
void UpdateVisibilityIncremental(uint32_t user);

// Forces the next incremental update to rebuild from scratch (for a caller
// that wrote visibleTo itself).
void InvalidateVisibility();
