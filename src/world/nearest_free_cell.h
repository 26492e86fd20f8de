#pragma once
// A pure scan of the grid for the free cell nearest to a wanted one: unit
// placement and the route goal search share it.

#include "world/match.h"

constexpr int NEAREST_FREE_CELL_REACH = 50;  // largest half-size of the squares scanned

// The free cell (walkable non-zero, no occupant) of the nearest ring around
// (x, y), smallest x then smallest y; (x, y) itself when none lies within 50.
CellPos FindNearestFreeCell(const Match& match, int x, int y);
