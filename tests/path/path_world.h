#pragma once
// Loads a grid of test cells into the process-wide world for route-search
// tests and benchmarks: walkable words, and live unit records in a given
// moveState standing on cells. Header-only and free of the test framework
// so the benchmark can use it too.

#include <vector>

#include "support/place_unit.h"
#include "world/match.h"

struct PathTestCell {
    int walkable = 1;
    int unit = -1;  // -1 no unit, else the moveState of the unit standing there
};

struct PathTestMap {
    int sizeX = 0;
    int sizeY = 0;
    std::vector<PathTestCell> cells;  // cells[x * sizeY + y]

    void Resize(int x, int y, PathTestCell fill = PathTestCell{}) {
        sizeX = x;
        sizeY = y;
        cells.assign(static_cast<size_t>(x) * y, fill);
    }
    PathTestCell& At(int x, int y) { return cells[static_cast<size_t>(x) * sizeY + y]; }
};

// Frees the unit records 0..maxUnitIndex and clears the cells they stood on.
inline void RemoveTestUnits(Match& match) {
    const int last = match.maxUnitIndex;
    for (int i = 0; i <= last && i < MAX_UNITS; ++i) {
        Unit& u = match.units[i];
        if (u.unitType == 0) continue;
        if (match.OnMap(u.posX, u.posY) && match.cells[u.posX][u.posY].occupant == i)
            match.cells[u.posX][u.posY].occupant = NO_UNIT;
        u.unitType = 0;
        u.moveState = MOVE_IDLE;
    }
    match.maxUnitIndex = 0;
}

// A live unit record (type 1, owner 0) on (x, y) in `moveState`, in the
// lowest free record; its index.
inline int PlaceTestUnit(Match& match, int x, int y, int moveState) {
    int index = 0;
    while (index < MAX_UNITS && match.units[index].unitType != 0) ++index;
    if (index == MAX_UNITS) return NO_UNIT;
    PlaceUnit(match, index, {x, y}, 1, 0).moveState = moveState;
    return index;
}

// Replaces the map and all units by the test map, as a map load does.
inline void LoadPathTestMap(Match& match, const PathTestMap& map) {
    RemoveTestUnits(match);
    match.mapSizeX = map.sizeX;
    match.mapSizeY = map.sizeY;
    for (int x = 0; x < map.sizeX; ++x)
        for (int y = 0; y < map.sizeY; ++y) {
            MapCell& c = match.cells[x][y];
            c.walkable = map.cells[static_cast<size_t>(x) * map.sizeY + y].walkable;
            c.occupant = NO_UNIT;
        }
    for (int x = 0; x < map.sizeX; ++x)
        for (int y = 0; y < map.sizeY; ++y) {
            const int unit = map.cells[static_cast<size_t>(x) * map.sizeY + y].unit;
            if (unit >= 0) PlaceTestUnit(match, x, y, unit);
        }
    match.gridVersion += 1;  // as a map load counts it
}
