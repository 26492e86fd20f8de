// Real clients against the real server over loopback: joining, admission,
// chat, ready, user list, builds, orders, world updates and a match start.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/server_process.h"
#include "support/test_client.h"

namespace {
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

const char* kUnits =
    "unitTypes: 2\n"
    "worker  clientParam1: 1.0 clientParam2: 1.0 actionInterval: 400 hitPoints: 60 attackDamage: 0"
    " attackRange: 1 attackCooldown: 500 sightRange: 5 harvester: 1 cost: 150\n"
    "castle  clientParam1: 1.0 clientParam2: 1.0 actionInterval: 400 hitPoints: 900 attackDamage: 0"
    " attackRange: 1 attackCooldown: 500 sightRange: 5 harvester: 0 cost: 10000\n";

// A server on the map "arena" (16 x 16, open) with the given start cells.
struct Arena {
    ServerProcess server;
    explicit Arena(std::vector<CellPos> starts = {{2, 3}, {12, 13}, {7, 7}}) {
        server.WriteFile("cfg/units.dat", kUnits);
        server.WriteFile("cfg/settings.cfg", "pathdistance: 50\n");
        server.WriteMap("arena", OpenMap(16, 16, std::move(starts)));
    }
    bool Start() { return server.Start({"arena"}); }
    // A sanitized server reports on its standard error while it runs on.
    ~Arena() {
        const std::string errors = server.StderrText();
        EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
        EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    }
};

std::string Welcome(int slot, int resources = 9999) {
    return "1000#" + std::to_string(slot) + "#" + std::to_string(resources) + "#arena#(null)";
}

TEST(NetworkSystem, JoinChatReadyUserListBuildsAndOrders) {
    Arena arena;
    ASSERT_TRUE(arena.Start());
    ServerProcess& server = arena.server;

    TestClient bob(server.port());
    ASSERT_EQ(bob.Join("Bob"), 0);
    EXPECT_EQ(bob.welcome(), Welcome(0));
    EXPECT_EQ(bob.NextDatagram(), "!UDPTEST!\0"s);
    EXPECT_TRUE(server.WaitForStdout("Hello Bob! clients: 1"));
    EXPECT_TRUE(server.WaitForStdout("sending " + Welcome(0)));

    TestClient alice(server.port());
    ASSERT_EQ(alice.Join("Alice"), 1);
    EXPECT_TRUE(server.WaitForStdout("Hello Alice! clients: 2"));

    // User list, to the requester only.
    ASSERT_TRUE(alice.Send("80#1"));
    EXPECT_EQ(alice.WaitForPrefix("U#"), "U#2#0#Bob#1#Alice#2# #3# #4# #5# #6# #7# #");

    // Chat goes to everyone and to the console log.
    ASSERT_TRUE(bob.Send("1#0#0#hello all"));
    EXPECT_EQ(bob.WaitForPrefix("1#"), "1#0#0#Bob#hello all");
    EXPECT_EQ(alice.WaitForPrefix("1#"), "1#0#0#Bob#hello all");
    EXPECT_TRUE(server.WaitForStdout("Bob: hello all"));

    // Texts whose slot fields name another slot are ignored; then ready toggles.
    ASSERT_TRUE(alice.Send("1#0#0#I am Bob"));
    ASSERT_TRUE(alice.Send("1#0#1#/ready"));
    ASSERT_TRUE(alice.Send("99#0#1"));
    ASSERT_TRUE(alice.Send("80#0"));
    ASSERT_TRUE(alice.Send("1#1#1#/ready"));
    EXPECT_EQ(bob.WaitForPrefix("1#"), "1#0#0#Server#Alice is ready#");
    ASSERT_TRUE(alice.Send("1#1#1#/ready"));
    EXPECT_EQ(bob.WaitForPrefix("1#"), "1#0#0#Server#Alice is NOT ready#");
    EXPECT_EQ(bob.WaitForPrefix("U#", 300), std::nullopt);

    // Builds: type range and price; the one that is carried out goes to all.
    ASSERT_TRUE(bob.Send("99#0#0"));
    ASSERT_TRUE(bob.Send("99#0#3"));
    ASSERT_TRUE(bob.Send("99#0#2"));  // costs 10000, Bob holds 9999
    ASSERT_TRUE(bob.Send("99#0#1"));
    EXPECT_EQ(bob.WaitForPrefix("99#"), "99#2#3#0#0#1");
    EXPECT_EQ(alice.WaitForPrefix("99#"), "99#2#3#0#0#1");
    ASSERT_TRUE(alice.Send("99#1#1"));
    EXPECT_EQ(bob.WaitForPrefix("99#"), "99#12#13#1#1#1");

    // Orders naming foreign or impossible units change nothing and harm nobody.
    for (const char* order : {"M#2#5#5#0#99999", "A#2#1#0#-7", "A#1#-9#1", "F#1#70000#1", "M#1#5#5#4999"})
        ASSERT_TRUE(alice.Send(order));
    ASSERT_TRUE(alice.Send("80#1"));
    EXPECT_EQ(alice.WaitForPrefix("U#"), "U#2#0#Bob#1#Alice#2# #3# #4# #5# #6# #7# #");

    // Leaving is logged; the slot is free again.
    bob.Close();
    EXPECT_TRUE(server.WaitForStdout("Client Bob dropped clients:1"));
    ASSERT_TRUE(alice.Send("80#1"));
    EXPECT_EQ(alice.WaitForPrefix("U#"), "U#1#0# #1#Alice#2# #3# #4# #5# #6# #7# #");
    EXPECT_TRUE(server.Running());
}

TEST(NetworkSystem, AdmissionKeepsItsLimitsAndIsNotHeldUpBySilentOrStrangeConnections) {
    Arena arena({{2, 3}, {12, 13}});  // room for two players
    ASSERT_TRUE(arena.Start());
    ServerProcess& server = arena.server;

    TestClient silent(server.port());
    ASSERT_TRUE(silent.Connect());
    TestClient stranger(server.port());
    ASSERT_TRUE(stranger.Connect());
    ASSERT_TRUE(stranger.Send("1#0#0#hi"));

    // Served while the silent connection says nothing.
    TestClient bob(server.port());
    const auto joinStart = Clock::now();
    ASSERT_EQ(bob.Join("Bob", 2000), 0);
    EXPECT_LT(Clock::now() - joinStart, std::chrono::milliseconds(1500));
    EXPECT_TRUE(stranger.WaitClosed());  // a first text that is no hello: no slot

    TestClient alice(server.port());
    ASSERT_EQ(alice.Join("Alice"), 1);

    // Both start positions are taken: a third player waits unanswered in the
    // listen queue, and the server does not spin meanwhile.
    TestClient carol(server.port());
    ASSERT_TRUE(carol.Connect());
    ASSERT_TRUE(carol.Send("1000#" + std::to_string(carol.OpenUdp()) + "#x#Carol"));
    const long cpuBefore = server.CpuTicks();
    EXPECT_EQ(carol.Next(1000), std::nullopt);
    EXPECT_LT(server.CpuTicks() - cpuBefore, 30) << "clock ticks of processor time in one second";

    EXPECT_TRUE(silent.WaitClosed(5000));  // no hello in time
    EXPECT_FALSE(server.WaitForStdout("Hello Carol", 100));

    // When Bob leaves, Carol's hello, sent long before, gives her slot 0.
    bob.Close();
    EXPECT_TRUE(server.WaitForStdout("Client Bob dropped clients:1"));
    const auto welcome = carol.WaitForPrefix("1000#", 3000);
    EXPECT_EQ(welcome, Welcome(0));
    EXPECT_EQ(carol.NextDatagram(), "!UDPTEST!\0"s);
    EXPECT_TRUE(server.WaitForStdout("Hello Carol! clients: 2"));
    ASSERT_TRUE(carol.Send("80#0"));
    EXPECT_EQ(carol.WaitForPrefix("U#"), "U#2#0#Carol#1#Alice#2# #3# #4# #5# #6# #7# #");
    if (HasFailure()) ADD_FAILURE() << server.StdoutText();
}

TEST(NetworkSystem, MatchStartsWithStartCellsCountdownFirstUnitsAndUpdates) {
    Arena arena;
    ASSERT_TRUE(arena.Start());
    TestClient bob(arena.server.port()), alice(arena.server.port());
    ASSERT_EQ(bob.Join("Bob"), 0);
    ASSERT_EQ(alice.Join("Alice"), 1);
    ASSERT_TRUE(bob.NextDatagram());  // the probe
    ASSERT_TRUE(bob.Send("1001#0"));  // Bob's updates go by UDP from now on

    // Keep-alive updates come from the simulation tick at least every 2 s.
    EXPECT_EQ(alice.WaitForPrefix("M#", 2500), "M#-1#H#-1#R#1#9999#");

    ASSERT_TRUE(bob.Send("1#0#0#/ready"));
    ASSERT_TRUE(alice.Send("1#1#1#/ready"));
    const auto bobStart = bob.WaitForPrefix("12345#");
    const auto started = Clock::now();
    EXPECT_EQ(bobStart, "12345#2#3#");
    EXPECT_EQ(alice.WaitForPrefix("12345#"), "12345#12#13#");

    // After the countdown one type-1 unit each, announced to both.
    const auto first = bob.WaitForPrefix("99#", 8000);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(4900));
    EXPECT_EQ(first, "99#2#3#0#0#1");
    EXPECT_EQ(bob.WaitForPrefix("99#"), "99#12#13#1#1#1");
    EXPECT_EQ(alice.WaitForPrefix("99#"), "99#2#3#0#0#1");
    EXPECT_EQ(alice.WaitForPrefix("99#"), "99#12#13#1#1#1");
    // In the match Alice holds 1000 and cannot pay for a type 2.
    ASSERT_TRUE(alice.Send("99#1#2"));
    EXPECT_EQ(bob.WaitForPrefix("99#", 400), std::nullopt);

