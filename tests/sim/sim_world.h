#pragma once
// Helpers of the simulation tests: a world built record by record (units
// set in with PlaceUnit), routes and cells.

#include "support/place_unit.h"
#include "support/world_fixture.h"
#include "world/match.h"

// Marks every client slot free, so removals and updates send nothing.
inline void FreeAllSlots(Match& match) {
    for (auto& seat : match.seats) seat.state = SLOT_FREE;
}

// Makes records 0..maxUnitIndex never-used ones (owner 9999, every other
// field 0) and sets maxUnitIndex 0, without touching the grid. Records above
// maxUnitIndex are free already in a world the tests built.
inline void ClearUnitRecords(Match& match) {
    const int used = match.maxUnitIndex < 0 ? 0 : match.maxUnitIndex.get();
    for (int i = 0; i <= used; ++i) {
        match.units[i] = Unit{};
        match.units[i].owner = NEVER_USED_OWNER;
        match.units[i].attackTarget = -1;
    }
    match.maxUnitIndex = 0;
}

// Gives unit i the route `cells` (nearest first, as walked) ending at its
// goal: stored goal first with pathStep on the first cell, moveState 1.
template <size_t N>
inline void GiveRoute(Match& match, int i, const CellPos (&route)[N]) {
    Unit& u = match.units[i];
    for (size_t s = 0; s < N; ++s) u.path[N - 1 - s] = route[s];
    u.pathStep = static_cast<int32_t>(N) - 1;
    u.targetX = route[N - 1].x;
    u.targetY = route[N - 1].y;
    u.moveState = MOVE_MOVING;
}

// Sets a cell's walkable and cellKind.
inline void SetCell(Match& match, int x, int y, int walkable, int cellKind = 0) {
    match.cells[x][y].walkable = walkable;
    match.cells[x][y].cellKind = cellKind;
}
