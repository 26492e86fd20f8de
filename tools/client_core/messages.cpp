#include "client_core/messages.h"

#include <charconv>

namespace client {

namespace {

// A text ending in '#' yields a last empty field: "100#7#0#0#" gives five. Even an empty text
// gives one field, so the first can be read without a check. The fields are views and stay valid
// only as long as the text does.
std::vector<std::string_view> SplitFields(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t hash = text.find('#', start);
        if (hash == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, hash - start));
        start = hash + 1;
    }
}

bool ToNumber(std::string_view field, long& out) {
    const char* end = field.data() + field.size();
    const auto [ptr, ec] = std::from_chars(field.data(), end, out);
    // The number must fill the whole field, so "12a" and an empty field both fail.
    return ec == std::errc() && ptr == end;
}

bool ToInt(std::string_view field, int& out) {
    long value = 0;
    // The range is checked while the value is still a long, so the cast to int cannot change it.
    if (!ToNumber(field, value) || value < -2147483647L || value > 2147483647L) return false;
    out = static_cast<int>(value);
    return true;
}

// Reads fields[at] as an int and moves on.
struct FieldReader {
    const std::vector<std::string_view>& fields;
    size_t at = 0;
    // The position moves on even when the number is bad, so callers give up at the first false
    // instead of trying again.
    bool Int(int& out) { return at < fields.size() && ToInt(fields[at++], out); }
    bool Word(std::string_view expected) { return at < fields.size() && fields[at++] == expected; }
};

bool ParseWorldUpdate(const std::vector<std::string_view>& fields, ServerMessage& m) {
    FieldReader r{fields};
    int count = 0;
    if (!r.Word("M") || !r.Int(count)) return false;
    for (int i = 0; i < count; ++i) {
        MoveEntry e{};
        if (!r.Int(e.unit) || !r.Int(e.x) || !r.Int(e.y)) return false;
        m.moves.push_back(e);
    }
    if (!r.Word("H") || !r.Int(count)) return false;
    for (int i = 0; i < count; ++i) {
        HitEntry e{};
        if (!r.Int(e.unit) || !r.Int(e.hitPoints)) return false;
        m.hits.push_back(e);
    }
    int resources = 0;
    if (r.at < fields.size() && fields[r.at] == "P") {  // a spectator's: every player's balance
        ++r.at;
        if (!r.Int(count)) return false;
        for (int i = 0; i < count; ++i) {
            Balance b{};
            if (!r.Int(b.seat) || !r.Int(resources)) return false;
            b.resources = resources;
            m.balances.push_back(b);
        }
        return true;
    }
    if (!r.Word("R") || !r.Int(m.slot) || !r.Int(resources)) return false;
    m.resources = resources;
    return true;
}

ServerMessage Parse(std::string_view text) {
    ServerMessage m;
    const auto fields = SplitFields(text);
    const std::string_view code = fields[0];
    FieldReader r{fields, 1};
    if (code == "M") {
        if (ParseWorldUpdate(fields, m)) m.kind = MessageKind::WorldUpdate;
    } else if (code == "!UDPTEST!") {
        m.kind = MessageKind::UdpProbe;
    } else if (code == "U") {
        if (!r.Int(m.userCount)) return m;
        for (int i = 0; i < kMaxPlayers; ++i) {
            int slot = 0;
            if (!r.Int(slot) || slot < 0 || slot >= kMaxPlayers || r.at >= fields.size()) return m;
            m.names[slot] = std::string(fields[r.at++]);
        }
        m.kind = MessageKind::UserList;
    } else if (code == "1000") {
        int resources = 0;
        if (!r.Int(m.slot) || !r.Int(resources) || r.at >= fields.size()) return m;
        m.resources = resources;
        m.map = std::string(fields[r.at]);
        m.kind = MessageKind::Welcome;
    } else if (code == "1") {
        if (fields.size() < 5) return m;
        m.sender = std::string(fields[3]);
        m.body = std::string(fields[4]);
        m.kind = MessageKind::Chat;
    } else if (code == "9999") {
        m.kind = MessageKind::WorldReset;
    } else if (code == "12345") {
        if (r.Int(m.x) && r.Int(m.y)) m.kind = MessageKind::StartPosition;
    } else if (code == "99") {
        if (r.Int(m.x) && r.Int(m.y) && r.Int(m.unit) && r.Int(m.owner) && r.Int(m.type))
            m.kind = MessageKind::UnitCreated;
    } else if (code == "100") {
        if (r.Int(m.unit)) m.kind = MessageKind::UnitRemoved;
    } else if (code == "20000") {
        m.kind = MessageKind::Victory;
    } else if (code == "20001") {
        m.kind = MessageKind::Defeat;
    } else if (code == "1100") {
        if (r.at + 1 >= fields.size()) return m;
        m.map = std::string(fields[r.at++]);
        if (r.Int(m.delaySeconds)) m.kind = MessageKind::SpectatorWelcome;
    } else if (code == "1101") {
        int players = 0;
        if (r.Int(m.phase) && r.Int(m.unit) && r.Int(players)) m.kind = MessageKind::SnapshotHead;
    } else if (code == "1102") {
        if (r.Int(m.unit) && r.Int(m.owner) && r.Int(m.type) && r.Int(m.x) && r.Int(m.y) &&
            r.Int(m.hitPoints))
            m.kind = MessageKind::SnapshotUnit;
    } else if (code == "1103") {
        int ready = 0, defeated = 0, resources = 0;
        if (!r.Int(m.seat) || !r.Int(ready) || !r.Int(defeated) || !r.Int(resources) ||
            r.at >= fields.size() || fields[r.at].empty())
            return m;
        m.resources = resources;
        m.code = ready;
        m.names[0] = std::string(fields[r.at]);
        m.kind = MessageKind::SnapshotPlayer;
    } else if (code == "1104") {
        if (r.Int(m.unit) && r.Int(m.phase)) m.kind = MessageKind::SnapshotEnd;
    } else if (code == "1105") {
        m.kind = MessageKind::WorldEmptied;
    } else if (code == "1106") {
        if (r.Int(m.seat) && r.Int(m.x) && r.Int(m.y)) m.kind = MessageKind::SeatStart;
    } else if (code == "1107") {
        if (r.Int(m.seat) && r.Int(m.code)) m.kind = MessageKind::SeatResult;
    }
    return m;
}

