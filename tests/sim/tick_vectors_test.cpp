// The golden tick vectors: small worlds run tick by tick, with the exact
// state expected after every tick. Both the real tick and the plain oracle
// must reproduce all of them. The file is RTS_TICK_VECTORS when set.

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sim_world.h"
#include "sim/tick.h"
#include "sim/tick_oracle.h"
#include "sim/visibility_internal.h"
#include "support/world_fixture.h"

namespace {

// Start state of one unit record. The fields stand in the order of a unit line. live is kept apart
// from type because a dead record still has a type to be filled from, while type 0 stands for a
// slot that was never used.
struct VectorUnit {
    int index, live, type, owner, x, y, hitPoints, target, moveState, targetX, targetY;
    uint32_t nextAction, nextAttack;
    int retries, pathStep;
    std::vector<CellPos> path;
};

// Expected state of one record after a tick. It holds no type, owner or path, so a rec line cannot
// check those.
struct VectorRecord {
    int index, live, x, y, hitPoints, target, moveState, targetX, targetY;
    uint32_t nextAction, nextAttack;
    int retries, pathStep;
};

struct Occupant {
    int x, y, unit;
};

// What the file expects after one tick. A line left out keeps the default here, so a tick without
// a killed line expects an empty list and one without a send line expects no send.
struct VectorTick {
    uint32_t now = 0;
    std::string update;
    int send = 0;
    int keepAlive = 0, reminder = 0;
    std::vector<int> killed;
    int resources[MAX_PLAYERS] = {};
    // Two numbers per player p: vis[2p] counts the cells p sees and vis[2p + 1] adds up 1000 * x +
    // y over them. Seeing just (2,3) and (2,4) gives 2 and 2003 + 2004 = 4007.
    long long vis[2 * MAX_PLAYERS] = {};
    std::vector<Occupant> occupants;
    std::vector<VectorRecord> records;
};

// The world before the first tick, then the ticks to run on it in order. Each tick starts from the
// state the one before it left.
struct VectorCase {
    std::string name;
    int sizeX = 0, sizeY = 0;
    std::vector<std::string> map;  // map[y][x]
    int gameState = 0;
    int resources[MAX_PLAYERS] = {};
    int keepAlive = 0, reminder = 0;
    int maxIndex = 0;
    std::vector<VectorUnit> units;
    std::vector<VectorTick> ticks;
};

struct LegendCell {
    int walkable = 0, cellKind = 0;
};

// The whole parsed file. legend is indexed by the map character as an unsigned byte, and a
// character without a legend line stays 0, 0. error is empty after a good read.
struct VectorFile {
    LegendCell legend[256];
    std::vector<UnitType> types;  // types[0] is type 1
    std::vector<VectorCase> cases;
    std::string error;
};

// A variable that is set but empty counts as not set, so the built-in test data path is used.
std::string VectorPath() {
    const char* path = std::getenv("RTS_TICK_VECTORS");
    return path && *path ? path : RTS_TESTDATA_DIR "/tick/vectors.txt";
}

// Reads the file word by word: the first word of a record picks the branch, which then takes as
// many values as it needs, so line breaks matter just for comments and case lines. Two pointers
// hold the context, the open case and its open tick. The first unknown or unreadable record ends
// the read with error set.
VectorFile ReadVectors(const std::string& path) {
    VectorFile file;
    std::ifstream in(path);
    if (!in) {
        file.error = "cannot open " + path;
        return file;
    }
    std::string word, rest;
    // Both pointers lead into vectors that grow. Adding an element may move the others, so each
    // pointer is set again right after its emplace_back.
    VectorCase* current = nullptr;
    VectorTick* tick = nullptr;
    while (in >> word) {
        if (word[0] == ';') {
            std::getline(in, rest);
        } else if (word == "legend") {
            // Reading a char skips white space, so a blank cannot be a map character.
            char c;
            in >> c;
            in >> file.legend[static_cast<unsigned char>(c)].walkable >>
                file.legend[static_cast<unsigned char>(c)].cellKind;
        } else if (word == "type") {
            int n;
            UnitType t{};
            in >> n >> t.realParam1 >> t.realParam2 >> t.actionInterval >> t.hitPoints >> t.attackDamage >>
                t.attackRange >> t.attackCooldown >> t.sightRange >> t.harvester >> t.cost;
            // Types carry no number once stored; their place in the vector gives it. With one type
            // read, the next must therefore be number 2. Reading goes on after this error, but
            // RunAllCases refuses the file.
            if (n != static_cast<int>(file.types.size()) + 1) file.error = "types out of order";
            file.types.push_back(t);
        } else if (word == "case") {
            file.cases.emplace_back();
            current = &file.cases.back();
            tick = nullptr;
            in >> current->name;
            std::getline(in, rest);
        } else if (!current) {
            // Only comments, legend and type lines may stand outside a case. The same error comes
            // up for a record after an end line, since that closes the case.
            file.error = "record before the first case: " + word;
            return file;
        } else if (word == "size") {
            in >> current->sizeX >> current->sizeY;
            // The rows are made here, all '.', so size has to come before dense, fill, rect and
            // cell, which write into them.
            current->map.assign(current->sizeY, std::string(current->sizeX, '.'));
        } else if (word == "dense") {
            for (int y = 0; y < current->sizeY; ++y) in >> current->map[y];
        } else if (word == "fill") {
            char c;
            in >> c;
            for (auto& row : current->map) row.assign(current->sizeX, c);
        } else if (word == "rect") {
            int x0, y0, x1, y1;
            char c;
            in >> x0 >> y0 >> x1 >> y1 >> c;
            // Both corners belong to the rectangle: 2 3 4 3 sets the three cells (2,3), (3,3) and
            // (4,3).
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) current->map[y][x] = c;
        } else if (word == "cell") {
            int x, y;
            char c;
            in >> x >> y >> c;
            current->map[y][x] = c;
        } else if (word == "state") {
            in >> current->gameState;
        } else if (word == "resources") {
            // The same word serves two uses: before the first tick of a case it gives the starting
            // amounts, after a tick line the amounts expected from that tick. The counters line
            // works the same way.
            int* r = tick ? tick->resources : current->resources;
            for (int p = 0; p < MAX_PLAYERS; ++p) in >> r[p];
        } else if (word == "counters") {
            if (tick)
                in >> tick->keepAlive >> tick->reminder;
            else
                in >> current->keepAlive >> current->reminder;
        } else if (word == "units") {
            in >> current->maxIndex;
        } else if (word == "unit") {
            VectorUnit u;
            int count;
            in >> u.index >> u.live >> u.type >> u.owner >> u.x >> u.y >> u.hitPoints >> u.target >>
                u.moveState >> u.targetX >> u.targetY >> u.nextAction >> u.nextAttack >> u.retries >>
                u.pathStep >> count;
            // The count at the end of the fixed fields says how many x y pairs follow.
            u.path.resize(count);
            for (auto& p : u.path) in >> p.x >> p.y;
            current->units.push_back(u);
        } else if (word == "tick") {
            // The update, send, killed, vis, occupants and rec lines write through this pointer,
            // so they belong after a tick line of their case.
            current->ticks.emplace_back();
            tick = &current->ticks.back();
            in >> tick->now;
        } else if (word == "update") {
            in >> tick->update;
        } else if (word == "send") {
            in >> tick->send;
        } else if (word == "killed") {
            int n;
            in >> n;
            tick->killed.resize(n);
            for (int& k : tick->killed) in >> k;
        } else if (word == "vis") {
            for (auto& v : tick->vis) in >> v;
        } else if (word == "occupants") {
            int n;
            in >> n;
            tick->occupants.resize(n);
            for (auto& o : tick->occupants) in >> o.x >> o.y >> o.unit;
        } else if (word == "rec") {
            VectorRecord r;
            in >> r.index >> r.live >> r.x >> r.y >> r.hitPoints >> r.target >> r.moveState >> r.targetX >>
                r.targetY >> r.nextAction >> r.nextAttack >> r.retries >> r.pathStep;
            tick->records.push_back(r);
        } else if (word == "end") {
            current = nullptr;
            tick = nullptr;
        } else {
            file.error = "unknown record " + word;
            return file;
        }
        // One check covers all the reads of the branch, because a stream that failed once stays
        // failed. Meeting the end of the file right after the last value does not count as a
        // failure.
        if (!in) {
            file.error = "unreadable record " + word;
            return file;
        }
    }
    return file;
}

