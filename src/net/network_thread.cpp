#include "net/network_thread.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net/clients.h"
#include "net/delivery.h"
#include "net/listen_socket.h"
#include "net/network_thread_internal.h"
#include "net/protocol.h"
#include "net/receive.h"
#include "net/send.h"
#include "net/tcp_socket.h"
#include "net/udp_socket.h"
#include "world/clock.h"
#include "world/loop_health.h"
#include "world/server_counters.h"
#include "world/thread_name.h"

namespace {
int PendingCount(const NetworkState& state) {
    int count = 0;
    for (const auto& p : state.pending)
        if (p.socket != NO_SOCKET) ++count;
    return count;
}

void ClosePending(PendingConnection& p) {
    RetireSocket(p.socket);
    p.socket = NO_SOCKET;
    p.helloRead = false;
}

// Gives slots to the connections whose hello is in, as long as the
// admission rules allow.
void AdmitWaiting(ServerContext& context, NetworkState& state) {
    for (auto& p : state.pending) {
        if (p.socket == NO_SOCKET || !p.helloRead) continue;
        if (gameState == GAME_RUNNING || clientCount >= startPositionCount) return;
        const int slot = FindFreeSlot(context.slotState);
        if (slot < 0) return;
        if (!MayJoin(context, HostOf(p.peer))) {  // its address holds its share of the slots
            ClosePending(p);
            continue;
        }
        const int socket = p.socket;
        AcceptClient(p.hello, context, socket, p.peer, slot);
        WatchJoined(state.admission, slot, socket, NowMs());
        FillFanOutBudget(state.budgets[slot], NowMs());
        if (p.restLength > 0) NoteHeard(state.admission, slot, socket);  // texts behind the hello
        p.socket = NO_SOCKET;
        p.helloRead = false;
        DispatchReceive(context, slot, socket, state.budgets[slot], p.rest, p.restLength);
    }
}

bool AnySilentPending(const NetworkState& state) {
    for (const auto& p : state.pending)
        if (p.socket != NO_SOCKET && !p.helloRead) return true;
    return false;
}

// New connections are taken: admission is open, and there is a free place
// among the pending ones or a silent one to push out.
bool TakesNewcomers(const ServerContext& context, const NetworkState& state) {
    return AdmissionOpen(context, 0) && (PendingCount(state) < PENDING_CAPACITY || AnySilentPending(state));
}

// Only a place in the slot table keeps a newcomer out: a lobby with every
// start position or every slot taken.
bool OnlyASlotIsMissing(const ServerContext& context, const NetworkState& state) {
    return gameState == GAME_LOBBY && startPositionCount > 0 && PendingCount(state) < PENDING_CAPACITY &&
           (clientCount >= startPositionCount || FindFreeSlot(context.slotState) < 0);
}

bool HelloWaits(const NetworkState& state) {
    for (const auto& p : state.pending)
        if (p.socket != NO_SOCKET && p.helloRead) return true;
    return false;
}

// A newcomer waits: a slot whose client has been silent since its hello
// goes to it.
void ReclaimForNewcomer(ServerContext& context, NetworkState& state) {
    if (!OnlyASlotIsMissing(context, state)) return;
    const int slot = ReclaimableSlot(context, state.admission, NowMs());
    if (slot >= 0) ReclaimSlot(context, state.admission, slot);
}

void ExpireSilent(NetworkState& state, uint32_t now) {
    for (auto& p : state.pending)
        if (p.socket != NO_SOCKET && !p.helloRead && TimeReached(now, p.deadline)) {
            CountRefusedConnection();
            ClosePending(p);
        }
}

// How long the wait may last: until the next hello deadline, or until a
// slot left out for its fan-out budget may be read again, at most.
int WaitTime(const NetworkState& state, uint32_t now, int waitMs) {
    for (const auto& p : state.pending) {
        if (p.socket == NO_SOCKET || p.helloRead) continue;
        const int left = TimeReached(now, p.deadline) ? 0 : static_cast<int>(p.deadline - now);
        if (left < waitMs) waitMs = left;
    }
    for (const auto& budget : state.budgets) {
        const uint32_t left = UntilReadable(budget, now);
        if (!MayRead(budget) && left < static_cast<uint32_t>(waitMs)) waitMs = static_cast<int>(left);
    }
    return waitMs;
}

// Puts a socket into this cycle's readiness set; returns its place there.
int Watch(NetworkState& state, int socket) {
    state.watched[state.watchedCount] = pollfd{socket, POLLIN, 0};
    return state.watchedCount++;
}

// Readable, at its end or failed, as the wait found it.
bool Ready(const NetworkState& state, int place) { return place >= 0 && state.watched[place].revents != 0; }

void BuildSocketSet(ServerContext& context, NetworkState& state) {
    state.watchedCount = 0;
    // While no connection can be accepted the listening socket stays out of
    // the set: a connection waiting in the queue would otherwise make every
    // wait return at once.
    // It is also watched while a silent slot could be reclaimed: a
    // connection in the queue is then a newcomer that waits for a place.
    state.listening =
        TakesNewcomers(context, state) ||
        (OnlyASlotIsMissing(context, state) && ReclaimableSlot(context, state.admission, NowMs()) >= 0);
    state.listenWatch = state.listening ? Watch(state, state.listenSocket) : -1;
    for (int i = 0; i < PENDING_CAPACITY; ++i) {
        const PendingConnection& p = state.pending[i];
        state.pendingWatch[i] = p.socket != NO_SOCKET && !p.helloRead ? Watch(state, p.socket) : -1;
    }
    // A slot out of fan-out tokens is left out until they are back: its
    // texts wait unread in the kernel meanwhile.
    const uint32_t now = NowMs();
    LockGuard guard(ClientsLock());
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        RefillFanOutBudget(state.budgets[slot], now);
        const bool read = context.slotState[slot] >= 0 && MayRead(state.budgets[slot]);
        state.served[slot] = read ? context.clients[slot].tcpSocket : NO_SOCKET;
        state.servedWatch[slot] = state.served[slot] != NO_SOCKET ? Watch(state, state.served[slot]) : -1;
    }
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
void AcceptPending(ServerContext& context, NetworkState& state, uint32_t now) {
    bool acceptedNow[PENDING_CAPACITY] = {};
    for (;;) {
        PendingConnection* place = PlaceForNewcomer(state, acceptedNow);
        if (!place) return;
        SocketAddress peer;
        const int socket = AcceptConnection(state.listenSocket, &peer);
        if (socket == NO_SOCKET) return;
        const HostAddress host = HostOf(peer);
        if (!MayWaitForHello(context, host, PendingFrom(state, host))) {
            CloseSocket(socket);
            continue;
        }
        CloseSocket(place->socket);
        place->socket = socket;
        place->peer = peer;
        place->deadline = now + HELLO_TIMEOUT_MS;
        place->helloRead = false;
        acceptedNow[place - state.pending] = true;
    }
}

// The first text of a pending connection: a hello keeps it for admission,
// with the texts after it in the same receive; anything else (or the end of
// the connection) turns it away.
void ReadHello(ServerContext& context, NetworkState& state, PendingConnection& p) {
    const int received = ReceiveSome(p.socket, state.buffer, MSG_BUFFER_SIZE);
    if (received <= 0) {
        CountRefusedConnection();
        ClosePending(p);
        return;
    }
    state.buffer[received] = '\0';  // a receive without NUL ends at its last byte
    const int helloLength = static_cast<int>(std::strlen(state.buffer));
    p.restLength = helloLength < received ? received - helloLength - 1 : 0;
    if (p.restLength > 0) std::memcpy(p.rest, state.buffer + helloLength + 1, p.restLength);
    p.hello = ParseMessage(state.buffer, FindFreeSlot(context.slotState));
    if (FieldNumber(p.hello.code) != MSG_HELLO) {
        CountRefusedConnection();
        ClosePending(p);
        return;
    }
    p.helloRead = true;
}

void ServeClient(ServerContext& context, NetworkState& state, int slot) {
    const int socket = state.served[slot];
    const int received = ReceiveSome(socket, state.buffer, MSG_BUFFER_SIZE);
    if (received <= 0) {
        DropClientOnSocket(context, slot, socket);
        return;
    }
    NoteHeard(state.admission, slot, socket);
    DispatchReceive(context, slot, socket, state.budgets[slot], state.buffer, received);
}
}  // namespace

