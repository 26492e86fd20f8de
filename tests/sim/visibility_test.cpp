// Per-player visibility (full and incremental) and step admission.

#include <vector>

#include "sim/sim_world.h"
#include "sim/visibility.h"
#include "support/world_fixture.h"

namespace {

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
    for (const Seer& s : c.seers)
        if (s.owner == p && s.sight >= 0 && x >= s.x - s.sight && x <= s.x + s.sight && y >= s.y - s.sight &&
            y <= s.y + s.sight)
            return true;
    return false;
}

class Visibility : public WorldFixture {
protected:
    void Place(const VisibilityCase& c) {
        SetMapSize(c.sizeX, c.sizeY);
        for (size_t i = 0; i < c.seers.size(); ++i) {
            const Seer& s = c.seers[i];
            Unit& u = PlaceUnit(static_cast<int>(i), {s.x, s.y}, 1, s.owner);
            u.sightRange = s.sight;
        }
    }

    // Every map cell of every player as the seers say, and no cell of the
    // row beyond the map written.
    void ExpectVisibility(const VisibilityCase& c, const char* how) {
        for (int x = 0; x < c.sizeX; ++x)
            for (int y = 0; y < c.sizeY; ++y)
                for (int p = 0; p < MAX_PLAYERS; ++p)
                    ASSERT_EQ(cells[x][y].visibleTo[p], Covered(c, p, x, y) ? 1 : 0)
                        << c.name << " (" << how << ") cell " << x << "," << y << " player " << p;
        for (int x = 0; x < MAP_MAX; ++x)
            for (int p = 0; p < MAX_PLAYERS; ++p)
                ASSERT_EQ(cells[x][c.sizeY].visibleTo[p], 5)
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
        ClearUnitRecords();
        Place(c);
        for (int x = 0; x < MAP_MAX; ++x)
            for (auto& v : cells[x][c.sizeY].visibleTo) v = 5;
        for (int x = 0; x < c.sizeX; ++x)
            for (int y = 0; y < c.sizeY; ++y)
                for (auto& v : cells[x][y].visibleTo) v = 1;  // stale marks must go
        UpdateVisibility();
        ExpectVisibility(c, "full");
        for (int x = 0; x < c.sizeX; ++x)
            for (int y = 0; y < c.sizeY; ++y)
                for (auto& v : cells[x][y].visibleTo) v = 1;
        InvalidateVisibility();
        UpdateVisibilityIncremental(1);
        ExpectVisibility(c, "incremental");
    }
}

TEST_F(Visibility, IncrementalUpdateFollowsMovesRemovalsAndMapChanges) {
    SetMapSize(40, 30);
    PlaceUnit(0, {10, 10}, 1, 0).sightRange = 3;
    PlaceUnit(1, {12, 10}, 1, 0).sightRange = 2;
    PlaceUnit(2, {30, 20}, 1, 4).sightRange = 4;
    InvalidateVisibility();
    auto expectSameAsFull = [](const char* step) {
        std::vector<int32_t> incremental;
        for (int x = 0; x < mapSizeX; ++x)
            for (int y = 0; y < mapSizeY; ++y)
                incremental.insert(incremental.end(), cells[x][y].visibleTo, cells[x][y].visibleTo + 8);
        UpdateVisibility();
        size_t at = 0;
        for (int x = 0; x < mapSizeX; ++x)
            for (int y = 0; y < mapSizeY; ++y)
                for (int p = 0; p < MAX_PLAYERS; ++p)
                    ASSERT_EQ(incremental[at++], cells[x][y].visibleTo[p])
                        << step << " cell " << x << "," << y << " player " << p;
    };
    UpdateVisibilityIncremental(7);
    expectSameAsFull("start");
    // Unit 0 walks away: what only it saw is no longer seen; what unit 1 sees stays.
    units[0].posX = 20;
    units[0].posY = 25;
    UpdateVisibilityIncremental(7);
    expectSameAsFull("after a move");
    EXPECT_EQ(cells[8][8].visibleTo[0], 0);
    EXPECT_EQ(cells[12][11].visibleTo[0], 1);
    units[1].unitType = 0;  // removed
    UpdateVisibilityIncremental(7);
    expectSameAsFull("after a removal");
    ResetWorld();  // maxUnitIndex 0: the squares of records above it go too
    UpdateVisibilityIncremental(7);
    expectSameAsFull("after a reset");
    PlaceUnit(3, {1, 1}, 1, 2).sightRange = 1;
    UpdateVisibilityIncremental(7);
    expectSameAsFull("after a new unit");
    SetMapSize(25, 45);  // another map size rebuilds
    cells[1][1].occupant = 3;
    UpdateVisibilityIncremental(7);
    expectSameAsFull("after a map change");
}

struct StepCase {
    const char* name;
    int x0, y0, x1, y1;
    std::vector<CellPos> units;  // cells holding a unit
    std::vector<CellPos> walls;
    int admitted;
};

TEST_F(Visibility, CanEnterCellDecidesByDestinationAndSideCells) {
    const StepCase cases[] = {
        {"free neighbour", 5, 5, 6, 5, {}, {}, 1},
        {"wall", 5, 5, 6, 5, {}, {{6, 5}}, 0},
        {"unit on the destination", 5, 5, 5, 6, {{5, 6}}, {}, 0},
        {"off the map, x", 0, 5, -1, 5, {}, {}, 0},
        {"off the map, y", 5, 9, 5, 10, {}, {}, 0},
        {"off the map, both", 9, 9, 10, 10, {}, {}, 0},
        {"diagonal between two units", 5, 5, 6, 6, {{6, 5}, {5, 6}}, {}, 0},
        {"diagonal past one unit", 5, 5, 6, 6, {{6, 5}}, {}, 1},
        {"diagonal past one unit, other side", 5, 5, 6, 6, {{5, 6}}, {}, 1},
        {"diagonal between two units, one on a wall", 5, 5, 6, 6, {{6, 5}, {5, 6}}, {{5, 6}}, 1},
        {"diagonal between two units, the other on a wall", 5, 5, 6, 6, {{6, 5}, {5, 6}}, {{6, 5}}, 1},
        {"diagonal past walls without units", 5, 5, 6, 6, {}, {{6, 5}, {5, 6}}, 1},
        {"straight step between units", 5, 5, 6, 5, {{5, 4}, {5, 6}, {6, 4}, {6, 6}}, {}, 1},
        {"diagonal onto a wall", 5, 5, 4, 4, {}, {{4, 4}}, 0},
    };
    for (const StepCase& c : cases) {
        SetMapSize(10, 10);
        int index = 0;
        for (const CellPos& p : c.units) PlaceUnit(index++, p, 1, 0);
        for (const CellPos& p : c.walls) cells[p.x][p.y].walkable = 0;
        EXPECT_EQ(CanEnterCell(c.x0, c.y0, c.x1, c.y1), c.admitted) << c.name;
    }
}

TEST_F(Visibility, AnyNonZeroWalkableValueCanBeEntered) {
    SetMapSize(10, 10);
    for (int walkable : {1, 2, 7, -1}) {
        cells[6][5].walkable = walkable;
        EXPECT_EQ(CanEnterCell(5, 5, 6, 5), 1) << walkable;
    }
}

}  // namespace
