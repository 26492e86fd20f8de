#include "net/clients.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "net/delivery.h"
#include "net/protocol.h"
#include "net/send.h"
#include "net/spectator_seats.h"
#include "net/tcp_socket.h"
#include "net/texts.h"
#include "world/printable_text.h"
#include "world/server_counters.h"

namespace {
// Per cycle at most eight used slots are released, eight slots admitted and
// released again, and sixteen pending connections turned away.
void RetireLocked(Match& match, int socket) {
    if (socket == NO_SOCKET) return;
    if (match.retiredCount < Match::RETIRED_CAPACITY)
        match.retired[match.retiredCount++] = socket;
    else
        CloseSocket(socket);  // not reached: the list is emptied every cycle
}

}  // namespace

namespace {
const char* const DROP_CAUSE_NAMES[DROP_CAUSE_COUNT] = {"closed", "kicked", "queue full"};

// The seat's client as "host:port" ("[host]:port" for IPv6) with its TCP
// peer port, 0 when it is not known.
std::string PeerText(const Seat& seat) {
    SocketAddress address = seat.udpAddress;
    SetAddressPort(address, AddressPort(seat.peer));
    char text[96];
    FormatHostAndPort(address, text, sizeof text);
    return text;
}

void DropClientFor(Match& match, int slot, DropCause cause) {
    Seat& client = match.seats[slot];
    client.udpEnabled = 0;
    match.seats[slot].state = SLOT_FREE;
    match.clientCount -= 1;
    match.lobbyChanged.Notify();  // the others may now all be ready
    const PrintableText name(client.name);
    std::printf("Client %s dropped clients:%i\n", name.c_str(), match.clientCount.get());
    std::printf("client disconnected: slot %d address %s name %s cause %s\n", slot, PeerText(client).c_str(),
                name.c_str(), DROP_CAUSE_NAMES[cause]);
    CountDrop(cause);
    std::strcpy(client.name, " ");
    CloseSlotQueue(slot);  // nothing queued for this client reaches the next one
    RetireLocked(match, client.tcpSocket);
    client.tcpSocket = NO_SOCKET;
}

// After seatLock is let go: the watcher may read the seats.
void TellLeft(Match& match, int slot) {
    if (match.seatWatcher) match.seatWatcher->Left(match, slot);
}
}  // namespace

void ResetClientSlots(Match& match) {
    LockGuard guard(match.seatLock);
    match.clientCount = 0;
    for (auto& seat : match.seats) {
        std::strcpy(seat.name, " ");
        seat.udpEnabled = 0;
        seat.tcpSocket = NO_SOCKET;
    }
}

int FindFreeSlot(const Match& match) {
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        if (match.seats[slot].state < SLOT_USED) return slot;
    return -1;
}

void AcceptClient(const ParsedMessage& hello, Match& match, int socket, const SocketAddress& peer, int slot) {
    if (!IsPlayerSlot(slot) || match.seats[slot].state >= SLOT_USED) return;
    char map[MAP_NAME_SIZE];
    match.CopyMapName(map);  // worldLock, so before seatLock
    Seat& client = match.seats[slot];
    {
        LockGuard guard(match.seatLock);
        match.clientCount += 1;
        match.lobbyChanged.Notify();
        // A longer name keeps its first 31 characters.
        const size_t length = strnlen(hello.fields[2], PLAYER_NAME_SIZE - 1);
        std::memcpy(client.name, hello.fields[2], length);
        client.name[length] = '\0';
        const PrintableText name(client.name);
        std::printf("Hello %s! clients: %i\n", name.c_str(), match.clientCount.get());
        char from[96];
        FormatHostAndPort(peer, from, sizeof from);
        std::printf("client connected: slot %d address %s name %s\n", slot, from, name.c_str());
        client.tcpSocket = socket;
        client.peer = peer;
        client.udpAddress = peer;
        SetAddressPort(client.udpAddress, static_cast<uint16_t>(FieldNumber(hello.fields[0])));
        OpenSlotQueue(slot, socket, client.udpAddress);
    }
    // The slot is still free, so no other thread sends on or releases it.
    SendMessage(slot, MSG_HELLO, slot, match.seats[slot].resources, map, nullptr);
    SendUdpTest(match, slot);
    {
        LockGuard guard(match.seatLock);
        match.seats[slot].state = SLOT_USED;  // used only now that every field is in place
    }
    if (match.seatWatcher) match.seatWatcher->Joined(match, slot);
}

bool DropClient(Match& match, int slot) {
    if (!IsPlayerSlot(slot)) return false;
    {
        LockGuard guard(match.seatLock);
        if (match.seats[slot].state < SLOT_USED) return false;
        DropClientFor(match, slot, DROP_KICKED);
    }
    TellLeft(match, slot);
    return true;
}

void DropClientOnSocket(Match& match, int slot, int socket) {
    if (!IsPlayerSlot(slot)) return;
    {
        LockGuard guard(match.seatLock);
        if (match.seats[slot].state < SLOT_USED || match.seats[slot].tcpSocket != socket) return;
        DropClientFor(match, slot, DROP_CLOSED);
    }
    TellLeft(match, slot);
}

bool SlotHoldsSocket(Match& match, int slot, int socket) {
    if (!IsPlayerSlot(slot)) return false;
    LockGuard guard(match.seatLock);
    return match.seats[slot].state >= SLOT_USED && match.seats[slot].tcpSocket == socket;
}

void CopyClientName(Match& match, int slot, char out[PLAYER_NAME_SIZE]) {
    LockGuard guard(match.seatLock);
    if (!IsPlayerSlot(slot)) {
        std::strcpy(out, " ");
        return;
    }
    std::memcpy(out, match.seats[slot].name, PLAYER_NAME_SIZE);
    out[PLAYER_NAME_SIZE - 1] = '\0';
}

void WriteUserList(Match& match, char* out, int size) {
    char names[MAX_PLAYERS][PLAYER_NAME_SIZE];
    int count;
    {
        LockGuard guard(match.seatLock);
        count = match.clientCount.get();
        for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
            std::memcpy(names[slot], match.seats[slot].name, PLAYER_NAME_SIZE);
            names[slot][PLAYER_NAME_SIZE - 1] = '\0';
        }
    }
    FormatUserList(out, size, count, names);
}

void RetireSocket(Match& match, int socket) {
    LockGuard guard(match.seatLock);
    RetireLocked(match, socket);
}

void CloseRetiredSockets(Match& match) {
    LockGuard guard(match.seatLock);
    for (int i = 0; i < match.retiredCount; ++i) CloseSocket(match.retired[i]);
    match.retiredCount = 0;
}

void DropOverflowedClients(Match& match) {
    int socket;
    for (int slot; (slot = TakeOverflowedSlot(&socket)) >= 0;) {
        if (slot >= MAX_PLAYERS) {
            DropSpectatorOnSocket(match, slot - MAX_PLAYERS, socket);
            continue;
        }
        {
            LockGuard guard(match.seatLock);
            if (match.seats[slot].state < SLOT_USED || match.seats[slot].tcpSocket != socket) continue;
            DropClientFor(match, slot, DROP_QUEUE_FULL);
        }
        TellLeft(match, slot);
    }
}
