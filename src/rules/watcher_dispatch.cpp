#include "rules/watcher_dispatch.h"

#include <cstring>

#include "net/parse_message.h"
#include "net/protocol.h"
#include "rules/match_inputs.h"

bool DispatchSpectatorText(Match& match, const char* name, const char* text) {
    const ParsedMessage message = ParseMessage(text, -1);
    if (FieldNumber(message.code) != MSG_CHAT) return false;
    if (std::strcmp(message.fields[2], "/ready") == 0) return false;  // a spectator is never ready
    return SpectatorChat(match, name, message.fields[2]) == InputResult::kAccepted;
}
