#include "rules/spectator_dispatch.h"

#include <cstdio>
#include <cstring>

#include "net/parse_message.h"
#include "net/protocol.h"

bool DispatchSpectatorText(Match& match, const char* name, const char* text) {
    const ParsedMessage message = ParseMessage(text, -1);
    if (FieldNumber(message.code) != MSG_CHAT) return false;
    const char* line = message.fields[2];
    if (std::strcmp(line, "/ready") == 0) return false;  // a spectator is never ready
    if (match.gameState.get() == GAME_LOBBY)
        match.events.Chat(name, line);
    else
        match.events.SpectatorChat(name, line);
    std::printf("spectator %s: %s\n", name, line);
    return true;
}
