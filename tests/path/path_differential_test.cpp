// The production route search against the plain oracle on random worlds:
// identical return values, routes, pathStep and "no empty slot" counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "path/path_oracle.h"
#include "path/path_search_internal.h"
#include "path/path_world.h"
#include "path/route_reach.h"
#include "support/random_draws.h"
#include "support/world_fixture.h"

namespace {

#ifdef RTS_SANITIZED
constexpr int SMALL_WORLDS = 250;
constexpr int MEDIUM_WORLDS = 4;
constexpr int LARGE_WORLDS = 1;
constexpr int BRANCHING_WORLDS = 1;
#else
constexpr int SMALL_WORLDS = 1000;
constexpr int MEDIUM_WORLDS = 20;
constexpr int LARGE_WORLDS = 4;
constexpr int BRANCHING_WORLDS = 2;
#endif

// Walls, walkable 2, -1 and 7 cells and units of every moveState (some on
// walkable-2 cells), in proportions drawn per world.
void FillRandomly(PathTestMap& map, Random& random) {
    const double wall = Uniform(random, 0, 45) / 100.0;
    const double odd = Uniform(random, 0, 10) / 100.0;
    const double unit = Uniform(random, 0, 20) / 100.0;
    static constexpr int ODD_WALKABLE[3] = {2, -1, 7};
    for (auto& c : map.cells) {
        c = PathTestCell{};
        if (Chance(random, wall))
            c.walkable = 0;
        else if (Chance(random, odd))
            c.walkable = ODD_WALKABLE[Uniform(random, 0, 2)];
        if (c.walkable != 0 && Chance(random, unit)) c.unit = Uniform(random, 0, 3);
    }
}

// Sizes with X != Y so swapped axes show up.
void RandomSize(PathTestMap& map, Random& random, int low, int high) {
    int x = Uniform(random, low, high), y = Uniform(random, low, high);
    while (y == x) y = Uniform(random, low, high);
    map.Resize(x, y);
}

// Corridors of an H-shaped tree with 4096 leaves, all nearly the same
// distance from its centre: the search opens thousands of leaves at once, so
// the open list overflows after a few tens of thousands of steps.
// Abstract cell (x, y) is map cell (2x, 2y).
void CarveTree(PathTestMap& map, int ax, int ay, int width, int height, bool splitX) {
    auto carve = [&](int x0, int y0, int x1, int y1) {
        for (int x = 2 * std::min(x0, x1); x <= 2 * std::max(x0, x1); ++x)
            for (int y = 2 * std::min(y0, y1); y <= 2 * std::max(y0, y1); ++y) map.At(x, y).walkable = 1;
    };
    if (width < 3 && height < 3) return;
    if (splitX ? width < 3 : height < 3) splitX = !splitX;
    const int cx = ax + (width - 1) / 2, cy = ay + (height - 1) / 2;
    if (splitX) {
        const int half = (width - 1) / 2;
        const int left = ax + (half - 1) / 2, right = cx + 1 + (half - 1) / 2;
        carve(left, cy, right, cy);
        CarveTree(map, ax, ay, half, height, false);
        CarveTree(map, cx + 1, ay, half, height, false);
    } else {
        const int half = (height - 1) / 2;
        const int top = ay + (half - 1) / 2, bottom = cy + 1 + (half - 1) / 2;
        carve(cx, top, cx, bottom);
        CarveTree(map, ax, ay, width, half, true);
        CarveTree(map, ax, cy + 1, width, half, true);
    }
}

struct Outcome {
    int result;
    int32_t step;
    uint64_t messages;
    CellPos path[MAX_PATH];
};

void RunProduction(Match& match, int sx, int sy, int gx, int gy, Outcome& out) {
    for (auto& p : out.path) p = CellPos{-7, -7};
    out.step = 4321;
    const uint64_t before = NoEmptySlotMessages();
    out.result = FindPath(match, sx, sy, gx, gy, out.path, out.step);
    out.messages = NoEmptySlotMessages() - before;
}

void RunOracle(Match& match, int sx, int sy, int gx, int gy, Outcome& out) {
    for (auto& p : out.path) p = CellPos{-7, -7};
    out.step = 4321;
    const uint64_t before = path_oracle::NoEmptySlotMessages();
    out.result = path_oracle::FindPath(match, sx, sy, gx, gy, out.path, out.step);
    out.messages = path_oracle::NoEmptySlotMessages() - before;
}

struct Tally {
    int searches = 0, found = 0, longRoutes = 0, overflowing = 0;
};

// Both searches on the loaded world; every buffer entry must agree.
void ExpectSameSearch(Match& match, int sx, int sy, int gx, int gy, const std::string& where, Tally& tally) {
    static Outcome fast, plain;
    RunProduction(match, sx, sy, gx, gy, fast);
    RunOracle(match, sx, sy, gx, gy, plain);
    ++tally.searches;
    tally.found += plain.result;
    if (plain.result == 1 && plain.step == MAX_PATH - 1) ++tally.longRoutes;
    if (plain.messages > 0) ++tally.overflowing;
    const std::string query = where + " search " + std::to_string(sx) + "," + std::to_string(sy) + " -> " +
                              std::to_string(gx) + "," + std::to_string(gy);
    ASSERT_EQ(fast.result, plain.result) << query;
    ASSERT_EQ(fast.step, plain.step) << query;
    ASSERT_EQ(fast.messages, plain.messages) << query;
    for (int i = 0; i < MAX_PATH; ++i)
        ASSERT_TRUE(fast.path[i] == plain.path[i])
            << query << ": path[" << i << "] (" << fast.path[i].x << "," << fast.path[i].y << ") vs ("
            << plain.path[i].x << "," << plain.path[i].y << ")";
}

CellPos RandomCell(const PathTestMap& map, Random& random) {
    return CellPos{Uniform(random, 0, map.sizeX - 1), Uniform(random, 0, map.sizeY - 1)};
}

// A goal equal to the start, beside it, anywhere, or (rarely) off the map.
CellPos RandomGoal(const PathTestMap& map, CellPos start, Random& random) {
    const int kind = Uniform(random, 0, 19);
    if (kind < 3) return start;
    if (kind < 7) return CellPos{start.x + Uniform(random, -1, 1), start.y + Uniform(random, -1, 1)};
    if (kind == 7) return CellPos{Chance(random, 0.5) ? -1 : map.sizeX, Uniform(random, -1, map.sizeY)};
    return RandomCell(map, random);
}

class PathDifferentialTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        SetPathMessagesQuiet(true);
    }
    void TearDown() override {
        SetPathMessagesQuiet(false);
        RemoveTestUnits(match);
    }
};

