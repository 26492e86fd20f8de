#include "server/metrics_text.h"

#include <cinttypes>
#include <cstdio>

#include "console/server_status.h"
#include "world/server_counters.h"

namespace {
void Header(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void Sample(std::string& out, const char* name, const char* labels, uint64_t value) {
    char line[160];
    std::snprintf(line, sizeof line, "%s%s %" PRIu64 "\n", name, labels, value);
    out += line;
}

void Seconds(std::string& out, const char* name, const char* labels, double value) {
    char line[160];
    std::snprintf(line, sizeof line, "%s%s %.6f\n", name, labels, value);
    out += line;
}

void Gauge(std::string& out, const char* name, const char* help, uint64_t value) {
    Header(out, name, "gauge", help);
    Sample(out, name, "", value);
}

void TickHistogram(std::string& out) {
    const char* name = "rts_tick_duration_seconds";
    Header(out, name, "histogram", "Time the simulation spent in one tick.");
    uint64_t cumulative = 0;
    char labels[48];
    for (int bucket = 0; bucket < TICK_BUCKET_COUNT; ++bucket) {
        cumulative += Read(serverCounters.tickBuckets[bucket]);
        std::snprintf(labels, sizeof labels, "{le=\"%g\"}", TICK_BUCKET_BOUNDS_US[bucket] / 1e6);
        Sample(out, "rts_tick_duration_seconds_bucket", labels, cumulative);
    }
    cumulative += Read(serverCounters.tickBuckets[TICK_BUCKET_COUNT]);
    Sample(out, "rts_tick_duration_seconds_bucket", "{le=\"+Inf\"}", cumulative);
    Seconds(out, "rts_tick_duration_seconds_sum", "", Read(serverCounters.tickMicroseconds) / 1e6);
    Sample(out, "rts_tick_duration_seconds_count", "", cumulative);
}
}  // namespace

std::string FormatMetrics(ServerContext& context) {
    std::string out;
    out.reserve(4096);
    int players = 0;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        if (context.slotState[slot] >= SLOT_USED) ++players;
    Gauge(out, "rts_players_connected", "Clients holding a player slot.", static_cast<uint64_t>(players));

    Header(out, "rts_game_phase", "gauge", "1 for the phase the match is in.");
    const int phase = gameState.get();
    for (int p : {GAME_LOBBY, GAME_STARTING, GAME_RUNNING}) {
        char labels[32];
        std::snprintf(labels, sizeof labels, "{phase=\"%s\"}", PhaseName(p));
        Sample(out, "rts_game_phase", labels, phase == p ? 1 : 0);
    }
    Gauge(out, "rts_units_alive", "Live units in the unit table.", static_cast<uint64_t>(LiveUnitCount()));

    Header(out, "rts_ticks_total", "counter", "Simulation ticks run.");
    Sample(out, "rts_ticks_total", "", Read(serverCounters.ticks));
    TickHistogram(out);

    Header(out, "rts_path_requests_total", "counter",
           "Route searches run for move orders and attack targets.");
    Sample(out, "rts_path_requests_total", "", Read(serverCounters.pathRequests));

    static constexpr const char* CHANNELS[CHANNEL_COUNT] = {"tcp", "udp"};
    Header(out, "rts_texts_sent_total", "counter", "Texts sent to clients.");
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        char labels[32];
        std::snprintf(labels, sizeof labels, "{channel=\"%s\"}", CHANNELS[c]);
        Sample(out, "rts_texts_sent_total", labels, Read(serverCounters.textsSent[c]));
    }
    Header(out, "rts_bytes_sent_total", "counter", "Bytes sent to clients.");
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        char labels[32];
        std::snprintf(labels, sizeof labels, "{channel=\"%s\"}", CHANNELS[c]);
        Sample(out, "rts_bytes_sent_total", labels, Read(serverCounters.bytesSent[c]));
    }

    static constexpr const char* CAUSES[DROP_CAUSE_COUNT] = {"closed", "kicked", "queue_full"};
    Header(out, "rts_clients_dropped_total", "counter", "Clients that lost their slot, by cause.");
    for (int c = 0; c < DROP_CAUSE_COUNT; ++c) {
        char labels[32];
        std::snprintf(labels, sizeof labels, "{cause=\"%s\"}", CAUSES[c]);
        Sample(out, "rts_clients_dropped_total", labels, Read(serverCounters.clientsDropped[c]));
    }

    Header(out, "rts_connections_refused_total", "counter",
           "Connections turned away before a slot: no hello, a wrong first text or silence.");
    Sample(out, "rts_connections_refused_total", "", Read(serverCounters.connectionsRefused));

    static constexpr const char* RESULTS[MATCH_RESULT_COUNT] = {"won", "no_winner"};
    Header(out, "rts_matches_total", "counter", "Matches ended, by result.");
    for (int r = 0; r < MATCH_RESULT_COUNT; ++r) {
        char labels[32];
        std::snprintf(labels, sizeof labels, "{result=\"%s\"}", RESULTS[r]);
        Sample(out, "rts_matches_total", labels, Read(serverCounters.matches[r]));
    }
    return out;
}
