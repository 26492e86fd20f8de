// The tick on a 1000 x 1000 map with 5000 live units and no clients: the
// plain oracle and the real tick side by side on the same worlds, in three
// scenarios. Each case reports the median tick of both (oracle_ms, tick_ms,
// over the same first ticks of identical worlds), their ratio `speedup`, the
// real tick's first, median and slowest later tick over a run of 100 ticks
// (tick_first_ms, tick_median_ms, tick_max_ms) and whether both produced
// the same update texts (identical).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_world.h"
#include "sim/tick.h"
#include "sim/tick_oracle.h"
#include "support/place_unit.h"
#include "support/unit_types.h"
#include "world/match.h"

namespace {

constexpr int UNITS = 5000;
constexpr int FIGHTER = 1, HARVESTER = 2, ARCHER = 3;
constexpr uint32_t FIRST_TICK = 100000;  // every unit is due at the first tick

void EmptyBenchWorld(Match& match) {
    OpenBenchWorld(match);
    DefineUnitType(match, FIGHTER, 100, 100, 5, 1, 300, 5, 0);
    DefineUnitType(match, HARVESTER, 100, 50, 0, 1, 500, 5, 1);
    DefineUnitType(match, ARCHER, 200, 70, 6, 4, 1000, 8, 0);
    match.unitTypeCount = 3;
    match.gameState = GAME_RUNNING;
    match.clientCount = 0;
    match.SetAllResources(1000);
}

// Eight armies of 625 in a 4 x 2 grid of regions, one unit every 10 x 20
// cells, so only units at the edges of two regions see an enemy. One in ten
// is a harvester beside a resource field, one in ten an archer.
void IdleCrowd(Match& match) {
    EmptyBenchWorld(match);
    int i = 0;
    for (int army = 0; army < 8; ++army) {
        const int left = (army % 4) * 250, top = (army / 4) * 500;
        for (int n = 0; n < 625; ++n, ++i) {
            const int x = left + 5 + (n % 25) * 10, y = top + 5 + (n / 25) * 20;
            const int type = n % 10 == 0 ? HARVESTER : n % 10 == 1 ? ARCHER : FIGHTER;
            PlaceUnit(match, i, {x, y}, type, army, FIRST_TICK);
            if (type == HARVESTER) match.cells[x + 1][y].cellKind = 4;
        }
    }
}

// Two armies of 2500 in solid 50 x 50 blocks, face to face.
void Battle(Match& match) {
    EmptyBenchWorld(match);
    int i = 0;
    for (int army = 0; army < 2; ++army)
        for (int x = 0; x < 50; ++x)
            for (int y = 0; y < 50; ++y, ++i)
                PlaceUnit(match, i, {450 + army * 50 + x, 475 + y}, FIGHTER, army, FIRST_TICK);
}

// 5000 units of four armies, five to a row 200 cells apart, each walking a
// straight route of 150 cells east; the armies march in separate bands.
void March(Match& match) {
    EmptyBenchWorld(match);
    for (int i = 0; i < UNITS; ++i) {
        const int row = i / 5, x = (i % 5) * 200;
        Unit& u = PlaceUnit(match, i, {x, row}, i % 10 == 0 ? ARCHER : FIGHTER, row / 250, FIRST_TICK);
        constexpr int length = 150;
        for (int s = 0; s < length; ++s) u.path[s] = CellPos{x + length - s, row};
        u.pathStep = length - 1;
        u.targetX = x + length;
        u.targetY = row;
        u.moveState = MOVE_MOVING;
    }
}

double Milliseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs `ticks` ticks 100 ms apart from a freshly built world; returns the
// time of each and collects the update texts.
std::vector<double> TimeTicks(const std::function<const char*(uint32_t)>& tick, int ticks,
                              std::vector<std::string>& updates) {
    std::vector<double> times;
    uint32_t now = FIRST_TICK;
    for (int t = 0; t < ticks; ++t, now += 100) {
        const auto start = std::chrono::steady_clock::now();
        const char* update = tick(now);
        times.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
        updates.push_back(update);
    }
    return times;
}

// The oracle's first `oracleTicks` ticks against the same ticks of the real
// one (whose first tick also pays for building its visibility counts once),
// then the real tick alone for `realTicks` ticks.
void SideBySide(benchmark::State& state, void (*build)(Match&), int oracleTicks, int realTicks) {
    auto ownMatch = std::make_unique<Match>();
    Match& match = *ownMatch;
    for (auto _ : state) {
        std::vector<std::string> oracleUpdates, realUpdates;
        build(match);
        auto oracle = std::make_unique<OracleTickState>();
        const std::vector<double> oracleTimes = TimeTicks(
            [&](uint32_t now) {
                RunOracleTick(match, now, *oracle);
                return oracle->updateBuffer;
            },
            oracleTicks, oracleUpdates);
        build(match);
        auto real = std::make_unique<TickState>();
        const std::vector<double> realTimes = TimeTicks(
            [&](uint32_t now) {
                RunTick(match, now, *real);
                return real->updateBuffer.text;
            },
            realTicks, realUpdates);
        const double oracleMs = Median(oracleTimes);
        const double tickMs = Median(std::vector<double>(realTimes.begin(), realTimes.begin() + oracleTicks));
        bool identical = true;
        for (size_t t = 0; t < oracleUpdates.size(); ++t)
            identical = identical && oracleUpdates[t] == realUpdates[t];
        state.counters["oracle_ms"] = oracleMs;
        state.counters["tick_ms"] = tickMs;
        state.counters["speedup"] = tickMs > 0 ? oracleMs / tickMs : 0;
        state.counters["tick_first_ms"] = realTimes.front();
        state.counters["tick_median_ms"] = Median(realTimes);
        state.counters["tick_max_ms"] = *std::max_element(realTimes.begin() + 1, realTimes.end());
        state.counters["identical"] = identical ? 1 : 0;
    }
}

// The plain idle crowd costs tens of seconds per tick: one oracle tick.
void BM_TickIdleCrowd(benchmark::State& state) { SideBySide(state, IdleCrowd, 1, 100); }
void BM_TickBattle(benchmark::State& state) { SideBySide(state, Battle, 3, 100); }
void BM_TickMarch(benchmark::State& state) { SideBySide(state, March, 9, 100); }

}  // namespace

BENCHMARK(BM_TickIdleCrowd)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickBattle)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickMarch)->Iterations(1)->Unit(benchmark::kMillisecond);
