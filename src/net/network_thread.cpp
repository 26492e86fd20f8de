#include "net/network_thread.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/clients.h"
#include "net/dead_peer_bound.h"
#include "net/delivery.h"
#include "net/join_rules.h"
#include "net/listen_socket.h"
#include "net/network_thread_internal.h"
#include "net/protocol.h"
#include "net/receive.h"
#include "net/refused_connections.h"
#include "net/rejoin.h"
#include "net/send.h"
#include "net/tcp_socket.h"
#include "net/udp_socket.h"
#include "net/udp_token.h"
#include "net/watcher_seats.h"
#include "world/clock.h"
#include "world/loop_health.h"
#include "world/server_counters.h"
#include "world/thread_name.h"

namespace {
// Free ports (--port 0) tried before a taken UDP side ends the start.
constexpr int FREE_PORT_ATTEMPTS = 16;
// Datagrams read per cycle at most, so a flood of them cannot starve the
// connections; the rest wait for the next cycle.
constexpr int DATAGRAMS_PER_CYCLE = 64;

int PendingCount(const NetworkState& state) {
    int count = 0;
    for (const auto& p : state.pending)
        if (p.socket != NO_SOCKET) ++count;
    return count;
}

void ClosePending(Match& match, PendingConnection& p) {
    RetireSocket(match, p.socket);
    p.socket = NO_SOCKET;
    p.helloRead = false;
    p.spoke = false;
}

// The waiting hello that a free slot goes to first (AdmissionRank).
PendingConnection* NextToAdmit(NetworkState& state, uint32_t now) {
    PendingConnection* best = nullptr;
    int bestRank = 0;
    for (auto& p : state.pending) {
        if (p.socket == NO_SOCKET || !p.helloRead) continue;
        const int rank = AdmissionRank(state.admission, HostOf(p.peer), p.spoke, now);
        if (!best || rank < bestRank ||
            (rank == bestRank && static_cast<int32_t>(p.helloAt - best->helloAt) < 0)) {
            best = &p;
            bestRank = rank;
        }
    }
    return best;
}

// Gives slots to the connections whose hello is in, as long as the
// admission rules allow.
void AdmitWaiting(Match& match, NetworkState& state) {
    // Spectators in any phase: they take no slot.
    for (auto& p : state.pending) {
        if (p.socket == NO_SOCKET || !p.helloRead || !IsSpectatorHello(p.hello)) continue;
        const int socket = p.socket;
        p.socket = NO_SOCKET;
        p.helloRead = false;
        p.spoke = false;
        if (!AdmitSpectator(match, socket, p.peer, p.hello, p.rest, p.restLength))
            RetireSocket(match, socket);
    }
    for (;;) {
        if (match.gameState == GAME_RUNNING || match.clientCount >= PlayerLimit(match)) return;
        const int slot = FindFreeSlot(match);
        if (slot < 0) return;
        PendingConnection* next = NextToAdmit(state, NowMs());
        if (!next) return;
        PendingConnection& p = *next;
        RefusalCause banned;
        if (!HelloAdmissible(p.hello, HostOf(p.peer), &banned)) {  // banned while it waited
            NoteRefusedConnection(banned, HostOf(p.peer), NowMs());
            ClosePending(match, p);
            continue;
        }
        if (!MayJoin(match, HostOf(p.peer))) {  // its address holds its share of the slots
            NoteRefusedConnection(REFUSED_ADDRESS_LIMIT, HostOf(p.peer), NowMs());
            ClosePending(match, p);
            continue;
        }
        const int socket = p.socket;
        AcceptClient(p.hello, match, socket, p.peer, slot);
        WatchJoined(state.admission, slot, socket, NowMs());
        FillFanOutBudget(state.budgets[slot], NowMs());
        if (p.restLength > 0) NoteHeard(state.admission, slot, socket);  // texts behind the hello
        p.socket = NO_SOCKET;
        p.helloRead = false;
        p.spoke = false;
        GreetJoined(match, slot);
        ResetAssembly(state.assemblies[slot]);
        DispatchReceive(match, slot, socket, state.budgets[slot], state.assemblies[slot], p.rest,
                        p.restLength);
    }
}

bool AnySilentPending(const NetworkState& state) {
    for (const auto& p : state.pending)
        if (p.socket != NO_SOCKET && !p.helloRead) return true;
    return false;
}

// New connections are taken: admission is open, and there is a free place
// among the pending ones or a silent one to push out.
bool TakesNewcomers(const Match& match, const NetworkState& state) {
    return (AdmissionOpen(match, 0) || SpectatorSeatFree()) &&
           (PendingCount(state) < PENDING_CAPACITY || AnySilentPending(state));
}

// While a seat is held its client may come back at any time, also while a
// match runs: connections are taken for their first text.
bool AwaitsRejoin(const Match& match, const NetworkState& state) {
    bool held = false;
    for (const auto& seat : match.seats) held = held || seat.state == SLOT_HELD;
    return held && (PendingCount(state) < PENDING_CAPACITY || AnySilentPending(state));
}

// Only a place in the slot table keeps a newcomer out: a lobby with every
// start position or every slot taken.
bool OnlyASlotIsMissing(const Match& match, const NetworkState& state) {
    return match.gameState == GAME_LOBBY && match.startPositionCount > 0 &&
           PendingCount(state) < PENDING_CAPACITY &&
           (match.clientCount >= PlayerLimit(match) || FindFreeSlot(match) < 0);
}

bool HelloWaits(const NetworkState& state) {
    for (const auto& p : state.pending)
        if (p.socket != NO_SOCKET && p.helloRead) return true;
    return false;
}

// A newcomer waits: a slot whose client has been silent since its hello
// goes to it.
void ReclaimForNewcomer(Match& match, NetworkState& state) {
    if (!OnlyASlotIsMissing(match, state)) return;
    const int slot = ReclaimableSlot(match, state.admission, NowMs());
    if (slot >= 0) ReclaimSlot(match, state.admission, slot);
}

// A hello waits for a slot and only a slot is missing (the pending table
// may be full): a slot silent since its hello may go to it.
void ReclaimForWaitingHello(Match& match, NetworkState& state) {
    if (!HelloWaits(state) || match.gameState != GAME_LOBBY || match.startPositionCount <= 0) return;
    if (match.clientCount < PlayerLimit(match) && FindFreeSlot(match) >= 0) return;
    const int slot = ReclaimableSlot(match, state.admission, NowMs());
    if (slot >= 0) ReclaimSlot(match, state.admission, slot);
}

void ExpireSilent(Match& match, NetworkState& state, uint32_t now) {
    for (auto& p : state.pending) {
        if (p.socket != NO_SOCKET && !p.helloRead && TimeReached(now, p.deadline)) {
            NoteRefusedConnection(REFUSED_SILENT, HostOf(p.peer), now);
            ClosePending(match, p);
        } else if (p.socket != NO_SOCKET && p.helloRead && match.gameState == GAME_RUNNING) {
            // Taken while a match runs (a spectator might have been next): a
            // player's hello waits for the lobby, as it would in the listen
            // queue, and its wait counts from there.
            p.helloAt = now;
        } else if (p.socket != NO_SOCKET && p.helloRead && WaitingHelloExpired(p.helloAt, p.spoke, now)) {
            NoteRefusedConnection(REFUSED_WAIT_EXPIRED, HostOf(p.peer), now);
            ClosePending(match, p);
        }
    }
}

// How long the wait may last: until the next hello deadline, or until a
// slot left out for its fan-out budget may be read again, at most.
int WaitTime(Match& match, NetworkState& state, uint32_t now, int waitMs) {
    auto until = [&](uint32_t when) {
        const int left = TimeReached(now, when) ? 0 : static_cast<int>(when - now);
        if (left < waitMs) waitMs = left;
    };
    for (const auto& p : state.pending) {
        if (p.socket == NO_SOCKET) continue;
        if (!p.helloRead) {
            until(p.deadline);
        } else if (!p.spoke) {
            until(p.helloAt + WAITING_HELLO_MS);
        }
    }
    // The reclaim has its own deadline: no socket needs to wake the thread.
    if (HelloWaits(state)) until(NextReclaimAt(match, state.admission, now, static_cast<uint32_t>(waitMs)));
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        const FanOutBudget& budget = state.budgets[slot];
        const uint32_t left = MayRead(budget) ? UntilPieceEnds(state.assemblies[slot], DeliveryNowMs())
                                              : UntilReadable(budget, now);
        const bool counts = !MayRead(budget) || PieceWaits(state.assemblies[slot]);
        if (counts && left < static_cast<uint32_t>(waitMs)) waitMs = static_cast<int>(left);
    }
    return SpectatorWaitTime(now, waitMs);
}

