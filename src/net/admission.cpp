#include "net/admission.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

#include "net/clients.h"
#include "world/clock.h"
#include "world/printable_text.h"

namespace {
bool OwnHost(uint32_t host) { return host == htonl(INADDR_LOOPBACK); }

bool SilentSince(const SlotWatch& watch, uint32_t now) {
    return !watch.heard && TimeReached(now, watch.joinedAt + SILENT_SLOT_RECLAIM_MS);
}
}  // namespace

uint32_t PeerHost(TCPsocket socket) {
    const IPaddress* peer = socket ? SDLNet_TCP_GetPeerAddress(socket) : nullptr;
    return peer ? peer->host : 0;
}

int JoinedFrom(Match& match, uint32_t host) {
    LockGuard guard(match.seatLock);
    int count = 0;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        if (match.seats[slot].state >= SLOT_USED && match.seats[slot].udpAddress.host == host) ++count;
    return count;
}

bool MayWaitForHello(Match& match, uint32_t host, int pendingFromHost) {
    return OwnHost(host) ||
           (pendingFromHost < MAX_PENDING_PER_ADDRESS && JoinedFrom(match, host) < MAX_JOINED_PER_ADDRESS);
}

bool MayJoin(Match& match, uint32_t host) {
    return OwnHost(host) || JoinedFrom(match, host) < MAX_JOINED_PER_ADDRESS;
}

void WatchJoined(AdmissionState& admission, int slot, TCPsocket socket, uint32_t now) {
    if (!IsPlayerSlot(slot)) return;
    admission.slots[slot] = SlotWatch{socket, now, false};
}

void NoteHeard(AdmissionState& admission, int slot, TCPsocket socket) {
    if (IsPlayerSlot(slot) && admission.slots[slot].socket == socket) admission.slots[slot].heard = true;
}

int ReclaimableSlot(Match& match, const AdmissionState& admission, uint32_t now) {
    if (match.gameState != GAME_LOBBY) return -1;  // never a player of a match or its countdown
    LockGuard guard(match.seatLock);
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        const SlotWatch& watch = admission.slots[slot];
        // The watch counts only while the slot still holds the connection it
        // was given (the console may have kicked it since).
        if (match.seats[slot].state >= SLOT_USED && watch.socket &&
            match.seats[slot].tcpSocket == watch.socket && SilentSince(watch, now))
            return slot;
    }
    return -1;
}

int AdmissionRank(const AdmissionState& admission, uint32_t host, bool spoke, uint32_t now) {
    if (spoke) return 0;
    for (int i = 0; i < RECLAIMED_CAPACITY; ++i)
        if (admission.reclaimedHosts[i] == host && host != 0 &&
            !TimeReached(now, admission.reclaimedAt[i] + RECLAIMED_MEMORY_MS))
            return 2;
    return 1;
}

bool WaitingHelloExpired(uint32_t helloAt, bool spoke, uint32_t now) {
    return !spoke && TimeReached(now, helloAt + WAITING_HELLO_MS);
}

uint32_t NextReclaimAt(Match& match, const AdmissionState& admission, uint32_t now, uint32_t fallbackMs) {
    uint32_t next = now + fallbackMs;
    LockGuard guard(match.seatLock);
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        const SlotWatch& watch = admission.slots[slot];
        if (match.seats[slot].state < SLOT_USED || !watch.socket || watch.heard ||
            match.seats[slot].tcpSocket != watch.socket)
            continue;
        const uint32_t at = watch.joinedAt + SILENT_SLOT_RECLAIM_MS;
        // One already due waits for the lobby, not for a deadline.
        if (!TimeReached(now, at) && static_cast<int32_t>(at - next) < 0) next = at;
    }
    return next;
}

void ReclaimSlot(Match& match, AdmissionState& admission, int slot) {
    if (!IsPlayerSlot(slot)) return;
    const uint32_t host = PeerHost(admission.slots[slot].socket);
    if (host != 0 && !OwnHost(host)) {
        admission.reclaimedHosts[admission.reclaimedNext] = host;
        admission.reclaimedAt[admission.reclaimedNext] = NowMs();
        admission.reclaimedNext = (admission.reclaimedNext + 1) % RECLAIMED_CAPACITY;
    }
    char name[PLAYER_NAME_SIZE];
    CopyClientName(match, slot, name);
    std::printf("Slot %i of %s reclaimed: nothing received since its hello, and a newcomer waits\n", slot,
                PrintableText(name).c_str());
    DropClientOnSocket(match, slot, admission.slots[slot].socket);
    admission.slots[slot] = SlotWatch{};
}
