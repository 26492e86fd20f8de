#include "rules/dispatch.h"

#include <cstdio>
#include <cstring>

#include "net/clients.h"
#include "net/parse_message.h"
#include "net/protocol.h"
#include "net/send.h"
#include "net/texts.h"
#include "rules/orders.h"
#include "rules/units.h"

namespace {
bool NamesSlot(const char* field, int slot) { return FieldNumber(field) == slot; }

bool HandleChat(Match& match, int slot, const ParsedMessage& message) {
    if (!NamesSlot(message.fields[0], slot) || !NamesSlot(message.fields[1], slot)) return false;
    char name[PLAYER_NAME_SIZE];
    CopyClientName(match, slot, name);
    char line[MSG_BUFFER_SIZE + 1];
    if (std::strcmp(message.fields[2], "/ready") == 0) {
        const bool nowReady = match.seats[slot].ready <= NOT_READY;
        match.seats[slot].ready = nowReady ? READY : NOT_READY;
        FormatReadyNotice(line, sizeof line, name, nowReady);
        BroadcastTcp(match, line);
        return true;
    }
    FormatChat(line, sizeof line, name, message.fields[2]);
    BroadcastTcp(match, line);
    std::printf("%s: %s\n", name, message.fields[2]);
    return true;
}

void HandleUserList(Match& match, int slot, const ParsedMessage& message) {
    if (!NamesSlot(message.fields[0], slot)) return;
    char list[MSG_BUFFER_SIZE + 1];
    FormatUserList(match, list, sizeof list);
    SendToSlot(match, slot, list, static_cast<int>(std::strlen(list)) + 1);
}

bool HandleBuild(Match& match, int slot, const ParsedMessage& message) {
    if (!NamesSlot(message.fields[0], slot)) return false;
    const int type = FieldNumber(message.fields[1]);
    if (type < 1 || type > match.unitTypeCount) return false;
    if (match.seats[slot].resources < match.unitTypes[type].cost) return false;
    CellPos cell{};
    const int unit = CreateUnitNear(match, match.startPositions[slot], type, slot, cell);
    if (unit == NO_UNIT) return false;  // countdown, full table or no free cell: nothing to announce
    char line[MSG_BUFFER_SIZE + 1];
    FormatUnitCreated(line, sizeof line, cell, unit, slot, type);
    BroadcastTcp(match, line);
    return true;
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
        default: break;  // 1000 after the first text included
    }
    return false;
}