// Puts a socket into this cycle's readiness set; returns its place there.
int Watch(NetworkState& state, int socket) {
    state.watched[state.watchedCount] = pollfd{socket, POLLIN, 0};
    return state.watchedCount++;
}

// Readable, at its end or failed, as the wait found it.
bool Ready(const NetworkState& state, int place) { return place >= 0 && state.watched[place].revents != 0; }

void BuildSocketSet(Match& match, NetworkState& state) {
    state.watchedCount = 0;
    // While no connection can be accepted the listening socket stays out of
    // the set: a connection waiting in the queue would otherwise make every
    // wait return at once.
    // It is also watched while a silent slot could be reclaimed: a
    // connection in the queue is then a newcomer that waits for a place.
    state.listening =
        TakesNewcomers(match, state) || AwaitsRejoin(match, state) ||
        (OnlyASlotIsMissing(match, state) && ReclaimableSlot(match, state.admission, NowMs()) >= 0);
    state.listenWatch = state.listening ? Watch(state, state.listenSocket) : -1;
    state.udpWatch = state.udpSocket != NO_SOCKET ? Watch(state, state.udpSocket) : -1;
    // Waiting hellos are watched until more than the hello arrives.
    for (int i = 0; i < PENDING_CAPACITY; ++i) {
        const PendingConnection& p = state.pending[i];
        const bool watch = p.socket != NO_SOCKET && (!p.helloRead || !p.spoke);
        state.pendingWatch[i] = watch ? Watch(state, p.socket) : -1;
    }
    // A slot out of fan-out tokens is left out until they are back: its
    // texts wait unread in the kernel meanwhile.
    const uint32_t now = NowMs();
    LockGuard guard(match.seatLock);
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        RefillFanOutBudget(state.budgets[slot], now);
        const bool read = match.seats[slot].state >= SLOT_USED && MayRead(state.budgets[slot]);
        state.served[slot] = read ? match.seats[slot].tcpSocket : NO_SOCKET;
        state.servedWatch[slot] = state.served[slot] != NO_SOCKET ? Watch(state, state.served[slot]) : -1;
    }
    WatchSpectators(state.watched, &state.watchedCount, now);
}