// The file is read at the first call and kept, so later calls in the same process reuse the parsed
// result.
const VectorFile& Vectors() {
    static const VectorFile file = ReadVectors(VectorPath());
    return file;
}

void LoadCase(Match& match, const VectorFile& file, const VectorCase& c) {
    ClearUnitRecords(match);
    for (size_t t = 0; t < file.types.size(); ++t) match.unitTypes[t + 1] = file.types[t];
    match.unitTypeCount = static_cast<int32_t>(file.types.size());
    SetMapSize(match, c.sizeX, c.sizeY);
    for (int x = 0; x < c.sizeX; ++x)
        for (int y = 0; y < c.sizeY; ++y) {
            const LegendCell& l = file.legend[static_cast<unsigned char>(c.map[y][x])];
            SetCell(match, x, y, l.walkable, l.cellKind);
            match.visibleBits[x][y] = 0xFF;  // a tick must clear these
        }
    InvalidateVisibility(match);  // written here, so the tick's visibility starts from scratch
    match.gameState = c.gameState;
    for (int p = 0; p < MAX_PLAYERS; ++p) match.seats[p].resources = c.resources[p];
    for (const VectorUnit& v : c.units) {
        Unit& u = match.units[v.index];
        if (v.type == 0) {
            u = Unit{};  // every field 0
            u.owner = NEVER_USED_OWNER;
            continue;
        }
        PlaceUnit(match, v.index, {v.x, v.y}, v.type, v.owner);
        match.cells[v.x][v.y].occupant = NO_UNIT;
        u.hitPoints = v.hitPoints;
        u.attackTarget = v.target;
        u.moveState = v.moveState;
        u.targetX = v.targetX;
        u.targetY = v.targetY;
        u.nextActionTime = v.nextAction;
        u.nextAttackTime = v.nextAttack;
        u.blockRetries = v.retries;
        u.pathStep = v.pathStep;
        for (size_t s = 0; s < v.path.size(); ++s) u.path[s] = v.path[s];
        u.unitType = v.live ? v.type : 0;
    }
    for (const VectorUnit& v : c.units)
        if (v.live && v.type != 0) match.cells[v.x][v.y].occupant = v.index;
    match.maxUnitIndex = c.maxIndex;
}

