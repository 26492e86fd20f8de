// One tick that removes 20 units, with 8 clients on real loopback sockets:
// the literal synchronous delivery (each removal sent to every used slot
// in turn, 50 ms after each) against the real tick with the queued
// delivery, side by side in one run. Each case reports the time until the
// tick returns for both (reference_ms, tick_ms) and their ratio `speedup`,
// and whether every reading client received every text (all_received).
// The second case has one of the eight clients not reading at all over 600
// ticks, each also sending a world update of about 1000 bytes: its tick
// times (tick_median_ms, tick_max_ms) beside those of the same ticks with
// all eight reading, and whether that client went over its queue cap on the
// way while nobody else did (not_reading_over_cap).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/clients.h"
#include "net/delivery.h"
#include "net/loopback.h"
#include "net/protocol.h"
#include "net/send.h"
#include "net/tcp_socket.h"
#include "net/wire_events.h"
#include "sim/tick.h"
#include "support/place_unit.h"
#include "support/unit_types.h"
#include "world/clock.h"
#include "world/match.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int REMOVALS = 20;
constexpr int SIZE = 32;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---- The literal synchronous delivery, kept as the reference --------------

// A blocking send of every byte, as the server once sent.
void SendAllBlocking(int socket, const char* bytes, int length) {
    while (length > 0) {
        const ssize_t sent = ::send(socket, bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (sent <= 0) return;
        bytes += sent;
        length -= static_cast<int>(sent);
    }
}

void LiteralBroadcastTcp(Match& match, const char* text) {
    const int length = static_cast<int>(std::strlen(text)) + 1;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        if (match.seats[slot].state < SLOT_USED) continue;
        SendAllBlocking(match.seats[slot].tcpSocket, text, length);
        SleepMs(BROADCAST_PAUSE_MS);
    }
}

// The removals of one tick as the literal rules make them: each dead unit
// in its turn leaves its cell and record, and message 100 is broadcast
// while the unit's lock is held.
void LiteralRemovalTick(Match& match, uint32_t now) {
    LockGuard world(match.worldLock);
    for (int k = 0; k <= match.maxUnitIndex && k < MAX_UNITS; ++k) {
        Unit& u = match.units[k];
        if (u.unitType == 0 || u.hitPoints >= 1 || static_cast<int32_t>(now - u.nextActionTime) < 0) continue;
        LockGuard unit(match.unitLocks[k]);
        match.cells[u.posX][u.posY].occupant = NO_UNIT;
        u.unitType = 0;
        char text[MSG_BUFFER_SIZE + 1];
        std::snprintf(text, sizeof text, "100#%i#0#0#", k);
        LiteralBroadcastTcp(match, text);
    }
}

// ---- Clients --------------------------------------------------------------

// Counts the NUL-terminated texts one client receives, on a thread of its own.
class CountingReader {
public:
    explicit CountingReader(loopback::Peer& peer)
        : thread_([this, &peer] {
              while (!stop_) {
                  const std::string got = peer.ReadFor(5);
                  texts_ += static_cast<long>(std::count(got.begin(), got.end(), '\0'));
              }
          }) {}
    ~CountingReader() {
        stop_ = true;
        thread_.join();
    }
    long texts() const { return texts_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<long> texts_{0};
    std::thread thread_;
};

struct Clients {
    std::unique_ptr<Match> ownMatch = std::make_unique<Match>();  // too large for a stack
    Match& match = *ownMatch;
    WireListener wire{match};
    bool wireAttached = match.events.Attach(&wire);
    loopback::Peer peers[MAX_PLAYERS];
    std::vector<std::unique_ptr<CountingReader>> readers;

    // Eight used slots; the clients of the first `reading` slots read.
    explicit Clients(int reading) {
        for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
            loopback::Connection c = loopback::Connect();
            Seat& client = match.seats[slot];
            {
                LockGuard guard(match.seatLock);
                client.tcpSocket = c.server;
                std::strcpy(client.name, "P");
                OpenSlotQueue(slot, c.server, client.udpAddress);
            }
            match.seats[slot].state = SLOT_USED;
            peers[slot] = std::move(c.peer);
        }
        for (int slot = 0; slot < reading; ++slot)
            readers.push_back(std::make_unique<CountingReader>(peers[slot]));
    }
    ~Clients() {
        readers.clear();
        LockGuard guard(match.seatLock);
        for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
            CloseSlotQueue(slot);
            CloseSocket(match.seats[slot].tcpSocket);
            match.seats[slot].tcpSocket = NO_SOCKET;
            match.seats[slot].state = SLOT_FREE;
        }
    }
    // Waits until every reader has counted `texts`, at most 10 s.
    bool AllReceived(long texts) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        for (;;) {
            bool all = true;
            for (const auto& reader : readers) all = all && reader->texts() >= texts;
            if (all) return true;
            if (Clock::now() > deadline) return false;
            SleepMs(1);
        }
    }
};

