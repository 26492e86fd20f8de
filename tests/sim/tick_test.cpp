// The tick's behaviour where the golden vectors do not reach: routes that
// end or jump, owners and targets outside the tables, a clock that wraps,
// the counters, and ticks running while other threads reset the world.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "rules/units.h"
#include "sim/sim_world.h"
#include "sim/tick.h"
#include "sim/visibility_internal.h"
#include "support/world_fixture.h"
#include "world/clock.h"
#include "world/locks.h"
#include "world/match_events.h"

namespace {

class Tick : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        Fresh();
    }
    // An empty 32 x 32 world with the types of these tests and no client
    // (the fixture has emptied the whole grid once).
    void Fresh() {
        ClearUnitRecords(match);
        SetMapSize(match, 32, 32);
        match.SetAllResources(9999);
        match.clientCount = 0;
        FreeAllSlots(match);
        DefineUnitType(match, 2, 100, 5, 0, 0, 250, 2, 1);   // harvester
        DefineUnitType(match, 3, 100, 10, 4, 2, 100, 3, 0);  // fighter
        match.gameState = GAME_RUNNING;
    }
    std::string Run(uint32_t now) {
        RunTick(match, now, state);
        return state.updateBuffer.text;
    }
    TickState state;
};

struct RouteCase {
    const char* name;
    std::function<void()> setUp;  // unit 0 on (5, 5), MOVE_MOVING
    int ticks;
    CellPos cell;
    int moveState, pathStep;
    const char* lastUpdate;
};

TEST_F(Tick, RoutesThatEndOrJumpNeverMoveAUnitMoreThanOneCell) {
    const RouteCase cases[] = {
        {"pathStep -1 is an arrival, no waypoint read",
         [&] {
             match.units[0].pathStep = -1;
             match.units[0].path[0] = CellPos{6, 5};
         },
         1,
         {5, 5},
         0,
         0,
         "M#-1#H#-1#"},
        {"pathStep beyond the route is an arrival",
         [&] { match.units[0].pathStep = MAX_PATH; },
         1,
         {5, 5},
         0,
         0,
         "M#-1#H#-1#"},
        {"a far waypoint is approached diagonally, one cell",
         [&] {
             match.units[0].path[0] = CellPos{9, 7};
             match.units[0].pathStep = 0;
         },
         1,
         {6, 6},
         1,
         0,
         "M#1#0#6#6#H#-1#"},
        {"a far waypoint is approached along y",
         [&] {
             match.units[0].path[0] = CellPos{5, 1};
             match.units[0].pathStep = 0;
         },
         1,
         {5, 4},
         1,
         0,
         "M#1#0#5#4#H#-1#"},
        {"a wall towards a far waypoint stops the unit",
         [&] {
             match.units[0].path[0] = CellPos{9, 9};
             match.units[0].pathStep = 0;
             match.cells[6][6].walkable = 0;
         },
         1,
         {5, 5},
         0,
         0,
         "M#-1#H#-1#"},
        {"a cut route is walked to its first waypoint, then followed",
         [&] {
             match.units[0].path[1] = CellPos{8, 5};
             match.units[0].path[0] = CellPos{9, 5};
             match.units[0].pathStep = 1;
             match.units[0].targetX = 9;
             match.units[0].targetY = 5;
         },
         4,
         {9, 5},
         0,
         0,
         "M#1#0#9#5#H#-1#"},
    };
    for (const RouteCase& c : cases) {
        Fresh();
        Unit& u = PlaceUnit(match, 0, {5, 5}, 1, 0);
        u.moveState = MOVE_MOVING;
        u.targetX = 30;
        u.targetY = 30;
        c.setUp();
        std::string update;
        int moves = 0;
        CellPos last{5, 5};
        for (int t = 0; t < c.ticks; ++t) {
            update = Run(1000 + 100 * t);
            if (state.moveCount > 0) {
                const CellPos now{u.posX, u.posY};
                EXPECT_LE(std::max(std::abs(now.x - last.x), std::abs(now.y - last.y)), 1) << c.name;
                last = now;
                ++moves;
            }
        }
        EXPECT_EQ(CellPos(u.posX, u.posY), c.cell) << c.name;
        EXPECT_EQ(u.moveState, c.moveState) << c.name;
        EXPECT_EQ(u.pathStep, c.pathStep) << c.name;
        EXPECT_EQ(update, c.lastUpdate) << c.name;
        ExpectWorldConsistent(match);
    }
}

