#pragma once
// The client slots with their sockets, owned by main and handed to every
// thread that talks to clients.

#include "net/socket_address.h"
#include "net/tcp_socket.h"
#include "world/world.h"

struct ClientSlot {
    char name[PLAYER_NAME_SIZE];  // " " while the slot is free
    SharedInt udpEnabled;         // 1: world updates go by UDP
    int tcpSocket = NO_SOCKET;
    SocketAddress udpAddress;  // the peer's host with the UDP port of its hello
};

struct ServerContext {
    SharedInt slotState[MAX_PLAYERS];  // SLOT_FREE or SLOT_USED; below SLOT_USED counts as free
    ClientSlot clients[MAX_PLAYERS];
};
