#include "net/clients.h"

#include <cstdio>
#include <cstring>

#include "net/delivery.h"
#include "net/protocol.h"
#include "net/send.h"
#include "world/server_counters.h"

namespace {
// Per cycle at most eight used slots are released, eight slots admitted and
// released again, and sixteen pending connections turned away.
constexpr int RETIRED_CAPACITY = 4 * MAX_PLAYERS;
int retired[RETIRED_CAPACITY];  // clientsLock
int retiredCount = 0;           // clientsLock

void RetireLocked(int socket) {
    if (socket == NO_SOCKET) return;
    if (retiredCount < RETIRED_CAPACITY)
        retired[retiredCount++] = socket;
    else
        CloseSocket(socket);  // not reached: the list is emptied every cycle
}

}  // namespace

namespace {
const char* const DROP_CAUSE_NAMES[DROP_CAUSE_COUNT] = {"closed", "kicked", "queue full"};

void DropClientFor(ServerContext& context, int slot, DropCause cause) {
    ClientSlot& client = context.clients[slot];
    client.udpEnabled = 0;
    context.slotState[slot] = SLOT_FREE;
    clientCount -= 1;
    std::printf("Client %s dropped clients:%i\n", client.name, clientCount.get());
    // A kick prints nothing more: its line is the command's whole answer.
    char host[64];
    FormatHost(client.udpAddress, host, sizeof host);
    if (cause != DROP_KICKED)
        std::printf("client disconnected: slot %d address %s name %s cause %s\n", slot, host, client.name,
                    DROP_CAUSE_NAMES[cause]);
    CountDrop(cause);
    std::strcpy(client.name, " ");
    CloseSlotQueue(slot);  // nothing queued for this client reaches the next one
    RetireLocked(client.tcpSocket);
    client.tcpSocket = NO_SOCKET;
}
}  // namespace

std::mutex& ClientsLock() {
    static std::mutex lock;
    return lock;
}

void ResetClientSlots(ClientSlot* clients) {
    LockGuard guard(ClientsLock());
    clientCount = 0;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        std::strcpy(clients[slot].name, " ");
        clients[slot].udpEnabled = 0;
        clients[slot].tcpSocket = NO_SOCKET;
    }
}

int FindFreeSlot(const SharedInt* slotState) {
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        if (slotState[slot] < SLOT_USED) return slot;
    return -1;
}

void AcceptClient(const ParsedMessage& hello, ServerContext& context, int socket, const SocketAddress& peer,
                  int slot) {
    if (!IsPlayerSlot(slot) || context.slotState[slot] >= SLOT_USED) return;
    char map[MAP_NAME_SIZE];
    CopyMapName(map);  // worldLock, so before clientsLock
    ClientSlot& client = context.clients[slot];
    {
        LockGuard guard(ClientsLock());
        clientCount += 1;
        // A longer name keeps its first 31 characters.
        const size_t length = strnlen(hello.fields[2], PLAYER_NAME_SIZE - 1);
        std::memcpy(client.name, hello.fields[2], length);
        client.name[length] = '\0';
        std::printf("Hello %s! clients: %i\n", client.name, clientCount.get());
        char from[96];
        FormatHostAndPort(peer, from, sizeof from);
        std::printf("client connected: slot %d address %s name %s\n", slot, from, client.name);
        client.tcpSocket = socket;
        client.udpAddress = peer;
        SetAddressPort(client.udpAddress, static_cast<uint16_t>(FieldNumber(hello.fields[0])));
        OpenSlotQueue(slot, socket, client.udpAddress);
    }
    // The slot is still free, so no other thread sends on or releases it.
    SendMessage(MSG_HELLO, slot, playerResources[slot], map, nullptr, socket);
    SendUdpTest(context, slot);
    LockGuard guard(ClientsLock());
    context.slotState[slot] = SLOT_USED;  // used only now that every field is in place
}

void DropClient(ServerContext& context, int slot) {
    if (!IsPlayerSlot(slot)) return;
    LockGuard guard(ClientsLock());
    if (context.slotState[slot] < SLOT_USED) return;
    DropClientFor(context, slot, DROP_KICKED);
}

void DropClientOnSocket(ServerContext& context, int slot, int socket) {
    if (!IsPlayerSlot(slot)) return;
    LockGuard guard(ClientsLock());
    if (context.slotState[slot] < SLOT_USED || context.clients[slot].tcpSocket != socket) return;
    DropClientFor(context, slot, DROP_CLOSED);
}

bool SlotHoldsSocket(ServerContext& context, int slot, int socket) {
    if (!IsPlayerSlot(slot)) return false;
    LockGuard guard(ClientsLock());
    return context.slotState[slot] >= SLOT_USED && context.clients[slot].tcpSocket == socket;
}

void CopyClientName(ServerContext& context, int slot, char out[PLAYER_NAME_SIZE]) {
    LockGuard guard(ClientsLock());
    if (!IsPlayerSlot(slot)) {
        std::strcpy(out, " ");
        return;
    }
    std::memcpy(out, context.clients[slot].name, PLAYER_NAME_SIZE);
    out[PLAYER_NAME_SIZE - 1] = '\0';
}

void RetireSocket(int socket) {
    LockGuard guard(ClientsLock());
    RetireLocked(socket);
}

void CloseRetiredSockets() {
    LockGuard guard(ClientsLock());
    for (int i = 0; i < retiredCount; ++i) CloseSocket(retired[i]);
    retiredCount = 0;
}

void DropOverflowedClients(ServerContext& context) {
    int socket;
    for (int slot; (slot = TakeOverflowedSlot(&socket)) >= 0;) {
        LockGuard guard(ClientsLock());
        if (context.slotState[slot] >= SLOT_USED && context.clients[slot].tcpSocket == socket)
            DropClientFor(context, slot, DROP_QUEUE_FULL);
    }
}
