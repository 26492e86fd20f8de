#include "rules/dispatch.h"

#include <cstdio>
#include <cstring>

#include "net/clients.h"
#include "net/parse_message.h"
#include "net/protocol.h"
#include "net/send.h"
#include "net/spectator_texts.h"
#include "net/texts.h"
#include "rules/orders.h"
#include "rules/units.h"

namespace {
bool NamesSlot(const char* field, int slot) { return FieldNumber(field) == slot; }

bool HandleChat(Match& match, int slot, const ParsedMessage& message) {
    if (!NamesSlot(message.fields[0], slot) || !NamesSlot(message.fields[1], slot)) return false;
    char name[PLAYER_NAME_SIZE];
    CopyClientName(match, slot, name);
    if (std::strcmp(message.fields[2], "/ready") == 0) {
        const bool nowReady = match.seats[slot].ready <= NOT_READY;
        match.seats[slot].ready = nowReady ? READY : NOT_READY;
        match.events.ReadyChanged(slot, name, nowReady);
        return true;
    }
    match.events.Chat(name, message.fields[2]);
    std::printf("%s: %s\n", name, message.fields[2]);
    return true;
}

void HandleUserList(Match& match, int slot, const ParsedMessage& message) {
    if (!NamesSlot(message.fields[0], slot)) return;
    match.events.UserListAsked(slot);
}

bool HandleBuild(Match& match, int slot, const ParsedMessage& message) {
    if (!NamesSlot(message.fields[0], slot)) return false;
    const int type = FieldNumber(message.fields[1]);
    if (type < 1 || type > match.unitTypeCount) return false;
    if (match.seats[slot].resources < match.unitTypes[type].cost) return false;
    CellPos cell{};
    const int unit = CreateUnitNear(match, match.startPositions[slot], type, slot, cell);
    if (unit == NO_UNIT) return false;  // countdown, full table or no free cell: nothing to announce
    match.events.UnitCreated(cell, unit, slot, type);
    return true;
}

void HandleSnapshotRequest(Match& match, int slot, const ParsedMessage& message) {
    if (!NamesSlot(message.fields[0], slot)) return;
    match.events.SnapshotAsked(slot);
}

void HandleUdpConfirmed(Match& match, int slot, const ParsedMessage& message) {
    if (!NamesSlot(message.fields[0], slot)) return;
    match.seats[slot].udpEnabled = 1;
}
}  // namespace

bool DispatchText(Match& match, int slot, const char* text) {
    if (!IsPlayerSlot(slot)) return false;
    if (IsMoveOrder(text)) {
        HandleMoveOrder(match, text, slot);
        return false;
    }
    if (IsTargetOrder(text)) {
        HandleAttackOrder(match, text, slot);
        return false;
    }
    const ParsedMessage message = ParseMessage(text, slot);
    switch (FieldNumber(message.code)) {
        case MSG_CHAT: return HandleChat(match, slot, message);
        case MSG_USER_LIST: HandleUserList(match, slot, message); break;
        case MSG_UNIT: return HandleBuild(match, slot, message);
        case MSG_UDP_OK: HandleUdpConfirmed(match, slot, message); break;
        case MSG_SNAPSHOT_REQUEST: HandleSnapshotRequest(match, slot, message); break;
        default: break;  // 1000 after the first text included
    }
    return false;
}
