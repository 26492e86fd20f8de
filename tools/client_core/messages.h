#pragma once
// Every text the server sends, parsed whole into one record, and the texts
// a client sends, built in one place.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace client {

constexpr int kMaxPlayers = 8;
constexpr int kMaxUnits = 5000;
// The server takes one receive as one text; longer texts are cut.
constexpr size_t kMaxClientText = 1023;

enum class MessageKind {
    Welcome,        // 1000#slot#resources#map#(null)
    Chat,           // 1#0#0#sender#text (ready lines, reminders, console lines too)
    UserList,       // U#count#slot#name#... for slots 0..7
    WorldReset,     // 9999#0#0#0#0#
    StartPosition,  // 12345#x#y#
    UnitCreated,    // 99#x#y#unit#owner#type
    UnitRemoved,    // 100#unit#0#0#
    Victory,        // 20000#...
    Defeat,         // 20001#...
    WorldUpdate,    // M#n#(unit#x#y#)*H#n#(unit#hp#)*R#slot#resources#
    UdpProbe,       // !UDPTEST!
    // To spectators and clients that asked for a snapshot.
    SpectatorWelcome,  // 1100#map#delaySeconds#
    SnapshotHead,      // 1101#phase#units#players#
    SnapshotUnit,      // 1102#unit#owner#type#x#y#hitPoints#
    SnapshotPlayer,    // 1103#seat#ready#defeated#resources#name#
    SnapshotEnd,       // 1104#units#phase#
    WorldEmptied,      // 1105#
    SeatStart,         // 1106#seat#x#y#
    SeatResult,        // 1107#seat#20000# or 1107#seat#20001#
    Unknown,
};

struct MoveEntry {
    int unit, x, y;
};
struct Balance {
    int seat;
    long resources;
};
struct HitEntry {
    int unit, hitPoints;  // 0 or less: the hit was fatal
};

struct ServerMessage {
    MessageKind kind = MessageKind::Unknown;
    int slot = -1;             // welcome; the resource entry of an update
    long resources = -1;       // welcome; the resource entry of an update (-1: none)
    std::string map;           // welcome
    std::string sender, body;  // chat
    int userCount = 0;
    std::array<std::string, kMaxPlayers> names;  // user list; a free slot's name is " "
    int x = -1, y = -1;                          // start position; unit created (the owner's start cell)
    int unit = -1, owner = -1, type = -1;        // unit created / removed
    std::vector<MoveEntry> moves;                // world update
    std::vector<HitEntry> hits;                  // world update
    std::vector<Balance> balances;               // a spectator's world update: every player's
    int seat = -1, code = -1, hitPoints = -1;    // snapshot unit and player, seat start and result
    int phase = -1, delaySeconds = -1;           // snapshot head, spectator welcome
};

const char* KindName(MessageKind kind);

// Parses one text as framed (no NUL). A text that fits no known shape, or
// whose numbers are missing, is Unknown.
ServerMessage ParseServerText(std::string_view text);

// Texts a client sends (without the NUL, which the connection adds).
std::string HelloText(int udpPort, const std::string& name);
// The first text of a spectator: "1002#0#x#name".
std::string SpectateText(const std::string& name);
// A player asks for the units it can see: "1003#slot".
std::string SnapshotRequestText(int slot);
std::string ChatText(int slot, const std::string& text);
std::string ReadyText(int slot);
std::string UserListRequestText(int slot);
std::string BuildText(int slot, int type);
std::string UdpConfirmText(int slot);
// Orders for up to as many units as fit into one text; the rest are left out.
std::string MoveOrderText(int x, int y, const std::vector<int>& units);
std::string AttackOrderText(int target, const std::vector<int>& units);

}  // namespace client