// Waits at most `waitMs` for a socket of the set; a signal's interruption
// waits again. The ready count, or -1 when the wait failed.
int WaitForReadiness(NetworkState& state, int waitMs) {
    for (;;) {
        const int ready = ::poll(state.watched, static_cast<nfds_t>(state.watchedCount), waitMs);
        if (ready >= 0 || errno != EINTR) return ready;
    }
}

int PendingFrom(const NetworkState& state, const HostAddress& host) {
    int count = 0;
    for (const auto& p : state.pending)
        if (p.socket != NO_SOCKET && SameHost(HostOf(p.peer), host)) ++count;
    return count;
}

// A place for a new connection: a free entry, else the oldest one still
// silent that was accepted before this cycle (it was in the readiness set
// and has not sent its hello), to be closed to make room. nullptr: none.
PendingConnection* PlaceForNewcomer(NetworkState& state, const bool* acceptedNow) {
    PendingConnection* oldest = nullptr;
    for (int i = 0; i < PENDING_CAPACITY; ++i) {
        PendingConnection& p = state.pending[i];
        if (p.socket == NO_SOCKET) return &p;
        if (p.helloRead || acceptedNow[i]) continue;
        if (!oldest || static_cast<int32_t>(p.deadline - oldest->deadline) < 0) oldest = &p;
    }
    return oldest;
}

// Takes every connection waiting in the listen queue while there is a
// place among the pending ones. A flood of silent connections makes room
// for itself by pushing out its own older members, while a newcomer that
// sends its hello at once has it read in the next cycle, before anything
// accepted after it could push it out. A connection from an address that
// already has its share of pending connections or slots is closed at once.
// Connections closed here have only ever been seen by this thread.
void AcceptPending(Match& match, NetworkState& state, uint32_t now) {
    bool acceptedNow[PENDING_CAPACITY] = {};
    for (;;) {
        PendingConnection* place = PlaceForNewcomer(state, acceptedNow);
        if (!place) return;
        SocketAddress peer;
        const int socket = AcceptConnection(state.listenSocket, &peer);
        if (socket == NO_SOCKET) return;
        const HostAddress host = HostOf(peer);
        if (!MayWaitForHello(match, host, PendingFrom(state, host))) {
            NoteRefusedConnection(REFUSED_ADDRESS_LIMIT, host, now);
            CloseSocket(socket);
            continue;
        }
        if (place->socket != NO_SOCKET) {
            NoteRefusedConnection(REFUSED_PUSHED_OUT, HostOf(place->peer), now);
            CloseSocket(place->socket);
        }
        BoundDeadPeer(socket);
        place->socket = socket;
        place->peer = peer;
        place->deadline = now + HELLO_TIMEOUT_MS;
        place->helloRead = false;
        place->spoke = false;
        acceptedNow[place - state.pending] = true;
    }
}

