#pragma once
// Whether a route may enter a cell: walkable exactly 1, and free or held by
// a unit that is moving or waiting for a route (MOVE_MOVING or
// MOVE_WANTS_ROUTE). An idle or blocked unit (MOVE_IDLE, MOVE_BLOCKED)
// makes its cell impassable. The search and the reach checks share this one
// test so they never disagree.

#include "world/match.h"

inline bool EnterableCell(Match& match, const MapCell& c) {
    if (c.walkable.get() != 1) return false;
    const int occupant = c.occupant.get();
    if (occupant == NO_UNIT) return true;
    if (!IsUnitIndex(occupant)) return false;
    return LetsRoutesPass(match.units[occupant].moveState.get());
}
