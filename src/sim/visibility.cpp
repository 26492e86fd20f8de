#include "sim/visibility.h"

#include <algorithm>
#include <cstring>

#include "sim/visibility_internal.h"
#include "world/match.h"

namespace {

using Square = VisibilityTables::Square;

Square SightSquareOf(const Unit& u, int sizeX, int sizeY) {
    Square s;
    if (u.unitType == 0) return s;
    const int32_t owner = u.owner;
    const int64_t range = u.sightRange;
    if (!IsPlayerSlot(owner) || range < 0) return s;
    const int64_t x = u.posX, y = u.posY;
    const int64_t x0 = std::max<int64_t>(0, x - range), x1 = std::min<int64_t>(sizeX - 1, x + range);
    const int64_t y0 = std::max<int64_t>(0, y - range), y1 = std::min<int64_t>(sizeY - 1, y + range);
    if (x0 > x1 || y0 > y1) return s;
    s.owner = owner;
    s.x0 = static_cast<int32_t>(x0);
    s.x1 = static_cast<int32_t>(x1);
    s.y0 = static_cast<int32_t>(y0);
    s.y1 = static_cast<int32_t>(y1);
    return s;
}

inline void Cover(Match& match, int x, int y, int p) {
    if (match.visibility.coverCount[x][y][p]++ == 0) match.SetVisibleTo(x, y, p, true);
}

inline void Uncover(Match& match, int x, int y, int p) {
    if (--match.visibility.coverCount[x][y][p] == 0) match.SetVisibleTo(x, y, p, false);
}

// Applies `change` to every cell of `from` that is not in `keep` (keep may
// be empty: owner -1 or another player).
template <typename Change>
void ForCellsOutside(const Square& from, const Square& keep, Change change) {
    const bool overlap = keep.owner == from.owner;
    for (int x = from.x0; x <= from.x1; ++x) {
        if (!overlap || x < keep.x0 || x > keep.x1) {
            for (int y = from.y0; y <= from.y1; ++y) change(x, y);
            continue;
        }
        const int below = std::min(from.y1, keep.y0 - 1);
        for (int y = from.y0; y <= below; ++y) change(x, y);
        for (int y = std::max(from.y0, keep.y1 + 1); y <= from.y1; ++y) change(x, y);
    }
}

void Rebuild(Match& match, int sizeX, int sizeY) {
    const int clearX = std::max(match.visibility.countExtentX, sizeX),
              clearY = std::max(match.visibility.countExtentY, sizeY);
    for (int x = 0; x < clearX; ++x)
        std::memset(match.visibility.coverCount[x], 0, sizeof match.visibility.coverCount[x][0] * clearY);
    for (int x = 0; x < sizeX; ++x)
        std::memset(match.visibleBits[x], 0, sizeof match.visibleBits[x][0] * sizeY);
    match.visibility.countExtentX = sizeX;
    match.visibility.countExtentY = sizeY;
    for (auto& m : match.visibility.marked) m = Square{};
    match.visibility.markedTop = -1;
    match.visibility.cacheSizeX = sizeX;
    match.visibility.cacheSizeY = sizeY;
}

}  // namespace

void UpdateVisibilityIncremental(Match& match) {
    const int sizeX = match.mapSizeX, sizeY = match.mapSizeY;
    if (!match.visibility.cacheValid || sizeX != match.visibility.cacheSizeX ||
        sizeY != match.visibility.cacheSizeY) {
        Rebuild(match, sizeX, sizeY);
        match.visibility.cacheValid = true;
    }
    const int last =
        std::min<int>(MAX_UNITS - 1, std::max<int>(match.maxUnitIndex, match.visibility.markedTop));
    int top = -1;
    for (int i = 0; i <= last; ++i) {
        const Square now = SightSquareOf(match.units[i], sizeX, sizeY);
        Square& before = match.visibility.marked[i];
        if (now == before) {
            if (now.owner >= 0) top = i;
            continue;
        }
        if (before.owner >= 0)
            ForCellsOutside(before, now, [&](int x, int y) { Uncover(match, x, y, before.owner); });
        if (now.owner >= 0)
            ForCellsOutside(now, before, [&](int x, int y) { Cover(match, x, y, now.owner); });
        before = now;
        if (now.owner >= 0) top = i;
    }
    match.visibility.markedTop = top;
}

void InvalidateVisibility(Match& match) { match.visibility.cacheValid = false; }