void DispatchReceive(ServerContext& context, int slot, int socket, FanOutBudget& budget, char* bytes,
                     int length) {
    SplitReceive(bytes, length, [&](const char* text) {
        if (!SlotHoldsSocket(context, slot, socket)) return false;  // kicked meanwhile
        DispatchReceivedText(context, slot, budget, text);
        return true;
    });
}

bool AdmissionOpen(const ServerContext& context, int pendingCount) {
    return gameState != GAME_RUNNING && clientCount < startPositionCount &&
           FindFreeSlot(context.slotState) >= 0 && pendingCount < PENDING_CAPACITY;
}

int OpenNetwork(ServerContext& context, NetworkState& state, uint16_t port, const char* bindAddress) {
    std::memset(&state, 0, sizeof state);
    state.listenSocket = state.udpSocket = NO_SOCKET;
    for (auto& p : state.pending) p.socket = NO_SOCKET;
    for (auto& socket : state.served) socket = NO_SOCKET;
    ResetAdmission(state.admission);
    const char* shownAddress = bindAddress && bindAddress[0] ? bindAddress : "0.0.0.0";
    char error[128];
    state.listenSocket = OpenListenSocket(bindAddress, port, error, sizeof error);
    if (state.listenSocket == NO_SOCKET) {
        std::fprintf(stderr, "network: cannot listen on %s:%u: %s\n", shownAddress, port, error);
        return 1;
    }
    // World updates leave from the client port number, so one TCP+UDP
    // port declaration (a firewall rule, a container port) covers the server.
    SocketAddress local;
    BoundAddress(state.listenSocket, &local);
    const uint16_t bound = AddressPort(local);
    state.udpSocket = OpenUdpSocket(local);
    if (state.udpSocket < 0) {
        std::fprintf(stderr, "network: cannot open UDP on %s:%u: %s\n", shownAddress, bound,
                     std::strerror(errno));
        CloseSocket(state.listenSocket);
        state.listenSocket = NO_SOCKET;
        return 1;
    }
    SetDeliveryUdpSocket(state.udpSocket);
    listenPort = bound;
    ResetClientSlots(context.clients);
    StartDelivery();
    return 0;
}

