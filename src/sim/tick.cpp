#include "sim/tick.h"

#include <cstring>

#include "net/send.h"
#include "net/texts.h"
#include "rules/match.h"
#include "rules/units.h"
#include "sim/step_admission.h"
#include "sim/visibility.h"
#include "sim/world_pass.h"
#include "world/clock.h"
#include "world/grid_changes.h"
#include "world/locks.h"

namespace {

void Clear(TickText& t) {
    t.text[0] = '\0';
    t.length = 0;
}

// An entry joins a list only if the list's length plus the entry's length
// stays below MSG_BUFFER_SIZE; otherwise it is dropped.
bool AppendEntry(TickText& list, const TickText& entry) {
    if (list.length + entry.length >= MSG_BUFFER_SIZE) return false;
    std::memcpy(list.text + list.length, entry.text, entry.length + 1);
    list.length += entry.length;
    return true;
}

// Lets one of the texts of net/texts.h write `t` within its buffer.
template <typename FormatText, typename... Args>
void Put(TickText& t, FormatText format, Args... args) {
    t.length = format(t.text, static_cast<int>(sizeof t.text), args...);
}

// Joins two texts into `out` within its buffer.
void Join(TickText& out, const TickText& tail) {
    const int room = MSG_BUFFER_SIZE - out.length;
    const int take = tail.length < room ? tail.length : room;
    std::memcpy(out.text + out.length, tail.text, take);
    out.length += take;
    out.text[out.length] = '\0';
}

inline int64_t Distance(int32_t a, int32_t b) {
    const int64_t d = static_cast<int64_t>(a) - b;
    return d < 0 ? -d : d;
}

inline bool InGrid(int x, int y) { return x >= 0 && y >= 0 && x < MAP_MAX && y < MAP_MAX; }

inline int Sign(int64_t v) { return (v > 0) - (v < 0); }

// Sets a unit's moveState, marking its cell first when routes would now see
// the cell differently.
void SetMoveState(Match& match, Unit& u, int32_t moveState) {
    if (LetsRoutesPass(moveState) != LetsRoutesPass(u.moveState))
        match.gridChanges.MarkPassChange(u.posX, u.posY);
    u.moveState = moveState;
    if (moveState == MOVE_WANTS_ROUTE) match.routeWanted.Notify();
}

void RemoveDeadUnit(Match& match, int k, TickState& state) {
    const int x = match.units[k].posX, y = match.units[k].posY;
    const int before = InGrid(x, y) ? match.cells[x][y].occupant.get() : NO_UNIT;
    {  // KillUnit marks the cell it clears
        LockGuard lock(match.unitLocks[k]);
        KillUnit(match, k);
    }
    state.killed[state.killedCount++] = k;
    NoteUnitRemoved(match, k, x, y, before);
}

void CombatStep(Match& match, int k, int tg, uint32_t now, TickState& state) {
    Unit& u = match.units[k];
    Unit& target = match.units[tg];
    const int32_t owner = u.owner;
    if (target.owner == owner) return;  // a friend is followed, never struck
    const int64_t reach = u.attackRange;
    if (Distance(target.posX, u.posX) <= reach && Distance(target.posY, u.posY) <= reach &&
        TimeAfter(now, u.nextAttackTime)) {
        const int32_t hitPoints = static_cast<int32_t>(static_cast<uint32_t>(target.hitPoints.get()) -
                                                       static_cast<uint32_t>(u.attackDamage.get()));
        target.hitPoints = hitPoints;
        u.nextAttackTime = now + static_cast<uint32_t>(u.attackCooldown.get());
        match.events.UnitHit(tg, hitPoints);
        Put(state.entryBuffer, FormatHitEntry, tg, hitPoints);
        if (AppendEntry(state.hitList, state.entryBuffer)) ++state.hitCount;
    }
    // An owner who is not a player slot sees no cell.
    const int tx = target.posX, ty = target.posY;
    const bool seen = IsPlayerSlot(owner) && match.OnMap(tx, ty) && match.VisibleTo(tx, ty, owner);
    if (!seen) {
        u.attackTarget = -1;
        SetMoveState(match, u, MOVE_IDLE);
        NoteTargetDropped(match, k);
    }
}

// What a refused unit does, by what stands on the refused cell.
void RefusedStep(Match& match, Unit& u, int wx, int wy) {
    const int blocker = match.OnMap(wx, wy) ? match.cells[wx][wy].occupant.get() : NO_UNIT;
    if (!IsUnitIndex(blocker)) {
        SetMoveState(match, u, MOVE_IDLE);  // a wall, the map edge or the diagonal rule: stop
    } else if (match.units[blocker].moveState == MOVE_IDLE) {
        SetMoveState(match, u, MOVE_WANTS_ROUTE);  // an idle unit: ask for a new route
    } else if (u.blockRetries >= 1) {
        u.blockRetries -= 1;
        SetMoveState(match, u, MOVE_BLOCKED);  // a moving unit: wait one turn
    } else {
        SetMoveState(match, u, MOVE_IDLE);
        u.blockRetries = BLOCK_RETRIES;
    }
}

void MovementStep(Match& match, int k, uint32_t now, TickState& state) {
    Unit& u = match.units[k];
    LockGuard lock(match.unitLocks[k]);
    const int32_t moveState = u.moveState;
    if (moveState == MOVE_BLOCKED) {
        SetMoveState(match, u, MOVE_WANTS_ROUTE);
        return;
    }
    if (moveState != MOVE_MOVING) return;
    const int32_t step = u.pathStep;
    if (step < 0 || step >= MAX_PATH) {
        // No waypoint left to read: the unit has arrived.
        SetMoveState(match, u, MOVE_IDLE);
        u.pathStep = 0;
        return;
    }
    const CellPos waypoint = u.path[step];
    const int x = u.posX, y = u.posY;
    // A waypoint further than one cell (the first stored cell of a route cut
    // to MAX_PATH cells) is approached one cell at a time in its direction;
    // the route resumes once the unit stands next to it.
    const int64_t dx = static_cast<int64_t>(waypoint.x) - x, dy = static_cast<int64_t>(waypoint.y) - y;
    const bool far = Distance(waypoint.x, x) > 1 || Distance(waypoint.y, y) > 1;
    const int wx = far ? x + Sign(dx) : waypoint.x;
    const int wy = far ? y + Sign(dy) : waypoint.y;
    if (!CanEnterCell(match, x, y, wx, wy)) {
        RefusedStep(match, u, wx, wy);
        return;
    }
    // The moving unit lets routes pass where it leaves and where it arrives
    // (admitted only onto a free cell): only occupants change, unless its old
    // cell named another unit.
    const int before = InGrid(x, y) ? match.cells[x][y].occupant.get() : NO_UNIT;
    if (before == k)
        match.gridChanges.MarkOccupantChange(x, y);
    else
        match.gridChanges.MarkGridChange(x, y);
    match.gridChanges.MarkOccupantChange(wx, wy);
    if (InGrid(x, y)) match.cells[x][y].occupant = NO_UNIT;
    u.posX = wx;
    match.cells[wx][wy].occupant = k;
    u.posY = wy;
    if (!far) u.pathStep = step - 1;
    match.events.UnitMoved(k, CellPos{wx, wy});
    Put(state.entryBuffer, FormatMoveEntry, k, wx, wy);
    if (AppendEntry(state.moveList, state.entryBuffer)) ++state.moveCount;
    if (wx == u.targetX && wy == u.targetY) {
        SetMoveState(match, u, MOVE_IDLE);
        u.pathStep = 0;
    }
    NoteUnitMoved(match, k, x, y, before, now);
}

void AssembleUpdate(TickState& state) {
    Put(state.updateBuffer, FormatMoveListHead, state.moveCount);
    Join(state.updateBuffer, state.moveList);  // empty when moveCount is 0
    Put(state.entryBuffer, FormatHitListHead, state.hitCount);
    Join(state.entryBuffer, state.hitList);
    Join(state.updateBuffer, state.entryBuffer);
}

// Moves the full lists into a text of their own and starts them afresh.
void CloseUpdateText(TickState& state) {
    AssembleUpdate(state);
    TickText& closed = state.earlierUpdates[state.earlierUpdateCount++];
    std::memcpy(closed.text, state.updateBuffer.text, state.updateBuffer.length + 1);
    closed.length = state.updateBuffer.length;
    Clear(state.moveList);
    Clear(state.hitList);
    state.moveCount = 0;
    state.hitCount = 0;
}

}  // namespace

