#include "net/udp_token.h"

#include <cstdio>
#include <cstring>

#include "net/delivery.h"
#include "net/parse_message.h"
#include "net/protocol.h"
#include "net/random_secret.h"
#include "net/send.h"
#include "net/socket_address.h"
#include "net/texts.h"
#include "world/locks.h"

bool IssueUdpToken(Match& match, int slot) {
    if (!IsPlayerSlot(slot)) return false;
    char token[SECRET_TEXT_SIZE];
    if (!MakeSecret(token)) return false;
    {
        LockGuard guard(match.seatLock);
        std::memcpy(match.seats[slot].udpToken, token, sizeof token);
    }
    char text[64];
    return SendToSlot(match, slot, text, FormatUdpToken(text, sizeof text, slot, token) + 1);
}

bool HandleTokenDatagram(Match& match, const char* bytes, int length, const SocketAddress& from) {
    char text[MSG_BUFFER_SIZE + 1];
    if (length <= 0 || length > MSG_BUFFER_SIZE) return false;
    std::memcpy(text, bytes, static_cast<size_t>(length));
    text[length] = '\0';  // a datagram without NUL ends at its last byte
    const ParsedMessage message = ParseMessage(text, -1);
    if (FieldNumber(message.code) != MSG_UDP_TOKEN) return false;
    const int slot = FieldNumber(message.fields[0]);
    if (!IsPlayerSlot(slot)) return false;
    bool moved = false;
    {
        LockGuard guard(match.seatLock);
        Seat& seat = match.seats[slot];
        if (seat.state < SLOT_USED || !(seat.capabilities.get() & CAP_UDP_TOKEN) ||
            !SecretMatches(seat.udpToken, message.fields[1]))
            return false;
        moved = !SameHost(HostOf(seat.udpAddress), HostOf(from)) ||
                AddressPort(seat.udpAddress) != AddressPort(from);
        if (moved) {
            seat.udpAddress = from;
            seat.udpRefused = 0;  // the token proves the address is the seat's
            SetSlotUdpAddress(slot, from);
            char text[96];
            FormatHostAndPort(from, text, sizeof text);
            std::printf("client UDP address: slot %d from %s\n", slot, text);
        }
    }
    if (moved) SendUdpTest(match, slot);
    return true;
}
