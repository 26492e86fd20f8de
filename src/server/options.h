#pragma once
// The server's command line: `rts-server [options] MAPNAME`.

#include <cstdint>
#include <string>
#include <vector>

#include "world/world.h"

constexpr int ADDRESS_TEXT_SIZE = 64;
constexpr int ADMIN_HOST_NAME_CAPACITY = 8;  // --admin-host given this often at most
constexpr int DEFAULT_CONTROL_IDLE_SECONDS = 300;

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
    bool fleetSdk = false;         // --agones: talk to the fleet sidecar also without its variable
    bool readyAfterMatch = false;  // --after-match ready: offer the server again instead of ending it
};

enum OptionsOutcome {
    OPTIONS_RUN,    // start the server with the options
    OPTIONS_DONE,   // --help or --version printed: exit 0
    OPTIONS_WRONG,  // usage line printed: exit 1
};

// Reads argv into `out`. A wrong command line prints the reason (when it
// is more than a wrong count of arguments) on standard error and the usage
// line "Usage: <argv[0]> mapname" on standard output.
OptionsOutcome ParseOptions(int argc, char** argv, ServerOptions& out);
