#include <gtest/gtest.h>

#include "rules/units.h"
#include "support/world_fixture.h"
#include "world/match.h"

class WorldTest : public WorldFixture {};

TEST_F(WorldTest, ResetFreesEveryRecordUpToTheFormerMaximumAndClearsOccupants) {
    SetMapSize(match, 10, 10);
    ASSERT_EQ(CreateUnit(match, {1, 1}, 1, 0), 0);
    ASSERT_EQ(CreateUnit(match, {2, 2}, 1, 1), 1);
    ASSERT_EQ(CreateUnit(match, {3, 3}, 1, 1), 2);
    match.ResetWorld();
    EXPECT_EQ(match.maxUnitIndex, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(match.units[i].unitType, 0) << i;
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y) EXPECT_EQ(match.cells[x][y].occupant, NO_UNIT);
    EXPECT_EQ(CreateUnit(match, {4, 4}, 1, 0), 0);  // the first unit after a reset gets index 0
}

TEST_F(WorldTest, ResetBeforeTheFirstUnitOnlySetsTheMaximumToZero) {
    match.maxUnitIndex = -1;
    match.ResetWorld();
    EXPECT_EQ(match.maxUnitIndex, 0);
}

TEST_F(WorldTest, TableOperationsSetAllEightSlots) {
    for (int p = 0; p < MAX_PLAYERS; ++p) {  // every slot starts away from the values set below
        match.seats[p].resources = p;
        match.seats[p].ready = READY;
        match.seats[p].defeated = DEFEATED;
    }
    match.SetAllResources(1234);
    match.ClearReadyFlags();
    match.ClearDefeatFlags();
    for (int p = 0; p < MAX_PLAYERS; ++p) {
        EXPECT_EQ(match.seats[p].resources, 1234);
        EXPECT_EQ(match.seats[p].ready, -1);
        EXPECT_EQ(match.seats[p].defeated, -1);
    }
}
