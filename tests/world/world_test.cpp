/*
 * Checks ResetWorld and the whole-table setters directly on the global tables. Each test first
 * puts those tables into a state that differs from the expected one, so an operation that does
 * nothing would fail.
 */
#include <gtest/gtest.h>

#include "rules/units.h"
#include "support/world_fixture.h"
#include "world/world.h"

class WorldTest : public WorldFixture {};

TEST_F(WorldTest, ResetFreesEveryRecordUpToTheFormerMaximumAndClearsOccupants) {
    SetMapSize(10, 10);
    ASSERT_EQ(CreateUnit({1, 1}, 1, 0), 0);
    ASSERT_EQ(CreateUnit({2, 2}, 1, 1), 1);
    ASSERT_EQ(CreateUnit({3, 3}, 1, 1), 2);
    ResetWorld();
    EXPECT_EQ(maxUnitIndex, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(units[i].unitType, 0) << i;
    // Every cell of the 10 x 10 map is checked, not just the three that held units.
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y) EXPECT_EQ(cells[x][y].occupant, NO_UNIT);
    EXPECT_EQ(CreateUnit({4, 4}, 1, 0), 0);  // the first unit after a reset gets index 0
}

TEST_F(WorldTest, ResetBeforeTheFirstUnitOnlySetsTheMaximumToZero) {
    // Here -1 stands for a table that has not held a unit yet.
    maxUnitIndex = -1;
    ResetWorld();
    EXPECT_EQ(maxUnitIndex, 0);
}

TEST_F(WorldTest, TableOperationsSetAllEightSlots) {
    for (int p = 0; p < MAX_PLAYERS; ++p) {  // every slot starts away from the values set below
        playerResources[p] = p;
        playerReady[p] = READY;
        playerDefeated[p] = DEFEATED;
    }
    SetAllResources(1234);
    ClearReadyFlags();
    ClearDefeatFlags();
    for (int p = 0; p < MAX_PLAYERS; ++p) {
        EXPECT_EQ(playerResources[p], 1234);
        EXPECT_EQ(playerReady[p], -1);
        EXPECT_EQ(playerDefeated[p], -1);
    }
}
