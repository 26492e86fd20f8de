#include "world/match_snapshot.h"

#include <cstring>

#include "world/locks.h"

void TakeSnapshot(Match& match, MatchSnapshot& out) {
    out.unitCount = 0;
    int32_t owned[MAX_PLAYERS] = {};
    {
        // worldLock first, then seatLock: the match's lock order.
        LockGuard world(match.worldLock);
        out.phase = match.gameState.get();
        std::memcpy(out.mapName, match.mapName, MAP_NAME_SIZE);
        out.mapName[MAP_NAME_SIZE - 1] = '\0';
        const int last = match.maxUnitIndex.get();
        for (int i = 0; i <= last && i < MAX_UNITS; ++i) {
            const Unit& u = match.units[i];
            const int32_t type = u.unitType.get();
            if (type == 0) continue;
            UnitView& v = out.units[out.unitCount++];
            v.index = i;
            v.owner = u.owner.get();
            v.type = type;
            v.cell = CellPos{u.posX.get(), u.posY.get()};
            v.hitPoints = u.hitPoints.get();
            v.moveState = u.moveState.get();
            if (IsPlayerSlot(v.owner)) ++owned[v.owner];
        }
        LockGuard seats(match.seatLock);
        for (int s = 0; s < MAX_PLAYERS; ++s) {
            const Seat& seat = match.seats[s];
            SeatView& v = out.seats[s];
            v.used = seat.state.get() >= SLOT_USED;
            std::memcpy(v.name, seat.name, PLAYER_NAME_SIZE);
            v.name[PLAYER_NAME_SIZE - 1] = '\0';
            v.address = seat.udpAddress;
            v.ready = seat.ready.get();
            v.defeated = seat.defeated.get();
            v.resources = seat.resources.get();
        }
    }
    for (int s = 0; s < MAX_PLAYERS; ++s) out.seats[s].units = owned[s];
}

const char* MoveStateName(int32_t moveState) {
    switch (moveState) {
        case MOVE_IDLE: return "idle";
        case MOVE_MOVING: return "moving";
        case MOVE_WANTS_ROUTE: return "wants route";
        case MOVE_BLOCKED: return "blocked";
        default: return "unknown";
    }
}
