// The path-request service: one pass at a time through RunPathPass, and the
// real thread once.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "path/path_search.h"
#include "path/path_thread.h"
#include "rules/units.h"
#include "support/world_fixture.h"
#include "world/clock.h"
#include "world/locks.h"

namespace {

class PathThreadTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        SetMapSize(match, 40, 30);
    }
    int Spawn(int x, int y) {
        const int index = CreateUnit(match, CellPos{x, y}, 1, 0);
        EXPECT_TRUE(IsUnitIndex(index));
        return index;
    }
    // Writes the grid outside a change period, so it counts up gridVersion,
    // as map loads do.
    void SetWalkable(int x, int y, int walkable) {
        match.cells[x][y].walkable = walkable;
        match.gridVersion += 1;
    }
    void Wall(int x, int y) { SetWalkable(x, y, 0); }
    void Pass() { RunPathPass(match); }
    // The route's last waypoint is the goal, its first step beside the unit.
    static void ExpectRouteTo(const Unit& u, int x, int y) {
        ASSERT_EQ(u.moveState, MOVE_MOVING);
        ASSERT_GE(u.pathStep, 0);
        EXPECT_TRUE(u.path[0] == (CellPos{x, y})) << u.path[0].x << "," << u.path[0].y;
        const CellPos first = u.path[u.pathStep];
        EXPECT_LE(std::abs(first.x - u.posX), 1);
        EXPECT_LE(std::abs(first.y - u.posY), 1);
    }
};

TEST_F(PathThreadTest, TruncatedDistanceIsExactInIntegers) {
    struct Case {
        int dx, dy, distance;
    };
    const Case cases[] = {{0, 0, 0},        {2, 2, 2},   {3, 0, 3},   {0, -3, 3},   {8, 6, 10},
                          {-8, 8, 11},      {10, 0, 10}, {10, 1, 10}, {-10, 5, 11}, {11, 0, 11},
                          {999, 999, 1412}, {1, 1, 1},   {7, 7, 9},   {5, 12, 13},  {4, 12, 12}};
    for (const Case& c : cases) EXPECT_EQ(TruncatedDistance(c.dx, c.dy), c.distance) << c.dx << "," << c.dy;
    for (int dx = 0; dx <= 1000; dx += 7)
        for (int dy = 0; dy <= 1000; dy += 3) {
            const int n = dx * dx + dy * dy, d = TruncatedDistance(dx, dy);
            ASSERT_TRUE(int64_t{d} * d <= n && int64_t{d + 1} * (d + 1) > n) << dx << "," << dy;
        }
}

TEST_F(PathThreadTest, MoveOrdersWithinPathDistanceAreServedAndFartherOnesStayPending) {
    match.pathDistance = 10;
    struct Case {
        int dx, dy;
        bool served;
    };
    const Case cases[] = {{10, 0, true},  {8, 6, true},  {0, -10, true}, {-10, 1, true},
                          {11, 0, false}, {8, 8, false}, {-10, 5, false}};
    for (const Case& c : cases) {
        EmptyWorld(match);
        SetMapSize(match, 40, 30);
        match.pathDistance = 10;
        const int i = Spawn(15, 12);
        Unit& u = match.units[i];
        u.path[0] = CellPos{-4, -4};
        u.pathStep = 55;
        ASSERT_EQ(SetMoveTarget(match, CellPos{15 + c.dx, 12 + c.dy}, i), 1);
        // An order beyond the distance is no work: the thread may sleep.
        EXPECT_EQ(RunPathPass(match), c.served) << c.dx << "," << c.dy;
        if (c.served) {
            ExpectRouteTo(u, 15 + c.dx, 12 + c.dy);
        } else {
            EXPECT_EQ(u.moveState, MOVE_WANTS_ROUTE) << c.dx << "," << c.dy;
            EXPECT_EQ(u.pathStep, 55);
            EXPECT_TRUE(u.path[0] == (CellPos{-4, -4}));
        }
        EXPECT_EQ(u.pathGoalX, -1);  // a move order leaves the path goal alone
    }
}

TEST_F(PathThreadTest, AnOccupiedTargetIsReplacedByTheNearestFreeCell) {
    const int i = Spawn(5, 5);
    Spawn(10, 10);  // stands on the ordered cell
    Spawn(9, 9);    // takes the first cell of the ring
    ASSERT_EQ(SetMoveTarget(match, CellPos{10, 10}, i), 1);
    Pass();
    EXPECT_EQ(match.units[i].targetX, 9);
    EXPECT_EQ(match.units[i].targetY, 10);
    ExpectRouteTo(match.units[i], 9, 10);
}

