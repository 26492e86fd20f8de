// Runs the golden route-search vectors (RTS_PATH_VECTORS names another file
// in the same format) against the production search and against the plain
// oracle.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "path/path_oracle.h"
#include "path/path_search.h"
#include "path/path_world.h"
#include "support/world_fixture.h"

namespace {

struct SearchUnderTest {
    const char* name;
    int (*findPath)(Match&, int, int, int, int, CellPos*, int32_t&);
    CellPos (*findNearestFreeCell)(const Match&, int, int);
    uint64_t (*messages)();
    bool captureStderr;  // check the printed lines too
};

// Both searches get the same result, route and message count checks; the production search must
// also print the expected text.
const SearchUnderTest PRODUCTION{"production", FindPath, FindNearestFreeCell, NoEmptySlotMessages, true};
const SearchUnderTest ORACLE{"oracle", path_oracle::FindPath, path_oracle::FindNearestFreeCell,
                             path_oracle::NoEmptySlotMessages, false};

// An environment variable that is set but empty counts as unset, so the default vector file is
// used.
std::string VectorFile() {
    const char* file = std::getenv("RTS_PATH_VECTORS");
    return file && *file ? file : RTS_TESTDATA_DIR "/path/vectors.txt";
}

// Runs fn with standard error sent to a temporary file; returns what was written.
template <typename Fn>
std::string CaptureStderr(Fn fn) {
    // Text still buffered from before belongs to the real standard error; without this flush it
    // would end up in the sink and be taken for output of fn.
    std::fflush(stderr);
    FILE* sink = std::tmpfile();
    // Keeps a second descriptor on the real standard error, because the dup2 below replaces the
    // original one and it must be put back afterwards.
    const int saved = dup(fileno(stderr));
    dup2(fileno(sink), fileno(stderr));
    fn();
    // Pushes out what fn left in the buffer while the descriptor still points at the sink; after
    // the switch back it would be missing from the result.
    std::fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);
    std::string text;
    // The redirected writes moved the file position that the sink shares, so reading has to start
    // again from the beginning.
    std::rewind(sink);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, sink)) > 0) text.append(buffer, n);
    std::fclose(sink);
    return text;
}

// Counts of queries that really ran, plus cases left out for size. The tests require positive
// counts, since a file without queries would otherwise pass.
struct VectorRunSummary {
    int pathQueries = 0;
    int nearQueries = 0;
    int skippedCases = 0;
};