TickState::TickState()
    : earlierUpdateCount(0),
      moveCount(0),
      hitCount(0),
      resourcesChanged(false),
      keepAliveTicks(0),
      reminderTicks(0),
      updateSent(false),
      reminderSent(false),
      killedCount(0) {
    Clear(entryBuffer);
    Clear(moveList);
    Clear(hitList);
    Clear(updateBuffer);
}

void RunTick(Match& match, uint32_t now, TickState& state) {
    LockGuard world(match.worldLock);
    UpdateVisibilityIncremental(match);
    Clear(state.entryBuffer);
    Clear(state.moveList);
    Clear(state.hitList);
    Clear(state.updateBuffer);
    state.moveCount = 0;
    state.hitCount = 0;
    state.resourcesChanged = false;
    state.updateSent = false;
    state.reminderSent = false;
    state.killedCount = 0;
    state.earlierUpdateCount = 0;
    const bool everyUnit = match.everyUnitActs;
    BeginWorldPasses(match, now);
    match.gridChanges.Open();

    for (int k = 0; k <= match.maxUnitIndex && k < MAX_UNITS; ++k) {
        Unit& u = match.units[k];
        if (!TimeReached(now, u.nextActionTime)) continue;
        u.nextActionTime = now + static_cast<uint32_t>(u.actionInterval.get());
        if (u.unitType != 0) {
            if (u.hitPoints < 1) {
                RemoveDeadUnit(match, k, state);
            } else {
                const int32_t target = u.attackTarget;
                // An index outside the table counts as no target.
                if (IsUnitIndex(target))
                    CombatStep(match, k, target, now, state);
                else
                    RunWorldPass(match, now, k, state.resourcesChanged);
                MovementStep(match, k, now, state);
            }
        }
        if (state.moveList.length + state.hitList.length > MSG_BUFFER_SIZE - UPDATE_RESERVE) {
            if (!everyUnit || state.earlierUpdateCount == MAX_TICK_UPDATES) break;
            CloseUpdateText(state);
        }
    }

    match.gridChanges.Close();  // routes that read a cell the turns changed are planned anew
    state.keepAliveTicks += 1;
    state.reminderTicks += 1;
    AssembleUpdate(state);
    world.Release();  // sending touches no world structure

    const bool keepAlive = state.keepAliveTicks == KEEPALIVE_PERIOD;
    for (int i = 0; i < state.earlierUpdateCount; ++i) match.events.WorldUpdate(state.earlierUpdates[i].text);
    if (state.moveCount > 0 || state.hitCount > 0 || state.resourcesChanged || keepAlive) {
        match.events.WorldUpdate(state.updateBuffer.text);
        state.updateSent = true;
        if (keepAlive) state.keepAliveTicks = 0;
    }
    if (state.reminderTicks == REMINDER_PERIOD) {
        if (match.clientCount > 1) {
            SendWaitingForPlayers(match);
            state.reminderSent = true;
        }
        state.reminderTicks = 0;
    }
}
