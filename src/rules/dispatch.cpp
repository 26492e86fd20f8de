#include "rules/dispatch.h"

#include <cstring>

#include "net/parse_message.h"
#include "net/protocol.h"
#include "net/watcher_texts.h"
#include "rules/match_inputs.h"
#include "rules/orders.h"

namespace {
bool NamesSlot(const char* field, int slot) { return FieldNumber(field) == slot; }

// Chat, or the ready toggle when the line is exactly "/ready".
InputResult ChatOrReady(Match& match, int slot, const ParsedMessage& message) {
    if (!NamesSlot(message.fields[0], slot) || !NamesSlot(message.fields[1], slot))
        return InputResult::kWrongSeat;
    if (std::strcmp(message.fields[2], "/ready") == 0) return ToggleReady(match, slot);
    return Chat(match, slot, message.fields[2]);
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
    const bool own = NamesSlot(message.fields[0], slot);
    switch (FieldNumber(message.code)) {
        case MSG_CHAT: return ChatOrReady(match, slot, message) == InputResult::kAccepted;
        case MSG_USER_LIST:
            if (own) AskUserList(match, slot);
            break;
        case MSG_UNIT:
            return own && Build(match, slot, FieldNumber(message.fields[1])) == InputResult::kAccepted;
        case MSG_UDP_OK:
            if (own) ConfirmUdp(match, slot);
            break;
        case MSG_SNAPSHOT_REQUEST:
            if (own) AskSnapshot(match, slot);
            break;
        default: break;  // 1000 after the first text included
    }
    return false;
}
