#pragma once
// One bot: a connection, a world model kept from the server's messages and
// the decisions of a simple player. It joins, answers the probe, readies
// up once enough players are there, and in a match sends its harvester to
// a resource field, builds fighters with its balance, gathers them clear of
// the start cell and, once enough are there, sends them at the nearest
// enemy. Every action is checked against what the server reports back, as
// the server never acknowledges a text.

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "client_core/connection.h"
#include "client_core/game_map.h"
#include "client_core/map_search.h"
#include "client_core/unit_types.h"
#include "client_core/world_model.h"

namespace bot {

struct BotSettings {
    std::string name;
    uint32_t seed = 1;
    int wantPlayers = 2;   // readies up once this many players are connected
    bool tcpOnly = false;  // never confirms UDP: updates keep coming by TCP
    bool legacy = false;   // announces nothing: sends only the texts every server knows
    int matches = 1;       // leaves after this many results
    std::string mapsDir = "maps";
};

struct BotStats {
    long tcpIn = 0, udpIn = 0, sent = 0;
    long updates = 0;
    long unitsBuilt = 0;
    int64_t lastUpdateMs = -1, longestUpdateGapMs = 0;
    long longUpdateGaps = 0;  // gaps beyond the keep-alive period with some slack
    long rejoins = 0;         // connections lost in a match and rejoined
};

class Bot {
public:
    Bot(BotSettings settings, const client::UnitTypes& types);

    bool Join(const std::string& host, uint16_t port, std::string& error);
    client::Connection& connection() { return connection_; }
    // Feeds what arrived to the model and decides what to send next.
    void Step(int64_t nowMs);
    bool done() const { return done_; }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    const BotSettings& settings() const { return settings_; }
    const client::WorldModel& world() const { return world_; }
    const BotStats& stats() const { return stats_; }
    client::Result lastResult() const { return lastResult_; }
    int64_t lastMatchMs() const { return lastMatchMs_; }
    // One line: name=... slot=... result=... and the counters.
    std::string Summary() const;

    // Called for every text the bot receives or sends.
    std::function<void(const Bot&, client::Channel, const std::string&)> log;

private:
    struct OrderMemo {
        char kind = 0;  // 'M' or 'A'
        int target = -1, x = -1, y = -1;
        int64_t ms = -1000000;
    };

    void Handle(const client::Incoming& in, int64_t nowMs);
    void Think(int64_t nowMs);
    void ThinkLobby(int64_t nowMs);
    void ThinkMatch(int64_t nowMs);
    bool MoveOffStart(int64_t nowMs);
    bool SendHarvesters(int64_t nowMs);
    bool Build(int64_t nowMs);
    bool Fight(int64_t nowMs);
    int ChooseType(long resources);
    void Move(int x, int y, const std::vector<int>& units, int64_t nowMs);
    void Attack(int target, const std::vector<int>& units, int64_t nowMs);
    void NewMatch();
    void Finish();
    void ConfirmUdp();
    void SendUdpToken(int64_t nowMs);
    bool Rejoin();

    BotSettings settings_;
    const client::UnitTypes& types_;
    client::Connection connection_;
    client::WorldModel world_;
    client::GameMap map_;
    BotStats stats_;
    std::mt19937 rng_;
    std::string error_;
    bool done_ = false;
    bool probeSeen_ = false;
    bool confirmedUdp_ = false;
    int64_t confirmSentMs_ = 0;
    std::string udpToken_;      // "1202#slot#token" from the server: sent back by UDP
    std::string rejoinSecret_;  // from "1203#slot#secret": comes back to the seat after a lost connection
    std::string host_;
    uint16_t port_ = 0;
    int rejoins_ = 0;
    int64_t udpTokenSentMs_ = 0;

    int64_t userListAskedMs_ = -1000000;
    int64_t readySentMs_ = -1000000;
    int64_t buildSentMs_ = -1;
    int builtBefore_ = 0;
    int matchUnitsBefore_ = 0;  // own units seen before this match
    int attackAt_ = 4;
    bool attacking_ = false;
    client::Cell rally_;
    std::map<int, OrderMemo> orders_;
    client::Phase seenPhase_ = client::Phase::Lobby;
    client::Result lastResult_ = client::Result::None;
    int64_t lastMatchMs_ = 0;
    int resultsSeen_ = 0;
};

}  // namespace bot
