// Carrying out client texts: chat and ready, user list, builds, UDP
// confirmation, and orders that act only on the sender's own units.

#include "rules/dispatch.h"

#include <gtest/gtest.h>

#include <string>

#include "net/net_fixture.h"
#include "net/protocol.h"
#include "rules/units.h"

namespace {
using namespace std::string_literals;

class DispatchTest : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        match.startPositionCount = 3;
        match.startPositions[0] = CellPos{2, 3};
        match.startPositions[1] = CellPos{20, 21};
        match.startPositions[2] = CellPos{10, 10};
        DefineUnitType(match, 2, 400, 100, 10, 2, 800, 6, 0, 100);
        AddClient(0, "Bob");
        AddClient(2, "Alice");
    }
    // What each of the two clients received, quiet for a moment.
    std::string Got(int slot) { return Delivered(slot); }
};

TEST_F(DispatchTest, ChatIsRelayedToEveryoneUnderTheSendersName) {
    DispatchText(match, 2, "1#2#2#hello there#dropped");
    const std::string line = "1#0#0#Alice#hello there\0"s;
    EXPECT_EQ(Got(0), line);
    EXPECT_EQ(Got(2), line);
    // "/ready now" and "/READY" are chat, not the toggle.
    DispatchText(match, 2, "1#2#2#/READY");
    EXPECT_EQ(Got(0), "1#0#0#Alice#/READY\0"s);
    EXPECT_EQ(match.seats[2].ready, -1);
}

TEST_F(DispatchTest, ReadyTogglesAndIsAnnounced) {
    DispatchText(match, 2, "1#2#2#/ready");
    EXPECT_EQ(match.seats[2].ready, 1);
    EXPECT_EQ(Got(0), "1#0#0#Server#Alice is ready#\0"s);
    DispatchText(match, 2, "1#2#2#/ready");
    EXPECT_EQ(match.seats[2].ready, -1);
    EXPECT_EQ(Got(0), "1#0#0#Server#Alice is NOT ready#\0"s);
}

TEST_F(DispatchTest, SlotFieldsNamingAnotherSlotAreIgnored) {
    const char* texts[] = {"1#0#2#/ready", "1#2#0#/ready", "1#0#0#hi from 2",   "80#0",
                           "99#0#1",       "1001#0",       "1000#5000#x#Again", "12#2",
                           "hello"};
    for (const char* text : texts) DispatchText(match, 2, text);
    EXPECT_EQ(match.seats[2].ready, -1);
    EXPECT_EQ(match.seats[0].ready, -1);
    EXPECT_EQ(match.units[0].unitType, 0);
    EXPECT_EQ(match.seats[0].udpEnabled, 0);
    EXPECT_EQ(match.seats[2].udpEnabled, 0);
    EXPECT_EQ(Got(0), "");
    EXPECT_EQ(Got(2), "");
}

TEST_F(DispatchTest, UserListGoesToTheRequesterOnly) {
    DispatchText(match, 2, "80#2");
    EXPECT_EQ(Got(2), "U#2#0#Bob#1# #2#Alice#3# #4# #5# #6# #7# #\0"s);
    EXPECT_EQ(Got(0), "");
}

TEST_F(DispatchTest, UdpConfirmationSwitchesTheSlotToUdp) {
    DispatchText(match, 2, "1001#2");
    EXPECT_EQ(match.seats[2].udpEnabled, 1);
    EXPECT_EQ(match.seats[0].udpEnabled, 0);
}

