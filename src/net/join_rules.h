#pragma once
// What the operator's configuration asks of a joining player: the server
// password in the hello, no ban on its address or name, a cap on players,
// and the message of the day it receives once it has its slot. Without a
// configuration none of it applies and a join is what it always was.
//
// Set at start-up, before the network thread runs; read by it after.

#include <cstdint>

#include "net/parse_message.h"
#include "net/socket_address.h"
#include "world/match.h"
#include "world/server_counters.h"

constexpr int JOIN_TEXT_SIZE = 256;

struct JoinRules {
    char password[JOIN_TEXT_SIZE] = "";    // "": none asked
    char serverName[JOIN_TEXT_SIZE] = "";  // the sender of the message of the day
    char motd[JOIN_TEXT_SIZE] = "";        // "": none sent
    int playerCap = MAX_PLAYERS;
};

void SetJoinRules(const JoinRules& rules);

// The most players the lobby takes now: the start positions of the map,
// at most the cap.
int PlayerLimit(const Match& match);

// A hello may wait for a slot: it carries the password (its second field,
// compared in constant time) when one is set, and neither its address nor
// its name (third field) is banned. Otherwise false with the cause.
bool HelloAdmissible(const ParsedMessage& hello, const HostAddress& host, RefusalCause* cause);

// Queues the message of the day to the slot's new client, as a chat line
// from the server name ("CONSOLE" when none is set).
void GreetJoined(Match& match, int slot);
