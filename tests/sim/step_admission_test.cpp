// Step admission: the destination and, for a diagonal, the side cells.

#include <vector>

#include "sim/sim_world.h"
#include "sim/step_admission.h"
#include "support/world_fixture.h"

namespace {

using StepAdmission = WorldFixture;

// One step from (x0, y0) to (x1, y1). A cell may be listed under both units and walls: a wall only
// clears walkable, so the unit stays the occupant.
struct StepCase {
    const char* name;
    int x0, y0, x1, y1;
    std::vector<CellPos> units;  // cells holding a unit
    std::vector<CellPos> walls;
    int admitted;
};

TEST_F(StepAdmission, CanEnterCellDecidesByDestinationAndSideCells) {
    const StepCase cases[] = {
        {"free neighbour", 5, 5, 6, 5, {}, {}, 1},
        {"wall", 5, 5, 6, 5, {}, {{6, 5}}, 0},
        {"unit on the destination", 5, 5, 5, 6, {{5, 6}}, {}, 0},
        {"off the map, x", 0, 5, -1, 5, {}, {}, 0},
        {"off the map, y", 5, 9, 5, 10, {}, {}, 0},
        {"off the map, both", 9, 9, 10, 10, {}, {}, 0},
        {"diagonal between two units", 5, 5, 6, 6, {{6, 5}, {5, 6}}, {}, 0},
        {"diagonal past one unit", 5, 5, 6, 6, {{6, 5}}, {}, 1},
        {"diagonal past one unit, other side", 5, 5, 6, 6, {{5, 6}}, {}, 1},
        {"diagonal between two units, one on a wall", 5, 5, 6, 6, {{6, 5}, {5, 6}}, {{5, 6}}, 1},
        {"diagonal between two units, the other on a wall", 5, 5, 6, 6, {{6, 5}, {5, 6}}, {{6, 5}}, 1},
        {"diagonal past walls without units", 5, 5, 6, 6, {}, {{6, 5}, {5, 6}}, 1},
        {"straight step between units", 5, 5, 6, 5, {{5, 4}, {5, 6}, {6, 4}, {6, 6}}, {}, 1},
        {"diagonal onto a wall", 5, 5, 4, 4, {}, {{4, 4}}, 0},
    };
    for (const StepCase& c : cases) {
        SetMapSize(match, 10, 10);
        int index = 0;
        for (const CellPos& p : c.units) PlaceUnit(match, index++, p, 1, 0);
        for (const CellPos& p : c.walls) match.cells[p.x][p.y].walkable = 0;
        EXPECT_EQ(CanEnterCell(match, c.x0, c.y0, c.x1, c.y1), c.admitted) << c.name;
    }
}

TEST_F(StepAdmission, AnyNonZeroWalkableValueCanBeEntered) {
    SetMapSize(match, 10, 10);
    for (int walkable : {1, 2, 7, -1}) {
        match.cells[6][5].walkable = walkable;
        EXPECT_EQ(CanEnterCell(match, 5, 5, 6, 5), 1) << walkable;
    }
}

}  // namespace
