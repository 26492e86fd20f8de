#include "net/clients.h"

#include <cstdio>
#include <cstring>

#include "net/delivery.h"
#include "net/protocol.h"
#include "net/send.h"
#include "world/printable_text.h"
#include "world/server_counters.h"

namespace {
// Per cycle at most eight used slots are released, eight slots admitted and
// released again, and sixteen pending connections turned away.
constexpr int RETIRED_CAPACITY = 4 * MAX_PLAYERS;
TCPsocket retired[RETIRED_CAPACITY];  // clientsLock
int retiredCount = 0;                 // clientsLock

void RetireLocked(TCPsocket socket) {
    if (!socket) return;
    if (retiredCount < RETIRED_CAPACITY)
        retired[retiredCount++] = socket;
    else
        SDLNet_TCP_Close(socket);  // not reached: the list is emptied every cycle
}

}  // namespace

namespace {
const char* const DROP_CAUSE_NAMES[DROP_CAUSE_COUNT] = {"closed", "kicked", "queue full"};

// The TCP peer port of a slot's connection, 0 when it is not known.
unsigned PeerPort(TCPsocket socket) {
    const IPaddress* peer = socket ? SDLNet_TCP_GetPeerAddress(socket) : nullptr;
    return peer ? SDLNet_Read16(const_cast<Uint16*>(&peer->port)) : 0;
}

void DropClientFor(ServerContext& context, int slot, DropCause cause) {
    ClientSlot& client = context.clients[slot];
    client.udpEnabled = 0;
    context.slotState[slot] = SLOT_FREE;
    clientCount -= 1;
    const PrintableText name(client.name);
    std::printf("Client %s dropped clients:%i\n", name.c_str(), clientCount.get());
    const unsigned char* ip = reinterpret_cast<const unsigned char*>(&client.udpAddress.host);
    std::printf("client disconnected: slot %d address %u.%u.%u.%u:%u name %s cause %s\n", slot, ip[0], ip[1],
                ip[2], ip[3], PeerPort(client.tcpSocket), name.c_str(), DROP_CAUSE_NAMES[cause]);
    CountDrop(cause);
    std::strcpy(client.name, " ");
    CloseSlotQueue(slot);  // nothing queued for this client reaches the next one
    RetireLocked(client.tcpSocket);
    client.tcpSocket = nullptr;
}
}  // namespace

SDL_mutex* ClientsLock() {
    static SDL_mutex* const lock = SDL_CreateMutex();
    return lock;
}

void ResetClientSlots(ClientSlot* clients) {
    LockGuard guard(ClientsLock());
    clientCount = 0;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        std::strcpy(clients[slot].name, " ");
        clients[slot].udpEnabled = 0;
    }
}

int FindFreeSlot(const SharedInt* slotState) {
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        if (slotState[slot] < SLOT_USED) return slot;
    return -1;
}

void AcceptClient(const ParsedMessage& hello, ServerContext& context, TCPsocket socket, const IPaddress& peer,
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
        const PrintableText name(client.name);
        std::printf("Hello %s! clients: %i\n", name.c_str(), clientCount.get());
        const unsigned char* ip = reinterpret_cast<const unsigned char*>(&peer.host);
        std::printf("client connected: slot %d address %u.%u.%u.%u:%u name %s\n", slot, ip[0], ip[1], ip[2],
                    ip[3], SDLNet_Read16(const_cast<Uint16*>(&peer.port)), name.c_str());
        client.tcpSocket = socket;
        client.udpAddress.host = peer.host;
        SDLNet_Write16(static_cast<Uint16>(FieldNumber(hello.fields[0])), &client.udpAddress.port);
        OpenSlotQueue(slot, socket, client.udpAddress);
    }
    // The slot is still free, so no other thread sends on or releases it.
    SendMessage(MSG_HELLO, slot, playerResources[slot], map, nullptr, socket);
    SendUdpTest(context, slot);
    LockGuard guard(ClientsLock());
    context.slotState[slot] = SLOT_USED;  // used only now that every field is in place
}

bool DropClient(ServerContext& context, int slot) {
    if (!IsPlayerSlot(slot)) return false;
    LockGuard guard(ClientsLock());
    if (context.slotState[slot] < SLOT_USED) return false;
    DropClientFor(context, slot, DROP_KICKED);
    return true;
}

void DropClientOnSocket(ServerContext& context, int slot, TCPsocket socket) {
    if (!IsPlayerSlot(slot)) return;
    LockGuard guard(ClientsLock());
    if (context.slotState[slot] < SLOT_USED || context.clients[slot].tcpSocket != socket) return;
    DropClientFor(context, slot, DROP_CLOSED);
}

bool SlotHoldsSocket(ServerContext& context, int slot, TCPsocket socket) {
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

void RetireSocket(TCPsocket socket) {
    LockGuard guard(ClientsLock());
    RetireLocked(socket);
}

void CloseRetiredSockets() {
    LockGuard guard(ClientsLock());
    for (int i = 0; i < retiredCount; ++i) SDLNet_TCP_Close(retired[i]);
    retiredCount = 0;
}

void DropOverflowedClients(ServerContext& context) {
    TCPsocket socket;
    for (int slot; (slot = TakeOverflowedSlot(&socket)) >= 0;) {
        LockGuard guard(ClientsLock());
        if (context.slotState[slot] >= SLOT_USED && context.clients[slot].tcpSocket == socket)
            DropClientFor(context, slot, DROP_QUEUE_FULL);
    }
}