TEST_F(PathThreadTest, WithPathDistanceZeroOnlyAnOrderToTheOwnCellIsServedAndLeadsBeside) {
    match.pathDistance = 0;
    const int i = Spawn(5, 5);
    const int j = Spawn(20, 20);
    ASSERT_EQ(SetMoveTarget(match, CellPos{5, 5}, i), 1);
    ASSERT_EQ(SetMoveTarget(match, CellPos{20, 21}, j), 1);
    Pass();
    EXPECT_EQ(match.units[i].targetX, 4);
    EXPECT_EQ(match.units[i].targetY, 4);
    ExpectRouteTo(match.units[i], 4, 4);
    EXPECT_EQ(match.units[j].moveState, MOVE_WANTS_ROUTE);
}

TEST_F(PathThreadTest, AnUnreachableTargetEndsTheOrderAndKeepsTheOrderedCell) {
    const int i = Spawn(2, 2);
    for (int x = 19; x <= 21; ++x)
        for (int y = 19; y <= 21; ++y)
            if (x != 20 || y != 20) Wall(x, y);
    match.units[i].pathStep = 9;
    ASSERT_EQ(SetMoveTarget(match, CellPos{20, 20}, i), 1);
    Pass();
    EXPECT_EQ(match.units[i].moveState, MOVE_IDLE);
    EXPECT_EQ(match.units[i].pathStep, 0);
    EXPECT_EQ(match.units[i].targetX, 20);
    EXPECT_EQ(match.units[i].targetY, 20);
}

// Ordered onto its own cell with nothing free around it, the unit's goal is
// its own cell; the search succeeds with no waypoint (pathStep -1). The
// service ends such an order as arrived, so nothing ever reads path[-1].
TEST_F(PathThreadTest, ARouteWithoutWaypointsEndsTheOrderAsArrived) {
    SetMapSize(match, 2, 1);
    match.pathDistance = 0;
    const int i = Spawn(0, 0);
    const int j = Spawn(1, 0);
    match.units[j].moveState = MOVE_MOVING;  // passable for the search, an obstacle for the free-cell choice
    ASSERT_EQ(SetMoveTarget(match, CellPos{0, 0}, i), 1);
    Pass();
    EXPECT_EQ(match.units[i].moveState, MOVE_IDLE);
    EXPECT_EQ(match.units[i].pathStep, 0);
    EXPECT_EQ(match.units[i].targetX, 0);
    EXPECT_EQ(match.units[i].targetY, 0);
}

TEST_F(PathThreadTest, UnitsWithoutOrdersAreLeftAlone) {
    for (int state : {0, 1, 3}) {
        const int i = Spawn(3 + state, 3);
        match.units[i].moveState = state;
        match.units[i].targetX = 30;
        match.units[i].targetY = 20;
        match.units[i].pathStep = 42;
    }
    EXPECT_FALSE(RunPathPass(match)) << "nothing to do: the thread may sleep";
    for (int state : {0, 1, 3}) {
        const Unit& u = match.units[match.cells[3 + state][3].occupant];
        EXPECT_EQ(u.moveState, state);
        EXPECT_EQ(u.pathStep, 42);
    }
}

TEST_F(PathThreadTest, AFollowerPlansToAFreeCellBesideItsTarget) {
    const int target = Spawn(20, 10);
    const int i = Spawn(19, 10);  // distance 1: plans all the same, its path goal is (-1, -1)
    match.units[i].attackTarget = target;
    EXPECT_TRUE(RunPathPass(match)) << "a follower is work in every pass";
    // The nearest free cell to the target: the ring's smallest x, then y.
    EXPECT_EQ(match.units[i].pathGoalX, 19);
    EXPECT_EQ(match.units[i].pathGoalY, 9);
    EXPECT_EQ(match.units[i].targetX, 19);
    EXPECT_EQ(match.units[i].targetY, 9);
    ExpectRouteTo(match.units[i], 19, 9);
}

TEST_F(PathThreadTest, AFollowerWithinTwoCellsOnItsGoalsColumnOrRowPlansNothingFartherAwayEveryPass) {
    const int target = Spawn(20, 10);
    const int i = Spawn(18, 12);  // distance 2 (2.83)
    Unit& u = match.units[i];
    u.attackTarget = target;
    u.pathGoalX = 18;  // same column as its path goal
    u.pathGoalY = 5;
    u.moveState = MOVE_BLOCKED;
    u.pathStep = 7;
    Pass();
    EXPECT_EQ(u.moveState, MOVE_BLOCKED);
    EXPECT_EQ(u.pathStep, 7);
    u.pathGoalX = 2;  // same row instead
    u.pathGoalY = 12;
    Pass();
    EXPECT_EQ(u.moveState, MOVE_BLOCKED);
    u.pathGoalY = 13;  // neither: plans
    Pass();
    ExpectRouteTo(u, 19, 9);

    // At distance 3 it plans on every pass, even standing on its goal's column.
    match.cells[18][12].occupant = NO_UNIT;
    u.posX = 17;
    u.posY = 10;
    match.cells[17][10].occupant = i;
    for (int pass = 0; pass < 2; ++pass) {
        u.moveState = MOVE_IDLE;
        u.pathGoalX = 17;
        Pass();
        ExpectRouteTo(u, 19, 9);
    }
}

