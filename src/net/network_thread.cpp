#include "net/network_thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/clock.h"
#include "core/loop_health.h"
#include "core/server_counters.h"
#include "net/clients.h"
#include "net/dispatch.h"
#include "net/listen_socket.h"
#include "net/protocol.h"
#include "net/send.h"

namespace {
constexpr int SET_CAPACITY = 1 + PENDING_CAPACITY + MAX_PLAYERS;  // listener, pending, slots

int PendingCount(const NetworkState& state) {
    int count = 0;
    for (const auto& p : state.pending)
        if (p.socket) ++count;
    return count;
}

void ClosePending(PendingConnection& p) {
    RetireSocket(p.socket);
    p.socket = nullptr;
    p.helloRead = false;
}

// Gives slots to the connections whose hello is in, as long as the
// admission rules allow.
void AdmitWaiting(ServerContext& context, NetworkState& state) {
    for (auto& p : state.pending) {
        if (!p.socket || !p.helloRead) continue;
        if (gameState == GAME_RUNNING || clientCount >= startPositionCount) return;
        const int slot = FindFreeSlot(context.slotState);
        if (slot < 0) return;
        AcceptClient(p.hello, context, p.socket, p.peer, slot);
        p.socket = nullptr;
        p.helloRead = false;
    }
}

void ExpireSilent(NetworkState& state, uint32_t now) {
    for (auto& p : state.pending)
        if (p.socket && !p.helloRead && TimeReached(now, p.deadline)) {
            CountRefusedConnection();
            ClosePending(p);
        }
}

// How long the wait may last: until the next hello deadline at most.
int WaitTime(const NetworkState& state, uint32_t now, int waitMs) {
    for (const auto& p : state.pending) {
        if (!p.socket || p.helloRead) continue;
        const int left = TimeReached(now, p.deadline) ? 0 : static_cast<int>(p.deadline - now);
        if (left < waitMs) waitMs = left;
    }
    return waitMs;
}

SDLNet_SocketSet BuildSocketSet(ServerContext& context, NetworkState& state) {
    SDLNet_SocketSet set = SDLNet_AllocSocketSet(SET_CAPACITY);
    if (!set) return nullptr;
    // While no connection can be accepted the listening socket stays out of
    // the set: a connection waiting in the queue would otherwise make every
    // wait return at once.
    state.listening = AdmissionOpen(context, PendingCount(state));
    if (state.listening) SDLNet_TCP_AddSocket(set, state.listenSocket);
    for (auto& p : state.pending)
        if (p.socket && !p.helloRead) SDLNet_TCP_AddSocket(set, p.socket);
    ClientsGuard guard;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        state.served[slot] = context.slotState[slot] >= 0 ? context.clients[slot].tcpSocket : nullptr;
        if (state.served[slot]) SDLNet_TCP_AddSocket(set, state.served[slot]);
    }
    return set;
}

void AcceptPending(NetworkState& state, uint32_t now) {
    for (auto& p : state.pending) {
        if (p.socket) continue;
        TCPsocket socket = SDLNet_TCP_Accept(state.listenSocket);
        if (!socket) return;
        p.socket = socket;
        p.deadline = now + HELLO_TIMEOUT_MS;
        p.helloRead = false;
        return;
    }
}

// The first text of a pending connection: a hello keeps it for admission,
// anything else (or the end of the connection) turns it away.
void ReadHello(ServerContext& context, NetworkState& state, PendingConnection& p) {
    const int received = SDLNet_TCP_Recv(p.socket, state.buffer, MSG_BUFFER_SIZE);
    if (received <= 0) {
        CountRefusedConnection();
        ClosePending(p);
        return;
    }
    state.buffer[received] = '\0';  // a receive without NUL ends at its last byte
    p.hello = ParseMessage(state.buffer, FindFreeSlot(context.slotState));
    if (FieldNumber(p.hello.code) != MSG_HELLO) {
        CountRefusedConnection();
        ClosePending(p);
        return;
    }
    const IPaddress* peer = SDLNet_TCP_GetPeerAddress(p.socket);
    if (peer) {
        p.peer = *peer;
    } else {
        p.peer.host = 0;
        p.peer.port = 0;
    }
    p.helloRead = true;
}

