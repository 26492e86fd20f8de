#include "net/rejoin.h"

#include <cstdio>
#include <cstring>

#include "net/clients.h"
#include "net/protocol.h"
#include "net/random_secret.h"
#include "net/send.h"
#include "net/tcp_socket.h"
#include "net/texts.h"
#include "world/locks.h"

bool IssueRejoinSecret(Match& match, int slot) {
    if (!IsPlayerSlot(slot)) return false;
    char secret[SECRET_TEXT_SIZE];
    if (!MakeSecret(secret)) return false;
    {
        LockGuard guard(match.seatLock);
        std::memcpy(match.seats[slot].rejoinSecret, secret, sizeof secret);
        match.seats[slot].rejoinLate = false;
    }
    char text[64];
    return SendToSlot(match, slot, text, FormatRejoinSecret(text, sizeof text, slot, secret) + 1);
}

namespace {
void SendSnapshot(Match& match, int slot, MatchSnapshot& snapshot) {
    TakeSnapshot(match, snapshot);
    char text[128];
    const CellPos start = match.startPositions[slot];
    SendToSlot(match, slot, text,
               FormatSnapshotHead(text, sizeof text, snapshot.phase, start, snapshot.unitCount) + 1);
    for (int i = 0; i < snapshot.unitCount; ++i) {
        const UnitView& u = snapshot.units[i];
        SendToSlot(
            match, slot, text,
            FormatRejoinSnapshotUnit(text, sizeof text, u.index, u.owner, u.type, u.cell, u.hitPoints) + 1);
    }
}
}  // namespace

bool HandleRejoin(Match& match, const ParsedMessage& message, int socket, const SocketAddress& peer,
                  MatchSnapshot& snapshot, int* slot) {
    *slot = FieldNumber(message.fields[0]);
    const int32_t port = FieldNumber(message.fields[2]);
    const int outcome = RejoinSeat(match, *slot, message.fields[1], socket, peer,
                                   static_cast<uint16_t>(port >= 0 && port <= 65535 ? port : 0));
    if (outcome != REJOIN_OK) {
        char text[64];
        const int length = FormatRejoinRefused(text, sizeof text, *slot, outcome == REJOIN_LATE);
        SendWithoutWaiting(socket, text, length + 1);  // a fresh connection: the few bytes fit its buffer
        return false;
    }
    SendWelcome(match, *slot);
    SendSnapshot(match, *slot, snapshot);
    return true;
}