TEST_F(Tick, OwnersOutsideThePlayerSlotsIndexNoPlayerTable) {
    SetMapSize(match, 20, 20);
    match.cells[3][4].cellKind = 4;
    Unit& harvester = PlaceUnit(match, 0, {3, 3}, 2, 9999);
    harvester.nextAttackTime = 500;
    Unit& stranger = PlaceUnit(match, 1, {10, 10}, 3, 8);
    PlaceUnit(match, 2, {11, 11}, 1, 0);   // the stranger's target, in reach
    PlaceUnit(match, 3, {15, 15}, 3, -1);  // no target, an enemy (unit 4) in sight and reach
    PlaceUnit(match, 4, {16, 17}, 1, 0);
    stranger.attackTarget = 2;
    match.SetAllResources(100);
    Run(1000);
    for (int p = 0; p < MAX_PLAYERS; ++p) EXPECT_EQ(match.seats[p].resources, 100) << p;
    EXPECT_EQ(harvester.nextAttackTime, 500u) << "a harvester of no player gathers nothing";
    EXPECT_EQ(match.units[2].hitPoints, 6) << "the stranger strikes";
    EXPECT_EQ(stranger.attackTarget, -1) << "and, seeing nothing, drops its target";
    EXPECT_EQ(match.units[4].hitPoints, 6)
        << "acquisition only compares owners: unit 3 found unit 4 and struck it";
    EXPECT_EQ(match.units[3].attackTarget, -1);
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 20; ++y)
            for (int p = 1; p < MAX_PLAYERS; ++p) ASSERT_FALSE(match.VisibleTo(x, y, p));
}

TEST_F(Tick, ATargetIndexOutsideTheTableCountsAsNoTarget) {
    SetMapSize(match, 20, 20);
    Unit& seeing = PlaceUnit(match, 0, {5, 5}, 3, 0);
    Unit& alone = PlaceUnit(match, 1, {15, 15}, 3, 0);
    PlaceUnit(match, 2, {6, 7}, 1, 1);
    seeing.attackTarget = 7000;
    alone.attackTarget = -3;
    EXPECT_EQ(Run(1000), "M#-1#H#-1#");
    EXPECT_EQ(seeing.attackTarget, 2) << "the world pass gave it the enemy in sight";
    EXPECT_EQ(alone.attackTarget, -3) << "no enemy in sight: left as it was";
}

// turn tells whether the attacker acts at `now`, strike whether its cooldown is also over. A
// strike needs a turn.
struct ClockCase {
    const char* name;
    uint32_t nextAction, nextAttack, now;
    bool turn, strike;
};

TEST_F(Tick, TurnsAndCooldownsCompareTimesAcrossTheWrap) {
    const ClockCase cases[] = {
        {"ordinary, due", 1000, 900, 1000, true, true},
        {"ordinary, 1 ms early", 1001, 900, 1000, false, false},
        {"cooldown equal to now: no strike", 1000, 1000, 1000, true, false},
        {"turn due just before the wrap, clock after it", 0xFFFFFFF0u, 0xFFFFFFFFu, 0x10, true, true},
        {"turn due just after the wrap, clock before it", 0x10, 0x5, 0xFFFFFFF0u, false, false},
        {"cooldown ends after the wrap", 0xFFFFFFF0u, 0x20, 0x10, true, false},
    };
    for (const ClockCase& c : cases) {
        Fresh();
        Unit& attacker = PlaceUnit(match, 0, {5, 5}, 3, 0);
        PlaceUnit(match, 1, {6, 6}, 1, 1).nextActionTime = c.now + 1000;
        attacker.attackTarget = 1;
        attacker.nextActionTime = c.nextAction;
        attacker.nextAttackTime = c.nextAttack;
        Run(c.now);
        EXPECT_EQ(attacker.nextActionTime, c.turn ? c.now + 100 : c.nextAction) << c.name;
        EXPECT_EQ(match.units[1].hitPoints, c.strike ? 6 : 10) << c.name;
    }
}

// The counters before and after a single tick: 19 becomes 20, which sends and restarts at 0.
struct CounterCase {
    const char* name;
    int keepAlive, reminder, clients;
    bool sent, reminded;
    int keepAliveAfter, reminderAfter;
};

TEST_F(Tick, KeepAliveAndReminderCountTicks) {
    const CounterCase cases[] = {
        {"an empty tick sends nothing", 0, 0, 0, false, false, 1, 1},
        {"the 20th tick sends and restarts", 19, 5, 0, true, false, 0, 6},
        {"the 600th tick reminds two clients", 3, 599, 2, false, true, 4, 0},
        {"one client: no reminder, the count restarts", 3, 599, 1, false, false, 4, 0},
    };
    for (const CounterCase& c : cases) {
        Fresh();
        match.clientCount = c.clients;
        state.keepAliveTicks = c.keepAlive;
        state.reminderTicks = c.reminder;
        EXPECT_EQ(Run(1000), "M#-1#H#-1#") << c.name;
        EXPECT_EQ(state.updateSent, c.sent) << c.name;
        EXPECT_EQ(state.reminderSent, c.reminded) << c.name;
        EXPECT_EQ(state.keepAliveTicks, c.keepAliveAfter) << c.name;
        EXPECT_EQ(state.reminderTicks, c.reminderAfter) << c.name;
    }
}