void ServeClient(ServerContext& context, NetworkState& state, int slot) {
    TCPsocket socket = state.served[slot];
    const int received = SDLNet_TCP_Recv(socket, state.buffer, MSG_BUFFER_SIZE);
    if (received <= 0) {
        DropClientOnSocket(context, slot, socket);
        return;
    }
    if (!SlotHoldsSocket(context, slot, socket)) return;  // kicked meanwhile
    state.buffer[received] = '\0';
    DispatchText(context, slot, state.buffer);
}
}  // namespace

bool AdmissionOpen(const ServerContext& context, int pendingCount) {
    return gameState != GAME_RUNNING && clientCount < startPositionCount &&
           FindFreeSlot(context.slotState) >= 0 && pendingCount < PENDING_CAPACITY;
}

int OpenNetwork(ServerContext& context, NetworkState& state, uint16_t port, const char* bindAddress) {
    std::memset(&state, 0, sizeof state);
    SDLNet_Init();
    UDPsocket udp = SDLNet_UDP_Open(0);
    {
        ClientsGuard guard;
        udpSocket = udp;
    }
    char error[128];
    state.listenSocket = OpenListenSocket(bindAddress, port, error, sizeof error);
    if (!state.listenSocket) {
        std::fprintf(stderr, "network: cannot listen on %s:%u: %s\n",
                     bindAddress && bindAddress[0] ? bindAddress : "0.0.0.0", port, error);
        return 1;
    }
    listenPort = BoundPort(state.listenSocket);
    ResetClientSlots(context.clients);
    return 0;
}

int RunNetworkCycle(ServerContext& context, NetworkState& state, int waitMs) {
    if (context.socketSet) SDLNet_FreeSocketSet(context.socketSet);
    context.socketSet = nullptr;
    CloseRetiredSockets();  // none of them is in a set any more
    AdmitWaiting(context, state);
    ExpireSilent(state, NowMs());
    CloseRetiredSockets();

    SDLNet_SocketSet set = BuildSocketSet(context, state);
    context.socketSet = set;
    if (!set) {
        std::printf("%s\n", SDL_GetError());
        return -1;
    }
    const int ready = SDLNet_CheckSockets(set, static_cast<Uint32>(WaitTime(state, NowMs(), waitMs)));
    if (ready == -1) {
        std::printf("%s\n", SDL_GetError());
        return -1;
    }
    if (ready == 0) return 0;

    if (state.listening && SDLNet_SocketReady(state.listenSocket)) AcceptPending(state, NowMs());
    for (auto& p : state.pending)
        if (p.socket && !p.helloRead && SDLNet_SocketReady(p.socket)) ReadHello(context, state, p);
    AdmitWaiting(context, state);

    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        if (state.served[slot] && SDLNet_SocketReady(state.served[slot])) ServeClient(context, state, slot);
    return 0;
}

void CloseNetwork(ServerContext& context, NetworkState& state) {
    if (context.socketSet) SDLNet_FreeSocketSet(context.socketSet);
    context.socketSet = nullptr;
    for (auto& p : state.pending)
        if (p.socket) ClosePending(p);
    CloseRetiredSockets();
    if (state.listenSocket) SDLNet_TCP_Close(state.listenSocket);
    state.listenSocket = nullptr;
    ClientsGuard guard;
    if (udpSocket) SDLNet_UDP_Close(udpSocket);
    udpSocket = nullptr;
}

SharedInt listenPort{0};
uint16_t requestedPort = SERVER_PORT;
char requestedAddress[64] = "";

void SetListenAddress(const char* host, uint16_t port) {
    requestedPort = port;
    std::snprintf(requestedAddress, sizeof requestedAddress, "%s", host ? host : "");
}

int NetworkThread(void* data) {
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
    if (context.socketSet) SDLNet_FreeSocketSet(context.socketSet);
    context.socketSet = nullptr;
    return 0;
}
