#pragma once
// Helpers of the simulation tests: a world built record by record (units
// set in with PlaceUnit), routes and cells.

#include "net/server_context.h"
#include "support/place_unit.h"
#include "support/world_fixture.h"

// Marks every client slot free, so removals and updates send nothing.
inline void FreeAllSlots(ServerContext& context) {
    for (auto& state : context.slotState) state = -1;
}

// Makes records 0..maxUnitIndex never-used ones (owner 9999, every other
// field 0) and sets maxUnitIndex 0, without touching the grid. Records above
// maxUnitIndex are free already in a world the tests built.
inline void ClearUnitRecords() {
    const int used = maxUnitIndex < 0 ? 0 : maxUnitIndex.get();
    for (int i = 0; i <= used; ++i) {
        units[i] = Unit{};
        units[i].owner = NEVER_USED_OWNER;
        units[i].attackTarget = -1;
    }
    maxUnitIndex = 0;
}

// Gives unit i the route `cells` (nearest first, as walked) ending at its
// goal: stored goal first with pathStep on the first cell, moveState 1.
template <size_t N>
inline void GiveRoute(int i, const CellPos (&route)[N]) {
    Unit& u = units[i];
    for (size_t s = 0; s < N; ++s) u.path[N - 1 - s] = route[s];
    u.pathStep = static_cast<int32_t>(N) - 1;
    u.targetX = route[N - 1].x;
    u.targetY = route[N - 1].y;
    u.moveState = 1;
}

// Sets a cell's walkable and cellKind.
inline void SetCell(int x, int y, int walkable, int cellKind = 0) {
    cells[x][y].walkable = walkable;
    cells[x][y].cellKind = cellKind;
}
