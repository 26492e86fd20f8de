#include "net/join_rules.h"

#include <cstring>
#include <ctime>

#include "net/ban_list.h"
#include "net/protocol.h"
#include "net/send.h"
#include "net/texts.h"

namespace {
JoinRules rules;  // written at start-up only

// Takes as long for every guess of the same length, and reveals no more
// than whether the length matched.
bool SameSecret(const char* given, const char* secret) {
    const size_t a = std::strlen(given), b = std::strlen(secret);
    unsigned char difference = a == b ? 0 : 1;
    for (size_t i = 0; i < b; ++i)
        difference |= static_cast<unsigned char>(given[i % (a ? a : 1)] ^ secret[i]);
    return difference == 0 && a == b;
}
}  // namespace

void SetJoinRules(const JoinRules& r) { rules = r; }

int PlayerLimit(const Match& match) {
    const int positions = match.startPositionCount.get();
    return positions < rules.playerCap ? positions : rules.playerCap;
}

bool HelloAdmissible(const ParsedMessage& hello, const HostAddress& host, RefusalCause* cause) {
    if (rules.password[0] != '\0' && !SameSecret(hello.fields[1], rules.password)) {
        *cause = REFUSED_BAD_PASSWORD;
        return false;
    }
    if (IsBanned(host, hello.fields[2], std::time(nullptr))) {
        *cause = REFUSED_BANNED;
        return false;
    }
    return true;
}

void GreetJoined(Match& match, int slot) {
    if (rules.motd[0] == '\0') return;
    char text[MSG_BUFFER_SIZE + 1];
    const int length =
        FormatChat(text, sizeof text, rules.serverName[0] ? rules.serverName : CONSOLE_SENDER, rules.motd);
    SendToSlot(match, slot, text, length + 1);
}
