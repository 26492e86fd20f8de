// The text map, its encoding as the server's binary map file, and the
// tool's reading of binary files with the server's refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/map_file.h"
#include "map/map_data.h"
#include "map/text_map.h"
#include "support/temp_dir.h"
#include "support/test_map.h"
#include "support/world_fixture.h"
#include "world/world.h"

namespace {

using maptool::Map;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a refusal
// the test is marked failed but goes on with an empty map.
Map Parse(const std::string& text) {
    Map map;
    std::string error;
    EXPECT_TRUE(maptool::ParseTextMap(text, map, error)) << error;
    return map;
}

// The two sides differ, so swapping them or the order of the cells would change the bytes. Cell
// (x, y) is number x * 3 + y, which puts (1,0) at k = 3.
TEST(MapText, ThreeByTwoEncodesYSizeFirstAndCellsXMajor) {
    // Columns: x = 0 is '.', '#', '~' from the top; x = 1 is '$', '.', '.'.
    const std::string bytes = maptool::EncodeMapFile(Parse(".$\n#.\n~.\n"));
    // Three header words take 12 bytes and six cells of three words take 72, together 84.
    ASSERT_EQ(bytes.size(), 84u);
    EXPECT_EQ(bytes, Words({3, 2, 0,  // mapSizeY, mapSizeX, no starts
                            0, 1, 0,  // (0,0) open land
                            1, 0, 0,  // (0,1) blocked
                            2, 2, 0,  // (0,2) walkable 2
                            3, 1, 4,  // k = 3: (1,0) resource field
                            0, 1, 0, 0, 1, 0}));
}

// B comes first in the text yet is start 1, so the order follows the letters. The input also mixes
// in blank lines, comments, a carriage return and trailing spaces, none of which may count as
// cells or rows.
TEST(MapText, StartsFollowTheirLettersAndTerrainLinesSetTerrain) {
    const Map map = Parse(
        "; two players\n"
        "terrain . 7\n"
        "terrain B -3\n"
        "\n"
        "B..\r\n"
        "..A   \n"
        "; a comment between rows\n"
        "#..\n");
    ASSERT_EQ(map.sizeX, 3);
    ASSERT_EQ(map.sizeY, 3);
    ASSERT_EQ(map.starts.size(), 2u);
    EXPECT_EQ(map.starts[0], (maptool::Start{2, 1}));  // A is start 0 wherever it stands
    EXPECT_EQ(map.starts[1], (maptool::Start{0, 0}));
    EXPECT_EQ(map.at(0, 0), (maptool::Cell{-3, 1, 0}));
    EXPECT_EQ(map.at(1, 0).terrain, 7);
    EXPECT_EQ(map.at(2, 1), (maptool::Cell{0, 1, 0}));  // A keeps the default
    EXPECT_EQ(map.at(0, 2), (maptool::Cell{1, 0, 0}));
    // The first 28 bytes are seven words: both sizes, the start count 2, then each start with x
    // before y, (2,1) and (0,0).
    const std::string bytes = maptool::EncodeMapFile(map);
    EXPECT_EQ(bytes.substr(0, 28), Words({3, 3, 2, 2, 1, 0, 0}));
}

TEST(MapText, RefusesMalformedText) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // One character past the limit of 1000, as tall is one row past it. The table below keeps
    // pointers into both strings, so they must outlive it unchanged.
    const std::string wide(1001, '.');
    std::string tall;
    for (int i = 0; i < 1001; ++i) tall += ".\n";
    const Case cases[] = {
        {"", "no rows"},
        {"; only a comment\n\n", "no rows"},
        {"..\n.x\n", "line 2: column 2: 'x' is not a map character"},
        {"..\n. \t.\n", "line 2: column 2"},
        {"...\n..\n", "line 2: row is 2 cells long, the first row 3"},
        {"A.\n.A\n", "line 2: start A appears twice (also on line 1)"},
        {"A.C\n...\n", "start B is missing"},
        {"B..\n", "start A is missing"},
        {"..\nterrain . 1\n", "line 2: terrain line after the first row"},
        {"terrain x 1\n..\n", "line 1: terrain for 'x', which is not a map character"},
        {"terrain . 99999999999\n..\n", "line 1: terrain value is not a 32-bit integer"},
        {"terrain . 12z\n..\n", "line 1: terrain value"},
        {"terrain .\n..\n", "line 1: expected"},
        {"terrain  . 1\n..\n", "line 1: expected"},
        {wide.c_str(), "more than 1000"},
        {tall.c_str(), "more than 1000"},
    };
    // The reason only has to occur somewhere in the message, so some entries give just its
    // beginning.
    for (const Case& c : cases) {
        Map map;
        // A mark that a parser writing into the map before it has accepted the whole text would
        // overwrite.
        map.sizeX = 99;
        std::string error;
        EXPECT_FALSE(maptool::ParseTextMap(c.text, map, error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << "got: " << error;
        EXPECT_EQ(map.sizeX, 99) << "a refused text leaves the map alone";
    }
}

// Row y holds its letter at x = 3 * y, so Z, start 25, stands at (75, 25). The file is 12 bytes of
// header, 208 of starts and 12 for each of the million cells.
TEST(MapText, AcceptsTheLargestMapAndAllTwentySixStarts) {
    std::string text;
    for (int y = 0; y < 1000; ++y) {
        std::string row(1000, '.');
        if (y < 26) row[y * 3] = static_cast<char>('A' + y);
        text += row + "\n";
    }
    const Map map = Parse(text);
    EXPECT_EQ(map.sizeX, 1000);
    EXPECT_EQ(map.sizeY, 1000);
    ASSERT_EQ(map.starts.size(), 26u);
    EXPECT_EQ(map.starts[25], (maptool::Start{75, 25}));
    EXPECT_EQ(maptool::EncodeMapFile(map).size(), 12u + 8 * 26 + 12'000'000u);
}

TEST(MapBinary, DecodeRoundTripsAndCountsTrailingBytes) {
    const Map map = Parse("A.$\n~#B\n");
    Map back;
    std::string error;
    // Preset to a wrong value, so the 2 expected below must have been written by the decoder.
    size_t trailing = 99;
    ASSERT_TRUE(maptool::DecodeMapFile(maptool::EncodeMapFile(map) + "xy", back, error, &trailing)) << error;
    EXPECT_EQ(back, map);
    EXPECT_EQ(trailing, 2u);
}

// The tool refuses exactly the files the server refuses: one table of
// headers and lengths, each written to maps/ and loaded by the server too.
class MapBinaryAgreement : public WorldFixture {};

TEST_F(MapBinaryAgreement, ToolAndServerRefuseTheSameFiles) {
    TempWorkingDir dir;
    struct Header {
        int32_t sizeY, sizeX, count;
        std::vector<int32_t> starts;
    };
    const Header headers[] = {
        {3, 2, 0, {}},           {1, 1, 1, {0, 0}}, {0, 2, 0, {}},      {3, 0, 0, {}},
        {-1, 2, 0, {}},          {1001, 1, 0, {}},  {1, 1001, 0, {}},   {1000, 1, 0, {}},
        {1, 1000, 1, {999, 0}},  {2, 2, -1, {}},    {2, 2, 27, {}},     {3, 2, 1, {2, 0}},
        {3, 2, 1, {1, 3}},       {3, 2, 1, {1, 2}}, {3, 2, 1, {-1, 0}}, {3, 2, 1, {0, -1}},
        {3, 2, 2, {0, 0, 5, 5}},
    };
    int accepted = 0;
    for (const Header& h : headers) {
        std::string bytes = Words({h.sizeY, h.sizeX, h.count});
        for (int32_t word : h.starts) bytes += Words({word});
        const int64_t cells = h.sizeX > 0 && h.sizeY > 0 ? int64_t{h.sizeX} * h.sizeY : 0;
        const std::string complete = bytes + std::string(static_cast<size_t>(cells * 12), '\0');
        // Whole, one byte short, cut inside the header, and with extra bytes.
        for (const std::string& file : {complete, complete.substr(0, complete.size() - 1),
                                        complete.substr(0, 11), complete + std::string(5, '\1')}) {
            dir.Write("maps/case.dat", file);
            Map map;
            std::string error;
            const bool toolAccepts = maptool::DecodeMapFile(file, map, error);
            testing::internal::CaptureStderr();
            const bool serverAccepts = LoadMap(match, "case") == 0;
            const std::string serverSaid = testing::internal::GetCapturedStderr();
            EXPECT_EQ(toolAccepts, serverAccepts)
                << "header " << h.sizeY << " " << h.sizeX << " " << h.count << ", " << file.size()
                << " bytes; tool: " << error << "; server: " << serverSaid;
            accepted += toolAccepts;
        }
    }
    EXPECT_GT(accepted, 5);  // the table holds sound files too
}

// The lists hold the starts that cannot be reached from start 0. In the last case B and C can
// reach each other, but both are cut off from A and so both are listed.
TEST(MapBinary, UnreachableStartsFollowsStraightStepsOverWalkableOne) {
    struct Case {
        const char* text;
        std::vector<int> unreachable;
    };
    const Case cases[] = {
        {"A..#B\n...#.\n.....\n", {}}, {"A..#B\n...#.\n...#.\n", {1}},
        {"A.#.\n.#B.\n#...\n", {1}},                         // only a diagonal leads through
        {"A.~B\n....\n", {}},          {"A~B\n###\n", {1}},  // walkable 2 is no way for the search
        {"A#BC\n.#..\n", {1, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(maptool::UnreachableStarts(Parse(c.text)), c.unreachable) << c.text;
    }
    // A letter in the text makes its cell walkable, so the blocked start has to be made after
    // parsing. Start 0 is then listed itself, along with everything that depended on it.
    Map onWall = Parse("A.B\n");
    onWall.at(0, 0).walkable = 0;
    EXPECT_EQ(maptool::UnreachableStarts(onWall), (std::vector<int>{0, 1}));
}

}  // namespace
