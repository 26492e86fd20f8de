// A listener of its own on a match that the server's real threads run in
// this process, while two bots (the real rts-bot) join over loopback and play
// it to its end: it hears every event in order, and the world rebuilt from
// the unit events alone is the world of the match's snapshot at the end.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "data/config_files.h"
#include "data/map_file.h"
#include "net/network_thread.h"
#include "net/receive.h"
#include "net/wire_events.h"
#include "path/path_thread.h"
#include "rules/dispatch.h"
#include "rules/match.h"
#include "sim/simulation_thread.h"
#include "support/child_process.h"
#include "support/quick_units.h"
#include "support/temp_dir.h"
#include "world/clock.h"
#include "world/match_snapshot.h"

namespace {

using UnitRow = std::tuple<int, int, int, int, int>;  // owner, type, x, y, hit points

// Writes down every event, and keeps the world the unit events describe.
class Recorder final : public MatchListener {
public:
    explicit Recorder(const Match& match) : match_(match) {}

    void UnitCreated(CellPos cell, int unit, int owner, int type) override {
        std::lock_guard<std::mutex> guard(lock_);
        Note("created");
        units_[unit] = {owner, type, cell.x, cell.y, match_.unitTypes[type].hitPoints};
        ++created_;
    }
    void UnitRemoved(int unit) override {
        std::lock_guard<std::mutex> guard(lock_);
        Note("removed");
        if (units_.erase(unit) == 0) Unknown("removed", unit);
    }
    void UnitMoved(int unit, CellPos cell) override {
        std::lock_guard<std::mutex> guard(lock_);
        Note("moved");
        auto it = units_.find(unit);
        if (it == units_.end()) return Unknown("moved", unit);
        std::get<2>(it->second) = cell.x;
        std::get<3>(it->second) = cell.y;
    }
    void UnitHit(int unit, int hitPoints) override {
        std::lock_guard<std::mutex> guard(lock_);
        Note("hit");
        auto it = units_.find(unit);
        // The rules let a unit strike a record freed earlier in the same
        // tick: such a hit names a unit that is gone.
        if (it == units_.end()) return;
        std::get<4>(it->second) = hitPoints;
    }
    void WorldUpdate(const char*) override { Locked("update"); }
    void Chat(const char*, const char*) override { Locked("chat"); }
    void ReadyChanged(int, const char*, bool) override { Locked("ready"); }
    void StartCell(int, CellPos) override { Locked("start cell"); }
    void CountdownStarted(uint32_t) override { Locked("countdown"); }
    void Defeat(int) override { Locked("defeat"); }
    void Victory(int) override { Locked("victory"); }
    void WorldEmptied() override {
        std::lock_guard<std::mutex> guard(lock_);
        Note("emptied");
        units_.clear();
    }

    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    std::map<int, UnitRow> Units() {
        std::lock_guard<std::mutex> guard(lock_);
        return units_;
    }
    int created() {
        std::lock_guard<std::mutex> guard(lock_);
        return created_;
    }
    std::string unknown() {
        std::lock_guard<std::mutex> guard(lock_);
        return unknown_;
    }

private:
    void Note(const char* kind) { events_.emplace_back(kind); }
    void Unknown(const char* kind, int unit) {
        unknown_ += std::string(kind) + " " + std::to_string(unit) + " after " +
                    std::to_string(events_.size()) + "; ";
    }
    void Locked(const char* kind) {
        std::lock_guard<std::mutex> guard(lock_);
        Note(kind);
    }
    const Match& match_;
    std::mutex lock_;
    std::vector<std::string> events_;
    std::map<int, UnitRow> units_;
    int created_ = 0;
    std::string unknown_;  // events about a unit the listener never heard of
};

int FirstIndex(const std::vector<std::string>& events, const std::string& kind) {
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i] == kind) return static_cast<int>(i);
    return -1;
}

int LastIndex(const std::vector<std::string>& events, const std::string& kind) {
    for (size_t i = events.size(); i-- > 0;)
        if (events[i] == kind) return static_cast<int>(i);
    return -1;
}

int Count(const std::vector<std::string>& events, const std::string& kind) {
    int n = 0;
    for (const auto& e : events) n += e == kind;
    return n;
}

