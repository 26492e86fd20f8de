// Two matches in one process keep apart: ticked in turn, each ends exactly
// as it ends when it is ticked alone, with its own units, updates, balances,
// visibility and events.

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "sim/tick.h"
#include "support/place_unit.h"
#include "support/world_fixture.h"
#include "world/clock.h"

namespace {

constexpr int FIGHTER = 3;
constexpr int HARVESTER = 2;
constexpr int TICKS = 60;

// Counts the units the match says it removed.
class RemovalCounter final : public MatchListener {
public:
    void UnitRemoved(int) override { ++removed; }
    int removed = 0;
};

struct Outcome {
    std::vector<std::string> updates;                             // one per tick, empty when none was sent
    std::vector<std::tuple<int, int, int, int, int, int>> units;  // index, type, owner, x, y, hit points
    std::vector<int> balances;
    std::vector<int32_t> visibleTo;  // every cell's flags for every player
    int removed = 0;

    bool operator==(const Outcome&) const = default;
};

// Two different small battles with a harvester each, on maps of their own.
void Build(Match& match, int variant) {
    EmptyWorld(match);
    SetMapSize(match, 28, 20);
    DefineUnitType(match, HARVESTER, 100, 5, 0, 0, 250, 2, 1);
    DefineUnitType(match, FIGHTER, 100, 30 + 10 * variant, 4 + variant, 1, 100, 3, 0);
    match.cells[2][2].cellKind = 4;  // a resource field beside the harvester
    PlaceUnit(match, 0, {3, 2}, HARVESTER, 0);
    const int fighters = 3 + variant;
    for (int i = 0; i < fighters; ++i) {
        PlaceUnit(match, 1 + 2 * i, {8 + i, 10 + variant}, FIGHTER, 0);
        PlaceUnit(match, 2 + 2 * i, {8 + i, 11 + variant}, FIGHTER, 1 + variant);
    }
    match.gameState = GAME_RUNNING;
    match.SetAllResources(1000);
}

void Record(Match& match, Outcome& out) {
    for (int i = 0; i <= match.maxUnitIndex && i < MAX_UNITS; ++i) {
        const Unit& u = match.units[i];
        if (u.unitType != 0)
            out.units.emplace_back(i, u.unitType.get(), u.owner.get(), u.posX.get(), u.posY.get(),
                                   u.hitPoints.get());
    }
    for (const Seat& seat : match.seats) out.balances.push_back(seat.resources.get());
    for (int x = 0; x < match.mapSizeX; ++x)
        for (int y = 0; y < match.mapSizeY; ++y) out.visibleTo.push_back(match.visibleBits[x][y]);
}

std::string TickOnce(Match& match, TickState& state, int t) {
    const uint32_t now = 1000 + 100 * static_cast<uint32_t>(t);
    SetTestClock(now);
    RunTick(match, now, state);
    return state.updateSent ? state.updateBuffer.text : "";
}

Outcome Alone(int variant) {
    auto match = std::make_unique<Match>();
    RemovalCounter counter;
    match->events.Attach(&counter);
    Build(*match, variant);
    auto state = std::make_unique<TickState>();
    Outcome out;
    for (int t = 0; t < TICKS; ++t) out.updates.push_back(TickOnce(*match, *state, t));
    Record(*match, out);
    out.removed = counter.removed;
    return out;
}

TEST(TwoMatches, TickedInTurnEachEndsAsItEndsAlone) {
    const Outcome aloneA = Alone(0), aloneB = Alone(1);
    ASSERT_GT(aloneA.removed, 0) << "the battle kills no unit: the case shows nothing";
    ASSERT_NE(aloneA, aloneB) << "the two matches must differ";

    auto a = std::make_unique<Match>(), b = std::make_unique<Match>();
    RemovalCounter countA, countB;
    a->events.Attach(&countA);
    b->events.Attach(&countB);
    Build(*a, 0);
    Build(*b, 1);
    auto stateA = std::make_unique<TickState>(), stateB = std::make_unique<TickState>();
    Outcome togetherA, togetherB;
    for (int t = 0; t < TICKS; ++t) {
        togetherA.updates.push_back(TickOnce(*a, *stateA, t));
        togetherB.updates.push_back(TickOnce(*b, *stateB, t));
    }
    Record(*a, togetherA);
    Record(*b, togetherB);
    togetherA.removed = countA.removed;
    togetherB.removed = countB.removed;
    EXPECT_TRUE(togetherA == aloneA);
    EXPECT_TRUE(togetherB == aloneB);
    for (int t = 0; t < TICKS; ++t) {
        EXPECT_EQ(togetherA.updates[t], aloneA.updates[t]) << "match A, tick " << t;
        EXPECT_EQ(togetherB.updates[t], aloneB.updates[t]) << "match B, tick " << t;
    }
}

}  // namespace
