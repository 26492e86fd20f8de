#include <gtest/gtest.h>
#include <memory>

#include <cstring>
#include <string>

#include "data/config_files.h"
#include "support/temp_dir.h"
#include "support/world_fixture.h"
#include "world/match.h"

namespace {

class ConfigFilesTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        match.unitTypeCount = 0;
        std::memset(match.unitTypes, 0, sizeof match.unitTypes);
        match.pathDistance = 0;
    }
    int LoadUnits(const std::string& text) {
        dir.Write("cfg/units.dat", text);
        return LoadUnitTypes(match);
    }
    TempWorkingDir dir;
};

TEST_F(ConfigFilesTest, EachEntryFillsTheTypeOfItsPosition) {
    ASSERT_EQ(LoadUnits("units 2\n"
                        "worker s 1.5 z -2e1 i 500 h 50 d 0 r 1 c 1000 v 4 g 1 p 50\n"
                        "fighter s 0.25 z 3 i 400\nh 100 d 10 r 2 c 800 v 6 g 0 p 120\n"),
              0);
    EXPECT_EQ(match.unitTypeCount, 2);
    EXPECT_FLOAT_EQ(match.unitTypes[1].realParam1, 1.5f);
    EXPECT_FLOAT_EQ(match.unitTypes[1].realParam2, -20.0f);
    EXPECT_EQ(match.unitTypes[1].harvester, 1);
    EXPECT_EQ(match.unitTypes[2].actionInterval, 400);
    EXPECT_EQ(match.unitTypes[2].hitPoints, 100);
    EXPECT_EQ(match.unitTypes[2].sightRange, 6);
    EXPECT_EQ(match.unitTypes[2].cost, 120);
}

TEST_F(ConfigFilesTest, AValueGluedToItsLabelIsLostAndReadingStaysInStep) {
    ASSERT_EQ(LoadUnits("units 1 t s 1 z 1 i 500 hp:50 d 7 r 1 c 1000 v 4 g 0 p 30"), 0);
    EXPECT_EQ(match.unitTypes[1].hitPoints, 0);
    EXPECT_EQ(match.unitTypes[1].attackDamage, 7);
    EXPECT_EQ(match.unitTypes[1].cost, 30);
}

TEST_F(ConfigFilesTest, MissingEntriesKeepZeroAndLongTokensAreCut) {
    const std::string longName(200, 'n');
    ASSERT_EQ(LoadUnits("units 3 " + longName + " s 1 z 1 i 250 h 9"), 0);
    EXPECT_EQ(match.unitTypeCount, 3);
    EXPECT_EQ(match.unitTypes[1].actionInterval, 250);
    EXPECT_EQ(match.unitTypes[1].hitPoints, 9);
    EXPECT_EQ(match.unitTypes[1].cost, 0);
    EXPECT_EQ(match.unitTypes[3].hitPoints, 0);
    EXPECT_EQ(LoadUnits("units 0"), 0);
    EXPECT_EQ(match.unitTypeCount, 0);
}

