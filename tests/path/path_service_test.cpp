// The service's ways around a stalled world: searches that hold no lock,
// plans dropped when the order changed meanwhile, failures shown without a
// search or kept until something changes, and the overflow line written
// once per second.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "path/path_search.h"
#include "path/path_thread.h"
#include "path/path_thread_internal.h"
#include "path/path_world.h"
#include "path/route_reach.h"
#include "rules/units.h"
#include "sim/tick.h"
#include "support/random_draws.h"
#include "support/world_fixture.h"
#include "world/clock.h"
#include "world/grid_changes.h"
#include "world/locks.h"

namespace {

class PathServiceTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        SetMapSize(match, 40, 30);
    }
    void TearDown() override { SetPathPlanHook(nullptr); }
    int Spawn(int x, int y, int owner = 0) {
        const int index = CreateUnit(match, CellPos{x, y}, 1, owner);
        EXPECT_TRUE(IsUnitIndex(index));
        return index;
    }
    void Pass() { RunPathPass(match); }
    // Searches the plain rules would run that were made: run, or given
    // again from the unit's last one.
    static uint64_t Searches() {
        const PathServiceCounts counts = GetPathServiceCounts();
        return counts.searches + counts.searchesServedAgain;
    }
    static uint64_t Dropped() { return GetPathServiceCounts().droppedPlans; }
    // Idle units on every cell of the square ring of half-size r around
    // (x, y), except `hole`.
    void Ring(int x, int y, int r, CellPos hole) {
        for (int cx = x - r; cx <= x + r; ++cx)
            for (int cy = y - r; cy <= y + r; ++cy)
                if ((cx == x - r || cx == x + r || cy == y - r || cy == y + r) && !(CellPos{cx, cy} == hole))
                    Spawn(cx, cy, 1);
    }
};

// ---- Reach checks --------------------------------------------------------

// On maps too small for the open list to overflow, a check that may meet
// every cell is exact: no route exactly when the search finds none. Goals
// off the map and goals equal to the start included.
TEST_F(PathServiceTest, ReachChecksAgreeWithTheSearchOnSmallMaps) {
    SetPathMessagesQuiet(true);
    Random random(7);
    int noRoute = 0, connected = 0;
    for (int world = 0; world < 400; ++world) {
        PathTestMap map;
        map.Resize(Uniform(random, 2, 24), Uniform(random, 2, 24));
        const int wallShare = Uniform(random, 0, 50), unitShare = Uniform(random, 0, 40);
        for (auto& c : map.cells) {
            if (Uniform(random, 0, 99) < wallShare)
                c.walkable = Uniform(random, 0, 4) == 0 ? 2 : 0;
            else if (Uniform(random, 0, 99) < unitShare)
                c.unit = Uniform(random, 0, 3);
        }
        LoadPathTestMap(match, map);
        for (int query = 0; query < 20; ++query) {
            const int sx = Uniform(random, 0, map.sizeX - 1), sy = Uniform(random, 0, map.sizeY - 1);
            int gx = Uniform(random, -1, map.sizeX), gy = Uniform(random, 0, map.sizeY - 1);
            if (query == 0) gx = sx, gy = sy;
            CellPos path[MAX_PATH];
            int32_t step = 0;
            const bool found = FindPath(match, sx, sy, gx, gy, path, step) == 1;
            const Reach fromGoal = ReachFromGoal(match, sx, sy, gx, gy, 1 << 14);
            const Reach fromStart = ReachFromStart(match, sx, sy, gx, gy, 1 << 14);
            const std::string where = "world " + std::to_string(world) + " query " + std::to_string(query);
            ASSERT_NE(fromGoal, Reach::kUnknown) << where;
            ASSERT_EQ(fromGoal == Reach::kNoRoute, !found) << where << " from the goal";
            ASSERT_EQ(fromStart == Reach::kNoRoute, !found) << where << " from the start";
            (found ? connected : noRoute) += 1;
            // With a small limit a check may give up, never claim wrongly.
            if (ReachFromGoal(match, sx, sy, gx, gy, 6) == Reach::kNoRoute) {
                ASSERT_FALSE(found) << where;
            }
            if (ReachFromStart(match, sx, sy, gx, gy, 6) == Reach::kNoRoute) {
                ASSERT_FALSE(found) << where;
            }
        }
    }
    SetPathMessagesQuiet(false);
    EXPECT_GT(noRoute, 500);
    EXPECT_GT(connected, 500);
}

