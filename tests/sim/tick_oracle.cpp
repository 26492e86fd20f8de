#include "sim/tick_oracle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sim/step_admission.h"
#include "world/clock.h"

namespace {

int Length(const char* text) { return static_cast<int>(std::strlen(text)); }

// An entry that does not fit is dropped whole and not counted, so the count sent ahead of the list
// matches the entries in it.
void AppendEntry(char* list, const char* entry, int32_t& count) {
    if (Length(list) + Length(entry) < MSG_BUFFER_SIZE) {
        std::strcat(list, entry);
        ++count;
    }
}

// Appends as much of `tail` as the buffer of MSG_BUFFER_SIZE + 1 holds.
void Concat(char* text, const char* tail) {
    int length = Length(text);
    while (*tail && length < MSG_BUFFER_SIZE) text[length++] = *tail++;
    text[length] = '\0';
}

// Callers widen one operand before subtracting, so the distance between two far apart 32-bit
// coordinates cannot overflow.
int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

void KillRecord(Match& match, int k, OracleTickState& state) {
    Unit& u = match.units[k];
    const int x = u.posX, y = u.posY;
    if (x >= 0 && y >= 0 && x < MAP_MAX && y < MAP_MAX) match.cells[x][y].occupant = NO_UNIT;
    u.unitType = 0;
    state.killed[state.killedCount++] = k;
}

void WorldPass(Match& match, uint32_t now, OracleTickState& state) {
    for (int n = 0; n <= match.maxUnitIndex && n < MAX_UNITS; ++n) {
        Unit& u = match.units[n];
        if (u.unitType == 0) continue;
        if (u.harvester != 0) {
            // A harvester whose owner is no player slot gathers nothing.
            if (!TimeAfter(now, u.nextAttackTime) || !IsPlayerSlot(u.owner)) continue;
            bool done = false;
            for (int64_t x = static_cast<int64_t>(u.posX) - 1; x <= u.posX + 1 && !done; ++x)
                for (int64_t y = static_cast<int64_t>(u.posY) - 1; y <= u.posY + 1 && !done; ++y) {
                    if (x < 0 || y < 0 || x >= match.mapSizeX || y >= match.mapSizeY) continue;
                    if (match.cells[x][y].cellKind != 4 || match.gameState == GAME_STARTING) continue;
                    match.seats[u.owner].resources += 1;
                    state.resourcesChanged = true;
                    u.nextAttackTime = now + static_cast<uint32_t>(u.attackCooldown.get());
                    done = true;
                }
            continue;
        }
        const int64_t s = u.sightRange;
        // Cells outside the map are passed over; the loops skip them wholesale.
        int64_t x0 = u.posX - s, x1 = u.posX + s, y0 = u.posY - s, y1 = u.posY + s;
        if (x0 < 0) x0 = 0;
        if (y0 < 0) y0 = 0;
        if (x1 > match.mapSizeX - 1) x1 = match.mapSizeX - 1;
        if (y1 > match.mapSizeY - 1) y1 = match.mapSizeY - 1;
        for (int64_t x = x0; x <= x1; ++x)
            for (int64_t y = y0; y <= y1; ++y) {
                const int o = match.cells[x][y].occupant;
                if (!IsUnitIndex(o)) continue;
                if (match.units[o].owner != u.owner) u.attackTarget = match.units[o].unitId.get();
            }
    }
}

void Combat(Match& match, int k, uint32_t now, OracleTickState& state) {
    Unit& u = match.units[k];
    const int tg = u.attackTarget;
    Unit& t = match.units[tg];
    if (t.owner == u.owner) return;
    if (Abs(static_cast<int64_t>(t.posX) - u.posX) <= u.attackRange &&
        Abs(static_cast<int64_t>(t.posY) - u.posY) <= u.attackRange && TimeAfter(now, u.nextAttackTime)) {
        t.hitPoints = static_cast<int32_t>(static_cast<uint32_t>(t.hitPoints.get()) -
                                           static_cast<uint32_t>(u.attackDamage.get()));
        u.nextAttackTime = now + static_cast<uint32_t>(u.attackCooldown.get());
        std::snprintf(state.entryBuffer, sizeof state.entryBuffer, "%i#%i#", tg, t.hitPoints.get());
        AppendEntry(state.hitList, state.entryBuffer, state.hitCount);
    }
    const int tx = t.posX, ty = t.posY;
    const bool seen = IsPlayerSlot(u.owner) && match.OnMap(tx, ty) && match.VisibleTo(tx, ty, u.owner);
    if (!seen) {
        u.attackTarget = -1;
        u.moveState = MOVE_IDLE;
    }
}

void Movement(Match& match, int k, OracleTickState& state) {
    Unit& u = match.units[k];
    if (u.moveState == MOVE_BLOCKED) {
        u.moveState = MOVE_WANTS_ROUTE;
        return;
    }
    if (u.moveState != MOVE_MOVING) return;
    if (u.pathStep < 0 || u.pathStep >= MAX_PATH) {
        u.moveState = MOVE_IDLE;
        u.pathStep = 0;
        return;
    }
    int wx = u.path[u.pathStep].x, wy = u.path[u.pathStep].y;
    // A waypoint more than one cell away is approached one cell at a time.
    const bool far = Abs(static_cast<int64_t>(wx) - u.posX) > 1 || Abs(static_cast<int64_t>(wy) - u.posY) > 1;
    if (far) {
        wx = u.posX + (wx > u.posX) - (wx < u.posX);
        wy = u.posY + (wy > u.posY) - (wy < u.posY);
    }
    if (CanEnterCell(match, u.posX, u.posY, wx, wy)) {
        if (u.posX >= 0 && u.posY >= 0 && u.posX < MAP_MAX && u.posY < MAP_MAX)
            match.cells[u.posX][u.posY].occupant = NO_UNIT;
        u.posX = wx;
        match.cells[wx][wy].occupant = k;
        u.posY = wy;
        if (!far) u.pathStep -= 1;
        std::snprintf(state.entryBuffer, sizeof state.entryBuffer, "%i#%i#%i#", k, wx, wy);
        AppendEntry(state.moveList, state.entryBuffer, state.moveCount);
        if (u.posX == u.targetX && u.posY == u.targetY) {
            u.moveState = MOVE_IDLE;
            u.pathStep = 0;
        }
        return;
    }
    const int o = match.OnMap(wx, wy) ? match.cells[wx][wy].occupant.get() : NO_UNIT;
    if (!IsUnitIndex(o)) {
        u.moveState = MOVE_IDLE;
    } else if (match.units[o].moveState == MOVE_IDLE) {
        u.moveState = MOVE_WANTS_ROUTE;
    } else if (u.blockRetries >= 1) {
        u.blockRetries -= 1;
        u.moveState = MOVE_BLOCKED;
    } else {
        u.moveState = MOVE_IDLE;
        u.blockRetries = 20;
    }
}

}  // namespace

