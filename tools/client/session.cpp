#include "client/session.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace terminal {

namespace {
constexpr int kJoinTimeoutMs = 5000;
constexpr int64_t kReadyRetryMs = 1500;
constexpr int64_t kUserListPeriodMs = 2000;
constexpr int kSendGapMs = 60;  // the server takes one receive as one text
}  // namespace

// Both the session and its world model refer to the caller's type table without owning it, so the
// table has to outlive the session.
Session::Session(SessionOptions options, const client::UnitTypes& types)
    : options_(std::move(options)), types_(types), world_(&types) {
    connection_.SetSendGap(kSendGapMs);
}

bool Session::Join(std::string& error) {
    if (!connection_.Open(options_.host, static_cast<uint16_t>(options_.port), kJoinTimeoutMs, error))
        return false;
    connection_.Queue(options_.spectate ? client::SpectateText(options_.name)
                                        : client::HelloText(connection_.udpPort(), options_.name));
    status_ = "joining " + options_.host + ":" + std::to_string(options_.port) + " ...";
    return true;
}

bool Session::Pump(int64_t nowMs) {
    std::vector<client::Incoming> arrived;
    const bool open = connection_.Pump(arrived);
    for (const auto& in : arrived) {
        const client::ServerMessage m = client::ParseServerText(in.text);
        // The world is updated before OnMessage runs, because OnMessage relies on the slot and
        // phase this very message may have set.
        world_.Apply(m, nowMs);
        OnMessage(m);
        changed_ = true;
    }
    // The selection is cleaned once per batch, after the last message. Texts that arrived together
    // with the close are still applied before false is returned.
    if (!arrived.empty()) DropGone();
    return open;
}

void Session::OnMessage(const client::ServerMessage& m) {
    switch (m.kind) {
        case client::MessageKind::Welcome:
            if (!map_.loaded() || map_.name() != m.map) {
                mapError_.clear();
                if (!map_.Load(options_.mapsDir, m.map, mapError_)) status_ = mapError_;
            }
            if (!cursorPlaced_ && map_.loaded() && m.slot >= 0 &&
                m.slot < static_cast<int>(map_.map().starts.size())) {
                // Player slot i starts at start i of the map.
                cursorX_ = map_.map().starts[static_cast<size_t>(m.slot)].x;
                cursorY_ = map_.map().starts[static_cast<size_t>(m.slot)].y;
                cursorPlaced_ = true;
            }
            status_ = "joined as slot " + std::to_string(m.slot) + " on " + m.map;
            ConfirmUdp();
            break;
        case client::MessageKind::SpectatorWelcome:
            if (!map_.loaded() || map_.name() != m.map) {
                mapError_.clear();
                if (!map_.Load(options_.mapsDir, m.map, mapError_)) status_ = mapError_;
            }
            status_ = "spectating " + m.map +
                      (m.delaySeconds > 0 ? ", " + std::to_string(m.delaySeconds) + " s behind" : "");
            break;
        case client::MessageKind::UdpProbe:
            probeSeen_ = true;
            ConfirmUdp();
            break;
        case client::MessageKind::StartPosition:
            cursorX_ = m.x;
            cursorY_ = m.y;
            selected_.clear();
            sentIntoFight_ = -1;
            rally_ = {};
            break;
        case client::MessageKind::UnitCreated:
            // A unit built while another stands on the start cell lands on
            // the same cell, so in a match new units walk off to the rally
            // cell at once; a harvester goes to the nearest resource field.
            if (m.owner == world_.slot() && world_.phase() == client::Phase::Running && map_.loaded() &&
                !options_.watch) {
                const client::UnitType* type = types_.Find(m.type);
                if (!rally_.valid()) rally_ = client::FindRallyCell(map_, m.x, m.y);
                client::Cell goal = rally_;
                if (type && type->harvester) goal = client::FindHarvestSpot(map_, world_, m.x, m.y, m.unit);
                if (goal.valid()) connection_.Queue(client::MoveOrderText(goal.x, goal.y, {m.unit}));
            }
            break;
        default: break;
    }
}

// Probe and welcome come in either order; once both are there the updates
// switch to UDP.
void Session::ConfirmUdp() {
    // Whichever of the two messages comes first stops here, and the second one gets through. The
    // flag keeps repeated probes or welcomes from confirming again.
    if (confirmedUdp_ || !probeSeen_ || world_.slot() < 0) return;
    connection_.Queue(client::UdpConfirmText(world_.slot()));
    confirmedUdp_ = true;
}

