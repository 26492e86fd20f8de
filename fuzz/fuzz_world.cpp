#include "fuzz_world.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/map_image.h"
#include "net/clients.h"
#include "net/send.h"
#include "rules/units.h"
#include "support/unit_types.h"
#include "world/clock.h"

namespace fuzz {

namespace {
// mkdtemp overwrites the X's in place, so this must be a writable array; the cleanup then reads
// the final name from it.
char workingDir[] = "/tmp/rts-fuzz-XXXXXX";

// The files the targets write, removed with the directory at exit.
void RemoveWorkingDir() {
    // Files go first because rmdir removes only empty directories; a target that writes a new file
    // must add its name here.
    for (const char* file :
         {"maps/arena.dat", "maps/duel.dat", "maps/fuzzed.dat", "cfg/units.dat", "cfg/settings.cfg"})
        std::remove(file);
    ::rmdir("maps");
    ::rmdir("cfg");
    ::rmdir(workingDir);
}
}  // namespace

void InitProcess() {
    static bool done = false;
    if (done) return;
    done = true;
    Require(::mkdtemp(workingDir) != nullptr && ::chdir(workingDir) == 0, "no working directory");
    std::atexit(RemoveWorkingDir);
    ::mkdir("maps", 0755);
    ::mkdir("cfg", 0755);
    const std::string arena = EncodeOpenMap(MAP_SIZE, MAP_SIZE, 8);
    const std::string duel = EncodeOpenMap(MAP_SIZE, 10, 2);
    WriteFile("maps/arena.dat", reinterpret_cast<const uint8_t*>(arena.data()), arena.size());
    WriteFile("maps/duel.dat", reinterpret_cast<const uint8_t*>(duel.data()), duel.size());
    // Failed checks still show, as Require writes to stderr.
    if (!std::freopen("/dev/null", "w", stdout)) Require(false, "no /dev/null");
}

void ResetState(Match& match) {
    SetTestClock(1000);
    running = 1;
    match.ResetWorld();
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        match.seats[slot].state = SLOT_FREE;
        std::strcpy(match.seats[slot].name, " ");
        match.seats[slot].tcpSocket = NO_SOCKET;
        match.seats[slot].udpEnabled = 0;
    }
    match.clientCount = 0;
    match.mapSizeX = MAP_SIZE;
    match.mapSizeY = MAP_SIZE;
    for (int x = 0; x < MAP_SIZE; ++x)
        for (int y = 0; y < MAP_SIZE; ++y) {
            MapCell& c = match.cells[x][y];
            c.terrain = 0;
            c.walkable = (x == 20 && y > 2 && y < 20) ? 0 : 1;  // a wall across the middle
            c.cellKind = (x < 3 && y < 3) ? 4 : 0;              // a resource field
            c.occupant = NO_UNIT;
        }
    match.startPositionCount = MAX_PLAYERS;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) match.startPositions[slot] = CellPos{2 + 2 * slot, 22};
    match.unitTypeCount = 0;
    DefineUnitType(match, 1, 300, 50, 5, 1, 500, 5, 1, 50);
    DefineUnitType(match, 2, 200, 80, 10, 3, 800, 6, 0, 100);
    match.SetAllResources(500);
    match.ClearReadyFlags();
    match.ClearDefeatFlags();
    match.gameState = GAME_LOBBY;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        for (int i = 0; i < UNITS_PER_PLAYER; ++i)
            CreateUnit(match, CellPos{1 + 2 * slot + (i % 2), 4 + 3 * i}, 1 + i % 2, slot);
}

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    // abort skips the atexit handler, so the working directory and its files survive a failed
    // check.
    std::abort();
}

void CheckWorld(Match& match, bool mapReplaced) {
    const int last = match.maxUnitIndex;
    Require(last >= 0 && last < MAX_UNITS, "maxUnitIndex outside the table");
    for (int i = 0; i <= last; ++i) {
        const Unit& u = match.units[i];
        Require(u.attackTarget >= -1 && u.attackTarget < MAX_UNITS, "attack target outside -1..4999");
        if (u.unitType == 0) continue;
        Require(mapReplaced || match.OnMap(u.posX, u.posY), "live unit off the map");
        if (u.moveState == MOVE_WANTS_ROUTE)
            Require(match.OnMap(u.targetX, u.targetY) && match.cells[u.targetX][u.targetY].walkable != 0,
                    "destination off the map or blocked");
    }
    for (int x = 0; x < match.mapSizeX; ++x)
        for (int y = 0; y < match.mapSizeY; ++y) {
            const int o = match.cells[x][y].occupant;
            if (o == NO_UNIT) continue;
            Require(IsUnitIndex(o) && match.units[o].unitType != 0, "cell names a free record");
            Require(match.units[o].posX == x && match.units[o].posY == y,
                    "cell names a unit standing elsewhere");
        }
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        Require(match.seats[slot].resources >= 0, "negative balance");
}

void CheckNoClient(const Match& match) {
    Require(match.clientCount == 0, "a client appeared");
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        Require(match.seats[slot].state < SLOT_USED && match.seats[slot].tcpSocket == NO_SOCKET,
                "a slot became used");
}

void WriteFile(const char* path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path, "wb");
    Require(file != nullptr, "cannot write a file");
    // An empty input still leaves an empty file, and "wb" discards what an earlier input wrote.
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
}

std::string EncodeOpenMap(int sizeX, int sizeY, int starts) {
    MapImage map;
    map.Resize(sizeX, sizeY);
    // Starts fill row by row: at width 24, start 7 is (7, 0) and start 25 would be (1, 1). Both
    // sizes must be positive for the remainders.
    for (int i = 0; i < starts; ++i) map.starts.push_back(MapStart{i % sizeX, (i / sizeX) % sizeY});
    for (size_t k = 0; k < map.cells.size(); ++k) map.cells[k].cellKind = k % 7 == 0 ? MAP_KIND_RESOURCE : 0;
    return EncodeMapFile(map);
}

}  // namespace fuzz
