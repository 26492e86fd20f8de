// Match control procedures: when a match starts, what its start sends, how
// the end-of-match check defeats and crowns players, and the reminder.

#include "rules/match.h"

#include <gtest/gtest.h>

#include <string>

#include "../net/net_fixture.h"
#include "rules/units.h"
#include "support/place_unit.h"

namespace {
using namespace std::string_literals;

class MatchTest : public NetFixture {
protected:
    std::string Got(int slot) { return Delivered(slot); }
};

TEST_F(MatchTest, AllPlayersReadyCountsEveryReadyFlagAgainstClientCount) {
    const struct {
        std::initializer_list<int> ready;
        int clients;
        bool expected;
    } cases[] = {
        {{0}, 1, false},                                              // one ready client never starts a match
        {{0, 1}, 2, true}, {{0}, 2, false},   {{0, 1, 2}, 2, false},  // a former client's flag left in slot 2
        {{}, 0, false},    {{3, 7}, 2, true},                         // flags are counted, not slots matched
    };
    for (const auto& c : cases) {
        match.ClearReadyFlags();
        for (int slot : c.ready) match.seats[slot].ready = 1;
        match.clientCount = c.clients;
        EXPECT_EQ(AllPlayersReady(match), c.expected) << "clients " << c.clients;
    }
    match.clientCount = 0;
}

TEST_F(MatchTest, StartSendsEachPlayerItsOwnCellWithoutNul) {
    match.startPositions[0] = CellPos{3, 4};
    match.startPositions[2] = CellPos{20, 21};
    AddClient(0, "Bob");
    AddClient(2, "Alice");
    SendStartPositions(match);
    EXPECT_EQ(Got(0), "12345#3#4#");
    EXPECT_EQ(Got(2), "12345#20#21#");
}

TEST_F(MatchTest, InitialUnitsOneEachAnnouncedToAll) {
    match.startPositions[0] = CellPos{3, 4};
    match.startPositions[2] = CellPos{20, 21};
    DefineUnitType(match, 1, 100, 10, 1, 1, 100, 2, 0, 30);
    AddClient(0, "Bob");
    AddClient(2, "Alice");
    match.gameState = GAME_RUNNING;
    PlaceInitialUnits(match);
    EXPECT_EQ(match.units[0].owner, 0);
    EXPECT_EQ(match.units[1].owner, 2);
    EXPECT_EQ(match.cells[20][21].occupant, 1);
    EXPECT_EQ(match.seats[0].resources, 9999 - 30);  // the loop sets 1000 afterwards
    const std::string both = "99#3#4#0#0#1\0"s + "99#20#21#1#2#1\0"s;
    EXPECT_EQ(Got(0), both);
    EXPECT_EQ(Got(2), both);
}

// A build can take a start cell before the first units are placed. Bob's
// first unit then goes beside his start cell; Alice's start cell is taken
// and walled in, so she gets no first unit and nobody is told of one.
TEST_F(MatchTest, InitialUnitsAvoidATakenStartCell) {
    SetMapSize(match, 120, 120);
    match.startPositions[0] = CellPos{3, 4};
    match.startPositions[2] = CellPos{110, 110};
    DefineUnitType(match, 1, 100, 10, 1, 1, 100, 2, 0, 30);
    AddClient(0, "Bob");
    AddClient(2, "Alice");
    match.gameState = GAME_RUNNING;
    ASSERT_EQ(CreateUnit(match, {3, 4}, 1, 0), 0);
    ASSERT_EQ(CreateUnit(match, {110, 110}, 1, 2), 1);
    for (int x = 60; x < 120; ++x)
        for (int y = 0; y < 120; ++y)
            if (match.cells[x][y].occupant == NO_UNIT) match.cells[x][y].walkable = 0;
    match.seats[2].resources = 1000;
    PlaceInitialUnits(match);
    EXPECT_EQ(match.cells[2][3].occupant, 2);
    EXPECT_EQ(match.units[2].owner, 0);
    EXPECT_EQ(match.units[3].unitType, 0);
    EXPECT_EQ(match.seats[2].resources, 1000);
    const std::string announced = "99#2#3#2#0#1\0"s;
    EXPECT_EQ(Got(0), announced);
    EXPECT_EQ(Got(2), announced);
    ExpectWorldConsistent(match);
}

TEST_F(MatchTest, LastPlayerWithUnitsWinsAndTheLoserIsTold) {
    AddClient(0, "Bob");
    AddClient(1, "Eve");
    match.gameState = GAME_RUNNING;
    PlaceUnit(match, 0, {1, 1}, 1, 0);
    PlaceUnit(match, 1, {2, 2}, 1, 1);
    EXPECT_EQ(EvaluateEndOfMatch(match), -1);
    match.units[1].unitType = 0;  // Eve's last unit is gone
    const int result = EvaluateEndOfMatch(match);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Got(1), "20001#0#0#0#0#0#\0"s);
    EXPECT_EQ(match.seats[1].defeated, 1);
    EXPECT_EQ(match.seats[1].resources, 0);
    match.seats[0].ready = match.seats[1].ready = 1;
    FinishMatch(match, result);
    EXPECT_EQ(Got(0), "20000#0#0#0#0#0#\0"s);
    EXPECT_EQ(Got(1), "");
    EXPECT_EQ(match.gameState, GAME_LOBBY);
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        EXPECT_EQ(match.seats[slot].resources, 9999);
        EXPECT_EQ(match.seats[slot].ready, -1);
        EXPECT_EQ(match.seats[slot].defeated, -1);
    }
}

