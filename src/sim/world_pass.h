#pragma once
#include "world/match.h"
// The world pass of the tick (harvesting and automatic target acquisition
// for every unit), made to cost only what changed since the pass before.
//
// A pass sets, for every live fighter n (a unit whose harvester flag is 0)
// with an enemy on an occupied cell of its sight square, attackTarget = the
// unitId of the enemy on the last such cell in scan order (largest x, then
// largest y), and lets every live harvester with a resource field in its
// 3 x 3 cells and a passed timer gather once. Instead of scanning every
// square at every pass, the tick keeps for each fighter the cell of that
// last enemy, updated when a cell's occupant changes inside its square, and
// a list of the fighters whose attackTarget may differ from it; a pass only
// writes those. See docs/tick.md.
//
// Everything here is rebuilt at the start of every tick from the unit
// records and the grid, so changes made between ticks by other threads
// (new units, resets, map loads, orders) need no tracking. The caller holds
// worldLock for the whole tick and reports every change of an occupant it
// makes. Relies on the world invariant that a cell's occupant is none or a
// live unit standing on that cell.
//
// Simulation thread only.

#include <cstdint>

// Indexes the live units for the passes of the tick at `now`.
void BeginWorldPasses(Match& match, uint32_t now);

// One world pass, started by the turn of unit `trigger`; sets
// `resourcesChanged` when a harvest happened.
void RunWorldPass(Match& match, uint32_t now, int trigger, bool& resourcesChanged);

// Unit k stepped from (fromX, fromY), whose occupant was `fromOccupant`
// before the step cleared it, to its current cell.
void NoteUnitMoved(Match& match, int k, int fromX, int fromY, int fromOccupant, uint32_t now);

// Unit k was removed on (x, y), whose occupant was `previousOccupant`
// before the removal cleared it.
void NoteUnitRemoved(Match& match, int k, int x, int y, int previousOccupant);

// Unit k's attackTarget was set to -1 outside a pass.
void NoteTargetDropped(Match& match, int k);

// True when a harvester on (x, y) has a resource field (cellKind 4) in its
// 3 x 3 cells on the map.
bool ResourceFieldNear(Match& match, int x, int y);
