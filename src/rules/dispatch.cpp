#include "rules/dispatch.h"

#include <cstdio>
#include <cstring>

#include "rules/units.h"
#include "net/clients.h"
#include "rules/orders.h"
#include "net/parse_message.h"
#include "net/protocol.h"
#include "net/send.h"
#include "net/texts.h"

namespace {
bool NamesSlot(const char* field, int slot) { return FieldNumber(field) == slot; }

void HandleChat(ServerContext& context, int slot, const ParsedMessage& message) {
    if (!NamesSlot(message.fields[0], slot) || !NamesSlot(message.fields[1], slot)) return;
    char name[PLAYER_NAME_SIZE];
    CopyClientName(context, slot, name);
    char line[MSG_BUFFER_SIZE + 1];
    if (std::strcmp(message.fields[2], "/ready") == 0) {
        const bool nowReady = playerReady[slot] <= NOT_READY;
        playerReady[slot] = nowReady ? READY : NOT_READY;
        FormatReadyNotice(line, sizeof line, name, nowReady);
        BroadcastTcp(context, line);
        return;
    }
    FormatChat(line, sizeof line, name, message.fields[2]);
    BroadcastTcp(context, line);
    std::printf("%s: %s\n", name, message.fields[2]);
}

void HandleUserList(ServerContext& context, int slot, const ParsedMessage& message) {
    if (!NamesSlot(message.fields[0], slot)) return;
    char list[MSG_BUFFER_SIZE + 1];
    FormatUserList(context, list, sizeof list);
    SendToSlot(context, slot, list, static_cast<int>(std::strlen(list)) + 1);
}

void HandleBuild(ServerContext& context, int slot, const ParsedMessage& message) {
    if (!NamesSlot(message.fields[0], slot)) return;
    const int type = FieldNumber(message.fields[1]);
    if (type < 1 || type > unitTypeCount) return;
    if (playerResources[slot] < unitTypes[type].cost) return;
    CellPos cell{};
    const int unit = CreateUnitNear(startPositions[slot], type, slot, cell);
    if (unit == NO_UNIT) return;  // countdown, full table or no free cell: nothing to announce
    char line[MSG_BUFFER_SIZE + 1];
    FormatUnitCreated(line, sizeof line, cell, unit, slot, type);
    BroadcastTcp(context, line);
}

void HandleUdpConfirmed(ServerContext& context, int slot, const ParsedMessage& message) {
    if (!NamesSlot(message.fields[0], slot)) return;
    context.clients[slot].udpEnabled = 1;
}
}  // namespace

void DispatchText(ServerContext& context, int slot, const char* text) {
    if (!IsPlayerSlot(slot)) return;
    if (IsMoveOrder(text)) {
        HandleMoveOrder(text, slot);
        return;
    }
    if (IsTargetOrder(text)) {
        HandleAttackOrder(text, slot);
        return;
    }
    const ParsedMessage message = ParseMessage(text, slot);
    switch (FieldNumber(message.code)) {
        case MSG_CHAT: HandleChat(context, slot, message); break;
        case MSG_USER_LIST: HandleUserList(context, slot, message); break;
        case MSG_UNIT: HandleBuild(context, slot, message); break;
        case MSG_UDP_OK: HandleUdpConfirmed(context, slot, message); break;
        default: break;  // 1000 after the first text included
    }
}
