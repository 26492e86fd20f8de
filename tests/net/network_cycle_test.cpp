// Cycles of the network thread on a real listening socket: admission rules,
// connections that stay silent or do not start with a hello, no spinning
// while admission is closed, and no connection left open.

#include "net/network_thread.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "rules/units.h"

#include "network_fixture.h"
#include "world/clock.h"

namespace {
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

class NetworkCycleTest : public NetworkFixture {
protected:
    std::string Hello(const char* name, int slot) {
        return "1000#" + std::to_string(udp[slot].port()) + "#x#" + name + '\0';
    }
};

TEST_F(NetworkCycleTest, HelloGetsTheLowestFreeSlot) {
    loopback::Peer bob = loopback::Peer::Connect(port);
    ASSERT_TRUE(bob.Send(Hello("Bob", 0)));
    ASSERT_TRUE(CycleUntil([&] { return match.seats[0].state >= SLOT_USED; }));
    EXPECT_EQ(bob.Next(), "1000#0#9999#arena#(null)");
    EXPECT_EQ(udp[0].Next(), "!UDPTEST!\0"s);

    loopback::Peer eve = loopback::Peer::Connect(port);
    ASSERT_TRUE(eve.Send(Hello("Eve", 1)));
    ASSERT_TRUE(CycleUntil([&] { return match.seats[1].state >= SLOT_USED; }));
    EXPECT_EQ(eve.Next(), "1000#1#9999#arena#(null)");

    // Bob leaves; the next newcomer takes slot 0 again.
    bob = loopback::Peer();
    ASSERT_TRUE(CycleUntil([&] { return match.seats[0].state < SLOT_USED; }));
    loopback::Peer ann = loopback::Peer::Connect(port);
    ASSERT_TRUE(ann.Send(Hello("Ann", 0)));
    ASSERT_TRUE(CycleUntil([&] { return match.seats[0].state >= SLOT_USED; }));
    EXPECT_STREQ(match.seats[0].name, "Ann");
    EXPECT_EQ(match.clientCount, 2);

    // A later message on a slot is dispatched; without a NUL it ends at its
    // last byte, whatever the buffer held before.
    EXPECT_EQ(ann.Next(), "1000#0#9999#arena#(null)");
    ASSERT_TRUE(ann.Send("1#0#0#hi"));
    std::optional<std::string> line;
    EXPECT_TRUE(CycleUntil([&] { return (line = ann.Next(10)).has_value(); }));
    EXPECT_EQ(line, "1#0#0#Ann#hi");
}

// Texts that arrive together in one receive are each handled, in order.
TEST_F(NetworkCycleTest, EveryTextOfAReceiveIsHandled) {
    loopback::Peer bob = loopback::Peer::Connect(port);
    ASSERT_TRUE(bob.Send(Hello("Bob", 0)));
    ASSERT_TRUE(CycleUntil([&] { return match.seats[0].state >= SLOT_USED; }));
    ASSERT_EQ(bob.Next(), "1000#0#9999#arena#(null)");
    const std::string list = "U#1#0#Bob#1# #2# #3# #4# #5# #6# #7# #";
    std::string fullBuffer;
    std::vector<std::string> lists;
    while (fullBuffer.size() + 5 <= static_cast<size_t>(MSG_BUFFER_SIZE)) {
        fullBuffer += "80#0"s + '\0';
        lists.push_back(list);
    }
    fullBuffer += std::string("80#0").substr(0, MSG_BUFFER_SIZE - fullBuffer.size());
    lists.push_back(list);
    ASSERT_EQ(fullBuffer.size(), static_cast<size_t>(MSG_BUFFER_SIZE));
    std::string tenBytes;
    std::vector<std::string> tenReplies;
    for (int i = 0; i < 10; ++i) {
        tenBytes += "1#0#0#c" + std::to_string(i) + '\0';
        tenReplies.push_back("1#0#0#Bob#c" + std::to_string(i));
    }
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> replies;
    } cases[] = {
        {"two", "1#0#0#a\0"s + "80#0\0"s, {"1#0#0#Bob#a", list}},
        {"ten", tenBytes, tenReplies},
        {"last without NUL", "80#0\0"s + "1#0#0#z", {list, "1#0#0#Bob#z"}},
        {"a full buffer, the last without NUL", fullBuffer, lists},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(bob.Send(c.bytes)) << c.name;
        std::vector<std::string> got;
        EXPECT_TRUE(CycleUntil(
            [&] {
                while (auto text = bob.Next(5)) got.push_back(*text);
                return got.size() >= c.replies.size();
            },
            5000))
            << c.name;
        EXPECT_EQ(got, c.replies) << c.name;
    }

