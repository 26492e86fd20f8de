#include "data/match_record.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace record {
namespace {

struct KindName {
    Kind kind;
    const char* word;
    int numbers;  // numeric fields after the word
    int texts;    // escaped text fields after them
};
constexpr KindName kKinds[] = {
    {Kind::Start, "start", 3, 0},     {Kind::Countdown, "countdown", 1, 0},
    {Kind::Unit, "unit", 6, 0},       {Kind::Move, "move", 3, 0},
    {Kind::Hit, "hit", 2, 0},         {Kind::Dead, "dead", 1, 0},
    {Kind::Balance, "balance", 2, 0}, {Kind::Chat, "chat", 0, 2},
    {Kind::Notice, "notice", 0, 1},   {Kind::Ready, "ready", 2, 1},
    {Kind::Defeat, "defeat", 1, 0},   {Kind::Victory, "victory", 1, 0},
    {Kind::Empty, "empty", 0, 0},     {Kind::Reset, "reset", 0, 0},
    {Kind::Map, "map", 0, 1},         {Kind::Lost, "lost", 1, 0},
};

const KindName& NameOf(Kind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k;
    return kKinds[0];
}

std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i <= line.size()) {
        const size_t space = line.find(' ', i);
        const size_t end = space == std::string_view::npos ? line.size() : space;
        fields.push_back(line.substr(i, end - i));
        i = end + 1;
    }
    return fields;
}

template <typename Number>
bool ParseNumber(std::string_view field, Number& out) {
    if (field.empty()) return false;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), out);
    return error == std::errc() && end == field.data() + field.size();
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string LineError(size_t line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

// The record's text split into lines; `cut` is true when the last one has
// no newline.
struct Lines {
    std::vector<std::string_view> lines;
    bool cut = false;
};
Lines SplitLines(std::string_view text) {
    Lines out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t nl = text.find('\n', i);
        if (nl == std::string_view::npos) {
            out.lines.push_back(text.substr(i));
            out.cut = true;
            break;
        }
        out.lines.push_back(text.substr(i, nl - i));
        i = nl + 1;
    }
    return out;
}

bool ParseEvent(const std::vector<std::string_view>& f, Event& e) {
    const KindName* kind = nullptr;
    for (const auto& k : kKinds)
        if (f[2] == k.word) kind = &k;
    if (!kind || f.size() != size_t(3 + kind->numbers + kind->texts)) return false;
    e.kind = kind->kind;
    int* numbers[] = {&e.a, &e.b, &e.c, &e.d, &e.e, &e.f};
    for (int i = 0; i < kind->numbers; ++i)
        if (!ParseNumber(f[3 + i], *numbers[i])) return false;
    std::string* texts[] = {&e.text, &e.text2};
    for (int i = 0; i < kind->texts; ++i)
        if (!UnescapeField(f[3 + kind->numbers + i], *texts[i])) return false;
    return true;
}

bool ParseUnitLine(std::string_view line, Unit& u) {
    const auto f = Split(line);
    return f.size() == 7 && f[0] == "u" && ParseNumber(f[1], u.index) && ParseNumber(f[2], u.owner) &&
           ParseNumber(f[3], u.type) && ParseNumber(f[4], u.x) && ParseNumber(f[5], u.y) &&
           ParseNumber(f[6], u.hitPoints) && u.index >= 0 && u.type > 0;
}

bool ParseSeatLine(std::string_view line, int seat, Seat& s) {
    const auto f = Split(line);
    int index = -1, used = 0;
    return f.size() == 7 && f[0] == "s" && ParseNumber(f[1], index) && index == seat &&
           ParseNumber(f[2], used) && ParseNumber(f[3], s.ready) && ParseNumber(f[4], s.defeated) &&
           ParseNumber(f[5], s.resources) && UnescapeField(f[6], s.name) && ((s.used = used != 0), true);
}

