// The real tick against the plain oracle on many random worlds: armies of
// several owners, harvesters and fighters, resource fields, walls, routes,
// targets, hit points near death, a clock that moves between ticks, and
// between ticks the changes other threads make (orders, routes, new units,
// resets, a map replaced by one of another size). After every tick every
// unit field, every map cell's occupant and visibleTo, the resources and the
// update text must be the same.

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rules/units.h"
#include "sim/sim_world.h"
#include "sim/tick.h"
#include "sim/tick_oracle.h"
#include "sim/visibility_internal.h"
#include "support/world_fixture.h"

namespace {

#ifdef RTS_SANITIZED
constexpr int WORLDS = 60;
constexpr int LARGE_SIDE = 60, LARGE_UNITS = 120;
#else
constexpr int WORLDS = 400;
constexpr int LARGE_SIDE = 160, LARGE_UNITS = 400;
#endif

// Everything a tick may read or change.
struct WorldCopy {
    int sizeX = 0, sizeY = 0, maxIndex = 0, gameState = 0;
    int resources[MAX_PLAYERS] = {};
    std::vector<Unit> records;        // 0..maxIndex
    std::vector<MapCell> mapCells;    // x-major over the map
    std::vector<uint8_t> visibility;  // x-major over the map, a bit per player
};

void Save(Match& match, WorldCopy& w) {
    w.sizeX = match.mapSizeX;
    w.sizeY = match.mapSizeY;
    w.maxIndex = match.maxUnitIndex;
    w.gameState = match.gameState;
    for (int p = 0; p < MAX_PLAYERS; ++p) w.resources[p] = match.seats[p].resources;
    w.records.assign(match.units, match.units + w.maxIndex + 1);
    w.mapCells.clear();
    w.visibility.clear();
    for (int x = 0; x < w.sizeX; ++x) {
        w.mapCells.insert(w.mapCells.end(), match.cells[x], match.cells[x] + w.sizeY);
        w.visibility.insert(w.visibility.end(), match.visibleBits[x], match.visibleBits[x] + w.sizeY);
    }
}

void Restore(Match& match, const WorldCopy& w) {
    match.mapSizeX = w.sizeX;
    match.mapSizeY = w.sizeY;
    match.maxUnitIndex = w.maxIndex;
    match.gameState = w.gameState;
    for (int p = 0; p < MAX_PLAYERS; ++p) match.seats[p].resources = w.resources[p];
    for (int i = 0; i <= w.maxIndex; ++i) match.units[i] = w.records[i];
    for (int x = 0; x < w.sizeX; ++x)
        for (int y = 0; y < w.sizeY; ++y) {
            const size_t at = static_cast<size_t>(x) * w.sizeY + y;
            match.cells[x][y] = w.mapCells[at];
            match.visibleBits[x][y] = w.visibility[at];
        }
}

// The first field in which two records differ, or "".
std::string UnitDifference(const Unit& a, const Unit& b) {
// clang-format off
#define RTS_SAME(field) \
    if (a.field != b.field) return #field;
    RTS_SAME(unitType) RTS_SAME(owner) RTS_SAME(posX) RTS_SAME(posY) RTS_SAME(hitPoints)
    RTS_SAME(attackTarget) RTS_SAME(moveState) RTS_SAME(pathStep) RTS_SAME(targetX) RTS_SAME(targetY)
    RTS_SAME(pathGoalX) RTS_SAME(pathGoalY) RTS_SAME(blockRetries) RTS_SAME(unitId)
    RTS_SAME(nextActionTime) RTS_SAME(nextAttackTime) RTS_SAME(actionInterval) RTS_SAME(attackDamage)
    RTS_SAME(attackRange) RTS_SAME(attackCooldown) RTS_SAME(sightRange) RTS_SAME(harvester)
#undef RTS_SAME
        // clang-format on
        for (int s = 0; s < MAX_PATH; ++s) if (!(a.path[s] == b.path[s])) return "path";
    return "";
}

// Differences between the oracle's world and the current one.
std::string WorldDifference(Match& match, const WorldCopy& want) {
    std::ostringstream out;
    if (match.maxUnitIndex != want.maxIndex) out << " maxUnitIndex;";
    for (int p = 0; p < MAX_PLAYERS; ++p)
        if (match.seats[p].resources != want.resources[p]) out << " resources[" << p << "];";
    for (int i = 0; i <= want.maxIndex; ++i) {
        const std::string field = UnitDifference(match.units[i], want.records[i]);
        if (!field.empty()) out << " unit " << i << " " << field << ";";
    }
    for (int x = 0; x < want.sizeX; ++x)
        for (int y = 0; y < want.sizeY; ++y) {
            const MapCell& a = match.cells[x][y];
            const size_t at = static_cast<size_t>(x) * want.sizeY + y;
            const MapCell& b = want.mapCells[at];
            if (a.occupant != b.occupant) out << " occupant " << x << "," << y << ";";
            if (match.visibleBits[x][y] != want.visibility[at]) out << " visibleTo " << x << "," << y << ";";
        }
    return out.str();
}

enum TypeNumber {
    FIGHTER = 1,
    HARVESTER,
    ARCHER,
    SLOW,
    BLIND,
    WATCHER,
    EAGLE,
    GREEDY,
    BRUTE,
    TYPE_COUNT = BRUTE
};

void DefineTypes(Match& match) {
    //             type  interval hp dmg reach cool sight harvester
    DefineUnitType(match, FIGHTER, 100, 10, 3, 1, 150, 3, 0);
    DefineUnitType(match, HARVESTER, 100, 5, 0, 0, 250, 2, 1);
    DefineUnitType(match, ARCHER, 200, 6, 2, 2, 0, 4, 0);
    DefineUnitType(match, SLOW, 150, 8, 4, 3, 100, 1, 0);
    DefineUnitType(match, BLIND, 100, 7, 1, 1, 50, -1, 0);
    DefineUnitType(match, WATCHER, 100, 9, 0, 0, 0, 0, 0);
    DefineUnitType(match, EAGLE, 250, 6, 2, 1, 300, 12, 0);  // sight across buckets
    DefineUnitType(match, GREEDY, 100, 3, 0, 0, -20, 1, 1);  // negative cooldown: gathers at every pass
    DefineUnitType(match, BRUTE, 100, 12, 3, 1, 50, 3, 0);
}

class Generator {
public:
    Generator(Match& match, uint32_t seed) : match(match), rng_(seed) {}
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool Chance(int percent) { return Int(0, 99) < percent; }
    template <typename T, size_t N>
    T Pick(const T (&values)[N]) {
        return values[Int(0, N - 1)];
    }

