// A whole match on the real server over loopback: the two first units see
// each other and fight until one is removed (message 100), its owner is
// defeated (20001), the other wins (20000), the lobby returns with 9999
// resources in the world updates, and a harvester built beside a resource
// field raises its owner's resources update by update.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/server_process.h"
#include "support/test_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// Type 1, the first unit of a match: strikes every 100 ms from 2 cells for
// 10 of its 30 hit points and sees 3 cells. Type 2 gathers every 100 ms and
// lasts long under the winner's blows.
const char* kUnits =
    "unitTypes: 2\n"
    "fighter clientParam1: 1.0 clientParam2: 1.0 actionInterval: 100 hitPoints: 30 attackDamage: 10"
    " attackRange: 2 attackCooldown: 0 sightRange: 3 harvester: 0 cost: 0\n"
    "gatherer clientParam1: 1.0 clientParam2: 1.0 actionInterval: 100 hitPoints: 100000 attackDamage: 0"
    " attackRange: 0 attackCooldown: 100 sightRange: 2 harvester: 1 cost: 100\n";

// Start cells two apart, a resource field diagonally next to both.
TestMap DuelMap() {
    TestMap map;
    map.sizeX = 12;
    map.sizeY = 10;
    map.starts = {{3, 5}, {5, 5}};
    map.rows = {"............", "............", "............", "............", "....$.......",
                "............", "............", "............", "............", "............"};
    return map;
}

// The first world update (by TCP) that holds `entry`, within the time.
std::optional<std::string> WaitForUpdateWith(TestClient& client, const std::string& entry, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
        auto update = client.WaitForPrefix("M#", left > 0 ? left : 1);
        if (update && update->find(entry) != std::string::npos) return update;
    }
    return std::nullopt;
}

// The resources that a world update gives `slot`, or -1.
long ResourcesOf(const std::string& update, int slot) {
    const std::string entry = "R#" + std::to_string(slot) + "#";
    const size_t at = update.find(entry);
    return at == std::string::npos ? -1 : std::stol(update.substr(at + entry.size()));
}

TEST(MatchSystem, FirstUnitsFightToVictoryThenTheLobbyReturnsAndAHarvesterGathers) {
    ServerProcess server;
    server.WriteFile("cfg/units.dat", kUnits);
    server.WriteFile("cfg/settings.cfg", "pathdistance: 50\n");
    server.WriteMap("duel", DuelMap());
    ASSERT_TRUE(server.Start({"duel"}));

    TestClient players[2]{TestClient(server.port()), TestClient(server.port())};
    ASSERT_EQ(players[0].Join("Ann"), 0);
    ASSERT_EQ(players[1].Join("Ben"), 1);
    ASSERT_TRUE(players[0].Send("1#0#0#/ready"));
    ASSERT_TRUE(players[1].Send("1#1#1#/ready"));
    EXPECT_EQ(players[0].WaitForPrefix("12345#"), "12345#3#5#");
    EXPECT_EQ(players[1].WaitForPrefix("12345#"), "12345#5#5#");
    EXPECT_EQ(players[0].WaitForPrefix("99#", 8000), "99#3#5#0#0#1");
    EXPECT_EQ(players[0].WaitForPrefix("99#"), "99#5#5#1#1#1");

    // They see each other and strike until one is removed: unit u of slot u.
    const auto died = players[0].WaitForPrefix("100#", 10000);
    ASSERT_TRUE(died) << "no unit died";
    const int loser = died == "100#0#0#0#" ? 0 : 1;
    ASSERT_EQ(*died, "100#" + std::to_string(loser) + "#0#0#");
    const int winner = 1 - loser;
    EXPECT_EQ(players[1].WaitForPrefix("100#"), *died);
    EXPECT_EQ(players[loser].WaitForPrefix("20001#", 5000), "20001#0#0#0#0#0#");
    EXPECT_EQ(players[winner].WaitForPrefix("20000#", 5000), "20000#0#0#0#0#0#");

    // Back in the lobby: 9999 each in the resource entries.
    EXPECT_TRUE(WaitForUpdateWith(players[winner], "R#" + std::to_string(winner) + "#9999#", 5000));
    EXPECT_TRUE(WaitForUpdateWith(players[loser], "R#" + std::to_string(loser) + "#9999#", 5000));

    // The loser's start cell is free again; a harvester built there (free in
    // the lobby) stands next to the field and gathers.
    ASSERT_TRUE(players[loser].Send("99#" + std::to_string(loser) + "#2"));
    const std::string start = loser == 0 ? "3#5#" : "5#5#";
    // The lowest free record is the loser's old one, whose index is its slot.
    EXPECT_EQ(players[loser].WaitForPrefix("99#"),
              "99#" + start + std::to_string(loser) + "#" + std::to_string(loser) + "#2");
    const auto first = WaitForUpdateWith(players[loser], "R#" + std::to_string(loser) + "#1000", 5000);
    ASSERT_TRUE(first) << "no harvest reached the updates";
    long last = ResourcesOf(*first, loser);
    EXPECT_GT(last, 9999);
    int rises = 0;
    for (int i = 0; i < 30 && rises < 3; ++i)
        if (auto update = players[loser].WaitForPrefix("M#", 1000)) {
            const long now = ResourcesOf(*update, loser);
            EXPECT_GE(now, last);
            rises += now > last;
            last = now;
        }
    EXPECT_EQ(rises, 3) << "resources stopped rising at " << last;
    EXPECT_EQ(server.StderrText().find("Sanitizer"), std::string::npos) << server.StderrText();
    EXPECT_EQ(server.StderrText().find("runtime error"), std::string::npos) << server.StderrText();
}

}  // namespace