// The header's lines up to the first event; returns the index of the line
// after it, or 0 with `damage` set.
size_t ReadHeader(const std::vector<std::string_view>& lines, Header& h, std::string& damage) {
    if (lines.empty()) {
        damage = LineError(1, "empty: not a match record");
        return 0;
    }
    const auto first = Split(lines[0]);
    if (first.size() != 2 || first[0] != "rts-record" || !ParseNumber(first[1], h.version)) {
        damage = LineError(1, "not a match record");
        return 0;
    }
    if (h.version != kFormatVersion) {
        damage = LineError(1, "record format version " + std::to_string(h.version) + ", this reader knows " +
                                  std::to_string(kFormatVersion));
        return 0;
    }
    size_t i = 1;
    bool haveMap = false;
    for (; i < lines.size(); ++i) {
        const auto f = Split(lines[i]);
        if (!f[0].empty() && f[0][0] >= '0' && f[0][0] <= '9') break;  // the first event
        bool ok = true;
        if (f[0] == "server" && f.size() == 2) {
            ok = UnescapeField(f[1], h.server);
        } else if (f[0] == "map" && f.size() == 3) {
            ok = UnescapeField(f[1], h.map) && UnescapeField(f[2], h.mapSha256);
            haveMap = ok;
        } else if (f[0] == "units" && f.size() == 2) {
            ok = UnescapeField(f[1], h.unitsSha256);
        } else if (f[0] == "settings" && f.size() == 2) {
            ok = UnescapeField(f[1], h.settingsSha256);
        } else if (f[0] == "started" && f.size() == 2) {
            ok = UnescapeField(f[1], h.started);
        } else if (f[0] == "seat" && f.size() == 3) {
            int seat = -1;
            std::string name;
            ok = ParseNumber(f[1], seat) && seat >= 0 && seat < kSeats && UnescapeField(f[2], name);
            if (ok) h.seats.emplace_back(seat, name);
        } else {
            ok = false;
        }
        if (!ok) {
            damage = LineError(i + 1, "bad header line");
            return 0;
        }
    }
    if (!haveMap) {
        damage = LineError(i + 1, "header without its map line");
        return 0;
    }
    return i;
}

}  // namespace

std::string EscapeField(std::string_view field) {
    if (field.empty()) return "-";
    if (field == "-") return "%2D";
    std::string out;
    out.reserve(field.size());
    for (const char c : field) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= ' ' || b == 0x7f || c == '%') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

