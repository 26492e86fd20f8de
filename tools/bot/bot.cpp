#include "bot/bot.h"

#include <algorithm>
#include <sstream>

namespace bot {

namespace {
using client::Phase;
using client::Result;

constexpr int kJoinTimeoutMs = 5000;
constexpr long kMatchBalanceBelow = client::kLobbyResources - 1000;
constexpr int64_t kUserListPeriodMs = 1000;
constexpr int64_t kReadyRetryMs = 1500;
constexpr int64_t kConfirmRetryMs = 3000;
// A build not answered by a 99 within this time was refused or lost.
constexpr int64_t kBuildAnswerMs = 2500;
constexpr int64_t kMoveOffRetryMs = 1500;
constexpr int64_t kHarvestRetryMs = 4000;
constexpr int64_t kRallyRetryMs = 3000;
constexpr int64_t kAttackRetryMs = 3000;
constexpr int64_t kChaseRetryMs = 4000;
// Walks go at most this far per order: the server plans no route beyond its
// path distance (50 in the bundled settings), and it never sends that value.
constexpr int kStride = 40;
// The server sends an update at least every 2 s; more than this is a gap.
constexpr int64_t kLongGapMs = 2500;
// The token datagram is repeated this often to keep a NAT's mapping.
constexpr int64_t kUdpTokenRepeatMs = 20000;
// What a bot asks for in its handshake.
constexpr const char* kHandshake = "1200#1#answers,udp-token,rejoin";

const char* ResultName(Result result) {
    switch (result) {
        case Result::Victory: return "victory";
        case Result::Defeat: return "defeat";
        case Result::None: break;
    }
    return "none";
}
}  // namespace

// types is kept by reference and its address goes to the world model, so it must outlive the bot.
// rng_ reads the seed from settings_, not from the moved-from parameter, which relies on settings_
// being declared before rng_.
Bot::Bot(BotSettings settings, const client::UnitTypes& types)
    : settings_(std::move(settings)), types_(types), world_(&types), rng_(settings_.seed) {
    // The lambda captures this, so the bot must stay at its address while the connection can call
    // it. Received texts are counted in Handle instead.
    connection_.observer = [this](client::Channel channel, const std::string& text) {
        if (channel == client::Channel::TcpOut) ++stats_.sent;
        if (log) log(*this, channel, text);
    };
}

bool Bot::Join(const std::string& host, uint16_t port, std::string& error) {
    host_ = host;
    port_ = port;
    if (!connection_.Open(host, port, kJoinTimeoutMs, error)) return false;
    connection_.Queue(client::HelloText(connection_.udpPort(), settings_.name));
    if (!settings_.legacy) connection_.Queue(kHandshake);
    return true;
}

void Bot::Step(int64_t nowMs) {
    if (done_) return;
    std::vector<client::Incoming> arrived;
    const bool open = connection_.Pump(arrived);
    for (const auto& in : arrived) {
        if (!done_) Handle(in, nowMs);
    }
    if (done_) return;
    if (!open && Rejoin()) return;
    if (!open) {
        error_ = "the server closed the connection";
        Finish();
        return;
    }
    if (!udpToken_.empty() && nowMs - udpTokenSentMs_ >= kUdpTokenRepeatMs) SendUdpToken(nowMs);
    Think(nowMs);
}

// A connection lost in the countdown or a match: the seat is held for a
// while, and a new connection with the secret takes it back (a few tries).
bool Bot::Rejoin() {
    constexpr int kMaxRejoins = 5;
    if (rejoinSecret_.empty() || world_.phase() == Phase::Lobby || rejoins_ >= kMaxRejoins) return false;
    ++rejoins_;
    std::string error;
    if (!connection_.Open(host_, port_, kJoinTimeoutMs, error)) return false;
    connection_.Queue("1205#" + std::to_string(world_.slot()) + "#" + rejoinSecret_ + "#" +
                      std::to_string(connection_.udpPort()));
    ++stats_.rejoins;
    probeSeen_ = confirmedUdp_ = false;  // a new UDP socket: the token moves the updates to it
    if (!udpToken_.empty()) SendUdpToken(client::NowMs());
    return true;
}

// Behind a NAT the hello's UDP port means nothing to the server: the token
// sent from the UDP socket shows it where this bot's datagrams come from.
void Bot::SendUdpToken(int64_t nowMs) {
    if (settings_.tcpOnly) return;
    connection_.SendDatagram(udpToken_);
    udpTokenSentMs_ = nowMs;
}

void Bot::Handle(const client::Incoming& in, int64_t nowMs) {
    (in.channel == client::Channel::UdpIn ? stats_.udpIn : stats_.tcpIn) += 1;
    const client::ServerMessage m = client::ParseServerText(in.text);
    const Phase before = world_.phase();
    const bool hadSlot = world_.slot() >= 0;
    world_.Apply(m, nowMs);
    if (in.channel == client::Channel::TcpIn && in.text.rfind("1203#", 0) == 0)
        rejoinSecret_ = in.text.substr(in.text.find('#', 5) + 1);
    if (in.channel == client::Channel::TcpIn && in.text.rfind("1204#", 0) == 0)
        rejoinSecret_.clear();  // refused
    if (in.channel == client::Channel::TcpIn && in.text.rfind("1202#", 0) == 0) {
        udpToken_ = in.text;
        SendUdpToken(nowMs);
    }
    switch (m.kind) {
        case client::MessageKind::Welcome:
            if (!map_.loaded() || map_.name() != m.map) {
                std::string error;
                if (!map_.Load(settings_.mapsDir, m.map, error)) {
                    error_ = error;
                    Finish();
                    return;
                }
            }
            if (!hadSlot) connection_.Queue(client::UserListRequestText(world_.slot()));
            ConfirmUdp();
            break;
        case client::MessageKind::UdpProbe:
            probeSeen_ = true;
            ConfirmUdp();
            break;
        case client::MessageKind::WorldUpdate:
            // Updates still coming by TCP long after the confirmation: the
            // server took it together with another text and dropped it.
            if (confirmedUdp_ && in.channel == client::Channel::TcpIn &&
                nowMs - confirmSentMs_ >= kConfirmRetryMs) {
                confirmedUdp_ = false;
                ConfirmUdp();
            }
            ++stats_.updates;
            if (stats_.lastUpdateMs >= 0) {
                const int64_t gap = nowMs - stats_.lastUpdateMs;
                stats_.longestUpdateGapMs = std::max(stats_.longestUpdateGapMs, gap);
                if (gap > kLongGapMs) ++stats_.longUpdateGaps;
            }
            stats_.lastUpdateMs = nowMs;
            break;
        case client::MessageKind::UnitCreated:
            if (m.owner == world_.slot() && world_.phase() == Phase::Running) ++stats_.unitsBuilt;
            break;
        default: break;
    }
    if (before != Phase::Starting && world_.phase() == Phase::Starting) NewMatch();
    if (m.kind == client::MessageKind::Victory || m.kind == client::MessageKind::Defeat) {
        lastResult_ = world_.result();
        lastMatchMs_ = world_.matchStartMs() >= 0 ? nowMs - world_.matchStartMs() : 0;
        if (++resultsSeen_ >= settings_.matches) Finish();
    }
}

// The probe and the welcome come in either order (UDP and TCP); the probe
// is confirmed once both are there.
void Bot::ConfirmUdp() {
    if (settings_.tcpOnly || confirmedUdp_ || !probeSeen_ || world_.slot() < 0) return;
    connection_.Queue(client::UdpConfirmText(world_.slot()));
    confirmedUdp_ = true;
    // Handle subtracts this from its nowMs, so the caller's time must come from the same clock as
    // client::NowMs().
    confirmSentMs_ = client::NowMs();
}

void Bot::Finish() {
    done_ = true;
    connection_.Close();  // a bot that is done leaves, so its slot frees
}

void Bot::NewMatch() {
    orders_.clear();
    attacking_ = false;
    buildSentMs_ = -1;
    rally_ = {};
    lastResult_ = Result::None;
    // The remainder is 0 to 3, so the attack threshold is 3 to 6 fighters, by the seed.
    attackAt_ = 3 + static_cast<int>(rng_() % 4);
    matchUnitsBefore_ = world_.ownUnitsCreated();
}

void Bot::Think(int64_t nowMs) {
    // Nothing is decided while an earlier text still waits to be sent, so orders do not pile up on
    // an outdated picture.
    if (world_.slot() < 0 || connection_.queued() > 0) return;
    switch (world_.phase()) {
        case Phase::Lobby: ThinkLobby(nowMs); break;
        case Phase::Starting: break;
        case Phase::Running:
            if (!world_.defeated()) ThinkMatch(nowMs);
            break;
    }
}

// Polls the user list at most once a second until enough players and the bot's own name are known,
// then repeats the ready text every 1.5 s until the model shows the flag as 1.
void Bot::ThinkLobby(int64_t nowMs) {
    const int slot = world_.slot();
    if (world_.PlayerCount() < settings_.wantPlayers || world_.players()[slot].name.empty()) {
        if (nowMs - userListAskedMs_ >= kUserListPeriodMs) {
            connection_.Queue(client::UserListRequestText(slot));
            userListAskedMs_ = nowMs;
        }
        return;
    }
    if (world_.players()[slot].ready == 1) return;
    if (nowMs - readySentMs_ >= kReadyRetryMs) {
        connection_.Queue(client::ReadyText(slot));
        readySentMs_ = nowMs;
    }
}

void Bot::ThinkMatch(int64_t nowMs) {
    if (!map_.loaded()) return;
    // NewMatch clears rally_, so this searches once per match, and again on the next turn if no
    // cell was found.
    if (!rally_.valid()) rally_ = client::FindRallyCell(map_, world_.startX(), world_.startY());
    if (MoveOffStart(nowMs)) return;
    if (SendHarvesters(nowMs)) return;
    if (Build(nowMs)) return;
    Fight(nowMs);
}

// A unit built while another stands on the start cell is placed on the same
// cell, so the start cell is cleared before anything else.
bool Bot::MoveOffStart(int64_t nowMs) {
    const int standing = world_.UnitAt(world_.startX(), world_.startY());
    if (standing < 0 || world_.unit(standing).owner != world_.slot()) return false;
    OrderMemo& memo = orders_[standing];
    // memo.ms is the time of the unit's last order of any kind. While it is recent, false lets the
    // other steps have their turn instead of waiting for the unit to leave.
    if (nowMs - memo.ms < kMoveOffRetryMs) return false;
    const client::UnitType* type = types_.Find(world_.unit(standing).type);
    client::Cell goal = rally_;
    if (type && type->harvester)
        goal = client::FindHarvestSpot(map_, world_, world_.startX(), world_.startY(), standing);
    if (!goal.valid()) return false;
    Move(goal.x, goal.y, {standing}, nowMs);
    return true;
}

bool Bot::SendHarvesters(int64_t nowMs) {
    const auto& units = world_.units();
    for (size_t i = 0; i < units.size(); ++i) {
        const client::Unit& u = units[i];
        const client::UnitType* type = types_.Find(u.type);
        if (!u.alive() || u.owner != world_.slot() || !type || !type->harvester) continue;
        // A harvester beside a field stays there, unless it stands on the start cell, where it
        // would be in the way of new units.
        if (map_.NextToResource(u.x, u.y) && !(u.x == world_.startX() && u.y == world_.startY())) continue;
        // A unit without a memo gets a default one with its time far in the past, so its first
        // order is not held back. One harvester is sent per call; the others follow in later
        // turns.
        OrderMemo& memo = orders_[static_cast<int>(i)];
        if (nowMs - memo.ms < kHarvestRetryMs) continue;
        const client::Cell spot = client::FindHarvestSpot(map_, world_, u.x, u.y, static_cast<int>(i));
        if (!spot.valid()) continue;
        Move(spot.x, spot.y, {static_cast<int>(i)}, nowMs);
        return true;
    }
    return false;
}

int Bot::ChooseType(long resources) {
    // Mostly soldiers, some archers and scouts, by the seed.
    const int roll = static_cast<int>(rng_() % 100);
    // A roll of 0 to 59 gives type 3, 60 to 84 type 4 and 85 to 99 type 2, that is 60, 25 and 15
    // percent.
    int wanted = roll < 60 ? 3 : roll < 85 ? 4 : 2;
    auto affordable = [&](int t) {
        const client::UnitType* type = types_.Find(t);
        return type && !type->harvester && type->cost <= resources;
    };
    if (affordable(wanted)) return wanted;
    int cheapest = -1;
    // Type numbers run from 1 to count(). The strict comparison keeps the lower number on equal
    // cost, and -1 is left when no fighter can be paid.
    for (int t = 1; t <= types_.count(); ++t)
        if (affordable(t) && (cheapest < 0 || types_.Find(t)->cost < types_.Find(cheapest)->cost))
            cheapest = t;
    return cheapest;
}

bool Bot::Build(int64_t nowMs) {
    // Until every first unit is out the balance is still the lobby's (less
    // the first unit); the match balance is set after that.
    if (world_.ownUnitsCreated() == matchUnitsBefore_ || world_.resources() >= kMatchBalanceBelow)
        return false;
    if (buildSentMs_ >= 0) {
        // One build is open at a time. Sent at 10000 and without a new own unit, it blocks the
        // next until 12500; a new unit releases it sooner.
        if (world_.ownUnitsCreated() == builtBefore_ && nowMs - buildSentMs_ < kBuildAnswerMs) return false;
        buildSentMs_ = -1;
    }
    if (world_.UnitAt(world_.startX(), world_.startY()) >= 0) return false;
    const int type = ChooseType(world_.resources());
    if (type < 0) return false;
    connection_.Queue(client::BuildText(world_.slot(), type));
    buildSentMs_ = nowMs;
    builtBefore_ = world_.ownUnitsCreated();
    return true;
}

bool Bot::Fight(int64_t nowMs) {
    std::vector<int> fighters;
    const auto& units = world_.units();
    for (size_t i = 0; i < units.size(); ++i) {
        const client::Unit& u = units[i];
        const client::UnitType* type = types_.Find(u.type);
        if (u.alive() && u.owner == world_.slot() && type && !type->harvester)
            fighters.push_back(static_cast<int>(i));
    }
    if (fighters.empty()) return false;
    // Once set, attacking_ holds until NewMatch, so losses do not send the rest back to the rally
    // cell. With attackAt_ at 5 the fifth fighter sets it, or earlier an empty purse: ChooseType
    // returns -1 whatever the roll when no fighter can be paid.
    if (!attacking_ && (static_cast<int>(fighters.size()) >= attackAt_ || ChooseType(world_.resources()) < 0))
        attacking_ = true;

    if (!attacking_) {
        std::vector<int> strays;
        for (const int f : fighters) {
            const client::Unit& u = units[static_cast<size_t>(f)];
            if (client::AxisDistance(u.x, u.y, rally_.x, rally_.y) > 2 &&
                nowMs - orders_[f].ms >= kRallyRetryMs)
                strays.push_back(f);
        }
        if (strays.empty() || !rally_.valid()) return false;
        Move(rally_.x, rally_.y, strays, nowMs);
        return true;
    }

    // Units that see their nearest enemy strike it; the others walk towards
    // it, and the server's own targeting takes over once it is in sight. An
    // ordered target out of sight would be dropped at once.
    char kind = 0;
    // One text carries one order, so the first fighter that needs one fixes kind and target.
    // Others join only if they need the same; the rest wait for a later turn.
    int target = -1, gx = -1, gy = -1;
    std::vector<int> group;
    for (const int f : fighters) {
        const client::Unit& u = units[static_cast<size_t>(f)];
        const client::UnitType* type = types_.Find(u.type);
        const int sight = type ? type->sightRange : 1;
        const OrderMemo& memo = orders_[f];
        int enemy = client::NearestEnemy(world_, u.x, u.y);
        // Keep striking the ordered target while it lives and is in sight,
        // rather than switching between enemies at the same distance.
        if (memo.kind == 'A' && memo.target >= 0) {
            const client::Unit& t = units[static_cast<size_t>(memo.target)];
            if (t.alive() && t.owner >= 0 && t.owner != world_.slot() &&
                client::AxisDistance(u.x, u.y, t.x, t.y) <= sight)
                enemy = memo.target;
        }
        if (enemy < 0) continue;
        const client::Unit& e = units[static_cast<size_t>(enemy)];
        const bool inSight = client::AxisDistance(u.x, u.y, e.x, e.y) <= sight;
        if (inSight) {
            if (memo.kind == 'A' && memo.target == enemy && nowMs - memo.ms < kAttackRetryMs) continue;
            if (kind == 0) kind = 'A', target = enemy;
            if (kind == 'A' && target == enemy) group.push_back(f);
        } else {
            // memo.x and memo.y hold the enemy's cell, not the end of the walk, so a chase is
            // ordered anew before its retry period only when the enemy is more than 2 away from
            // that cell.
            if (memo.kind == 'M' && client::AxisDistance(memo.x, memo.y, e.x, e.y) <= 2 &&
                nowMs - memo.ms < kChaseRetryMs)
                continue;
            if (kind == 0) kind = 'M', target = enemy, gx = e.x, gy = e.y;
            if (kind == 'M' && target == enemy) group.push_back(f);
        }
    }
    if (group.empty()) return false;
    if (kind == 'A') {
        Attack(target, group, nowMs);
    } else {
        // The step is planned from the first unit's cell, and the whole group gets the same goal.
        const client::Unit& first = units[static_cast<size_t>(group.front())];
        const client::Cell goal = client::StepTowards(map_, first.x, first.y, gx, gy, kStride);
        Move(goal.x, goal.y, group, nowMs);
        // Remember the enemy's cell, so that the order stands while it stays there.
        for (const int f : group) orders_[f].x = gx, orders_[f].y = gy;
    }
    return true;
}

void Bot::Move(int x, int y, const std::vector<int>& units, int64_t nowMs) {
    connection_.Queue(client::MoveOrderText(x, y, units));
    // Overwriting the memos restarts the retry periods from this order. The -1 drops an earlier
    // target, so Fight does not hold on to it.
    for (const int u : units) orders_[u] = OrderMemo{'M', -1, x, y, nowMs};
}

void Bot::Attack(int target, const std::vector<int>& units, int64_t nowMs) {
    connection_.Queue(client::AttackOrderText(target, units));
    for (const int u : units) orders_[u] = OrderMemo{'A', target, -1, -1, nowMs};
}

std::string Bot::Summary() const {
    std::ostringstream out;
    out << "summary name=" << settings_.name << " slot=" << world_.slot()
        << " result=" << ResultName(lastResult_) << " match_ms=" << lastMatchMs_ << " tcp_in=" << stats_.tcpIn
        << " udp_in=" << stats_.udpIn << " sent=" << stats_.sent << " updates=" << stats_.updates
        << " units_created=" << stats_.unitsBuilt << " longest_update_gap_ms=" << stats_.longestUpdateGapMs
        << " update_gaps_over_2500ms=" << stats_.longUpdateGaps << " rejoins=" << stats_.rejoins;
    if (!error_.empty()) out << " error=\"" << error_ << "\"";
    return out.str();
}

}  // namespace bot
