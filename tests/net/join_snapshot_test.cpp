// A player's snapshot on request: its own units and those on cells it sees,
// in the texts it already reads, damaged ones with a hit entry, then the
// end with the count and the phase.

#include <gtest/gtest.h>

#include <string>

#include "net/join_snapshot.h"
#include "net_fixture.h"
#include "support/place_unit.h"
#include "support/unit_types.h"

namespace {

class JoinSnapshotTest : public NetFixture {};

TEST_F(JoinSnapshotTest, OwnAndSeenUnitsThenHitEntriesForTheDamagedThenTheEnd) {
    SetMapSize(match, 30, 20);
    DefineUnitType(match, 1, 100, 60, 0, 1, 300, 3, 1);
    DefineUnitType(match, 2, 100, 40, 5, 1, 200, 4, 0);
    AddClient(0, "Ann");
    PlaceUnit(match, 0, {20, 15}, 1, 0);               // inherited, far from anything else
    PlaceUnit(match, 3, {4, 4}, 2, 0).hitPoints = 12;  // own, damaged
    PlaceUnit(match, 5, {6, 4}, 2, 1);                 // an enemy on a cell Ann sees
    PlaceUnit(match, 6, {7, 5}, 1, 1).hitPoints = 9;   // seen and damaged
    PlaceUnit(match, 8, {28, 2}, 2, 1);                // out of sight
    match.SetVisibleTo(6, 4, 0, true);
    match.SetVisibleTo(7, 5, 0, true);
    match.gameState = GAME_STARTING;
    match.seats[0].resources = 777;

    SendPlayerSnapshot(match, 0);
    const char expected[] =
        "99#20#15#0#0#1\0"
        "99#4#4#3#0#2\0"
        "99#6#4#5#1#2\0"
        "99#7#5#6#1#1\0"
        "M#-1#H#2#3#12#6#9#R#0#777#\0"
        "1104#4#2#";  // and the literal's own NUL
    EXPECT_EQ(Delivered(0), std::string(expected, sizeof expected));
}

TEST_F(JoinSnapshotTest, AFreeSlotGetsNothingAndAnEmptyWorldOnlyTheEnd) {
    SetMapSize(match, 10, 10);
    AddClient(1, "Ben");
    SendPlayerSnapshot(match, 0);  // nobody sits there
    SendPlayerSnapshot(match, 1);
    EXPECT_EQ(Delivered(1), std::string("1104#0#0#\0", 10));
}

}  // namespace