    // The hello's own receive: what follows it is handled once the slot is given.
    ASSERT_EQ(CreateUnit(match, {1, 1}, 1, 1), 0);
    loopback::Peer eve = loopback::Peer::Connect(port);
    ASSERT_TRUE(eve.Send(Hello("Eve", 1) + "M#1#5#6#0\0"s + "80#1"));
    ASSERT_TRUE(CycleUntil([&] { return match.seats[1].state >= SLOT_USED; }));
    EXPECT_EQ(eve.Next(), "1000#1#9999#arena#(null)");
    EXPECT_EQ(eve.Next(), "U#2#0#Bob#1#Eve#2# #3# #4# #5# #6# #7# #");
    EXPECT_EQ(match.units[0].moveState, MOVE_WANTS_ROUTE);
    EXPECT_EQ(match.units[0].targetX, 5);
    EXPECT_EQ(match.units[0].targetY, 6);
}

TEST_F(NetworkCycleTest, ClientsThatResetOrStopReadingLoseTheirSlotWithoutStallingTheServer) {
    loopback::Peer gone = loopback::Peer::Connect(port);
    ASSERT_TRUE(gone.Send(Hello("Gone", 0)));
    ASSERT_TRUE(CycleUntil([&] { return match.seats[0].state >= SLOT_USED; }));
    loopback::Peer slow = loopback::Peer::Connect(port);
    ASSERT_TRUE(slow.Send(Hello("Slow", 1)));
    ASSERT_TRUE(CycleUntil([&] { return match.seats[1].state >= SLOT_USED; }));
    loopback::Peer bob = loopback::Peer::Connect(port);
    ASSERT_TRUE(bob.Send(Hello("Bob", 2)));
    ASSERT_TRUE(CycleUntil([&] { return match.seats[2].state >= SLOT_USED; }));
    EXPECT_EQ(bob.Next(), "1000#2#9999#arena#(null)");

    // Sends to a reset connection fail; they do not end the process with
    // SIGPIPE (this process leaves the signal at its default).
    gone.Reset();
    SleepMs(20);
    for (int i = 0; i < 2; ++i) {
        SendToSlot(match, 0, "1#0#0#a#b", 10);
        EXPECT_TRUE(WaitForDelivery(2000));
    }

    // A client that never reads fills its connection and then its queue;
    // over its cap it loses its slot at the next cycle, and nothing waits.
    const std::string text(1000, 'x');
    const auto start = Clock::now();
    int sends = 0;
    while (sends < 100000 && SendToSlot(match, 1, text.c_str(), static_cast<int>(text.size()) + 1)) ++sends;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(CycleUntil([&] { return match.seats[1].state < SLOT_USED; }));
    EXPECT_GT(sends, 0);

    // Everybody else is still served.
    EXPECT_TRUE(SendToSlot(match, 2, "1#0#0#x#y", 10));
    EXPECT_EQ(bob.Next(), "1#0#0#x#y");
    EXPECT_TRUE(CycleUntil([&] { return match.seats[0].state < SLOT_USED; }));
    EXPECT_EQ(match.clientCount, 1);
}

TEST_F(NetworkCycleTest, SilentConnectionDoesNotHoldUpOthersAndIsClosedAtItsDeadline) {
    match.startPositionCount = 1;  // it does not even keep the last place
    loopback::Peer silent = loopback::Peer::Connect(port);
    Cycles(3);  // accepted, pending
    loopback::Peer bob = loopback::Peer::Connect(port);
    ASSERT_TRUE(bob.Send(Hello("Bob", 0)));
    ASSERT_TRUE(CycleUntil([&] { return match.clientCount == 1; }));
    EXPECT_STREQ(match.seats[0].name, "Bob");
    EXPECT_FALSE(silent.Closed(30));
    SetTestClock(1000 + HELLO_TIMEOUT_MS);
    Cycles(2);
    EXPECT_TRUE(silent.Closed());
    EXPECT_EQ(match.clientCount, 1);
}

TEST_F(NetworkCycleTest, FirstTextThatIsNoHelloGetsNoSlot) {
    for (const std::string& text : {"1#0#0#hi"s, "80#0"s, "M#1#2#3#0"s}) {
        loopback::Peer peer = loopback::Peer::Connect(port);
        ASSERT_TRUE(peer.Send(text + '\0'));
        EXPECT_TRUE(CycleUntil([&] { return peer.Closed(5); })) << text;
        EXPECT_EQ(peer.ReadFor(20), "") << text;
    }
    EXPECT_EQ(match.clientCount, 0);
    EXPECT_EQ(match.seats[0].state, -1);
}

TEST_F(NetworkCycleTest, ConnectionThatEndsBeforeItsHelloGetsNoSlot) {
    { loopback::Peer gone = loopback::Peer::Connect(port); }
    Cycles(5);
    EXPECT_EQ(match.clientCount, 0);
}

