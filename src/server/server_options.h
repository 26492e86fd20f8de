#pragma once
// What the server runs with: the command line's options and the hosting
// settings that --config FILE may give as well (server/config_file.h).

#include <cstdint>
#include <string>
#include <vector>

#include "world/world.h"

constexpr int ADDRESS_TEXT_SIZE = 64;
constexpr int ADMIN_HOST_NAME_CAPACITY = 8;  // --admin-host given this often at most
constexpr int DEFAULT_CONTROL_IDLE_SECONDS = 300;
constexpr int MAX_SPECTATOR_SEATS = 16;
constexpr int MAX_SPECTATOR_DELAY_S = 3600;

struct ServerOptions {
    const char* mapName = nullptr;
    uint16_t port = 6001;
    char bindAddress[ADDRESS_TEXT_SIZE] = "";  // empty: every local address
    const char* controlPath = nullptr;         // no control socket
    bool admin = false;
    char adminHost[ADDRESS_TEXT_SIZE] = "127.0.0.1";
    uint16_t adminPort = 0;
    // Host header values the admin endpoint answers besides its bound
    // address and "localhost".
    const char* adminHostNames[ADMIN_HOST_NAME_CAPACITY] = {};
    int adminHostNameCount = 0;
    const char* adminTokenFile = nullptr;  // the bearer token for admin actions; none: no actions
    int controlIdleSeconds = DEFAULT_CONTROL_IDLE_SECONDS;  // a control connection silent this long is closed
    bool controlQuiet = false;  // control-socket answers go only to the connection, not the log
    bool logTime = false;
    // Hosting settings, also from --config FILE (server/config_file.h).
    const char* configPath = nullptr;
    std::string serverName;
    std::string motd;
    std::string password;  // never printed
    int maxPlayers = MAX_PLAYERS;
    std::vector<std::string> maps;  // the rotation; empty: the map stays
    std::string banFile;
    bool fleetSdk = false;             // --agones: talk to the fleet sidecar also without its variable
    bool readyAfterMatch = false;      // --after-match ready: offer the server again instead of ending it
    const char* recordsDir = nullptr;  // --records DIR: a record of every match; none by default
    int keyframeTicks = 300;           // ticks between two keyframes of a record
    bool everyUnit = false;            // --every-unit: every unit acts in every tick (as the settings key)
    int peerTimeoutS = 20;             // --peer-timeout: a peer silent this long loses its connection
    int rejoinGraceS = 60;             // --rejoin-grace: how long an away client's seat is held

    int spectators = MAX_SPECTATOR_SEATS;  // --spectators: seats for spectators
    int spectatorDelaySeconds = 0;         // --spectator-delay
};
