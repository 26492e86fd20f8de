#pragma once
// Helpers of the simulation tests: set units into the world directly, as
// SpawnUnit fills them but without its cost, phase check or lock.

#include "core/world.h"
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

// Fills record i as SpawnUnit does for (x, y), `type` and `owner`, makes it
// the cell's occupant and raises maxUnitIndex.
inline Unit& PlaceUnit(int i, int type, int owner, int x, int y) {
    const UnitType& t = unitTypes[type];
    Unit& u = units[i];
    u.posX = x;
    u.posY = y;
    u.owner = owner;
    u.unitId = i;
    u.moveState = 0;
    u.targetX = -1;
    u.targetY = -1;
    u.pathGoalX = -1;
    u.pathGoalY = -1;
    u.attackTarget = -1;
    u.nextActionTime = 0;
    u.nextAttackTime = 0;
    u.blockRetries = 20;
    u.pathStep = 0;
    u.actionInterval = t.actionInterval;
    u.hitPoints = t.hitPoints;
    u.attackDamage = t.attackDamage;
    u.attackRange = t.attackRange;
    u.attackCooldown = t.attackCooldown;
    u.sightRange = t.sightRange;
    u.harvester = t.harvester;
    u.unitType = type;
    cells[x][y].occupant = i;
    if (maxUnitIndex < i) maxUnitIndex = i;
    return u;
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
