#pragma once
// The spectators' listener on a match: turns each event into the texts a
// spectator receives and publishes them on the feed (net/watcher_feed.h),
// which holds them back by the host's delay. Spectators see the whole
// match: every unit, every hit, every player's balance, every start cell
// and result.

#include "net/watcher_feed.h"
#include "world/match.h"
#include "world/match_events.h"

class SpectatorListener final : public MatchListener {
public:
    SpectatorListener(Match& match, SpectatorFeed& feed) : match_(match), feed_(feed) {}

    void UnitCreated(CellPos cell, int unit, int owner, int type) override;
    void UnitRemoved(int unit) override;
    void WorldUpdate(const char* movesAndHits) override;
    void Chat(const char* sender, const char* text) override;
    void SpectatorChat(const char* sender, const char* text) override;
    void Notice(const char* line) override;
    void ReadyChanged(int seat, const char* name, bool ready) override;
    void WaitingForPlayers(const char* names) override;
    void StartCell(int seat, CellPos cell) override;
    void Defeat(int seat) override;
    void Victory(int seat) override;
    void WorldEmptied() override;
    void WorldReset() override;
    void MapLoaded() override;

private:
    void Publish(const char* text, int length, uint8_t flags) { feed_.Publish(text, length + 1, flags); }

    Match& match_;
    SpectatorFeed& feed_;
};
