#pragma once
// Caps on what one peer costs the others, and the bookkeeping behind them:
// a deep listen queue, limits per peer address on connections waiting for
// their hello and on joined slots, and the reclaiming of a lobby slot whose
// client has sent nothing since its hello while a newcomer waits.
//
// All of it runs on the network thread. The per-slot watch below is the
// network thread's own; it reads the seats under seatLock.

#include <cstdint>

#include "net/socket_address.h"
#include "world/match.h"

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

// A hello that waits for a slot this long, its connection having sent
// nothing more, is closed: a peer that only holds a place in the queue
// loses it, one that talks keeps it.
constexpr uint32_t WAITING_HELLO_MS = 20000;
// An address whose slot was reclaimed for silence comes after every other
// waiting newcomer for this long.
constexpr uint32_t RECLAIMED_MEMORY_MS = 600000;
constexpr int RECLAIMED_CAPACITY = 16;

// What the network thread knows of each slot's client since it joined.
struct SlotWatch {
    int socket;         // the connection the slot was given; NO_SOCKET: none
    uint32_t joinedAt;  // clock reading when the slot was given
    bool heard;         // a text has arrived on it since the hello
};

struct AdmissionState {
    SlotWatch slots[MAX_PLAYERS];
    // Addresses whose slot was reclaimed for silence, with when.
    HostAddress reclaimedHosts[RECLAIMED_CAPACITY];
    uint32_t reclaimedAt[RECLAIMED_CAPACITY];
    int reclaimedNext;  // the entry written next (the oldest)
};
// Every slot unwatched.
void ResetAdmission(AdmissionState& admission);

// The order in which waiting hellos get a freed slot: lower first, and
// within one rank the hello that arrived first.
//   0  its connection has sent more than its hello while it waited
//   1  any other newcomer
//   2  its address lost a slot to silence within RECLAIMED_MEMORY_MS
int AdmissionRank(const AdmissionState& admission, const HostAddress& host, bool spoke, uint32_t now);

// A hello that has waited since `helloAt` has waited too long at `now`.
bool WaitingHelloExpired(uint32_t helloAt, bool spoke, uint32_t now);

// When the first slot that is not reclaimable yet becomes so (only slots
// still unheard count, and only times after `now`); `now + fallbackMs`
// when none will.
uint32_t NextReclaimAt(Match& match, const AdmissionState& admission, uint32_t now, uint32_t fallbackMs);

// Used slots whose client connected from `host`.
int JoinedFrom(Match& match, const HostAddress& host);

// A new connection from `host`, which already has `pendingFromHost`
// connections waiting for their hello, may wait for its own.
bool MayWaitForHello(Match& match, const HostAddress& host, int pendingFromHost);

// A connection from `host` whose hello is in may take a slot.
bool MayJoin(Match& match, const HostAddress& host);

// The slot was just given to `socket`.
void WatchJoined(AdmissionState& admission, int slot, int socket, uint32_t now);
// A text arrived on the slot's connection.
void NoteHeard(AdmissionState& admission, int slot, int socket);

// The lowest used slot that may be reclaimed now: the match is in the
// lobby, and the slot's client has sent nothing since its hello for at
// least SILENT_SLOT_RECLAIM_MS. -1 when there is none.
int ReclaimableSlot(Match& match, const AdmissionState& admission, uint32_t now);

// Releases a reclaimable slot with a line on standard output.
void ReclaimSlot(Match& match, AdmissionState& admission, int slot);
