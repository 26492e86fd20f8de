#include "server/web_live.h"

#include <cstdio>
#include <memory>

#include "console/server_status.h"
#include "world/clock.h"
#include "world/loop_health.h"
#include "world/match_snapshot.h"
#include "world/server_counters.h"

namespace {
// As /status escapes them, so the page shows the names /status lists.
void AppendJsonText(std::string& out, const char* text) {
    out += '"';
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        char escaped[8];
        if (*c == '"' || *c == '\\') {
            out += '\\';
            out += static_cast<char>(*c);
        } else if (*c < 0x20 || *c >= 0x7f) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", *c);
            out += escaped;
        } else {
            out += static_cast<char>(*c);
        }
    }
    out += '"';
}

void AppendNumber(std::string& out, long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld", value);
    out += text;
}

void AppendSample(std::string& out, const WebSample& s) {
    out += '[';
    AppendNumber(out, s.second);
    out += ',';
    AppendNumber(out, s.tickMicroseconds);
    out += ',';
    AppendNumber(out, s.players);
    out += ']';
}
}  // namespace

void WebHistory::Sample(Match& match, uint32_t nowMs) {
    const uint64_t ticks = Read(serverCounters.ticks);
    const uint64_t micros = Read(serverCounters.tickMicroseconds);
    if (lastMs_ == 0) {  // the first call only sets the start
        lastMs_ = nowMs == 0 ? 1 : nowMs;
        lastTicks_ = ticks;
        lastTickMicroseconds_ = micros;
        return;
    }
    if (static_cast<int32_t>(nowMs - lastMs_) < 1000) return;
    lastMs_ += 1000;
    if (static_cast<int32_t>(nowMs - lastMs_) >= 1000) lastMs_ = nowMs;  // a long pause: no catching up
    WebSample& s = samples_[next_];
    s.second = seconds_++;
    s.tickMicroseconds = ticks > lastTicks_
                             ? static_cast<uint32_t>((micros - lastTickMicroseconds_) / (ticks - lastTicks_))
                             : 0;
    s.players = match.clientCount.get();
    lastTicks_ = ticks;
    lastTickMicroseconds_ = micros;
    next_ = (next_ + 1) % HISTORY_SECONDS;
    if (count_ < HISTORY_SECONDS) ++count_;
}

const WebSample& WebHistory::At(int i) const {
    return samples_[(next_ - count_ + i + HISTORY_SECONDS) % HISTORY_SECONDS];
}

std::string FormatLiveJson(Match& match, const WebHistory& history, const LiveView& view) {
    // About 150 KB: on the heap, not on the admin thread's stack.
    const auto snapshot = std::make_unique<MatchSnapshot>();
    TakeSnapshot(match, *snapshot);
    const MatchSnapshot& s = *snapshot;
    std::string out;
    out.reserve(256 + (view.withUnits ? static_cast<size_t>(s.unitCount) * 24 : 0));
    out += "{\"phase\":\"";
    out += PhaseName(s.phase);
    out += "\",\"map\":";
    AppendJsonText(out, s.mapName);
    out += ",\"generation\":";
    AppendNumber(out, match.worldGeneration.get());
    const uint32_t started = match.runningSinceMs.get();
    out += ",\"matchMs\":";
    AppendNumber(out, started != 0 ? static_cast<uint32_t>(NowMs() - started) : 0);
    out += ",\"ticks\":";
    AppendNumber(out, static_cast<long long>(Read(serverCounters.ticks)));
    out += ",\"actions\":";
    out += view.actions ? "true" : "false";
    // [slot, name, ready, defeated, units, resources]
    out += ",\"players\":[";
    bool first = true;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        const SeatView& seat = s.seats[slot];
        if (!seat.used) continue;
        if (!first) out += ',';
        first = false;
        out += '[';
        AppendNumber(out, slot);
        out += ',';
        AppendJsonText(out, seat.name);
        out += seat.ready > NOT_READY ? ",1," : ",0,";
        out += seat.defeated == DEFEATED ? "1," : "0,";
        AppendNumber(out, seat.units);
        out += ',';
        AppendNumber(out, seat.resources);
        out += ']';
    }
    // [name, silent ms, bound ms]
    out += "],\"loops\":[";
    const uint32_t now = MonotonicMs();
    for (int loop = 0; loop < LOOP_COUNT; ++loop) {
        out += loop ? ",[\"" : "[\"";
        out += LoopName(loop);
        out += "\",";
        AppendNumber(out, LoopSilentMs(loop, now));
        out += ',';
        AppendNumber(out, LoopBoundMs(loop));
        out += ']';
    }
    // [second, mean tick µs, players]
    out += "],\"history\":[";
    for (int i = view.wholeHistory ? 0 : history.Count() - 1; i >= 0 && i < history.Count(); ++i) {
        if (out.back() != '[') out += ',';
        AppendSample(out, history.At(i));
    }
    out += "],\"maxHitPoints\":[";
    for (int t = 0; t <= match.unitTypeCount && t < MAX_UNIT_TYPES; ++t) {  // by type number, 0 unused
        if (t) out += ',';
        AppendNumber(out, match.unitTypes[t].hitPoints);
    }
    out += "],\"unitCount\":";
    AppendNumber(out, s.unitCount);
    // Flat: index, owner, type, x, y, hit points for each unit.
    if (view.withUnits) {
        out += ",\"units\":[";
        for (int i = 0; i < s.unitCount; ++i) {
            const UnitView& u = s.units[i];
            char entry[80];
            std::snprintf(entry, sizeof entry, "%s%d,%d,%d,%d,%d,%d", i ? "," : "", u.index, u.owner, u.type,
                          u.cell.x, u.cell.y, u.hitPoints);
            out += entry;
        }
        out += ']';
    } else {
        out += ",\"units\":null";
    }
    out += "}\n";
    return out;
}

std::string FormatMapJson(Match& match) {
    std::string out;
    const int width = match.mapSizeX.get();
    const int height = match.mapSizeY.get();
    out.reserve(128 + static_cast<size_t>(width) * static_cast<size_t>(height));
    const auto snapshot = std::make_unique<MatchSnapshot>();  // for the map name, read as /status reads it
    TakeSnapshot(match, *snapshot);
    out += "{\"map\":";
    AppendJsonText(out, snapshot->mapName);
    out += ",\"width\":";
    AppendNumber(out, width);
    out += ",\"height\":";
    AppendNumber(out, height);
    out += ",\"generation\":";
    AppendNumber(out, match.worldGeneration.get());
    // Runs of equal cells: a large map of blobs shrinks to a few percent.
    out += ",\"cells\":\"";
    char run = 0;
    long length = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const MapCell& cell = match.cells[x][y];
            const char kind = cell.cellKind.get() == 4 ? '$' : cell.walkable.get() == 0 ? '#' : '.';
            if (kind != run && length > 0) {
                AppendNumber(out, length);
                out += run;
                length = 0;
            }
            run = kind;
            ++length;
        }
    if (length > 0) {
        AppendNumber(out, length);
        out += run;
    }
    out += "\"}\n";
    return out;
}
