// Route search on a 1000 x 1000 map: the plain oracle and the production
// search side by side on the same fixed queries (counters oracle_ms,
// production_ms and speedup = oracle time / production time), and the path
// pass serving 5000 fresh move orders at once.

#include <benchmark/benchmark.h>
#include <memory>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "map/generate.h"
#include "path/path_oracle.h"
#include "path/path_search.h"
#include "path/path_thread.h"
#include "path/path_world.h"
#include "rules/units.h"

namespace {

using Clock = std::chrono::steady_clock;
using Random = std::mt19937;

struct Query {
    CellPos start, goal;
};

int Uniform(Random& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An open 1000 x 1000 field with a sprinkle of walls.
PathTestMap OpenField(double wallShare, unsigned seed) {
    PathTestMap map;
    map.Resize(MAP_MAX, MAP_MAX);
    Random random(seed);
    std::bernoulli_distribution wall(wallShare);
    for (auto& c : map.cells)
        if (wall(random)) c.walkable = 0;
    return map;
}

// A maze of 1-cell corridors on the odd cells (iterative backtracker), with
// a few walls knocked out so that there are loops.
PathTestMap Maze(unsigned seed) {
    PathTestMap map;
    map.Resize(MAP_MAX, MAP_MAX, PathTestCell{0, -1});
    Random random(seed);
    const int rooms = (MAP_MAX - 1) / 2;  // rooms at 2i + 1
    std::vector<char> seen(static_cast<size_t>(rooms) * rooms, 0);
    std::vector<int> stack{0};
    seen[0] = 1;
    map.At(1, 1).walkable = 1;
    static constexpr int STEP[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    while (!stack.empty()) {
        const int room = stack.back();
        const int rx = room / rooms, ry = room % rooms;
        int options[4], count = 0;
        for (int d = 0; d < 4; ++d) {
            const int nx = rx + STEP[d][0], ny = ry + STEP[d][1];
            if (nx >= 0 && ny >= 0 && nx < rooms && ny < rooms && !seen[nx * rooms + ny])
                options[count++] = d;
        }
        if (count == 0) {
            stack.pop_back();
            continue;
        }
        const int d = options[Uniform(random, 0, count - 1)];
        const int nx = rx + STEP[d][0], ny = ry + STEP[d][1];
        seen[nx * rooms + ny] = 1;
        map.At(2 * rx + 1 + STEP[d][0], 2 * ry + 1 + STEP[d][1]).walkable = 1;
        map.At(2 * nx + 1, 2 * ny + 1).walkable = 1;
        stack.push_back(nx * rooms + ny);
    }
    for (int i = 0; i < 20000; ++i)
        map.At(Uniform(random, 1, MAP_MAX - 2), Uniform(random, 1, MAP_MAX - 2)).walkable = 1;
    return map;
}

CellPos OpenCellNear(const PathTestMap& map, Random& random, CellPos around, int reach) {
    for (;;) {
        const int x = around.x + Uniform(random, -reach, reach),
                  y = around.y + Uniform(random, -reach, reach);
        if (x >= 0 && y >= 0 && x < map.sizeX && y < map.sizeY &&
            map.cells[static_cast<size_t>(x) * map.sizeY + y].walkable == 1)
            return CellPos{x, y};
    }
}

// Runs the queries with the oracle once and with the production search as
// often as fits in about half a second (counting its fastest round); both
// must give the same results.
void CompareSearches(Match& match, benchmark::State& state, const char* name, const PathTestMap& map,
                     const std::vector<Query>& queries) {
    LoadPathTestMap(match, map);
    SetPathMessagesQuiet(true);
    static CellPos fastPath[MAX_PATH], plainPath[MAX_PATH];
    for (auto _ : state) {
        std::vector<int> plainResults;
        std::vector<int32_t> plainSteps;
        const auto oracleStart = Clock::now();
        for (const Query& q : queries) {
            int32_t step = 0;
            plainResults.push_back(
                path_oracle::FindPath(match, q.start.x, q.start.y, q.goal.x, q.goal.y, plainPath, step));
            plainSteps.push_back(step);
        }
        const double oracleMs = MillisecondsSince(oracleStart);

        // The fastest of repeated rounds: the least disturbed by other work on the machine.
        int found = 0;
        double productionMs = 1e300;
        const auto productionStart = Clock::now();
        do {
            const auto roundStart = Clock::now();
            for (size_t i = 0; i < queries.size(); ++i) {
                const Query& q = queries[i];
                int32_t step = 0;
                const int result = FindPath(match, q.start.x, q.start.y, q.goal.x, q.goal.y, fastPath, step);
                if (result != plainResults[i] || (result == 1 && step != plainSteps[i])) {
                    state.SkipWithError("production and oracle disagree");
                    return;
                }
                found += result;
            }
            const double roundMs = MillisecondsSince(roundStart);
            if (roundMs < productionMs) productionMs = roundMs;
        } while (MillisecondsSince(productionStart) < 500.0);
        benchmark::DoNotOptimize(found);

        state.counters["queries"] = static_cast<double>(queries.size());
        state.counters["oracle_ms"] = oracleMs;
        state.counters["production_ms"] = productionMs;
        state.counters["speedup"] = oracleMs / productionMs;
        std::printf("%s: oracle %.1f ms, production %.3f ms for %zu queries, speedup %.0fx\n", name, oracleMs,
                    productionMs, queries.size(), oracleMs / productionMs);
    }
    SetPathMessagesQuiet(false);
}

void BM_ShortRoutes(benchmark::State& state) {
    auto ownMatch = std::make_unique<Match>();
    Match& match = *ownMatch;
    PrepareRouteSearch(match);  // as the path thread does at its start
    const PathTestMap map = OpenField(0.05, 11);
    Random random(12);
    std::vector<Query> queries;
    while (queries.size() < 40) {  // goals about 20 cells away
        const CellPos start = OpenCellNear(map, random, CellPos{500, 500}, 450);
        const int dx = Uniform(random, -20, 20), dy = Uniform(random, 0, 1) ? 20 : -20;
        const CellPos goal =
            Uniform(random, 0, 1) ? CellPos{start.x + dx, start.y + dy} : CellPos{start.x + dy, start.y + dx};
        if (map.cells[static_cast<size_t>(goal.x) * map.sizeY + goal.y].walkable == 1)
            queries.push_back({start, goal});
    }
    CompareSearches(match, state, "short routes", map, queries);
}

void BM_LongRoutesOpenMap(benchmark::State& state) {
    auto ownMatch = std::make_unique<Match>();
    Match& match = *ownMatch;
    PrepareRouteSearch(match);  // as the path thread does at its start
    // Across an open field: some 450 000 steps, more than 3000 nodes open.
    const PathTestMap map = OpenField(0.0, 21);
    CompareSearches(match, state, "long routes, open map", map, {{CellPos{100, 500}, CellPos{480, 520}}});
}

// The bundled large map as the build generates it: open land with rock and
// long walls with gaps.
PathTestMap GeneratedBattlefield() {
    maptool::GenerateOptions options;
    options.seed = 6001;
    maptool::Map generated;
    maptool::GenerateMap(options, generated);
    PathTestMap map;
    map.Resize(generated.sizeX, generated.sizeY);
    for (int x = 0; x < map.sizeX; ++x)
        for (int y = 0; y < map.sizeY; ++y) map.At(x, y).walkable = generated.at(x, y).walkable;
    return map;
}

// What units marching to the centre of that map ask for: strides of 40
// cells towards the centre from anywhere, some of them round a long wall.
std::vector<Query> StridesTowardsTheCentre(PathTestMap& map, size_t count) {
    Random random(51);
    std::vector<Query> queries;
    while (queries.size() < count) {
        const CellPos start = OpenCellNear(map, random, CellPos{500, 500}, 480);
        const double dx = 500 - start.x, dy = 500 - start.y, d = std::max(1.0, std::sqrt(dx * dx + dy * dy));
        const double stride = std::min(d, 40.0);
        const CellPos goal{start.x + static_cast<int>(dx * stride / d),
                           start.y + static_cast<int>(dy * stride / d)};
        if (map.At(goal.x, goal.y).walkable == 1) queries.push_back({start, goal});
    }
    return queries;
}

void BM_StridesOnTheGeneratedMap(benchmark::State& state) {
    auto ownMatch = std::make_unique<Match>();
    Match& match = *ownMatch;
    PrepareRouteSearch(match);  // as the path thread does at its start
    PathTestMap map = GeneratedBattlefield();
    CompareSearches(match, state, "strides on the generated map", map, StridesTowardsTheCentre(map, 40));
}

// The strides as the path thread searches them, with the caches emptied
// before every search (a write over 32 MB) as its pause between passes
// leaves them: each search reads every strip anew, or takes the strips that
// earlier searches kept while no change has been marked in them (nothing
// changes here, so a strip read once is taken ever after). Counters
// anew_ms, kept_ms and speedup = anew_ms / kept_ms; both must find the same
// routes.
void BM_StridesTakingKeptStrips(benchmark::State& state) {
    auto ownMatch = std::make_unique<Match>();
    Match& match = *ownMatch;
    PrepareRouteSearch(match);  // as the path thread does at its start
    PathTestMap map = GeneratedBattlefield();
    const std::vector<Query> queries = StridesTowardsTheCentre(map, 300);
    LoadPathTestMap(match, map);
    static BlockMarks noOwnChanges;
    static std::vector<char> otherWork(32 << 20);
    static CellPos path[MAX_PATH];
    for (auto _ : state) {
        double ms[2] = {0, 0};
        int64_t steps[2] = {0, 0};
        for (int keep = 0; keep < 2; ++keep)
            for (const Query& q : queries) {
                for (size_t i = 0; i < otherWork.size(); i += 64) otherWork[i] += 1;
                int32_t step = 0;
                const auto start = Clock::now();
                const int found = keep
                                      ? FindPath(match, q.start.x, q.start.y, q.goal.x, q.goal.y, path, step,
                                                 KnownChanges{&noOwnChanges, 0})
                                      : FindPath(match, q.start.x, q.start.y, q.goal.x, q.goal.y, path, step);
                ms[keep] += MillisecondsSince(start);
                steps[keep] += found ? step + 1 : -1;
            }
        if (steps[0] != steps[1]) {
            state.SkipWithError("reading anew and taking kept strips disagree");
            return;
        }
        state.counters["queries"] = static_cast<double>(queries.size());
        state.counters["anew_ms"] = ms[0];
        state.counters["kept_ms"] = ms[1];
        state.counters["speedup"] = ms[0] / ms[1];
        std::printf(
            "strides with cold caches: read anew %.1f ms, taking kept strips %.1f ms for %zu, speedup "
            "%.2fx\n",
            ms[0], ms[1], queries.size(), ms[0] / ms[1]);
    }
}

void BM_LongRoutesMaze(benchmark::State& state) {
    auto ownMatch = std::make_unique<Match>();
    Match& match = *ownMatch;
    PrepareRouteSearch(match);  // as the path thread does at its start
    const PathTestMap map = Maze(31);
    Random random(32);
    std::vector<Query> queries;
    for (int i = 0; i < 4; ++i) {
        const CellPos start = OpenCellNear(map, random, CellPos{500, 500}, 400);
        queries.push_back({start, OpenCellNear(map, random, start, 60)});
    }
    CompareSearches(match, state, "long routes, maze", map, queries);
}

// 5000 units spread over the map, each ordered to a cell up to 30 cells
// away; one path pass serves them all.
void BM_PathPassServes5000MoveOrders(benchmark::State& state) {
    auto ownMatch = std::make_unique<Match>();
    Match& match = *ownMatch;
    PrepareRouteSearch(match);  // as the path thread does at its start
    const PathTestMap map = OpenField(0.05, 41);
    LoadPathTestMap(match, map);
    Random random(42);
    std::vector<CellPos> places;
    for (int i = 0; i < MAX_UNITS; ++i) {
        CellPos at = OpenCellNear(map, random, CellPos{500, 500}, 490);
        while (match.cells[at.x][at.y].occupant != NO_UNIT)
            at = OpenCellNear(map, random, CellPos{500, 500}, 490);
        PlaceTestUnit(match, at.x, at.y, MOVE_IDLE);
        places.push_back(at);
    }
    match.pathDistance = 1000;
    int routed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // New goals every round: a unit's last search is never asked again.
        for (int i = 0; i < MAX_UNITS; ++i) SetMoveTarget(match, OpenCellNear(map, random, places[i], 30), i);
        state.ResumeTiming();
        RunPathPass(match);
        state.PauseTiming();
        routed = 0;
        for (int i = 0; i < MAX_UNITS; ++i) routed += match.units[i].moveState == MOVE_MOVING;
        state.ResumeTiming();
    }
    state.counters["routed"] = routed;
    RemoveTestUnits(match);
}

}  // namespace

BENCHMARK(BM_ShortRoutes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongRoutesOpenMap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StridesOnTheGeneratedMap)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StridesTakingKeptStrips)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongRoutesMaze)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathPassServes5000MoveOrders)->Iterations(5)->Unit(benchmark::kMillisecond);
