#pragma once
// Caps on what one peer costs the others, and the bookkeeping behind them:
// a deep listen queue, limits per peer address on connections waiting for
// their hello and on joined slots, and the reclaiming of a lobby slot whose
// client has sent nothing since its hello while a newcomer waits.
//
// All of it runs on the network thread. The per-slot watch below is the
// network thread's own; it reads the slot table under clientsLock.

#include <cstdint>

#include "net/server_context.h"

// The two limits per address do not apply to 127.0.0.1 and ::1, the
// server's own host, where an operator runs local clients and bots; every
// other address, 127.0.0.2 and up included, is a peer of its own, each IPv6
// host too. An IPv4-mapped IPv6 address counts as its IPv4 address.
//
// Connections the kernel completes and holds for the next accept.
constexpr int LISTEN_BACKLOG = 128;
// Accepted connections without a slot yet, from one address.
constexpr int MAX_PENDING_PER_ADDRESS = 4;
// Used slots held by one address.
constexpr int MAX_JOINED_PER_ADDRESS = 4;
// A lobby slot whose client has sent nothing for this long since its hello
// goes to a newcomer that waits for a place.
constexpr uint32_t SILENT_SLOT_RECLAIM_MS = 60000;

// What the network thread knows of each slot's client since it joined.
struct SlotWatch {
    int socket;         // the connection the slot was given; NO_SOCKET: none
    uint32_t joinedAt;  // clock reading when the slot was given
    bool heard;         // a text has arrived on it since the hello
};

struct AdmissionState {
    SlotWatch slots[MAX_PLAYERS];
};
// Every slot unwatched.
void ResetAdmission(AdmissionState& admission);

// Used slots whose client connected from `host`.
int JoinedFrom(ServerContext& context, const HostAddress& host);

// A new connection from `host`, which already has `pendingFromHost`
// connections waiting for their hello, may wait for its own.
bool MayWaitForHello(ServerContext& context, const HostAddress& host, int pendingFromHost);

// A connection from `host` whose hello is in may take a slot.
bool MayJoin(ServerContext& context, const HostAddress& host);

// The slot was just given to `socket`.
void WatchJoined(AdmissionState& admission, int slot, int socket, uint32_t now);
// A text arrived on the slot's connection.
void NoteHeard(AdmissionState& admission, int slot, int socket);

// The lowest used slot that may be reclaimed now: the match is in the
// lobby, and the slot's client has sent nothing since its hello for at
// least SILENT_SLOT_RECLAIM_MS. -1 when there is none.
int ReclaimableSlot(ServerContext& context, const AdmissionState& admission, uint32_t now);

// Releases a reclaimable slot with a line on standard output.
void ReclaimSlot(ServerContext& context, AdmissionState& admission, int slot);
