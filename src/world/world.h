#pragma once
// The one process-wide state of the server: the grid, the unit table, the
// unit types, the per-player tables, the start positions and the match
// phase. No sockets here: the client slots live in net/server_context.h.
//
// Thread contract
// - Five threads (main, console, network, simulation, path) use this state
//   directly. All tables are static and fixed-size; nothing here is
//   allocated or freed while the server runs.
// - Every word marked "shared" is a relaxed atomic (SharedInt/SharedTime):
//   read and written without a lock, indivisibly, last writer wins.
// - unitLocks[i] guards the movement state of unit i: moveState, pathStep,
//   path, targetX/Y, pathGoalX/Y and its step from cell to cell. A thread
//   never holds two unit locks. The path thread holds one only to read an
//   order and to write its outcome, never across a search.
// - worldLock guards the structure of the world against concurrent change:
//   which records are live, maxUnitIndex, the cells' occupants, the grid
//   and its sizes, the start positions and mapName. It is taken by
//   CreateUnit, ResetWorld, the commit of LoadMap and for the whole of one
//   simulation tick. Order: worldLock first, then at most one unit lock;
//   never take worldLock while holding a unit lock.
// - A cell names its occupant by unit index, NO_UNIT (-1) for none.

#include <cstdint>
#include <mutex>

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
    SharedInt terrain;   // stored, not interpreted
    SharedInt walkable;  // 0 blocked; the path search admits exactly 1
    SharedInt cellKind;  // 4 = resource field
    SharedInt occupant;  // unit index or NO_UNIT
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
// ServerContext::slotState (net/server_context.h): any value below SLOT_USED
// counts as free.
constexpr int SLOT_FREE = -1;
constexpr int SLOT_USED = 0;
// playerReady: any value above NOT_READY counts as ready.
constexpr int NOT_READY = -1;
constexpr int READY = 1;
// playerDefeated.
constexpr int IN_PLAY = -1;
constexpr int DEFEATED = 1;

// ---- Emptied by ResetWorld / replaced by LoadMap --------------------------
extern MapCell cells[MAP_MAX][MAP_MAX];  // cells[x][y]
// Which players see each cell, apart from the cells so that the route
// search walks a compact grid: simulation thread only.
extern int32_t cellVisibleTo[MAP_MAX][MAP_MAX][MAX_PLAYERS];  // cellVisibleTo[x][y][player]
extern SharedInt mapSizeX;
extern SharedInt mapSizeY;
extern Unit units[MAX_UNITS];
extern SharedInt maxUnitIndex;  // highest index used since the last reset
extern SharedCellPos startPositions[MAX_START_POSITIONS];
extern SharedInt startPositionCount;
extern SharedInt worldGeneration;  // counts resets and map loads (kept route failures expire)
// Counts changes of the whole grid (resets, map loads; tests that write the
// world directly): a follower's kept route is planned anew after one. Other
// writers mark the cells they change (world/grid_changes.h).
extern SharedInt gridVersion;

// ---- Lives for the whole process -------------------------------------------
extern std::mutex unitLocks[MAX_UNITS];
extern std::mutex worldLock;
extern UnitType unitTypes[MAX_UNIT_TYPES];  // read-only once loaded
extern int32_t unitTypeCount;
extern int32_t pathDistance;

// ---- Per-player tables (belong to the slot, not to a client) ---------------
extern SharedInt playerResources[MAX_PLAYERS];
extern SharedInt playerReady[MAX_PLAYERS];     // above NOT_READY counts as ready
extern SharedInt playerDefeated[MAX_PLAYERS];  // IN_PLAY or DEFEATED

// ---- Match and process state ----------------------------------------------
extern SharedInt gameState;  // 0 lobby, 2 starting, 1 running
extern SharedInt running;
extern SharedInt clientCount;
extern char mapName[MAP_NAME_SIZE];  // worldLock

constexpr int GAME_LOBBY = 0;
constexpr int GAME_RUNNING = 1;
constexpr int GAME_STARTING = 2;

// True for a cell on the current map.
inline bool OnMap(int x, int y) { return x >= 0 && y >= 0 && x < mapSizeX.get() && y < mapSizeY.get(); }
inline bool IsPlayerSlot(int slot) { return slot >= 0 && slot < MAX_PLAYERS; }
inline bool IsUnitIndex(int index) { return index >= 0 && index < MAX_UNITS; }

// ---- World-wide operations --------------------------------------------------
void SetAllResources(int32_t amount);
void ClearReadyFlags();
void ClearDefeatFlags();
void InitGlobals();
// Empties the world: clears every occupant on the map, frees the records
// 0..maxUnitIndex and sets maxUnitIndex to 0. Takes worldLock.
void ResetWorld();

// mapName under worldLock, so a load from the console never tears it.
void SetMapName(const char* name);
void CopyMapName(char out[MAP_NAME_SIZE]);
