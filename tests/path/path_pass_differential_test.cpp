// The path-request pass against the plain pass on random worlds: after every
// pass every unit's fields are identical, over runs of passes with the world
// changed between them (units moved, stopped and started, new orders and
// targets, walls opened and closed) or left as it was. The maps are small enough that every
// failed search is one the service can show again without a search, so its
// kept failures never lag behind the world.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "path/path_pass_oracle.h"
#include "path/path_search.h"
#include "path/path_thread.h"
#include "path/path_world.h"
#include "path/world_copy.h"
#include "support/random_draws.h"
#include "support/world_fixture.h"

namespace {

#ifdef RTS_SANITIZED
constexpr int WORLDS = 60;
#else
constexpr int WORLDS = 300;
#endif
constexpr int PASSES = 6;

using path_test::ExpectSameUnits;
using path_test::Restore;
using path_test::Save;
using path_test::WorldCopy;

// Units of every moveState on a map of walls and odd walkable words; some
// follow a target (friend or foe alike), some have a move order.
void BuildWorld(Match& match, Random& random) {
    PathTestMap map;
    map.Resize(Uniform(random, 4, 40), Uniform(random, 4, 40));
    const double wall = Uniform(random, 0, 35) / 100.0;
    const double crowd = Uniform(random, 5, 45) / 100.0;
    for (auto& c : map.cells) {
        if (Chance(random, wall))
            c.walkable = Chance(random, 0.8) ? 0 : 2;
        else if (Chance(random, crowd))
            c.unit = Chance(random, 0.6) ? 0 : Uniform(random, 1, 3);
    }
    LoadPathTestMap(match, map);
    for (int i = 0; i <= match.maxUnitIndex; ++i) {
        Unit& u = match.units[i];
        u.pathStep = 0;
        u.targetX = -1;
        u.targetY = -1;
        for (auto& p : u.path) p = CellPos{-7, -7};
    }
    match.pathDistance = Uniform(random, 0, 3) == 0 ? Uniform(random, 0, 8) : 1000;
}

void ChangeWorld(Match& match, Random& random) {
    const int last = match.maxUnitIndex;
    for (int i = 0; i <= last; ++i) {
        Unit& u = match.units[i];
        if (u.unitType == 0 || !Chance(random, 0.3)) continue;
        switch (Uniform(random, 0, 5)) {
            case 0: {  // steps to a free cell nearby
                const int x = u.posX + Uniform(random, -1, 1), y = u.posY + Uniform(random, -1, 1);
                if (match.OnMap(x, y) && match.cells[x][y].occupant == NO_UNIT &&
                    match.cells[x][y].walkable != 0) {
                    match.cells[u.posX][u.posY].occupant = NO_UNIT;
                    u.posX = x;
                    u.posY = y;
                    match.cells[x][y].occupant = i;
                }
                break;
            }
            case 1: u.moveState = Uniform(random, 0, 3); break;
            case 2:  // a new move order
                u.attackTarget = -1;
                u.targetX = Uniform(random, 0, match.mapSizeX - 1);
                u.targetY = Uniform(random, 0, match.mapSizeY - 1);
                u.moveState = MOVE_WANTS_ROUTE;
                break;
            case 3: u.attackTarget = Uniform(random, 0, last + 1); break;
            case 4: u.attackTarget = -1; break;
            case 5: {  // a wall opens or closes
                const int x = Uniform(random, 0, match.mapSizeX - 1),
                          y = Uniform(random, 0, match.mapSizeY - 1);
                if (match.cells[x][y].occupant == NO_UNIT)
                    match.cells[x][y].walkable = match.cells[x][y].walkable == 1 ? 0 : 1;
                break;
            }
        }
    }
    match.gridVersion += 1;  // as every writer of the grid does after its change
}

class PathPassDifferentialTest : public WorldFixture {};

TEST_F(PathPassDifferentialTest, ServiceLeavesEveryUnitAsThePlainPassDoes) {
    SetPathMessagesQuiet(true);
    Random random(20261222);
    const PathServiceCounts before = GetPathServiceCounts();
    const uint64_t oracleBefore = path_oracle::PassSearches();
    for (int world = 0; world < WORLDS; ++world) {
        BuildWorld(match, random);
        for (int pass = 0; pass < PASSES; ++pass) {
            const std::string where = "world " + std::to_string(world) + " pass " + std::to_string(pass);
            const WorldCopy start = Save(match);
            path_oracle::RunPathPass(match);
            const WorldCopy expected = Save(match);
            Restore(match, start);
            RunPathPass(match);
            ExpectSameUnits(match, expected, where);
            if (HasFatalFailure()) return;
            // Some passes follow one another with nothing changed between
            // them, as passes between two ticks do.
            if (Chance(random, 0.7)) ChangeWorld(match, random);
        }
        RemoveTestUnits(match);
    }
    SetPathMessagesQuiet(false);
    const PathServiceCounts after = GetPathServiceCounts();
    // The worlds exercise both ways past a search, and nothing raced.
    EXPECT_GT(after.sparedSearches - before.sparedSearches, 100u);
    EXPECT_LT(after.searches - before.searches, path_oracle::PassSearches() - oracleBefore);
    EXPECT_EQ(after.droppedPlans, before.droppedPlans);
}

}  // namespace
