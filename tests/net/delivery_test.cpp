// The outbound queues on real loopback connections: pacing per client,
// order across TCP and UDP, what happens when broadcasts outrun the pacing,
// the caps, and a battle of removals through the real tick.

#include "net/delivery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/protocol.h"
#include "net/send.h"
#include "net_fixture.h"
#include "rules/units.h"
#include "sim/tick.h"
#include "support/place_unit.h"
#include "support/unit_types.h"
#include "world/clock.h"

namespace {
using namespace std::string_literals;

std::string Chat(const std::string& text) { return "1#0#0#S#" + text; }

// Texts split at their NULs.
std::vector<std::string> Texts(const std::string& bytes) {
    std::vector<std::string> texts;
    size_t start = 0;
    for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        texts.push_back(bytes.substr(start, end - start));
    return texts;
}

// Eight clients; no delivery thread: the test runs every pass itself at the
// times it chooses, so pacing is checked by counting, not by timing.
class PacedDelivery : public NetFixture {
protected:
    void SetUp() override {
        NetFixture::SetUp();
        StopDelivery();
        for (int slot = 0; slot < MAX_PLAYERS; ++slot) AddClient(slot, ("P" + std::to_string(slot)).c_str());
        t0 = DeliveryNowMs();
    }
    void TearDown() override {
        StartDelivery();  // the fixture's own start is balanced in NetFixture::TearDown
        NetFixture::TearDown();
    }
    // What reached the slot's client over TCP by now.
    std::string Arrived(int slot) { return peers[slot].ReadFor(20); }
    // Fills the slot's connection (its client does not read) until texts
    // stay in its queue.
    void FillConnection(int slot) {
        const std::string big(1000, 'x');
        for (int i = 0; i < 100000 && SlotQueueLoad(slot).texts == 0; ++i) {
            ASSERT_TRUE(SendToSlot(match, slot, big.c_str(), static_cast<int>(big.size()) + 1));
            DeliverPass(t0);
        }
        ASSERT_GT(SlotQueueLoad(slot).texts, 0);
    }
    uint32_t t0 = 0;
};

TEST_F(PacedDelivery, EveryClientGetsEachBroadcastOnceInOrderAPauseApart) {
    for (const char* text : {"a", "b", "c"}) BroadcastTcp(match, Chat(text).c_str());
    const std::string list = "U#8#";
    SendToSlot(match, 3, list.c_str(), static_cast<int>(list.size()) + 1);  // waits its turn too
    const struct {
        int at;  // ms after the texts were queued
        std::string everyone, slot3;
    } steps[] = {
        {0, Chat("a") + '\0', Chat("a") + '\0'},
        {BROADCAST_PAUSE_MS - 1, "", ""},
        {BROADCAST_PAUSE_MS, Chat("b") + '\0', Chat("b") + '\0'},
        {2 * BROADCAST_PAUSE_MS - 1, "", ""},
        {2 * BROADCAST_PAUSE_MS, Chat("c") + '\0', Chat("c") + '\0'},
        {3 * BROADCAST_PAUSE_MS - 1, "", ""},
        {3 * BROADCAST_PAUSE_MS, "", list + '\0'},
        {PACING_BACKLOG_MS + 100, "", ""},
    };
    for (const auto& step : steps) {
        DeliverPass(t0 + step.at);
        for (int slot = 0; slot < MAX_PLAYERS; ++slot)
            EXPECT_EQ(Arrived(slot), slot == 3 ? step.slot3 : step.everyone)
                << "at " << step.at << " slot " << slot;
    }
}

// A battle removes more units in one tick than the pacing can carry: the
// tick's world update takes every text held by the pause along, in order,
// in one pass; so does a backlog older than PACING_BACKLOG_MS.
TEST_F(PacedDelivery, BroadcastsBeyondThePacingLeaveWithTheUpdateOrTheBacklog) {
    for (int slot = 0; slot < 4; ++slot) match.seats[slot].udpEnabled = 1;
    std::string removals;
    for (int unit = 0; unit < 100; ++unit) {
        const std::string text = "100#" + std::to_string(unit) + "#0#0#";
        BroadcastTcp(match, text.c_str());
        removals += text + '\0';
    }
    SendWorldUpdate(match, "M#-1#H#-1#");
    DeliverPass(t0);
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        const std::string update = "M#-1#H#-1#R#" + std::to_string(slot) + "#9999#" + '\0';
        if (slot < 4) {
            EXPECT_EQ(peers[slot].ReadFor(50), removals) << slot;
            EXPECT_EQ(udp[slot].Next(), update) << slot;
        } else {
            EXPECT_EQ(peers[slot].ReadFor(50), removals + update) << slot;
        }
    }