void UpdateVisibility(Match& match) {
    const int sizeX = match.mapSizeX, sizeY = match.mapSizeY;
    for (int x = 0; x < sizeX; ++x)
        for (int y = 0; y < sizeY; ++y) match.visibleBits[x][y] = 0;
    for (int i = 0; i <= match.maxUnitIndex && i < MAX_UNITS; ++i) {
        const Unit& u = match.units[i];
        const int32_t owner = u.owner;
        const int64_t sight = u.sightRange, ux = u.posX, uy = u.posY;
        if (u.unitType == 0 || !IsPlayerSlot(owner) || sight < 0) continue;
        // The square clipped to the map (a sight may be far wider than the map).
        const int64_t x0 = std::max<int64_t>(0, ux - sight), x1 = std::min<int64_t>(sizeX - 1, ux + sight);
        const int64_t y0 = std::max<int64_t>(0, uy - sight), y1 = std::min<int64_t>(sizeY - 1, uy + sight);
        for (int64_t x = x0; x <= x1; ++x)
            for (int64_t y = y0; y <= y1; ++y)
                match.SetVisibleTo(static_cast<int>(x), static_cast<int>(y), owner, true);
    }
}

void RunOracleTick(Match& match, uint32_t now, OracleTickState& state) {
    UpdateVisibility(match);
    state.entryBuffer[0] = state.moveList[0] = state.hitList[0] = state.updateBuffer[0] = '\0';
    state.moveCount = 0;
    state.hitCount = 0;
    state.resourcesChanged = false;
    state.updateSent = false;
    state.reminderSent = false;
    state.killedCount = 0;
    for (int k = 0; k <= match.maxUnitIndex && k < MAX_UNITS; ++k) {
        Unit& u = match.units[k];
        if (!TimeReached(now, u.nextActionTime)) continue;
        u.nextActionTime = now + static_cast<uint32_t>(u.actionInterval.get());
        if (u.unitType != 0) {
            if (u.hitPoints < 1) {
                KillRecord(match, k, state);
            } else {
                if (IsUnitIndex(u.attackTarget))
                    Combat(match, k, now, state);
                else
                    WorldPass(match, now, state);
                Movement(match, k, state);
            }
        }
        if (Length(state.moveList) + Length(state.hitList) > MSG_BUFFER_SIZE - 128) break;
    }
    state.keepAliveTicks += 1;
    state.reminderTicks += 1;
    if (state.moveCount > 0) {
        std::snprintf(state.updateBuffer, sizeof state.updateBuffer, "M#%i#", state.moveCount);
        Concat(state.updateBuffer, state.moveList);
    } else {
        std::strcpy(state.updateBuffer, "M#-1#");
    }
    if (state.hitCount > 0) {
        std::snprintf(state.entryBuffer, sizeof state.entryBuffer, "H#%i#", state.hitCount);
        Concat(state.entryBuffer, state.hitList);
    } else {
        std::strcpy(state.entryBuffer, "H#-1#");
    }
    Concat(state.updateBuffer, state.entryBuffer);
    if (state.moveCount > 0 || state.hitCount > 0 || state.resourcesChanged || state.keepAliveTicks == 20) {
        state.updateSent = true;
        if (state.keepAliveTicks == 20) state.keepAliveTicks = 0;
    }
    if (state.reminderTicks == 600) {
        state.reminderSent = match.clientCount > 1;
        state.reminderTicks = 0;
    }
}
