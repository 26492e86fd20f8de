// The path-request pass against the plain pass while real ticks move the
// world between passes: units step, stop, wait, fight and die, and orders
// and targets arrive now and then. The service keeps a follower's route while
// no tick changed a cell its plan read; after every pass every unit's fields
// must be what the plain pass, which plans every follower again, leaves.
// The maps are small, so every failed search is one the service can show
// again without a search and no kept failure waits for its back-off.

#include <gtest/gtest.h>

#include <random>

#include "path/path_pass_oracle.h"
#include "path/path_search.h"
#include "path/path_thread.h"
#include "path/path_world.h"
#include "path/world_copy.h"
#include "rules/units.h"
#include "sim/tick.h"
#include "support/random_draws.h"
#include "support/world_fixture.h"
#include "world/clock.h"

namespace {

#ifdef RTS_SANITIZED
constexpr int WORLDS = 15;
#else
constexpr int WORLDS = 60;
#endif
constexpr int STEPS = 16;

// Two armies on a map of walls; some units follow a friend or a foe, some
// have move orders, the rest stand. Every unit can take turns.
void BuildWorld(Match& match, Random& random, uint32_t now) {
    PathTestMap map;
    map.Resize(Uniform(random, 6, 30), Uniform(random, 6, 30));
    const double wall = Uniform(random, 0, 30) / 100.0;
    const double crowd = Uniform(random, 5, 30) / 100.0;
    for (auto& c : map.cells) {
        if (Chance(random, wall))
            c.walkable = 0;
        else if (Chance(random, crowd))
            c.unit = MOVE_IDLE;
    }
    LoadPathTestMap(match, map);
    const int last = match.maxUnitIndex;
    for (int i = 0; i <= last; ++i) {
        Unit& u = match.units[i];
        u.owner = Uniform(random, 0, 1);
        u.pathStep = 0;
        u.targetX = u.posX;
        u.targetY = u.posY;
        for (auto& p : u.path) p = CellPos{-7, -7};
        u.hitPoints = Uniform(random, 1, 8);
        u.attackDamage = Uniform(random, 0, 2);
        u.attackRange = 1;
        u.attackCooldown = 200;
        u.nextAttackTime = now;
        u.sightRange = Uniform(random, 0, 5);
        u.harvester = Chance(random, 0.2) ? 1 : 0;
        u.actionInterval = 100 * Uniform(random, 1, 3);
        u.nextActionTime = now + 100 * Uniform(random, 0, 2);
        u.blockRetries = BLOCK_RETRIES;
        if (Chance(random, 0.3))
            u.attackTarget = Uniform(random, 0, last);
        else if (Chance(random, 0.4))
            SetMoveTarget(
                match,
                CellPos{Uniform(random, 0, match.mapSizeX - 1), Uniform(random, 0, match.mapSizeY - 1)}, i);
    }
    match.pathDistance = 1000;
}

// What players do between ticks now and then: a new order or a new target.
void GiveOrders(Match& match, Random& random) {
    const int last = match.maxUnitIndex;
    for (int i = 0; i <= last; ++i) {
        if (match.units[i].unitType == 0 || !Chance(random, 0.1)) continue;
        if (Chance(random, 0.5)) {
            match.units[i].attackTarget = -1;
            SetMoveTarget(
                match,
                CellPos{Uniform(random, 0, match.mapSizeX - 1), Uniform(random, 0, match.mapSizeY - 1)}, i);
        } else {
            match.units[i].attackTarget = Uniform(random, 0, last);
        }
    }
}

class PathTickDifferentialTest : public WorldFixture {};

TEST_F(PathTickDifferentialTest, ServiceLeavesEveryUnitAsThePlainPassDoesWhileTicksRun) {
    SetPathMessagesQuiet(true);
    Random random(20261223);
    const PathServiceCounts before = GetPathServiceCounts();
    for (int world = 0; world < WORLDS; ++world) {
        uint32_t now = NowMs();
        BuildWorld(match, random, now);
        TickState tick;
        for (int step = 0; step < STEPS; ++step) {
            const std::string where = "world " + std::to_string(world) + " step " + std::to_string(step);
            // Several passes may run between two ticks, as they do in the server.
            if (Chance(random, 0.6)) {
                now += 100;
                SetTestClock(now);
                RunTick(match, now, tick);
            }
            if (Chance(random, 0.2)) GiveOrders(match, random);
            const path_test::WorldCopy start = path_test::Save(match);
            path_oracle::RunPathPass(match);
            const path_test::WorldCopy expected = path_test::Save(match);
            path_test::Restore(match, start);
            RunPathPass(match);
            path_test::ExpectSameUnits(match, expected, where);
            if (HasFatalFailure()) return;
        }
        RemoveTestUnits(match);
    }
    SetPathMessagesQuiet(false);
    const PathServiceCounts after = GetPathServiceCounts();
    // Routes were kept across ticks, not only between them.
    EXPECT_GT(after.repeatsSpared - before.repeatsSpared, 100u);
    EXPECT_EQ(after.droppedPlans, before.droppedPlans);
}

}  // namespace
