// The operator's console run line by line on the process-wide world, with
// no client connected unless a test marks a slot used (sends then go
// nowhere, but their log lines show what would have been sent).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/console_commands.h"
#include "console/console_line.h"
#include "console/console_thread.h"
#include "data/map_file.h"
#include "rules/units.h"
#include "support/temp_dir.h"
#include "support/test_map.h"
#include "support/world_fixture.h"
#include "world/match.h"

namespace {

class ConsoleTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
            match.seats[slot].state = SLOT_FREE;
            match.seats[slot].udpEnabled = 0;
            std::strcpy(match.seats[slot].name, " ");
            match.seats[slot].tcpSocket = NO_SOCKET;
        }
        match.clientCount = 0;
    }

    // Marks a slot used by a client whose connection is absent.
    void Occupy(int slot, const char* name) {
        std::strcpy(match.seats[slot].name, name);
        match.seats[slot].state = SLOT_USED;
        match.clientCount += 1;
    }

    // Runs one line and returns what it printed on standard output.
    std::string Run(const char* line, int* outcome = nullptr) {
        testing::internal::CaptureStdout();
        const int result = RunConsoleLine(match, state, line);
        if (outcome) *outcome = result;
        return testing::internal::GetCapturedStdout();
    }

    // Kept across Run calls within a test, which is what lets an empty line repeat a command and a
    // bare word reuse an older argument. Value initialization makes both stored strings empty.
    ConsoleState state{};
};

// ---- Matching -----------------------------------------------------------------

TEST_F(ConsoleTest, OnlyTheWholeWordInItsCaseRunsACommand) {
    SetMapSize(match, 10, 10);
    ASSERT_EQ(CreateUnit(match, {1, 1}, 1, 0), 0);
    match.gameState = GAME_RUNNING;
    for (const char* line : {"/Reset", "/resetx", "reset", "/RESET", "/re", "x/reset", "/udp2", "/Say hi"}) {
        int outcome = -1;
        const std::string word = std::string(line).substr(0, std::string(line).find(' '));
        EXPECT_EQ(Run(line, &outcome), "unknown command: " + word + "\n") << line;
        EXPECT_EQ(outcome, CONSOLE_CONTINUE) << line;
    }
    EXPECT_EQ(match.gameState, GAME_RUNNING);
    EXPECT_EQ(match.units[0].unitType, 1);
    EXPECT_EQ(Run("/reset now"), "World reset\n");  // the argument is not used
    EXPECT_EQ(match.gameState, GAME_LOBBY);
}

// ---- The commands ---------------------------------------------------------------

TEST_F(ConsoleTest, ResetEmptiesTheWorldAndReturnsToTheLobby) {
    SetMapSize(match, 10, 10);
    ASSERT_EQ(CreateUnit(match, {1, 1}, 1, 0), 0);
    ASSERT_EQ(CreateUnit(match, {2, 2}, 1, 1), 1);
    match.gameState = GAME_RUNNING;
    match.seats[0].ready = 0;
    match.seats[1].ready = 1;
    match.seats[1].defeated = 1;
    EXPECT_EQ(Run("/reset"), "World reset\n");
    EXPECT_EQ(match.gameState, GAME_LOBBY);
    EXPECT_EQ(match.maxUnitIndex, 0);
    EXPECT_EQ(match.units[0].unitType, 0);
    EXPECT_EQ(match.units[1].unitType, 0);
    EXPECT_EQ(match.cells[1][1].occupant, NO_UNIT);
    for (int p = 0; p < MAX_PLAYERS; ++p) {
        EXPECT_EQ(match.seats[p].ready, -1) << p;
        EXPECT_EQ(match.seats[p].defeated, -1) << p;
    }
    ExpectWorldConsistent(match);
}

