// The values the fleet client sends and takes: label syntax and map names
// from an allocation (outside input that becomes a file path).

#include "server/fleet_values.h"

#include <gtest/gtest.h>

namespace {

TEST(FleetValues, LabelValuesKeepTheLabelSyntax) {
    const struct {
        const char* text;
        const char* label;
    } cases[] = {
        {"arena", "arena"}, {"big map #2", "big-map--2"}, {"-_.x_.-", "x"},
        {"..", ""},         {"caf\xc3\xa9", "caf"},       {"a/b:c", "a-b-c"},
    };
    for (const auto& c : cases) EXPECT_EQ(LabelValue(c.text), c.label) << c.text;
    const std::string longName(80, 'm');
    EXPECT_EQ(LabelValue(longName), std::string(63, 'm'));
    EXPECT_EQ(LabelValue(std::string(62, 'm') + "-x"), std::string(62, 'm'));  // cut, then trimmed
}

TEST(FleetValues, OnlyPlainNamesNameAMap) {
    for (const char* good : {"arena", "duel", "big_map-2", "X"}) EXPECT_TRUE(IsMapName(good)) << good;
    for (const char* bad : {"", "../cfg/settings", "maps/arena", "arena.dat", "a b", "arena\n/quit", ".."})
        EXPECT_FALSE(IsMapName(bad)) << bad;
    EXPECT_TRUE(IsMapName(std::string(47, 'm')));
    EXPECT_FALSE(IsMapName(std::string(48, 'm')));
}

TEST(FleetValues, PrintableHidesControlBytesAndCutsLongTexts) {
    EXPECT_EQ(Printable("a\nb\x1b[2J"), "a?b?[2J");
    EXPECT_EQ(Printable(std::string(70, 'x')), std::string(64, 'x') + "...");
}

}  // namespace
