#include "net/network_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/clients.h"
#include "net/delivery.h"
#include "net/join_rules.h"
#include "net/listen_socket.h"
#include "net/network_thread_internal.h"
#include "net/protocol.h"
#include "net/receive.h"
#include "net/refused_connections.h"
#include "net/send.h"
#include "net/spectator_seats.h"
#include "world/clock.h"
#include "world/loop_health.h"
#include "world/server_counters.h"
#include "world/thread_name.h"

namespace {
constexpr int SET_CAPACITY = 1 + PENDING_CAPACITY + MAX_PLAYERS + MAX_SPECTATORS;  // listener, pending, seats

int PendingCount(const NetworkState& state) {
    int count = 0;
    for (const auto& p : state.pending)
        if (p.socket) ++count;
    return count;
}

void ClosePending(Match& match, PendingConnection& p) {
    RetireSocket(match, p.socket);
    p.socket = nullptr;
    p.helloRead = false;
    p.spoke = false;
}

// The waiting hello that a free slot goes to first (AdmissionRank).
PendingConnection* NextToAdmit(NetworkState& state, uint32_t now) {
    PendingConnection* best = nullptr;
    int bestRank = 0;
    for (auto& p : state.pending) {
        if (!p.socket || !p.helloRead) continue;
        const int rank = AdmissionRank(state.admission, p.peer.host, p.spoke, now);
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
        if (!p.socket || !p.helloRead || !IsSpectatorHello(p.hello)) continue;
        TCPsocket socket = p.socket;
        p.socket = nullptr;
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
        if (!HelloAdmissible(p.hello, p.peer.host, &banned)) {  // banned while it waited
            NoteRefusedConnection(banned, p.peer.host, NowMs());
            ClosePending(match, p);
            continue;
        }
        if (!MayJoin(match, p.peer.host)) {  // its address holds its share of the slots
            NoteRefusedConnection(REFUSED_ADDRESS_LIMIT, p.peer.host, NowMs());
            ClosePending(match, p);
            continue;
        }
        TCPsocket socket = p.socket;
        AcceptClient(p.hello, match, socket, p.peer, slot);
        WatchJoined(state.admission, slot, socket, NowMs());
        FillFanOutBudget(state.budgets[slot], NowMs());
        if (p.restLength > 0) NoteHeard(state.admission, slot, socket);  // texts behind the hello
        p.socket = nullptr;
        p.helloRead = false;
        p.spoke = false;
        GreetJoined(match, slot);
        DispatchReceive(match, slot, socket, state.budgets[slot], p.rest, p.restLength);
    }
}

bool AnySilentPending(const NetworkState& state) {
    for (const auto& p : state.pending)
        if (p.socket && !p.helloRead) return true;
    return false;
}

// New connections are taken: admission is open, and there is a free place
// among the pending ones or a silent one to push out.
bool TakesNewcomers(const Match& match, const NetworkState& state) {
    return (AdmissionOpen(match, 0) || SpectatorSeatFree()) &&
           (PendingCount(state) < PENDING_CAPACITY || AnySilentPending(state));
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
        if (p.socket && p.helloRead) return true;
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
        if (p.socket && !p.helloRead && TimeReached(now, p.deadline)) {
            NoteRefusedConnection(REFUSED_SILENT, p.peer.host, now);
            ClosePending(match, p);
        } else if (p.socket && p.helloRead && match.gameState == GAME_RUNNING) {
            // Taken while a match runs (a spectator might have been next): a
            // player's hello waits for the lobby, as it would in the listen
            // queue, and its wait counts from there.
            p.helloAt = now;
        } else if (p.socket && p.helloRead && WaitingHelloExpired(p.helloAt, p.spoke, now)) {
            NoteRefusedConnection(REFUSED_WAIT_EXPIRED, p.peer.host, now);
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
        if (!p.socket) continue;
        if (!p.helloRead) {
            until(p.deadline);
        } else if (!p.spoke) {
            until(p.helloAt + WAITING_HELLO_MS);
        }
    }
    // The reclaim has its own deadline: no socket needs to wake the thread.
    if (HelloWaits(state)) until(NextReclaimAt(match, state.admission, now, static_cast<uint32_t>(waitMs)));
    for (const auto& budget : state.budgets) {
        const uint32_t left = UntilReadable(budget, now);
        if (!MayRead(budget) && left < static_cast<uint32_t>(waitMs)) waitMs = static_cast<int>(left);
    }
    return SpectatorWaitTime(now, waitMs);
}

SDLNet_SocketSet BuildSocketSet(Match& match, NetworkState& state) {
    SDLNet_SocketSet set = SDLNet_AllocSocketSet(SET_CAPACITY);
    if (!set) return nullptr;
    // While no connection can be accepted the listening socket stays out of
    // the set: a connection waiting in the queue would otherwise make every
    // wait return at once.
    // It is also watched while a silent slot could be reclaimed: a
    // connection in the queue is then a newcomer that waits for a place.
    state.listening = TakesNewcomers(match, state) || (OnlyASlotIsMissing(match, state) &&
                                                       ReclaimableSlot(match, state.admission, NowMs()) >= 0);
    if (state.listening) SDLNet_TCP_AddSocket(set, state.listenSocket);
    // Waiting hellos are watched until more than the hello arrives.
    for (auto& p : state.pending)
        if (p.socket && (!p.helloRead || !p.spoke)) SDLNet_TCP_AddSocket(set, p.socket);
    // A slot out of fan-out tokens is left out until they are back: its
    // texts wait unread in the kernel meanwhile.
    const uint32_t now = NowMs();
    LockGuard guard(match.seatLock);
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        RefillFanOutBudget(state.budgets[slot], now);
        const bool read = match.seats[slot].state >= SLOT_USED && MayRead(state.budgets[slot]);
        state.served[slot] = read ? match.seats[slot].tcpSocket : nullptr;
        if (state.served[slot]) SDLNet_TCP_AddSocket(set, state.served[slot]);
    }
    AddSpectatorSockets(set, now);
    return set;
}