TEST_F(PathDifferentialTest, SmallRandomWorldsGiveIdenticalSearches) {
    Random random(20240611);
    PathTestMap map;
    Tally tally;
    for (int world = 0; world < SMALL_WORLDS; ++world) {
        RandomSize(map, random, 1, 20);
        FillRandomly(map, random);
        LoadPathTestMap(match, map);
        const std::string where = "world " + std::to_string(world) + " (" + std::to_string(map.sizeX) + "x" +
                                  std::to_string(map.sizeY) + ")";
        for (int query = 0; query < 4; ++query) {
            const CellPos start = RandomCell(map, random);
            const CellPos goal = RandomGoal(map, start, random);
            ExpectSameSearch(match, start.x, start.y, goal.x, goal.y, where, tally);
            if (HasFatalFailure()) return;
        }
        for (int query = 0; query < 3; ++query) {
            const CellPos at = Chance(random, 0.9) ? RandomCell(map, random) : CellPos{-2, map.sizeY + 1};
            const CellPos fast = FindNearestFreeCell(match, at.x, at.y),
                          plain = path_oracle::FindNearestFreeCell(match, at.x, at.y);
            ASSERT_TRUE(fast == plain) << where << " near " << at.x << "," << at.y;
            CellPos fastNeighbours[8], plainNeighbours[8];
            GetNeighbours(match, at.x, at.y, fastNeighbours);
            path_oracle::GetNeighbours(match, at.x, at.y, plainNeighbours);
            for (int d = 0; d < 8; ++d)
                ASSERT_TRUE(fastNeighbours[d] == plainNeighbours[d]) << where << " direction " << d;
        }
    }
    // The mix must exercise both outcomes.
    EXPECT_GT(tally.found, tally.searches / 5);
    EXPECT_LT(tally.found, tally.searches);
}

