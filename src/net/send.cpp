#include "net/send.h"

#include <netdb.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "net/clients.h"
#include "net/delivery.h"
#include "net/protocol.h"
#include "net/texts.h"

namespace {
int TextLength(const char* text) { return static_cast<int>(std::strlen(text)); }
}  // namespace

int SendMessage(int code, int a, int b, const char* text1, const char* text2, int socket) {
    char text[MSG_BUFFER_SIZE + 1];
    FormatMessage(text, sizeof text, code, a, b, text1, text2);
    std::printf("sending %s\n", text);
    if (!QueueTcpText(SlotOfSocket(socket), text, TextLength(text) + 1, 0)) {
        std::fputs(std::strerror(errno), stderr);
        return -1;
    }
    return 0;
}

int SendWelcome(ServerContext& context, int slot) {
    if (!IsPlayerSlot(slot)) return -1;
    char map[MAP_NAME_SIZE];
    CopyMapName(map);                // worldLock, so before clientsLock
    LockGuard guard(ClientsLock());  // keeps the connection from being released meanwhile
    if (context.slotState[slot] < SLOT_USED) return -1;
    return SendMessage(MSG_HELLO, slot, playerResources[slot], map, nullptr, context.clients[slot].tcpSocket);
}

bool SendToSlot(ServerContext& context, int slot, const char* text, int length) {
    if (!IsPlayerSlot(slot) || context.slotState[slot] < SLOT_USED) return false;
    return QueueTcpText(slot, text, length, 0);
}

bool SendToClient(int slot, const char* text, int length) { return QueueTcpText(slot, text, length, 0); }

void BroadcastTcp(ServerContext& context, const char* text) {
    const int length = TextLength(text) + 1;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        if (context.slotState[slot] >= SLOT_USED) QueueTcpText(slot, text, length, TEXT_BROADCAST);
}

void SendWorldUpdate(ServerContext& context, const char* update) {
    char text[TEXT_CAPACITY];
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        if (context.slotState[slot] < SLOT_USED) continue;
        const int length =
            FormatWorldUpdate(text, sizeof text, update, slot, playerResources[slot].get()) + 1;
        if (context.clients[slot].udpEnabled == 1)
            QueueDatagram(slot, text, length, TEXT_UPDATE);
        else
            QueueTcpText(slot, text, length, TEXT_UPDATE);
    }
}

void SendUdpTest(ServerContext&, int slot) { QueueDatagram(slot, UDP_PROBE, TextLength(UDP_PROBE) + 1, 0); }

void ListClients(ServerContext& context) {
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        char name[PLAYER_NAME_SIZE];
        SocketAddress address;
        {
            LockGuard guard(ClientsLock());
            if (context.slotState[slot] < SLOT_USED) continue;
            std::memcpy(name, context.clients[slot].name, sizeof name);
            name[PLAYER_NAME_SIZE - 1] = '\0';
            address = context.clients[slot].udpAddress;
        }
        // The host look-up may take a while: not under the lock. A host
        // whose name cannot be found shows its number.
        char host[NI_MAXHOST];
        if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address.storage), address.length, host,
                          sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
            FormatHost(address, host, sizeof host);
        std::printf("ID: %i Name: %s Host: %s Port:%d Ready: %i\n", slot, name, host, AddressPort(address),
                    playerReady[slot].get());
    }
}
