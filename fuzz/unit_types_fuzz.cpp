// A unit type file: an accepted one fills at most 99 types with values
// that a build can pay for and a spawn can copy without overflow; a refused
// one leaves the table as it was.

#include <cstring>

#include "data/config_files.h"
#include "fuzz_world.h"
#include "rules/units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ServerContext context{};
    static UnitType previous[MAX_UNIT_TYPES];
    fuzz::InitProcess();
    fuzz::ResetState(context);
    std::memcpy(previous, unitTypes, sizeof previous);
    fuzz::WriteFile("cfg/units.dat", data, size);
    if (LoadUnitTypes("cfg/units.dat") != 0) {
        fuzz::Require(unitTypeCount == 2 && std::memcmp(previous, unitTypes, sizeof previous) == 0,
                      "a refused file changed the type table");
        return 0;
    }
    fuzz::Require(unitTypeCount >= 0 && unitTypeCount < MAX_UNIT_TYPES, "type count outside 0..99");
    // Every type can be built while the match runs, from any balance.
    gameState = GAME_RUNNING;
    static const int32_t BALANCES[] = {0, 1, 500, INT32_MAX};
    for (int type = 1; type <= unitTypeCount; ++type) {
        playerResources[0] = BALANCES[type % 4];
        const int unit = CreateUnit(CellPos{type % fuzz::MAP_SIZE, 23}, type, 0);
        fuzz::Require(unit != NO_UNIT, "a loaded type cannot be built");
        units[unit].unitType = 0;
        cells[type % fuzz::MAP_SIZE][23].occupant = NO_UNIT;
    }
    fuzz::CheckWorld();
    return 0;
}