// ---- Searches without the lock ------------------------------------------

std::atomic<int> hookUnit{-1};
std::atomic<bool> lockTakenDuringPlan{false};
std::thread lockTaker;

// From another thread, takes the unit's lock while the plan is out.
void TakeLockFromAnotherThread(Match& match, int unit) {
    hookUnit = unit;
    lockTaker = std::thread([&match] {
        LockGuard guard(match.unitLocks[hookUnit.load()]);
        lockTakenDuringPlan = true;
    });
    // Waits with a deadline, so a lock held through the search fails the
    // test instead of hanging it (the thread is joined after the pass).
    for (int waited = 0; waited < 5000 && !lockTakenDuringPlan; waited += 1) SleepMs(1);
}

TEST_F(PathServiceTest, NoLockIsHeldWhileAUnitsRouteIsPlanned) {
    const int i = Spawn(5, 5);
    ASSERT_EQ(SetMoveTarget(match, CellPos{30, 20}, i), 1);
    lockTakenDuringPlan = false;
    SetPathPlanHook(TakeLockFromAnotherThread);
    Pass();
    EXPECT_TRUE(lockTakenDuringPlan);
    lockTaker.join();
    EXPECT_EQ(match.units[i].moveState, MOVE_MOVING);
    EXPECT_TRUE(match.units[i].path[0] == (CellPos{30, 20}));
}

// What another thread may do to a unit while its plan is out. The change
// stays, the plan's outcome is not written, and the next pass serves the
// unit from its new state.
struct Interference {
    const char* name;
    void (*change)(Match& match, int unit);
};

void TickSteps(Match& match, int unit) {  // the tick moves the follower along its old route
    TickState state;
    match.units[unit].nextActionTime = NowMs();
    RunTick(match, NowMs(), state);
}
void NewOrder(Match& match, int unit) {
    match.units[unit].attackTarget = -1;
    SetMoveTarget(match, CellPos{2, 25}, unit);
}
void TargetDropped(Match& match, int unit) {
    match.units[unit].attackTarget = -1;
    match.units[unit].moveState = MOVE_IDLE;
}
void TargetChanged(Match& match, int unit) {
    match.units[unit].attackTarget = match.cells[36][3].occupant.get();
}

int changedUnit = -1;
void (*changeOnce)(Match&, int) = nullptr;
void ChangeOnce(Match& match, int unit) {
    if (unit != changedUnit || !changeOnce) return;
    auto change = changeOnce;
    changeOnce = nullptr;
    change(match, unit);
}