// "<letter>#<count>#<fields>#u1#u2..." with as many units as fit.
std::string OrderText(char letter, const std::string& fields, const std::vector<int>& units) {
    std::string list;
    size_t listed = 0;
    // For a move to (10, 20) the fields are "10#20" and head is 12. Units with four-digit numbers
    // take 5 bytes each, so 202 of them fit into 1023.
    const size_t head = 2 + 5 + fields.size();  // letter, '#', a count of up to four digits and '#'
    for (const int unit : units) {
        const std::string entry = "#" + std::to_string(unit);
        // Stopping at the first unit that does not fit means the order always covers an unbroken
        // run from the start of the list.
        if (head + list.size() + entry.size() > kMaxClientText) break;
        list += entry;
        ++listed;
    }
    // The count comes before the units in the text but is known only after the loop, so the text
    // is put together last.
    return std::string(1, letter) + "#" + std::to_string(listed) + "#" + fields + list;
}

}  // namespace

const char* KindName(MessageKind kind) {
    switch (kind) {
        case MessageKind::Welcome: return "welcome";
        case MessageKind::Chat: return "chat";
        case MessageKind::UserList: return "user list";
        case MessageKind::WorldReset: return "world reset";
        case MessageKind::StartPosition: return "start position";
        case MessageKind::UnitCreated: return "unit created";
        case MessageKind::UnitRemoved: return "unit removed";
        case MessageKind::Victory: return "victory";
        case MessageKind::Defeat: return "defeat";
        case MessageKind::WorldUpdate: return "world update";
        case MessageKind::UdpProbe: return "udp probe";
        case MessageKind::SpectatorWelcome: return "spectator welcome";
        case MessageKind::SnapshotHead: return "snapshot head";
        case MessageKind::SnapshotUnit: return "snapshot unit";
        case MessageKind::SnapshotPlayer: return "snapshot player";
        case MessageKind::SnapshotEnd: return "snapshot end";
        case MessageKind::WorldEmptied: return "world emptied";
        case MessageKind::SeatStart: return "seat start";
        case MessageKind::SeatResult: return "seat result";
        case MessageKind::Unknown: break;
    }
    return "unknown";
}

ServerMessage ParseServerText(std::string_view text) {
    ServerMessage m = Parse(text);
    // A cut update such as "M#2#7#3#4#" has already stored one move when it fails, so the partly
    // filled record must not be returned.
    if (m.kind == MessageKind::Unknown) {
        // Nothing half-read survives into an unknown message.
        ServerMessage unknown;
        return unknown;
    }
    return m;
}

std::string HelloText(int udpPort, const std::string& name) {
    return "1000#" + std::to_string(udpPort) + "#x#" + name;
}
std::string SpectateText(const std::string& name) { return "1002#0#x#" + name; }
std::string SnapshotRequestText(int slot) { return "1003#" + std::to_string(slot); }
std::string ChatText(int slot, const std::string& text) {
    const std::string s = std::to_string(slot);
    return "1#" + s + "#" + s + "#" + text;
}
std::string ReadyText(int slot) { return ChatText(slot, "/ready"); }
std::string UserListRequestText(int slot) { return "80#" + std::to_string(slot); }
std::string BuildText(int slot, int type) {
    return "99#" + std::to_string(slot) + "#" + std::to_string(type);
}
std::string UdpConfirmText(int slot) { return "1001#" + std::to_string(slot); }

std::string MoveOrderText(int x, int y, const std::vector<int>& units) {
    // Units 4 and 5 sent to (10, 20) give "M#2#10#20#4#5".
    return OrderText('M', std::to_string(x) + "#" + std::to_string(y), units);
}

std::string AttackOrderText(int target, const std::vector<int>& units) {
    // Units 4 and 5 attacking unit 9 give "A#2#9#4#5".
    return OrderText('A', std::to_string(target), units);
}

}  // namespace client