    // A new map of walls, resource fields (some blocked) and odd walkable
    // values, with no occupants. Like a map load it leaves visibleTo as it
    // was, unless `scramble` asks for noise there (a tick must clear it).
    void Map(int sizeX, int sizeY, bool scramble) {
        match.mapSizeX = sizeX;
        match.mapSizeY = sizeY;
        for (int x = 0; x < sizeX; ++x)
            for (int y = 0; y < sizeY; ++y) {
                const int roll = Int(0, 99);
                if (roll < 12)
                    SetCell(match, x, y, 0);
                else if (roll < 18)
                    SetCell(match, x, y, 1, 4);
                else if (roll < 20)
                    SetCell(match, x, y, 0, 4);
                else if (roll < 22)
                    SetCell(match, x, y, Pick({2, -1, 7}));
                else if (roll < 24)
                    SetCell(match, x, y, 1, 3);
                else
                    SetCell(match, x, y, 1);
                match.cells[x][y].occupant = NO_UNIT;
                if (scramble) match.visibleBits[x][y] = static_cast<uint8_t>(Int(0, 255));
            }
        if (scramble) InvalidateVisibility(match);  // written here, so the tick starts from scratch
    }

    bool FreeCell(int& x, int& y) {
        for (int tries = 0; tries < 50; ++tries) {
            x = Int(0, match.mapSizeX - 1);
            y = Int(0, match.mapSizeY - 1);
            if (match.cells[x][y].occupant == NO_UNIT && match.cells[x][y].walkable != 0) return true;
        }
        return false;
    }

