// The caps on what one peer may hold, on the real network cycle: the whole
// listen queue taken at once and deep enough for a burst, limits per
// address on pending connections and joined slots, and a lobby slot whose
// client has said nothing since its hello going to a newcomer. Loopback
// addresses 127.0.0.2 and up are peers of their own; 127.0.0.1 is the
// server's own host and not limited.

#include "net/admission.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "network_fixture.h"
#include "world/clock.h"

namespace {

// Starts a connection to the server from a loopback source address without
// waiting for it; -1 when the socket cannot be set up.
int StartConnect(uint16_t port, const std::string& source) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    sockaddr_in to = loopback::Address(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return fd;
}

bool Established(int fd, int timeoutMs) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    int error = 0;
    socklen_t size = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// A blocking connection from `source`.
loopback::Peer ConnectFrom(uint16_t port, const std::string& source) {
    const int fd = StartConnect(port, source);
    if (fd < 0 || !Established(fd, 2000)) {
        if (fd >= 0) ::close(fd);
        return loopback::Peer();
    }
    ::fcntl(fd, F_SETFL, 0);
    return loopback::Peer(fd);
}

std::string Source(int n) { return "127.0.0." + std::to_string(n); }

class AdmissionTest : public NetworkFixture {
protected:
    std::string Hello(const char* name) {
        return "1000#" + std::to_string(udp[0].port()) + "#x#" + name + '\0';
    }
    int Pending() {
        int count = 0;
        for (const auto& p : state.pending)
            if (p.socket != NO_SOCKET) ++count;
        return count;
    }
    // How many of the peers the server has closed.
    static int ClosedAmong(std::vector<loopback::Peer>& peers) {
        int closed = 0;
        for (auto& peer : peers)
            if (peer.Closed(50)) ++closed;
        return closed;
    }
};

TEST_F(AdmissionTest, ABurstWaitsInTheQueueAndOneCycleTakesAllThatFit) {
    // Far more than a queue of 5 complete while the server is busy.
    constexpr int BURST = PENDING_CAPACITY + 24;
    std::vector<int> fds;
    for (int i = 0; i < BURST; ++i) fds.push_back(StartConnect(port, Source(10 + i)));
    // One deadline for all: a connection the queue has no room for would
    // only be retried after a second or more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int established = 0;
    for (int fd : fds) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (fd >= 0 && Established(fd, left.count() > 0 ? static_cast<int>(left.count()) : 0)) ++established;
    }
    EXPECT_EQ(established, BURST);
    RunNetworkCycle(match, state, 20);
    EXPECT_EQ(Pending(), PENDING_CAPACITY);
    for (int fd : fds) ::close(fd);
}

TEST_F(AdmissionTest, OneAddressHoldsAtMostItsShareOfPendingConnections) {
    const struct {
        int source;
        int connections;
        int kept;
    } cases[] = {{2, 6, MAX_PENDING_PER_ADDRESS}, {1, 6, 6}};
    for (const auto& c : cases) {
        std::vector<loopback::Peer> silent;
        for (int i = 0; i < c.connections; ++i) silent.push_back(ConnectFrom(port, Source(c.source)));
        loopback::Peer bob = ConnectFrom(port, Source(3));
        ASSERT_TRUE(bob.Send(Hello("Bob")));
        ASSERT_TRUE(CycleUntil([&] { return match.clientCount == 1; })) << c.source;
        Cycles(2);
        EXPECT_EQ(Pending(), c.kept) << c.source;
        EXPECT_EQ(ClosedAmong(silent), c.connections - c.kept) << c.source;
        silent.clear();
        DropClient(match, 0);
        SetTestClock(NowMs() + HELLO_TIMEOUT_MS);  // the silent ones expire
        ASSERT_TRUE(CycleUntil([&] { return Pending() == 0 && match.clientCount == 0; }));
    }
}

TEST_F(AdmissionTest, SilentConnectionsFromManyAddressesDoNotKeepANewcomerOut) {
    // The clock stands still, so no hello deadline frees a place.
    std::vector<loopback::Peer> flood;
    for (int i = 0; i < PENDING_CAPACITY; ++i)
        flood.push_back(ConnectFrom(port, Source(2 + i / MAX_PENDING_PER_ADDRESS)));
    ASSERT_TRUE(CycleUntil([&] { return Pending() == PENDING_CAPACITY; }));
    Cycles(2);
    loopback::Peer bob = ConnectFrom(port, Source(20));
    ASSERT_TRUE(bob.Send(Hello("Bob")));
    ASSERT_TRUE(CycleUntil([&] { return match.clientCount == 1; }));
    EXPECT_EQ(bob.Next(), "1000#0#9999#arena#(null)");
    EXPECT_EQ(ClosedAmong(flood), 1);  // the oldest made room
    EXPECT_EQ(Pending(), PENDING_CAPACITY - 1);
}

