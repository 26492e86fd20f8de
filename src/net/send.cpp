#include "net/send.h"

#include <cstdio>
#include <cstring>

#include "net/clients.h"
#include "net/protocol.h"

UDPsocket udpSocket;

namespace {
// The caller holds clientsLock.
void SendDatagramLocked(const IPaddress& to, const char* text, int length, int packetSize) {
    if (!udpSocket) return;
    // A text longer than the usual packet still travels whole, in one
    // larger datagram.
    if (length > packetSize) packetSize = length;
    UDPpacket* packet = SDLNet_AllocPacket(packetSize);
    if (!packet) {
        std::printf("Cant allocate memory for packet: %s\n", SDL_GetError());
        return;
    }
    std::memcpy(packet->data, text, length);
    packet->len = length;
    packet->address = to;
    SDLNet_UDP_Send(udpSocket, -1, packet);
    SDLNet_FreePacket(packet);
}

// The caller holds clientsLock.
bool SendToSlotLocked(ServerContext& context, int slot, const char* text, int length) {
    if (context.slotState[slot] < 0) return false;
    TCPsocket socket = context.clients[slot].tcpSocket;
    if (!socket) return false;
    if (SDLNet_TCP_Send(socket, text, length) == length) return true;
    // The client is gone, or stopped reading past the send time limit, and
    // its stream now ends inside a text: it loses its slot.
    DropClientLocked(context, slot);
    return false;
}

int TextLength(const char* text) { return static_cast<int>(std::strlen(text)); }
}  // namespace

int SendMessage(int code, int a, int b, const char* text1, const char* text2, TCPsocket socket) {
    char text[MSG_BUFFER_SIZE + 1];
    std::snprintf(text, sizeof text, "%i#%i#%i#%s#%s", code, a, b, text1 ? text1 : "(null)",
                  text2 ? text2 : "(null)");
    std::printf("sending %s\n", text);
    const int length = TextLength(text) + 1;
    if (!socket || SDLNet_TCP_Send(socket, text, length) < length) {
        std::fputs(SDL_GetError(), stderr);
        return -1;
    }
    return 0;
}

int SendWelcome(ServerContext& context, int slot) {
    if (!IsPlayerSlot(slot)) return -1;
    char map[MAP_NAME_SIZE];
    CopyMapName(map);  // worldLock, so before clientsLock
    ClientsGuard guard;
    if (context.slotState[slot] < 0) return -1;
    return SendMessage(MSG_HELLO, slot, playerResources[slot], map, nullptr,
                       context.clients[slot].tcpSocket);
}

bool SendToSlot(ServerContext& context, int slot, const char* text, int length) {
    if (!IsPlayerSlot(slot)) return false;
    ClientsGuard guard;
    return SendToSlotLocked(context, slot, text, length);
}

void BroadcastTcp(ServerContext& context, const char* text) {
    const int length = TextLength(text) + 1;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        {
            ClientsGuard guard;
            if (context.slotState[slot] < 0) continue;
            SendToSlotLocked(context, slot, text, length);
        }
        SDL_Delay(BROADCAST_PAUSE_MS);  // without the lock
    }
}

void SendWorldUpdate(ServerContext& context, const char* update) {
    char text[MSG_BUFFER_SIZE + 64];
    ClientsGuard guard;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        if (context.slotState[slot] < 0) continue;
        std::snprintf(text, sizeof text, "%sR#%i#%i#", update, slot, playerResources[slot].get());
        const int length = TextLength(text) + 1;
        if (context.clients[slot].udpEnabled == 1)
            SendDatagramLocked(context.clients[slot].udpAddress, text, length, UDP_PACKET_SIZE);
        else
            SendToSlotLocked(context, slot, text, length);
    }
}

void SendUdpTest(ServerContext& context, int slot) {
    if (!IsPlayerSlot(slot)) return;
    ClientsGuard guard;
    SendDatagramLocked(context.clients[slot].udpAddress, UDP_PROBE, TextLength(UDP_PROBE) + 1,
                       MSG_BUFFER_SIZE);
}

void ListClients(ServerContext& context) {
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        char name[PLAYER_NAME_SIZE];
        IPaddress address;
        {
            ClientsGuard guard;
            if (context.slotState[slot] < 0) continue;
            std::memcpy(name, context.clients[slot].name, sizeof name);
            name[PLAYER_NAME_SIZE - 1] = '\0';
            address = context.clients[slot].udpAddress;
        }
        // The host look-up may take a while: not under the lock.
        const char* host = SDLNet_ResolveIP(&address);
        std::printf("ID: %i Name: %s Host: %s Port:%d Ready: %i\n", slot, name,
                    host ? host : "(null)", SDLNet_Read16(&address.port), playerReady[slot].get());
    }
}