TEST_F(ConsoleTest, WarmupEmptiesTheWorldButKeepsDefeatFlagsAndPrintsNothing) {
    SetMapSize(match, 10, 10);
    ASSERT_EQ(CreateUnit(match, {3, 3}, 1, 2), 0);
    match.gameState = GAME_STARTING;
    match.seats[2].ready = 2;
    match.seats[4].defeated = 1;
    EXPECT_EQ(Run("/warmup"), "");
    EXPECT_EQ(match.gameState, GAME_LOBBY);
    EXPECT_EQ(match.units[0].unitType, 0);
    EXPECT_EQ(match.cells[3][3].occupant, NO_UNIT);
    for (int p = 0; p < MAX_PLAYERS; ++p) EXPECT_EQ(match.seats[p].ready, -1) << p;
    EXPECT_EQ(match.seats[4].defeated, 1);
    ExpectWorldConsistent(match);
}

TEST_F(ConsoleTest, UdpPrintsAllEightSlotsUsedOrFree) {
    EXPECT_EQ(Run("/udp"),
              "client 0 udp 0\nclient 1 udp 0\nclient 2 udp 0\nclient 3 udp 0\n"
              "client 4 udp 0\nclient 5 udp 0\nclient 6 udp 0\nclient 7 udp 0\n");
    Occupy(3, "carol");
    match.seats[3].udpEnabled = 1;
    const std::string out = Run("/udp");
    EXPECT_NE(out.find("client 3 udp 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("client 7 udp 0\n"), std::string::npos) << out;
}

TEST_F(ConsoleTest, WhoWithNoClientPrintsNothing) { EXPECT_EQ(Run("/who"), ""); }

TEST_F(ConsoleTest, KickDropsTheNamedUsedSlotOnce) {
    Occupy(0, "zero");
    Occupy(3, "bob");
    match.seats[3].ready = 3;
    match.seats[3].resources = 750;
    const std::string kicked = Run("/kick 3");
    EXPECT_EQ(kicked.rfind("Client bob dropped clients:1\nclient disconnected: slot 3 address ", 0), 0u)
        << kicked;
    EXPECT_NE(kicked.find(" name bob cause kicked\n"), std::string::npos) << kicked;
    EXPECT_LT(match.seats[3].state, 0);
    EXPECT_EQ(match.clientCount, 1);
    EXPECT_EQ(match.seats[3].ready, 3);  // the slot's tables stay
    EXPECT_EQ(match.seats[3].resources, 750);
    // An empty line kicks slot 3 again: now free, nothing happens.
    EXPECT_EQ(Run(""), "no client in slot 3\n");
    EXPECT_EQ(match.clientCount, 1);
    EXPECT_GE(match.seats[0].state, 0);
}

TEST_F(ConsoleTest, KickOfNoValidUsedSlotChangesNothing) {
    Occupy(0, "zero");
    // None of these names a used slot; a missing or wordy argument is not slot 0.
    const struct {
        const char* line;
        const char* answer;
    } cases[] = {
        {"/kick", "kick needs a slot number 0..7: ''\n"},
        {"/kick 9", "no client in slot 9\n"},
        {"/kick -1", "no client in slot -1\n"},
        {"/kick 5", "no client in slot 5\n"},
        {"/kick bob", "kick needs a slot number 0..7: 'bob'\n"},
        {"/kick 99999999999999999999", "kick needs a slot number 0..7: '99999999999999999999'\n"},
    };
    for (const auto& [line, answer] : cases) {
        ConsoleState fresh{};
        state = fresh;
        EXPECT_EQ(Run(line), answer) << line;
        EXPECT_GE(match.seats[0].state, 0) << line;
        EXPECT_EQ(match.clientCount, 1) << line;
    }
}

TEST_F(ConsoleTest, KickWithoutArgumentUsesTheArgumentOfAnEarlierLine) {
    Occupy(2, "two");
    Run("/say 2");
    EXPECT_EQ(Run("/kick").rfind("Client two dropped clients:0\n", 0), 0u);
}

TEST_F(ConsoleTest, QuitAsksToEndTheProcessAfterItsLine) {
    int outcome = -1;
    EXPECT_EQ(Run("/quit", &outcome), "Server going dooooown\n");
    // RunConsoleLine only reports the wish to quit and returns; ending the process is left to its
    // caller, otherwise this line would not be reached.
    EXPECT_EQ(outcome, CONSOLE_QUIT);
}

class ConsoleLoadTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        dir.Write("maps/field.dat", EncodeMap(OpenMap(12, 9, {{1, 1}, {10, 7}})));
        dir.Write("maps/arena.dat", EncodeMap(OpenMap(6, 5, {{4, 3}, {0, 0}, {1, 0}, {2, 0}, {3, 0}})));
        ASSERT_EQ(LoadMap(match, "field"), 0);
        match.SetMapName("field");
    }
    void ExpectFieldStillLoaded() {
        char name[MAP_NAME_SIZE];
        match.CopyMapName(name);
        EXPECT_STREQ(name, "field");
        EXPECT_EQ(match.mapSizeX, 12);
        EXPECT_EQ(match.mapSizeY, 9);
        ASSERT_EQ(match.startPositionCount, 2);
        EXPECT_EQ(CellPos(match.startPositions[1]), (CellPos{10, 7}));
    }
    TempWorkingDir dir;
};

