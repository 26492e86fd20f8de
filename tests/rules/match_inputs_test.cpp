// The match's entry points called directly: what each refuses, with which
// code, and that a refused input changes and announces nothing.

#include "rules/match_inputs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "net/net_fixture.h"
#include "rules/units.h"

namespace {
using namespace std::string_literals;

// Bob sits in seat 0 with units 0 and 1, Alice in seat 2 with unit 2;
// unit 3 was Bob's and died; cell (6, 6) is blocked; seat 1 is free.
class MatchInputsTest : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        match.startPositionCount = 3;
        match.startPositions[0] = CellPos{2, 3};
        match.startPositions[2] = CellPos{10, 10};
        DefineUnitType(match, 2, 400, 100, 10, 2, 800, 6, 0, 100);
        AddClient(0, "Bob");
        AddClient(2, "Alice");
        ASSERT_EQ(CreateUnit(match, {1, 1}, 1, 0), 0);
        ASSERT_EQ(CreateUnit(match, {2, 1}, 1, 0), 1);
        ASSERT_EQ(CreateUnit(match, {3, 1}, 1, 2), 2);
        ASSERT_EQ(CreateUnit(match, {4, 1}, 1, 0), 3);
        match.units[3].unitType = 0;
        match.cells[4][1].occupant = NO_UNIT;
        match.cells[6][6].walkable = 0;
        match.gameState = GAME_RUNNING;
        match.seats[0].resources = 1000;
    }
};

struct Refusal {
    const char* input;
    std::function<void(Match&)> arrange;  // the state that refuses it
    std::function<InputResult(Match&)> call;
    InputResult expected;
};

void Nothing(Match&) {}

void FillTable(Match& match) {
    for (int i = 0; i < MAX_UNITS; ++i) match.units[i].unitType = 1;
    match.maxUnitIndex = MAX_UNITS - 1;
}

// Every cell around Bob's start cell (2, 3) taken or blocked.
void EncloseStart(Match& match) {
    CreateUnit(match, {2, 3}, 1, 2);
    for (int x = 0; x < match.mapSizeX; ++x)
        for (int y = 0; y < match.mapSizeY; ++y)
            if (match.cells[x][y].occupant == NO_UNIT) match.cells[x][y].walkable = 0;
}

constexpr int32_t THEIRS_THEN_MINE[] = {2, 0};

const Refusal REFUSALS[] = {
    {"move from a free seat", Nothing,
     [](Match& m) {
         return MoveUnit(m, 1, 0, {8, 9});
     },
     InputResult::kSeatNotUsed},
    {"move from no seat", Nothing,
     [](Match& m) {
         return MoveUnit(m, 8, 0, {8, 9});
     },
     InputResult::kSeatNotUsed},
    {"move another's unit", Nothing,
     [](Match& m) {
         return MoveUnit(m, 0, 2, {8, 9});
     },
     InputResult::kNotYourUnit},
    {"move a dead unit", Nothing,
     [](Match& m) {
         return MoveUnit(m, 0, 3, {8, 9});
     },
     InputResult::kNoSuchUnit},
    {"move beyond the table", Nothing,
     [](Match& m) {
         return MoveUnit(m, 0, MAX_UNITS, {8, 9});
     },
     InputResult::kNoSuchUnit},
    {"move off the map", Nothing,
     [](Match& m) {
         return MoveUnit(m, 0, 0, {32, 9});
     },
     InputResult::kOffTheMap},
    {"move onto a blocked cell", Nothing,
     [](Match& m) {
         return MoveUnit(m, 0, 0, {6, 6});
     },
     InputResult::kBlocked},
    {"move nothing", Nothing,
     [](Match& m) {
         return MoveUnits(m, 0, {8, 9}, THEIRS_THEN_MINE, 0);
     },
     InputResult::kNothingListed},
    {"target from a free seat", Nothing, [](Match& m) { return SetTarget(m, 1, 0, 2); },
     InputResult::kSeatNotUsed},
    {"target beyond the table", Nothing,
     [](Match& m) { return SetTargets(m, 0, MAX_UNITS, THEIRS_THEN_MINE, 2); }, InputResult::kNoSuchTarget},
    {"target below none", Nothing, [](Match& m) { return SetTarget(m, 0, 0, -2); },
     InputResult::kNoSuchTarget},
    {"target with another's unit", Nothing, [](Match& m) { return SetTarget(m, 0, 2, 1); },
     InputResult::kNotYourUnit},
    {"build from a free seat", Nothing, [](Match& m) { return Build(m, 1, 1); }, InputResult::kSeatNotUsed},
    {"build type 0", Nothing, [](Match& m) { return Build(m, 0, 0); }, InputResult::kUnknownType},
    {"build a type beyond the table", Nothing, [](Match& m) { return Build(m, 0, 3); },
     InputResult::kUnknownType},
    {"build without the price", [](Match& m) { m.seats[0].resources = 99; },
     [](Match& m) { return Build(m, 0, 2); }, InputResult::kNotEnoughResources},
    {"build in the countdown", [](Match& m) { m.gameState = GAME_STARTING; },
     [](Match& m) { return Build(m, 0, 1); }, InputResult::kCountdown},
    {"build on a start cell beyond the map",
     [](Match& m) {
         m.startPositions[0] = CellPos{40, 3};
     },
     [](Match& m) { return Build(m, 0, 1); }, InputResult::kOffTheMap},
    {"build with no free cell near", EncloseStart, [](Match& m) { return Build(m, 0, 1); },
     InputResult::kNoFreeCell},
    {"build with a full table", FillTable, [](Match& m) { return Build(m, 0, 1); }, InputResult::kTableFull},
    {"chat from a free seat", Nothing, [](Match& m) { return Chat(m, 1, "hi"); }, InputResult::kSeatNotUsed},
    {"ready from a free seat", Nothing, [](Match& m) { return ToggleReady(m, 1); },
     InputResult::kSeatNotUsed},
    {"user list for no seat", Nothing, [](Match& m) { return AskUserList(m, -1); },
     InputResult::kSeatNotUsed},
    {"UDP from a free seat", Nothing, [](Match& m) { return ConfirmUdp(m, 1); }, InputResult::kSeatNotUsed},
    {"kick a free seat", Nothing, [](Match& m) { return KickSeat(m, 1); }, InputResult::kSeatNotUsed},
    {"load a missing map", Nothing, [](Match& m) { return LoadMatchMap(m, "no-such-map"); },
     InputResult::kMapRefused},
};