// Orders name the selected units by number, so those that died or changed owner must go. erase
// hands back the next iterator; stepping the erased one would be undefined.
void Session::DropGone() {
    for (auto it = selected_.begin(); it != selected_.end();) {
        const client::Unit& u = world_.unit(*it);
        if (!u.alive() || u.owner != world_.slot())
            it = selected_.erase(it);
        else
            ++it;
    }
}

void Session::Think(int64_t nowMs) {
    // Nothing is added while texts still wait to go out, so these requests do not pile up ahead of
    // the player's orders. Each call queues one text at most.
    if (world_.slot() < 0 || connection_.queued() > 0) return;
    const int slot = world_.slot();
    // Nobody announces who joins or leaves: ask now and then in the lobby.
    if (world_.phase() == client::Phase::Lobby && nowMs - userListAskedMs_ >= kUserListPeriodMs) {
        connection_.Queue(client::UserListRequestText(slot));
        userListAskedMs_ = nowMs;
        return;
    }
    if (!options_.watch) return;
    // Ready goes out only while the model does not yet show this player as ready, and at least
    // 1500 ms apart, which leaves the answer time to arrive. The player's own name must be known
    // as well.
    if (world_.phase() == client::Phase::Lobby && world_.players()[slot].ready != 1 &&
        nowMs - readySentMs_ >= kReadyRetryMs && !world_.players()[slot].name.empty()) {
        connection_.Queue(client::ReadyText(slot));
        readySentMs_ = nowMs;
        return;
    }
    if (world_.phase() != client::Phase::Running || !map_.loaded()) return;
    // Picks the first living own unit other than the last one sent and orders it to the middle,
    // which is 32,24 on a 64 by 48 map.
    for (size_t i = 0; i < world_.units().size(); ++i) {
        const client::Unit& u = world_.units()[i];
        if (!u.alive() || u.owner != slot || static_cast<int>(i) == sentIntoFight_) continue;
        connection_.Queue(client::MoveOrderText(map_.sizeX() / 2, map_.sizeY() / 2, {static_cast<int>(i)}));
        sentIntoFight_ = static_cast<int>(i);
        status_ = "watching: my unit walks into the fight";
        return;
    }
}

// Clamping lets the five-cell steps stop at the edge: from x = 3, a step of -5 ends at 0. Without
// a map there are no bounds, so the cursor stays put.
void Session::MoveCursor(int dx, int dy) {
    if (!map_.loaded()) return;
    cursorX_ = std::clamp(cursorX_ + dx, 0, map_.sizeX() - 1);
    cursorY_ = std::clamp(cursorY_ + dy, 0, map_.sizeY() - 1);
}

void Session::SelectAt() {
    const int u = world_.UnitAt(cursorX_, cursorY_);
    if (u < 0 || world_.unit(u).owner != world_.slot()) {
        status_ = "no unit of yours here";
        return;
    }
    // erase returns how many entries it removed, so 0 means the unit was not selected and is
    // added: the same key selects and deselects.
    if (!selected_.erase(u)) selected_.insert(u);
    status_ = std::to_string(selected_.size()) + " selected";
}

void Session::SelectAll(bool fightersOnly) {
    selected_.clear();
    for (size_t i = 0; i < world_.units().size(); ++i) {
        const client::Unit& u = world_.units()[i];
        if (!u.alive() || u.owner != world_.slot()) continue;
        const client::UnitType* type = types_.Find(u.type);
        // Only types known to be harvesters are skipped; a unit whose type is not in the table
        // counts as a fighter.
        if (fightersOnly && type && type->harvester) continue;
        selected_.insert(static_cast<int>(i));
    }
    status_ = std::to_string(selected_.size()) + " selected";
}

void Session::NextOwnUnit() {
    const int here = world_.UnitAt(cursorX_, cursorY_);
    const auto& units = world_.units();
    for (size_t step = 1; step <= units.size(); ++step) {
        // The search starts just after the unit under the cursor and wraps round: from unit 3 of 5
        // it tries 4, 0, 1, 2, 3. With no unit there, -1 plus step 1 wraps to 0, the first unit.
        // An empty list never enters the loop, so the modulo has no zero divisor.
        const size_t i = (static_cast<size_t>(here < 0 ? -1 : here) + step) % units.size();
        if (units[i].alive() && units[i].owner == world_.slot()) {
            cursorX_ = units[i].x;
            cursorY_ = units[i].y;
            return;
        }
    }
}

