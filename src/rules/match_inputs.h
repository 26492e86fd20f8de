#pragma once
// The match's entry points: every input that changes a match comes in
// here, with the seat it came from (the operator's commands have none).
// The network's texts are parsed into these calls (rules/dispatch.cpp,
// rules/orders.cpp), the seat table's joins and leaves reach them through
// the seat watcher, and the console calls them for its commands.
//
// Each opens with the check of what the seat may do now and returns what
// became of the input (world/input_result.h). Nothing is sent for a
// refusal: what the clients see is the events of what was carried out.

#include <cstdint>

#include "world/input_result.h"
#include "world/match.h"

// ---- A seat's player -------------------------------------------------------

// The unit loses its attack target and is sent towards `target` (also when
// the cell is then refused as off the map or blocked). kNoSuchUnit,
// kNotYourUnit, kOffTheMap, kBlocked.
InputResult MoveUnit(Match& match, int seat, int unit, CellPos target);
// MoveUnit for each of the listed units, in order. kAccepted when every one
// was, else the first refusal; kNothingListed for an empty list.
InputResult MoveUnits(Match& match, int seat, CellPos target, const int32_t* units, int count);

// The unit gets `target` (-1: none) as its attack target.
InputResult SetTarget(Match& match, int seat, int unit, int32_t target);
// SetTarget for each listed unit; a target outside -1..MAX_UNITS-1 refuses
// the whole order (kNoSuchTarget). Results as MoveUnits.
InputResult SetTargets(Match& match, int seat, int32_t target, const int32_t* units, int count);

// A unit of `type` on the seat's start cell or the free cell nearest to
// it, paid during a match, and announced. kUnknownType,
// kNotEnoughResources, kCountdown, kOffTheMap (a start cell beyond the
// map), kNoFreeCell, kTableFull.
InputResult Build(Match& match, int seat, int type);

// A chat line under the seat's name.
InputResult Chat(Match& match, int seat, const char* text);
// Ready becomes not ready and the other way round, announced.
InputResult ToggleReady(Match& match, int seat);
// The list of players, to the seat.
InputResult AskUserList(Match& match, int seat);
// World updates go to the seat by UDP from now on.
InputResult ConfirmUdp(Match& match, int seat);
// The units the seat can see, to the seat (net/join_snapshot.h).
InputResult AskSnapshot(Match& match, int seat);

// ---- A spectator (no seat; net/watcher_seats.h) ----------------------------

// A spectator's chat line: in the lobby every player and spectator reads
// it, from the countdown to the end of a match only spectators do, so
// nobody passes what they see to a player.
InputResult SpectatorChat(Match& match, const char* name, const char* text);

// A client took the seat / the seat was let go (net/clients.h). Match
// control and the end-of-match check read the seats as they go, so
// neither changes anything yet at that moment.
InputResult SeatJoined(Match& match, int seat);
InputResult SeatLeft(Match& match, int seat);
// Makes the seat table tell SeatJoined and SeatLeft; before the threads start.
void WatchSeats(Match& match);

// ---- The operator (under commandLock, which the console takes) -------------

// Empties the world, tells the clients, lobby, ready and defeat flags cleared.
InputResult ResetMatch(Match& match);
// Ready flags cleared, lobby, the world emptied, the notice to every client.
InputResult Warmup(Match& match);
// The map `name` replaces the current one and every used seat is welcomed
// to it; kMapRefused leaves the current map (LoadMap says why).
InputResult LoadMatchMap(Match& match, const char* name);
// The seat's client is dropped. kSeatNotUsed for a free seat or no seat.
InputResult KickSeat(Match& match, int seat);
// A chat line from the operator.
InputResult OperatorSay(Match& match, const char* text);

// The ownership gate: a unit number that `seat` may command: 0..4999,
// live, owned by the seat. Orders skip every other unit before any field
// is written.
bool CommandableBy(Match& match, int unit, int seat);
