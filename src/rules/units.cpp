#include "rules/units.h"

#include <cstdint>
#include <cstdio>

#include "net/protocol.h"
#include "net/send.h"
#include "net/texts.h"
#include "world/clock.h"
#include "world/grid_changes.h"
#include "world/locks.h"
#include "world/nearest_free_cell.h"
#include "world/unit_record.h"

namespace {
// The locked part of CreateUnit: the caller holds worldLock and has checked
// the phase, type, owner and cell.
int CreateUnitLocked(Match& match, CellPos cell, int type, int owner) {
    int index = 0;
    while (index < MAX_UNITS && match.units[index].unitType != 0) ++index;
    if (index == MAX_UNITS) return NO_UNIT;
    FillUnitRecord(match, index, cell, type, owner, NowMs());
    GridChangePeriod changes(match.gridChanges);
    match.gridChanges.MarkGridChange(cell.x, cell.y);
    match.cells[cell.x][cell.y].occupant = index;
    if (match.maxUnitIndex < index) match.maxUnitIndex = index;
    match.routeWanted.Notify();  // the path thread looks at the new unit
    if (match.gameState != GAME_LOBBY) {
        // In 64 bits: no cost in the table can wrap the balance.
        const int64_t balance = int64_t{match.seats[owner].resources.get()} - match.unitTypes[type].cost;
        if (balance >= 0 && balance <= INT32_MAX)
            match.seats[owner].resources = static_cast<int32_t>(balance);
    }
    return index;
}

bool CanCreate(Match& match, CellPos cell, int type, int owner) {
    return match.gameState != GAME_STARTING && type >= 1 && type <= match.unitTypeCount &&
           IsPlayerSlot(owner) && match.OnMap(cell.x, cell.y);
}
}  // namespace

int CreateUnit(Match& match, CellPos cell, int type, int owner) {
    if (!CanCreate(match, cell, type, owner)) return NO_UNIT;
    // worldLock makes the search for a free record and taking it one step,
    // so two threads never take the same record.
    LockGuard guard(match.worldLock);
    return CreateUnitLocked(match, cell, type, owner);
}

int CreateUnitNear(Match& match, CellPos wanted, int type, int owner, CellPos& placed) {
    if (!CanCreate(match, wanted, type, owner)) return NO_UNIT;
    LockGuard guard(match.worldLock);  // no tick or other build moves a unit between the pick and the take
    CellPos cell = wanted;
    if (match.cells[wanted.x][wanted.y].occupant != NO_UNIT) {
        cell = FindNearestFreeCell(match, wanted.x, wanted.y);
        if (cell == wanted) return NO_UNIT;  // no free cell within the search's bound
    }
    const int index = CreateUnitLocked(match, cell, type, owner);
    if (index != NO_UNIT) placed = cell;
    return index;
}

void KillUnit(Match& match, int index) {
    if (!IsUnitIndex(index)) return;
    Unit& u = match.units[index];
    const int x = u.posX, y = u.posY;
    {
        GridChangePeriod changes(match.gridChanges);
        match.gridChanges.MarkGridChange(x, y);
        if (x >= 0 && y >= 0 && x < MAP_MAX && y < MAP_MAX) match.cells[x][y].occupant = NO_UNIT;
        u.unitType = 0;
    }
    match.events.UnitRemoved(index);
}

int SetMoveTarget(Match& match, CellPos target, int index) {
    if (!IsUnitIndex(index) || !match.OnMap(target.x, target.y) ||
        match.cells[target.x][target.y].walkable == 0)
        return 0;
    Unit& u = match.units[index];
    LockGuard world(match.worldLock);  // before the unit's lock, as the tick takes them
    LockGuard guard(match.unitLocks[index]);
    GridChangePeriod changes(match.gridChanges);
    if (!LetsRoutesPass(u.moveState)) match.gridChanges.MarkPassChange(u.posX, u.posY);  // now it does
    u.targetX = target.x;
    u.targetY = target.y;
    u.moveState = MOVE_WANTS_ROUTE;
    match.routeWanted.Notify();
    return 1;
}

int CountUnitsOfPlayer(Match& match, int slot) {
    int count = 0;
    const int last = match.maxUnitIndex;
    for (int i = 0; i <= last && i < MAX_UNITS; ++i)
        if (match.units[i].unitType != 0 && match.units[i].owner == slot) ++count;
    return count;
}