TEST_F(ConsoleLoadTest, LoadReplacesTheMapAndWelcomesEveryUsedSlot) {
    ASSERT_EQ(CreateUnit(match, {2, 2}, 1, 0), 0);
    match.gameState = GAME_RUNNING;
    Occupy(1, "ann");
    Occupy(4, "dan");
    match.seats[1].resources = 120;
    match.seats[4].resources = 40;
    testing::internal::CaptureStderr();  // the absent connections' send errors
    const std::string out = Run("/load arena");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "sending 1000#1#120#arena#(null)\nsending 1000#4#40#arena#(null)\n");
    char name[MAP_NAME_SIZE];
    match.CopyMapName(name);
    EXPECT_STREQ(name, "arena");
    EXPECT_EQ(match.mapSizeX, 6);
    EXPECT_EQ(match.mapSizeY, 5);
    ASSERT_EQ(match.startPositionCount, 5);
    EXPECT_EQ(CellPos(match.startPositions[0]), (CellPos{4, 3}));
    // A load neither resets the world nor changes the match phase.
    EXPECT_EQ(match.gameState, GAME_RUNNING);
    EXPECT_EQ(match.units[0].unitType, 1);
    EXPECT_EQ(match.cells[2][2].occupant, 0);
}

TEST_F(ConsoleLoadTest, AFailedLoadKeepsTheCurrentMapAndSendsNothing) {
    // One character over the longest accepted name. The file does exist, so the refusal comes from
    // the length and not from a missing file.
    const std::string longName(48, 'm');
    dir.Write("maps/" + longName + ".dat", EncodeMap(OpenMap(6, 5, {{4, 3}})));
    // A 6 by 5 map with one start takes 12 + 8 + 30 * 12 = 380 bytes, so 40 bytes hold a valid
    // header and start but end inside the second cell record.
    dir.Write("maps/broken.dat", EncodeMap(OpenMap(6, 5, {{4, 3}})).substr(0, 40));
    Occupy(0, "ann");
    // The order matters for the last entry: a bare "/load" reuses the stored argument, so it tries
    // "broken" a second time.
    const std::string lines[] = {"/load nowhere", "/load " + longName, "/load broken", "/load"};
    for (const std::string& line : lines) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(Run(line.c_str()), "") << line;
        const std::string err = testing::internal::GetCapturedStderr();
        // Finding the text at position 0 means that the message starts with it.
        EXPECT_EQ(err.rfind("LoadMap: ", 0), 0u) << line << ": " << err;
        ExpectFieldStillLoaded();
    }
}

