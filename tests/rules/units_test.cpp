// Creating, removing, directing and counting units.

#include "rules/units.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "path/path_search.h"
#include "sim/tick.h"
#include "world/clock.h"

#include <set>
#include <thread>
#include <vector>

#include "support/world_fixture.h"

namespace {
// CreateUnit read as an index of the unit table: the new unit's index,
// MAX_UNITS when nothing was created, and 0 (creating nothing) while the
// match is starting, a refusal that reads like index 0.
int IndexCreated(Match& match, CellPos cell, int type, int owner) {
    if (match.gameState == GAME_STARTING) return 0;
    const int index = CreateUnit(match, cell, type, owner);
    return index == NO_UNIT ? MAX_UNITS : index;
}

class UnitsTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        for (auto& seat : match.seats) seat.state = SLOT_FREE;  // no client: KillUnit sends nothing
        DefineUnitType(match, 2, 400, 100, 10, 2, 800, 6, 1, 100);
    }
};

TEST_F(UnitsTest, ANewUnitIsDueAtOnceAtAnyClockReading) {
    for (const uint32_t now : {1000u, 0x7fffffffu, 0x90000000u, 0xffffff00u}) {
        SetTestClock(now);
        const int index = IndexCreated(match, {1, 1}, 2, 0);
        ASSERT_EQ(index, 0);
        EXPECT_TRUE(TimeReached(now, match.units[index].nextActionTime)) << now;    // its turn
        EXPECT_TRUE(TimeAfter(now + 1, match.units[index].nextAttackTime)) << now;  // a strike
        EXPECT_TRUE(TimeAfter(now, match.units[index].nextAttackTime)) << now;
        match.ResetWorld();
    }
}

TEST_F(UnitsTest, SpawnFillsTheLowestFreeRecordFromItsType) {
    const int first = IndexCreated(match, {3, 4}, 2, 5);
    ASSERT_EQ(first, 0);
    const Unit& u = match.units[0];
    EXPECT_EQ(u.unitType, 2);
    EXPECT_EQ(u.owner, 5);
    EXPECT_EQ(u.unitId, 0);
    EXPECT_EQ(u.posX, 3);
    EXPECT_EQ(u.posY, 4);
    EXPECT_EQ(u.moveState, MOVE_IDLE);
    EXPECT_EQ(u.attackTarget, -1);
    EXPECT_EQ(u.targetX, -1);
    EXPECT_EQ(u.pathGoalY, -1);
    EXPECT_EQ(u.blockRetries, 20);
    EXPECT_EQ(u.actionInterval, 400);
    EXPECT_EQ(u.hitPoints, 100);
    EXPECT_EQ(u.attackDamage, 10);
    EXPECT_EQ(u.attackRange, 2);
    EXPECT_EQ(u.attackCooldown, 800);
    EXPECT_EQ(u.sightRange, 6);
    EXPECT_EQ(u.harvester, 1);
    EXPECT_EQ(match.cells[3][4].occupant, 0);
    EXPECT_EQ(IndexCreated(match, {5, 5}, 1, 0), 1);
    EXPECT_EQ(match.maxUnitIndex, 1);
    ExpectWorldConsistent(match);
}

TEST_F(UnitsTest, FullTableRefusesAndAFreedRecordIsTakenAgain) {
    SetMapSize(match, 100, 50);
    for (int i = 0; i < MAX_UNITS; ++i) ASSERT_EQ(IndexCreated(match, {i % 100, i / 100}, 1, 0), i);
    EXPECT_EQ(IndexCreated(match, {0, 0}, 1, 0), MAX_UNITS);
    EXPECT_EQ(CreateUnit(match, {0, 0}, 1, 0), NO_UNIT);
    KillUnit(match, 17);
    EXPECT_EQ(match.units[17].unitType, 0);
    EXPECT_EQ(match.cells[17][0].occupant, NO_UNIT);
    EXPECT_EQ(match.maxUnitIndex, MAX_UNITS - 1);
    EXPECT_EQ(IndexCreated(match, {17, 0}, 1, 1), 17);
    EXPECT_EQ(CountUnitsOfPlayer(match, 1), 1);
    EXPECT_EQ(CountUnitsOfPlayer(match, 0), MAX_UNITS - 1);
}

