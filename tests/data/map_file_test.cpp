#include <gtest/gtest.h>
#include <memory>

#include <ostream>

#include <string>

#include "data/map_file.h"
#include "rules/units.h"
#include "support/temp_dir.h"
#include "support/test_map.h"
#include "support/world_fixture.h"
#include "world/match.h"

namespace {

// A map file: the header, the starts and one (terrain, walkable, kind)
// record per cell, x-major, with terrain = first + k for cell k.
std::string MapBytes(int sizeX, int sizeY, std::vector<CellPos> starts, int firstTerrain = 0) {
    MapImage map = ToMapImage(OpenMap(sizeX, sizeY, std::move(starts)));
    for (size_t k = 0; k < map.cells.size(); ++k) {
        map.cells[k].terrain = firstTerrain + static_cast<int32_t>(k);
        // Marks cells 0, 5, 10 and so on, so the first cell of every map built here is a resource
        // cell.
        map.cells[k].cellKind = k % 5 == 0 ? MAP_KIND_RESOURCE : 0;
    }
    return EncodeMapFile(map);
}

class MapFileTest : public WorldFixture {
protected:
    TempWorkingDir dir;
};

TEST_F(MapFileTest, CellRecordsRunXMajorAfterTheYExtent) {
    const std::string bytes = MapBytes(2, 3, {});
    ASSERT_EQ(bytes.size(), 84u);
    dir.Write("maps/tiny.dat", bytes);
    ASSERT_EQ(LoadMap(match, "tiny"), 0);
    EXPECT_EQ(match.mapSizeX, 2);
    EXPECT_EQ(match.mapSizeY, 3);
    EXPECT_EQ(match.startPositionCount, 0);
    EXPECT_EQ(match.cells[1][0].terrain, 3);  // the fourth record
    EXPECT_EQ(match.cells[0][2].terrain, 2);
    EXPECT_EQ(match.cells[1][2].terrain, 5);
    EXPECT_EQ(match.cells[0][0].cellKind, 4);
}

TEST_F(MapFileTest, ASmallerMapKeepsOuterCellsAndLiveUnitsKeepTheirCells) {
    dir.Write("maps/big.dat", MapBytes(20, 20, {{1, 2}, {18, 17}}, 1000));
    dir.Write("maps/small.dat", MapBytes(4, 6, {{3, 5}}));
    ASSERT_EQ(LoadMap(match, "big"), 0);
    const int unit = CreateUnit(match, {2, 2}, 1, 0);
    ASSERT_EQ(unit, 0);
    ASSERT_EQ(LoadMap(match, "small"), 0);
    EXPECT_EQ(match.startPositionCount, 1);
    EXPECT_EQ(CellPos(match.startPositions[0]), (CellPos{3, 5}));
    EXPECT_EQ(match.cells[10][10].terrain, 1000 + 10 * 20 + 10);  // outside the new size: untouched
    EXPECT_EQ(match.cells[2][2].occupant, unit);                  // the unit still stands where it is
    EXPECT_EQ(match.units[unit].unitType, 1);
    ExpectWorldConsistent(match);
}

TEST_F(MapFileTest, TheWholeNameFormsThePath) {
    const std::string name(47, 'q');
    dir.Write("maps/" + name + ".dat", MapBytes(3, 3, {{0, 0}}));
    EXPECT_EQ(LoadMap(match, name.c_str()), 0);
    EXPECT_EQ(match.mapSizeX, 3);
}

// One rejected load. An empty bytes field means that no file is written, which also shows that an
// over-long name is reported as such and not as a missing file.
struct Refusal {
    const char* name;
    std::string bytes;  // written as maps/bad.dat unless empty
    std::string mapName;
    const char* message;
};

// A case prints as its name, not as the bytes of its record.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class MapRefusal : public MapFileTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(MapRefusal, LeavesTheWorldAsItWas) {
    dir.Write("maps/good.dat", MapBytes(7, 5, {{1, 1}, {6, 4}}, 500));
    ASSERT_EQ(LoadMap(match, "good"), 0);
    if (!GetParam().bytes.empty()) dir.Write("maps/bad.dat", GetParam().bytes);

    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadMap(match, GetParam().mapName.c_str()), 1);
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
    EXPECT_EQ(err.rfind("LoadMap: ", 0), 0u) << err;
    EXPECT_EQ(match.mapSizeX, 7);
    EXPECT_EQ(match.mapSizeY, 5);
    EXPECT_EQ(match.startPositionCount, 2);
    EXPECT_EQ(CellPos(match.startPositions[1]), (CellPos{6, 4}));
    EXPECT_EQ(match.cells[6][4].terrain, 500 + 6 * 5 + 4);
}

const std::string kFullCells(12 * 4, '\0');
// Most files break one rule at its edge: a start coordinate of 2 on a 2 by 2 map, where 0 and 1
// are valid, two header words out of three, or 47 cell bytes where four records need 48.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapRefusal,
    ::testing::Values(
        Refusal{"Missing", "", "absent", "LoadMap: No such file\n"},
        Refusal{"NameOver47", "", std::string(48, 'q'), "longer than 47"},
        Refusal{"ZeroWidth", Words({1, 0, 0}), "bad", "size"},
        Refusal{"TooHigh", Words({1001, 1, 0}), "bad", "size"},
        Refusal{"TooManyStarts", Words({1, 1, 27}), "bad", "start position count"},
        Refusal{"NegativeStarts", Words({1, 1, -1}), "bad", "start position count"},
        Refusal{"StartOffMap", Words({2, 2, 1, 2, 0}) + std::string(48, '\0'), "bad", "off the map"},
        Refusal{"ShortHeader", Words({2, 2}), "bad", "header"},
        Refusal{"ShortCells", Words({2, 2, 0}) + std::string(47, '\0'), "bad", "last cell record"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MapFileStartup, AFailureBeforeTheServerRunsEndsTheProcess) {
    auto ownMatch = std::make_unique<Match>();
    Match& match = *ownMatch;
    TempWorkingDir dir;
    running = 0;
    EXPECT_EXIT(LoadMap(match, "absent"), ::testing::ExitedWithCode(1), "LoadMap: No such file");
    running = 1;
}

}  // namespace