TEST_F(ConsoleLoadTest, AMapWithoutAStartForEveryUsedSlotIsRefused) {
    // Slot s starts at start position s, so what counts is the highest used
    // slot, not the number of clients.
    dir.Write("maps/solo.dat", EncodeMap(OpenMap(6, 5, {{4, 3}})));
    const struct {
        std::vector<int> used;
        const char* map;
        const char* refusal;  // nullptr: loads
    } cases[] = {
        {{0, 1}, "solo", "LoadMap: maps/solo.dat refused: 1 start positions, but slot 1 is in use\n"},
        {{0, 3}, "field", "LoadMap: maps/field.dat refused: 2 start positions, but slot 3 is in use\n"},
        {{0}, "solo", nullptr},
    };
    for (const auto& c : cases) {
        ConsoleTest::SetUp();
        ASSERT_EQ(LoadMap(match, "arena"), 0);  // five starts
        match.SetMapName("arena");
        for (int slot : c.used) Occupy(slot, "p");
        const std::string line = std::string("/load ") + c.map;
        testing::internal::CaptureStderr();
        const std::string out = Run(line.c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        char name[MAP_NAME_SIZE];
        match.CopyMapName(name);
        if (c.refusal) {
            EXPECT_EQ(err, c.refusal) << line;
            EXPECT_EQ(out, "") << line;  // nobody is welcomed again
            EXPECT_STREQ(name, "arena") << line;
            EXPECT_EQ(match.startPositionCount, 5) << line;
            EXPECT_EQ(match.mapSizeX, 6) << line;
            EXPECT_EQ(CellPos(match.startPositions[3]), (CellPos{2, 0})) << line;
        } else {
            EXPECT_STREQ(name, c.map) << line << ": " << err;
            EXPECT_EQ(match.startPositionCount, 1) << line;
        }
    }
}

// ---- The loop -------------------------------------------------------------------

std::string RunConsoleOn(Match& match, const std::string& input, int* outcome) {
    FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    testing::internal::CaptureStdout();
    *outcome = RunConsole(match, in);
    std::string out = testing::internal::GetCapturedStdout();
    std::fclose(in);
    return out;
}

const char* const kUdpLines =
    "client 0 udp 0\nclient 1 udp 0\nclient 2 udp 0\nclient 3 udp 0\n"
    "client 4 udp 0\nclient 5 udp 0\nclient 6 udp 0\nclient 7 udp 0\n";

TEST_F(ConsoleTest, TheLoopPromptsRepeatsOnEmptyLinesAndStopsAtTheEndOfInput) {
    int outcome = -1;
    const std::string out = RunConsoleOn(match, "/udp\n\n", &outcome);
    EXPECT_EQ(outcome, CONSOLE_CONTINUE);
    EXPECT_EQ(out, std::string("enter commmand\n") + kUdpLines + "enter commmand\n" + kUdpLines +
                       "enter commmand\nconsole: standard input ended, console stopped\n");
}

TEST_F(ConsoleTest, TheRestOfAnOverlongLineNeverRunsAsACommand) {
    int outcome = -1;
    // The cut falls inside the text; the "/quit" after it is dropped with
    // the rest of the line, and the next line runs normally.
    const std::string input = "/say " + std::string(250, 'x') + "/quit\n/reset\n";
    const std::string out = RunConsoleOn(match, input, &outcome);
    EXPECT_EQ(outcome, CONSOLE_CONTINUE);
    EXPECT_EQ(out,
              "enter commmand\nenter commmand\nWorld reset\nenter commmand\n"
              "console: standard input ended, console stopped\n");
}

TEST_F(ConsoleTest, TheLoopEndsAtQuitWithoutReadingFurther) {
    int outcome = -1;
    const std::string out = RunConsoleOn(match, "/quit\n/reset\n", &outcome);
    EXPECT_EQ(outcome, CONSOLE_QUIT);
    EXPECT_EQ(out, "enter commmand\nServer going dooooown\n");
}

}  // namespace