// A rejoin instead of a hello: the held seat is the connection's at once
// (also while a match runs), with the texts behind it in the receive.
void Rejoin(Match& match, NetworkState& state, PendingConnection& p) {
    int slot = -1;
    if (!HandleRejoin(match, p.hello, p.socket, p.peer, state.snapshot, &slot)) {
        NoteRefusedConnection(REFUSED_BAD_REJOIN, HostOf(p.peer), NowMs());
        ClosePending(match, p);
        return;
    }
    const int socket = p.socket;
    WatchJoined(state.admission, slot, socket, NowMs());
    NoteHeard(state.admission, slot, socket);
    FillFanOutBudget(state.budgets[slot], NowMs());
    ResetAssembly(state.assemblies[slot]);
    p.socket = NO_SOCKET;
    p.helloRead = false;
    p.spoke = false;
    DispatchReceive(match, slot, socket, state.budgets[slot], state.assemblies[slot], p.rest, p.restLength);
}

// The first text of a pending connection: a hello keeps it for admission,
// with the texts after it in the same receive; anything else (or the end of
// the connection) turns it away.
void ReadHello(Match& match, NetworkState& state, PendingConnection& p) {
    const int received = ReceiveSome(p.socket, state.buffer, MSG_BUFFER_SIZE);
    if (received <= 0) {
        NoteRefusedConnection(REFUSED_CLOSED, HostOf(p.peer), NowMs());
        ClosePending(match, p);
        return;
    }
    CountReceived(CHANNEL_TCP, static_cast<uint64_t>(received));
    CountReceivedText(CHANNEL_TCP);  // the first text, hello or not
    state.buffer[received] = '\0';   // a receive without NUL ends at its last byte
    const int helloLength = static_cast<int>(std::strlen(state.buffer));
    p.restLength = helloLength < received ? received - helloLength - 1 : 0;
    if (p.restLength > 0) std::memcpy(p.rest, state.buffer + helloLength + 1, p.restLength);
    p.hello = ParseMessage(state.buffer, FindFreeSlot(match));
    if (FieldNumber(p.hello.code) == MSG_REJOIN) {
        Rejoin(match, state, p);
        return;
    }
    if (FieldNumber(p.hello.code) != MSG_HELLO && !IsSpectatorHello(p.hello)) {
        NoteRefusedConnection(REFUSED_NOT_HELLO, HostOf(p.peer), NowMs());
        ClosePending(match, p);
        return;
    }
    RefusalCause refusal;
    if (!HelloAdmissible(p.hello, HostOf(p.peer), &refusal)) {
        NoteRefusedConnection(refusal, HostOf(p.peer), NowMs());
        ClosePending(match, p);
        return;
    }
    p.helloRead = true;
    p.helloAt = NowMs();
    p.spoke = p.restLength > 0;
}

// More from a connection whose hello waits for a slot: kept behind the
// hello (as far as there is room) and handled once the slot is given.
void ReadWhileWaiting(Match& match, NetworkState& state, PendingConnection& p) {
    const int room = MSG_BUFFER_SIZE - p.restLength;
    const int received = ReceiveSome(p.socket, room > 0 ? p.rest + p.restLength : state.buffer,
                                     room > 0 ? room : MSG_BUFFER_SIZE);
    if (received <= 0) {
        NoteRefusedConnection(REFUSED_CLOSED, HostOf(p.peer), NowMs());
        ClosePending(match, p);
        return;
    }
    CountReceived(CHANNEL_TCP, static_cast<uint64_t>(received));
    if (room > 0) p.restLength += received;
    p.spoke = true;
}

