// A unit type file: an accepted one fills at most 99 types with values
// that a build can pay for and a spawn can copy without overflow; a refused
// one leaves the table as it was.

#include <cstring>

#include "data/config_files.h"
#include "fuzz_world.h"
#include "rules/units.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Match match{};
    static UnitType previous[MAX_UNIT_TYPES];
    fuzz::InitProcess();
    fuzz::ResetState(match);
    std::memcpy(previous, match.unitTypes, sizeof previous);
    fuzz::WriteFile("cfg/units.dat", data, size);
    if (LoadUnitTypes(match, "cfg/units.dat") != 0) {
        fuzz::Require(
            match.unitTypeCount == 2 && std::memcmp(previous, match.unitTypes, sizeof previous) == 0,
            "a refused file changed the type table");
        return 0;
    }
    fuzz::Require(match.unitTypeCount >= 0 && match.unitTypeCount < MAX_UNIT_TYPES,
                  "type count outside 0..99");
    // Every type can be built while the match runs, from any balance.
    match.gameState = GAME_RUNNING;
    static const int32_t BALANCES[] = {0, 1, 500, INT32_MAX};
    for (int type = 1; type <= match.unitTypeCount; ++type) {
        match.seats[0].resources = BALANCES[type % 4];
        const int unit = CreateUnit(match, CellPos{type % fuzz::MAP_SIZE, 23}, type, 0);
        fuzz::Require(unit != NO_UNIT, "a loaded type cannot be built");
        match.units[unit].unitType = 0;
        match.cells[type % fuzz::MAP_SIZE][23].occupant = NO_UNIT;
    }
    fuzz::CheckWorld(match);
    return 0;
}
