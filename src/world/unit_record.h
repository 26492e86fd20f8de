#pragma once
// How a unit record is filled when a unit comes into being: CreateUnit
// fills every new unit through here, and the tests place theirs the same way.

#include <cstdint>

#include "world/match.h"

// Fills units[index] as a new unit of `type` (1..unitTypeCount) for `owner`
// on `cell`, due to act and to strike at `now`: no destination, route goal
// or target, 20 block retries and the type's values. `unitType` is
// published last, so a thread that skips free records never sees a half
// filled one. `path` and `pathStep` keep what the record held (they mean
// nothing while moveState is MOVE_IDLE). The cell, maxUnitIndex and the
// balances are the caller's.
void FillUnitRecord(Match& match, int index, CellPos cell, int type, int owner, uint32_t now);
