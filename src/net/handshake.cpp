#include "net/handshake.h"

#include <cstdio>
#include <cstring>

#include "net/parse_message.h"
#include "net/protocol.h"
#include "net/rejoin.h"
#include "net/send.h"
#include "net/texts.h"
#include "net/udp_token.h"
#include "world/version.h"

namespace {
struct CapabilityName {
    int bit;
    const char* name;
};
constexpr CapabilityName CAPABILITY_NAMES[] = {
    {CAP_ANSWERS, "answers"},
    {CAP_UDP_TOKEN, "udp-token"},
    {CAP_REJOIN, "rejoin"},
};

constexpr int OFFERED = CAP_ANSWERS | CAP_UDP_TOKEN | CAP_REJOIN;

const char* PhaseName(int gameState) {
    switch (gameState) {
        case GAME_STARTING: return "countdown";
        case GAME_RUNNING: return "running";
        default: return "lobby";
    }
}
}  // namespace

int OfferedCapabilities() { return OFFERED; }

int CapabilitiesNamed(const char* names) {
    int bits = 0;
    for (const char* at = names; *at;) {
        const char* end = std::strchr(at, ',');
        const size_t length = end ? static_cast<size_t>(end - at) : std::strlen(at);
        for (const auto& c : CAPABILITY_NAMES)
            if (std::strlen(c.name) == length && std::strncmp(at, c.name, length) == 0) bits |= c.bit;
        at += length;
        if (*at == ',') ++at;
    }
    return bits;
}

void FormatCapabilities(char* out, size_t size, int capabilities) {
    int used = 0;
    out[0] = '\0';
    for (const auto& c : CAPABILITY_NAMES) {
        if (!(capabilities & c.bit)) continue;
        const int n = std::snprintf(out + used, size - used, "%s%s", used ? "," : "", c.name);
        if (n < 0 || static_cast<size_t>(used + n) >= size) return;
        used += n;
    }
}

int FormatHandshakeAnswer(Match& match, char* out, size_t size) {
    char offered[64];
    FormatCapabilities(offered, sizeof offered, OfferedCapabilities());
    char mapDigest[Match::DIGEST_SIZE];
    match.CopyMapDigest(mapDigest);
    return FormatHandshakeAnswer(out, static_cast<int>(size), PROTOCOL_VERSION, offered, RTS_VERSION,
                                 PhaseName(match.gameState.get()), match.pathDistance, mapDigest,
                                 match.unitTypesDigest);
}

bool HandleHandshake(Match& match, int slot, const char* text) {
    if (!IsPlayerSlot(slot)) return false;
    const ParsedMessage message = ParseMessage(text, slot);
    if (FieldNumber(message.code) != MSG_HANDSHAKE) return false;
    Seat& seat = match.seats[slot];
    const int version = FieldNumber(message.fields[0]);
    if (seat.protocolVersion.get() != 0 || version < 1) return true;  // once per connection
    seat.protocolVersion = version < PROTOCOL_VERSION ? version : PROTOCOL_VERSION;
    seat.capabilities = CapabilitiesNamed(message.fields[1]) & OfferedCapabilities();
    char answer[320];
    const int length = FormatHandshakeAnswer(match, answer, sizeof answer);
    SendToSlot(match, slot, answer, length + 1);
    if (seat.capabilities.get() & CAP_UDP_TOKEN) IssueUdpToken(match, slot);
    if (seat.capabilities.get() & CAP_REJOIN) IssueRejoinSecret(match, slot);
    return true;
}
