#pragma once
// The network's listener on a match: turns each event into the texts
// clients have always received and queues them (net/send.h), so the bytes
// on the wire are the same whoever else listens.

#include "world/match.h"
#include "world/match_events.h"

class WireListener final : public MatchListener {
public:
    explicit WireListener(Match& match) : match_(match) {}

    void UnitCreated(CellPos cell, int unit, int owner, int type) override;
    void UnitRemoved(int unit) override;
    void WorldUpdate(const char* movesAndHits) override;
    void Chat(const char* sender, const char* text) override;
    void Notice(const char* line) override;
    void ReadyChanged(int seat, const char* name, bool ready) override;
    void WaitingForPlayers(const char* names) override;
    void StartCell(int seat, CellPos cell) override;
    void Defeat(int seat) override;
    void Victory(int seat) override;
    void WorldReset() override;
    void MapLoaded() override;
    void UserListAsked(int seat) override;
    void SnapshotAsked(int seat) override;

private:
    Match& match_;
};
