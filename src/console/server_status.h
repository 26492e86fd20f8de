#pragma once
// What the operator sees of the server: /status at the console and the
// control channel, GET /status of the admin endpoint. It is read from one
// snapshot of the match (world/match_snapshot.h).

#include <cstddef>
#include <cstdint>

#include "world/match.h"
#include "world/match_snapshot.h"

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
    MatchSnapshot snapshot;  // the live units are listed from here
};

void ReadServerStatus(Match& match, ServerStatus& out);
// "lobby", "starting" or "running".
const char* PhaseName(int phase);
int LiveUnitCount(Match& match);

// The lines /status prints.
void PrintServerStatus(const ServerStatus& status);
// The same as one JSON object (no line end) with every live unit in
// "units"; returns the length it needs, written cut to fit like snprintf.
int FormatStatusJson(const ServerStatus& status, char* out, size_t size);
