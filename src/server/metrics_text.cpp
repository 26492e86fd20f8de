#include "server/metrics_text.h"

#include <cinttypes>
#include <cstdio>

#include "console/server_status.h"
#include "path/path_thread.h"
#include "server/fleet_sdk.h"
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

// One counter with a label taking each of `count` values.
void LabelledCounters(std::string& out, const char* name, const char* help, const char* label,
                      const char* const* values, const uint64_t* samples, int count) {
    Header(out, name, "counter", help);
    for (int i = 0; i < count; ++i) {
        char labels[64];
        std::snprintf(labels, sizeof labels, "{%s=\"%s\"}", label, values[i]);
        Sample(out, name, labels, samples[i]);
    }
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

std::string FormatMetrics(Match& match) {
    std::string out;
    out.reserve(4096);
    int players = 0;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot)
        if (match.seats[slot].state >= SLOT_USED) ++players;
    Gauge(out, "rts_players_connected", "Clients holding a player slot.", static_cast<uint64_t>(players));

    Header(out, "rts_game_phase", "gauge", "1 for the phase the match is in.");
    const int phase = match.gameState.get();
    for (int p : {GAME_LOBBY, GAME_STARTING, GAME_RUNNING}) {
        char labels[32];
        std::snprintf(labels, sizeof labels, "{phase=\"%s\"}", PhaseName(p));
        Sample(out, "rts_game_phase", labels, phase == p ? 1 : 0);
    }
    Gauge(out, "rts_units_alive", "Live units in the unit table.",
          static_cast<uint64_t>(LiveUnitCount(match)));

    Header(out, "rts_ticks_total", "counter", "Simulation ticks run.");
    Sample(out, "rts_ticks_total", "", Read(serverCounters.ticks));
    TickHistogram(out);

    Header(out, "rts_path_requests_total", "counter",
           "Route searches run for move orders and attack targets.");
    Sample(out, "rts_path_requests_total", "", Read(serverCounters.pathRequests));

    const PathServiceCounts path = GetPathServiceCounts();
    static constexpr const char* RESULTS_FOUND[2] = {"found", "none"};
    const uint64_t searches[2] = {path.searches - path.failedSearches, path.failedSearches};
    LabelledCounters(out, "rts_path_searches_total", "Route searches run, by whether they found a route.",
                     "result", RESULTS_FOUND, searches, 2);
    Header(out, "rts_path_search_seconds_total", "counter", "Time the path thread spent in route searches.");
    Seconds(out, "rts_path_search_seconds_total", "", path.searchMicroseconds / 1e6);
    Header(out, "rts_path_nodes_expanded_total", "counter",
           "Nodes the route searches expanded: with the search time, the cost of one node.");
    Sample(out, "rts_path_nodes_expanded_total", "", path.nodesExpanded);
    static constexpr const char* SPARED[3] = {"no_route_shown", "unchanged", "served_again"};
    const uint64_t spared[3] = {path.sparedSearches, path.repeatsSpared, path.searchesServedAgain};
    LabelledCounters(out, "rts_path_searches_spared_total",
                     "Searches the rules call for that were not run, by why: a failure shown without one, a "
                     "follower whose plan read nothing that changed, the unit's last search given again.",
                     "reason", SPARED, spared, 3);
    Header(out, "rts_path_outcomes_dropped_total", "counter",
           "Route plans not written because the unit's order changed while it was planned.");
    Sample(out, "rts_path_outcomes_dropped_total", "", path.droppedPlans);

    static constexpr const char* CHANNELS[CHANNEL_COUNT] = {"tcp", "udp"};
    uint64_t texts[CHANNEL_COUNT], bytes[CHANNEL_COUNT];
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        texts[c] = Read(serverCounters.textsSent[c]);
        bytes[c] = Read(serverCounters.bytesSent[c]);
    }
    LabelledCounters(out, "rts_texts_sent_total", "Texts sent to clients.", "channel", CHANNELS, texts,
                     CHANNEL_COUNT);
    LabelledCounters(out, "rts_bytes_sent_total", "Bytes sent to clients.", "channel", CHANNELS, bytes,
                     CHANNEL_COUNT);

    static constexpr const char* CAUSES[DROP_CAUSE_COUNT] = {"closed", "kicked", "queue_full"};
    uint64_t dropped[DROP_CAUSE_COUNT];
    for (int c = 0; c < DROP_CAUSE_COUNT; ++c) dropped[c] = Read(serverCounters.clientsDropped[c]);
    LabelledCounters(out, "rts_clients_dropped_total", "Clients that lost their slot, by cause.", "cause",
                     CAUSES, dropped, DROP_CAUSE_COUNT);

    Header(out, "rts_connections_refused_total", "counter",
           "Connections turned away before a slot: no hello, a wrong first text or silence.");
    Sample(out, "rts_connections_refused_total", "", Read(serverCounters.connectionsRefused));

    static constexpr const char* RESULTS[MATCH_RESULT_COUNT] = {"won", "no_winner"};
    uint64_t matches[MATCH_RESULT_COUNT];
    for (int r = 0; r < MATCH_RESULT_COUNT; ++r) matches[r] = Read(serverCounters.matches[r]);
    LabelledCounters(out, "rts_matches_total", "Matches ended, by result.", "result", RESULTS, matches,
                     MATCH_RESULT_COUNT);

    Header(out, "rts_fleet_sdk_calls_total", "counter",
           "Calls to the fleet sidecar, by call and by whether it answered with success.");
    for (int call = 0; call < FLEET_CALL_COUNT; ++call)
        for (const bool ok : {true, false}) {
            char labels[64];
            std::snprintf(labels, sizeof labels, "{call=\"%s\",result=\"%s\"}", FleetCallName(call),
                          ok ? "ok" : "failed");
            Sample(out, "rts_fleet_sdk_calls_total", labels, FleetCallCount(call, ok));
        }
    return out;
}
