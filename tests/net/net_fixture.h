#pragma once
// An empty world plus a slot table whose used slots are real loopback
// connections, so the senders and the dispatch run unchanged.

#include <cstring>
#include <string>

#include "net/clients.h"
#include "net/send.h"
#include "support/world_fixture.h"
#include "loopback.h"

class NetFixture : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        SDLNet_Init();
        for (auto& state : context.slotState) state = -1;
        ResetClientSlots(context.clients);
        ClientsGuard guard;
        udpSocket = SDLNet_UDP_Open(0);
    }
    void TearDown() override {
        {
            ClientsGuard guard;
            for (auto& client : context.clients) {
                if (client.tcpSocket) SDLNet_TCP_Close(client.tcpSocket);
                client.tcpSocket = nullptr;
            }
            for (auto& state : context.slotState) state = -1;
            if (udpSocket) SDLNet_UDP_Close(udpSocket);
            udpSocket = nullptr;
        }
        CloseRetiredSockets();
        clientCount = 0;
    }

    // A used slot as AcceptClient leaves it, without the welcome.
    loopback::Peer& AddClient(int slot, const char* name) {
        loopback::Connection connection = loopback::Connect();
        {
            ClientsGuard guard;
            ClientSlot& client = context.clients[slot];
            client.tcpSocket = connection.server;
            std::strcpy(client.name, name);
            client.udpAddress = udp[slot].address();
            client.udpEnabled = 0;
            context.slotState[slot] = 0;
        }
        clientCount += 1;
        peers[slot] = std::move(connection.peer);
        return peers[slot];
    }

    loopback::Peer peers[MAX_PLAYERS];
    loopback::Datagrams udp[MAX_PLAYERS];
};