TEST_F(DispatchTest, BuildChecksTypeAndPriceAndAnnouncesTheUnit) {
    match.gameState = GAME_RUNNING;
    match.seats[2].resources = 99;  // one less than the type's cost
    for (const char* text : {"99#2#0", "99#2#3", "99#2#-1", "99#2#2"}) DispatchText(match, 2, text);
    EXPECT_EQ(match.units[0].unitType, 0);
    EXPECT_EQ(Got(0), "");

    match.seats[2].resources = 100;  // exactly the cost
    DispatchText(match, 2, "99#2#2");
    ASSERT_EQ(match.units[0].unitType, 2);
    EXPECT_EQ(match.units[0].owner, 2);
    EXPECT_EQ(match.units[0].posX, 10);
    EXPECT_EQ(match.seats[2].resources, 0);
    const std::string announced = "99#10#10#0#2#2\0"s;
    EXPECT_EQ(Got(0), announced);
    EXPECT_EQ(Got(2), announced);
}

TEST_F(DispatchTest, BuildThatCreatesNothingAnnouncesNothing) {
    match.gameState = GAME_STARTING;
    DispatchText(match, 0, "99#0#1");
    EXPECT_EQ(Got(0), "");
    match.gameState = GAME_LOBBY;
    for (int i = 0; i < MAX_UNITS; ++i) match.units[i].unitType = 1;  // a full table
    match.maxUnitIndex = MAX_UNITS - 1;
    DispatchText(match, 0, "99#0#1");
    EXPECT_EQ(Got(0), "");
    EXPECT_EQ(Got(2), "");
}

// The same refusals, answered with their reason to a client that asked for
// answers in its handshake (Bob), and still to nobody else.
TEST_F(DispatchTest, RefusedBuildIsAnsweredToAClientThatAskedForAnswers) {
    match.seats[0].capabilities = CAP_ANSWERS;
    const struct {
        int gameState;
        int resources;
        bool fullTable;
        const char* text;
        std::string answer;
    } cases[] = {
        {GAME_LOBBY, 9999, false, "99#0#7", "1210#7#type\0"s},
        {GAME_STARTING, 9999, false, "99#0#2", "1210#2#countdown\0"s},
        {GAME_RUNNING, 99, false, "99#0#2", "1210#2#resources\0"s},
        {GAME_LOBBY, 9999, true, "99#0#2", "1210#2#full\0"s},
        {GAME_LOBBY, 9999, false, "99#2#2", ""},  // names another slot: ignored as before
    };
    for (const auto& c : cases) {
        match.gameState = c.gameState;
        match.seats[0].resources = c.resources;
        for (int i = 0; i < MAX_UNITS; ++i) match.units[i].unitType = c.fullTable ? 1 : 0;
        match.maxUnitIndex = c.fullTable ? MAX_UNITS - 1 : 0;
        DispatchText(match, 0, c.text);
        EXPECT_EQ(Got(0), c.answer) << c.text;
        EXPECT_EQ(Got(2), "") << c.text;
    }
}

// Alice's start cell (10, 10) is taken: the unit goes to the nearest free
// cell and message 99 names that cell; with no free cell in reach, nothing is
// built, paid or announced.
TEST_F(DispatchTest, BuildOnAnOccupiedStartCellAnnouncesTheCellItTook) {
    match.gameState = GAME_RUNNING;
    ASSERT_EQ(CreateUnit(match, {10, 10}, 1, 0), 0);
    match.seats[2].resources = 1000;
    DispatchText(match, 2, "99#2#2");
    EXPECT_EQ(Got(2), "99#9#9#1#2#2\0"s);
    EXPECT_EQ(match.cells[9][9].occupant, 1);
    EXPECT_EQ(match.cells[10][10].occupant, 0);
    EXPECT_EQ(match.seats[2].resources, 900);
    ExpectWorldConsistent(match);

    for (int x = 0; x < match.mapSizeX; ++x)
        for (int y = 0; y < match.mapSizeY; ++y)
            if (match.cells[x][y].occupant == NO_UNIT) match.cells[x][y].walkable = 0;
    DispatchText(match, 2, "99#2#2");
    EXPECT_EQ(Got(0), "99#9#9#1#2#2\0"s);  // only the first build was announced
    EXPECT_EQ(match.units[2].unitType, 0);
    EXPECT_EQ(match.seats[2].resources, 900);
    ExpectWorldConsistent(match);
}

