#pragma once
// The one way out of a match: everything a match does that anyone outside
// it may see leaves through a MatchListener. The rules and the tick call the
// match's hub; the network layer listens and turns each event into today's
// texts, and a recorder or a spectator feed listens beside it without the
// rules knowing.
//
// Events are called on the thread that caused them (network, simulation,
// main or console thread), in the order they happen; a listener that keeps
// state guards it itself. Unit events come while the caller may hold the
// match's worldLock (the tick holds it for its whole unit loop): a listener
// takes no lock of the match but seatLock and the outbound queues' locks. Every procedure does nothing by
// default, so a listener overrides only what it wants.

#include <cstdint>

#include "world/world.h"

class MatchListener {
public:
    virtual ~MatchListener() = default;
    // A unit came into being on `cell` (a build, a first unit).
    virtual void UnitCreated(CellPos /*cell*/, int /*unit*/, int /*owner*/, int /*type*/) {}
    // A unit died and its record was freed.
    virtual void UnitRemoved(int /*unit*/) {}
    // Within a tick: a unit stepped onto `cell`; a unit was struck and has
    // `hitPoints` left.
    virtual void UnitMoved(int /*unit*/, CellPos /*cell*/) {}
    virtual void UnitHit(int /*unit*/, int /*hitPoints*/) {}
    // The end of a tick that has something to tell: `movesAndHits` is the
    // tick's update (its move and hit lists as they fit one text); each seat
    // adds its own balance. With every unit acting a tick may send several,
    // one after the other, their entries continuing in unit order.
    virtual void WorldUpdate(const char* /*movesAndHits*/) {}
    // A chat line from a seat's player or the operator (`sender` names it).
    virtual void Chat(const char* /*sender*/, const char* /*text*/) {}
    // A notice from the operator (shutdown, warmup).
    virtual void Notice(const char* /*line*/) {}
    virtual void ReadyChanged(int /*seat*/, const char* /*name*/, bool /*ready*/) {}
    // The lobby reminder: `names` is each waiting player's name and a space.
    virtual void WaitingForPlayers(const char* /*names*/) {}
    // The match starts: each used seat's start cell, then the countdown.
    virtual void StartCell(int /*seat*/, CellPos /*cell*/) {}
    virtual void CountdownStarted(uint32_t /*durationMs*/) {}
    virtual void Defeat(int /*seat*/) {}
    virtual void Victory(int /*seat*/) {}
    // Every unit record was freed (a reset, the start of a match, warmup).
    virtual void WorldEmptied() {}
    // The operator reset the world (after WorldEmptied).
    virtual void WorldReset() {}
    // A map was loaded while the match holds its seats.
    virtual void MapLoaded() {}
    // A seat asked for the list of players.
    virtual void UserListAsked(int /*seat*/) {}
    // A spectator's chat line while players must not hear it (a match).
    virtual void SpectatorChat(const char* /*sender*/, const char* /*text*/) {}
    // A seat's player asked for the units it can see.
    virtual void SnapshotAsked(int /*seat*/) {}
};

// The listeners of one match, called in the order they were attached.
// Attach them before the match's threads start: the list is not guarded.
class MatchEventHub final : public MatchListener {
public:
    static constexpr int MAX_LISTENERS = 4;
    // False when the list is full.
    bool Attach(MatchListener* listener);

    void UnitCreated(CellPos cell, int unit, int owner, int type) override;
    void UnitRemoved(int unit) override;
    void UnitMoved(int unit, CellPos cell) override;
    void UnitHit(int unit, int hitPoints) override;
    void WorldUpdate(const char* movesAndHits) override;
    void Chat(const char* sender, const char* text) override;
    void Notice(const char* line) override;
    void ReadyChanged(int seat, const char* name, bool ready) override;
    void WaitingForPlayers(const char* names) override;
    void StartCell(int seat, CellPos cell) override;
    void CountdownStarted(uint32_t durationMs) override;
    void Defeat(int seat) override;
    void Victory(int seat) override;
    void WorldEmptied() override;
    void WorldReset() override;
    void MapLoaded() override;
    void UserListAsked(int seat) override;
    void SpectatorChat(const char* sender, const char* text) override;
    void SnapshotAsked(int seat) override;

private:
    MatchListener* listeners_[MAX_LISTENERS] = {};
    int count_ = 0;
};
