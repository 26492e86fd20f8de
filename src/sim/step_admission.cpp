#include "sim/step_admission.h"

#include "world/match.h"

int CanEnterCell(Match& match, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!match.OnMap(x1, y1)) return 0;
    const MapCell& destination = match.cells[x1][y1];
    if (destination.occupant != NO_UNIT) return 0;
    if (destination.walkable == 0) return 0;
    // The side cells lie on the map whenever the unit does; a unit left off
    // the map by a map load finds no unit on a side cell off the map.
    const bool sideA = match.OnMap(x1, y0), sideB = match.OnMap(x0, y1);
    if (!sideA || match.cells[x1][y0].occupant == NO_UNIT) return 1;
    if (!sideB || match.cells[x0][y1].occupant == NO_UNIT) return 1;
    if (match.cells[x1][y0].walkable == 0) return 1;
    if (match.cells[x0][y1].walkable == 0) return 1;
    return 0;
}