TEST_F(AdmissionTest, OneAddressHoldsAtMostItsShareOfSlots) {
    std::vector<loopback::Peer> peers;
    for (int i = 0; i < MAX_JOINED_PER_ADDRESS + 1; ++i) {
        peers.push_back(ConnectFrom(port, Source(2)));
        ASSERT_TRUE(peers.back().Send(Hello("P")));
    }
    ASSERT_TRUE(CycleUntil([&] { return match.clientCount == MAX_JOINED_PER_ADDRESS; }));
    Cycles(3);
    EXPECT_EQ(match.clientCount, MAX_JOINED_PER_ADDRESS);
    EXPECT_EQ(ClosedAmong(peers), 1);
    // Other addresses still join, and a place the address frees is its own again.
    loopback::Peer other = ConnectFrom(port, Source(3));
    ASSERT_TRUE(other.Send(Hello("O")));
    ASSERT_TRUE(CycleUntil([&] { return match.clientCount == MAX_JOINED_PER_ADDRESS + 1; }));
    DropClient(match, 1);
    loopback::Peer again = ConnectFrom(port, Source(2));
    ASSERT_TRUE(again.Send(Hello("Again")));
    ASSERT_TRUE(CycleUntil([&] { return match.seats[1].state >= SLOT_USED; }));
    EXPECT_STREQ(match.seats[1].name, "Again");
}

// Connections taken while the address was below its share of slots are
// checked again when their hellos come: the hello that would pass the
// share is turned away, the one that reaches it joins.
TEST_F(AdmissionTest, HellosFromOneAddressJoinUpToItsShareOfSlotsAndNoFurther) {
    static_assert(MAX_PENDING_PER_ADDRESS + 1 > MAX_JOINED_PER_ADDRESS, "the waiting hellos pass the share");
    loopback::Peer first = ConnectFrom(port, Source(2));
    ASSERT_TRUE(first.Send(Hello("First")));
    ASSERT_TRUE(CycleUntil([&] { return match.clientCount == 1; }));
    std::vector<loopback::Peer> waiting;
    for (int i = 0; i < MAX_PENDING_PER_ADDRESS; ++i) waiting.push_back(ConnectFrom(port, Source(2)));
    ASSERT_TRUE(CycleUntil([&] { return Pending() == MAX_PENDING_PER_ADDRESS; }));
    for (auto& peer : waiting) ASSERT_TRUE(peer.Send(Hello("P")));
    ASSERT_TRUE(CycleUntil([&] { return match.clientCount >= MAX_JOINED_PER_ADDRESS; }));
    Cycles(3);
    EXPECT_EQ(match.clientCount, MAX_JOINED_PER_ADDRESS);
    EXPECT_EQ(ClosedAmong(waiting), MAX_PENDING_PER_ADDRESS + 1 - MAX_JOINED_PER_ADDRESS);
    EXPECT_EQ(Pending(), 0);
}

TEST_F(AdmissionTest, ASlotSilentSinceItsHelloGoesToANewcomerInTheLobbyOnly) {
    match.startPositionCount = 2;
    loopback::Peer silent = ConnectFrom(port, Source(2));
    ASSERT_TRUE(silent.Send(Hello("Silent")));
    ASSERT_TRUE(CycleUntil([&] { return match.clientCount == 1; }));
    loopback::Peer talker = ConnectFrom(port, Source(3));
    ASSERT_TRUE(talker.Send(Hello("Talker")));
    ASSERT_TRUE(CycleUntil([&] { return match.clientCount == 2; }));
    ASSERT_TRUE(talker.Send(std::string("1001#1") + '\0'));
    ASSERT_TRUE(CycleUntil([&] { return match.seats[1].udpEnabled == 1; }));

    // Long silent, but nobody waits: the slot stays.
    SetTestClock(1000 + 2 * SILENT_SLOT_RECLAIM_MS);
    Cycles(3);
    EXPECT_FALSE(silent.Closed(20));

    // A newcomer waits. Not while a match runs or counts down: the silent
    // client may be a player of it.
    loopback::Peer newcomer = ConnectFrom(port, Source(4));
    ASSERT_TRUE(newcomer.Send(Hello("New")));
    for (int phase : {GAME_STARTING, GAME_RUNNING}) {
        match.gameState = phase;
        Cycles(3);
        EXPECT_EQ(match.seats[0].state, 0) << phase;
        EXPECT_STREQ(match.seats[0].name, "Silent") << phase;
    }
    match.gameState = GAME_LOBBY;
    ASSERT_TRUE(CycleUntil([&] { return std::string(match.seats[0].name) == "New"; }));
    EXPECT_TRUE(silent.Closed());
    EXPECT_STREQ(match.seats[1].name, "Talker");  // it had spoken
    EXPECT_EQ(match.clientCount, 2);
}