// Larger sparse worlds, some with long snaking walls, give routes longer
// than 300 cells and searches of thousands of steps.
TEST_F(PathDifferentialTest, MediumWorldsWithLongRoutesGiveIdenticalSearches) {
    Random random(77);
    PathTestMap map;
    Tally tally;
    for (int world = 0; world < MEDIUM_WORLDS; ++world) {
        RandomSize(map, random, 40, 90);
        FillRandomly(map, random);
        const bool serpentine = world % 2 == 0;
        for (auto& c : map.cells) {  // sparser; the serpentine open but for moving and waiting units
            if (serpentine)
                c = PathTestCell{1, Chance(random, 0.05) ? Uniform(random, 1, 2) : -1};
            else if ((c.walkable != 1 || c.unit >= 0) && Chance(random, 0.7))
                c = PathTestCell{};
        }
        if (serpentine)  // walls across the map with a gap at alternating ends
            for (int x = 2; x < map.sizeX - 2; x += 3)
                for (int y = 0; y < map.sizeY; ++y)
                    if ((x / 3) % 2 == 0 ? y < map.sizeY - 1 : y > 0) map.At(x, y) = PathTestCell{0, -1};
        LoadPathTestMap(match, map);
        const std::string where = "medium world " + std::to_string(world);
        for (int query = 0; query < 3; ++query) {
            const CellPos start{Uniform(random, 0, 1), Uniform(random, 0, map.sizeY - 1)};
            const CellPos goal{Uniform(random, map.sizeX - 2, map.sizeX - 1),
                               Uniform(random, 0, map.sizeY - 1)};
            ExpectSameSearch(match, start.x, start.y, goal.x, goal.y, where, tally);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GT(tally.longRoutes, 0);
}

// Goals 20 to 90 cells away in every direction from starts well inside a
// map with a few walls: the searches of the length units ask for most,
// whose areas end at every distance around the start.
TEST_F(PathDifferentialTest, MiddleDistanceSearchesInsideALargerMapGiveIdenticalSearches) {
    Random random(5150);
    PathTestMap map;
    Tally tally;
    for (int world = 0; world < LARGE_WORLDS; ++world) {
        RandomSize(map, random, 200, 240);
        FillRandomly(map, random);
        for (auto& c : map.cells)  // mostly open, as battlefields are
            if ((c.walkable != 1 || c.unit >= 0) && Chance(random, 0.8)) c = PathTestCell{};
        // Open goals: a search for a closed one floods the whole map.
        CellPos starts[20], goals[20];
        for (int query = 0; query < 20; ++query) {
            starts[query] = CellPos{Uniform(random, 90, map.sizeX - 91), Uniform(random, 90, map.sizeY - 91)};
            const int reach = Uniform(random, 20, 90);
            goals[query] = CellPos{starts[query].x + Uniform(random, -reach, reach),
                                   starts[query].y + Uniform(random, -reach, reach)};
            map.At(goals[query].x, goals[query].y) = PathTestCell{};
        }
        LoadPathTestMap(match, map);
        const std::string where = "large world " + std::to_string(world);
        for (int query = 0; query < 20; ++query) {
            ExpectSameSearch(match, starts[query].x, starts[query].y, goals[query].x, goals[query].y, where,
                             tally);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GT(tally.found, tally.searches * 3 / 4);
}

// More than 3000 nodes open at once: both searches report the same number
// of nodes that found no slot and still agree on the route. (A node without
// a slot that is reached again at a lower cost is pinned down by the golden
// vector open-list-overflow.)
TEST_F(PathDifferentialTest, OverflowingOpenListGivesIdenticalSearches) {
    Random random(4096);
    PathTestMap map;
    Tally tally;
    for (int world = 0; world < BRANCHING_WORLDS; ++world) {
        map.Resize(253 + world % 2, 254 - world % 2, PathTestCell{0, -1});
        CarveTree(map, 0, 0, 127, 127, world % 2 == 0);
        for (int i = 0; i < 40; ++i) {  // a few units of every kind on the corridors
            const CellPos at = RandomCell(map, random);
            if (map.At(at.x, at.y).walkable == 1) map.At(at.x, at.y).unit = Uniform(random, 0, 3);
        }
        LoadPathTestMap(match, map);
        const std::string where = "tree world " + std::to_string(world);
        // A goal in a far corner, and one on a wall, never reached.
        ExpectSameSearch(match, 126, 126, 0, 0, where, tally);
        if (HasFatalFailure()) return;
        ExpectSameSearch(match, 126, 126, 1, 1, where, tally);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(tally.overflowing, tally.searches);
}

// What a search read, kept: on the unchanged world it reads the same; after
// a few cells change, whenever it still reads the same the search gives
// exactly its result again; a route cell walled off never reads the same.
TEST_F(PathDifferentialTest, AKeptSearchReadsTheSameOnlyWhenItsSearchWouldGiveTheSame) {
    Random random(5150);
    PathTestMap map;
    static Outcome kept, again;
    static SearchReads reads;
    int keptCount = 0, sameAfterChange = 0, changed = 0;
    for (int world = 0; world < SMALL_WORLDS / 4; ++world) {
        RandomSize(map, random, 1, world % 10 == 0 ? 200 : 90);
        FillRandomly(map, random);
        LoadPathTestMap(match, map);
        const std::string where = "world " + std::to_string(world);
        const CellPos start = RandomCell(map, random);
        const CellPos goal = RandomGoal(map, start, random);
        RunProduction(match, start.x, start.y, goal.x, goal.y, kept);
        KeepLastSearchReads(match, reads);
        ++keptCount;
        ASSERT_TRUE(SearchReadsUnchanged(match, reads)) << where;
        // Cells change around the start, where the search read.
        for (int n = Uniform(random, 1, 3); n > 0; --n) {
            const int x = std::clamp(start.x + Uniform(random, -6, 6), 0, map.sizeX - 1);
            const int y = std::clamp(start.y + Uniform(random, -6, 6), 0, map.sizeY - 1);
            PathTestCell& c = map.At(x, y);
            if (Chance(random, 0.5))
                c.walkable = c.walkable == 1 ? 0 : 1;
            else
                c.unit = Uniform(random, -1, 3);
        }
        LoadPathTestMap(match, map);
        if (SearchReadsUnchanged(match, reads)) {
            ++sameAfterChange;
            RunProduction(match, start.x, start.y, goal.x, goal.y, again);
            ASSERT_EQ(again.result, kept.result) << where;
            ASSERT_EQ(again.step, kept.step) << where;
            ASSERT_EQ(again.messages, kept.messages) << where;
            for (int i = 0; i < MAX_PATH; ++i)
                ASSERT_TRUE(again.path[i] == kept.path[i]) << where << " " << i;
        } else {
            ++changed;
        }
        if (kept.result == 1 && kept.step >= 1) {  // a waypoint other than the goal turns into a wall
            const CellPos cell = kept.path[Uniform(random, 1, kept.step)];
            map.At(cell.x, cell.y) = PathTestCell{0, -1};
            LoadPathTestMap(match, map);
            ASSERT_FALSE(SearchReadsUnchanged(match, reads)) << where;
        }
    }
    // Every outcome of the check must occur.
    EXPECT_GT(sameAfterChange, keptCount / 10);
    EXPECT_GT(changed, keptCount / 10);
}

// Searches that take the strips earlier ones kept, with cells changed in
// between as the world's writers change them (marked in a change period,
// marked as the caller's own, changed in a period that was open while a
// search read, or by a map load): each gives what the plain search gives on
// the world as it is, and a kept search reads as unchanged, and a reach
// check concludes, exactly as on reading every cell anew.
TEST_F(PathDifferentialTest, SearchesTakingKeptStripsSeeEveryMarkedChange) {
    Random random(6060);
    PathTestMap map;
    static Outcome fast, plain;
    static SearchReads reads;
    static BlockMarks own;
    int32_t ownCount = 0;
    enum Kind { kMarked, kOwn, kDuringSearch, kMapLoad, KIND_COUNT };
    int changes[KIND_COUNT] = {};
    for (int world = 0; world < SMALL_WORLDS / 40; ++world) {
        RandomSize(map, random, 20, 120);
        FillRandomly(map, random);
        LoadPathTestMap(match, map);
        const CellPos start = RandomCell(map, random);
        const CellPos goal = RandomCell(map, random);
        for (int round = 0; round < 8; ++round) {
            const std::string where = "world " + std::to_string(world) + " round " + std::to_string(round);
            const Kind kind = static_cast<Kind>(Uniform(random, 0, KIND_COUNT - 1));
            if (kind == kDuringSearch) match.gridChanges.Open();
            for (auto& p : fast.path) p = CellPos{-7, -7};
            const uint64_t before = NoEmptySlotMessages();
            fast.result = FindPath(match, start.x, start.y, goal.x, goal.y, fast.path, fast.step,
                                   KnownChanges{&own, ownCount});
            fast.messages = NoEmptySlotMessages() - before;
            KeepLastSearchReads(match, reads);
            RunOracle(match, start.x, start.y, goal.x, goal.y, plain);
            ASSERT_EQ(fast.result, plain.result) << where;
            ASSERT_EQ(fast.messages, plain.messages) << where;
            if (plain.result == 1) {
                ASSERT_EQ(fast.step, plain.step) << where;
                for (int i = 0; i <= plain.step; ++i)
                    ASSERT_TRUE(fast.path[i] == plain.path[i]) << where << " " << i;
            }
            // One cell on the route or near the start changes whether a
            // route may enter it: its walkable word or its unit's moveState.
            const CellPos cell =
                plain.result == 1 && plain.step >= 1
                    ? plain.path[Uniform(random, 1, plain.step)]
                    : CellPos{std::clamp(start.x + Uniform(random, -6, 6), 0, map.sizeX - 1),
                              std::clamp(start.y + Uniform(random, -6, 6), 0, map.sizeY - 1)};
            if (kind == kMarked) match.gridChanges.Open();
            if (kind == kMarked || kind == kDuringSearch) match.gridChanges.MarkPassChange(cell.x, cell.y);
            MapCell& c = match.cells[cell.x][cell.y];
            if (c.occupant != NO_UNIT)
                match.units[c.occupant].moveState =
                    LetsRoutesPass(match.units[c.occupant].moveState) ? MOVE_BLOCKED : MOVE_MOVING;
            else
                c.walkable = c.walkable == 1 ? 0 : 1;
            if (kind == kMarked || kind == kDuringSearch) match.gridChanges.Close();
            if (kind == kOwn) own.Mark(cell.x, cell.y, ++ownCount);
            if (kind == kMapLoad) match.gridVersion += 1;
            ++changes[kind];
            // Other checks take the kept strips too (and keep what they
            // read for the searches after): the changed cell's strip reads
            // as it does anew, and so do the reach checks' conclusions.
            const KnownChanges known{&own, ownCount};
            ASSERT_EQ(EnterableStrip(match, cell.x, cell.y >> ROUTE_STRIP_SHIFT, &known),
                      EnterableStrip(match, cell.x, cell.y >> ROUTE_STRIP_SHIFT, nullptr))
                << where;
            ASSERT_EQ(SearchReadsUnchanged(match, reads, known), SearchReadsUnchanged(match, reads)) << where;
            ASSERT_EQ(ReachFromGoal(match, start.x, start.y, goal.x, goal.y, 1 << 14, &known),
                      ReachFromGoal(match, start.x, start.y, goal.x, goal.y, 1 << 14))
                << where;
            ASSERT_EQ(ReachFromStart(match, start.x, start.y, goal.x, goal.y, 1 << 14, &known),
                      ReachFromStart(match, start.x, start.y, goal.x, goal.y, 1 << 14))
                << where;
        }
    }
    for (int kind = 0; kind < KIND_COUNT; ++kind) EXPECT_GT(changes[kind], 0);
}

// Kept reads share one ring: once later searches have overwritten a kept
// search's strips it never reads as unchanged, though the world is the same.
TEST_F(PathDifferentialTest, AKeptSearchOverwrittenByLaterOnesNoLongerReadsTheSame) {
    PathTestMap map;
    map.Resize(MAP_MAX, MAP_MAX);
    LoadPathTestMap(match, map);
    static Outcome outcome;
    static SearchReads kept, later;
    RunProduction(match, 500, 500, 530, 520, outcome);
    KeepLastSearchReads(match, kept);
    RunProduction(match, 0, 0, -1, -1, outcome);  // no goal: the search reads every strip of the map
    KeepLastSearchReads(match, later);
    int keeps = 1;
    for (; later.count * static_cast<uint64_t>(keeps + 1) + kept.count <= KEPT_READ_RING; ++keeps)
        KeepLastSearchReads(match, later);
    ASSERT_TRUE(SearchReadsUnchanged(match, kept));  // the ring is full but nothing of it overwritten
    KeepLastSearchReads(match, later);
    EXPECT_FALSE(SearchReadsUnchanged(match, kept));
    EXPECT_TRUE(SearchReadsUnchanged(match, later));
}

}  // namespace