TEST_F(PathServiceTest, AnOrderChangedWhileItsRouteIsPlannedKeepsTheChange) {
    const Interference cases[] = {{"tick step", TickSteps},
                                  {"new move order", NewOrder},
                                  {"target dropped", TargetDropped},
                                  {"other target", TargetChanged}};
    for (const Interference& c : cases) {
        EmptyWorld(match);
        SetMapSize(match, 40, 30);
        // Friends: the tick neither strikes nor drops a friendly target.
        const int target = Spawn(30, 10);
        Spawn(36, 3);
        const int i = Spawn(5, 10);
        Unit& u = match.units[i];
        u.attackTarget = target;
        Pass();  // a route towards the target
        ASSERT_EQ(u.moveState, MOVE_MOVING) << c.name;
        match.cells[30][10].occupant = NO_UNIT;  // the target moves on: re-planned every pass
        match.units[target].posY = 12;
        match.cells[30][12].occupant = target;

        changedUnit = i;
        changeOnce = c.change;
        SetPathPlanHook(ChangeOnce);
        const uint64_t dropped = Dropped();
        const int32_t x = u.posX, moveState = u.moveState, attackTarget = u.attackTarget;
        const CellPos goal = u.path[0];
        Pass();
        EXPECT_EQ(Dropped(), dropped + 1) << c.name;
        // The change is there and nothing of the plan was written over it.
        if (c.change == TickSteps) {
            EXPECT_EQ(u.posX, x + 1) << c.name;
            EXPECT_EQ(moveState, u.moveState) << c.name;
            EXPECT_TRUE(u.path[0] == goal) << c.name;  // still the old route
        } else if (c.change == NewOrder) {
            EXPECT_EQ(u.moveState, MOVE_WANTS_ROUTE) << c.name;
        } else if (c.change == TargetDropped) {
            EXPECT_EQ(u.moveState, MOVE_IDLE) << c.name;
            EXPECT_EQ(u.attackTarget, -1) << c.name;
        } else {
            EXPECT_NE(u.attackTarget, attackTarget) << c.name;
        }
        EXPECT_TRUE(u.path[0] == goal) << c.name;
        // Served from the new state in the next pass.
        SetPathPlanHook(nullptr);
        Pass();
        if (c.change == TargetDropped) {
            EXPECT_EQ(u.moveState, MOVE_IDLE) << c.name;
        } else {
            ASSERT_EQ(u.moveState, MOVE_MOVING) << c.name;
            const CellPos first = u.path[u.pathStep];
            EXPECT_LE(std::abs(first.x - u.posX), 1) << c.name;
            if (c.change == NewOrder) {
                EXPECT_TRUE(u.path[0] == (CellPos{2, 25})) << c.name;
            }
        }
        ExpectWorldConsistent(match);
    }
}

// ---- Failures that are not repeated -------------------------------------

// Idle units stand on every cell around the target and around the first
// free cell beside it: the follower's goal is enclosed, as in a crowd.
TEST_F(PathServiceTest, AnEnclosedGoalFailsWithoutASearchUntilItOpens) {
    const int target = Spawn(20, 15, 1);
    for (int r = 1; r <= 3; ++r) Ring(20, 15, r, CellPos{18, 13});
    ASSERT_TRUE(FindNearestFreeCell(match, 20, 15) == (CellPos{18, 13}));
    const int follower = Spawn(5, 5);
    const int mover = Spawn(5, 25);
    match.units[follower].attackTarget = target;
    match.units[follower].moveState = MOVE_MOVING;
    match.units[follower].pathStep = 4;
    ASSERT_EQ(SetMoveTarget(match, CellPos{18, 13}, mover), 1);

    const PathServiceCounts before = GetPathServiceCounts();
    for (int pass = 0; pass < 5; ++pass) Pass();
    const PathServiceCounts after = GetPathServiceCounts();
    EXPECT_EQ(after.searches, before.searches);
    EXPECT_EQ(after.sparedSearches - before.sparedSearches, 6u);  // the order once, the follower every pass
    for (int i : {follower, mover}) {                             // as a failed search leaves them
        EXPECT_EQ(match.units[i].moveState, MOVE_IDLE) << i;
        EXPECT_EQ(match.units[i].pathStep, 0) << i;
    }
    EXPECT_EQ(match.units[follower].pathGoalX, -1);
    EXPECT_EQ(match.units[mover].targetX, 18);

    // A unit beside the goal starts moving, so its cell can be crossed (a
    // change marked as the world's writers mark it).
    match.gridChanges.Open();
    match.gridChanges.MarkPassChange(17, 13);
    match.units[match.cells[17][13].occupant].moveState = MOVE_MOVING;
    match.gridChanges.Close();
    Pass();
    EXPECT_EQ(Searches(), after.searches + 1);
    ASSERT_EQ(match.units[follower].moveState, MOVE_MOVING);
    EXPECT_TRUE(match.units[follower].path[0] == (CellPos{18, 13}));
    EXPECT_EQ(match.units[follower].pathGoalX, 18);
    EXPECT_EQ(match.units[mover].moveState, MOVE_IDLE);  // a failed order is not retried
}