TEST_F(PathThreadTest, AGoneTargetIsDroppedAndTheRouteLeftAsItWas) {
    const int target = Spawn(20, 10);
    const int i = Spawn(5, 5);
    Unit& u = match.units[i];
    u.attackTarget = target;
    Pass();
    ASSERT_EQ(u.moveState, MOVE_MOVING);
    const int32_t step = u.pathStep;
    const CellPos goal = u.path[0];
    match.units[target].unitType = 0;  // the target dies
    match.cells[20][10].occupant = NO_UNIT;
    Pass();
    EXPECT_EQ(u.attackTarget, -1);
    EXPECT_EQ(u.moveState, MOVE_MOVING);
    EXPECT_EQ(u.pathStep, step);
    EXPECT_TRUE(u.path[0] == goal);
    EXPECT_EQ(u.pathGoalX, goal.x);
    // A target that is no unit index counts as gone.
    for (int bad : {MAX_UNITS, 70000, -5}) {
        u.attackTarget = bad;
        Pass();
        EXPECT_EQ(u.attackTarget, -1) << bad;
    }
}

// The service counts the nodes its searches expand: a goal beside the unit
// is produced by the first node, the start; one farther off takes more.
TEST_F(PathThreadTest, TheServiceCountsTheNodesItsSearchesExpand) {
    const int i = Spawn(5, 5);
    ASSERT_EQ(SetMoveTarget(match, CellPos{6, 6}, i), 1);
    uint64_t nodes = GetPathServiceCounts().nodesExpanded;
    Pass();
    EXPECT_EQ(GetPathServiceCounts().nodesExpanded - nodes, 1u);
    ASSERT_EQ(SetMoveTarget(match, CellPos{15, 6}, i), 1);
    nodes = GetPathServiceCounts().nodesExpanded;
    Pass();
    EXPECT_GT(GetPathServiceCounts().nodesExpanded - nodes, 10u);
}

TEST_F(PathThreadTest, AFollowerWithoutARouteStopsAndTriesAgainNextPass) {
    const int target = Spawn(20, 10);
    const int i = Spawn(5, 5);
    for (int y = 0; y < 30; ++y) Wall(10, y);
    Unit& u = match.units[i];
    u.attackTarget = target;
    u.moveState = MOVE_MOVING;
    u.pathStep = 3;
    Pass();
    EXPECT_EQ(u.moveState, MOVE_IDLE);
    EXPECT_EQ(u.pathStep, 0);
    EXPECT_EQ(u.attackTarget, target);
    EXPECT_EQ(u.pathGoalX, -1);
    SetWalkable(10, 5, 1);  // a gap opens
    Pass();
    EXPECT_EQ(u.moveState, MOVE_MOVING);
}

TEST_F(PathThreadTest, APassWaitsForTheLockOfTheUnitItServes) {
    const int i = Spawn(5, 5);
    ASSERT_EQ(SetMoveTarget(match, CellPos{9, 9}, i), 1);
    LockGuard held(match.unitLocks[i]);
    std::atomic<bool> passDone{false};
    std::thread pass([&] {
        RunPathPass(match);
        passDone.store(true);
    });
    SleepMs(30);
    EXPECT_FALSE(passDone.load());
    EXPECT_EQ(match.units[i].moveState, MOVE_WANTS_ROUTE);
    held.Release();
    pass.join();
    EXPECT_TRUE(passDone.load());
    ExpectRouteTo(match.units[i], 9, 9);
}

TEST_F(PathThreadTest, TheRunningThreadGivesAMovedUnitItsRoute) {
    const int i = Spawn(3, 3);
    std::thread thread(PathThread, &match);
    ASSERT_EQ(SetMoveTarget(match, CellPos{30, 20}, i), 1);
    int state = 2;
    for (int waited = 0; waited < 3000 && state != 1; waited += 2) {
        SleepMs(2);
        LockGuard guard(match.unitLocks[i]);
        state = match.units[i].moveState;
    }
    running = 0;
    match.WakeIdleLoops();
    thread.join();
    running = 1;
    ExpectRouteTo(match.units[i], 30, 20);
}

}  // namespace
