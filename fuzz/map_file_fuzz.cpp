// A map file as the server loads it, at start-up or from the console: a
// refused file leaves the loaded map as it was, an accepted one lies inside
// the limits of the grid and the start-position table. The first input byte
// marks some slots used, for the rule that every used slot needs a start.

#include "data/map_file.h"
#include "fuzz_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ServerContext context{};
    fuzz::InitProcess();
    if (size < 1) return 0;
    fuzz::ResetState(context);
    const uint8_t used = data[0];
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) context.slotState[slot] = (used >> slot) & 1 ? 0 : -1;
    fuzz::WriteFile("maps/fuzzed.dat", data + 1, size - 1);
    const int result = LoadMap("fuzzed", context.slotState);
    if (result != 0) {
        fuzz::Require(
            mapSizeX == fuzz::MAP_SIZE && mapSizeY == fuzz::MAP_SIZE && startPositionCount == MAX_PLAYERS,
            "a refused map changed the world");
    } else {
        fuzz::Require(mapSizeX >= 1 && mapSizeX <= MAP_MAX && mapSizeY >= 1 && mapSizeY <= MAP_MAX,
                      "map size outside 1..1000");
        fuzz::Require(startPositionCount >= 0 && startPositionCount <= MAX_START_POSITIONS,
                      "start position count outside 0..26");
        for (int i = 0; i < startPositionCount; ++i) {
            const CellPos start = startPositions[i];
            fuzz::Require(OnMap(start.x, start.y), "start position off the map");
        }
        for (int slot = startPositionCount; slot < MAX_PLAYERS; ++slot)
            fuzz::Require(context.slotState[slot] < 0, "a used slot has no start position");
    }
    for (auto& state : context.slotState) state = -1;
    fuzz::CheckWorld(result == 0);
    return 0;
}
