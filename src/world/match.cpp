#include "world/match.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "world/locks.h"

void* Match::operator new(size_t size) {
    void* p = std::calloc(1, size);
    if (!p) throw std::bad_alloc();
    return p;
}

void Match::operator delete(void* p) { std::free(p); }

Match::Match() {
    for (auto& u : units) u.owner = NEVER_USED_OWNER;
    for (auto& seat : seats) {
        seat.state = SLOT_FREE;
        std::strcpy(seat.name, " ");
        seat.tcpSocket = NO_SOCKET;
        seat.peer = SocketAddress{};
        seat.udpAddress = SocketAddress{};
    }
    mapName[0] = '\0';
}

Match::~Match() = default;

void Match::SetAllResources(int32_t amount) {
    for (auto& seat : seats) seat.resources = amount;
}

void Match::ClearReadyFlags() {
    for (auto& seat : seats) seat.ready = NOT_READY;
}

void Match::ClearDefeatFlags() {
    for (auto& seat : seats) seat.defeated = IN_PLAY;
}

void Match::ResetWorld() {
    EmptyWorldLocked();
    events.WorldEmptied();
}

void Match::EmptyWorldLocked() {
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

void Match::SetMapName(const char* name) {
    LockGuard guard(worldLock);
    std::strncpy(mapName, name, MAP_NAME_SIZE - 1);
    mapName[MAP_NAME_SIZE - 1] = '\0';
}

void Match::CopyMapName(char out[MAP_NAME_SIZE]) {
    LockGuard guard(worldLock);
    std::memcpy(out, mapName, MAP_NAME_SIZE);
    out[MAP_NAME_SIZE - 1] = '\0';
}
