#include "net/watcher_seats.h"

#include <cstdio>
#include <cstring>

#include "net/admission.h"
#include "net/clients.h"
#include "net/delivery.h"
#include "net/fan_out_budget.h"
#include "net/protocol.h"
#include "net/receive.h"
#include "net/send.h"
#include "net/tcp_socket.h"
#include "net/watcher_feed.h"
#include "net/watcher_texts.h"
#include "world/clock.h"

namespace {
struct SpectatorSeat {
    int socket = NO_SOCKET;  // NO_SOCKET: free
    HostAddress host;
    char name[PLAYER_NAME_SIZE];
    FanOutBudget budget;
    int watch = -1;  // its place in this cycle's readiness set, -1: not in it
};

SpectatorSeat seats[MAX_SPECTATORS];
int capacity = MAX_SPECTATORS;
SpectatorMessageHandler handler = nullptr;

int FromHost(const HostAddress& host) {
    int count = 0;
    for (const auto& s : seats)
        if (s.socket != NO_SOCKET && SameHost(s.host, host)) ++count;
    return count;
}

int FreeSeat() {
    for (int n = 0; n < capacity; ++n)
        if (seats[n].socket == NO_SOCKET) return n;
    return -1;
}

void Release(Match& match, int n) {
    SpectatorSeat& s = seats[n];
    if (s.socket == NO_SOCKET) return;
    if (SpectatorFeed* feed = TheSpectatorFeed()) feed->Detach(n);
    CloseSlotQueue(MAX_PLAYERS + n);
    RetireSocket(match, s.socket);
    std::printf("Spectator %s left spectators:%d\n", s.name, SpectatorCount() - 1);
    s.socket = NO_SOCKET;
    s.watch = -1;
}

// The user list of the players, to the spectator.
void SendUserList(Match& match, int n) {
    char list[MSG_BUFFER_SIZE + 1];
    WriteUserList(match, list, sizeof list);
    QueueTcpText(MAX_PLAYERS + n, list, static_cast<int>(std::strlen(list)) + 1, 0);
}

void Dispatch(Match& match, int n, char* bytes, int length) {
    const int socket = seats[n].socket;
    SplitReceive(bytes, length, [&](const char* text) {
        if (seats[n].socket != socket) return false;  // dropped meanwhile
        const ParsedMessage message = ParseMessage(text, -1);
        switch (FieldNumber(message.code)) {
            case MSG_USER_LIST: SendUserList(match, n); break;
            case MSG_CHAT:
                if (handler && handler(match, seats[n].name, text)) ChargeFanOut(seats[n].budget);
                break;
            default: break;  // orders, builds, ready toggles: a spectator does not play
        }
        return true;
    });
}
}  // namespace

void SetSpectatorMessageHandler(SpectatorMessageHandler h) { handler = h; }

void SetSpectatorCapacity(int n) { capacity = n < 0 ? 0 : n > MAX_SPECTATORS ? MAX_SPECTATORS : n; }
int SpectatorCapacity() { return capacity; }

bool IsSpectatorHello(const ParsedMessage& hello) { return FieldNumber(hello.code) == MSG_SPECTATE; }

bool SpectatorSeatFree() { return TheSpectatorFeed() && FreeSeat() >= 0; }

bool SpectatorWelcome(const HostAddress& host) {
    return TheSpectatorFeed() && FreeSeat() >= 0 &&
           (IsOwnHost(host) || FromHost(host) < MAX_JOINED_PER_ADDRESS);
}

bool AdmitSpectator(Match& match, int socket, const SocketAddress& peer, const ParsedMessage& hello,
                    char* rest, int restLength) {
    SpectatorFeed* feed = TheSpectatorFeed();
    if (!feed || !SpectatorWelcome(HostOf(peer))) return false;
    const int n = FreeSeat();
    SpectatorSeat& s = seats[n];
    s.socket = socket;
    s.host = HostOf(peer);
    s.watch = -1;
    const size_t length = strnlen(hello.fields[2], PLAYER_NAME_SIZE - 1);  // names keep 31 characters
    std::memcpy(s.name, hello.fields[2], length);
    s.name[length] = '\0';
    FillFanOutBudget(s.budget, NowMs());
    OpenSlotQueue(MAX_PLAYERS + n, socket, peer);
    feed->Attach(n);
    std::printf("Spectator %s joined spectators:%d\n", s.name, SpectatorCount());
    Dispatch(match, n, rest, restLength);
    return true;
}

void WatchSpectators(pollfd* watched, int* count, uint32_t now) {
    for (auto& s : seats) {
        s.watch = -1;
        if (s.socket == NO_SOCKET) continue;
        RefillFanOutBudget(s.budget, now);
        if (!MayRead(s.budget)) continue;
        s.watch = (*count)++;
        watched[s.watch] = pollfd{s.socket, POLLIN, 0};
    }
}

void ServeSpectators(Match& match, const pollfd* watched, char* buffer, int bufferSize) {
    for (int n = 0; n < MAX_SPECTATORS; ++n) {
        SpectatorSeat& s = seats[n];
        if (s.socket == NO_SOCKET || s.watch < 0 || watched[s.watch].revents == 0) continue;
        s.watch = -1;
        const int received = ReceiveSome(s.socket, buffer, bufferSize);
        if (received <= 0) {
            Release(match, n);
            continue;
        }
        Dispatch(match, n, buffer, received);
    }
}

void DropSpectatorOnSocket(Match& match, int n, int socket) {
    if (n >= 0 && n < MAX_SPECTATORS && seats[n].socket == socket) Release(match, n);
}

void DropAllSpectators(Match& match) {
    for (int n = 0; n < MAX_SPECTATORS; ++n) Release(match, n);
}

int SpectatorCount() {
    int count = 0;
    for (const auto& s : seats) count += s.socket != NO_SOCKET;
    return count;
}

int SpectatorWaitTime(uint32_t now, int waitMs) {
    for (const auto& s : seats) {
        if (s.socket == NO_SOCKET || MayRead(s.budget)) continue;
        const uint32_t left = UntilReadable(s.budget, now);
        if (left < static_cast<uint32_t>(waitMs)) waitMs = static_cast<int>(left);
    }
    return waitMs;
}