TEST_F(NetworkCycleTest, StartPositionsLimitAdmissionAndAQueuedHelloIsReadLater) {
    match.startPositionCount = 2;
    loopback::Peer a = loopback::Peer::Connect(port);
    loopback::Peer b = loopback::Peer::Connect(port);
    ASSERT_TRUE(a.Send(Hello("A", 0)));
    ASSERT_TRUE(b.Send(Hello("B", 1)));
    ASSERT_TRUE(CycleUntil([&] { return match.clientCount == 2; }));
    loopback::Peer c = loopback::Peer::Connect(port);
    ASSERT_TRUE(c.Send(Hello("C", 2)));
    Cycles(5);
    EXPECT_EQ(match.clientCount, 2);
    EXPECT_EQ(c.ReadFor(20), "");
    // Long after its hello, the third one leaves the queue when A leaves.
    SetTestClock(1000 + 10 * HELLO_TIMEOUT_MS);
    a = loopback::Peer();
    ASSERT_TRUE(CycleUntil([&] { return match.seats[0].state >= SLOT_USED && match.clientCount == 2; }));
    EXPECT_STREQ(match.seats[0].name, "C");
    EXPECT_EQ(c.Next(), "1000#0#9999#arena#(null)");
}

TEST_F(NetworkCycleTest, RunningMatchAdmitsNobodyAndTheCycleDoesNotSpin) {
    match.gameState = GAME_RUNNING;
    loopback::Peer late = loopback::Peer::Connect(port);
    ASSERT_TRUE(late.Send(Hello("Late", 0)));
    // The waiting connection stays out of the readiness set, so each cycle
    // waits its full time: in a quarter of a second of 25 ms cycles at most
    // ten run, where a spinning cycle would run thousands.
    const auto end = Clock::now() + std::chrono::milliseconds(250);
    int cycles = 0;
    while (Clock::now() < end) {
        RunNetworkCycle(match, state, 25);
        ++cycles;
        EXPECT_FALSE(state.listening);
    }
    EXPECT_LE(cycles, 12);
    EXPECT_EQ(match.clientCount, 0);
    match.gameState = GAME_STARTING;  // the countdown admits
    EXPECT_TRUE(CycleUntil([&] { return match.clientCount == 1; }));
}

TEST_F(NetworkCycleTest, HelloThatArrivesWhenTheMatchHasStartedWaitsForTheLobby) {
    loopback::Peer peer = loopback::Peer::Connect(port);
    Cycles(3);  // accepted while the lobby admits
    match.gameState = GAME_RUNNING;
    ASSERT_TRUE(peer.Send(Hello("P", 0)));
    Cycles(5);
    EXPECT_EQ(match.clientCount, 0);
    SetTestClock(1000 + 10 * HELLO_TIMEOUT_MS);  // its hello was in time
    match.gameState = GAME_LOBBY;
    EXPECT_TRUE(CycleUntil([&] { return match.clientCount == 1; }));
}

TEST_F(NetworkCycleTest, AllEightSlotsAreServed) {
    loopback::Peer peers8[MAX_PLAYERS];
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        peers8[slot] = loopback::Peer::Connect(port);
        ASSERT_TRUE(peers8[slot].Send(Hello("P", slot)));
        ASSERT_TRUE(CycleUntil([&] { return match.clientCount == slot + 1; }));
    }
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        ASSERT_TRUE(peers8[slot].Send("1001#" + std::to_string(slot) + '\0'));
    EXPECT_TRUE(CycleUntil([&] {
        for (const auto& client : match.seats)
            if (client.udpEnabled != 1) return false;
        return true;
    }));
}

TEST_F(NetworkCycleTest, ManyJoinsAndLeavesLeaveNoConnectionOpen) {
    Cycles(1);
    const int before = OpenDescriptors();
    for (int round = 0; round < 20; ++round) {
        loopback::Peer joiner = loopback::Peer::Connect(port);
        loopback::Peer stranger = loopback::Peer::Connect(port);
        ASSERT_TRUE(joiner.Send(Hello("J", 0)));
        ASSERT_TRUE(stranger.Send("1#0#0#hi"s + '\0'));
        ASSERT_TRUE(CycleUntil([&] { return match.clientCount == 1; }));
        if (round % 2) {
            joiner = loopback::Peer();
            ASSERT_TRUE(CycleUntil([&] { return match.clientCount == 0; }));
        } else {
            DropClient(match, 0);  // the console's /kick
            EXPECT_TRUE(CycleUntil([&] { return joiner.Closed(5); }));
        }
        EXPECT_TRUE(CycleUntil([&] { return stranger.Closed(5); }));
    }
    Cycles(2);
    EXPECT_EQ(OpenDescriptors(), before);
}
}  // namespace