// A slot's piece without NUL becomes a text once it has been quiet long
// enough, or when the connection has ended (nothing can follow it).
void EndPiece(Match& match, NetworkState& state, int slot, uint32_t now) {
    const int socket = state.served[slot];
    EndQuietPiece(state.assemblies[slot], now, [&](const char* text) {
        if (!SlotHoldsSocket(match, slot, socket)) return;
        CountReceivedText(CHANNEL_TCP);
        DispatchReceivedText(match, slot, state.budgets[slot], text);
    });
}

// Only slots that were read in this cycle: a slot left out for its budget
// may have the rest of its piece waiting unread in the kernel.
void EndQuietPieces(Match& match, NetworkState& state) {
    const uint32_t now = DeliveryNowMs();
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        if (state.served[slot] != NO_SOCKET && !Ready(state, state.servedWatch[slot]))
            EndPiece(match, state, slot, now);
}

// Datagrams to the game port: token datagrams of clients behind NAT. The
// delivery thread only sends on the socket; this thread only reads it.
void ReadDatagrams(Match& match, NetworkState& state) {
    for (int i = 0; i < DATAGRAMS_PER_CYCLE; ++i) {
        SocketAddress from{};
        from.length = sizeof from.storage;
        const ssize_t n = ::recvfrom(state.udpSocket, state.buffer, MSG_BUFFER_SIZE, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from.storage), &from.length);
        if (n < 0) return;
        CountReceived(CHANNEL_UDP, static_cast<uint64_t>(n));
        HandleTokenDatagram(match, state.buffer, static_cast<int>(n), from);
    }
}

void ServeClient(Match& match, NetworkState& state, int slot) {
    const int socket = state.served[slot];
    const int received = ReceiveSome(socket, state.buffer, MSG_BUFFER_SIZE);
    if (received <= 0) {
        EndPiece(match, state, slot, state.assemblies[slot].lastBytesAt + LAST_PIECE_QUIET_MS);
        ResetAssembly(state.assemblies[slot]);
        DropClientOnSocket(match, slot, socket);
        return;
    }
    CountReceived(CHANNEL_TCP, static_cast<uint64_t>(received));
    NoteHeard(state.admission, slot, socket);
    DispatchReceive(match, slot, socket, state.budgets[slot], state.assemblies[slot], state.buffer, received);
}
}  // namespace

void DispatchReceive(Match& match, int slot, int socket, FanOutBudget& budget, TextAssembly& assembly,
                     const char* bytes, int length) {
    AssembleReceive(assembly, bytes, length, DeliveryNowMs(), [&](const char* text) {
        if (!SlotHoldsSocket(match, slot, socket)) return false;  // kicked meanwhile
        CountReceivedText(CHANNEL_TCP);
        DispatchReceivedText(match, slot, budget, text);
        return true;
    });
}

bool AdmissionOpen(const Match& match, int pendingCount) {
    return match.gameState != GAME_RUNNING && match.clientCount < PlayerLimit(match) &&
           FindFreeSlot(match) >= 0 && pendingCount < PENDING_CAPACITY;
}

int OpenNetwork(Match& match, NetworkState& state, uint16_t port, const char* bindAddress) {
    std::memset(&state, 0, sizeof state);
    state.listenSocket = state.udpSocket = NO_SOCKET;
    for (auto& p : state.pending) p.socket = NO_SOCKET;
    for (auto& socket : state.served) socket = NO_SOCKET;
    ResetAdmission(state.admission);
    const char* shownAddress = bindAddress && bindAddress[0] ? bindAddress : "0.0.0.0";
    // World updates leave from the client port number, so one TCP+UDP
    // port declaration (a firewall rule, a container port) covers the server.
    // A free port (0) is one free for both: while the UDP side of the port
    // the kernel picked is taken, another is picked.
    uint16_t bound = 0;
    for (int attempt = 0; attempt < FREE_PORT_ATTEMPTS; ++attempt) {
        char error[128];
        state.listenSocket = OpenListenSocket(bindAddress, port, error, sizeof error);
        if (state.listenSocket == NO_SOCKET) {
            std::fprintf(stderr, "network: cannot listen on %s:%u: %s\n", shownAddress, port, error);
            return 1;
        }
        SocketAddress local;
        BoundAddress(state.listenSocket, &local);
        bound = AddressPort(local);
        state.udpSocket = OpenUdpSocket(local);
        if (state.udpSocket >= 0 || port != 0 || errno != EADDRINUSE) break;
        CloseSocket(state.listenSocket);
        state.listenSocket = NO_SOCKET;
    }
    if (state.udpSocket < 0) {
        std::fprintf(stderr, "network: cannot open UDP on %s:%u: %s\n", shownAddress, bound,
                     std::strerror(errno));
        CloseSocket(state.listenSocket);
        state.listenSocket = NO_SOCKET;
        return 1;
    }
    SetDeliveryUdpSocket(state.udpSocket);
    listenPort = bound;
    ResetClientSlots(match);
    StartDelivery();
    return 0;
}