TEST_F(MatchTest, ThreePlayersGoOnUntilOneIsLeftAndDefeatComesOnce) {
    for (int slot = 0; slot < 3; ++slot) {
        AddClient(slot, "P");
        PlaceUnit(match, slot, {slot, 0}, 1, slot);
    }
    match.units[0].unitType = 0;
    EXPECT_EQ(EvaluateEndOfMatch(match), -1);
    EXPECT_EQ(Got(0), "20001#0#0#0#0#0#\0"s);
    PlaceUnit(match, 0, {0, 0}, 1, 0);  // units again: still defeated, not told twice
    EXPECT_EQ(EvaluateEndOfMatch(match), -1);
    EXPECT_EQ(Got(0), "");
    match.units[1].unitType = 0;
    EXPECT_EQ(EvaluateEndOfMatch(match), 2);
    EXPECT_EQ(Got(1), "20001#0#0#0#0#0#\0"s);
    EXPECT_EQ(Got(2), "");
}

TEST_F(MatchTest, NobodyLeftInPlayEndsTheMatchWithoutAVictory) {
    AddClient(1, "Bob");
    AddClient(2, "Eve");
    PlaceUnit(match, 0, {1, 1}, 1, 1);
    PlaceUnit(match, 1, {2, 2}, 1, 2);
    match.units[0].unitType = 0;
    match.units[1].unitType = 0;  // both lose their last unit within one check
    const int result = EvaluateEndOfMatch(match);
    EXPECT_EQ(result, NO_WINNER);
    FinishMatch(match, result);
    EXPECT_EQ(Got(1), "20001#0#0#0#0#0#\0"s);
    EXPECT_EQ(Got(2), "20001#0#0#0#0#0#\0"s);
    EXPECT_EQ(match.gameState, GAME_LOBBY);

    // Every client left: nobody is told anything, slot 0 above all.
    DropClient(match, 1);
    DropClient(match, 2);
    match.ClearDefeatFlags();
    EXPECT_EQ(EvaluateEndOfMatch(match), NO_WINNER);
    SendVictory(match, 0);  // a free slot has no connection
    SendVictory(match, 1);  // nor has one whose client has left
    EXPECT_EQ(Got(1), "");
}

TEST_F(MatchTest, ReminderNamesUsedSlotsThatAreNotReady) {
    AddClient(0, "Bob");
    AddClient(2, "Alice");
    match.seats[2].ready = 1;
    match.seats[5].ready = -1;  // free slot: never listed
    SendWaitingForPlayers(match);
    EXPECT_EQ(Got(0), "1#0#0#SERVER#waiting for players: Bob type /ready!#\0"s);
    EXPECT_EQ(Got(2), "1#0#0#SERVER#waiting for players: Bob type /ready!#\0"s);
    match.seats[2].ready = -1;
    SendWaitingForPlayers(match);
    EXPECT_EQ(Got(2), "1#0#0#SERVER#waiting for players: Bob Alice type /ready!#\0"s);
}
}  // namespace
