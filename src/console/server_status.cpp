#include "console/server_status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "net/clients.h"
#include "rules/units.h"
#include "world/clock.h"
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

int LiveUnitCount() {
    int alive = 0;
    const int last = maxUnitIndex.get();
    for (int i = 0; i <= last && i < MAX_UNITS; ++i)
        if (units[i].unitType.get() != 0) ++alive;
    return alive;
}

void ReadServerStatus(ServerContext& context, ServerStatus& out) {
    std::memset(&out, 0, sizeof out);
    out.phase = gameState.get();
    CopyMapName(out.map);
    {
        LockGuard guard(ClientsLock());
        for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
            if (context.slotState[slot] < SLOT_USED) continue;
            PlayerStatus& p = out.players[out.playerCount++];
            p.slot = slot;
            std::memcpy(p.name, context.clients[slot].name, sizeof p.name);
            p.name[PLAYER_NAME_SIZE - 1] = '\0';
            FormatHost(context.clients[slot].udpAddress, p.address, sizeof p.address);
        }
    }
    for (int i = 0; i < out.playerCount; ++i) {
        PlayerStatus& p = out.players[i];
        p.ready = playerReady[p.slot].get();
        p.units = CountUnitsOfPlayer(p.slot);
        p.balance = playerResources[p.slot].get();
    }
    out.unitsAlive = LiveUnitCount();
    out.uptimeMs = MonotonicMs();
}

void PrintServerStatus(const ServerStatus& s) {
    std::printf("status: phase %s map %s players %d units %d uptime %u.%01u s version %s\n",
                PhaseName(s.phase), s.map, s.playerCount, s.unitsAlive, s.uptimeMs / 1000,
                s.uptimeMs % 1000 / 100, RTS_VERSION);
    for (int i = 0; i < s.playerCount; ++i) {
        const PlayerStatus& p = s.players[i];
        std::printf("player: slot %d name %s address %s ready %s units %d balance %d\n", p.slot, p.name,
                    p.address, p.ready > NOT_READY ? "yes" : "no", p.units, p.balance);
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
    a.Add("],\"unitsAlive\":%d,\"uptimeSeconds\":%u.%03u,\"version\":\"%s\"}", s.unitsAlive,
          s.uptimeMs / 1000, s.uptimeMs % 1000, RTS_VERSION);
    return static_cast<int>(a.used);
}