TEST_F(UnitsTest, StartingPhaseCreatesNothing) {
    ASSERT_EQ(IndexCreated(match, {1, 1}, 1, 0), 0);
    match.gameState = GAME_STARTING;
    EXPECT_EQ(IndexCreated(match, {2, 2}, 2, 3), 0);  // the refusal reads like index 0
    EXPECT_EQ(CreateUnit(match, {2, 2}, 2, 3), NO_UNIT);
    EXPECT_EQ(match.units[0].owner, 0);
    EXPECT_EQ(match.units[1].unitType, 0);
    EXPECT_EQ(match.cells[2][2].occupant, NO_UNIT);
    EXPECT_EQ(match.seats[3].resources, 9999);
}

TEST_F(UnitsTest, MatchSpawnPaysWhenTheBalanceAllows) {
    const struct {
        int state;
        int balance;
        int after;
        int cost = 100;
    } cases[] = {{GAME_LOBBY, 1000, 1000},
                 {GAME_RUNNING, 1000, 900},
                 {GAME_RUNNING, 100, 0},
                 {GAME_RUNNING, 50, 50},
                 // Costs the file reader refuses still never wrap a balance here.
                 {GAME_RUNNING, 1000, 1000, INT32_MIN},
                 {GAME_RUNNING, INT32_MIN, INT32_MIN, INT32_MAX},
                 {GAME_RUNNING, 5, 6, -1}};
    for (const auto& c : cases) {
        EmptyWorld(match);
        DefineUnitType(match, 2, 400, 100, 10, 2, 800, 6, 1, c.cost);
        match.gameState = c.state;
        match.seats[2].resources = c.balance;
        EXPECT_NE(CreateUnit(match, {1, 1}, 2, 2), NO_UNIT);
        EXPECT_EQ(match.seats[2].resources, c.after)
            << "state " << c.state << " balance " << c.balance << " cost " << c.cost;
    }
}

TEST_F(UnitsTest, InvalidTypeOwnerOrCellCreatesNothing) {
    EXPECT_EQ(IndexCreated(match, {1, 1}, 0, 0), MAX_UNITS);
    EXPECT_EQ(IndexCreated(match, {1, 1}, 3, 0), MAX_UNITS);  // beyond unitTypeCount
    EXPECT_EQ(IndexCreated(match, {1, 1}, 1, 8), MAX_UNITS);
    EXPECT_EQ(IndexCreated(match, {-1, 1}, 1, 0), MAX_UNITS);
    EXPECT_EQ(IndexCreated(match, {1, 32}, 1, 0), MAX_UNITS);
    EXPECT_EQ(match.units[0].unitType, 0);
}

TEST_F(UnitsTest, TwoUnitsOnOneCellLeaveTheCellEmptyWhenEitherDies) {
    for (int victim : {0, 1}) {
        EmptyWorld(match);
        ASSERT_EQ(IndexCreated(match, {4, 4}, 1, 0), 0);
        ASSERT_EQ(IndexCreated(match, {4, 4}, 1, 1), 1);
        EXPECT_EQ(match.cells[4][4].occupant, 1);
        KillUnit(match, victim);
        EXPECT_EQ(match.cells[4][4].occupant, NO_UNIT);
    }
}

