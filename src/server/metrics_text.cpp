#include "server/metrics_text.h"

#include <cinttypes>
#include <cstdio>

#include "console/server_status.h"
#include "net/delivery.h"
#include "net/refused_connections.h"
#include "path/path_thread.h"
#include "server/fleet_sdk.h"
#include "server/process_metrics.h"
#include "world/clock.h"
#include "world/loop_health.h"
#include "world/server_counters.h"
#include "world/version.h"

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

// `labels` is either empty or a complete group with its braces. Name, labels and value must fit in
// 159 characters together, since snprintf would otherwise cut the end of the line, newline
// included.
void Sample(std::string& out, const char* name, const char* labels, uint64_t value) {
    char line[160];
    std::snprintf(line, sizeof line, "%s%s %" PRIu64 "\n", name, labels, value);
    out += line;
}

void Seconds(std::string& out, const char* name, const char* labels, double value) {
    char line[160];
    // Six decimals keep whole microseconds: a total of 1234567 divided by 1e6 is written as
    // 1.234567.
    std::snprintf(line, sizeof line, "%s%s %.6f\n", name, labels, value);
    out += line;
}

// One counter with a label taking each of `count` values.
void LabelledCounters(std::string& out, const char* name, const char* help, const char* label,
                      const char* const* values, const uint64_t* samples, int count) {
    // The format wants HELP and TYPE once per family, so the header stays outside the loop.
    Header(out, name, "counter", help);
    for (int i = 0; i < count; ++i) {
        char labels[64];
        // Values go between the quotes unescaped, so they must not contain quotes, backslashes or
        // newlines.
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
    // The stored buckets are separate counts while the format wants running totals: counts of 3, 2
    // and 1 come out as 3, 5 and 6.
    uint64_t cumulative = 0;
    char labels[48];
    for (int bucket = 0; bucket < TICK_BUCKET_COUNT; ++bucket) {
        cumulative += Read(serverCounters.tickBuckets[bucket]);
        // Bounds are kept in microseconds and shown in seconds; a bound of 2500 would read
        // le="0.0025".
        std::snprintf(labels, sizeof labels, "{le=\"%g\"}", TICK_BUCKET_BOUNDS_US[bucket] / 1e6);
        Sample(out, "rts_tick_duration_seconds_bucket", labels, cumulative);
    }
    // The array has one element more than there are bounds; it is added only to the +Inf total.
    cumulative += Read(serverCounters.tickBuckets[TICK_BUCKET_COUNT]);
    Sample(out, "rts_tick_duration_seconds_bucket", "{le=\"+Inf\"}", cumulative);
    Seconds(out, "rts_tick_duration_seconds_sum", "", Read(serverCounters.tickMicroseconds) / 1e6);
    // Uses the sum just built rather than the separate tick counter, so it equals the +Inf bucket
    // even if a tick ends while the page is being written.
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

    const char* refusalNames[REFUSED_CAUSE_COUNT];
    uint64_t refused[REFUSED_CAUSE_COUNT];
    for (int c = 0; c < REFUSED_CAUSE_COUNT; ++c) {
        refusalNames[c] = RefusalCauseName(static_cast<RefusalCause>(c));
        refused[c] = Read(serverCounters.connectionsRefused[c]);
    }
    LabelledCounters(out, "rts_connections_refused_total", "Connections turned away before a slot, by cause.",
                     "cause", refusalNames, refused, REFUSED_CAUSE_COUNT);

    uint64_t textsIn[CHANNEL_COUNT], bytesIn[CHANNEL_COUNT];
    for (int c = 0; c < CHANNEL_COUNT; ++c) {
        textsIn[c] = Read(serverCounters.textsReceived[c]);
        bytesIn[c] = Read(serverCounters.bytesReceived[c]);
    }
    LabelledCounters(out, "rts_texts_received_total", "Texts received from clients and connections.",
                     "channel", CHANNELS, textsIn, CHANNEL_COUNT);
    LabelledCounters(out, "rts_bytes_received_total", "Bytes received from clients and connections.",
                     "channel", CHANNELS, bytesIn, CHANNEL_COUNT);
    Header(out, "rts_world_updates_sent_total", "counter",
           "World updates queued for clients, one per client.");
    Sample(out, "rts_world_updates_sent_total", "", Read(serverCounters.worldUpdatesSent));

    Header(out, "rts_outbound_queue_texts", "gauge", "Texts waiting in a used slot's outbound queue.");
    int deepest = 0;
    for (int slot = 0; slot < MAX_PLAYERS; ++slot) {
        if (match.seats[slot].state < SLOT_USED) continue;
        const int texts = SlotQueueLoad(slot).texts;
        if (texts > deepest) deepest = texts;
        char labels[32];
        std::snprintf(labels, sizeof labels, "{slot=\"%d\"}", slot);
        Sample(out, "rts_outbound_queue_texts", labels, static_cast<uint64_t>(texts));
    }
    Gauge(out, "rts_outbound_queue_texts_max", "Texts waiting in the deepest outbound queue.",
          static_cast<uint64_t>(deepest));

    Header(out, "rts_loop_age_seconds", "gauge",
           "Time since each loop last turned; /healthz judges these against their bounds.");
    const uint32_t now = MonotonicMs();
    for (int loop = 0; loop < LOOP_COUNT; ++loop) {
        char labels[48];
        std::snprintf(labels, sizeof labels, "{loop=\"%s\"}", LoopName(loop));
        Seconds(out, "rts_loop_age_seconds", labels, LoopSilentMs(loop, now) / 1e3);
    }

    static constexpr const char* RESULTS[MATCH_RESULT_COUNT] = {"won", "no_winner"};
    uint64_t matches[MATCH_RESULT_COUNT];
    for (int r = 0; r < MATCH_RESULT_COUNT; ++r) matches[r] = Read(serverCounters.matches[r]);
    LabelledCounters(out, "rts_matches_total", "Matches ended, by result.", "result", RESULTS, matches,
                     MATCH_RESULT_COUNT);
    Header(out, "rts_matches_aborted_total", "counter", "Matches cut off by a stop, a reset or a map load.");
    Sample(out, "rts_matches_aborted_total", "", Read(serverCounters.matchesAborted));
    const uint32_t started = match.runningSinceMs.get();
    Header(out, "rts_match_duration_seconds", "gauge",
           "Time since the running match started; 0 outside a match.");
    Seconds(out, "rts_match_duration_seconds", "",
            started != 0 ? static_cast<uint32_t>(NowMs() - started) / 1e3 : 0);

    Header(out, "rts_build_info", "gauge", "Always 1; the version of the running server.");
    Sample(out, "rts_build_info", "{version=\"" RTS_VERSION "\"}", 1);
    AppendProcessMetrics(out);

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
