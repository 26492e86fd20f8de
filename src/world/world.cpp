#include "world/world.h"

#include <cstring>

MapCell cells[MAP_MAX][MAP_MAX];
SharedInt mapSizeX;
SharedInt mapSizeY;
Unit units[MAX_UNITS];
SharedInt maxUnitIndex;
SharedCellPos startPositions[MAX_START_POSITIONS];
SharedInt startPositionCount;

SDL_mutex* unitLocks[MAX_UNITS];
SDL_mutex* worldLock;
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

namespace {
// Holds worldLock for a scope; a no-op before the locks exist (start-up
// and unit tests that never create them).
struct WorldGuard {
    WorldGuard() { if (worldLock) SDL_mutexP(worldLock); }
    ~WorldGuard() { if (worldLock) SDL_mutexV(worldLock); }
};
}  // namespace

void SetAllResources(int32_t amount) {
    for (auto& r : playerResources) r = amount;
}

void ClearReadyFlags() {
    for (auto& r : playerReady) r = -1;
}

void ClearDefeatFlags() {
    for (auto& d : playerDefeated) d = -1;
}

void InitGlobals() {
    running = 1;
    maxUnitIndex = -1;
}

void ResetWorld() {
    WorldGuard guard;
    const int sizeX = mapSizeX, sizeY = mapSizeY;
    for (int x = 0; x < sizeX; ++x)
        for (int y = 0; y < sizeY; ++y) cells[x][y].occupant = NO_UNIT;
    const int last = maxUnitIndex;
    for (int i = 0; i <= last; ++i) units[i].unitType = 0;
    maxUnitIndex = 0;
}

void CreateWorldLocks() {
    if (!worldLock) worldLock = SDL_CreateMutex();
    for (auto& lock : unitLocks)
        if (!lock) lock = SDL_CreateMutex();
}

void SetMapName(const char* name) {
    WorldGuard guard;
    std::strncpy(mapName, name, MAP_NAME_SIZE - 1);
    mapName[MAP_NAME_SIZE - 1] = '\0';
}

void CopyMapName(char out[MAP_NAME_SIZE]) {
    WorldGuard guard;
    std::memcpy(out, mapName, MAP_NAME_SIZE);
    out[MAP_NAME_SIZE - 1] = '\0';
}
