#include "net/clients.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "net/delivery.h"
#include "net/protocol.h"
#include "net/random_secret.h"
#include "net/send.h"
#include "net/texts.h"
#include "world/clock.h"
#include "world/printable_text.h"
#include "world/server_counters.h"

namespace {
// Per cycle at most eight used slots are released, eight slots admitted and
// released again, and sixteen pending connections turned away.
void RetireLocked(Match& match, TCPsocket socket) {
    if (!socket) return;
    if (match.retiredCount < Match::RETIRED_CAPACITY)
        match.retired[match.retiredCount++] = socket;
    else
        SDLNet_TCP_Close(socket);  // not reached: the list is emptied every cycle
}

}  // namespace

namespace {
const char* const DROP_CAUSE_NAMES[DROP_CAUSE_COUNT] = {"closed", "kicked", "queue full"};
std::atomic<int> rejoinGraceS{DEFAULT_REJOIN_GRACE_S};

// A client with a rejoin secret that loses its connection during the
// countdown or a match keeps its seat for the grace: its units stay and
// act, and it is not defeated for being away.
bool HoldSeatLocked(Match& match, int slot, DropCause cause) {
    Seat& client = match.seats[slot];
    if (cause == DROP_KICKED || client.state == SLOT_HELD || client.rejoinSecret[0] == '\0' ||
        match.gameState == GAME_LOBBY || RejoinGraceSeconds() <= 0)
        return false;
    std::printf("client away: slot %d name %s cause %s, seat held for %d s\n", slot,
                PrintableText(client.name).c_str(), DROP_CAUSE_NAMES[cause], RejoinGraceSeconds());
    client.udpEnabled = 0;
    client.heldSince = NowMs();
    client.state = SLOT_HELD;
    CloseSlotQueue(slot);
    RetireLocked(match, client.tcpSocket);
    client.tcpSocket = nullptr;
    return true;
}

// The TCP peer port of a slot's connection, 0 when it is not known.
unsigned PeerPort(TCPsocket socket) {
    const IPaddress* peer = socket ? SDLNet_TCP_GetPeerAddress(socket) : nullptr;
    return peer ? SDLNet_Read16(const_cast<Uint16*>(&peer->port)) : 0;
}

// False when the seat is held for its client's rejoin instead of released.
bool DropClientFor(Match& match, int slot, DropCause cause) {
    if (HoldSeatLocked(match, slot, cause)) return false;
    Seat& client = match.seats[slot];
    client.rejoinLate = client.state == SLOT_HELD && cause != DROP_KICKED;
    if (!client.rejoinLate) client.rejoinSecret[0] = '\0';
    client.udpEnabled = 0;
    client.udpRefused = 0;
    client.protocolVersion = 0;
    client.capabilities = 0;
    client.udpToken[0] = '\0';
    match.seats[slot].state = SLOT_FREE;
    match.clientCount -= 1;
    const PrintableText name(client.name);
    std::printf("Client %s dropped clients:%i\n", name.c_str(), match.clientCount.get());
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&client.udpAddress.host);
    std::printf("client disconnected: slot %d address %u.%u.%u.%u:%u name %s cause %s\n", slot, ip[0], ip[1],
                ip[2], ip[3], PeerPort(client.tcpSocket), name.c_str(), DROP_CAUSE_NAMES[cause]);
    CountDrop(cause);
    std::strcpy(client.name, " ");
    CloseSlotQueue(slot);  // nothing queued for this client reaches the next one
    RetireLocked(match, client.tcpSocket);
    client.tcpSocket = nullptr;
    return true;
}

// The used seat other than `slot` whose updates would go to the same UDP
// host and port, or -1. A hello may name any port, and naming another
// client's would send that client's updates to the newcomer's confirmation.
int UdpAddressHolder(const Match& match, const IPaddress& address, int slot) {
    for (int other = 0; other < MAX_PLAYERS; ++other) {
        const Seat& seat = match.seats[other];
        if (other != slot && seat.state >= SLOT_USED && seat.udpAddress.host == address.host &&
            seat.udpAddress.port == address.port)
            return other;
    }
    return -1;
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
        seat.udpRefused = 0;
        seat.protocolVersion = 0;
        seat.capabilities = 0;
        seat.udpToken[0] = '\0';
    }
}

int FindFreeSlot(const Match& match) {
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        if (match.seats[slot].state < SLOT_USED) return slot;
    return -1;
}

