#include "net/clients.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "net/delivery.h"
#include "net/protocol.h"
#include "net/random_secret.h"
#include "net/send.h"
#include "net/tcp_socket.h"
#include "net/texts.h"
#include "net/watcher_seats.h"
#include "world/clock.h"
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
std::atomic<int> rejoinGraceS{DEFAULT_REJOIN_GRACE_S};

// The seat's client as "host:port" ("[host]:port" for IPv6) with its TCP
// peer port, 0 when it is not known.
std::string PeerText(const Seat& seat) {
    SocketAddress address = seat.udpAddress;
    SetAddressPort(address, AddressPort(seat.peer));
    char text[96];
    FormatHostAndPort(address, text, sizeof text);
    return text;
}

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
    client.tcpSocket = NO_SOCKET;
    return true;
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
    return true;
}

// The used seat other than `slot` whose updates would go to the same UDP
// host and port, or -1. A hello may name any port, and naming another
// client's would send that client's updates to the newcomer's confirmation.
int UdpAddressHolder(const Match& match, const SocketAddress& address, int slot) {
    for (int other = 0; other < MAX_PLAYERS; ++other) {
        const Seat& seat = match.seats[other];
        if (other != slot && seat.state >= SLOT_USED && SameHost(HostOf(seat.udpAddress), HostOf(address)) &&
            AddressPort(seat.udpAddress) == AddressPort(address))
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
        client.rejoinSecret[0] = '\0';  // a newcomer: the former client's rejoin is over
        client.rejoinLate = false;
        client.peer = peer;
        client.udpAddress = peer;
        SetAddressPort(client.udpAddress, static_cast<uint16_t>(FieldNumber(hello.fields[0])));
        const int holder = UdpAddressHolder(match, client.udpAddress, slot);
        client.udpRefused = holder >= 0 ? 1 : 0;
        if (holder >= 0) {
            char host[64];
            FormatHost(client.udpAddress, host, sizeof host);
            std::printf("client UDP refused: slot %d address %s port %u is slot %d's\n", slot, host,
                        AddressPort(client.udpAddress), holder);
        }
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

void DropClientOnSocket(Match& match, int slot, int socket) {
    if (!IsPlayerSlot(slot)) return;
    {
        LockGuard guard(match.seatLock);
        if (match.seats[slot].state < SLOT_USED || match.seats[slot].tcpSocket != socket) return;
        if (!DropClientFor(match, slot, DROP_CLOSED)) return;  // held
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

int RejoinSeat(Match& match, int slot, const char* secret, int socket, const SocketAddress& peer,
               uint16_t udpPort) {
    if (!IsPlayerSlot(slot)) return REJOIN_WRONG;
    LockGuard guard(match.seatLock);
    Seat& seat = match.seats[slot];
    if (!SecretMatches(seat.rejoinSecret, secret)) return REJOIN_WRONG;
    if (seat.state != SLOT_HELD)
        return seat.rejoinLate && seat.state == SLOT_FREE ? REJOIN_LATE : REJOIN_WRONG;
    seat.tcpSocket = socket;
    seat.peer = peer;
    seat.udpAddress = peer;
    SetAddressPort(seat.udpAddress, udpPort);
    seat.udpEnabled = 0;
    OpenSlotQueue(slot, socket, seat.udpAddress);
    seat.state = SLOT_USED;
    char from[96];
    FormatHostAndPort(peer, from, sizeof from);
    std::printf("client rejoined: slot %d address %s name %s\n", slot, from,
                PrintableText(seat.name).c_str());
    return REJOIN_OK;
}
