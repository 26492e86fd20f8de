#pragma once
// The server's command line: `rts-server [options] MAPNAME`.

#include <cstdint>

constexpr int ADDRESS_TEXT_SIZE = 64;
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
    bool logTime = false;
    bool fleetSdk = false;                 // --agones: talk to the fleet sidecar also without its variable
    bool readyAfterMatch = false;          // --after-match ready: offer the server again instead of ending it
    int spectators = MAX_SPECTATOR_SEATS;  // --spectators: seats for spectators
    int spectatorDelaySeconds = 0;         // --spectator-delay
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