class RefusalTest : public MatchInputsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, IsRefusedWithItsCodeAndChangesNothing) {
    const Refusal& refusal = GetParam();
    refusal.arrange(match);
    const int resources = match.seats[0].resources;
    const int lastUnit = match.maxUnitIndex;
    EXPECT_STREQ(InputResultName(refusal.call(match)), InputResultName(refusal.expected)) << refusal.input;
    for (int unit : {0, 1, 2}) EXPECT_EQ(match.units[unit].moveState, MOVE_IDLE) << refusal.input;
    EXPECT_EQ(match.units[0].attackTarget, -1);
    EXPECT_EQ(match.seats[0].resources, resources);
    EXPECT_EQ(match.maxUnitIndex, lastUnit);
    EXPECT_EQ(match.seats[1].udpEnabled, 0);
    EXPECT_EQ(match.seats[1].ready, -1);
    EXPECT_EQ(match.clientCount, 2);
    EXPECT_EQ(Delivered(0, 30), "");
    EXPECT_EQ(Delivered(2, 30), "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, RefusalTest, ::testing::ValuesIn(REFUSALS),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             std::string name = info.param.input;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(MatchInputsTest, AnOrderTriesEveryListedUnitAndReportsTheFirstRefusal) {
    EXPECT_EQ(MoveUnits(match, 0, {8, 9}, THEIRS_THEN_MINE, 2), InputResult::kNotYourUnit);
    EXPECT_EQ(match.units[0].moveState, MOVE_WANTS_ROUTE);
    EXPECT_EQ(match.units[2].moveState, MOVE_IDLE);
    EXPECT_EQ(SetTargets(match, 0, 1, THEIRS_THEN_MINE, 2), InputResult::kNotYourUnit);
    EXPECT_EQ(match.units[0].attackTarget, 1);
    EXPECT_EQ(match.units[2].attackTarget, -1);
}

TEST_F(MatchInputsTest, AMoveToARefusedCellStillDropsTheAttackTarget) {
    for (CellPos cell : {CellPos{6, 6}, CellPos{-1, 0}}) {
        match.units[0].attackTarget = 2;
        EXPECT_NE(MoveUnit(match, 0, 0, cell), InputResult::kAccepted);
        EXPECT_EQ(match.units[0].attackTarget, -1);
        EXPECT_EQ(match.units[0].moveState, MOVE_IDLE);
    }
}

TEST_F(MatchInputsTest, AcceptedInputsTakeEffectAndAreAnnounced) {
    EXPECT_EQ(Build(match, 0, 2), InputResult::kAccepted);
    EXPECT_EQ(match.seats[0].resources, 900);
    EXPECT_EQ(Delivered(2), "99#2#3#3#0#2\0"s);
    EXPECT_EQ(ToggleReady(match, 2), InputResult::kAccepted);
    EXPECT_EQ(Delivered(0),
              "99#2#3#3#0#2\0"
              "1#0#0#Server#Alice is ready#\0"s);
    EXPECT_EQ(OperatorSay(match, "hello"), InputResult::kAccepted);
    EXPECT_EQ(Delivered(2),
              "1#0#0#Server#Alice is ready#\0"
              "1#0#0#CONSOLE#hello\0"s);
    EXPECT_EQ(KickSeat(match, 2), InputResult::kAccepted);
    EXPECT_EQ(match.seats[2].state, SLOT_FREE);
    EXPECT_EQ(Build(match, 2, 1), InputResult::kSeatNotUsed);  // the seat is free now
}
}  // namespace