// What one tick left behind, whichever tick ran.
struct TickOutcome {
    std::string update;
    bool sent;
    int keepAlive, reminder;
    std::vector<int> killed;
};

using TickRunner = std::function<TickOutcome(uint32_t now)>;

// Compares the world after a tick with the vector; returns the differences.
std::string Differences(Match& match, const VectorTick& want, const TickOutcome& got) {
    std::ostringstream out;
    if (got.update != want.update) out << " update " << got.update << " want " << want.update << ";";
    if (got.sent != (want.send != 0)) out << " send " << got.sent << ";";
    if (got.keepAlive != want.keepAlive || got.reminder != want.reminder)
        out << " counters " << got.keepAlive << " " << got.reminder << ";";
    if (got.killed != want.killed) out << " killed list differs;";
    for (int p = 0; p < MAX_PLAYERS; ++p)
        if (match.seats[p].resources != want.resources[p])
            out << " resources[" << p << "] " << match.seats[p].resources.get() << ";";
    long long vis[2 * MAX_PLAYERS] = {};
    std::vector<Occupant> occupants;
    for (int x = 0; x < match.mapSizeX; ++x)
        for (int y = 0; y < match.mapSizeY; ++y) {
            for (int p = 0; p < MAX_PLAYERS; ++p)
                if (match.VisibleTo(x, y, p)) {
                    vis[2 * p] += 1;
                    vis[2 * p + 1] += 1000LL * x + y;
                }
            if (match.cells[x][y].occupant != NO_UNIT)
                occupants.push_back({x, y, match.cells[x][y].occupant});
        }
    for (int v = 0; v < 2 * MAX_PLAYERS; ++v)
        if (vis[v] != want.vis[v]) out << " vis[" << v << "] " << vis[v] << " want " << want.vis[v] << ";";
    bool sameOccupants = occupants.size() == want.occupants.size();
    for (size_t j = 0; sameOccupants && j < occupants.size(); ++j)
        sameOccupants = occupants[j].x == want.occupants[j].x && occupants[j].y == want.occupants[j].y &&
                        occupants[j].unit == want.occupants[j].unit;
    if (!sameOccupants) out << " occupants differ;";
    for (const VectorRecord& r : want.records) {
        const Unit& u = match.units[r.index];
        const bool same = (u.unitType != 0) == (r.live != 0) && u.posX == r.x && u.posY == r.y &&
                          u.hitPoints == r.hitPoints && u.attackTarget == r.target &&
                          u.moveState == r.moveState && u.targetX == r.targetX && u.targetY == r.targetY &&
                          u.nextActionTime == r.nextAction && u.nextAttackTime == r.nextAttack &&
                          u.blockRetries == r.retries && u.pathStep == r.pathStep;
        if (!same)
            out << " rec " << r.index << " is " << (u.unitType != 0) << " " << u.posX.get() << " "
                << u.posY.get() << " " << u.hitPoints.get() << " " << u.attackTarget.get() << " "
                << u.moveState.get() << " " << u.targetX.get() << " " << u.targetY.get() << " "
                << u.nextActionTime.get() << " " << u.nextAttackTime.get() << " " << u.blockRetries.get()
                << " " << u.pathStep.get() << ";";
    }
    return out.str();
}

