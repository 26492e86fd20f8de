// Per-player visibility: the incremental update against the plain
// recomputation of the tick oracle.

#include <vector>

#include "sim/sim_world.h"
#include "sim/tick_oracle.h"
#include "sim/visibility.h"
#include "sim/visibility_internal.h"
#include "support/world_fixture.h"

namespace {

// A unit reduced to what visibility depends on. owner may lie outside the player slots and sight
// may be negative or larger than the map; the cases use both.
struct Seer {
    int owner, x, y, sight;
};

struct VisibilityCase {
    const char* name;
    int sizeX, sizeY;
    std::vector<Seer> seers;
};

// Whether some seer of player p covers (x, y).
bool Covered(const VisibilityCase& c, int p, int x, int y) {
    // Sight is a square, edges included, not a circle: a seer at (5,5) with sight 2 covers (7,7)
    // but not (8,5). An owner outside the player slots matches no p, so such a seer covers
    // nothing.
    for (const Seer& s : c.seers)
        if (s.owner == p && s.sight >= 0 && x >= s.x - s.sight && x <= s.x + s.sight && y >= s.y - s.sight &&
            y <= s.y + s.sight)
            return true;
    return false;
}

class Visibility : public WorldFixture {
protected:
    void Place(Match& match, const VisibilityCase& c) {
        SetMapSize(match, c.sizeX, c.sizeY);
        for (size_t i = 0; i < c.seers.size(); ++i) {
            const Seer& s = c.seers[i];
            Unit& u = PlaceUnit(match, static_cast<int>(i), {s.x, s.y}, 1, s.owner);
            u.sightRange = s.sight;
        }
    }

    // Every map cell of every player as the seers say, and no cell of the
    // row beyond the map written.
    void ExpectVisibility(const VisibilityCase& c, const char* how) {
        for (int x = 0; x < c.sizeX; ++x)
            for (int y = 0; y < c.sizeY; ++y)
                for (int p = 0; p < MAX_PLAYERS; ++p)
                    ASSERT_EQ(match.VisibleTo(x, y, p), Covered(c, p, x, y))
                        << c.name << " (" << how << ") cell " << x << "," << y << " player " << p;
        for (int x = 0; x < MAP_MAX; ++x)
            ASSERT_EQ(match.visibleBits[x][c.sizeY], 0x5A)
                << c.name << " (" << how << ") wrote beyond the map";
    }
};

TEST_F(Visibility, MarksTheSightSquaresOfLiveUnitsOnly) {
    const VisibilityCase cases[] = {
        {"corner, sight 2", 32, 32, {{3, 0, 0, 2}}},
        {"clipped at the lower edge", 100, 50, {{1, 80, 48, 3}}},
        {"sight 0 sees its own cell", 10, 10, {{0, 4, 4, 0}}},
        {"negative sight sees nothing", 10, 10, {{0, 4, 4, -1}}},
        {"two players share a cell", 20, 20, {{0, 5, 5, 2}, {6, 7, 7, 2}}},
        {"overlapping squares of one player", 20, 20, {{2, 5, 5, 3}, {2, 6, 9, 1}}},
        {"sight wider than the map", 12, 7, {{5, 3, 3, 5000}}},
        {"owner not a player slot", 10, 10, {{9999, 4, 4, 3}, {8, 2, 2, 2}, {-1, 6, 6, 2}}},
    };
    for (const VisibilityCase& c : cases) {
        ClearUnitRecords(match);
        Place(match, c);
        for (int x = 0; x < MAP_MAX; ++x) match.visibleBits[x][c.sizeY] = 0x5A;
        for (int x = 0; x < c.sizeX; ++x)
            for (int y = 0; y < c.sizeY; ++y) match.visibleBits[x][y] = 0xFF;  // stale marks must go
        UpdateVisibility(match);
        ExpectVisibility(c, "full");
        for (int x = 0; x < c.sizeX; ++x)
            for (int y = 0; y < c.sizeY; ++y) match.visibleBits[x][y] = 0xFF;
        InvalidateVisibility(match);
        UpdateVisibilityIncremental(match);
        ExpectVisibility(c, "incremental");
    }
}

TEST_F(Visibility, IncrementalUpdateFollowsMovesRemovalsAndMapChanges) {
    SetMapSize(match, 40, 30);
    PlaceUnit(match, 0, {10, 10}, 1, 0).sightRange = 3;
    PlaceUnit(match, 1, {12, 10}, 1, 0).sightRange = 2;
    PlaceUnit(match, 2, {30, 20}, 1, 4).sightRange = 4;
    InvalidateVisibility(match);
    auto expectSameAsFull = [&](const char* step) {
        std::vector<bool> incremental;
        for (int x = 0; x < match.mapSizeX; ++x)
            for (int y = 0; y < match.mapSizeY; ++y)
                for (int p = 0; p < MAX_PLAYERS; ++p) incremental.push_back(match.VisibleTo(x, y, p));
        UpdateVisibility(match);
        size_t at = 0;
        for (int x = 0; x < match.mapSizeX; ++x)
            for (int y = 0; y < match.mapSizeY; ++y)
                for (int p = 0; p < MAX_PLAYERS; ++p)
                    ASSERT_EQ(incremental[at++], match.VisibleTo(x, y, p))
                        << step << " cell " << x << "," << y << " player " << p;
    };
    UpdateVisibilityIncremental(match);
    expectSameAsFull("start");
    // Unit 0 walks away: what only it saw is no longer seen; what unit 1 sees stays.
    match.units[0].posX = 20;
    match.units[0].posY = 25;
    UpdateVisibilityIncremental(match);
    expectSameAsFull("after a move");
    EXPECT_FALSE(match.VisibleTo(8, 8, 0));
    EXPECT_TRUE(match.VisibleTo(12, 11, 0));
    match.units[1].unitType = 0;  // removed
    UpdateVisibilityIncremental(match);
    expectSameAsFull("after a removal");
    match.ResetWorld();  // maxUnitIndex 0: the squares of records above it go too
    UpdateVisibilityIncremental(match);
    expectSameAsFull("after a reset");
    PlaceUnit(match, 3, {1, 1}, 1, 2).sightRange = 1;
    UpdateVisibilityIncremental(match);
    expectSameAsFull("after a new unit");
    SetMapSize(match, 25, 45);  // another map size rebuilds
    match.cells[1][1].occupant = 3;
    UpdateVisibilityIncremental(match);
    expectSameAsFull("after a map change");
}

}  // namespace
