#pragma once
// Match control: lobby, the five-second start, the running match and its end.

#include "world/match.h"

constexpr int LOBBY_RESOURCES = 9999;
constexpr int MATCH_RESOURCES = 1000;
constexpr uint32_t COUNTDOWN_MS = 5000;
constexpr int FIRST_UNIT_PAUSE_MS = 50;
constexpr int INITIAL_UNIT_PAUSE_MS = 150;
constexpr int INITIAL_UNIT_TYPE = 1;
constexpr int END_CHECK_PAUSE_MS = 1000;
constexpr int LOBBY_WAIT_MS = 1000;  // longest lobby sleep without a ready toggle or a leave
// CheckEndOfMatch: nobody is left in play (all lost within one check, or
// every client left). The match ends, and no victory message goes out.
constexpr int NO_WINNER = MAX_PLAYERS;

// Runs on the main thread while `running` is non-zero.
void MatchControlLoop(Match& match);

// True when the ready flags of all eight slots that are 0 or more count
// exactly clientCount, and at least 2.
bool AllPlayersReady(Match& match);
// Empties the world, sends each used slot its start cell (12345), counts
// down 5 s in the starting phase, then gives each used slot one type-1 unit.
void StartMatch(Match& match);
// Pauses 1000 ms, then EvaluateEndOfMatch.
int CheckEndOfMatch(Match& match);
// Defeats the used slots that have just lost their last unit. Returns -1
// while two or more used slots are in play, the winner's slot when one is,
// NO_WINNER when none is.
int EvaluateEndOfMatch(Match& match);
// 20000 / 20001 to one slot; nothing when the slot has no connection.
void SendVictory(Match& match, int slot);
void SendDefeat(Match& match, int slot);
// The lobby reminder; called by the simulation thread.
void SendWaitingForPlayers(Match& match);

// Parts of StartMatch, so that they can be driven one by one.
void SendStartPositions(Match& match);
void PlaceInitialUnits(Match& match);
// Ends a match: victory to the winner when it is a slot, ready and defeat
// flags cleared, lobby resources, lobby phase.
void FinishMatch(Match& match, int result);
