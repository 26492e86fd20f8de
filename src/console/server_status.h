#pragma once
// A snapshot of the server for the operator: /status at the console and
// the control channel, GET /status of the admin endpoint.

#include <cstddef>
#include <cstdint>

#include "net/server_context.h"

struct PlayerStatus {
    int slot;
    char name[PLAYER_NAME_SIZE];
    char address[64];  // the client's host: dotted IPv4, or IPv6
    int ready;         // the ready flag: >= 0 ready, -1 not
    int units;
    int balance;
};

struct ServerStatus {
    int phase;  // gameState
    char map[MAP_NAME_SIZE];
    int playerCount;
    PlayerStatus players[MAX_PLAYERS];  // the used slots, in slot order
    int unitsAlive;
    uint32_t uptimeMs;
};

void ReadServerStatus(ServerContext& context, ServerStatus& out);
// "lobby", "starting" or "running".
const char* PhaseName(int phase);
int LiveUnitCount();

// The lines /status prints.
void PrintServerStatus(const ServerStatus& status);
// The same as one JSON object (no line end); returns the length written,
// cut to fit like snprintf.
int FormatStatusJson(const ServerStatus& status, char* out, size_t size);
