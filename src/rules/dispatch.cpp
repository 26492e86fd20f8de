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
#include "world/printable_text.h"

namespace {
bool NamesSlot(const char* field, int slot) { return FieldNumber(field) == slot; }

bool HandleChat(ServerContext& context, int slot, const ParsedMessage& message) {
    if (!NamesSlot(message.fields[0], slot) || !NamesSlot(message.fields[1], slot)) return false;
    char name[PLAYER_NAME_SIZE];
    CopyClientName(context, slot, name);
    char line[MSG_BUFFER_SIZE + 1];
    if (std::strcmp(message.fields[2], "/ready") == 0) {
        const bool nowReady = playerReady[slot] <= NOT_READY;
        playerReady[slot] = nowReady ? READY : NOT_READY;
        FormatReadyNotice(line, sizeof line, name, nowReady);
        BroadcastTcp(context, line);
        std::printf("player %s: slot %d name %s\n", nowReady ? "ready" : "not ready", slot,
                    PrintableText(name).c_str());
        return true;
    }
    FormatChat(line, sizeof line, name, message.fields[2]);
    BroadcastTcp(context, line);
    std::printf("%s: %s\n", PrintableText(name).c_str(), PrintableText(message.fields[2]).c_str());
    return true;
}

void HandleUserList(ServerContext& context, int slot, const ParsedMessage& message) {
    if (!NamesSlot(message.fields[0], slot)) return;
    char list[MSG_BUFFER_SIZE + 1];
    FormatUserList(context, list, sizeof list);
    SendToSlot(context, slot, list, static_cast<int>(std::strlen(list)) + 1);
}

bool HandleBuild(ServerContext& context, int slot, const ParsedMessage& message) {
    if (!NamesSlot(message.fields[0], slot)) return false;
    const int type = FieldNumber(message.fields[1]);
    if (type < 1 || type > unitTypeCount) return false;
    if (playerResources[slot] < unitTypes[type].cost) return false;
    CellPos cell{};
    const int unit = CreateUnitNear(startPositions[slot], type, slot, cell);
    if (unit == NO_UNIT) return false;  // countdown, full table or no free cell: nothing to announce
    char line[MSG_BUFFER_SIZE + 1];
    FormatUnitCreated(line, sizeof line, cell, unit, slot, type);
    BroadcastTcp(context, line);
    return true;
}

void HandleUdpConfirmed(ServerContext& context, int slot, const ParsedMessage& message) {
    if (!NamesSlot(message.fields[0], slot)) return;
    context.clients[slot].udpEnabled = 1;
}
}  // namespace

bool DispatchText(ServerContext& context, int slot, const char* text) {
    if (!IsPlayerSlot(slot)) return false;
    if (IsMoveOrder(text)) {
        HandleMoveOrder(text, slot);
        return false;
    }
    if (IsTargetOrder(text)) {
        HandleAttackOrder(text, slot);
        return false;
    }
    const ParsedMessage message = ParseMessage(text, slot);
    switch (FieldNumber(message.code)) {
        case MSG_CHAT: return HandleChat(context, slot, message);
        case MSG_USER_LIST: HandleUserList(context, slot, message); break;
        case MSG_UNIT: return HandleBuild(context, slot, message);
        case MSG_UDP_OK: HandleUdpConfirmed(context, slot, message); break;
        default: break;  // 1000 after the first text included
    }
    return false;
}
