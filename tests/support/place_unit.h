#pragma once
// Puts a unit into the world directly, filled as CreateUnit fills a new one
// but into the record the test names, without the phase check, the cost or
// worldLock (tests and benchmarks that build a world record by record).

#include <cstdint>

#include "world/clock.h"
#include "world/match.h"
#include "world/unit_record.h"

// Makes record `index` a new unit of `type` for `owner` on `cell`, due to
// act at `now`, names it the cell's occupant and raises maxUnitIndex. It
// writes the grid outside a change period, so it counts up gridVersion: the
// path thread plans every kept route anew. Returns the record, for the test
// to set the fields it needs.
inline Unit& PlaceUnit(Match& match, int index, CellPos cell, int type, int owner, uint32_t now = NowMs()) {
    FillUnitRecord(match, index, cell, type, owner, now);
    match.cells[cell.x][cell.y].occupant = index;
    match.gridVersion += 1;
    if (match.maxUnitIndex < index) match.maxUnitIndex = index;
    return match.units[index];
}