int PendingFrom(const NetworkState& state, uint32_t host) {
    int count = 0;
    for (const auto& p : state.pending)
        if (p.socket && p.peer.host == host) ++count;
    return count;
}

// A place for a new connection: a free entry, else the oldest one still
// silent that was accepted before this cycle (it was in the readiness set
// and has not sent its hello), to be closed to make room. nullptr: none.
PendingConnection* PlaceForNewcomer(NetworkState& state, const bool* acceptedNow) {
    PendingConnection* oldest = nullptr;
    for (int i = 0; i < PENDING_CAPACITY; ++i) {
        PendingConnection& p = state.pending[i];
        if (!p.socket) return &p;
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
        TCPsocket socket = SDLNet_TCP_Accept(state.listenSocket);
        if (!socket) return;
        const uint32_t host = PeerHost(socket);
        if (!MayWaitForHello(match, host, PendingFrom(state, host))) {
            NoteRefusedConnection(REFUSED_ADDRESS_LIMIT, host, now);
            SDLNet_TCP_Close(socket);
            continue;
        }
        if (place->socket) {
            NoteRefusedConnection(REFUSED_PUSHED_OUT, place->peer.host, now);
            SDLNet_TCP_Close(place->socket);
        }
        place->socket = socket;
        place->peer.host = host;
        place->peer.port = 0;
        place->deadline = now + HELLO_TIMEOUT_MS;
        place->helloRead = false;
        place->spoke = false;
        acceptedNow[place - state.pending] = true;
    }
}

