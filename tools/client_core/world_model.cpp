#include "client_core/world_model.h"

namespace client {

namespace {
constexpr size_t kLogLines = 200;
// Neither suffix is an ending of the other, so a line matches at most one and the order of the
// tests in OnChat does not matter.
const std::string kReadySuffix = " is ready";
const std::string kNotReadySuffix = " is NOT ready";

// The size test comes first because the subtraction is unsigned: a text shorter than the suffix
// would wrap to a huge offset and compare would throw.
bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

int WorldModel::PlayerCount() const {
    int count = 0;
    for (const Player& p : players_) count += p.name.empty() ? 0 : 1;
    return count;
}

// A slot out of range takes the same fallback as a free one, so -1 gives "slot -1".
std::string WorldModel::PlayerName(int slot) const {
    if (slot >= 0 && slot < kMaxPlayers && !players_[slot].name.empty()) return players_[slot].name;
    return "slot " + std::to_string(slot);
}

// If several live units share the cell, the lowest index wins.
int WorldModel::UnitAt(int x, int y) const {
    for (size_t i = 0; i < units_.size(); ++i)
        if (units_[i].alive() && units_[i].x == x && units_[i].y == y) return static_cast<int>(i);
    return -1;
}

int WorldModel::CountUnits(int owner) const {
    int count = 0;
    for (const Unit& u : units_) count += u.alive() && u.owner == owner ? 1 : 0;
    return count;
}

void WorldModel::AddLog(std::string line) {
    log_.push_back(std::move(line));
    while (log_.size() > kLogLines) log_.pop_front();
}

// Resets the entries in place. The vector keeps its kMaxUnits size, which the range checks in
// Apply rely on.
void WorldModel::ClearUnits() {
    for (Unit& u : units_) u = Unit{};
}

namespace {
// The phase numbers of the snapshot texts.
Phase ServerPhase(int phase) {
    return phase == 1 ? Phase::Running : phase == 2 ? Phase::Starting : Phase::Lobby;
}
}  // namespace

void WorldModel::EndMatch(int64_t nowMs) {
    // Makes a second end harmless. If the lobby balance comes back before the victory message, or
    // after it, the match is counted once and keeps its first end time.
    if (phase_ == Phase::Lobby) return;
    phase_ = Phase::Lobby;
    matchEndMs_ = nowMs;
    ++matchesFinished_;
    AddLog("the match is over");
    for (Player& p : players_) p.ready = -1;  // the server clears every ready flag
}

void WorldModel::OnChat(const ServerMessage& m) {
    AddLog(m.sender + ": " + m.body);
    // Players' own chat is logged but cannot change a ready flag, even if it is worded like a
    // ready line.
    if (m.sender != "Server") return;
    std::string name;
    int ready = -1;
    if (EndsWith(m.body, kNotReadySuffix)) {
        // "P1 is NOT ready" leaves the name "P1" and sets the flag to 0.
        name = m.body.substr(0, m.body.size() - kNotReadySuffix.size());
        ready = 0;
    } else if (EndsWith(m.body, kReadySuffix)) {
        name = m.body.substr(0, m.body.size() - kReadySuffix.size());
        ready = 1;
    }
    if (ready < 0) return;
    for (Player& p : players_)
        if (p.name == name) p.ready = ready;
}

void WorldModel::Apply(const ServerMessage& m, int64_t nowMs) {
    switch (m.kind) {
        case MessageKind::Welcome:
            if (slot_ >= 0 && m.map != mapName_) ClearUnits();  // the operator loaded another map
            slot_ = m.slot;
            mapName_ = m.map;
            resources_ = m.resources;
            break;
        case MessageKind::Chat: OnChat(m); break;
        case MessageKind::UserList:
            for (int s = 0; s < kMaxPlayers; ++s) {
                const std::string name = m.names[s] == " " ? "" : m.names[s];
                if (players_[s].name != name) players_[s] = Player{name, -1};
            }
            break;
        case MessageKind::WorldReset: ClearUnits(); break;
        case MessageKind::StartPosition:
            ClearUnits();
            startX_ = m.x;
            startY_ = m.y;
            phase_ = Phase::Starting;
            result_ = Result::None;
            defeated_ = false;
            matchStartMs_ = nowMs;
            matchEndMs_ = -1;
            AddLog("match starts in 5 seconds");
            break;
        case MessageKind::UnitCreated: {
            if (m.unit < 0 || m.unit >= kMaxUnits) break;
            Unit& u = units_[static_cast<size_t>(m.unit)];
            const UnitType* type = types_ ? types_->Find(m.type) : nullptr;
            u = Unit{m.type, m.owner, m.x, m.y, type ? type->hitPoints : -1};
            if (phase_ == Phase::Starting) phase_ = Phase::Running;
            if (m.owner == slot_) {
                // A unit is made on its owner's start cell, also for a client
                // that was admitted during the countdown and got no start position.
                startX_ = m.x;
                startY_ = m.y;
                ++ownUnitsCreated_;
                lastOwnUnit_ = m.unit;
            }
            break;
        }
        case MessageKind::UnitRemoved:
            if (m.unit >= 0 && m.unit < kMaxUnits) units_[static_cast<size_t>(m.unit)] = Unit{};
            break;
        case MessageKind::Victory:
            result_ = Result::Victory;
            AddLog("victory!");
            EndMatch(nowMs);
            break;
        case MessageKind::Defeat:
            result_ = Result::Defeat;
            defeated_ = true;
            AddLog("defeat");
            break;
        case MessageKind::WorldUpdate:
            for (const MoveEntry& e : m.moves) {
                if (e.unit < 0 || e.unit >= kMaxUnits) continue;
                Unit& u = units_[static_cast<size_t>(e.unit)];
                if (!u.alive()) u.type = -1;
                u.x = e.x;
                u.y = e.y;
            }
            for (const HitEntry& e : m.hits) {
                if (e.unit < 0 || e.unit >= kMaxUnits) continue;
                Unit& u = units_[static_cast<size_t>(e.unit)];
                if (u.alive()) u.hitPoints = e.hitPoints;
            }
            for (const Balance& b : m.balances)
                if (b.seat >= 0 && b.seat < kMaxPlayers) balances_[b.seat] = b.resources;
            if (!spectator_ && m.slot == slot_) {
                // Every balance returns to the lobby's when a match is over;
                // players other than the winner are not told otherwise. The
                // lobby balance also lasts into the first moments of a match,
                // until the player's first unit is paid for, so only a return
                // to it counts.
                if (m.resources == kLobbyResources && resources_ != kLobbyResources &&
                    phase_ == Phase::Running)
                    EndMatch(nowMs);
                resources_ = m.resources;
            }
            break;
        case MessageKind::SpectatorWelcome:
            if (spectator_ && m.map != mapName_) ClearUnits();
            spectator_ = true;
            mapName_ = m.map;
            break;
        case MessageKind::SnapshotHead:
            ClearUnits();
            phase_ = ServerPhase(m.phase);
            break;
        case MessageKind::SnapshotEnd: phase_ = ServerPhase(m.phase); break;
        case MessageKind::SnapshotUnit:
            if (m.unit >= 0 && m.unit < kMaxUnits)
                units_[static_cast<size_t>(m.unit)] = Unit{m.type, m.owner, m.x, m.y, m.hitPoints};
            break;
        case MessageKind::SnapshotPlayer:
            if (m.seat < 0 || m.seat >= kMaxPlayers) break;
            players_[static_cast<size_t>(m.seat)] = Player{m.names[0], m.code > 0 ? 1 : 0};
            balances_[static_cast<size_t>(m.seat)] = m.resources;
            break;
        case MessageKind::WorldEmptied: ClearUnits(); break;
        case MessageKind::SeatStart:
            phase_ = Phase::Starting;
            result_ = Result::None;
            matchStartMs_ = nowMs;
            matchEndMs_ = -1;
            break;
        case MessageKind::SeatResult:
            AddLog(PlayerName(m.seat) + (m.code == 20000 ? " wins" : " is defeated"));
            if (m.code == 20000) EndMatch(nowMs);
            break;
        case MessageKind::UdpProbe:
        case MessageKind::Unknown: break;
    }
}

}  // namespace client
