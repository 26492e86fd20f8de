// Admitting a client into a slot and releasing it: fields, welcome, probe,
// and the close of every released connection, also when another thread
// releases it while senders are busy.

#include "net/clients.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "net/texts.h"
#include "net_fixture.h"

namespace {
using namespace std::string_literals;

class ClientsTest : public NetFixture {
protected:
    // AcceptClient for a fresh loopback connection with this hello.
    loopback::Peer& Admit(int slot, const std::string& hello) {
        loopback::Connection connection = loopback::Connect();
        SocketAddress peer;
        ParseSocketAddress("127.0.0.1", 0, &peer);
        AcceptClient(ParseMessage(hello.c_str(), slot), match, connection.server, peer, slot);
        peers[slot] = std::move(connection.peer);
        return peers[slot];
    }
};

TEST_F(ClientsTest, AcceptFillsTheSlotAndGreetsIt) {
    match.SetMapName("arena");
    match.seats[1].resources = 1234;
    match.seats[1].ready = 1;  // a former client's flag stays with the slot
    loopback::Peer& peer = Admit(1, "1000#" + std::to_string(udp[1].port() + 65536) + "#x#Bob");
    EXPECT_EQ(match.seats[1].state, 0);
    EXPECT_EQ(match.clientCount, 1);
    EXPECT_STREQ(match.seats[1].name, "Bob");
    char host[64];
    FormatHost(match.seats[1].udpAddress, host, sizeof host);
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_EQ(AddressPort(match.seats[1].udpAddress), udp[1].port());  // taken modulo 65536
    EXPECT_EQ(match.seats[1].ready, 1);
    EXPECT_EQ(peer.Next(), "1000#1#1234#arena#(null)");
    EXPECT_EQ(udp[1].Next(), "!UDPTEST!\0"s);
}

TEST_F(ClientsTest, LongNameIsCutTo31Characters) {
    Admit(0, "1000#5000#x#" + std::string(40, 'n'));
    EXPECT_EQ(std::string(match.seats[0].name), std::string(31, 'n'));
    Admit(1, "1000#5000##Bob");  // the empty field vanishes: no name
    EXPECT_STREQ(match.seats[1].name, "");
}

TEST_F(ClientsTest, DropReleasesTheSlotAndClosesItsConnection) {
    loopback::Peer& peer = AddClient(3, "Bob");
    match.seats[3].udpEnabled = 1;
    match.seats[3].ready = 1;
    match.seats[3].resources = 77;
    DropClient(match, 3);
    EXPECT_EQ(match.seats[3].state, -1);
    EXPECT_EQ(match.clientCount, 0);
    EXPECT_STREQ(match.seats[3].name, " ");
    EXPECT_EQ(match.seats[3].udpEnabled, 0);
    EXPECT_EQ(match.seats[3].tcpSocket, NO_SOCKET);
    EXPECT_EQ(match.seats[3].ready, 1);
    EXPECT_EQ(match.seats[3].resources, 77);
    EXPECT_FALSE(peer.Closed(50));  // closed by the network thread between cycles
    CloseRetiredSockets(match);
    EXPECT_TRUE(peer.Closed());
}

TEST_F(ClientsTest, DropOfAFreeOrInvalidSlotChangesNothing) {
    AddClient(0, "Bob");
    for (int slot : {1, -1, 8}) DropClient(match, slot);
    EXPECT_EQ(match.clientCount, 1);
    EXPECT_EQ(match.seats[0].state, 0);
    DropClient(match, 0);
    DropClient(match, 0);
    EXPECT_EQ(match.clientCount, 0);
}

TEST_F(ClientsTest, ReceiveEndDropsOnlyTheSameConnection) {
    AddClient(2, "Bob");
    const int first = match.seats[2].tcpSocket;
    DropClient(match, 2);                 // kicked by the console meanwhile
    AddClient(2, "Eve");                  // and the slot taken again
    DropClientOnSocket(match, 2, first);  // the old connection's end
    EXPECT_EQ(match.seats[2].state, 0);
    EXPECT_STREQ(match.seats[2].name, "Eve");
    EXPECT_FALSE(SlotHoldsSocket(match, 2, first));
    EXPECT_TRUE(SlotHoldsSocket(match, 2, match.seats[2].tcpSocket));
}

// What the seat table tells its watcher: each join and each real release
// once, after the seat has changed; a drop that releases nothing, nothing.
class RecordingWatcher final : public SeatWatcher {
public:
    void Joined(Match& match, int seat) const override { Note('+', match, seat); }
    void Left(Match& match, int seat) const override { Note('-', match, seat); }
    mutable std::string heard;

private:
    void Note(char what, Match& match, int seat) const {
        heard += what + std::to_string(seat) + (match.seats[seat].state >= SLOT_USED ? "u " : "f ");
    }
};

TEST_F(ClientsTest, JoinsAndLeavesReachTheSeatWatcher) {
    RecordingWatcher watcher;
    match.seatWatcher = &watcher;
    Admit(1, "1000#5000#x#Bob");
    const int first = match.seats[1].tcpSocket;
    DropClient(match, 1);
    for (int slot : {1, -1, 8}) DropClient(match, slot);
    AddClient(1, "Eve");  // a seat taken behind the table's back is not a join
    DropClientOnSocket(match, 1, first);
    DropClientOnSocket(match, 1, match.seats[1].tcpSocket);
    EXPECT_EQ(watcher.heard, "+1u -1f -1f ");
    match.seatWatcher = nullptr;
}

// The console kicks while the simulation and match control send: every
// send finds either the open connection or none.
TEST_F(ClientsTest, DropWhileOtherThreadsSend) {
#ifdef RTS_SANITIZED
    constexpr int kRounds = 20;
#else
    constexpr int kRounds = 60;
#endif
    for (int round = 0; round < kRounds; ++round) {
        for (int slot = 0; slot < 3; ++slot) AddClient(slot, "P");
        std::atomic<bool> stop{false};
        std::thread updates([&] {
            while (!stop) SendWorldUpdate(match, "M#-1#H#-1#");
        });
        std::thread names([&] {
            char list[MSG_BUFFER_SIZE];
            while (!stop) {
                WriteUserList(match, list, sizeof list);
                SendToSlot(match, 1, list, static_cast<int>(std::strlen(list)) + 1);
            }
        });
        for (int slot = 0; slot < 3; ++slot) DropClient(match, slot);
        stop = true;
        updates.join();
        names.join();
        CloseRetiredSockets(match);
        EXPECT_EQ(match.clientCount, 0);
    }
}
}  // namespace
