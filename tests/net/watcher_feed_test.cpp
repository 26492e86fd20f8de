// The spectators' feed keeps the world as its released texts show it: after
// every tick of a battle it is the match's own snapshot, and a delayed feed
// shows nothing of what is not yet due.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>

#include "net/watcher_feed.h"
#include "net/watcher_listener.h"
#include "sim/tick.h"
#include "support/place_unit.h"
#include "support/world_fixture.h"
#include "world/clock.h"
#include "world/match_snapshot.h"

namespace {

constexpr int FIGHTER = 3;
constexpr int HARVESTER = 2;

using Row = std::tuple<int, int, int, int, int>;  // owner, type, x, y, hit points

std::map<int, Row> FeedUnits(SpectatorFeed& feed) {
    auto world = std::make_unique<FeedWorld>();
    feed.CopyWorld(*world);
    std::map<int, Row> rows;
    for (int i = 0; i < MAX_UNITS; ++i) {
        const FeedUnit& u = world->units[i];
        if (u.type != 0) rows[i] = {u.owner, u.type, u.cell.x, u.cell.y, u.hitPoints};
    }
    return rows;
}

std::map<int, Row> MatchUnits(Match& match) {
    auto snapshot = std::make_unique<MatchSnapshot>();
    TakeSnapshot(match, *snapshot);
    std::map<int, Row> rows;
    for (int i = 0; i < snapshot->unitCount; ++i) {
        const UnitView& u = snapshot->units[i];
        rows[u.index] = {u.owner, u.type, u.cell.x, u.cell.y, u.hitPoints};
    }
    return rows;
}

class SpectatorFeedTest : public WorldFixture {
protected:
    // A battle of two players' fighters and a harvester, each unit
    // announced as a build is.
    void Build() {
        SetMapSize(match, 28, 20);
        DefineUnitType(match, HARVESTER, 100, 5, 0, 0, 250, 2, 1);
        DefineUnitType(match, FIGHTER, 100, 30, 4, 1, 100, 3, 0);
        match.cells[2][2].cellKind = 4;
        Place(0, {3, 2}, HARVESTER, 0);
        for (int i = 0; i < 4; ++i) {
            Place(1 + 2 * i, {8 + i, 10}, FIGHTER, 0);
            Place(2 + 2 * i, {8 + i, 11}, FIGHTER, 1);
        }
        match.gameState = GAME_RUNNING;
        match.SetAllResources(1000);
        match.seats[0].state = SLOT_USED;
        match.seats[1].state = SLOT_USED;
    }
    void Place(int index, CellPos cell, int type, int owner) {
        PlaceUnit(match, index, cell, type, owner);
        match.events.UnitCreated(cell, index, owner, type);
    }
    void Tick(int t) {
        const uint32_t now = 1000 + 100 * static_cast<uint32_t>(t);
        SetTestClock(now);
        RunTick(match, now, *state);
    }
    std::unique_ptr<TickState> state = std::make_unique<TickState>();
};

TEST_F(SpectatorFeedTest, AfterEveryTickOfABattleItsWorldIsTheMatchsSnapshot) {
    SpectatorFeed feed(match, 0);
    SpectatorListener listener(match, feed);
    ASSERT_TRUE(match.events.Attach(&listener));
    Build();
    int removed = 0;
    for (int t = 0; t < 80; ++t) {
        const size_t before = MatchUnits(match).size();
        Tick(t);
        removed += static_cast<int>(before - MatchUnits(match).size());
        ASSERT_EQ(FeedUnits(feed), MatchUnits(match)) << "tick " << t;
    }
    EXPECT_GT(removed, 0) << "no unit died: the battle shows nothing";
    match.ResetWorld();
    EXPECT_TRUE(FeedUnits(feed).empty());
    EXPECT_EQ(feed.dropped(), 0u);
}

TEST_F(SpectatorFeedTest, ADelayedFeedShowsOnlyWhatIsDueAndKeepsItsOrderAcrossTheRing) {
    constexpr uint32_t DELAY_MS = 30000;
    SpectatorFeed feed(match, DELAY_MS);
    SpectatorListener listener(match, feed);
    ASSERT_TRUE(match.events.Attach(&listener));
    Build();
    const auto placed = MatchUnits(match);
    EXPECT_TRUE(FeedUnits(feed).empty()) << "nothing is due yet";
    EXPECT_GT(feed.ReleaseDue(FeedNowMs()), static_cast<int>(DELAY_MS) - 1000);
    EXPECT_EQ(feed.ReleaseDue(FeedNowMs() + DELAY_MS + 1000), -1);
    EXPECT_EQ(FeedUnits(feed), placed);

    // Long updates, again and again, past the end of the ring: each round's
    // last move is the one that stays.
    char update[TEXT_CAPACITY];
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < SpectatorFeed::BYTE_CAPACITY / 900; ++i) {
            std::snprintf(update, sizeof update, "M#1#0#%d#%d#H#-1#%0800d", i % 20, round, 0);
            listener.WorldUpdate(update);
        }
        feed.ReleaseDue(FeedNowMs() + DELAY_MS + 1000);
        const Row harvester = FeedUnits(feed).at(0);
        EXPECT_EQ(std::get<2>(harvester), (SpectatorFeed::BYTE_CAPACITY / 900 - 1) % 20);
        EXPECT_EQ(std::get<3>(harvester), round);
    }
    EXPECT_EQ(feed.dropped(), 0u);
}

}  // namespace