TEST_F(UnitsTest, SetMoveTargetAcceptsOnlyWalkableCellsOnTheMap) {
    ASSERT_EQ(IndexCreated(match, {1, 1}, 1, 0), 0);
    match.cells[5][5].walkable = 0;
    const struct {
        CellPos target;
        int index;
        int result;
    } refused[] = {{{5, 5}, 0, 0},  {{-1, 2}, 0, 0}, {{32, 2}, 0, 0},
                   {{2, 32}, 0, 0}, {{2, 2}, -1, 0}, {{2, 2}, MAX_UNITS, 0}};
    for (const auto& c : refused) {
        EXPECT_EQ(SetMoveTarget(match, c.target, c.index), c.result);
        EXPECT_EQ(match.units[0].moveState, MOVE_IDLE);
        EXPECT_EQ(match.units[0].targetX, -1);
    }
    EXPECT_EQ(SetMoveTarget(match, {7, 8}, 0), 1);
    EXPECT_EQ(match.units[0].moveState, MOVE_WANTS_ROUTE);
    EXPECT_EQ(match.units[0].targetX, 7);
    EXPECT_EQ(match.units[0].targetY, 8);
}

TEST_F(UnitsTest, CountsLiveUnitsPerPlayerAndNoneAfterReset) {
    IndexCreated(match, {1, 1}, 1, 0);
    IndexCreated(match, {2, 1}, 1, 3);
    IndexCreated(match, {3, 1}, 1, 3);
    KillUnit(match, 1);
    EXPECT_EQ(CountUnitsOfPlayer(match, 0), 1);
    EXPECT_EQ(CountUnitsOfPlayer(match, 3), 1);
    EXPECT_EQ(CountUnitsOfPlayer(match, 4), 0);
    match.ResetWorld();
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) EXPECT_EQ(CountUnitsOfPlayer(match, slot), 0);
}

// A unit already stands on the start cell (4, 4); its neighbour (3, 3) is a
// wall and (3, 4) holds a third unit, so the nearest free cell is (3, 5).
class StartCellTest : public UnitsTest {
protected:
    void SetUp() override {
        UnitsTest::SetUp();
        match.gameState = GAME_RUNNING;
        ASSERT_EQ(IndexCreated(match, start, 1, 0), 0);
        ASSERT_EQ(IndexCreated(match, {3, 4}, 1, 0), 1);
        match.cells[3][3].walkable = 0;
    }
    const CellPos start{4, 4};
};

TEST_F(StartCellTest, AFreeStartCellIsTakenAsItIs) {
    match.ResetWorld();
    match.cells[4][4].walkable = 0;  // only an occupant moves a unit elsewhere
    CellPos placed{-1, -1};
    ASSERT_EQ(CreateUnitNear(match, start, 2, 3, placed), 0);
    EXPECT_EQ(placed, start);
    EXPECT_EQ(match.cells[4][4].occupant, 0);
    EXPECT_EQ(match.seats[3].resources, 9999 - 100);
}

// Each of the two units on the start cell walks off in turn; the cells must
// go on naming both of them.
TEST_F(StartCellTest, ABuildOnAnOccupiedStartCellTakesTheNearestFreeCell) {
    CellPos placed{-1, -1};
    ASSERT_EQ(FindNearestFreeCell(match, start.x, start.y), (CellPos{3, 5}));
    ASSERT_EQ(CreateUnitNear(match, start, 2, 0, placed), 2);
    EXPECT_EQ(placed, (CellPos{3, 5}));
    EXPECT_EQ(CellPos(match.units[2].posX, match.units[2].posY), placed);
    EXPECT_EQ(match.cells[4][4].occupant, 0);
    EXPECT_EQ(match.cells[3][5].occupant, 2);
    ExpectWorldConsistent(match);

    TickState state;
    const struct {
        int walker;
        CellPos to;
    } walks[] = {{0, {5, 4}}, {2, {3, 6}}, {0, {6, 4}}};
    uint32_t now = 1000;
    for (const auto& w : walks) {
        Unit& u = match.units[w.walker];
        u.path[0] = w.to;
        u.pathStep = 0;
        u.targetX = w.to.x;
        u.targetY = w.to.y;
        u.moveState = MOVE_MOVING;
        now += 1000;
        RunTick(match, now, state);
        EXPECT_EQ(CellPos(u.posX, u.posY), w.to) << "unit " << w.walker;
        ExpectWorldConsistent(match);
    }
    EXPECT_EQ(match.cells[4][4].occupant, NO_UNIT);
}