// What leaves a tick as world updates, each split into its move and hit
// entries; a text that is not well formed fails the test.
struct UpdateTexts : MatchListener {
    std::vector<std::string> texts;
    std::vector<int> moved;  // unit of every move entry, in order
    std::vector<int> hit;    // unit of every hit entry, in order
    void WorldUpdate(const char* movesAndHits) override {
        const std::string text = movesAndHits;
        EXPECT_LE(text.size(), static_cast<size_t>(MSG_BUFFER_SIZE)) << text;
        texts.push_back(text);
        std::vector<std::string> f;
        for (size_t at = 0, hash; (hash = text.find('#', at)) != std::string::npos; at = hash + 1)
            f.push_back(text.substr(at, hash - at));
        size_t i = 0;
        auto list = [&](const char* head, int width, std::vector<int>& into) {
            ASSERT_LT(i + 1, f.size()) << text;
            ASSERT_EQ(f[i], head) << text;
            const int count = std::stoi(f[i + 1]);
            i += 2;
            for (int n = 0; n < count; ++n, i += width) {
                ASSERT_LE(i + width, f.size()) << text;
                into.push_back(std::stoi(f[i]));
            }
        };
        list("M", 3, moved);
        list("H", 2, hit);
        EXPECT_EQ(i, f.size()) << "nothing after the hit list: " << text;
    }
};

TEST_F(Tick, WithEveryUnitActingFullUpdatesContinueInFurtherTexts) {
    struct Case {
        const char* name;
        bool everyUnit;
        int units;
        bool oneText;
        bool allMoved;
    } cases[] = {
        {"few units: one text either way", true, 40, true, true},
        {"many units, today's tick: one text, the loop ends", false, 600, true, false},
        {"many units, every unit: every move, in unit order", true, 600, false, true},
    };
    UpdateTexts sent;
    match.events.Attach(&sent);
    for (const Case& c : cases) {
        Fresh();
        sent.texts.clear();
        sent.moved.clear();
        sent.hit.clear();
        SetMapSize(match, 220, 220);
        match.everyUnitActs = c.everyUnit;
        for (int i = 0; i < c.units; ++i) {
            // Pairs of a striker and its target, each striker stepping one cell.
            const int x = 2 + 2 * (i % 100), y = 2 + 6 * (i / 100);
            Unit& u = PlaceUnit(match, i, {x, y}, i % 2 ? 1 : 3, i % 2);
            if (i % 2 == 0) {
                u.attackTarget = i + 1;
                u.moveState = MOVE_MOVING;
                u.path[0] = CellPos{x, y + 1};
                u.pathStep = 0;
                u.targetX = x;
                u.targetY = y + 1;
            }
        }
        InvalidateVisibility(match);  // the cases before placed units on the same cells
        Run(1000);
        ASSERT_FALSE(sent.texts.empty()) << c.name;
        EXPECT_EQ(sent.texts.size() == 1, c.oneText) << c.name;
        const int strikers = c.units / 2;
        if (c.allMoved) {
            ASSERT_EQ(static_cast<int>(sent.moved.size()), strikers) << c.name;
            ASSERT_EQ(static_cast<int>(sent.hit.size()), strikers) << c.name;
            for (int n = 0; n < strikers; ++n) {
                EXPECT_EQ(sent.moved[n], 2 * n) << c.name;
                EXPECT_EQ(sent.hit[n], 2 * n + 1) << c.name;
            }
        } else {
            EXPECT_LT(static_cast<int>(sent.moved.size()), strikers) << c.name;
            EXPECT_EQ(match.units[c.units - 2].posY, 2 + 6 * ((c.units - 2) / 100)) << "no turn: " << c.name;
        }
        EXPECT_EQ(state.updateBuffer.text, sent.texts.back()) << c.name;
        ExpectWorldConsistent(match);
    }
}

// Ticks on one thread while another resets the world and creates units:
// worldLock keeps every cell and every live unit in agreement.
TEST_F(Tick, ResetsAndNewUnitsFromAnotherThreadNeverSplitCellsAndUnits) {
#ifdef RTS_SANITIZED
    constexpr int rounds = 30;
#else
    constexpr int rounds = 150;
#endif
    SetMapSize(match, 40, 40);
    std::atomic<bool> done{false};
    std::thread ticker([&] {
        TickState ticks;
        uint32_t now = 1000;
        while (!done) {
            RunTick(match, now, ticks);
            now += 100;
        }
    });
    for (int round = 0; round < rounds; ++round) {
        match.ResetWorld();
        for (int n = 0; n < 40; ++n) {
            // No unit has a route, so a cell found free stays free until the spawn.
            const int x = (n * 7 + round) % 40, y = (n * 13 + round * 3) % 40;
            if (match.cells[x][y].occupant == NO_UNIT) CreateUnit(match, CellPos{x, y}, n % 2 ? 3 : 2, n % 3);
        }
        // Between two ticks every live unit stands on the cell that names it.
        LockGuard guard(match.worldLock);
        ExpectWorldConsistent(match);
    }
    done = true;
    ticker.join();
    ExpectWorldConsistent(match);
}

}  // namespace
