#include "net/send.h"

#include <netdb.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "net/delivery.h"
#include "net/protocol.h"
#include "net/socket_address.h"
#include "net/texts.h"
#include "world/locks.h"
#include "world/printable_text.h"
#include "world/server_counters.h"

namespace {
int TextLength(const char* text) { return static_cast<int>(std::strlen(text)); }
}  // namespace

int SendMessage(int seat, int code, int a, int b, const char* text1, const char* text2) {
    char text[MSG_BUFFER_SIZE + 1];
    FormatMessage(text, sizeof text, code, a, b, text1, text2);
    std::printf("sending %s\n", text);
    if (!QueueTcpText(seat, text, TextLength(text) + 1, 0)) {
        std::fputs(std::strerror(errno), stderr);
        return -1;
    }
    return 0;
}

int SendWelcome(Match& match, int slot) {
    if (!IsPlayerSlot(slot)) return -1;
    char map[MAP_NAME_SIZE];
    match.CopyMapName(map);           // worldLock, so before seatLock
    LockGuard guard(match.seatLock);  // keeps the connection from being released meanwhile
    if (match.seats[slot].state < SLOT_USED) return -1;
    return SendMessage(slot, MSG_HELLO, slot, match.seats[slot].resources, map, nullptr);
}

bool SendToSlot(Match& match, int slot, const char* text, int length) {
    if (!IsPlayerSlot(slot) || match.seats[slot].state < SLOT_USED) return false;
    return QueueTcpText(slot, text, length, 0);
}

bool SendToClient(int slot, const char* text, int length) { return QueueTcpText(slot, text, length, 0); }

void BroadcastTcp(Match& match, const char* text) {
    const int length = TextLength(text) + 1;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        if (match.seats[slot].state >= SLOT_USED) QueueTcpText(slot, text, length, TEXT_BROADCAST);
}

void SendWorldUpdate(Match& match, const char* update) {
    char text[TEXT_CAPACITY];
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        if (match.seats[slot].state < SLOT_USED) continue;
        const int length =
            FormatWorldUpdate(text, sizeof text, update, slot, match.seats[slot].resources.get()) + 1;
        if (match.seats[slot].udpEnabled == 1)
            QueueDatagram(slot, text, length, TEXT_UPDATE);
        else
            QueueTcpText(slot, text, length, TEXT_UPDATE);
        CountWorldUpdate();
    }
}

void SendUdpTest(Match&, int slot) { QueueDatagram(slot, UDP_PROBE, TextLength(UDP_PROBE) + 1, 0); }

void ListClients(Match& match) {
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        char name[PLAYER_NAME_SIZE];
        SocketAddress address;
        {
            LockGuard guard(match.seatLock);
            if (match.seats[slot].state < SLOT_USED) continue;
            std::memcpy(name, match.seats[slot].name, sizeof name);
            name[PLAYER_NAME_SIZE - 1] = '\0';
            address = match.seats[slot].udpAddress;
        }
        // The host look-up may take a while: not under the lock. A host
        // whose name cannot be found shows its number.
        char host[NI_MAXHOST];
        if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address.storage), address.length, host,
                          sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
            FormatHost(address, host, sizeof host);
        // The host name comes from reverse DNS, which the peer's network controls.
        std::printf("ID: %i Name: %s Host: %s Port:%d Ready: %i\n", slot, PrintableText(name).c_str(),
                    PrintableText(host).c_str(), AddressPort(address), match.seats[slot].ready.get());
    }
}
