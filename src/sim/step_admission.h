#pragma once
#include "world/match.h"
// Step admission: whether a unit may take one step from cell to cell. The
// tick asks it before every step. Simulation thread only.

#include <cstdint>

// 1 when a unit standing on (x0, y0) may step onto (x1, y1): the
// destination is on the map, walkable and free, and a diagonal step does
// not squeeze between two units on walkable side cells. 0 otherwise.
int CanEnterCell(Match& match, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
