#include "world/match_events.h"

bool MatchEventHub::Attach(MatchListener* listener) {
    if (count_ == MAX_LISTENERS) return false;
    listeners_[count_++] = listener;
    return true;
}

void MatchEventHub::UnitCreated(CellPos cell, int unit, int owner, int type) {
    for (int i = 0; i < count_; ++i) listeners_[i]->UnitCreated(cell, unit, owner, type);
}

void MatchEventHub::UnitRemoved(int unit) {
    for (int i = 0; i < count_; ++i) listeners_[i]->UnitRemoved(unit);
}

void MatchEventHub::UnitMoved(int unit, CellPos cell) {
    for (int i = 0; i < count_; ++i) listeners_[i]->UnitMoved(unit, cell);
}

void MatchEventHub::UnitHit(int unit, int hitPoints) {
    for (int i = 0; i < count_; ++i) listeners_[i]->UnitHit(unit, hitPoints);
}

void MatchEventHub::WorldUpdate(const char* movesAndHits) {
    for (int i = 0; i < count_; ++i) listeners_[i]->WorldUpdate(movesAndHits);
}

void MatchEventHub::Chat(const char* sender, const char* text) {
    for (int i = 0; i < count_; ++i) listeners_[i]->Chat(sender, text);
}

void MatchEventHub::Notice(const char* line) {
    for (int i = 0; i < count_; ++i) listeners_[i]->Notice(line);
}

void MatchEventHub::ReadyChanged(int seat, const char* name, bool ready) {
    for (int i = 0; i < count_; ++i) listeners_[i]->ReadyChanged(seat, name, ready);
}

void MatchEventHub::WaitingForPlayers(const char* names) {
    for (int i = 0; i < count_; ++i) listeners_[i]->WaitingForPlayers(names);
}

void MatchEventHub::StartCell(int seat, CellPos cell) {
    for (int i = 0; i < count_; ++i) listeners_[i]->StartCell(seat, cell);
}

void MatchEventHub::CountdownStarted(uint32_t durationMs) {
    for (int i = 0; i < count_; ++i) listeners_[i]->CountdownStarted(durationMs);
}

void MatchEventHub::Defeat(int seat) {
    for (int i = 0; i < count_; ++i) listeners_[i]->Defeat(seat);
}

void MatchEventHub::Victory(int seat) {
    for (int i = 0; i < count_; ++i) listeners_[i]->Victory(seat);
}

void MatchEventHub::WorldEmptied() {
    for (int i = 0; i < count_; ++i) listeners_[i]->WorldEmptied();
}

void MatchEventHub::WorldReset() {
    for (int i = 0; i < count_; ++i) listeners_[i]->WorldReset();
}

void MatchEventHub::MapLoaded() {
    for (int i = 0; i < count_; ++i) listeners_[i]->MapLoaded();
}

void MatchEventHub::UserListAsked(int seat) {
    for (int i = 0; i < count_; ++i) listeners_[i]->UserListAsked(seat);
}

void MatchEventHub::SpectatorChat(const char* sender, const char* text) {
    for (int i = 0; i < count_; ++i) listeners_[i]->SpectatorChat(sender, text);
}

void MatchEventHub::SnapshotAsked(int seat) {
    for (int i = 0; i < count_; ++i) listeners_[i]->SnapshotAsked(seat);
}