int RunNetworkCycle(Match& match, NetworkState& state, int waitMs) {
    DropOverflowedClients(match);
    CloseRetiredSockets(match);  // none of them is in a set any more
    ReclaimForWaitingHello(match, state);
    AdmitWaiting(match, state);
    ExpireSilent(match, state, NowMs());
    ReleaseExpiredSeats(match, NowMs());
    CloseRetiredSockets(match);

    BuildSocketSet(match, state);
    const int ready = WaitForReadiness(state, WaitTime(match, state, NowMs(), waitMs));
    if (ready == -1) {
        std::printf("%s\n", std::strerror(errno));
        return -1;
    }
    if (ready == 0) {
        EndQuietPieces(match, state);
        return 0;
    }
    if (Ready(state, state.udpWatch)) ReadDatagrams(match, state);

    // Before the hellos of this cycle are read, so no connection is read
    // twice in one cycle (a second receive would block).
    for (int i = 0; i < PENDING_CAPACITY; ++i) {
        PendingConnection& p = state.pending[i];
        if (p.socket != NO_SOCKET && p.helloRead && !p.spoke && Ready(state, state.pendingWatch[i]))
            ReadWhileWaiting(match, state, p);
    }
    // Hellos first: a pending connection that has spoken is never pushed
    // out by the connections accepted after it.
    for (int i = 0; i < PENDING_CAPACITY; ++i) {
        PendingConnection& p = state.pending[i];
        if (p.socket != NO_SOCKET && !p.helloRead && Ready(state, state.pendingWatch[i]))
            ReadHello(match, state, p);
    }
    if (state.listening && Ready(state, state.listenWatch)) {
        if (TakesNewcomers(match, state) || AwaitsRejoin(match, state))
            AcceptPending(match, state, NowMs());
        else
            ReclaimForNewcomer(match, state);  // admitted from the next cycle on
    }
    AdmitWaiting(match, state);
    if (HelloWaits(state)) {
        ReclaimForNewcomer(match, state);
        AdmitWaiting(match, state);
    }

    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        if (state.served[slot] != NO_SOCKET && Ready(state, state.servedWatch[slot]))
            ServeClient(match, state, slot);
    EndQuietPieces(match, state);
    ServeSpectators(match, state.watched, state.buffer, MSG_BUFFER_SIZE);
    return 0;
}

void CloseNetwork(Match& match, NetworkState& state) {
    for (auto& p : state.pending)
        if (p.socket != NO_SOCKET) ClosePending(match, p);
    DropAllSpectators(match);
    CloseRetiredSockets(match);
    CloseSocket(state.listenSocket);
    state.listenSocket = NO_SOCKET;
    if (state.udpSocket >= 0) {
        SetDeliveryUdpSocket(-1);
        CloseUdpSocket(state.udpSocket);
    }
    state.udpSocket = NO_SOCKET;
    StopDelivery();
}

SharedInt listenPort{0};
uint16_t requestedPort = SERVER_PORT;
char requestedAddress[64] = "";

void SetListenAddress(const char* host, uint16_t port) {
    requestedPort = port;
    std::snprintf(requestedAddress, sizeof requestedAddress, "%s", host ? host : "");
}

int NetworkThread(void* data) {
    NameThisThread("rts-network");
    Match& match = *static_cast<Match*>(data);
    static NetworkState state;  // one network thread per process
    if (OpenNetwork(match, state, requestedPort, requestedAddress) != 0) {
        std::fputs("cant bind port\n", stderr);
        std::exit(1);
    }
    std::printf("network: listening on %s:%d\n", requestedAddress[0] ? requestedAddress : "0.0.0.0",
                listenPort.get());
    while (running != 0) {
        MarkLoopTurn(LOOP_NETWORK);
        if (RunNetworkCycle(match, state) != 0) break;
    }
    return 0;
}
