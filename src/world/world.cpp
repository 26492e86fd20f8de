#include "world/world.h"

#include <cstring>

#include "world/locks.h"

MapCell cells[MAP_MAX][MAP_MAX];
int32_t cellVisibleTo[MAP_MAX][MAP_MAX][MAX_PLAYERS];
SharedInt mapSizeX;
SharedInt mapSizeY;
Unit units[MAX_UNITS];
SharedInt maxUnitIndex;
SharedCellPos startPositions[MAX_START_POSITIONS];
SharedInt startPositionCount;
SharedInt worldGeneration;
SharedInt gridVersion;

// Constant-initialised, so they exist before anything loads.
std::mutex unitLocks[MAX_UNITS];
std::mutex worldLock;
UnitType unitTypes[MAX_UNIT_TYPES];
int32_t unitTypeCount;
int32_t pathDistance;

SharedInt playerResources[MAX_PLAYERS];
SharedInt playerReady[MAX_PLAYERS];
SharedInt playerDefeated[MAX_PLAYERS];

SharedInt gameState;
SharedInt running;
SharedInt clientCount;
char mapName[MAP_NAME_SIZE];

void SetAllResources(int32_t amount) {
    for (auto& r : playerResources) r = amount;
}

void ClearReadyFlags() {
    for (auto& r : playerReady) r = NOT_READY;
}

void ClearDefeatFlags() {
    for (auto& d : playerDefeated) d = IN_PLAY;
}

void InitGlobals() {
    running = 1;
    maxUnitIndex = -1;
}

void ResetWorld() {
    LockGuard guard(worldLock);
    const int sizeX = mapSizeX, sizeY = mapSizeY;
    for (int x = 0; x < sizeX; ++x)
        for (int y = 0; y < sizeY; ++y) cells[x][y].occupant = NO_UNIT;
    const int last = maxUnitIndex;
    for (int i = 0; i <= last; ++i) units[i].unitType = 0;
    maxUnitIndex = 0;
    worldGeneration += 1;
    gridVersion += 1;
}

void SetMapName(const char* name) {
    LockGuard guard(worldLock);
    std::strncpy(mapName, name, MAP_NAME_SIZE - 1);
    mapName[MAP_NAME_SIZE - 1] = '\0';
}

void CopyMapName(char out[MAP_NAME_SIZE]) {
    LockGuard guard(worldLock);
    std::memcpy(out, mapName, MAP_NAME_SIZE);
    out[MAP_NAME_SIZE - 1] = '\0';
}