// The search looks at most 50 cells out: a free cell at distance 50 is
// found, one at 51 is not, and then nothing is made and nothing is paid.
TEST_F(StartCellTest, NoFreeCellWithinTheSearchBoundCreatesNothing) {
    const struct {
        int distance;
        bool created;
    } cases[] = {{50, true}, {51, false}};
    for (const auto& c : cases) {
        EmptyWorld(match);
        DefineUnitType(match, 2, 400, 100, 10, 2, 800, 6, 1, 100);
        match.gameState = GAME_RUNNING;
        SetMapSize(match, 120, 120);
        const CellPos middle{60, 60};
        for (int x = 0; x < 120; ++x)
            for (int y = 0; y < 120; ++y) match.cells[x][y].walkable = 0;
        match.cells[middle.x][middle.y].walkable = 1;
        ASSERT_EQ(IndexCreated(match, middle, 2, 0), 0);
        match.cells[middle.x + c.distance][middle.y].walkable = 1;
        match.seats[0].resources = 1000;

        CellPos placed{-1, -1};
        const int unit = CreateUnitNear(match, middle, 2, 0, placed);
        if (c.created) {
            EXPECT_EQ(unit, 1);
            EXPECT_EQ(placed, (CellPos{middle.x + c.distance, middle.y}));
            EXPECT_EQ(match.seats[0].resources, 900);
        } else {
            EXPECT_EQ(unit, NO_UNIT);
            EXPECT_EQ(placed, (CellPos{-1, -1}));
            EXPECT_EQ(match.units[1].unitType, 0);
            EXPECT_EQ(match.maxUnitIndex, 0);
            EXPECT_EQ(match.seats[0].resources, 1000);
        }
        ExpectWorldConsistent(match);
    }
}

// A build on the network thread and the first units on the main thread may
// aim at one occupied start cell together; each must get a cell of its own.
TEST_F(StartCellTest, ConcurrentBuildsNearOneCellNeverShareACell) {
    constexpr int kPerThread = 150;
    std::vector<CellPos> placed[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread([this, t, &placed] {
            for (int i = 0; i < kPerThread; ++i) {
                CellPos cell{-1, -1};
                if (CreateUnitNear(match, start, 1, t, cell) != NO_UNIT) placed[t].push_back(cell);
            }
        });
    for (auto& thread : threads) thread.join();
    std::set<std::pair<int, int>> all;
    for (const auto& list : placed) {
        EXPECT_EQ(list.size(), static_cast<size_t>(kPerThread));
        for (CellPos cell : list) EXPECT_TRUE(all.insert({cell.x, cell.y}).second) << cell.x << "," << cell.y;
    }
    ExpectWorldConsistent(match);
}

// Match start and a build request create units at the same moment.
TEST_F(UnitsTest, ConcurrentSpawnsNeverShareARecord) {
#ifdef RTS_SANITIZED
    constexpr int kPerThread = 300;
#else
    constexpr int kPerThread = 1200;
#endif
    std::vector<int> taken[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread([t, &taken, this] {
            for (int i = 0; i < kPerThread; ++i) taken[t].push_back(IndexCreated(match, {t, i % 32}, 1, t));
        });
    for (auto& thread : threads) thread.join();
    std::set<int> all;
    for (const auto& list : taken)
        for (int index : list) {
            ASSERT_LT(index, MAX_UNITS);
            EXPECT_TRUE(all.insert(index).second) << "record " << index << " taken twice";
        }
    EXPECT_EQ(CountUnitsOfPlayer(match, 0), kPerThread);
    EXPECT_EQ(CountUnitsOfPlayer(match, 1), kPerThread);
    EXPECT_EQ(match.maxUnitIndex, 2 * kPerThread - 1);
}
}  // namespace
