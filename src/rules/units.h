#pragma once
// Operations on the unit table: create, remove, direct and count units.

#include "world/match.h"

// Creates a unit of `type` for `owner` on `cell` in the lowest free record
// and returns its index, or NO_UNIT when nothing was created (countdown,
// full table, invalid type, owner or cell), so a build never announces a
// unit that does not exist. During a match the owner pays the type's cost
// when the balance allows it. Takes worldLock, so two threads never take
// the same record.
int CreateUnit(Match& match, CellPos cell, int type, int owner);

// CreateUnit on `wanted` when no unit stands there, else on the free
// walkable cell nearest to it by the rule of the route goal search
// (FindNearestFreeCell). Returns NO_UNIT, creating and charging nothing,
// when there is no such cell within that search's bound. `placed` receives
// the cell of the new unit. Picking the cell and taking it is one step under
// worldLock, so two builds never take the same cell. Builds and the first
// units of a match go through here, so a cell always names every unit on it.
int CreateUnitNear(Match& match, CellPos wanted, int type, int owner, CellPos& placed);

// Frees the unit's record, clears its cell and broadcasts message 100.
// The simulation calls it holding worldLock and the unit's lock; the
// broadcast only queues the text, so nothing waits under those locks.
void KillUnit(Match& match, int index);

// Sets a move destination for the path thread (MOVE_WANTS_ROUTE) under worldLock
// and the unit's lock (taken in that order, as the tick takes them), and
// marks the unit's cell when the order makes it passable. Returns 1, or 0 for an index outside 0..4999 or a
// target that is off the map or blocked.
int SetMoveTarget(Match& match, CellPos target, int index);

// Live units owned by the slot.
int CountUnitsOfPlayer(Match& match, int slot);