    // 1000 resources each once the match runs; Bob by UDP only.
    bool bobAt1000 = false, aliceAt1000 = false;
    for (int i = 0; i < 10 && !bobAt1000; ++i)
        if (auto d = bob.WaitForDatagram("M#", 500)) bobAt1000 = d->find("R#0#1000#") != std::string::npos;
    for (int i = 0; i < 10 && !aliceAt1000; ++i)
        if (auto t = alice.WaitForPrefix("M#", 500)) aliceAt1000 = t->find("R#1#1000#") != std::string::npos;
    EXPECT_TRUE(bobAt1000);
    EXPECT_TRUE(aliceAt1000);

    // Alice cannot move Bob's unit 0; Bob can. Moves show in the updates.
    ASSERT_TRUE(alice.Send("M#1#4#4#0"));
    bool foreignMove = false;
    const auto quietUntil = Clock::now() + std::chrono::milliseconds(1500);
    while (Clock::now() < quietUntil)
        if (auto t = alice.WaitForPrefix("M#", 200)) foreignMove |= t->rfind("M#-1#", 0) != 0;
    EXPECT_FALSE(foreignMove);
    ASSERT_TRUE(bob.Send("M#1#3#4#0"));
    std::optional<std::string> moved;
    for (int i = 0; i < 20 && !moved; ++i)
        if (auto t = alice.WaitForPrefix("M#", 300); t && t->find("#0#3#4#") != std::string::npos) moved = t;
    EXPECT_TRUE(moved) << "Bob's own order moved nothing";
    EXPECT_EQ(bob.WaitForPrefix("M#", 500), std::nullopt);  // Bob gets none by TCP
}
}  // namespace
