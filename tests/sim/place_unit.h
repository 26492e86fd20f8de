#pragma once
// Sets a unit into the world directly, as SpawnUnit fills it but without its
// cost, phase check or lock (shared by the simulation tests and benchmarks).

#include "world/world.h"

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