TEST_F(AdmissionTest, ASlotIsNotReclaimedBeforeItsTime) {
    match.startPositionCount = 1;
    loopback::Peer silent = ConnectFrom(port, Source(2));
    ASSERT_TRUE(silent.Send(Hello("Silent")));
    ASSERT_TRUE(CycleUntil([&] { return match.clientCount == 1; }));
    loopback::Peer newcomer = ConnectFrom(port, Source(3));
    ASSERT_TRUE(newcomer.Send(Hello("New")));
    SetTestClock(1000 + SILENT_SLOT_RECLAIM_MS - 1);
    Cycles(5);
    EXPECT_STREQ(match.seats[0].name, "Silent");
    SetTestClock(1000 + SILENT_SLOT_RECLAIM_MS);
    EXPECT_TRUE(CycleUntil([&] { return std::string(match.seats[0].name) == "New"; }));
}

// Who gets a slot that silence frees: one that talks while it waits before
// one that only sent its hello, and both before an address that has lost a
// slot to silence; a hello that only holds its place expires.
TEST_F(AdmissionTest, AFreedSlotGoesToTheNewcomerMostLikelyToPlay) {
    match.startPositionCount = 1;
    loopback::Peer squatter = ConnectFrom(port, Source(2));
    ASSERT_TRUE(squatter.Send(Hello("Squat")));
    ASSERT_TRUE(CycleUntil([&] { return match.clientCount == 1; }));
    loopback::Peer quiet = ConnectFrom(port, Source(3));
    ASSERT_TRUE(quiet.Send(Hello("Quiet")));
    Cycles(2);
    loopback::Peer player = ConnectFrom(port, Source(4));
    ASSERT_TRUE(player.Send(Hello("Player")));
    Cycles(2);
    ASSERT_TRUE(player.Send(std::string("1001#0") + '\0'));  // talks while it waits
    Cycles(2);
    SetTestClock(1000 + SILENT_SLOT_RECLAIM_MS);
    ASSERT_TRUE(CycleUntil([&] { return std::string(match.seats[0].name) == "Player"; }));
    EXPECT_TRUE(squatter.Closed());
    EXPECT_EQ(player.Next(), "1000#0#9999#arena#(null)");
    EXPECT_TRUE(CycleUntil([&] { return match.seats[0].udpEnabled == 1; }));  // its text was handled

    // The quiet hello has waited too long by now.
    SetTestClock(1000 + SILENT_SLOT_RECLAIM_MS + WAITING_HELLO_MS);
    EXPECT_TRUE(CycleUntil([&] { return quiet.Closed(1); }));

    // The squatter's address comes back before a stranger, and still comes last.
    match.seats[0].udpEnabled = 0;
    DropClient(match, 0);
    loopback::Peer holder = ConnectFrom(port, Source(5));
    ASSERT_TRUE(holder.Send(Hello("Holder")));
    ASSERT_TRUE(CycleUntil([&] { return std::string(match.seats[0].name) == "Holder"; }));
    const uint32_t later = 1000 + SILENT_SLOT_RECLAIM_MS + WAITING_HELLO_MS + SILENT_SLOT_RECLAIM_MS;
    SetTestClock(later - 1000);
    loopback::Peer back = ConnectFrom(port, Source(2));
    ASSERT_TRUE(back.Send(Hello("Back")));
    Cycles(2);
    loopback::Peer stranger = ConnectFrom(port, Source(6));
    ASSERT_TRUE(stranger.Send(Hello("Stranger")));
    Cycles(2);
    SetTestClock(later);
    ASSERT_TRUE(CycleUntil([&] { return std::string(match.seats[0].name) == "Stranger"; }));
    EXPECT_FALSE(back.Closed(20));  // it still waits
}

}  // namespace