// Runs every case with a fresh runner; one failure line per tick that differs.
void RunAllCases(Match& match, const std::function<TickRunner(const VectorCase&)>& makeRunner) {
    const VectorFile& file = Vectors();
    ASSERT_TRUE(file.error.empty()) << file.error << " in " << VectorPath();
    ASSERT_FALSE(file.cases.empty()) << "no cases in " << VectorPath();
    int ticks = 0;
    for (const VectorCase& c : file.cases) {
        LoadCase(match, file, c);
        TickRunner run = makeRunner(c);
        for (size_t t = 0; t < c.ticks.size(); ++t) {
            const TickOutcome got = run(c.ticks[t].now);
            const std::string diff = Differences(match, c.ticks[t], got);
            ++ticks;
            if (!diff.empty()) {
                ADD_FAILURE() << "case " << c.name << " tick " << t << " at " << c.ticks[t].now << ":"
                              << diff;
                break;  // later ticks of the case follow from this one
            }
        }
    }
    EXPECT_GT(ticks, 0);
}

class TickVectors : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        FreeAllSlots(match);
    }
};

TEST_F(TickVectors, RealTickReproducesEveryCase) {
    std::unique_ptr<TickState> state;
    RunAllCases(match, [&](const VectorCase& c) -> TickRunner {
        state = std::make_unique<TickState>();
        state->keepAliveTicks = c.keepAlive;
        state->reminderTicks = c.reminder;
        return [&](uint32_t now) {
            RunTick(match, now, *state);
            return TickOutcome{state->updateBuffer.text, state->updateSent, state->keepAliveTicks,
                               state->reminderTicks,
                               std::vector<int>(state->killed, state->killed + state->killedCount)};
        };
    });
}

TEST_F(TickVectors, OracleReproducesEveryCase) {
    std::unique_ptr<OracleTickState> state;
    RunAllCases(match, [&](const VectorCase& c) -> TickRunner {
        state = std::make_unique<OracleTickState>();
        state->keepAliveTicks = c.keepAlive;
        state->reminderTicks = c.reminder;
        return [&](uint32_t now) {
            RunOracleTick(match, now, *state);
            return TickOutcome{state->updateBuffer, state->updateSent, state->keepAliveTicks,
                               state->reminderTicks,
                               std::vector<int>(state->killed, state->killed + state->killedCount)};
        };
    });
}

}  // namespace
