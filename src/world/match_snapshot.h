#pragma once
// A consistent copy of what a match shows: its phase and map, every live
// unit and every seat. It is taken between two ticks (under worldLock, which
// the tick holds for its unit loop), so no unit is seen half way through a
// turn; copying the records takes microseconds, so the tick never waits
// longer than that. Nothing is allocated: the caller owns the snapshot.

#include <cstdint>

#include "world/match.h"

struct UnitView {
    int32_t index;
    int32_t owner;
    int32_t type;
    CellPos cell;
    int32_t hitPoints;
    int32_t moveState;  // MOVE_IDLE, MOVE_MOVING, MOVE_WANTS_ROUTE or MOVE_BLOCKED
};

struct SeatView {
    bool used;
    char name[PLAYER_NAME_SIZE];
    SocketAddress address;  // the client's peer address (its port: its UDP port)
    int32_t ready;
    int32_t defeated;
    int32_t resources;
    int32_t units;  // live units it owns
};

struct MatchSnapshot {
    int32_t phase;  // GAME_LOBBY, GAME_STARTING or GAME_RUNNING
    char mapName[MAP_NAME_SIZE];
    int32_t unitCount;
    UnitView units[MAX_UNITS];  // the live ones, by index
    SeatView seats[MAX_PLAYERS];
};

void TakeSnapshot(Match& match, MatchSnapshot& out);

// "idle", "moving", "wants route", "blocked"; "unknown" for any other value.
const char* MoveStateName(int32_t moveState);
