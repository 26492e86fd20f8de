#pragma once
// The network thread: the listening socket, admission of new connections
// into the eight player slots, and the receive-and-dispatch cycle.

#include <poll.h>

#include <cstdint>

#include "net/admission.h"
#include "net/delivery.h"
#include "net/fan_out_budget.h"
#include "net/parse_message.h"
#include "world/match.h"

// How long a new connection may stay silent before its hello: it waits in
// the readiness set meanwhile, so it never holds up the other clients.
constexpr uint32_t HELLO_TIMEOUT_MS = 3000;
// Longest readiness wait: retired connections are closed and admission is
// looked at again at least this often.
constexpr int NETWORK_WAIT_MS = 200;
// Connections accepted but without a slot yet. Silent ones do not keep a
// place from anyone: each gets its slot only when its hello is in.
constexpr int PENDING_CAPACITY = 8 * MAX_PLAYERS;
// Descriptors one readiness wait watches: the listener, the pending
// connections, the slots and the spectators.
constexpr int WATCH_CAPACITY = 1 + PENDING_CAPACITY + MAX_PLAYERS + MAX_SPECTATORS;

// An accepted connection that has no slot yet.
struct PendingConnection {
    int socket;         // NO_SOCKET: entry unused
    uint32_t deadline;  // its hello must have arrived by then
    bool helloRead;     // hello taken; waits for admission to open
    uint32_t helloAt;   // when the hello was read
    bool spoke;         // more than the hello has arrived
    ParsedMessage hello;
    SocketAddress peer;
    char rest[MSG_BUFFER_SIZE + 1];  // what followed the hello in its receive,
    int restLength;                  // handled once the slot is given
};

struct NetworkState {
    int listenSocket;
    int udpSocket;  // outgoing only; the delivery thread sends on it
    PendingConnection pending[PENDING_CAPACITY];
    int served[MAX_PLAYERS];            // the used slots' connections in this cycle's set
    bool listening;                     // the listening socket is in this cycle's set
    AdmissionState admission;           // caps per peer address, silent slots
    FanOutBudget budgets[MAX_PLAYERS];  // per slot; a slot out of tokens is not read
    char buffer[MSG_BUFFER_SIZE + 1];
    // This cycle's readiness set, and where each socket is in it (-1: not).
    pollfd watched[WATCH_CAPACITY];
    int watchedCount;
    int listenWatch;
    int pendingWatch[PENDING_CAPACITY];
    int servedWatch[MAX_PLAYERS];
};

// The listening socket on `port` (0: a free one, free for UDP too) of
// `bindAddress` (nullptr or "": every IPv4 address), the UDP socket on the
// same address and port,
// ResetClientSlots and the delivery thread. Returns 0, or 1 when the port
// cannot be opened (after a line on standard error that names the address
// and the reason).
int OpenNetwork(Match& match, NetworkState& state, uint16_t port, const char* bindAddress = nullptr);
// One cycle: drop clients over their queue cap, close retired connections,
// build the readiness set, wait at most `waitMs`, admit, receive and
// dispatch every text of each receive. Returns 0, or -1 when the
// readiness wait failed (its error has been printed).
int RunNetworkCycle(Match& match, NetworkState& state, int waitMs = NETWORK_WAIT_MS);

// True while a further connection may be accepted: no running match,
// clientCount below startPositionCount, a free slot, and room among the
// pending connections.
bool AdmissionOpen(const Match& match, int pendingCount);

// Dispatches every text of one receive of `length` bytes from the slot, in
// order: each up to its NUL, a last piece without NUL up to the end. Stops
// when the slot no longer holds `socket` (kicked or dropped meanwhile).
// Each text broadcast to every client is charged to `budget`, which may go
// negative: the whole receive is handled all the same.
// `bytes[length]` must be writable (it ends the last piece).
void DispatchReceive(Match& match, int slot, int socket, FanOutBudget& budget, char* bytes, int length);

// Where NetworkThread listens (before it starts): default every address,
// port 6001.
void SetListenAddress(const char* host, uint16_t port);
// The port bound once the network thread listens; 0 before.
extern SharedInt listenPort;

// Thread entry (ServerThread); data is the Match. Runs cycles
// while `running` is non-zero; ends the process with status 1 when its
// port cannot be opened.
int NetworkThread(void* data);