// A wall splits the map into halves too large to show the failure without
// a search: while the rest of the world goes on, the follower is searched
// again when its target's cell or the goal changes, when the world is reset,
// or when the back-off has passed (500 ms, then doubling).
TEST_F(PathServiceTest, ALargeFailureIsSearchedAgainOnlyOnAChangeOrAfterItsBackOff) {
    SetMapSize(match, 200, 100);
    for (int y = 0; y < 100; ++y) match.cells[100][y].walkable = 0;
    int target = Spawn(150, 50, 1);
    int follower = Spawn(10, 50);
    match.units[follower].attackTarget = target;
    uint64_t searches = Searches();
    // Other units move between passes elsewhere on the map, as ticks do.
    auto Pass = [&]() {
        match.gridVersion += 1;
        RunPathPass(match);
    };
    auto expectSearches = [&](uint64_t more, const char* when) {
        EXPECT_EQ(Searches() - searches, more) << when;
        searches = Searches();
        EXPECT_EQ(match.units[follower].moveState, MOVE_IDLE) << when;
    };
    Pass();
    expectSearches(1, "first pass");
    Pass();
    SetTestClock(1499);
    Pass();
    expectSearches(0, "within the first back-off");
    SetTestClock(1500);
    Pass();
    Pass();
    expectSearches(1, "after 500 ms");
    SetTestClock(2499);
    Pass();
    expectSearches(0, "within the doubled back-off");
    SetTestClock(2500);
    Pass();
    expectSearches(1, "after 1000 ms more");

    match.cells[150][50].occupant = NO_UNIT;  // the target steps
    match.units[target].posY = 51;
    match.cells[150][51].occupant = target;
    Pass();
    expectSearches(1, "target moved");
    Pass();
    expectSearches(0, "target stands");

    match.ResetWorld();  // the same units again at once, before any pass sees the reset
    target = Spawn(150, 51, 1);
    follower = Spawn(10, 50);
    match.units[follower].attackTarget = target;
    Pass();
    expectSearches(1, "after a reset");

    match.cells[100][70].walkable = 1;  // a gap: found once the back-off passes
    SetTestClock(3000);
    Pass();
    EXPECT_EQ(match.units[follower].moveState, MOVE_MOVING);
}

// Between two ticks nothing a plan reads changes, so a pass would only
// repeat the last one. A follower is planned again once its own fields, its
// target's cell or a cell its plan read changed: writers mark the cells
// they change (a reset or a map load counts up gridVersion).
void Tick(Match& match) {
    TickState state;
    RunTick(match, NowMs(), state);
}

// The unit standing beside the follower's route steps one cell.
void TickWithAStepBesideTheRoute(Match& match) {
    Unit& u = match.units[match.cells[7][14].occupant];
    u.path[0] = CellPos{7, 15};
    u.pathStep = 0;
    u.targetX = 7;
    u.targetY = 15;
    u.moveState = MOVE_MOVING;
    u.nextActionTime = NowMs();
    Tick(match);
    ASSERT_EQ(match.cells[7][15].occupant.get(), &u - match.units);
}

// A unit set walking towards `goal` through `via`, its first step still to
// come; it keeps moving after that step.
void SetWalking(Match& match, int unit, CellPos via, CellPos goal) {
    Unit& u = match.units[unit];
    u.path[0] = goal;
    u.path[1] = via;
    u.pathStep = 1;
    u.targetX = goal.x;
    u.targetY = goal.y;
    u.moveState = MOVE_MOVING;
    u.nextActionTime = NowMs() + 100000;
}

// The walking unit at `from` takes its first step, to `to`.
void TickWithAWalkingStep(Match& match, CellPos from, CellPos to) {
    Unit& u = match.units[match.cells[from.x][from.y].occupant];
    u.nextActionTime = NowMs();
    Tick(match);
    ASSERT_EQ(match.cells[to.x][to.y].occupant.get(), &u - match.units);
    ASSERT_EQ(u.moveState, MOVE_MOVING);
    u.nextActionTime = NowMs() + 100000;
}