    // A route of neighbouring cells from the unit's cell (a few end off the
    // map or start with a far waypoint), stored goal first.
    void Route(Unit& u) {
        const int length = Int(1, 8);
        int x = u.posX, y = u.posY;
        if (Chance(5)) {  // first stored waypoint several cells away
            x += Int(-5, 5);
            y += Int(-5, 5);
        }
        CellPos walk[8];
        for (int s = 0; s < length; ++s) {
            x += Int(-1, 1);
            y += Int(-1, 1);
            walk[s] = CellPos{x, y};
        }
        for (int s = 0; s < length; ++s) u.path[length - 1 - s] = walk[s];
        u.pathStep = length - 1;
        u.targetX = walk[length - 1].x;
        u.targetY = walk[length - 1].y;
        u.moveState = MOVE_MOVING;
        if (Chance(4)) u.pathStep = Pick({-1, -3, MAX_PATH});
    }

    uint32_t Time(uint32_t now) {
        switch (Int(0, 5)) {
            case 0: return now;
            case 1: return now - 1;
            case 2: return now + 1;
            case 3: return now + Int(0, 400);
            case 4: return now - Int(0, 400);
            default: return Chance(50) ? 0 : now + 100;
        }
    }

    int Owner(const int* owners, int ownerCount) {
        if (Chance(2)) return Pick({8, 9999, -1});  // not a player slot
        return owners[Int(0, ownerCount - 1)];
    }

    void Units(int records, uint32_t now, const int* owners, int ownerCount) {
        for (int i = 0; i < records; ++i) {
            int x, y;
            const int kind = Int(0, 99);
            if (kind < 5 || !FreeCell(x, y)) {  // never used
                match.units[i] = Unit{};
                match.units[i].owner = NEVER_USED_OWNER;
                if (match.maxUnitIndex < i) match.maxUnitIndex = i;
                continue;
            }
            const int type = Chance(30) ? HARVESTER : Int(1, TYPE_COUNT);
            Unit& u = PlaceUnit(match, i, {x, y}, type, Owner(owners, ownerCount));
            if (kind < 13) {  // removed earlier: keeps its fields, is no occupant
                u.unitType = 0;
                match.cells[x][y].occupant = NO_UNIT;
            }
            Vary(u, records, now);
        }
    }

    void Vary(Unit& u, int records, uint32_t now) {
        u.hitPoints = Chance(60) ? Int(-2, 3) : u.hitPoints.get();
        u.nextActionTime = Time(now);
        u.nextAttackTime = Time(now);
        u.blockRetries = Chance(60) ? Int(0, 3) : 20;
        const int roll = Int(0, 99);
        if (roll < 45)
            u.attackTarget = -1;
        else if (roll < 97)
            u.attackTarget = Int(0, records - 1);
        else
            u.attackTarget = Pick({5000, 7000, -5});
        if (Chance(55))
            Route(u);
        else
            u.moveState = Int(0, 3);
    }

private:
    Match& match;
    std::mt19937 rng_;
};

class TickDifferential : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        FreeAllSlots(match);
        DefineTypes(match);
    }

    // Changes that other threads make between ticks, the same for both ticks.
    void ChangeBetweenTicks(Generator& g, uint32_t now) {
        const int last = match.maxUnitIndex;
        if (g.Chance(30)) {  // an order or a cleared target
            const int i = g.Int(0, last);
            match.units[i].attackTarget = g.Chance(50) ? -1 : g.Int(0, last);
        }
        if (g.Chance(30)) {  // the path service stores a route
            const int i = g.Int(0, last);
            if (match.units[i].unitType != 0) g.Route(match.units[i]);
        }
        if (g.Chance(15)) {  // a new unit
            int x, y;
            if (g.FreeCell(x, y)) CreateUnit(match, CellPos{x, y}, g.Int(1, TYPE_COUNT), g.Int(0, 3));
        }
        if (g.Chance(2)) {  // a reset, then the next match's units
            match.ResetWorld();
            for (int n = g.Int(0, 4); n > 0; --n) {
                int x, y;
                if (g.FreeCell(x, y)) CreateUnit(match, CellPos{x, y}, g.Int(1, TYPE_COUNT), g.Int(0, 3));
            }
        }
        if (g.Chance(2)) {  // another map: occupants set again for the units on it
            g.Map(g.Int(3, 30), g.Int(3, 20), false);
            for (int i = 0; i <= match.maxUnitIndex; ++i)
                if (match.units[i].unitType != 0 && match.OnMap(match.units[i].posX, match.units[i].posY))
                    match.cells[match.units[i].posX][match.units[i].posY].occupant = i;
        }
        if (g.Chance(10)) match.gameState = g.Int(0, 2);
        (void)now;
    }
};

