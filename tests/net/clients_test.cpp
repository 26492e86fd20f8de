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
        AcceptClient(ParseMessage(hello.c_str(), slot), context, connection.server, peer, slot);
        peers[slot] = std::move(connection.peer);
        return peers[slot];
    }
};

TEST_F(ClientsTest, AcceptFillsTheSlotAndGreetsIt) {
    SetMapName("arena");
    playerResources[1] = 1234;
    playerReady[1] = 1;  // a former client's flag stays with the slot
    loopback::Peer& peer = Admit(1, "1000#" + std::to_string(udp[1].port() + 65536) + "#x#Bob");
    EXPECT_EQ(context.slotState[1], 0);
    EXPECT_EQ(clientCount, 1);
    EXPECT_STREQ(context.clients[1].name, "Bob");
    char host[64];
    FormatHost(context.clients[1].udpAddress, host, sizeof host);
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_EQ(AddressPort(context.clients[1].udpAddress), udp[1].port());  // taken modulo 65536
    EXPECT_EQ(playerReady[1], 1);
    EXPECT_EQ(peer.Next(), "1000#1#1234#arena#(null)");
    EXPECT_EQ(udp[1].Next(), "!UDPTEST!\0"s);
}

TEST_F(ClientsTest, LongNameIsCutTo31Characters) {
    Admit(0, "1000#5000#x#" + std::string(40, 'n'));
    EXPECT_EQ(std::string(context.clients[0].name), std::string(31, 'n'));
    Admit(1, "1000#5000##Bob");  // the empty field vanishes: no name
    EXPECT_STREQ(context.clients[1].name, "");
}

TEST_F(ClientsTest, DropReleasesTheSlotAndClosesItsConnection) {
    loopback::Peer& peer = AddClient(3, "Bob");
    context.clients[3].udpEnabled = 1;
    playerReady[3] = 1;
    playerResources[3] = 77;
    DropClient(context, 3);
    EXPECT_EQ(context.slotState[3], -1);
    EXPECT_EQ(clientCount, 0);
    EXPECT_STREQ(context.clients[3].name, " ");
    EXPECT_EQ(context.clients[3].udpEnabled, 0);
    EXPECT_EQ(context.clients[3].tcpSocket, NO_SOCKET);
    EXPECT_EQ(playerReady[3], 1);
    EXPECT_EQ(playerResources[3], 77);
    EXPECT_FALSE(peer.Closed(50));  // closed by the network thread between cycles
    CloseRetiredSockets();
    EXPECT_TRUE(peer.Closed());
}

TEST_F(ClientsTest, DropOfAFreeOrInvalidSlotChangesNothing) {
    AddClient(0, "Bob");
    for (int slot : {1, -1, 8}) DropClient(context, slot);
    EXPECT_EQ(clientCount, 1);
    EXPECT_EQ(context.slotState[0], 0);
    DropClient(context, 0);
    DropClient(context, 0);
    EXPECT_EQ(clientCount, 0);
}

TEST_F(ClientsTest, ReceiveEndDropsOnlyTheSameConnection) {
    AddClient(2, "Bob");
    const int first = context.clients[2].tcpSocket;
    DropClient(context, 2);                 // kicked by the console meanwhile
    AddClient(2, "Eve");                    // and the slot taken again
    DropClientOnSocket(context, 2, first);  // the old connection's end
    EXPECT_EQ(context.slotState[2], 0);
    EXPECT_STREQ(context.clients[2].name, "Eve");
    EXPECT_FALSE(SlotHoldsSocket(context, 2, first));
    EXPECT_TRUE(SlotHoldsSocket(context, 2, context.clients[2].tcpSocket));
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
            while (!stop) SendWorldUpdate(context, "M#-1#H#-1#");
        });
        std::thread names([&] {
            char list[MSG_BUFFER_SIZE];
            while (!stop) {
                FormatUserList(context, list, sizeof list);
                SendToSlot(context, 1, list, static_cast<int>(std::strlen(list)) + 1);
            }
        });
        for (int slot = 0; slot < 3; ++slot) DropClient(context, slot);
        stop = true;
        updates.join();
        names.join();
        CloseRetiredSockets();
        EXPECT_EQ(clientCount, 0);
    }
}
}  // namespace
