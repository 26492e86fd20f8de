#pragma once
// The match record: a text file of lines that the server writes while a
// match runs and that a replay reads. The format is in docs/files.md.
// Free of the world, so the clients link it without the server.
//
// A record is read whole into memory; a damaged one (cut short, a line that
// does not parse) keeps everything up to its last whole event and says at
// which line it stopped. Nothing in a record can make the reader fail other
// than by that report.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace record {

constexpr int kFormatVersion = 1;
constexpr int kSeats = 8;
constexpr int kKeyframeTicks = 300;  // a keyframe every 300 ticks (30 s)
constexpr int kPhaseLobby = 0, kPhaseRunning = 1, kPhaseStarting = 2;

struct Unit {
    int index = 0;
    int owner = 0;
    int type = 0;  // 0: no unit
    int x = 0, y = 0;
    int hitPoints = 0;
    bool operator==(const Unit&) const = default;
};

struct Seat {
    bool used = false;
    std::string name;
    int ready = 0;
    int defeated = 0;
    int resources = 0;
};

struct Header {
    int version = 0;
    std::string server, map, mapSha256, unitsSha256, settingsSha256, started;
    std::vector<std::pair<int, std::string>> seats;  // the used seats and their names
};

enum class Kind {
    Start,      // a: seat, b: x, c: y
    Countdown,  // a: milliseconds
    Unit,       // a: unit, b: owner, c: type, d: x, e: y, f: hit points
    Move,       // a: unit, b: x, c: y
    Hit,        // a: unit, b: hit points left
    Dead,       // a: unit
    Balance,    // a: seat, b: resources
    Chat,       // text: sender, text2: the line
    Notice,     // text
    Ready,      // a: seat, b: 1 ready / 0 not, text: name
    Defeat,     // a: seat
    Victory,    // a: seat
    Empty,      // every unit gone
    Reset,      // the operator reset the world
    Map,        // text: the map loaded
    Lost,       // a: events the server could not keep (its queue was full)
};

struct Event {
    int64_t tick = 0;
    int64_t ms = 0;
    Kind kind = Kind::Notice;
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    std::string text, text2;
};

struct Keyframe {
    int64_t tick = 0;
    int64_t ms = 0;
    int phase = 0;
    std::vector<Unit> units;  // the live ones, by index
    Seat seats[kSeats];
    size_t eventsBefore = 0;  // events of the record that come before it
};

struct Footer {
    bool present = false;
    int64_t tick = 0;
    int64_t ms = 0;
    std::string result;  // "winner", "none" or "stopped"
    int winner = -1;
    int64_t durationMs = 0;
};

struct Record {
    Header header;
    std::vector<Event> events;
    std::vector<Keyframe> keyframes;
    Footer footer;
    // Empty for a whole record; otherwise "line N: what is wrong".
    std::string damage;
};

// Reads a record; false when it is damaged (record.damage says where).
bool ReadRecord(std::string_view text, Record& out);
// Reads a file; false with damage "cannot read PATH" when it cannot.
bool ReadRecordFile(const std::string& path, Record& out);

// Fields never hold a space or a control byte: those bytes and '%' are
// written as %XX, and an empty field as a lone '-' ("-" itself as %2D).
std::string EscapeField(std::string_view field);
bool UnescapeField(std::string_view field, std::string& out);

// Lines of the record as the writer puts them (each ends in '\n').
std::string FormatEvent(const Event& event);
std::string FormatKeyframe(const Keyframe& keyframe);
std::string FormatHeader(const Header& header);
std::string FormatFooter(const Footer& footer);

// The world as a replay sees it: built by applying events, or loaded from a
// keyframe.
class ReplayState {
public:
    void Apply(const Event& event);
    void Load(const Keyframe& keyframe);
    // The live units, by index.
    std::vector<Unit> LiveUnits() const;
    // Empty when the live units equal the keyframe's, else the first difference.
    std::string CompareUnits(const Keyframe& keyframe) const;

    int64_t ms = 0;
    int phase = kPhaseLobby;
    Seat seats[kSeats];
    std::vector<Unit> units;       // by index; type 0 where there is none
    std::vector<std::string> log;  // chat and match lines, newest last
    int winner = -1;
};

// Puts `state` at time `ms` of the record: from the last keyframe at or
// before it (or the start), applying the events up to it. Returns the index
// of the first event after `ms`.
size_t SeekTo(const Record& record, int64_t ms, ReplayState& state);

}  // namespace record
