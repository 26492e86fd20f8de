#pragma once
// CreateUnit with the results the unit tests assert: the new unit's index,
// MAX_UNITS when nothing was created, and 0 (creating nothing) while the
// match is starting.

#include "rules/units.h"

inline int SpawnUnit(CellPos cell, int type, int owner) {
    if (gameState == GAME_STARTING) return 0;
    const int index = CreateUnit(cell, type, owner);
    return index == NO_UNIT ? MAX_UNITS : index;
}
