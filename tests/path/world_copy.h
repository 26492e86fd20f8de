#pragma once
// A copy of everything the path-request pass reads or writes (unit records
// and map cells), and the check that two runs left every unit alike: the
// differential tests of the pass run it and the plain pass from the same
// copy.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world/match.h"

namespace path_test {

struct WorldCopy {
    std::vector<Unit> units;
    std::vector<MapCell> cells;
    int maxUnitIndex = 0;
};

inline WorldCopy Save(Match& match) {
    WorldCopy w;
    w.maxUnitIndex = match.maxUnitIndex;
    w.units.assign(match.units, match.units + match.maxUnitIndex + 1);
    for (int x = 0; x < match.mapSizeX; ++x)
        for (int y = 0; y < match.mapSizeY; ++y) w.cells.push_back(match.cells[x][y]);
    return w;
}

inline void Restore(Match& match, const WorldCopy& w) {
    match.maxUnitIndex = w.maxUnitIndex;
    for (int i = 0; i <= w.maxUnitIndex; ++i) match.units[i] = w.units[i];
    size_t n = 0;
    for (int x = 0; x < match.mapSizeX; ++x)
        for (int y = 0; y < match.mapSizeY; ++y) match.cells[x][y] = w.cells[n++];
}

// Every field the service reads or writes.
inline void ExpectSameUnits(Match& match, const WorldCopy& expected, const std::string& where) {
    for (int i = 0; i <= expected.maxUnitIndex; ++i) {
        const Unit& e = expected.units[i];
        const Unit& u = match.units[i];
        if (e.unitType == 0) continue;
        const std::string unit = where + " unit " + std::to_string(i);
        ASSERT_EQ(u.moveState, e.moveState) << unit;
        ASSERT_EQ(u.pathStep, e.pathStep) << unit;
        ASSERT_EQ(u.targetX, e.targetX) << unit;
        ASSERT_EQ(u.targetY, e.targetY) << unit;
        ASSERT_EQ(u.pathGoalX, e.pathGoalX) << unit;
        ASSERT_EQ(u.pathGoalY, e.pathGoalY) << unit;
        ASSERT_EQ(u.attackTarget, e.attackTarget) << unit;
        for (int p = 0; p < MAX_PATH; ++p)
            ASSERT_TRUE(u.path[p] == e.path[p]) << unit << " path[" << p << "]";
    }
}

}  // namespace path_test
