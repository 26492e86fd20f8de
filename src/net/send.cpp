#include "net/send.h"

#include <cstdio>
#include <cstring>

#include "net/protocol.h"

UDPsocket udpSocket;

namespace {
bool SlotUsed(const ServerContext& context, int slot) { return context.slotState[slot] >= 0; }

void SendDatagram(const IPaddress& to, const char* text, int length, int packetSize) {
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
}  // namespace

int SendMessage(int code, int a, int b, const char* text1, const char* text2, TCPsocket socket) {
    char text[MSG_BUFFER_SIZE + 1];
    std::snprintf(text, sizeof text, "%i#%i#%i#%s#%s", code, a, b, text1 ? text1 : "(null)",
                  text2 ? text2 : "(null)");
    std::printf("sending %s\n", text);
    const int length = static_cast<int>(std::strlen(text)) + 1;
    if (!socket || SDLNet_TCP_Send(socket, text, length) < length) {
        std::fputs(SDL_GetError(), stderr);
        return -1;
    }
    return 0;
}

bool SendToSlot(ServerContext& context, int slot, const char* text, int length) {
    if (!IsPlayerSlot(slot) || !SlotUsed(context, slot)) return false;
    TCPsocket socket = context.clients[slot].tcpSocket;
    return socket && SDLNet_TCP_Send(socket, text, length) == length;
}

void BroadcastTcp(ServerContext& context, const char* text) {
    const int length = static_cast<int>(std::strlen(text)) + 1;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        if (!SlotUsed(context, slot)) continue;
        SendToSlot(context, slot, text, length);
        SDL_Delay(BROADCAST_PAUSE_MS);
    }
}

void SendWorldUpdate(ServerContext& context, const char* update) {
    char text[MSG_BUFFER_SIZE + 64];
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        if (!SlotUsed(context, slot)) continue;
        std::snprintf(text, sizeof text, "%sR#%i#%i#", update, slot, playerResources[slot].get());
        const int length = static_cast<int>(std::strlen(text)) + 1;
        if (context.clients[slot].udpEnabled == 1)
            SendDatagram(context.clients[slot].udpAddress, text, length, UDP_PACKET_SIZE);
        else
            SendToSlot(context, slot, text, length);
    }
}

void SendUdpTest(ServerContext& context, int slot) {
    if (!IsPlayerSlot(slot)) return;
    SendDatagram(context.clients[slot].udpAddress, UDP_PROBE,
                 static_cast<int>(std::strlen(UDP_PROBE)) + 1, MSG_BUFFER_SIZE);
}

void ListClients(ServerContext& context) {
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        if (!SlotUsed(context, slot)) continue;
        ClientSlot& client = context.clients[slot];
        const char* host = SDLNet_ResolveIP(&client.udpAddress);
        std::printf("ID: %i Name: %s Host: %s Port:%d Ready: %i\n", slot, client.name,
                    host ? host : "(null)", SDLNet_Read16(&client.udpAddress.port),
                    playerReady[slot].get());
    }
}
