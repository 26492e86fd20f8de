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
        ClearReadyFlags();
        for (int slot : c.ready) playerReady[slot] = 1;
        clientCount = c.clients;
        EXPECT_EQ(AllPlayersReady(), c.expected) << "clients " << c.clients;
    }
    clientCount = 0;
}

TEST_F(MatchTest, StartSendsEachPlayerItsOwnCellWithoutNul) {
    startPositions[0] = CellPos{3, 4};
    startPositions[2] = CellPos{20, 21};
    AddClient(0, "Bob");
    AddClient(2, "Alice");
    SendStartPositions(context);
    EXPECT_EQ(Got(0), "12345#3#4#");
    EXPECT_EQ(Got(2), "12345#20#21#");
}

TEST_F(MatchTest, InitialUnitsOneEachAnnouncedToAll) {
    startPositions[0] = CellPos{3, 4};
    startPositions[2] = CellPos{20, 21};
    DefineUnitType(1, 100, 10, 1, 1, 100, 2, 0, 30);
    AddClient(0, "Bob");
    AddClient(2, "Alice");
    gameState = GAME_RUNNING;
    PlaceInitialUnits(context);
    EXPECT_EQ(units[0].owner, 0);
    EXPECT_EQ(units[1].owner, 2);
    EXPECT_EQ(cells[20][21].occupant, 1);
    EXPECT_EQ(playerResources[0], 9999 - 30);  // the loop sets 1000 afterwards
    const std::string both = "99#3#4#0#0#1\0"s + "99#20#21#1#2#1\0"s;
    EXPECT_EQ(Got(0), both);
    EXPECT_EQ(Got(2), both);
}

// A build can take a start cell before the first units are placed. Bob's
// first unit then goes beside his start cell; Alice's start cell is taken
// and walled in, so she gets no first unit and nobody is told of one.
TEST_F(MatchTest, InitialUnitsAvoidATakenStartCell) {
    SetMapSize(120, 120);
    startPositions[0] = CellPos{3, 4};
    startPositions[2] = CellPos{110, 110};
    DefineUnitType(1, 100, 10, 1, 1, 100, 2, 0, 30);
    AddClient(0, "Bob");
    AddClient(2, "Alice");
    gameState = GAME_RUNNING;
    ASSERT_EQ(CreateUnit({3, 4}, 1, 0), 0);
    ASSERT_EQ(CreateUnit({110, 110}, 1, 2), 1);
    for (int x = 60; x < 120; ++x)
        for (int y = 0; y < 120; ++y)
            if (cells[x][y].occupant == NO_UNIT) cells[x][y].walkable = 0;
    playerResources[2] = 1000;
    PlaceInitialUnits(context);
    EXPECT_EQ(cells[2][3].occupant, 2);
    EXPECT_EQ(units[2].owner, 0);
    EXPECT_EQ(units[3].unitType, 0);
    EXPECT_EQ(playerResources[2], 1000);
    const std::string announced = "99#2#3#2#0#1\0"s;
    EXPECT_EQ(Got(0), announced);
    EXPECT_EQ(Got(2), announced);
    ExpectWorldConsistent();
}

TEST_F(MatchTest, LastPlayerWithUnitsWinsAndTheLoserIsTold) {
    AddClient(0, "Bob");
    AddClient(1, "Eve");
    gameState = GAME_RUNNING;
    PlaceUnit(0, {1, 1}, 1, 0);
    PlaceUnit(1, {2, 2}, 1, 1);
    EXPECT_EQ(EvaluateEndOfMatch(context, context.clients), -1);
    units[1].unitType = 0;  // Eve's last unit is gone
    const int result = EvaluateEndOfMatch(context, context.clients);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Got(1), "20001#0#0#0#0#0#\0"s);
    EXPECT_EQ(playerDefeated[1], 1);
    EXPECT_EQ(playerResources[1], 0);
    playerReady[0] = playerReady[1] = 1;
    FinishMatch(context.clients, result);
    EXPECT_EQ(Got(0), "20000#0#0#0#0#0#\0"s);
    EXPECT_EQ(Got(1), "");
    EXPECT_EQ(gameState, GAME_LOBBY);
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        EXPECT_EQ(playerResources[slot], 9999);
        EXPECT_EQ(playerReady[slot], -1);
        EXPECT_EQ(playerDefeated[slot], -1);
    }
}

TEST_F(MatchTest, ThreePlayersGoOnUntilOneIsLeftAndDefeatComesOnce) {
    for (int slot = 0; slot < 3; ++slot) {
        AddClient(slot, "P");
        PlaceUnit(slot, {slot, 0}, 1, slot);
    }
    units[0].unitType = 0;
    EXPECT_EQ(EvaluateEndOfMatch(context, context.clients), -1);
    EXPECT_EQ(Got(0), "20001#0#0#0#0#0#\0"s);
    PlaceUnit(0, {0, 0}, 1, 0);  // units again: still defeated, not told twice
    EXPECT_EQ(EvaluateEndOfMatch(context, context.clients), -1);
    EXPECT_EQ(Got(0), "");
    units[1].unitType = 0;
    EXPECT_EQ(EvaluateEndOfMatch(context, context.clients), 2);
    EXPECT_EQ(Got(1), "20001#0#0#0#0#0#\0"s);
    EXPECT_EQ(Got(2), "");
}

TEST_F(MatchTest, NobodyLeftInPlayEndsTheMatchWithoutAVictory) {
    AddClient(1, "Bob");
    AddClient(2, "Eve");
    PlaceUnit(0, {1, 1}, 1, 1);
    PlaceUnit(1, {2, 2}, 1, 2);
    units[0].unitType = 0;
    units[1].unitType = 0;  // both lose their last unit within one check
    const int result = EvaluateEndOfMatch(context, context.clients);
    EXPECT_EQ(result, NO_WINNER);
    FinishMatch(context.clients, result);
    EXPECT_EQ(Got(1), "20001#0#0#0#0#0#\0"s);
    EXPECT_EQ(Got(2), "20001#0#0#0#0#0#\0"s);
    EXPECT_EQ(gameState, GAME_LOBBY);

    // Every client left: nobody is told anything, slot 0 above all.
    DropClient(context, 1);
    DropClient(context, 2);
    ClearDefeatFlags();
    EXPECT_EQ(EvaluateEndOfMatch(context, context.clients), NO_WINNER);
    SendVictory(context.clients, 0);  // a free slot has no connection
    SendVictory(context.clients, 1);  // nor has one whose client has left
    EXPECT_EQ(Got(1), "");
}

TEST_F(MatchTest, ReminderNamesUsedSlotsThatAreNotReady) {
    AddClient(0, "Bob");
    AddClient(2, "Alice");
    playerReady[2] = 1;
    playerReady[5] = -1;  // free slot: never listed
    SendWaitingForPlayers(context.clients, context);
    EXPECT_EQ(Got(0), "1#0#0#SERVER#waiting for players: Bob type /ready!#\0"s);
    EXPECT_EQ(Got(2), "1#0#0#SERVER#waiting for players: Bob type /ready!#\0"s);
    playerReady[2] = -1;
    SendWaitingForPlayers(context.clients, context);
    EXPECT_EQ(Got(2), "1#0#0#SERVER#waiting for players: Bob Alice type /ready!#\0"s);
}
}  // namespace
