#include "net/wire_events.h"

#include <cstring>

#include "net/clients.h"
#include "net/join_snapshot.h"
#include "net/protocol.h"
#include "net/send.h"
#include "net/texts.h"

namespace {
// Message 20000 or 20001, with its NUL, to the client in the seat, if any.
void SendResult(int seat, int code) {
    char text[MSG_BUFFER_SIZE + 1];
    SendToClient(seat, text, FormatMatchResult(text, sizeof text, code) + 1);
}
}  // namespace

void WireListener::UnitCreated(CellPos cell, int unit, int owner, int type) {
    char text[MSG_BUFFER_SIZE + 1];
    FormatUnitCreated(text, sizeof text, cell, unit, owner, type);
    BroadcastTcp(match_, text);
}

void WireListener::UnitRemoved(int unit) {
    char text[MSG_BUFFER_SIZE + 1];
    FormatUnitDied(text, sizeof text, unit);
    BroadcastTcp(match_, text);
}

void WireListener::WorldUpdate(const char* movesAndHits) { SendWorldUpdate(match_, movesAndHits); }

void WireListener::Chat(const char* sender, const char* line) {
    char text[MSG_BUFFER_SIZE + 1];
    FormatChat(text, sizeof text, sender, line);
    BroadcastTcp(match_, text);
}

void WireListener::Notice(const char* line) {
    char text[MSG_BUFFER_SIZE + 1];
    FormatConsoleNotice(text, sizeof text, line);
    BroadcastTcp(match_, text);
}

void WireListener::ReadyChanged(int, const char* name, bool ready) {
    char text[MSG_BUFFER_SIZE + 1];
    FormatReadyNotice(text, sizeof text, name, ready);
    BroadcastTcp(match_, text);
}

void WireListener::WaitingForPlayers(const char* names) {
    char text[MSG_BUFFER_SIZE + 1];
    FormatWaitingForPlayers(text, sizeof text, names);
    BroadcastTcp(match_, text);
}

void WireListener::StartCell(int seat, CellPos cell) {
    char text[MSG_BUFFER_SIZE + 1];
    SendToSlot(match_, seat, text, FormatStartPosition(text, sizeof text, cell));  // no NUL
}

void WireListener::Defeat(int seat) { SendResult(seat, MSG_DEFEAT); }

void WireListener::Victory(int seat) { SendResult(seat, MSG_VICTORY); }

void WireListener::WorldReset() {
    char text[MSG_BUFFER_SIZE + 1];
    FormatReset(text, sizeof text);
    BroadcastTcp(match_, text);
}

void WireListener::MapLoaded() {
    for (int seat = 0; seat < MAX_PLAYERS; ++seat) SendWelcome(match_, seat);  // used seats only
}

void WireListener::UserListAsked(int seat) {
    char list[MSG_BUFFER_SIZE + 1];
    WriteUserList(match_, list, sizeof list);
    SendToSlot(match_, seat, list, static_cast<int>(std::strlen(list)) + 1);
}

void WireListener::SnapshotAsked(int seat) { SendPlayerSnapshot(match_, seat); }
