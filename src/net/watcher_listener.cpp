#include "net/watcher_listener.h"

#include "net/protocol.h"
#include "net/texts.h"
#include "net/watcher_texts.h"

void SpectatorListener::UnitCreated(CellPos cell, int unit, int owner, int type) {
    char text[MSG_BUFFER_SIZE + 1];
    Publish(text, FormatUnitCreated(text, sizeof text, cell, unit, owner, type), TEXT_BROADCAST);
}

void SpectatorListener::UnitRemoved(int unit) {
    char text[MSG_BUFFER_SIZE + 1];
    Publish(text, FormatUnitDied(text, sizeof text, unit), TEXT_BROADCAST);
}

void SpectatorListener::WorldUpdate(const char* movesAndHits) {
    int seats[MAX_PLAYERS], resources[MAX_PLAYERS], count = 0;
    for (int s = 0; s < MAX_PLAYERS; ++s) {
        if (match_.seats[s].state < SLOT_USED) continue;
        seats[count] = s;
        resources[count++] = match_.seats[s].resources.get();
    }
    char text[TEXT_CAPACITY];
    Publish(text, FormatSpectatorUpdate(text, sizeof text, movesAndHits, count, seats, resources),
            TEXT_UPDATE);
}

void SpectatorListener::Chat(const char* sender, const char* line) {
    char text[MSG_BUFFER_SIZE + 1];
    Publish(text, FormatChat(text, sizeof text, sender, line), TEXT_BROADCAST);
}

void SpectatorListener::SpectatorChat(const char* sender, const char* line) { Chat(sender, line); }

void SpectatorListener::Notice(const char* line) {
    char text[MSG_BUFFER_SIZE + 1];
    Publish(text, FormatConsoleNotice(text, sizeof text, line), TEXT_BROADCAST);
}

void SpectatorListener::ReadyChanged(int, const char* name, bool ready) {
    char text[MSG_BUFFER_SIZE + 1];
    Publish(text, FormatReadyNotice(text, sizeof text, name, ready), TEXT_BROADCAST);
}

void SpectatorListener::WaitingForPlayers(const char* names) {
    char text[MSG_BUFFER_SIZE + 1];
    Publish(text, FormatWaitingForPlayers(text, sizeof text, names), TEXT_BROADCAST);
}

void SpectatorListener::StartCell(int seat, CellPos cell) {
    char text[MSG_BUFFER_SIZE + 1];
    Publish(text, FormatSeatStart(text, sizeof text, seat, cell), 0);
}

void SpectatorListener::Defeat(int seat) {
    char text[MSG_BUFFER_SIZE + 1];
    Publish(text, FormatSeatResult(text, sizeof text, seat, MSG_DEFEAT), 0);
}

void SpectatorListener::Victory(int seat) {
    char text[MSG_BUFFER_SIZE + 1];
    Publish(text, FormatSeatResult(text, sizeof text, seat, MSG_VICTORY), 0);
}

void SpectatorListener::WorldEmptied() {
    char text[MSG_BUFFER_SIZE + 1];
    Publish(text, FormatWorldEmptied(text, sizeof text), TEXT_BROADCAST);
}

void SpectatorListener::WorldReset() {
    char text[MSG_BUFFER_SIZE + 1];
    Publish(text, FormatReset(text, sizeof text), TEXT_BROADCAST);
}

void SpectatorListener::MapLoaded() {
    char map[MAP_NAME_SIZE];
    match_.CopyMapName(map);
    char text[MSG_BUFFER_SIZE + 1];
    Publish(text, FormatSpectatorWelcome(text, sizeof text, map, static_cast<int>(feed_.delayMs() / 1000)),
            0);
}
