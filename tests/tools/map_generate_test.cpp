// Generated maps: the same seed gives the same file, the map is within the
// server's limits, and every start is reachable with resources nearby.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "map/describe.h"
#include "map/generate.h"
#include "map/map_data.h"

namespace {

using maptool::GenerateOptions;
using maptool::Map;

// Comparing encoded files covers the size, the starts and every cell in one string comparison.
std::string GeneratedBytes(const GenerateOptions& options) {
    Map map;
    maptool::GenerateMap(options, map);
    return maptool::EncodeMapFile(map);
}

// Looks through a square, not a circle: reach 4 covers up to 9 x 9 cells. OnMap must come before
// at, since a start near the edge puts part of the square outside the map.
bool ResourceFieldNear(const Map& map, maptool::Start s, int reach) {
    for (int x = s.x - reach; x <= s.x + reach; ++x)
        for (int y = s.y - reach; y <= s.y + reach; ++y)
            if (map.OnMap(x, y) && map.at(x, y).cellKind == maptool::KIND_RESOURCE) return true;
    return false;
}

// Compared inside EXPECT_TRUE and EXPECT_FALSE so that a failure does not print both files: 30000
// cells at 12 bytes each are 360000 bytes before the header and starts.
TEST(MapGenerate, SameSeedSameBytesOtherSeedOtherMap) {
    const GenerateOptions a{42, 200, 150, 8};
    GenerateOptions b = a;
    b.seed = 43;
    EXPECT_TRUE(GeneratedBytes(a) == GeneratedBytes(a));
    EXPECT_FALSE(GeneratedBytes(a) == GeneratedBytes(b));
}

TEST(MapGenerate, EveryStartIsOpenReachableAndHasResourcesNearby) {
    struct Shape {
        int sizeX, sizeY, players;
    };
    // Runs from the smallest accepted side, 32, to the largest, 1000, and from 1 player to 26;
    // eight players on 32 x 32 is the tightest fit.
    const Shape shapes[] = {{32, 32, 1},  {32, 32, 8},    {48, 32, 2},
                            {57, 200, 4}, {300, 300, 26}, {1000, 1000, 8}};
#ifdef RTS_SANITIZED
    const uint64_t seeds = 3;
#else
    const uint64_t seeds = 12;
#endif
    for (const Shape& shape : shapes) {
        for (uint64_t seed = 0; seed < seeds; ++seed) {
            if (shape.sizeX == 1000 && seed > 0) break;  // one large map is enough
            // Gives the seeds 1, 7920, 15839 and so on, the same in every run, so a failure can be
            // repeated from the seed in its message.
            const GenerateOptions options{seed * 7919 + 1, shape.sizeX, shape.sizeY, shape.players};
            // A null result means the options are accepted; otherwise it is the reason for
            // refusal.
            ASSERT_EQ(maptool::CheckGenerateOptions(options), nullptr) << shape.sizeX << "x" << shape.sizeY;
            Map map;
            maptool::GenerateMap(options, map);
            const std::string where = std::to_string(shape.sizeX) + "x" + std::to_string(shape.sizeY) +
                                      " seed " + std::to_string(options.seed);
            ASSERT_EQ(maptool::CheckLimits(map), nullptr) << where;
            ASSERT_EQ(map.starts.size(), static_cast<size_t>(shape.players)) << where;
            EXPECT_TRUE(maptool::UnreachableStarts(map).empty()) << where;
            for (size_t i = 0; i < map.starts.size(); ++i) {
                const maptool::Start s = map.starts[i];
                EXPECT_EQ(map.at(s.x, s.y), (maptool::Cell{0, 1, 0})) << where << " start " << i;
                EXPECT_TRUE(ResourceFieldNear(map, s, 4)) << where << " start " << i;
                // With j below i, each pair of starts is compared once.
                for (size_t j = 0; j < i; ++j)
                    EXPECT_FALSE(map.starts[j] == s) << where << " starts share a cell";
            }
            const maptool::CellCounts counts = maptool::CountCells(map);
            EXPECT_GT(counts.blocked, 0) << where;
            EXPECT_GT(counts.walkable1, counts.blocked) << where << ": mostly open land";
        }
    }
}

// Each set of options breaks one limit by a single step and keeps the rest valid: side 31, side
// 1001, 0 players, 27 players.
TEST(MapGenerate, RefusesOptionsItCannotMake) {
    EXPECT_NE(maptool::CheckGenerateOptions({1, 31, 100, 2}), nullptr);
    EXPECT_NE(maptool::CheckGenerateOptions({1, 100, 1001, 2}), nullptr);
    EXPECT_NE(maptool::CheckGenerateOptions({1, 100, 100, 0}), nullptr);
    EXPECT_NE(maptool::CheckGenerateOptions({1, 100, 100, 27}), nullptr);
}

}  // namespace