    // Broadcasts with no update behind them are paced again, until they
    // have waited PACING_BACKLOG_MS; then what waits leaves together.
    for (const char* text : {"w", "x", "y", "z"}) BroadcastTcp(match, Chat(text).c_str());
    const uint32_t t1 = DeliveryNowMs();  // the pause after the removals is over
    DeliverPass(t1);
    EXPECT_EQ(Arrived(6), Chat("w") + '\0');
    DeliverPass(t1 + 220);
    EXPECT_EQ(Arrived(6), Chat("x") + '\0');
    DeliverPass(t1 + PACING_BACKLOG_MS + 5);  // within the pause after x
    EXPECT_EQ(Arrived(6), Chat("y") + '\0' + Chat("z") + '\0');
}

TEST_F(PacedDelivery, DatagramLeavesOnlyAfterTheTcpTextsQueuedBeforeIt) {
    match.seats[0].udpEnabled = 1;
    FillConnection(0);
    const QueueLoad held = SlotQueueLoad(0);
    SendWorldUpdate(match, "M#-1#H#-1#");
    DeliverPass(t0);
    EXPECT_FALSE(udp[0].Next(50)) << "the update overtook " << held.texts << " texts";
    EXPECT_EQ(Arrived(1), "M#-1#H#-1#R#1#9999#\0"s);  // the others are not held up

    // The client reads again: everything arrives, whole and in order, and
    // then the update.
    std::string got;
    for (int i = 0; i < 100000 && SlotQueueLoad(0).texts > 0; ++i) {
        got += peers[0].ReadFor(0);
        DeliverPass(t0);
    }
    got += peers[0].ReadFor(20);
    const std::vector<std::string> texts = Texts(got);
    EXPECT_EQ(got.size(), texts.size() * 1001);
    for (const std::string& text : texts) ASSERT_EQ(text, std::string(1000, 'x'));
    EXPECT_EQ(udp[0].Next(), "M#-1#H#-1#R#0#9999#\0"s);
}

TEST_F(PacedDelivery, ReleasedSlotKeepsNothingForItsNextClient) {
    FillConnection(1);
    BroadcastTcp(match, Chat("for the old one").c_str());
    loopback::Peer old = std::move(peers[1]);
    DropClient(match, 1);
    EXPECT_EQ(SlotQueueLoad(1).texts, 0);
    CloseRetiredSockets(match);
    AddClient(1, "New");
    DeliverPass(t0 + 1000);
    EXPECT_EQ(Arrived(1), "");
    BroadcastTcp(match, Chat("new").c_str());
    DeliverPass(t0 + 2000);
    EXPECT_EQ(Arrived(1), Chat("new") + '\0');
    EXPECT_TRUE(old.Closed());
}

// Reads one client's texts on a thread of its own until stopped.
class Reader {
public:
    explicit Reader(loopback::Peer& peer)
        : thread_([this, &peer] {
              while (!stop_) {
                  const std::string got = peer.ReadFor(5);
                  std::lock_guard<std::mutex> lock(mutex_);
                  bytes_ += got;
              }
          }) {}
    ~Reader() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::string bytes() {
        std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }
    // Waits until at least `texts` texts are in, at most 10 s.
    void WaitForTexts(size_t texts) {
        for (int ms = 0; ms < 10000 && Texts(bytes()).size() < texts; ms += 5) SleepMs(5);
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string bytes_;
    std::thread thread_;
};

// With the delivery thread: one client stops reading, the other seven read.
class QueueCap : public NetFixture {};

TEST_F(QueueCap, ClientThatDoesNotReadIsDroppedAtItsCapAndNobodyElseNotices) {
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) AddClient(slot, ("P" + std::to_string(slot)).c_str());
    std::vector<std::unique_ptr<Reader>> readers;
    for (int slot = 0; slot < 7; ++slot) readers.push_back(std::make_unique<Reader>(peers[slot]));
    std::string update = "M#100#";
    for (int i = 0; i < 100; ++i) update += std::to_string(i) + "#10#11#";
    update += "H#-1#";

    int updates = 0;
    testing::internal::CaptureStdout();
    while (match.seats[7].state >= SLOT_USED && updates < 100000) {
        SendWorldUpdate(match, update.c_str());
        ++updates;
        const QueueLoad load = SlotQueueLoad(7);
        EXPECT_LE(load.texts, QUEUE_TEXTS);
        EXPECT_LE(load.bytes, QUEUE_BYTES);
        DropOverflowedClients(match);  // what the network thread does every cycle
        // Ticks come far apart next to this loop: the readers keep up.
        for (int slot = 0; slot < 7; ++slot)
            while (SlotQueueLoad(slot).texts > 0) SleepMs(1);
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.rfind("Client P7 dropped clients:7\nclient disconnected: slot 7 address 127.0.0.1:", 0), 0u)
        << log;
    EXPECT_NE(log.find(" name P7 cause queue full\n"), std::string::npos) << log;
    EXPECT_EQ(match.clientCount, 7);
    EXPECT_GT(updates, QUEUE_BYTES / static_cast<int>(update.size()));
    CloseRetiredSockets(match);
    EXPECT_TRUE(peers[7].Closed());

