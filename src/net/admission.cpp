#include "net/admission.h"

#include <cstdio>

#include "net/clients.h"
#include "world/clock.h"
#include "world/printable_text.h"

namespace {
bool SilentSince(const SlotWatch& watch, uint32_t now) {
    // One text is enough to exempt the client until the slot is given away again. The deadline is
    // unsigned and may wrap with the clock; joined at 5000, a silent slot is due at 65000.
    return !watch.heard && TimeReached(now, watch.joinedAt + SILENT_SLOT_RECLAIM_MS);
}
}  // namespace

void ResetAdmission(AdmissionState& admission) {
    for (auto& watch : admission.slots) watch = SlotWatch{NO_SOCKET, 0, false};
}

int JoinedFrom(Match& match, const HostAddress& host) {
    LockGuard guard(match.seatLock);
    int count = 0;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        if (match.seats[slot].state >= SLOT_USED && SameHost(HostOf(match.seats[slot].udpAddress), host))
            ++count;
    return count;
}

bool MayWaitForHello(Match& match, const HostAddress& host, int pendingFromHost) {
    return IsOwnHost(host) ||
           (pendingFromHost < MAX_PENDING_PER_ADDRESS && JoinedFrom(match, host) < MAX_JOINED_PER_ADDRESS);
}

bool MayJoin(Match& match, const HostAddress& host) {
    return IsOwnHost(host) || JoinedFrom(match, host) < MAX_JOINED_PER_ADDRESS;
}

void WatchJoined(AdmissionState& admission, int slot, int socket, uint32_t now) {
    if (!IsPlayerSlot(slot)) return;
    admission.slots[slot] = SlotWatch{socket, now, false};
}

void NoteHeard(AdmissionState& admission, int slot, int socket) {
    if (IsPlayerSlot(slot) && admission.slots[slot].socket == socket) admission.slots[slot].heard = true;
}

int ReclaimableSlot(Match& match, const AdmissionState& admission, uint32_t now) {
    if (match.gameState != GAME_LOBBY) return -1;  // never a player of a match or its countdown
    LockGuard guard(match.seatLock);
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        const SlotWatch& watch = admission.slots[slot];
        // The watch counts only while the slot still holds the connection it
        // was given (the console may have kicked it since).
        if (match.seats[slot].state >= SLOT_USED && watch.socket != NO_SOCKET &&
            match.seats[slot].tcpSocket == watch.socket && SilentSince(watch, now))
            return slot;
    }
    return -1;
}

int AdmissionRank(const AdmissionState& admission, const HostAddress& host, bool spoke, uint32_t now) {
    if (spoke) return 0;
    for (int i = 0; i < RECLAIMED_CAPACITY; ++i)
        if (SameHost(admission.reclaimedHosts[i], host) && IsKnownHost(host) &&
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
        if (match.seats[slot].state < SLOT_USED || watch.socket == NO_SOCKET || watch.heard ||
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
    HostAddress host{};  // the reclaimed connection's peer, while the seat holds it
    {
        LockGuard guard(match.seatLock);
        if (match.seats[slot].tcpSocket == admission.slots[slot].socket)
            host = HostOf(match.seats[slot].udpAddress);
    }
    if (IsKnownHost(host) && !IsOwnHost(host)) {
        admission.reclaimedHosts[admission.reclaimedNext] = host;
        admission.reclaimedAt[admission.reclaimedNext] = NowMs();
        admission.reclaimedNext = (admission.reclaimedNext + 1) % RECLAIMED_CAPACITY;
    }
    char name[PLAYER_NAME_SIZE];
    CopyClientName(match, slot, name);
    std::printf("Slot %i of %s reclaimed: nothing received since its hello, and a newcomer waits\n", slot,
                PrintableText(name).c_str());
    DropClientOnSocket(match, slot, admission.slots[slot].socket);
    admission.slots[slot] = SlotWatch{NO_SOCKET, 0, false};
}