TEST_F(TickDifferential, RealTickMatchesOracleOnRandomWorlds) {
    int ticksRun = 0, moves = 0, hits = 0, kills = 0, harvestTicks = 0;
    for (int world = 0; world < WORLDS; ++world) {
        const uint32_t seed = 1000 + world;
        Generator g(match, seed);
        ClearUnitRecords(match);
        const bool large = g.Chance(25);
        g.Map(large ? g.Int(30, LARGE_SIDE) : g.Int(3, 24),
              large ? g.Int(30, LARGE_SIDE * 3 / 4) : g.Int(3, 16), true);
        uint32_t now = g.Chance(10) ? 0xFFFFFF00u + g.Int(0, 200) : 1000u + g.Int(0, 100000);
        const int owners[4] = {g.Int(0, 1), g.Int(2, 3), g.Int(4, 5), g.Int(6, 7)};
        g.Units(large ? g.Int(40, LARGE_UNITS) : g.Int(2, 24), now, owners, g.Int(2, 4));
        match.gameState = g.Int(0, 2);
        match.clientCount = g.Int(0, 2);
        for (int p = 0; p < MAX_PLAYERS; ++p) match.seats[p].resources = g.Int(0, 2000);

        OracleTickState oracle;
        TickState real;
        oracle.keepAliveTicks = real.keepAliveTicks = g.Int(0, 19);
        oracle.reminderTicks = real.reminderTicks = g.Chance(30) ? g.Int(590, 599) : g.Int(0, 599);
        const int ticks = g.Int(5, 15);
        WorldCopy before, oracleWorld;
        for (int t = 0; t < ticks; ++t) {
            Save(match, before);
            const int resourcesBefore = match.seats[owners[0]].resources;
            RunOracleTick(match, now, oracle);
            Save(match, oracleWorld);
            Restore(match, before);
            RunTick(match, now, real);
            std::string diff = WorldDifference(match, oracleWorld);
            if (std::string(real.updateBuffer.text) != oracle.updateBuffer)
                diff +=
                    " update " + std::string(real.updateBuffer.text) + " want " + oracle.updateBuffer + ";";
            if (real.updateSent != oracle.updateSent) diff += " updateSent;";
            if (real.reminderSent != oracle.reminderSent) diff += " reminderSent;";
            if (real.keepAliveTicks != oracle.keepAliveTicks || real.reminderTicks != oracle.reminderTicks)
                diff += " counters;";
            if (std::vector<int>(real.killed, real.killed + real.killedCount) !=
                std::vector<int>(oracle.killed, oracle.killed + oracle.killedCount))
                diff += " killed;";
            ASSERT_EQ(diff, "") << "world " << world << " (seed " << seed << ") tick " << t << " at " << now;
            ++ticksRun;
            moves += real.moveCount;
            hits += real.hitCount;
            kills += real.killedCount;
            harvestTicks += match.seats[owners[0]].resources != resourcesBefore;
            now += g.Chance(80) ? 100 : g.Int(0, 250);
            ChangeBetweenTicks(g, now);
        }
    }
    // The worlds must exercise what they are meant to.
    EXPECT_GT(moves, ticksRun / 2);
    EXPECT_GT(hits, ticksRun / 4);
    EXPECT_GT(kills, ticksRun / 10);
    EXPECT_GT(harvestTicks, ticksRun / 20);
}

}  // namespace
