#pragma once
// Defines unit types directly in the type table (tests and benchmarks).

#include "world/match.h"

// Type `type` with the given values (cost 0 unless given); unitTypeCount
// grows to cover it.
inline void DefineUnitType(Match& match, int type, int actionInterval, int hitPoints, int attackDamage,
                           int attackRange, int attackCooldown, int sightRange, int harvester, int cost = 0) {
    UnitType& t = match.unitTypes[type];
    t = UnitType{};
    t.actionInterval = actionInterval;
    t.hitPoints = hitPoints;
    t.attackDamage = attackDamage;
    t.attackRange = attackRange;
    t.attackCooldown = attackCooldown;
    t.sightRange = sightRange;
    t.harvester = harvester;
    t.cost = cost;
    if (match.unitTypeCount < type) match.unitTypeCount = type;
}