std::vector<int> Session::SelectedList() const {
    return std::vector<int>(selected_.begin(), selected_.end());
}

void Session::OrderMove() {
    if (selected_.empty()) {
        status_ = "select units first (space, a, A)";
        return;
    }
    connection_.Queue(client::MoveOrderText(cursorX_, cursorY_, SelectedList()));
    status_ = "move " + std::to_string(selected_.size()) + " to " + std::to_string(cursorX_) + "," +
              std::to_string(cursorY_);
}

void Session::OrderAttack() {
    const int target = world_.UnitAt(cursorX_, cursorY_);
    // The sign of target is tested before the lookup, as an empty cell gives a negative number
    // that is no index.
    if (selected_.empty() || target < 0 || world_.unit(target).owner == world_.slot()) {
        status_ = "select units and put the cursor on an enemy";
        return;
    }
    connection_.Queue(client::AttackOrderText(target, SelectedList()));
    status_ = "attack unit " + std::to_string(target);
}

void Session::Build(int type) {
    // The lookup serves the status line only: the build text is queued even for a type missing
    // from the table, and the balance is not checked here.
    const client::UnitType* known = types_.Find(type);
    connection_.Queue(client::BuildText(world_.slot(), type));
    status_ = "build " + (known ? known->name : "type " + std::to_string(type));
}

// Enter on an empty line sends nothing but still ends typing. Arrow codes are negative and so fail
// the printable range, and characters past 200 are ignored.
void Session::ChatKey(int key) {
    if (key == kKeyEnter || key == '\r') {
        if (!chatLine_.empty()) connection_.Queue(client::ChatText(world_.slot(), chatLine_));
        chatLine_.clear();
        typing_ = false;
    } else if (key == kKeyEscape) {
        chatLine_.clear();
        typing_ = false;
    } else if (key == kKeyBackspace || key == 8) {
        if (!chatLine_.empty()) chatLine_.pop_back();
    } else if (key >= 32 && key < 127 && key != '#' && chatLine_.size() < 200) {
        chatLine_.push_back(static_cast<char>(key));  // '#' would end the text
    }
}

bool Session::OnKey(int key) {
    changed_ = true;
    if (typing_) {
        ChatKey(key);
        return true;
    }
    if (world_.slot() < 0 && !world_.spectator()) return key != 'q';
    if (world_.spectator() &&
        ((key > 0 && key < 128 && std::strchr("mtpr ", key)) || (key >= '1' && key <= '9'))) {
        status_ = "a spectator watches: no orders, builds or ready";
        return true;
    }
    switch (key) {
        case 'q': return false;
        case kKeyLeft:
        case 'h': MoveCursor(-1, 0); break;
        case kKeyRight:
        case 'l': MoveCursor(1, 0); break;
        case kKeyUp:
        case 'k': MoveCursor(0, -1); break;
        case kKeyDown:
        case 'j': MoveCursor(0, 1); break;
        case 'H': MoveCursor(-5, 0); break;
        case 'L': MoveCursor(5, 0); break;
        case 'K': MoveCursor(0, -5); break;
        case 'J': MoveCursor(0, 5); break;
        case ' ': SelectAt(); break;
        case 'a': SelectAll(true); break;
        case 'A': SelectAll(false); break;
        case 'c':
            selected_.clear();
            status_ = "selection cleared";
            break;
        case kKeyTab: NextOwnUnit(); break;
        case 'm': OrderMove(); break;
        case 't': OrderAttack(); break;
        case 'p':
            rally_ = {cursorX_, cursorY_};
            status_ = "new units gather at " + std::to_string(cursorX_) + "," + std::to_string(cursorY_);
            break;
        case 'r':
            connection_.Queue(client::ReadyText(world_.slot()));
            status_ = "ready toggled";
            break;
        case 'u': connection_.Queue(client::UserListRequestText(world_.slot())); break;
        case kKeyEnter:
        case '\r':
            typing_ = true;
            chatLine_.clear();
            break;
        default:
            if (key >= '1' && key <= '9') Build(key - '0');
            break;
    }
    return true;
}

}  // namespace terminal
