#pragma once
// What a client knows of the game, kept only from the server's messages:
// its slot, the phase, the players, every unit (owner, type, cell, hit
// points), its own balance and start cell, the match result and a log of
// chat and match lines.
//
// The phase is inferred, as the server announces no phase change: the
// start position opens the countdown, the first unit after it the match,
// and victory or the return of the lobby balance (9999) in the own resource
// entry ends it. The server empties the world silently at the start of a
// match; the model does the same when the start position arrives.

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "client_core/messages.h"
#include "client_core/unit_types.h"

namespace client {

constexpr long kLobbyResources = 9999;

enum class Phase { Lobby, Starting, Running };
enum class Result { None, Victory, Defeat };

struct Unit {
    int type = 0;  // 0: no unit; -1: a unit whose creation this client did not see
    int owner = -1;
    int x = -1, y = -1;
    int hitPoints = -1;  // -1: not known yet
    bool alive() const { return type != 0; }
};

struct Player {
    std::string name;  // empty: a free slot
    int ready = -1;    // 1 ready, 0 not ready, -1 not known
};

class WorldModel {
public:
    explicit WorldModel(const UnitTypes* types = nullptr) : types_(types) { units_.resize(kMaxUnits); }

    // Applies one message; `nowMs` is the client's clock, for match times.
    void Apply(const ServerMessage& message, int64_t nowMs);

    int slot() const { return slot_; }
    // Joined as a spectator: no slot, every player's balance.
    bool spectator() const { return spectator_; }
    long balance(int seat) const { return seat >= 0 && seat < kMaxPlayers ? balances_[seat] : -1; }
    const std::string& mapName() const { return mapName_; }
    long resources() const { return resources_; }
    Phase phase() const { return phase_; }
    Result result() const { return result_; }
    bool defeated() const { return defeated_; }
    int startX() const { return startX_; }
    int startY() const { return startY_; }
    const std::array<Player, kMaxPlayers>& players() const { return players_; }
    int PlayerCount() const;
    // The name the server knows for a slot, or "slot N".
    std::string PlayerName(int slot) const;

    const std::vector<Unit>& units() const { return units_; }
    const Unit& unit(int index) const { return units_[static_cast<size_t>(index)]; }
    // Index of the unit standing on the cell, or -1.
    int UnitAt(int x, int y) const;
    int CountUnits(int owner) const;

    // Lines for a player to read: chat, ready lines, match events.
    const std::deque<std::string>& log() const { return log_; }
    void AddLog(std::string line);

    // Counters and times of the current or last match.
    int matchesFinished() const { return matchesFinished_; }
    int64_t matchStartMs() const { return matchStartMs_; }
    int64_t matchEndMs() const { return matchEndMs_; }
    int ownUnitsCreated() const { return ownUnitsCreated_; }
    int lastOwnUnit() const { return lastOwnUnit_; }

private:
    void ClearUnits();
    void EndMatch(int64_t nowMs);
    void OnChat(const ServerMessage& m);

    const UnitTypes* types_;
    int slot_ = -1;
    bool spectator_ = false;
    std::array<long, kMaxPlayers> balances_{-1, -1, -1, -1, -1, -1, -1, -1};
    std::string mapName_;
    long resources_ = -1;
    Phase phase_ = Phase::Lobby;
    Result result_ = Result::None;
    bool defeated_ = false;
    int startX_ = -1, startY_ = -1;
    std::array<Player, kMaxPlayers> players_;
    std::vector<Unit> units_;
    std::deque<std::string> log_;
    int matchesFinished_ = 0;
    int64_t matchStartMs_ = -1, matchEndMs_ = -1;
    int ownUnitsCreated_ = 0;
    int lastOwnUnit_ = -1;
};

}  // namespace client