TEST_F(PathServiceTest, AFollowerIsPlannedAgainOnlyWhenWhatItsPlanReadsHasChanged) {
    struct Writer {
        const char* name;
        void (*write)(Match& match);
    };
    const Writer writers[] = {
        {"a tick with a step beside the route", TickWithAStepBesideTheRoute},
        {"an order to the unit beside the route",
         [](Match& match) {
             SetMoveTarget(match, CellPos{3, 3}, match.cells[7][14].occupant.get());
         }},
        {"a new unit beside the route",
         [](Match& match) {
             CreateUnit(match, CellPos{9, 12}, 1, 0);
         }},
        {"a moving unit's step beside the target, where the goal is chosen",
         [](Match& match) {
             TickWithAWalkingStep(match, CellPos{22, 12}, CellPos{21, 11});
         }},
        {"a map change",
         [](Match& match) {
             match.cells[12][12].walkable = 0;
             match.gridVersion += 1;
         }},
    };
    for (const Writer& w : writers) {
        EmptyWorld(match);
        SetMapSize(match, 40, 30);
        const int target = Spawn(20, 10);  // a friend, so the tick leaves the target alone
        Spawn(30, 25);
        Spawn(7, 14);
        const int i = Spawn(5, 12);
        SetWalking(match, Spawn(6, 10), CellPos{6, 9}, CellPos{6, 8});       // across the route
        SetWalking(match, Spawn(22, 12), CellPos{21, 11}, CellPos{21, 10});  // to beside the target
        match.units[i].attackTarget = target;
        match.pathDistance = 5;  // the order to the other unit stays pending: no search of its own
        Pass();
        ASSERT_EQ(match.units[i].moveState, MOVE_MOVING) << w.name;
        Pass();  // planned once more: its own start to move changed the grid
        for (int unit : {target, i}) match.units[unit].nextActionTime = NowMs() + 100000;  // no turns
        const uint64_t searches = Searches(), repeats = GetPathServiceCounts().repeatsSpared;
        Pass();
        Pass();
        EXPECT_EQ(Searches(), searches) << w.name;
        EXPECT_EQ(GetPathServiceCounts().repeatsSpared, repeats + 2) << w.name;
        // Changes the plan did not read: a tick in which no unit changes a
        // cell, an order and a new unit far from the route, and a moving
        // unit's step across the route's area (routes pass it on either cell).
        Tick(match);
        SetMoveTarget(match, CellPos{3, 3}, match.cells[30][25].occupant.get());
        CreateUnit(match, CellPos{35, 2}, 1, 0);
        TickWithAWalkingStep(match, CellPos{6, 10}, CellPos{6, 9});
        Pass();
        EXPECT_EQ(Searches(), searches) << w.name;
        w.write(match);
        Pass();
        EXPECT_EQ(Searches(), searches + 1) << w.name;
        Pass();
        EXPECT_EQ(Searches(), searches + 1) << w.name;
        // and the unit's own fields or its target's cell
        match.units[i].pathGoalY = 3;
        Pass();
        EXPECT_EQ(Searches(), searches + 2) << w.name;
        match.cells[20][10].occupant = NO_UNIT;
        match.units[target].posX = 21;
        match.cells[21][10].occupant = target;
        Pass();
        EXPECT_EQ(Searches(), searches + 3) << w.name;
        ASSERT_EQ(match.units[i].moveState, MOVE_MOVING) << w.name;
    }
}

