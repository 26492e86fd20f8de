#pragma once
// An empty world plus a slot table whose used slots are real loopback
// connections with open outbound queues and a running delivery thread, so
// the senders and the dispatch run unchanged.

#include <cstring>
#include <string>

#include "loopback.h"
#include "net/clients.h"
#include "net/delivery.h"
#include "net/send.h"
#include "net/tcp_socket.h"
#include "net/udp_socket.h"
#include "support/world_fixture.h"

class NetFixture : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        for (auto& seat : match.seats) seat.state = SLOT_FREE;
        ResetClientSlots(match);
        SocketAddress any;
        ParseSocketAddress(nullptr, 0, &any);
        ownUdp = OpenUdpSocket(any);
        SetDeliveryUdpSocket(ownUdp);
        StartDelivery();
    }
    void TearDown() override {
        {
            LockGuard guard(match.seatLock);
            for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
                CloseSlotQueue(slot);
                Seat& client = match.seats[slot];
                CloseSocket(client.tcpSocket);
                client.tcpSocket = NO_SOCKET;
            }
            for (auto& seat : match.seats) seat.state = SLOT_FREE;
        }
        StopDelivery();
        SetDeliveryUdpSocket(-1);
        CloseUdpSocket(ownUdp);
        ownUdp = -1;
        CloseRetiredSockets(match);
        match.clientCount = 0;
    }

    // A used slot as AcceptClient leaves it, without the welcome.
    loopback::Peer& AddClient(int slot, const char* name) {
        loopback::Connection connection = loopback::Connect();
        {
            LockGuard guard(match.seatLock);
            Seat& client = match.seats[slot];
            client.tcpSocket = connection.server;
            std::strcpy(client.name, name);
            client.udpAddress = udp[slot].address();
            client.udpEnabled = 0;
            OpenSlotQueue(slot, connection.server, client.udpAddress);
            match.seats[slot].state = SLOT_USED;
        }
        match.clientCount += 1;
        peers[slot] = std::move(connection.peer);
        return peers[slot];
    }

    // Everything queued so far, once delivered, as the slot's client reads it.
    std::string Delivered(int slot, int quietMs = 80) {
        EXPECT_TRUE(WaitForDelivery(5000));
        return peers[slot].ReadFor(quietMs);
    }

    int ownUdp = -1;  // the delivery's UDP socket unless the test opens the network
    loopback::Peer peers[MAX_PLAYERS];
    loopback::Datagrams udp[MAX_PLAYERS];
};
