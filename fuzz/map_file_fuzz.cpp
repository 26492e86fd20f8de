// A map file as the server loads it, at start-up or from the console: a
// refused file leaves the loaded map as it was, an accepted one lies inside
// the limits of the grid and the start-position table. The first input byte
// marks some slots used, for the rule that every used slot needs a start.

#include "data/map_file.h"
#include "fuzz_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Match match{};
    fuzz::InitProcess();
    if (size < 1) return 0;
    fuzz::ResetState(match);
    const uint8_t used = data[0];
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) match.seats[slot].state = (used >> slot) & 1 ? 0 : -1;
    fuzz::WriteFile("maps/fuzzed.dat", data + 1, size - 1);
    const int result = LoadMap(match, "fuzzed", true);
    if (result != 0) {
        fuzz::Require(match.mapSizeX == fuzz::MAP_SIZE && match.mapSizeY == fuzz::MAP_SIZE &&
                          match.startPositionCount == MAX_PLAYERS,
                      "a refused map changed the world");
    } else {
        fuzz::Require(match.mapSizeX >= 1 && match.mapSizeX <= MAP_MAX && match.mapSizeY >= 1 &&
                          match.mapSizeY <= MAP_MAX,
                      "map size outside 1..1000");
        fuzz::Require(match.startPositionCount >= 0 && match.startPositionCount <= MAX_START_POSITIONS,
                      "start position count outside 0..26");
        for (int i = 0; i < match.startPositionCount; ++i) {
            const CellPos start = match.startPositions[i];
            fuzz::Require(match.OnMap(start.x, start.y), "start position off the map");
        }
        for (int slot = match.startPositionCount; slot < MAX_PLAYERS; ++slot)
            fuzz::Require(match.seats[slot].state < SLOT_USED, "a used slot has no start position");
    }
    for (auto& seat : match.seats) seat.state = SLOT_FREE;
    fuzz::CheckWorld(match, result == 0);
    return 0;
}
