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
int CreateUnitLocked(CellPos cell, int type, int owner) {
    int index = 0;
    while (index < MAX_UNITS && units[index].unitType != 0) ++index;
    if (index == MAX_UNITS) return NO_UNIT;
    FillUnitRecord(index, cell, type, owner, NowMs());
    GridChangePeriod changes;
    MarkGridChange(cell.x, cell.y);
    cells[cell.x][cell.y].occupant = index;
    if (maxUnitIndex < index) maxUnitIndex = index;
    if (gameState != GAME_LOBBY) {
        // In 64 bits: no cost in the table can wrap the balance.
        const int64_t balance = int64_t{playerResources[owner].get()} - unitTypes[type].cost;
        if (balance >= 0 && balance <= INT32_MAX) playerResources[owner] = static_cast<int32_t>(balance);
    }
    return index;
}

bool CanCreate(CellPos cell, int type, int owner) {
    return gameState != GAME_STARTING && type >= 1 && type <= unitTypeCount && IsPlayerSlot(owner) &&
           OnMap(cell.x, cell.y);
}
}  // namespace

int CreateUnit(CellPos cell, int type, int owner) {
    if (!CanCreate(cell, type, owner)) return NO_UNIT;
    // worldLock makes the search for a free record and taking it one step,
    // so two threads never take the same record.
    LockGuard guard(worldLock);
    return CreateUnitLocked(cell, type, owner);
}

int CreateUnitNear(CellPos wanted, int type, int owner, CellPos& placed) {
    if (!CanCreate(wanted, type, owner)) return NO_UNIT;
    LockGuard guard(worldLock);  // no tick or other build moves a unit between the pick and the take
    CellPos cell = wanted;
    if (cells[wanted.x][wanted.y].occupant != NO_UNIT) {
        cell = FindNearestFreeCell(wanted.x, wanted.y);
        if (cell == wanted) return NO_UNIT;  // no free cell within the search's bound
    }
    const int index = CreateUnitLocked(cell, type, owner);
    if (index != NO_UNIT) placed = cell;
    return index;
}

void KillUnit(ServerContext& context, int index) {
    if (!IsUnitIndex(index)) return;
    Unit& u = units[index];
    const int x = u.posX, y = u.posY;
    {
        GridChangePeriod changes;
        MarkGridChange(x, y);
        if (x >= 0 && y >= 0 && x < MAP_MAX && y < MAP_MAX) cells[x][y].occupant = NO_UNIT;
        u.unitType = 0;
    }
    char text[MSG_BUFFER_SIZE + 1];
    FormatUnitDied(text, sizeof text, index);
    BroadcastTcp(context, text);
}

int SetMoveTarget(CellPos target, int index) {
    if (!IsUnitIndex(index) || !OnMap(target.x, target.y) || cells[target.x][target.y].walkable == 0)
        return 0;
    Unit& u = units[index];
    LockGuard world(worldLock);  // before the unit's lock, as the tick takes them
    LockGuard guard(unitLocks[index]);
    GridChangePeriod changes;
    if (!LetsRoutesPass(u.moveState)) MarkPassChange(u.posX, u.posY);  // now it does
    u.targetX = target.x;
    u.targetY = target.y;
    u.moveState = MOVE_WANTS_ROUTE;
    return 1;
}

int CountUnitsOfPlayer(int slot) {
    int count = 0;
    const int last = maxUnitIndex;
    for (int i = 0; i <= last && i < MAX_UNITS; ++i)
        if (units[i].unitType != 0 && units[i].owner == slot) ++count;
    return count;
}
