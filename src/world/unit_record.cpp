#include "world/unit_record.h"

void FillUnitRecord(Match& match, int index, CellPos cell, int type, int owner, uint32_t now) {
    const UnitType& t = match.unitTypes[type];
    Unit& u = match.units[index];
    u.posX = cell.x;
    u.posY = cell.y;
    u.owner = owner;
    u.unitId = index;
    u.moveState = MOVE_IDLE;
    u.targetX = -1;
    u.targetY = -1;
    u.pathGoalX = -1;
    u.pathGoalY = -1;
    u.attackTarget = -1;
    // Due at once: its turn in the next tick, a strike or harvest whenever
    // the clock has moved on. (The time 0 would do the same for the first
    // 24.8 days only, since times are compared by their signed difference.)
    u.nextActionTime = now;
    u.nextAttackTime = now - 1;
    u.blockRetries = 20;
    u.actionInterval = t.actionInterval;
    u.hitPoints = t.hitPoints;
    u.attackDamage = t.attackDamage;
    u.attackRange = t.attackRange;
    u.attackCooldown = t.attackCooldown;
    u.sightRange = t.sightRange;
    u.harvester = t.harvester;
    u.unitType.publish(type);  // last: the record is live from here on
}
