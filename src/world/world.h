#pragma once
// The limits, records and states a match is made of. The match that holds
// them is world/match.h.

#include <cstdint>

#include "world/shared_word.h"

// ---- Limits -------------------------------------------------------------
constexpr int MAX_PLAYERS = 8;
constexpr int MAX_UNITS = 5000;
constexpr int MAP_MAX = 1000;
constexpr int MAX_START_POSITIONS = 26;
constexpr int MAX_UNIT_TYPES = 100;  // entry 0 unused: types 1..99
constexpr int MAX_PATH = 300;
constexpr int MSG_BUFFER_SIZE = 1024;  // a message buffer holds this + 1 bytes
constexpr int PLAYER_NAME_SIZE = 32;   // 31 characters + NUL
constexpr int MAP_NAME_SIZE = 48;      // 47 characters + NUL
constexpr int NO_UNIT = -1;
constexpr int NEVER_USED_OWNER = 9999;

// ---- Records ------------------------------------------------------------
struct CellPos {
    int32_t x;
    int32_t y;
    friend bool operator==(const CellPos&, const CellPos&) = default;
};

// A CellPos read and written by several threads (start positions).
struct SharedCellPos {
    SharedInt x;
    SharedInt y;
    operator CellPos() const { return CellPos{x.get(), y.get()}; }
    SharedCellPos& operator=(CellPos p) {
        x = p.x;
        y = p.y;
        return *this;
    }
};

struct MapCell {
    CellWord terrain;   // stored, not interpreted
    CellWord walkable;  // 0 blocked; the path search admits exactly 1
    CellWord cellKind;  // 4 = resource field
    CellWord occupant;  // unit index or NO_UNIT
};

struct Unit {
    CellPos path[MAX_PATH];  // unit lock; goal first, path[pathStep] is next
    SharedInt pathStep;      // unit lock
    SharedInt moveState;     // unit lock; MOVE_IDLE, MOVE_MOVING, MOVE_WANTS_ROUTE, MOVE_BLOCKED
    SharedInt targetX;       // unit lock
    SharedInt targetY;       // unit lock
    SharedInt posX;          // unit lock for a step; shared
    SharedInt posY;
    SharedInt sightRange;
    SharedInt attackTarget;  // shared, -1 none
    SharedInt pathGoalX;     // unit lock
    SharedInt pathGoalY;
    SharedInt blockRetries;
    SharedInt unitId;
    SharedTime nextActionTime;
    SharedInt owner;     // slot 0..7; NEVER_USED_OWNER in a never-used record
    SharedInt unitType;  // 0 = free record; published last by CreateUnit
    SharedInt actionInterval;
    SharedInt hitPoints;  // shared
    SharedInt attackDamage;
    SharedInt attackRange;
    SharedInt attackCooldown;
    SharedTime nextAttackTime;
    SharedInt harvester;
};

struct UnitType {
    float realParam1;  // stored, not used
    float realParam2;  // stored, not used
    int32_t actionInterval;
    int32_t hitPoints;
    int32_t attackDamage;
    int32_t attackRange;
    int32_t attackCooldown;
    int32_t sightRange;
    int32_t harvester;
    int32_t cost;
};

// ---- States -----------------------------------------------------------------
// Unit::moveState: what the unit's movement waits for.
constexpr int MOVE_IDLE = 0;         // no destination
constexpr int MOVE_MOVING = 1;       // walks its route
constexpr int MOVE_WANTS_ROUTE = 2;  // the path thread is to plan a route
constexpr int MOVE_BLOCKED = 3;      // its next cell was taken; retries
// Routes pass through the cell of a unit that is moving or waiting for a
// route; an idle or blocked unit makes its cell impassable.
constexpr bool LetsRoutesPass(int32_t moveState) {
    return moveState == MOVE_MOVING || moveState == MOVE_WANTS_ROUTE;
}
// Seat::state: any value below SLOT_USED
// counts as free.
constexpr int SLOT_FREE = -1;
constexpr int SLOT_USED = 0;
// Seat::ready: any value above NOT_READY counts as ready.
constexpr int NOT_READY = -1;
constexpr int READY = 1;
// Seat::defeated.
constexpr int IN_PLAY = -1;
constexpr int DEFEATED = 1;

constexpr int GAME_LOBBY = 0;
constexpr int GAME_RUNNING = 1;
constexpr int GAME_STARTING = 2;

// Process-wide: non-zero until the server is told to stop.
extern SharedInt running;

inline bool IsPlayerSlot(int slot) { return slot >= 0 && slot < MAX_PLAYERS; }
inline bool IsUnitIndex(int index) { return index >= 0 && index < MAX_UNITS; }
