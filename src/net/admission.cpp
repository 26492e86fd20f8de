#include "net/admission.h"

#include <cstdio>

#include "net/clients.h"
#include "world/clock.h"

namespace {
bool SilentSince(const SlotWatch& watch, uint32_t now) {
    return !watch.heard && TimeReached(now, watch.joinedAt + SILENT_SLOT_RECLAIM_MS);
}
}  // namespace

void ResetAdmission(AdmissionState& admission) {
    for (auto& watch : admission.slots) watch = SlotWatch{NO_SOCKET, 0, false};
}

int JoinedFrom(ServerContext& context, const HostAddress& host) {
    LockGuard guard(ClientsLock());
    int count = 0;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        if (context.slotState[slot] >= SLOT_USED && SameHost(HostOf(context.clients[slot].udpAddress), host))
            ++count;
    return count;
}

bool MayWaitForHello(ServerContext& context, const HostAddress& host, int pendingFromHost) {
    return IsOwnHost(host) ||
           (pendingFromHost < MAX_PENDING_PER_ADDRESS && JoinedFrom(context, host) < MAX_JOINED_PER_ADDRESS);
}

bool MayJoin(ServerContext& context, const HostAddress& host) {
    return IsOwnHost(host) || JoinedFrom(context, host) < MAX_JOINED_PER_ADDRESS;
}

void WatchJoined(AdmissionState& admission, int slot, int socket, uint32_t now) {
    if (!IsPlayerSlot(slot)) return;
    admission.slots[slot] = SlotWatch{socket, now, false};
}

void NoteHeard(AdmissionState& admission, int slot, int socket) {
    if (IsPlayerSlot(slot) && admission.slots[slot].socket == socket) admission.slots[slot].heard = true;
}

int ReclaimableSlot(ServerContext& context, const AdmissionState& admission, uint32_t now) {
    if (gameState != GAME_LOBBY) return -1;  // never a player of a match or its countdown
    LockGuard guard(ClientsLock());
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        const SlotWatch& watch = admission.slots[slot];
        // The watch counts only while the slot still holds the connection it
        // was given (the console may have kicked it since).
        if (context.slotState[slot] >= SLOT_USED && watch.socket != NO_SOCKET &&
            context.clients[slot].tcpSocket == watch.socket && SilentSince(watch, now))
            return slot;
    }
    return -1;
}

void ReclaimSlot(ServerContext& context, AdmissionState& admission, int slot) {
    if (!IsPlayerSlot(slot)) return;
    char name[PLAYER_NAME_SIZE];
    CopyClientName(context, slot, name);
    std::printf("Slot %i of %s reclaimed: nothing received since its hello, and a newcomer waits\n", slot,
                name);
    DropClientOnSocket(context, slot, admission.slots[slot].socket);
    admission.slots[slot] = SlotWatch{NO_SOCKET, 0, false};
}