// The first text of a pending connection: a hello keeps it for admission,
// with the texts after it in the same receive; anything else (or the end of
// the connection) turns it away.
void ReadHello(Match& match, NetworkState& state, PendingConnection& p) {
    const int received = SDLNet_TCP_Recv(p.socket, state.buffer, MSG_BUFFER_SIZE);
    if (received <= 0) {
        NoteRefusedConnection(REFUSED_CLOSED, p.peer.host, NowMs());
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
    if (FieldNumber(p.hello.code) != MSG_HELLO && !IsSpectatorHello(p.hello)) {
        NoteRefusedConnection(REFUSED_NOT_HELLO, p.peer.host, NowMs());
        ClosePending(match, p);
        return;
    }
    const IPaddress* peer = SDLNet_TCP_GetPeerAddress(p.socket);
    if (peer) {
        p.peer = *peer;
    } else {
        p.peer.host = 0;
        p.peer.port = 0;
    }
    RefusalCause refusal;
    if (!HelloAdmissible(p.hello, p.peer.host, &refusal)) {
        NoteRefusedConnection(refusal, p.peer.host, NowMs());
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
    const int received = SDLNet_TCP_Recv(p.socket, room > 0 ? p.rest + p.restLength : state.buffer,
                                         room > 0 ? room : MSG_BUFFER_SIZE);
    if (received <= 0) {
        NoteRefusedConnection(REFUSED_CLOSED, p.peer.host, NowMs());
        ClosePending(match, p);
        return;
    }
    CountReceived(CHANNEL_TCP, static_cast<uint64_t>(received));
    if (room > 0) p.restLength += received;
    p.spoke = true;
}

void ServeClient(Match& match, NetworkState& state, int slot) {
    TCPsocket socket = state.served[slot];
    const int received = SDLNet_TCP_Recv(socket, state.buffer, MSG_BUFFER_SIZE);
    if (received <= 0) {
        DropClientOnSocket(match, slot, socket);
        return;
    }
    CountReceived(CHANNEL_TCP, static_cast<uint64_t>(received));
    NoteHeard(state.admission, slot, socket);
    DispatchReceive(match, slot, socket, state.budgets[slot], state.buffer, received);
}
}  // namespace

void DispatchReceive(Match& match, int slot, TCPsocket socket, FanOutBudget& budget, char* bytes,
                     int length) {
    SplitReceive(bytes, length, [&](const char* text) {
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
    SDLNet_Init();
    const char* shownAddress = bindAddress && bindAddress[0] ? bindAddress : "0.0.0.0";
    char error[128];
    state.listenSocket = OpenListenSocket(bindAddress, port, error, sizeof error);
    if (!state.listenSocket) {
        std::fprintf(stderr, "network: cannot listen on %s:%u: %s\n", shownAddress, port, error);
        return 1;
    }
    // World updates leave from the client port number, so one TCP+UDP
    // port declaration (a firewall rule, a container port) covers the server.
    const uint16_t bound = BoundPort(state.listenSocket);
    state.udpSocket = SDLNet_UDP_Open(bound);
    if (!state.udpSocket) {
        std::fprintf(stderr, "network: cannot open UDP on %s:%u: %s\n", shownAddress, bound, SDL_GetError());
        SDLNet_TCP_Close(state.listenSocket);
        state.listenSocket = nullptr;
        return 1;
    }
    SetDeliveryUdpSocket(state.udpSocket);
    listenPort = bound;
    ResetClientSlots(match);
    StartDelivery();
    return 0;
}

int RunNetworkCycle(Match& match, NetworkState& state, int waitMs) {
    if (state.socketSet) SDLNet_FreeSocketSet(state.socketSet);
    state.socketSet = nullptr;
    DropOverflowedClients(match);
    CloseRetiredSockets(match);  // none of them is in a set any more
    ReclaimForWaitingHello(match, state);
    AdmitWaiting(match, state);
    ExpireSilent(match, state, NowMs());
    CloseRetiredSockets(match);

    SDLNet_SocketSet set = BuildSocketSet(match, state);
    state.socketSet = set;
    if (!set) {
        std::printf("%s\n", SDL_GetError());
        return -1;
    }
    const int ready = SDLNet_CheckSockets(set, static_cast<Uint32>(WaitTime(match, state, NowMs(), waitMs)));
    if (ready == -1) {
        std::printf("%s\n", SDL_GetError());
        return -1;
    }
    if (ready == 0) return 0;

    // Before the hellos of this cycle are read, so no connection is read
    // twice in one cycle (a second receive would block).
    for (auto& p : state.pending)
        if (p.socket && p.helloRead && !p.spoke && SDLNet_SocketReady(p.socket))
            ReadWhileWaiting(match, state, p);
    // Hellos first: a pending connection that has spoken is never pushed
    // out by the connections accepted after it.
    for (auto& p : state.pending)
        if (p.socket && !p.helloRead && SDLNet_SocketReady(p.socket)) ReadHello(match, state, p);
    if (state.listening && SDLNet_SocketReady(state.listenSocket)) {
        if (TakesNewcomers(match, state))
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
        if (state.served[slot] && SDLNet_SocketReady(state.served[slot])) ServeClient(match, state, slot);
    ServeSpectators(match, state.buffer, MSG_BUFFER_SIZE);
    return 0;
}

void CloseNetwork(Match& match, NetworkState& state) {
    if (state.socketSet) SDLNet_FreeSocketSet(state.socketSet);
    state.socketSet = nullptr;
    for (auto& p : state.pending)
        if (p.socket) ClosePending(match, p);
    DropAllSpectators(match);
    CloseRetiredSockets(match);
    if (state.listenSocket) SDLNet_TCP_Close(state.listenSocket);
    state.listenSocket = nullptr;
    if (state.udpSocket) {
        SetDeliveryUdpSocket(nullptr);
        SDLNet_UDP_Close(state.udpSocket);
    }
    state.udpSocket = nullptr;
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
    if (state.socketSet) SDLNet_FreeSocketSet(state.socketSet);
    state.socketSet = nullptr;
    return 0;
}