TEST_F(ConfigFilesTest, RefusedUnitFilesSayWhy) {
    const struct {
        const char* text;  // nullptr: no file
        const char* message;
    } cases[] = {
        {nullptr, "can't read"},
        {"units 100", "outside 0..99"},
        {"units -1", "outside 0..99"},
        {"units 1 w s 1 z 1 i 500 h 50 d 0 r 1 c 1000 v 4 g 1 p -2147483648",
         "type 1 (w) has cost -2147483648, below 0"},
        {"units 2 w s 1 z 1 i 500 h 50 d 0 r 1 c 1000 v 4 g 1 p 5 x s 1 z 1 i -1 h 50 d 0 r 1 c 1 v 4 g 0 p "
         "5",
         "type 2 (x) has actionInterval -1, below 0"},
        {"units 1 w s 1 z 1 i 500 h -3 d 0 r 1 c 1000 v 4 g 1 p 5", "hitPoints -3"},
        {"units 1 w s 1 z 1 i 500 h 5 d -7 r 1 c 1000 v 4 g 1 p 5", "attackDamage -7"},
        {"units 1 w s 1 z 1 i 500 h 5 d 0 r -1 c 1000 v 4 g 1 p 5", "attackRange -1"},
        {"units 1 w s 1 z 1 i 500 h 5 d 0 r 1 c -1000 v 4 g 1 p 5", "attackCooldown -1000"},
        {"units 1 w s 1 z 1 i 500 h 5 d 0 r 1 c 1000 v -4 g 1 p 5", "sightRange -4"},
    };
    DefineUnitType(match, 1, 100, 10, 1, 1, 100, 2, 0, 42);
    for (const auto& c : cases) {
        std::remove("cfg/units.dat");
        testing::internal::CaptureStderr();
        const int result = c.text ? LoadUnits(c.text) : LoadUnitTypes(match);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 1) << (c.text ? c.text : "no file");
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // Nothing of a refused file reaches the table.
        EXPECT_EQ(match.unitTypeCount, 1) << err;
        EXPECT_EQ(match.unitTypes[1].cost, 42) << err;
        EXPECT_EQ(match.unitTypes[1].actionInterval, 100) << err;
    }
}

TEST_F(ConfigFilesTest, ZeroAndNonZeroHarvesterFlagsStayValid) {
    // 0 is what a missing entry holds; any harvester value is a flag.
    ASSERT_EQ(LoadUnits("units 1 w s -1 z -1 i 0 h 0 d 0 r 0 c 0 v 0 g -5 p 0"), 0);
    EXPECT_EQ(match.unitTypes[1].harvester, -5);
    EXPECT_FLOAT_EQ(match.unitTypes[1].realParam1, -1.0f);
}

TEST_F(ConfigFilesTest, SettingsTakeOnlyTheExactKey) {
    const struct {
        const char* text;
        int before;
        int expected;
    } cases[] = {
        {"pathdistance: 25", 0, 25},
        {"# comment\npathdistance:\n 60\n", 0, 60},
        {"PathDistance: 7 pathdistance 8 pathdistance:: 9", 0, 0},
        {"pathdistance: 5 other words pathdistance: 6", 0, 6},
        {"only words here", 3, 3},
        {"pathdistance: 12 pathdistance:", 0, 12},
        {"pathdistance: x", 4, 4},
    };
    for (const auto& c : cases) {
        dir.Write("cfg/settings.cfg", c.text);
        match.pathDistance = c.before;
        testing::internal::CaptureStdout();
        LoadSettings(match);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(match.pathDistance, c.expected) << c.text;
        EXPECT_EQ(out,
                  "##### Loaded settings from server:\nPathdistance: " + std::to_string(c.expected) + "\n");
        EXPECT_FALSE(match.everyUnitActs) << c.text;
    }
}

TEST_F(ConfigFilesTest, EveryUnitKeyTurnsTheSettingOnAndOff) {
    const struct {
        const char* text;
        bool before;
        bool expected;
    } cases[] = {
        {"everyunit: 1", false, true}, {"pathdistance: 50 everyunit: 7", false, true},
        {"everyunit: 0", true, false}, {"EveryUnit: 1 everyunit 1", false, false},
        {"everyunit: x", true, true},
    };
    for (const auto& c : cases) {
        dir.Write("cfg/settings.cfg", c.text);
        match.everyUnitActs = c.before;
        testing::internal::CaptureStdout();
        LoadSettings(match);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(match.everyUnitActs, c.expected) << c.text;
        EXPECT_EQ(out.find("Every unit acts in every tick\n") != std::string::npos, c.expected) << c.text;
    }
}

TEST(SettingsFile, MissingFileEndsTheProcessWithStatus43) {
    auto ownMatch = std::make_unique<Match>();
    Match& match = *ownMatch;
    TempWorkingDir dir;
    EXPECT_EXIT(LoadSettings(match), ::testing::ExitedWithCode(43),
                "##### LoadSettings: Can't load settings file!!");
}

}  // namespace