class OrderTest : public DispatchTest {
protected:
    void SetUp() override {
        DispatchTest::SetUp();
        // Units 0 and 1 are Bob's (slot 0), unit 2 Alice's (slot 2), unit 3 was Bob's and died.
        ASSERT_EQ(CreateUnit(match, {1, 1}, 1, 0), 0);
        ASSERT_EQ(CreateUnit(match, {2, 1}, 1, 0), 1);
        ASSERT_EQ(CreateUnit(match, {3, 1}, 1, 2), 2);
        ASSERT_EQ(CreateUnit(match, {4, 1}, 1, 0), 3);
        match.units[3].unitType = 0;
        match.cells[4][1].occupant = NO_UNIT;
        for (int i = 0; i < 4; ++i) match.units[i].attackTarget = 9;
        match.cells[6][6].walkable = 0;
    }
    void ExpectUntouched(int unit) {
        EXPECT_EQ(match.units[unit].moveState, MOVE_IDLE) << unit;
        EXPECT_EQ(match.units[unit].attackTarget, 9) << unit;
    }
};

TEST_F(OrderTest, MoveActsOnlyOnTheSendersLiveUnits) {
    DispatchText(match, 0, "M#6#8#9#2#3#-1#5000#99999#0");
    ExpectUntouched(2);  // Alice's
    ExpectUntouched(3);  // dead
    EXPECT_EQ(match.units[0].moveState, MOVE_WANTS_ROUTE);
    EXPECT_EQ(match.units[0].targetX, 8);
    EXPECT_EQ(match.units[0].targetY, 9);
    EXPECT_EQ(match.units[0].attackTarget, -1);
    ExpectUntouched(1);
}

TEST_F(OrderTest, MoveCountLimitsTheListAndShortListsEndEarly) {
    DispatchText(match, 0, "M#2#8#9#1");  // count 2, one unit
    EXPECT_EQ(match.units[1].moveState, MOVE_WANTS_ROUTE);
    DispatchText(match, 0, "M#1#8#9#0#1");  // count 1: the second number is ignored
    EXPECT_EQ(match.units[0].moveState, MOVE_WANTS_ROUTE);
    match.units[0].moveState = MOVE_IDLE;
    match.units[1].moveState = MOVE_IDLE;
    DispatchText(match, 0, "M#1#2#3");  // no unit number at all
    DispatchText(match, 0, "M#-3#2#3#0");
    EXPECT_EQ(match.units[0].moveState, MOVE_IDLE);
}

TEST_F(OrderTest, MoveToABlockedCellStillClearsTheTarget) {
    DispatchText(match, 0, "M#1#6#6#0");
    EXPECT_EQ(match.units[0].moveState, MOVE_IDLE);
    EXPECT_EQ(match.units[0].targetX, -1);
    EXPECT_EQ(match.units[0].attackTarget, -1);
}

TEST_F(OrderTest, TargetActsOnlyOnTheSendersLiveUnits) {
    DispatchText(match, 0, "A#4#2#2#3#0#1");
    EXPECT_EQ(match.units[0].attackTarget, 2);
    EXPECT_EQ(match.units[1].attackTarget, 2);
    ExpectUntouched(2);
    ExpectUntouched(3);
    DispatchText(match, 0, "F#1#-1#0");  // -1: no target
    EXPECT_EQ(match.units[0].attackTarget, -1);
    EXPECT_EQ(match.units[0].moveState, MOVE_IDLE);
}

TEST_F(OrderTest, TargetOutsideTheTableDoesNothing) {
    for (const char* text : {"A#1#5000#0", "A#1#-2#0", "F#1#99999999999#0"}) {
        DispatchText(match, 0, text);
        ExpectUntouched(0);
    }
    DispatchText(match, 0, "A#1#2#");  // 6 characters: not an order
    ExpectUntouched(0);
}
}  // namespace
