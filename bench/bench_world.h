#pragma once
// The world every benchmark starts from: the whole 1000 x 1000 grid open
// and unoccupied, no unit visible to anyone, and every unit record free.

#include <cstring>

#include "sim/visibility_internal.h"
#include "world/match.h"

inline void OpenBenchWorld(Match& match) {
    match.mapSizeX = MAP_MAX;
    match.mapSizeY = MAP_MAX;
    for (int x = 0; x < MAP_MAX; ++x)
        for (int y = 0; y < MAP_MAX; ++y) {
            MapCell& c = match.cells[x][y];
            c.walkable = 1;
            c.cellKind = 0;
            c.occupant = NO_UNIT;
            match.visibleBits[x][y] = 0;
        }
    InvalidateVisibility(match);  // cleared here, so the next tick's visibility starts from scratch
    for (Unit& u : match.units) {
        u.unitType = 0;
        u.owner = NEVER_USED_OWNER;
    }
    match.maxUnitIndex = 0;
}
