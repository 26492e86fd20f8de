// The fan-out budget per slot: its arithmetic, and the network cycle that
// stops reading a sender out of tokens. A flood is handled completely and
// in order, but only as fast as the budget admits; a player's own pace is
// never held back. Time is the test clock; everything is counted.

#include "net/fan_out_budget.h"

#include <gtest/gtest.h>

#include <string>

#include "net/protocol.h"
#include "network_fixture.h"
#include "world/clock.h"

namespace {
using namespace std::string_literals;

TEST(FanOutBudget, RefillsAtItsRateUpToAFullBucketAndAcrossTheClockWrap) {
    for (const uint32_t start : {1000u, 0xFFFFFFFFu - 300u}) {
        FanOutBudget budget{};
        FillFanOutBudget(budget, start);
        for (int i = 0; i < FAN_OUT_BURST + 5; ++i) ChargeFanOut(budget);
        EXPECT_EQ(budget.tokens, -5) << start;
        EXPECT_FALSE(MayRead(budget));
        EXPECT_EQ(UntilReadable(budget, start), 6 * FAN_OUT_REFILL_MS) << start;

        const uint32_t justBefore = start + 6 * FAN_OUT_REFILL_MS - 1;
        RefillFanOutBudget(budget, justBefore);
        EXPECT_EQ(budget.tokens, 0) << start;  // five earned, the sixth not yet
        EXPECT_EQ(UntilReadable(budget, justBefore), 1u) << start;
        RefillFanOutBudget(budget, justBefore + 1);
        EXPECT_EQ(budget.tokens, 1) << start;
        EXPECT_TRUE(MayRead(budget));

        // A long quiet while fills the bucket, no more; a full bucket saves nothing.
        RefillFanOutBudget(budget, start + 1000 * FAN_OUT_REFILL_MS);
        EXPECT_EQ(budget.tokens, FAN_OUT_BURST) << start;
        RefillFanOutBudget(budget, start + 2000 * FAN_OUT_REFILL_MS);
        ChargeFanOut(budget);
        RefillFanOutBudget(budget, start + 2000 * FAN_OUT_REFILL_MS + FAN_OUT_REFILL_MS - 1);
        EXPECT_EQ(budget.tokens, FAN_OUT_BURST - 1) << start;
    }
}

class FanOutCycleTest : public NetworkFixture {
protected:
    void SetUp() override {
        NetworkFixture::SetUp();
        SetTestClock(now);
    }
    std::string Hello(const char* name, int slot) {
        return "1000#" + std::to_string(udp[slot].port()) + "#x#" + name + '\0';
    }
    loopback::Peer Join(const char* name, int slot) {
        loopback::Peer peer = loopback::Peer::Connect(port);
        EXPECT_TRUE(peer.Send(Hello(name, slot)));
        EXPECT_TRUE(CycleUntil([&] { return match.seats[slot].state >= SLOT_USED; }));
        EXPECT_TRUE(peer.Next().has_value());  // the welcome
        return peer;
    }
    void Advance(uint32_t ms) {
        now += ms;
        SetTestClock(now);
    }
    // Reads what has arrived until nothing more comes for a while.
    static std::vector<std::string> Drain(loopback::Peer& peer) {
        std::vector<std::string> got;
        while (auto text = peer.Next(20)) got.push_back(*text);
        return got;
    }

    uint32_t now = 5000;
};

// One chat of eight bytes with the NUL: 128 of them fill one receive.
std::string Chat(int i) { return "1#0#0#"s + static_cast<char>('a' + i % 26) + '\0'; }
constexpr int CHATS_PER_RECEIVE = MSG_BUFFER_SIZE / 8;

TEST_F(FanOutCycleTest, FloodIsHandledCompletelyInOrderButOnlyAsFastAsTheBudgetAdmits) {
    loopback::Peer flooder = Join("F", 0);
    loopback::Peer reader = Join("R", 1);
    constexpr int RECEIVES = 3;
    std::string flood;
    for (int i = 0; i < RECEIVES * CHATS_PER_RECEIVE; ++i) flood += Chat(i);
    ASSERT_TRUE(flooder.Send(flood + "80#0\0"s));  // a user-list request behind the flood

    std::vector<std::string> seen;
    int earned = 0;  // tokens given back since the flood began
    for (int receive = 1; receive <= RECEIVES; ++receive) {
        // This receive is handled whole, although it exceeds what is left.
        ASSERT_TRUE(CycleUntil(
            [&] {
                for (auto& text : Drain(reader)) seen.push_back(text);
                return seen.size() >= static_cast<size_t>(receive * CHATS_PER_RECEIVE);
            },
            5000))
            << receive;
        // Then the sender is not read until its debt is paid off.
        Cycles(3);
        for (auto& text : Drain(reader)) seen.push_back(text);
        ASSERT_EQ(seen.size(), static_cast<size_t>(receive * CHATS_PER_RECEIVE)) << receive;
        EXPECT_EQ(state.budgets[0].tokens, FAN_OUT_BURST + earned - receive * CHATS_PER_RECEIVE);
        EXPECT_LE(static_cast<int>(seen.size()), FAN_OUT_BURST + earned + CHATS_PER_RECEIVE);
        EXPECT_EQ(state.served[0], NO_SOCKET);
        EXPECT_NE(state.served[1], NO_SOCKET);  // the reader's own texts are read meanwhile
        const int debt = 1 - state.budgets[0].tokens;
        ASSERT_GT(debt, 0);
        Advance(debt * FAN_OUT_REFILL_MS - 1);
        Cycles(2);
        EXPECT_EQ(state.budgets[0].tokens, 0) << "read one millisecond early, receive " << receive;
        EXPECT_TRUE(Drain(reader).empty()) << receive;
        Advance(1);
        earned += debt;
    }
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], "1#0#0#F#"s + static_cast<char>('a' + i % 26)) << i;
    // The request behind the flood is answered too: nothing was lost.
    ASSERT_TRUE(CycleUntil(
        [&] {
            for (auto& text : Drain(flooder))
                if (text.rfind("U#", 0) == 0) return true;
            return false;
        },
        5000));
}

TEST_F(FanOutCycleTest, APlayersPaceIsNeverHeldBack) {
    loopback::Peer player = Join("P", 0);
    loopback::Peer other = Join("Q", 1);
    // A flurry just short of a full bucket, then chat, ready toggles and
    // user-list requests four times a second, with orders in between that
    // cost nothing.
    std::string flurry;
    for (int i = 0; i < FAN_OUT_BURST - 1; ++i) flurry += Chat(i);
    ASSERT_TRUE(player.Send(flurry));
    int got = 0;
    ASSERT_TRUE(CycleUntil([&] {
        got += static_cast<int>(Drain(player).size());
        return got >= FAN_OUT_BURST - 1;
    }));
    for (int step = 0; step < 40; ++step) {
        Advance(250);
        const std::string text = step % 2 ? "1#0#0#/ready\0"s : Chat(step);
        ASSERT_TRUE(player.Send("M#1#4#4#0\0"s + "A#1#0#5\0"s + text + "80#0\0"s));
        int replies = 0;
        ASSERT_TRUE(CycleUntil([&] {
            replies += static_cast<int>(Drain(player).size());
            return replies >= 2;  // the broadcast and the user list, in this step
        })) << step;
        EXPECT_TRUE(MayRead(state.budgets[0])) << step;
    }
}
}  // namespace