bool UnescapeField(std::string_view field, std::string& out) {
    out.clear();
    if (field == "-") return true;
    if (field.empty()) return false;
    for (size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) return false;
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 2 >= field.size()) return false;
        const int hi = HexDigit(field[i + 1]), lo = HexDigit(field[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::string FormatEvent(const Event& e) {
    const KindName& kind = NameOf(e.kind);
    std::string line = std::to_string(e.tick) + ' ' + std::to_string(e.ms) + ' ' + kind.word;
    const int numbers[] = {e.a, e.b, e.c, e.d, e.e, e.f};
    for (int i = 0; i < kind.numbers; ++i) line += ' ' + std::to_string(numbers[i]);
    if (kind.texts > 0) line += ' ' + EscapeField(e.text);
    if (kind.texts > 1) line += ' ' + EscapeField(e.text2);
    line += '\n';
    return line;
}

std::string FormatKeyframe(const Keyframe& k) {
    std::string out = std::to_string(k.tick) + ' ' + std::to_string(k.ms) + " keyframe " +
                      std::to_string(k.phase) + ' ' + std::to_string(k.units.size()) + '\n';
    char line[96];
    for (const Unit& u : k.units) {
        std::snprintf(line, sizeof line, "u %d %d %d %d %d %d\n", u.index, u.owner, u.type, u.x, u.y,
                      u.hitPoints);
        out += line;
    }
    for (int s = 0; s < kSeats; ++s) {
        const Seat& seat = k.seats[s];
        std::snprintf(line, sizeof line, "s %d %d %d %d %d ", s, seat.used ? 1 : 0, seat.ready, seat.defeated,
                      seat.resources);
        out += line + EscapeField(seat.name) + '\n';
    }
    return out;
}

std::string FormatHeader(const Header& h) {
    std::string out = "rts-record " + std::to_string(kFormatVersion) + '\n';
    out += "server " + EscapeField(h.server) + '\n';
    out += "map " + EscapeField(h.map) + ' ' + EscapeField(h.mapSha256) + '\n';
    out += "units " + EscapeField(h.unitsSha256) + '\n';
    out += "settings " + EscapeField(h.settingsSha256) + '\n';
    out += "started " + EscapeField(h.started) + '\n';
    for (const auto& [seat, name] : h.seats)
        out += "seat " + std::to_string(seat) + ' ' + EscapeField(name) + '\n';
    return out;
}

std::string FormatFooter(const Footer& f) {
    return std::to_string(f.tick) + ' ' + std::to_string(f.ms) + " end " + EscapeField(f.result) + ' ' +
           std::to_string(f.winner) + ' ' + std::to_string(f.durationMs) + '\n';
}

bool ReadRecord(std::string_view text, Record& out) {
    out = Record{};
    const Lines split = SplitLines(text);
    const auto& lines = split.lines;
    // A cut line is never read: only whole lines count.
    const size_t whole = split.cut ? lines.size() - 1 : lines.size();
    const std::vector<std::string_view> wholeLines(lines.begin(), lines.begin() + static_cast<long>(whole));
    size_t i = ReadHeader(wholeLines, out.header, out.damage);
    if (i == 0) {
        if (split.cut && out.damage.find("line " + std::to_string(whole + 1) + ":") == 0)
            out.damage = LineError(whole + 1, "cut short");
        return false;
    }
    while (i < whole) {
        const auto f = Split(wholeLines[i]);
        const size_t lineNumber = i + 1;
        Event e;
        if (out.footer.present) {
            out.damage = LineError(lineNumber, "text after the footer");
            return false;
        }
        if (f.size() < 3 || !ParseNumber(f[0], e.tick) || !ParseNumber(f[1], e.ms)) {
            out.damage = LineError(lineNumber, "not an event");
            return false;
        }
        if (f[2] == "keyframe") {
            Keyframe k;
            k.tick = e.tick;
            k.ms = e.ms;
            size_t count = 0;
            if (f.size() != 5 || !ParseNumber(f[3], k.phase) || !ParseNumber(f[4], count) ||
                count > 1000000) {
                out.damage = LineError(lineNumber, "bad keyframe");
                return false;
            }
            if (i + 1 + count + kSeats > whole) {
                out.damage = LineError(lineNumber, "keyframe cut short");
                return false;
            }
            k.units.resize(count);
            for (size_t u = 0; u < count; ++u)
                if (!ParseUnitLine(wholeLines[i + 1 + u], k.units[u])) {
                    out.damage = LineError(i + 2 + u, "bad unit line in a keyframe");
                    return false;
                }
            for (int s = 0; s < kSeats; ++s)
                if (!ParseSeatLine(wholeLines[i + 1 + count + s], s, k.seats[s])) {
                    out.damage = LineError(i + 2 + count + s, "bad seat line in a keyframe");
                    return false;
                }
            k.eventsBefore = out.events.size();
            out.keyframes.push_back(std::move(k));
            i += 1 + count + kSeats;
            continue;
        }
        if (f[2] == "end") {
            Footer& foot = out.footer;
            if (f.size() != 6 || !UnescapeField(f[3], foot.result) || !ParseNumber(f[4], foot.winner) ||
                !ParseNumber(f[5], foot.durationMs)) {
                out.damage = LineError(lineNumber, "bad footer");
                return false;
            }
            foot.present = true;
            foot.tick = e.tick;
            foot.ms = e.ms;
            ++i;
            continue;
        }
        if (!ParseEvent(f, e)) {
            out.damage = LineError(lineNumber, "bad event");
            return false;
        }
        out.events.push_back(std::move(e));
        ++i;
    }
    if (split.cut) {
        out.damage = LineError(whole + 1, "cut short");
        return false;
    }
    if (!out.footer.present) {
        out.damage = LineError(whole + 1, "the record ends without its footer");
        return false;
    }
    return true;
}

bool ReadRecordFile(const std::string& path, Record& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        out = Record{};
        out.damage = "cannot read " + path;
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ReadRecord(text, out);
}

void ReplayState::Apply(const Event& e) {
    ms = e.ms;
    auto unitAt = [this](int index) -> Unit* {
        if (index < 0 || index > 1000000) return nullptr;
        if (static_cast<size_t>(index) >= units.size()) units.resize(static_cast<size_t>(index) + 1);
        return &units[static_cast<size_t>(index)];
    };
    auto seat = [this](int index) -> Seat* { return index >= 0 && index < kSeats ? &seats[index] : nullptr; };
    switch (e.kind) {
        case Kind::Start: phase = kPhaseStarting; break;
        case Kind::Countdown: phase = kPhaseStarting; break;
        case Kind::Unit:
            if (Unit* u = unitAt(e.a)) *u = Unit{e.a, e.b, e.c, e.d, e.e, e.f};
            if (phase == kPhaseStarting) phase = kPhaseRunning;
            break;
        case Kind::Move:
            if (Unit* u = unitAt(e.a)) u->x = e.b, u->y = e.c;
            break;
        case Kind::Hit:
            if (Unit* u = unitAt(e.a)) u->hitPoints = e.b;
            break;
        case Kind::Dead:
            if (Unit* u = unitAt(e.a)) *u = Unit{};
            break;
        case Kind::Balance:
            if (Seat* s = seat(e.a)) s->resources = e.b;
            break;
        case Kind::Chat: log.push_back(e.text + ": " + e.text2); break;
        case Kind::Notice: log.push_back(e.text); break;
        case Kind::Ready:
            if (Seat* s = seat(e.a)) s->ready = e.b, s->name = e.text, s->used = true;
            break;
        case Kind::Defeat:
            if (Seat* s = seat(e.a)) {
                s->defeated = 1;
                log.push_back(s->name + " defeated");
            }
            break;
        case Kind::Victory:
            winner = e.a;
            if (Seat* s = seat(e.a)) log.push_back(s->name + " wins");
            break;
        case Kind::Empty: units.clear(); break;
        case Kind::Reset: log.push_back("the operator reset the world"); break;
        case Kind::Map: log.push_back("map " + e.text + " loaded"); break;
        case Kind::Lost: log.push_back(std::to_string(e.a) + " events lost"); break;
    }
}

void ReplayState::Load(const Keyframe& k) {
    ms = k.ms;
    phase = k.phase;
    units.clear();
    for (const Unit& u : k.units) {
        if (static_cast<size_t>(u.index) >= units.size()) units.resize(static_cast<size_t>(u.index) + 1);
        units[static_cast<size_t>(u.index)] = u;
    }
    for (int s = 0; s < kSeats; ++s) seats[s] = k.seats[s];
}

std::vector<Unit> ReplayState::LiveUnits() const {
    std::vector<Unit> live;
    for (const Unit& u : units)
        if (u.type != 0) live.push_back(u);
    return live;
}

std::string ReplayState::CompareUnits(const Keyframe& k) const {
    const std::vector<Unit> live = LiveUnits();
    auto describe = [](const Unit& u) {
        return "unit " + std::to_string(u.index) + " owner " + std::to_string(u.owner) + " type " +
               std::to_string(u.type) + " at " + std::to_string(u.x) + "," + std::to_string(u.y) + " hp " +
               std::to_string(u.hitPoints);
    };
    for (size_t i = 0; i < std::max(live.size(), k.units.size()); ++i) {
        if (i >= live.size()) return "keyframe has " + describe(k.units[i]) + ", the replay does not";
        if (i >= k.units.size()) return "replay has " + describe(live[i]) + ", the keyframe does not";
        if (!(live[i] == k.units[i]))
            return "replay has " + describe(live[i]) + ", keyframe " + describe(k.units[i]);
    }
    return {};
}

size_t SeekTo(const Record& record, int64_t ms, ReplayState& state) {
    state = ReplayState{};
    for (const auto& [seat, name] : record.header.seats)
        if (seat >= 0 && seat < kSeats) state.seats[seat].used = true, state.seats[seat].name = name;
    size_t next = 0;
    // The last keyframe at or before `ms` (keyframes are in time order).
    const auto after = std::upper_bound(record.keyframes.begin(), record.keyframes.end(), ms,
                                        [](int64_t t, const Keyframe& k) { return t < k.ms; });
    if (after != record.keyframes.begin()) {
        const Keyframe& k = *(after - 1);
        state.Load(k);
        next = k.eventsBefore;
    }
    while (next < record.events.size() && record.events[next].ms <= ms) state.Apply(record.events[next++]);
    state.ms = ms;
    return next;
}

}  // namespace record
