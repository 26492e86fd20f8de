#pragma once
// The fleet client: tells the fleet's SDK sidecar (a local HTTP/1.1 REST
// API on 127.0.0.1) how this server's one match is doing. It runs on its
// own thread and only reads the match's state, so a sidecar that is slow,
// absent or late never holds a game thread.
//
//   POST /ready                once clients can connect (retried with back-off)
//   POST /health               every 2 s while every loop turns within its bound
//   PUT  /metadata/label       phase (lobby, countdown, match) and map, on change
//   PUT  /metadata/annotation  players, on change
//   POST /allocate             when the countdown starts, unless already Allocated
//   POST /shutdown             after the match (or POST /ready again, on request)
//   GET  /gameserver, GET /watch/gameserver: the GameServer's state and its
//        annotation "rts-map", a map to load while in the lobby

#include <cstdint>
#include <string>

#include "world/match.h"

enum class AfterMatch { SHUTDOWN, READY };

struct FleetSdkSettings {
    bool enabled = false;
    uint16_t port = 0;
    AfterMatch afterMatch = AfterMatch::SHUTDOWN;
};

constexpr uint16_t FLEET_SDK_DEFAULT_PORT = 9358;  // the sidecar's usual HTTP port
constexpr const char* FLEET_SDK_PORT_VARIABLE = "AGONES_SDK_HTTP_PORT";

// Active when the port variable is set or `wanted` (--agones); the port is
// the variable's, else the default. False after an error line when the
// variable holds no port number.
bool ReadFleetSdkSettings(bool wanted, AfterMatch afterMatch, FleetSdkSettings& out);

// Starts the client thread; it ends soon after `running` turns 0.
void StartFleetSdk(Match& match, const FleetSdkSettings& settings);
// Waits for the thread, when one was started.
void StopFleetSdk();

enum FleetCall {
    FLEET_READY,
    FLEET_HEALTH,
    FLEET_LABEL,
    FLEET_ANNOTATION,
    FLEET_ALLOCATE,
    FLEET_SHUTDOWN,
    FLEET_GAMESERVER,
    FLEET_WATCH,
    FLEET_CALL_COUNT
};
const char* FleetCallName(int call);  // "ready", "health", ...
// Calls made so far, by whether the sidecar answered with success.
uint64_t FleetCallCount(int call, bool succeeded);
