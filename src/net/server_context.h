#pragma once
// The client slots with their sockets, owned by main and handed to every
// thread that talks to clients.

#include <SDL_net.h>

#include "world/world.h"

struct ClientSlot {
    char name[PLAYER_NAME_SIZE];  // " " while the slot is free
    SharedInt udpEnabled;         // 1: world updates go by UDP
    TCPsocket tcpSocket;
    IPaddress udpAddress;  // host and port in network byte order
};

struct ServerContext {
    SharedInt slotState[MAX_PLAYERS];  // SLOT_FREE or SLOT_USED; below SLOT_USED counts as free
    ClientSlot clients[MAX_PLAYERS];
    SDLNet_SocketSet socketSet;
};
