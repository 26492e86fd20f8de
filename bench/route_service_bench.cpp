// The path-request service against the plain pass (tests/path), side by
// side in one run:
// - BattlePathLoad: the path thread's work over a battle on a 1000 x 1000
//   map: 320 units standing in the centre, 16 followers around them, half
//   of them with goals enclosed by the crowd. Counters plain_pass_ms,
//   service_pass_ms (per pass, over the same passes of identical worlds),
//   plain_searches, service_searches and speedup = plain / service.
// - CrowdReplans: units that plan again where they stand, as units blocked
//   in a crowd do after waiting their turn, while now and then a unit stops
//   on one of their routes. Counters plain_pass_ms, service_pass_ms,
//   plain_searches, service_searches (run), served_again and speedup.
// - TickRacingALongSearch: a tick while the path thread runs a long failing
//   search (a wall across the map) for a unit that is due to step. Counters
//   plain_tick_ms and service_tick_ms (the tick's time, nearly all of it
//   waiting) and speedup.

#include <benchmark/benchmark.h>
#include <memory>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_world.h"
#include "path/path_pass_oracle.h"
#include "path/path_search.h"
#include "path/path_thread.h"
#include "sim/tick.h"
#include "sim/visibility.h"
#include "support/place_unit.h"
#include "support/unit_types.h"
#include "world/clock.h"
#include "world/match.h"