    ASSERT_TRUE(WaitForDelivery(10000));
    for (int slot = 0; slot < 7; ++slot) {
        readers[slot]->WaitForTexts(static_cast<size_t>(updates));
        readers[slot]->Stop();
        const std::vector<std::string> texts = Texts(readers[slot]->bytes());
        ASSERT_EQ(static_cast<int>(texts.size()), updates) << slot;
        EXPECT_EQ(texts.back(), update + "R#" + std::to_string(slot) + "#9999#") << slot;
    }
}

// Texts queued at any moment, also while the delivery thread is busy with
// a pass, wake it: none is left behind in a queue.
TEST_F(QueueCap, TextsQueuedWhileTheThreadWorksAreAllSent) {
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) AddClient(slot, "P");
    std::vector<std::unique_ptr<Reader>> readers;
    for (auto& peer : peers) readers.push_back(std::make_unique<Reader>(peer));
    constexpr int kPerThread = 1000;
    auto queue = [&](int first) {
        std::mt19937 rng(first);
        for (int i = 0; i < kPerThread; ++i) {
            const std::string text = "U#" + std::to_string(first + i) + "#";
            SendToSlot(match, (first + i) % MAX_PLAYERS, text.c_str(), static_cast<int>(text.size()) + 1);
            for (int spin = static_cast<int>(rng() % 20000); spin > 0; --spin)
                std::atomic_signal_fence(std::memory_order_seq_cst);
        }
    };
    std::thread a(queue, 0), b(queue, kPerThread);
    a.join();
    b.join();
    EXPECT_TRUE(WaitForDelivery(5000));
    size_t texts = 0;
    for (auto& reader : readers) {
        reader->WaitForTexts(2 * kPerThread / MAX_PLAYERS);
        reader->Stop();
        texts += Texts(reader->bytes()).size();
    }
    EXPECT_EQ(texts, 2u * kPerThread);
}

// A battle of 100 removals through the real tick, ten per tick, with a
// fight that reports a hit every tick. Every client gets all 100 messages
// 100 and every tick's update; a TCP client gets each tick's update right
// after that tick's removals.
class DeliveredBattle : public NetFixture {};

TEST_F(DeliveredBattle, EveryClientGetsEveryRemovalAndEveryUpdateInTickOrder) {
    SetMapSize(match, 32, 32);
    DefineUnitType(match, 5, 100, 1000000, 1, 1, 100, 3, 0);  // the two that fight all along
    DefineUnitType(match, 6, 100, 10, 1, 1, 100, 1, 0);       // the ones that die
    PlaceUnit(match, 0, {1, 1}, 5, 0).attackTarget = 1;
    PlaceUnit(match, 1, {2, 1}, 5, 1);
    constexpr int kTicks = 10, kPerTick = 10;
    for (int i = 0; i < kTicks * kPerTick; ++i) {
        Unit& u = PlaceUnit(match, 2 + i, {4 + i % 25, 5 + i / 25}, 6, 2 + i % 6);
        u.hitPoints = 0;
        u.nextActionTime = 1000 + 100 * static_cast<uint32_t>(i / kPerTick);
    }
    match.gameState = GAME_RUNNING;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) AddClient(slot, "P");
    for (int slot = 0; slot < 4; ++slot) match.seats[slot].udpEnabled = 1;
    std::vector<std::unique_ptr<Reader>> readers;
    for (auto& peer : peers) readers.push_back(std::make_unique<Reader>(peer));

    auto state = std::make_unique<TickState>();
    for (int tick = 0; tick < kTicks; ++tick) {
        RunTick(match, 1000 + 100 * tick, *state);
        ASSERT_EQ(state->killedCount, kPerTick) << tick;
        ASSERT_TRUE(state->updateSent) << tick;
    }
    ASSERT_TRUE(WaitForDelivery(10000));
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        readers[slot]->WaitForTexts(kTicks * kPerTick + (slot < 4 ? 0 : kTicks));
        readers[slot]->Stop();
        int removals = 0, updates = 0;
        for (const std::string& text : Texts(readers[slot]->bytes())) {
            if (text.rfind("100#", 0) == 0) {
                EXPECT_EQ(text, "100#" + std::to_string(2 + removals) + "#0#0#") << slot;
                ++removals;
            } else {
                ASSERT_EQ(text.rfind("M#", 0), 0u) << text;
                ++updates;
                EXPECT_EQ(removals, updates * kPerTick) << "slot " << slot << " update " << updates;
            }
        }
        EXPECT_EQ(removals, kTicks * kPerTick) << slot;
        while (slot < 4 && udp[slot].Next(20)) ++updates;
        EXPECT_EQ(updates, kTicks) << slot;
    }
}
}  // namespace