// Reads the whole file, running every query; each mismatch is a test failure
// naming the case. `maxOracleCells` skips cases on larger maps (0: none).
VectorRunSummary RunVectors(Match& match, const SearchUnderTest& search, long maxCells) {
    VectorRunSummary summary;
    std::ifstream in(VectorFile());
    EXPECT_TRUE(in.good()) << "cannot read " << VectorFile();
    PathTestCell legend[256];
    PathTestMap map;
    bool mapLoaded = false, skipCase = false;
    std::string word, caseName, rest;
    auto put = [&](int x, int y, char c) { map.At(x, y) = legend[static_cast<unsigned char>(c)]; };
    auto ready = [&]() {
        if (!mapLoaded) {
            LoadPathTestMap(match, map);
            mapLoaded = true;
        }
    };
    while (in >> word) {
        if (word[0] == ';') {
            std::getline(in, rest);
        } else if (word == "legend") {
            char c;
            PathTestCell t;
            in >> c >> t.walkable >> t.unit;
            legend[static_cast<unsigned char>(c)] = t;
        } else if (word == "case") {
            in >> caseName;
            std::getline(in, rest);
            mapLoaded = false;
            skipCase = false;
        } else if (word == "size") {
            int x, y;
            in >> x >> y;
            map.Resize(x, y, PathTestCell{0, -1});
            mapLoaded = false;
            skipCase = maxCells > 0 && static_cast<long>(x) * y > maxCells;
            if (skipCase) ++summary.skippedCases;
        } else if (word == "dense") {
            for (int y = 0; y < map.sizeY; ++y) {
                std::string row;
                in >> row;
                EXPECT_EQ(static_cast<int>(row.size()), map.sizeX) << caseName << " row " << y;
                for (int x = 0; x < map.sizeX && x < static_cast<int>(row.size()); ++x) put(x, y, row[x]);
            }
        } else if (word == "fill") {
            char c;
            in >> c;
            for (auto& t : map.cells) t = legend[static_cast<unsigned char>(c)];
        } else if (word == "rect") {
            int x0, y0, x1, y1;
            char c;
            in >> x0 >> y0 >> x1 >> y1 >> c;
            for (int x = x0; x <= x1; ++x)
                for (int y = y0; y <= y1; ++y) put(x, y, c);
        } else if (word == "cell") {
            int x, y;
            char c;
            in >> x >> y >> c;
            put(x, y, c);
        } else if (word == "path") {
            int sx, sy, gx, gy, result, messages, expectedStep = 0, count = 0;
            in >> sx >> sy >> gx >> gy >> result >> messages;
            std::vector<CellPos> expected;
            if (result == 1) {
                in >> expectedStep >> count;
                expected.resize(count);
                for (auto& p : expected) in >> p.x >> p.y;
            }
            if (skipCase) continue;
            ready();
            ++summary.pathQueries;
            const std::string where = caseName + " path " + std::to_string(sx) + "," + std::to_string(sy) +
                                      " -> " + std::to_string(gx) + "," + std::to_string(gy);
            CellPos path[MAX_PATH];
            for (auto& p : path) p = CellPos{-9, -9};
            int32_t step = 12345;
            const uint64_t before = search.messages();
            int got = -1;
            std::string printed;
            if (search.captureStderr)
                printed = CaptureStderr([&] { got = search.findPath(match, sx, sy, gx, gy, path, step); });
            else
                got = search.findPath(match, sx, sy, gx, gy, path, step);
            const uint64_t lines = search.messages() - before;
            EXPECT_EQ(got, result) << where;
            EXPECT_EQ(lines, static_cast<uint64_t>(messages)) << where;
            if (search.captureStderr) {
                std::string expectedText;
                for (int i = 0; i < messages; ++i) expectedText += NO_EMPTY_SLOT_LINE;
                EXPECT_TRUE(printed == expectedText)
                    << where << ": standard error got " << printed.size() << " bytes";
            }
            if (got != result) continue;
            if (result == 1) {
                EXPECT_EQ(step, expectedStep) << where;
                int firstDifference = -1;
                for (int i = 0; i < count && firstDifference < 0; ++i)
                    if (!(path[i] == expected[i])) firstDifference = i;
                EXPECT_EQ(firstDifference, -1) << where << ": waypoint " << firstDifference << " is ("
                                               << path[firstDifference < 0 ? 0 : firstDifference].x << ","
                                               << path[firstDifference < 0 ? 0 : firstDifference].y << ")";
            } else {
                EXPECT_EQ(step, 12345) << where << ": pathStep written without a route";
                bool untouched = true;
                for (const auto& p : path) untouched = untouched && p == CellPos{-9, -9};
                EXPECT_TRUE(untouched) << where << ": path written without a route";
            }
        } else if (word == "near") {
            int x, y, rx, ry;
            in >> x >> y >> rx >> ry;
            if (skipCase) continue;
            ready();
            ++summary.nearQueries;
            const CellPos got = search.findNearestFreeCell(match, x, y);
            EXPECT_TRUE(got == (CellPos{rx, ry}))
                << caseName << " near " << x << "," << y << ": got (" << got.x << "," << got.y
                << "), expected (" << rx << "," << ry << ")";
        } else if (word == "end") {
        } else {
            ADD_FAILURE() << "unknown record '" << word << "' after case " << caseName;
            std::getline(in, rest);
        }
    }
    return summary;
}

class PathVectorsTest : public WorldFixture {};

TEST_F(PathVectorsTest, ProductionSearchReproducesEveryVector) {
    SetPathMessagesQuiet(false);  // the printed lines are checked as well as counted
    const VectorRunSummary summary = RunVectors(match, PRODUCTION, 0);
    EXPECT_GT(summary.pathQueries, 0);
    EXPECT_GT(summary.nearQueries, 0);
    RemoveTestUnits(match);
}

// The oracle spends seconds on the one 1000 x 990 overflow case (a full scan
// of 3000 slots per step), so that case runs only with
// RTS_PATH_ORACLE_FULL=1; the production search covers it above.
TEST_F(PathVectorsTest, OracleReproducesEveryVector) {
    const char* full = std::getenv("RTS_PATH_ORACLE_FULL");
    const long maxCells = full && *full == '1' ? 0 : 250000;
    const VectorRunSummary summary = RunVectors(match, ORACLE, maxCells);
    EXPECT_GT(summary.pathQueries, 0);
    if (summary.skippedCases > 0)
        std::printf("oracle: %i large case(s) left to RTS_PATH_ORACLE_FULL=1\n", summary.skippedCases);
    RemoveTestUnits(match);
}

}  // namespace