// A unit blocked on its way waits a turn and plans again where it stands:
// while every cell its last search read reads the same, it gets that
// search's route again without a search; once one of them differs, it is
// searched, and the route is what a search gives.
TEST_F(PathServiceTest, AUnitPlanningAgainWhereItStandsGetsItsLastSearchWhileWhatItReadIsUnchanged) {
    match.pathDistance = 50;
    const int i = Spawn(5, 10);
    ASSERT_EQ(SetMoveTarget(match, CellPos{25, 10}, i), 1);
    Pass();
    ASSERT_EQ(match.units[i].moveState, MOVE_MOVING);
    CellPos route[MAX_PATH];
    const int32_t step = match.units[i].pathStep;
    for (int k = 0; k <= step; ++k) route[k] = match.units[i].path[k];
    auto planAgain = [&](const char* when) {
        const PathServiceCounts before = GetPathServiceCounts();
        match.units[i].moveState = MOVE_WANTS_ROUTE;  // as the tick leaves a unit that waited its turn
        Pass();
        const PathServiceCounts after = GetPathServiceCounts();
        EXPECT_EQ(match.units[i].moveState, MOVE_MOVING) << when;
        return std::make_pair(after.searches - before.searches,
                              after.searchesServedAgain - before.searchesServedAgain);
    };
    auto expectRoute = [&](const CellPos* expected, int32_t expectedStep, const char* when) {
        ASSERT_EQ(match.units[i].pathStep, expectedStep) << when;
        for (int k = 0; k <= expectedStep; ++k)
            EXPECT_TRUE(match.units[i].path[k] == expected[k]) << when << " " << k;
    };

    EXPECT_EQ(planAgain("nothing changed"), std::make_pair(uint64_t{0}, uint64_t{1}));
    expectRoute(route, step, "nothing changed");
    // A cell beside the route turns into a wall and back: it reads the same.
    match.cells[15][12].walkable = 0;
    match.cells[15][12].walkable = 1;
    EXPECT_EQ(planAgain("a cell changed and changed back"), std::make_pair(uint64_t{0}, uint64_t{1}));
    expectRoute(route, step, "a cell changed and changed back");
    // A cell of the route turns into a wall: searched, around it.
    match.cells[route[step / 2].x][route[step / 2].y].walkable = 0;
    CellPos searched[MAX_PATH];
    int32_t searchedStep = 0;
    ASSERT_EQ(FindPath(match, 5, 10, 25, 10, searched, searchedStep), 1);
    EXPECT_EQ(planAgain("a route cell walled"), std::make_pair(uint64_t{1}, uint64_t{0}));
    expectRoute(searched, searchedStep, "a route cell walled");
    // The map grows a row: searched.
    SetMapSize(match, 40, 31);
    EXPECT_EQ(planAgain("another map size"), std::make_pair(uint64_t{1}, uint64_t{0}));
}

// ---- The overflow line -----------------------------------------------------

std::string Written(FILE* f) {
    std::fflush(f);
    std::string text;
    std::rewind(f);
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return text;
}

TEST_F(PathServiceTest, TheOverflowLineIsWrittenAtMostOncePerSecondWithWhatItStandsFor) {
    const NoEmptySlotLines mode = SetNoEmptySlotLines(NoEmptySlotLines::kOncePerSecond);
    const std::string line = NO_EMPTY_SLOT_LINE;
    struct Step {
        int occurrences;
        uint32_t at;
        std::string written;
    };
    const Step steps[] = {
        {5, 100000, line + "... (4 more)\n"},  // the first line at once
        {3, 100500, ""},                       // within the second: held
        {0, 100999, ""},
        {0, 101000, line + "... (2 more)\n"},  // due: the held ones
        {1, 102500, line},                     // a single one stands for itself
        {0, 103000, ""},                       // nothing pending, nothing written
        {2, 103400, ""},
        {0, 103600, line + "... (1 more)\n"},
    };
    const uint64_t counted = NoEmptySlotMessages();
    int total = 0;
    for (const Step& step : steps) {
        for (int i = 0; i < step.occurrences; ++i) ReportNoEmptySlot();
        total += step.occurrences;
        FILE* out = std::tmpfile();
        WriteDueNoEmptySlotLines(step.at, out);
        EXPECT_EQ(Written(out), step.written) << "at " << step.at;
    }
    EXPECT_EQ(NoEmptySlotMessages() - counted, static_cast<uint64_t>(total));  // each one reported
    SetNoEmptySlotLines(mode);
}

}  // namespace