namespace {

using Clock = std::chrono::steady_clock;

// The units are placed before the benchmark sets its clock: due from its start.
constexpr uint32_t DUE_FROM_START = 0;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void OpenMap(Match& match) {
    OpenBenchWorld(match);
    DefineUnitType(match, 1, 300, 120, 8, 1, 800, 6, 0);
    match.gameState = GAME_RUNNING;
    match.clientCount = 0;
    match.pathDistance = 50;
    match.worldGeneration += 1;  // a new world: no failure kept from an earlier case
}

// A 20 x 20 block of idle units of eight owners around (500, 500), with a
// free cell at every (4i + 2, 4j + 2) inside it: such a cell is enclosed by
// the crowd. 16 followers stand in a ring 8 cells outside; the even ones
// follow a unit beside a hole (their goal is the enclosed hole), the odd
// ones a unit on the block's edge (an ordinary route).
void Battle(Match& match) {
    OpenMap(match);
    int next = 0;
    std::vector<int> inner, edge;
    for (int x = 490; x < 510; ++x)
        for (int y = 490; y < 510; ++y) {
            const int ix = x - 490, iy = y - 490;
            if (ix % 4 == 2 && iy % 4 == 2) continue;  // a hole
            PlaceUnit(match, next, {x, y}, 1, next % MAX_PLAYERS, DUE_FROM_START);
            const bool onEdge = ix == 0 || iy == 0 || ix == 19 || iy == 19;
            if (onEdge)
                edge.push_back(next);
            else if (ix % 4 == 2 && iy % 4 == 1)
                inner.push_back(next);  // right beside a hole
            ++next;
        }
    for (int f = 0; f < 16; ++f) {
        const double angle = f * 6.283185307179586 / 16;
        const int x = 500 + static_cast<int>(18 * std::cos(angle)),
                  y = 500 + static_cast<int>(18 * std::sin(angle));
        if (match.cells[x][y].occupant != NO_UNIT) continue;
        Unit& u = PlaceUnit(match, next++, {x, y}, 1, f % MAX_PLAYERS, DUE_FROM_START);
        u.attackTarget = f % 2 == 0 ? inner[f / 2 % inner.size()] : edge[f / 2 % edge.size()];
    }
}

struct UnitFields {
    int32_t moveState, pathStep, targetX, targetY, pathGoalX, pathGoalY, attackTarget;
    CellPos first;
    bool operator==(const UnitFields&) const = default;
};

std::vector<UnitFields> Fields(Match& match) {
    std::vector<UnitFields> out;
    for (int i = 0; i <= match.maxUnitIndex; ++i) {
        const Unit& u = match.units[i];
        out.push_back({u.moveState, u.pathStep, u.targetX, u.targetY, u.pathGoalX, u.pathGoalY,
                       u.attackTarget, u.path[0]});
    }
    return out;
}

// What ComparePasses measured.
struct PassFigures {
    double plainMs = 0, serviceMs = 0;  // per pass
    uint64_t plainSearches = 0;
    PathServiceCounts before{}, after{};  // the service's counts around its passes
};

// The same passes over identical worlds made by `build`, first the plain
// pass, then the service, with `between(pass)` after each pass; the units
// must agree after every pass. False (and the benchmark skipped) if not.
template <typename Build, typename Between>
bool ComparePasses(Match& match, benchmark::State& state, int passes, Build build, Between between,
                   PassFigures& f) {
    build(match);
    SetTestClock(1000);
    const uint64_t plainBefore = path_oracle::PassSearches();
    std::vector<std::vector<UnitFields>> plain;
    for (int pass = 0; pass < passes; ++pass) {
        const auto start = Clock::now();
        path_oracle::RunPathPass(match);
        f.plainMs += MillisecondsSince(start);
        plain.push_back(Fields(match));
        between(match, pass);
    }
    f.plainSearches = path_oracle::PassSearches() - plainBefore;

    build(match);
    SetTestClock(1000);
    f.before = GetPathServiceCounts();
    for (int pass = 0; pass < passes; ++pass) {
        const auto start = Clock::now();
        RunPathPass(match);
        f.serviceMs += MillisecondsSince(start);
        if (!(Fields(match) == plain[pass])) {
            state.SkipWithError("the service and the plain pass disagree");
            return false;
        }
        between(match, pass);
    }
    f.after = GetPathServiceCounts();
    f.plainMs /= passes;
    f.serviceMs /= passes;
    return true;
}

// The clock moves 20 ms a pass as it does in the server (a pass plus its
// pause).
void BM_BattlePathLoad(benchmark::State& state) {
    auto ownMatch = std::make_unique<Match>();
    Match& match = *ownMatch;
    PreparePathThread(match);  // as the path thread does at its start
    constexpr int PASSES = 3;  // a plain pass takes seconds
    SetPathMessagesQuiet(true);
    for (auto _ : state) {
        PassFigures f;
        if (!ComparePasses(
                match, state, PASSES, Battle, [](Match&, int pass) { SetTestClock(1000 + 20 * (pass + 1)); },
                f))
            return;
        state.counters["plain_pass_ms"] = f.plainMs;
        state.counters["service_pass_ms"] = f.serviceMs;
        state.counters["plain_searches"] = static_cast<double>(f.plainSearches);
        state.counters["service_searches"] = static_cast<double>(f.after.searches - f.before.searches);
        state.counters["speedup"] = f.plainMs / f.serviceMs;
    }
    UseRealClock();
    SetPathMessagesQuiet(false);
}

// Units on a grid of 30-cell spacing, each ordered 40 cells east: a stride
// as players give them.
constexpr int CROWD_UNITS = 40;
void Crowd(Match& match) {
    OpenMap(match);
    for (int i = 0; i < CROWD_UNITS; ++i) {
        Unit& u =
            PlaceUnit(match, i, {300 + 30 * (i % 8), 300 + 30 * (i / 8)}, 1, i % MAX_PLAYERS, DUE_FROM_START);
        u.targetX = u.posX + 40;
        u.targetY = u.posY;
        u.moveState = MOVE_WANTS_ROUTE;
    }
}

// Between passes every unit is back to waiting for a route where it stands,
// and a unit stops on the route of one unit in eight (a different one each
// time).
void CrowdTurn(Match& match, int pass) {
    for (int i = 0; i < CROWD_UNITS; ++i) {
        Unit& u = match.units[i];
        if (i % 8 == pass % 8 && u.pathStep > 2) {
            const CellPos on = u.path[u.pathStep / 2];
            if (match.cells[on.x][on.y].occupant == NO_UNIT)
                PlaceUnit(match, CROWD_UNITS + pass * 8 + i / 8, on, 1, 0, 0);
        }
    }
    for (int i = 0; i < CROWD_UNITS; ++i) match.units[i].moveState = MOVE_WANTS_ROUTE;
}

void BM_CrowdReplans(benchmark::State& state) {
    auto ownMatch = std::make_unique<Match>();
    Match& match = *ownMatch;
    PreparePathThread(match);  // as the path thread does at its start
    constexpr int PASSES = 6;
    SetPathMessagesQuiet(true);
    for (auto _ : state) {
        PassFigures f;
        if (!ComparePasses(match, state, PASSES, Crowd, CrowdTurn, f)) return;
        state.counters["plain_pass_ms"] = f.plainMs;
        state.counters["service_pass_ms"] = f.serviceMs;
        state.counters["plain_searches"] = static_cast<double>(f.plainSearches);
        state.counters["service_searches"] = static_cast<double>(f.after.searches - f.before.searches);
        state.counters["served_again"] =
            static_cast<double>(f.after.searchesServedAgain - f.before.searchesServedAgain);
        state.counters["speedup"] = f.plainMs / f.serviceMs;
    }
    UseRealClock();
    SetPathMessagesQuiet(false);
}

// A wall across the map at x = 500; the follower on the left follows a unit
// on the right, so its search floods the whole left half and fails (too
// large to show without a search). The follower is due to step along an
// earlier route.
int RaceWorld(Match& match) {
    OpenMap(match);
    for (int y = 0; y < MAP_MAX; ++y) match.cells[500][y].walkable = 0;
    PlaceUnit(match, 0, {800, 500}, 1, 0, DUE_FROM_START);  // the target (a friend: never dropped)
    Unit& u = PlaceUnit(match, 1, {100, 500}, 1, 0, DUE_FROM_START);
    u.attackTarget = 0;
    u.moveState = MOVE_MOVING;
    u.path[0] = CellPos{110, 500};
    u.path[1] = CellPos{101, 500};
    u.pathStep = 1;
    u.targetX = 110;
    u.targetY = 500;
    u.nextActionTime = 0;
    return 1;
}

std::atomic<bool> passStarted{false};

int PlainPassThread(void* data) {
    passStarted = true;
    path_oracle::RunPathPass(*static_cast<Match*>(data));
    return 0;
}

int ServicePassThread(void* data) {
    passStarted = true;
    RunPathPass(*static_cast<Match*>(data));
    return 0;
}

// The time of one tick started while the pass is in its search.
double TickDuringPass(Match& match, int (*pass)(void*)) {
    const int unit = RaceWorld(match);
    UpdateVisibilityIncremental(match);  // a new world's first visibility rebuild is not the race's
    passStarted = false;
    std::thread thread(pass, &match);
    while (!passStarted) SleepMs(0);
    SleepMs(5);  // well into the search, which takes far longer
    static TickState tick;
    const auto start = Clock::now();
    RunTick(match, NowMs(), tick);
    const double ms = MillisecondsSince(start);
    thread.join();
    benchmark::DoNotOptimize(match.units[unit].posX.get());
    return ms;
}

void BM_TickRacingALongSearch(benchmark::State& state) {
    auto ownMatch = std::make_unique<Match>();
    Match& match = *ownMatch;
    PreparePathThread(match);  // as the path thread does at its start
    SetPathMessagesQuiet(true);
    SetTestClock(1000);
    for (auto _ : state) {
        const double plainMs = TickDuringPass(match, PlainPassThread);
        const double serviceMs = TickDuringPass(match, ServicePassThread);
        state.counters["plain_tick_ms"] = plainMs;
        state.counters["service_tick_ms"] = serviceMs;
        state.counters["speedup"] = plainMs / serviceMs;
    }
    UseRealClock();
    SetPathMessagesQuiet(false);
}

}  // namespace

BENCHMARK(BM_BattlePathLoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrowdReplans)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickRacingALongSearch)->Iterations(3)->Unit(benchmark::kMillisecond);