// ---- World ----------------------------------------------------------------

// A small open map with REMOVALS dead units due at `now`, nothing else.
void DyingUnits(Match& match, uint32_t now) {
    match.mapSizeX = SIZE;
    match.mapSizeY = SIZE;
    for (int x = 0; x < SIZE; ++x)
        for (int y = 0; y < SIZE; ++y) {
            match.cells[x][y].walkable = 1;
            match.cells[x][y].cellKind = 0;
            match.cells[x][y].occupant = NO_UNIT;
        }
    for (int i = 0; i <= match.maxUnitIndex && i < MAX_UNITS; ++i) {
        match.units[i].unitType = 0;
        match.units[i].owner = NEVER_USED_OWNER;
    }
    match.maxUnitIndex = 0;
    DefineUnitType(match, 1, 100, 10, 1, 1, 100, 2, 0);
    match.gameState = GAME_RUNNING;
    for (int i = 0; i < REMOVALS; ++i) {
        PlaceUnit(match, i, {i % SIZE, i / SIZE}, 1, i % MAX_PLAYERS, now).hitPoints = 0;
    }
}

void BM_Delivery(benchmark::State& state) {
    Clients clients(MAX_PLAYERS);
    Match& match = clients.match;
    StartDelivery();
    auto tick = std::make_unique<TickState>();
    double referenceMs = 0, tickMs = 0;
    bool allReceived = true;
    long expected = 0;
    for (auto _ : state) {
        DyingUnits(match, 1000);
        auto start = Clock::now();
        LiteralRemovalTick(match, 1000);
        referenceMs = Ms(Clock::now() - start);
        expected += REMOVALS;
        allReceived = allReceived && clients.AllReceived(expected);

        DyingUnits(match, 2000);
        start = Clock::now();
        RunTick(match, 2000, *tick);
        tickMs = Ms(Clock::now() - start);
        expected += REMOVALS + (tick->updateSent ? 1 : 0);
        allReceived = allReceived && clients.AllReceived(expected);
    }
    StopDelivery();
    state.counters["reference_ms"] = referenceMs;
    state.counters["tick_ms"] = tickMs;
    state.counters["speedup"] = referenceMs / tickMs;
    state.counters["all_received"] = allReceived ? 1 : 0;
}

// 600 ticks of 20 removals and a 1000-byte update each; `reading` of the
// eight clients read. The not reading client's queue goes over its cap on
// the way.
struct TickRun {
    double medianMs, maxMs;
    bool allReceived;
    bool overCap;  // some client's queue went over its cap
};

TickRun RunTicks(int reading) {
    Clients clients(reading);
    Match& match = clients.match;
    StartDelivery();
    auto tick = std::make_unique<TickState>();
    std::string update = "M#110#";
    for (int i = 0; i < 110; ++i) update += std::to_string(100 + i) + "#10#11#";
    update += "H#-1#";
    std::vector<double> times;
    long expected = 0;
    for (int n = 0; n < 600; ++n) {
        const uint32_t now = 1000 + 100 * static_cast<uint32_t>(n);
        DyingUnits(match, now);
        const auto start = Clock::now();
        RunTick(match, now, *tick);
        SendWorldUpdate(match, update.c_str());
        times.push_back(Ms(Clock::now() - start));
        expected += REMOVALS + 1 + (tick->updateSent ? 1 : 0);
        // Between two ticks the reading clients take in what they got
        // (a real tick comes 100 ms later).
        for (int slot = 0; slot < reading; ++slot)
            for (int wait = 0; wait < 100 && SlotQueueLoad(slot).texts > 0; ++wait) SleepMs(1);
    }
    TickRun run{};
    run.allReceived = clients.AllReceived(expected);
    int socket;
    run.overCap = TakeOverflowedSlot(&socket) >= 0;
    StopDelivery();
    std::sort(times.begin(), times.end());
    run.medianMs = times[times.size() / 2];
    run.maxMs = times.back();
    return run;
}

void BM_DeliveryOneClientNotReading(benchmark::State& state) {
    TickRun all{}, seven{};
    for (auto _ : state) {
        all = RunTicks(MAX_PLAYERS);
        seven = RunTicks(MAX_PLAYERS - 1);
    }
    state.counters["all_reading_median_ms"] = all.medianMs;
    state.counters["all_reading_max_ms"] = all.maxMs;
    state.counters["tick_median_ms"] = seven.medianMs;
    state.counters["tick_max_ms"] = seven.maxMs;
    state.counters["all_received"] = all.allReceived && seven.allReceived ? 1 : 0;
    state.counters["not_reading_over_cap"] = !all.overCap && seven.overCap ? 1 : 0;
}

}  // namespace

BENCHMARK(BM_Delivery)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeliveryOneClientNotReading)->Iterations(1)->Unit(benchmark::kMillisecond);
