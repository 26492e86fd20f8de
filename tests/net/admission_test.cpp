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
    constexpr int BURST = 40;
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
    RunNetworkCycle(context, state, 20);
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
        ASSERT_TRUE(CycleUntil([&] { return clientCount == 1; })) << c.source;
        Cycles(2);
        EXPECT_EQ(Pending(), c.kept) << c.source;
        EXPECT_EQ(ClosedAmong(silent), c.connections - c.kept) << c.source;
        silent.clear();
        DropClient(context, 0);
        SetTestClock(NowMs() + HELLO_TIMEOUT_MS);  // the silent ones expire
        ASSERT_TRUE(CycleUntil([&] { return Pending() == 0 && clientCount == 0; }));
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
    ASSERT_TRUE(CycleUntil([&] { return clientCount == 1; }));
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
    ASSERT_TRUE(CycleUntil([&] { return clientCount == MAX_JOINED_PER_ADDRESS; }));
    Cycles(3);
    EXPECT_EQ(clientCount, MAX_JOINED_PER_ADDRESS);
    EXPECT_EQ(ClosedAmong(peers), 1);
    // Other addresses still join, and a place the address frees is its own again.
    loopback::Peer other = ConnectFrom(port, Source(3));
    ASSERT_TRUE(other.Send(Hello("O")));
    ASSERT_TRUE(CycleUntil([&] { return clientCount == MAX_JOINED_PER_ADDRESS + 1; }));
    DropClient(context, 1);
    loopback::Peer again = ConnectFrom(port, Source(2));
    ASSERT_TRUE(again.Send(Hello("Again")));
    ASSERT_TRUE(CycleUntil([&] { return context.slotState[1] >= 0; }));
    EXPECT_STREQ(context.clients[1].name, "Again");
}

TEST_F(AdmissionTest, ASlotSilentSinceItsHelloGoesToANewcomerInTheLobbyOnly) {
    startPositionCount = 2;
    loopback::Peer silent = ConnectFrom(port, Source(2));
    ASSERT_TRUE(silent.Send(Hello("Silent")));
    ASSERT_TRUE(CycleUntil([&] { return clientCount == 1; }));
    loopback::Peer talker = ConnectFrom(port, Source(3));
    ASSERT_TRUE(talker.Send(Hello("Talker")));
    ASSERT_TRUE(CycleUntil([&] { return clientCount == 2; }));
    ASSERT_TRUE(talker.Send(std::string("1001#1") + '\0'));
    ASSERT_TRUE(CycleUntil([&] { return context.clients[1].udpEnabled == 1; }));

    // Long silent, but nobody waits: the slot stays.
    SetTestClock(1000 + 2 * SILENT_SLOT_RECLAIM_MS);
    Cycles(3);
    EXPECT_FALSE(silent.Closed(20));

    // A newcomer waits. Not while a match runs or counts down: the silent
    // client may be a player of it.
    loopback::Peer newcomer = ConnectFrom(port, Source(4));
    ASSERT_TRUE(newcomer.Send(Hello("New")));
    for (int phase : {GAME_STARTING, GAME_RUNNING}) {
        gameState = phase;
        Cycles(3);
        EXPECT_EQ(context.slotState[0], 0) << phase;
        EXPECT_STREQ(context.clients[0].name, "Silent") << phase;
    }
    gameState = GAME_LOBBY;
    ASSERT_TRUE(CycleUntil([&] { return std::string(context.clients[0].name) == "New"; }));
    EXPECT_TRUE(silent.Closed());
    EXPECT_STREQ(context.clients[1].name, "Talker");  // it had spoken
    EXPECT_EQ(clientCount, 2);
}

TEST_F(AdmissionTest, ASlotIsNotReclaimedBeforeItsTime) {
    startPositionCount = 1;
    loopback::Peer silent = ConnectFrom(port, Source(2));
    ASSERT_TRUE(silent.Send(Hello("Silent")));
    ASSERT_TRUE(CycleUntil([&] { return clientCount == 1; }));
    loopback::Peer newcomer = ConnectFrom(port, Source(3));
    ASSERT_TRUE(newcomer.Send(Hello("New")));
    SetTestClock(1000 + SILENT_SLOT_RECLAIM_MS - 1);
    Cycles(5);
    EXPECT_STREQ(context.clients[0].name, "Silent");
    SetTestClock(1000 + SILENT_SLOT_RECLAIM_MS);
    EXPECT_TRUE(CycleUntil([&] { return std::string(context.clients[0].name) == "New"; }));
}

}  // namespace
