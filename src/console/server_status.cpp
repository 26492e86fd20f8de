#include "console/server_status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "net/clients.h"
#include "net/socket_address.h"
#include "rules/units.h"
#include "world/clock.h"
#include "world/printable_text.h"
#include "world/version.h"

namespace {
// Appends with snprintf semantics and remembers the length it would need.
struct Appender {
    char* out;
    size_t size;
    size_t used = 0;
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AddJsonText(const char* text);
};

void Appender::Add(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Once the buffer is full, vsnprintf gets a null pointer and size 0, so it only measures. With
    // size 10 and used 8, adding 5 characters writes 1 and a NUL, and used becomes 13.
    const int n =
        std::vsnprintf(used < size ? out + used : nullptr, used < size ? size - used : 0, format, args);
    va_end(args);
    if (n > 0) used += static_cast<size_t>(n);
}

void Appender::AddJsonText(const char* text) {
    Add("\"");
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (*c == '"' || *c == '\\')
            Add("\\%c", *c);
        else if (*c < 0x20 || *c >= 0x7f)
            Add("\\u%04x", *c);  // names are bytes, not UTF-8
        else
            Add("%c", *c);
    }
    Add("\"");
}
}  // namespace

const char* PhaseName(int phase) {
    switch (phase) {
        case GAME_LOBBY: return "lobby";
        case GAME_STARTING: return "starting";
        case GAME_RUNNING: return "running";
        default: return "unknown";
    }
}

int LiveUnitCount(Match& match) {
    int alive = 0;
    const int last = match.maxUnitIndex.get();
    for (int i = 0; i <= last && i < MAX_UNITS; ++i)
        if (match.units[i].unitType.get() != 0) ++alive;
    return alive;
}

void ReadServerStatus(Match& match, ServerStatus& out) {
    const MatchSnapshot& s = out.snapshot;
    TakeSnapshot(match, out.snapshot);
    out.phase = s.phase;
    std::memcpy(out.map, s.mapName, MAP_NAME_SIZE);
    out.playerCount = 0;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        const SeatView& seat = s.seats[slot];
        if (!seat.used) continue;
        PlayerStatus& p = out.players[out.playerCount++];
        p.slot = slot;
        std::memcpy(p.name, seat.name, sizeof p.name);
        FormatHost(seat.address, p.address, sizeof p.address);
        p.ready = seat.ready;
        p.units = seat.units;
        p.balance = seat.resources;
    }
    out.unitsAlive = s.unitCount;
    out.uptimeMs = MonotonicMs();
}

void PrintServerStatus(const ServerStatus& s) {
    std::printf("status: phase %s map %s players %d units %d uptime %u.%01u s version %s\n",
                PhaseName(s.phase), PrintableText(s.map).c_str(), s.playerCount, s.unitsAlive,
                s.uptimeMs / 1000, s.uptimeMs % 1000 / 100, RTS_VERSION);
    for (int i = 0; i < s.playerCount; ++i) {
        const PlayerStatus& p = s.players[i];
        std::printf("player: slot %d name %s address %s ready %s units %d balance %d\n", p.slot,
                    PrintableText(p.name).c_str(), p.address, p.ready > NOT_READY ? "yes" : "no", p.units,
                    p.balance);
    }
}

int FormatStatusJson(const ServerStatus& s, char* out, size_t size) {
    Appender a{out, size};
    if (size > 0) out[0] = '\0';
    a.Add("{\"phase\":\"%s\",\"map\":", PhaseName(s.phase));
    a.AddJsonText(s.map);
    a.Add(",\"players\":[");
    for (int i = 0; i < s.playerCount; ++i) {
        const PlayerStatus& p = s.players[i];
        a.Add("%s{\"slot\":%d,\"name\":", i ? "," : "", p.slot);
        a.AddJsonText(p.name);
        a.Add(",\"address\":\"%s\",\"ready\":%s,\"units\":%d,\"balance\":%d}", p.address,
              p.ready > NOT_READY ? "true" : "false", p.units, p.balance);
    }
    a.Add("],\"units\":[");
    for (int i = 0; i < s.snapshot.unitCount; ++i) {
        const UnitView& u = s.snapshot.units[i];
        a.Add(
            "%s{\"index\":%d,\"owner\":%d,\"type\":%d,\"x\":%d,\"y\":%d,\"hitPoints\":%d,\"moveState\":\"%"
            "s\"}",
            i ? "," : "", u.index, u.owner, u.type, u.cell.x, u.cell.y, u.hitPoints,
            MoveStateName(u.moveState));
    }
    a.Add("],\"unitsAlive\":%d,\"uptimeSeconds\":%u.%03u,\"version\":\"%s\"}", s.unitsAlive,
          s.uptimeMs / 1000, s.uptimeMs % 1000, RTS_VERSION);
    return static_cast<int>(a.used);
}