void AcceptClient(const ParsedMessage& hello, Match& match, TCPsocket socket, const IPaddress& peer,
                  int slot) {
    if (!IsPlayerSlot(slot) || match.seats[slot].state >= SLOT_USED) return;
    char map[MAP_NAME_SIZE];
    match.CopyMapName(map);  // worldLock, so before seatLock
    Seat& client = match.seats[slot];
    {
        LockGuard guard(match.seatLock);
        match.clientCount += 1;
        // A longer name keeps its first 31 characters.
        const size_t length = strnlen(hello.fields[2], PLAYER_NAME_SIZE - 1);
        std::memcpy(client.name, hello.fields[2], length);
        client.name[length] = '\0';
        const PrintableText name(client.name);
        std::printf("Hello %s! clients: %i\n", name.c_str(), match.clientCount.get());
        const unsigned char* ip = reinterpret_cast<const unsigned char*>(&peer.host);
        std::printf("client connected: slot %d address %u.%u.%u.%u:%u name %s\n", slot, ip[0], ip[1], ip[2],
                    ip[3], SDLNet_Read16(const_cast<Uint16*>(&peer.port)), name.c_str());
        client.tcpSocket = socket;
        client.rejoinSecret[0] = '\0';  // a newcomer: the former client's rejoin is over
        client.rejoinLate = false;
        client.udpAddress.host = peer.host;
        SDLNet_Write16(static_cast<Uint16>(FieldNumber(hello.fields[0])), &client.udpAddress.port);
        const int holder = UdpAddressHolder(match, client.udpAddress, slot);
        client.udpRefused = holder >= 0 ? 1 : 0;
        if (holder >= 0)
            std::printf("client UDP refused: slot %d address %u.%u.%u.%u port %u is slot %d's\n", slot, ip[0],
                        ip[1], ip[2], ip[3], SDLNet_Read16(&client.udpAddress.port), holder);
        OpenSlotQueue(slot, socket, client.udpAddress);
    }
    // The slot is still free, so no other thread sends on or releases it.
    SendMessage(slot, MSG_HELLO, slot, match.seats[slot].resources, map, nullptr);
    if (match.seats[slot].udpRefused == 0) SendUdpTest(match, slot);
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

void DropClientOnSocket(Match& match, int slot, TCPsocket socket) {
    if (!IsPlayerSlot(slot)) return;
    {
        LockGuard guard(match.seatLock);
        if (match.seats[slot].state < SLOT_USED || match.seats[slot].tcpSocket != socket) return;
        if (!DropClientFor(match, slot, DROP_CLOSED)) return;  // held
    }
    TellLeft(match, slot);
}

bool SlotHoldsSocket(Match& match, int slot, TCPsocket socket) {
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

void RetireSocket(Match& match, TCPsocket socket) {
    LockGuard guard(match.seatLock);
    RetireLocked(match, socket);
}

void CloseRetiredSockets(Match& match) {
    LockGuard guard(match.seatLock);
    for (int i = 0; i < match.retiredCount; ++i) SDLNet_TCP_Close(match.retired[i]);
    match.retiredCount = 0;
}

void DropOverflowedClients(Match& match) {
    TCPsocket socket;
    for (int slot; (slot = TakeOverflowedSlot(&socket)) >= 0;) {
        {
            LockGuard guard(match.seatLock);
            if (match.seats[slot].state < SLOT_USED || match.seats[slot].tcpSocket != socket) continue;
            if (!DropClientFor(match, slot, DROP_QUEUE_FULL)) continue;  // held
        }
        TellLeft(match, slot);
    }
}

void SetRejoinGrace(int seconds) { rejoinGraceS.store(seconds < 0 ? 0 : seconds, std::memory_order_relaxed); }
int RejoinGraceSeconds() { return rejoinGraceS.load(std::memory_order_relaxed); }

void ReleaseExpiredSeats(Match& match, uint32_t now) {
    const uint32_t graceMs = static_cast<uint32_t>(RejoinGraceSeconds()) * 1000;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        {
            LockGuard guard(match.seatLock);
            if (match.seats[slot].state != SLOT_HELD ||
                !TimeReached(now, match.seats[slot].heldSince + graceMs))
                continue;
            DropClientFor(match, slot, DROP_CLOSED);
        }
        TellLeft(match, slot);
    }
}

int RejoinSeat(Match& match, int slot, const char* secret, TCPsocket socket, const IPaddress& peer,
               uint16_t udpPort) {
    if (!IsPlayerSlot(slot)) return REJOIN_WRONG;
    LockGuard guard(match.seatLock);
    Seat& seat = match.seats[slot];
    if (!SecretMatches(seat.rejoinSecret, secret)) return REJOIN_WRONG;
    if (seat.state != SLOT_HELD)
        return seat.rejoinLate && seat.state == SLOT_FREE ? REJOIN_LATE : REJOIN_WRONG;
    seat.tcpSocket = socket;
    seat.udpAddress.host = peer.host;
    SDLNet_Write16(udpPort, &seat.udpAddress.port);
    seat.udpEnabled = 0;
    OpenSlotQueue(slot, socket, seat.udpAddress);
    seat.state = SLOT_USED;
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&peer.host);
    std::printf("client rejoined: slot %d address %u.%u.%u.%u:%u name %s\n", slot, ip[0], ip[1], ip[2], ip[3],
                SDLNet_Read16(const_cast<Uint16*>(&peer.port)), PrintableText(seat.name).c_str());
    return REJOIN_OK;
}