TEST(MatchEvents, AListenerHearsABotMatchAndRebuildsTheWorldOfTheFinalSnapshot) {
    TempWorkingDir dir;
    std::ifstream duel(std::string(RTS_GAME_DIR) + "/maps/duel.dat", std::ios::binary);
    std::stringstream bytes;
    bytes << duel.rdbuf();
    ASSERT_FALSE(bytes.str().empty());
    dir.Write("maps/duel.dat", bytes.str());
    dir.Write("cfg/units.dat", kQuickUnits);
    dir.Write("cfg/settings.cfg", "pathdistance: 50\n");

    auto ownMatch = std::make_unique<Match>();
    Match& match = *ownMatch;
    WireListener wire(match);
    Recorder recorder(match);
    ASSERT_TRUE(match.events.Attach(&wire));
    ASSERT_TRUE(match.events.Attach(&recorder));
    running = 1;
    ASSERT_EQ(LoadUnitTypes(match), 0);
    LoadSettings(match);
    match.SetMapName("duel");
    ASSERT_EQ(LoadMap(match, "duel"), 0);
    match.ResetWorld();
    match.SetAllResources(LOBBY_RESOURCES);
    match.ClearReadyFlags();
    match.ClearDefeatFlags();

    SetListenAddress("127.0.0.1", 0);
    SetMessageHandler(DispatchText);
    std::thread network(NetworkThread, &match);
    std::thread simulation(SimulationThread, &match);
    std::thread path(PathThread, &match);
    for (int waited = 0; listenPort == 0 && waited < 5000; ++waited) SleepMs(1);
    ASSERT_NE(listenPort.get(), 0);
    std::thread control([&] { MatchControlLoop(match); });

    ChildProcess bots;
    ASSERT_TRUE(bots.Start(BuiltProgram("rts-bot"),
                           {"--count", "2", "--seed", "7", "--port", std::to_string(listenPort.get()),
                            "--units", "cfg/units.dat", "--maps", "maps", "--max-seconds", "60"},
                           dir.path()));
    const auto status = bots.Finish(90000);

    running = 0;  // every thread of the match ends its loop
    control.join();
    simulation.join();
    path.join();
    network.join();
    ASSERT_EQ(status, 0) << bots.output();

    const std::vector<std::string> events = recorder.Events();
    // Lobby, start, play, end: in that order.
    const int ready = FirstIndex(events, "ready"), startCell = FirstIndex(events, "start cell");
    const int countdown = FirstIndex(events, "countdown"), firstUnit = FirstIndex(events, "created");
    ASSERT_GE(ready, 0);
    EXPECT_LT(ready, startCell);
    EXPECT_EQ(Count(events, "start cell"), 2);
    EXPECT_LT(startCell, countdown);
    EXPECT_LT(countdown, firstUnit);
    EXPECT_GT(Count(events, "moved"), 0);
    EXPECT_GT(Count(events, "hit"), 0);
    EXPECT_GT(Count(events, "removed"), 0);
    EXPECT_GT(Count(events, "update"), 0);
    EXPECT_EQ(Count(events, "defeat"), 1);
    EXPECT_EQ(Count(events, "victory"), 1);
    EXPECT_LT(LastIndex(events, "defeat"), LastIndex(events, "victory"));
    EXPECT_EQ(recorder.unknown(), "");
    // The bots were told of as many units of theirs as the listener heard.
    int botsCreated = 0;
    std::istringstream lines(bots.output());
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(" units_created=");
        if (line.rfind("summary ", 0) == 0 && at != std::string::npos)
            botsCreated += std::stoi(line.substr(at + 15));
    }
    EXPECT_EQ(botsCreated, recorder.created()) << bots.output();

    auto snapshot = std::make_unique<MatchSnapshot>();
    TakeSnapshot(match, *snapshot);
    std::map<int, UnitRow> final;
    for (int i = 0; i < snapshot->unitCount; ++i) {
        const UnitView& u = snapshot->units[i];
        final[u.index] = {u.owner, u.type, u.cell.x, u.cell.y, u.hitPoints};
    }
    EXPECT_FALSE(final.empty()) << "the winner keeps units";
    EXPECT_EQ(recorder.Units(), final);
}

}  // namespace
