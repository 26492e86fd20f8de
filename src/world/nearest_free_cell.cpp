#include "world/nearest_free_cell.h"

namespace {

// Any non-zero walkable counts, and every unit is an obstacle whatever it does.
inline bool FreeCell(const Match& match, int x, int y, int sizeX, int sizeY) {
    if (x < 0 || y < 0 || x >= sizeX || y >= sizeY) return false;
    const MapCell& c = match.cells[x][y];
    return c.walkable.get() != 0 && c.occupant.get() == NO_UNIT;
}

}  // namespace

// The squares of half-size 1..50 are scanned x-major, y rising. Every square
// holds the smaller ones, which held no free cell, so the first free cell of
// square r is the first free cell of its outer ring in that same order: only
// the ring is visited.
CellPos FindNearestFreeCell(const Match& match, int x, int y) {
    const int sizeX = match.mapSizeX.get() > MAP_MAX ? MAP_MAX : match.mapSizeX.get();
    const int sizeY = match.mapSizeY.get() > MAP_MAX ? MAP_MAX : match.mapSizeY.get();
    for (int r = 1; r <= NEAREST_FREE_CELL_REACH; ++r) {
        for (int cx = x - r; cx <= x + r; ++cx) {
            if (cx < 0 || cx >= sizeX) continue;
            if (cx == x - r || cx == x + r) {
                for (int cy = y - r; cy <= y + r; ++cy)
                    if (FreeCell(match, cx, cy, sizeX, sizeY)) return CellPos{cx, cy};
            } else {
                if (FreeCell(match, cx, y - r, sizeX, sizeY)) return CellPos{cx, y - r};
                if (FreeCell(match, cx, y + r, sizeX, sizeY)) return CellPos{cx, y + r};
            }
        }
    }
    return CellPos{x, y};
}