int RunNetworkCycle(ServerContext& context, NetworkState& state, int waitMs) {
    DropOverflowedClients(context);
    CloseRetiredSockets();  // none of them is in a set any more
    AdmitWaiting(context, state);
    ExpireSilent(state, NowMs());
    CloseRetiredSockets();

    BuildSocketSet(context, state);
    const int ready = WaitForReadiness(state, WaitTime(state, NowMs(), waitMs));
    if (ready == -1) {
        std::printf("%s\n", std::strerror(errno));
        return -1;
    }
    if (ready == 0) return 0;

    // Hellos first: a pending connection that has spoken is never pushed
    // out by the connections accepted after it.
    for (int i = 0; i < PENDING_CAPACITY; ++i) {
        PendingConnection& p = state.pending[i];
        if (p.socket != NO_SOCKET && !p.helloRead && Ready(state, state.pendingWatch[i]))
            ReadHello(context, state, p);
    }
    if (state.listening && Ready(state, state.listenWatch)) {
        if (TakesNewcomers(context, state))
            AcceptPending(context, state, NowMs());
        else
            ReclaimForNewcomer(context, state);  // admitted from the next cycle on
    }
    AdmitWaiting(context, state);
    if (HelloWaits(state)) {
        ReclaimForNewcomer(context, state);
        AdmitWaiting(context, state);
    }

    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        if (state.served[slot] != NO_SOCKET && Ready(state, state.servedWatch[slot]))
            ServeClient(context, state, slot);
    return 0;
}

void CloseNetwork(ServerContext&, NetworkState& state) {
    for (auto& p : state.pending)
        if (p.socket != NO_SOCKET) ClosePending(p);
    CloseRetiredSockets();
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
    ServerContext& context = *static_cast<ServerContext*>(data);
    static NetworkState state;  // one network thread per process
    if (OpenNetwork(context, state, requestedPort, requestedAddress) != 0) {
        std::fputs("cant bind port\n", stderr);
        std::exit(1);
    }
    std::printf("network: listening on %s:%d\n", requestedAddress[0] ? requestedAddress : "0.0.0.0",
                listenPort.get());
    while (running != 0) {
        MarkLoopTurn(LOOP_NETWORK);
        if (RunNetworkCycle(context, state) != 0) break;
    }
    return 0;
}
