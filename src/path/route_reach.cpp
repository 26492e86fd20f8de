#include "path/route_reach.h"

#include <cstdint>

#include "path/cell_entry.h"
#include "path/path_search.h"

namespace {

constexpr int NODE_COUNT = MAP_MAX * MAP_MAX;
constexpr int QUEUE_SIZE = 1 << 14;  // the largest limit a check may use

// What this check knows of each cell: its stamp (bits 2-31; an older one
// means nothing) and whether a route may enter the cell, or that the check
// has met it. Every cell is a neighbour of up to eight cells the check
// meets, and a test may look at the occupant's record, so each cell is
// tested once per check. A met cell can be entered, except perhaps the
// source.
constexpr uint32_t CELL_BLOCKED = 1;
constexpr uint32_t CELL_ENTERABLE = 2;
constexpr uint32_t CELL_MET = 3;
constexpr uint32_t STAMP_LIMIT = 1u << 30;
uint32_t cellState[NODE_COUNT];
uint32_t stamp = 0;  // below STAMP_LIMIT
int32_t queue[QUEUE_SIZE];
int sourceIndex = -1;
bool sourceEnterable = false;

inline int NodeIndex(int x, int y) { return x * MAP_MAX + y; }

inline bool EnterableOnce(int x, int y) {
    const int index = NodeIndex(x, y);
    uint32_t& known = cellState[index];
    if ((known >> 2) == stamp) {
        const uint32_t state = known & 3;
        if (state == CELL_MET) return index != sourceIndex || sourceEnterable;
        return state == CELL_ENTERABLE;
    }
    const bool enterable = EnterableCell(cells[x][y]);
    known = stamp << 2 | (enterable ? CELL_ENTERABLE : CELL_BLOCKED);
    return enterable;
}

inline bool Inside(int x, int y, int sizeX, int sizeY) {
    return static_cast<unsigned>(x) < static_cast<unsigned>(sizeX) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(sizeY);
}

void NextStamp() {
    if (++stamp == STAMP_LIMIT) {
        for (auto& known : cellState) known = 0;
        stamp = 1;
    }
}

// Floods from `source` over accepted steps. `found(x, y, d, entered)` says
// whether the step from (x, y) in direction d ends the check as connected;
// `entered` is the bit set of directions that pass the cell test from
// (x, y) before the corner rule.
template <typename Found>
Reach Flood(int sourceX, int sourceY, int limit, Found found) {
    const int sizeX = mapSizeX.get() > MAP_MAX ? MAP_MAX : mapSizeX.get();
    const int sizeY = mapSizeY.get() > MAP_MAX ? MAP_MAX : mapSizeY.get();
    if (limit > QUEUE_SIZE) limit = QUEUE_SIZE;
    NextStamp();
    int head = 0, tail = 0;
    sourceIndex = NodeIndex(sourceX, sourceY);
    sourceEnterable = EnterableCell(cells[sourceX][sourceY]);
    queue[tail++] = sourceIndex;
    cellState[sourceIndex] = stamp << 2 | CELL_MET;
    while (head < tail) {
        const int index = queue[head++];
        const int x = index / MAP_MAX, y = index % MAP_MAX;
        uint32_t entered = 0;
        for (int d = 0; d < 8; ++d) {
            const int nx = x + DIRECTION_DX[d], ny = y + DIRECTION_DY[d];
            if (Inside(nx, ny, sizeX, sizeY) && EnterableOnce(nx, ny)) entered |= 1u << d;
        }
        const uint32_t straight = entered & 0x55u;
        const uint32_t besideStraight = ((straight << 1) | (straight >> 1) | (straight << 7)) & 0xAAu;
        const uint32_t accepted = entered & (0x55u | besideStraight);
        for (int d = 0; d < 8; ++d) {
            const int nx = x + DIRECTION_DX[d], ny = y + DIRECTION_DY[d];
            if (!Inside(nx, ny, sizeX, sizeY)) continue;
            if (found(nx, ny, d, entered)) return Reach::kConnected;
            if (!((accepted >> d) & 1)) continue;
            const int next = NodeIndex(nx, ny);
            if (cellState[next] == (stamp << 2 | CELL_MET)) continue;
            if (tail == limit) return Reach::kUnknown;
            cellState[next] = stamp << 2 | CELL_MET;
            queue[tail++] = next;
        }
    }
    return Reach::kNoRoute;
}

bool Enterable(int x, int y) {
    const int sizeX = mapSizeX.get() > MAP_MAX ? MAP_MAX : mapSizeX.get();
    const int sizeY = mapSizeY.get() > MAP_MAX ? MAP_MAX : mapSizeY.get();
    return Inside(x, y, sizeX, sizeY) && EnterableCell(cells[x][y]);
}

}  // namespace

Reach ReachFromGoal(int startX, int startY, int goalX, int goalY, int limit) {
    if (!Enterable(goalX, goalY)) return Reach::kNoRoute;  // never an accepted neighbour
    // The start steps onto a region cell c exactly when c, seen from its
    // side, has the start as neighbour and (for a diagonal) one of the two
    // straight cells between them can be entered; the start's own state
    // does not matter.
    return Flood(goalX, goalY, limit, [&](int nx, int ny, int d, uint32_t entered) {
        if (nx != startX || ny != startY) return false;
        return (d & 1) == 0 || ((entered >> ((d + 7) & 7)) & 1) || ((entered >> ((d + 1) & 7)) & 1);
    });
}

Reach ReachFromStart(int startX, int startY, int goalX, int goalY, int limit) {
    if (!Inside(startX, startY, mapSizeX.get() > MAP_MAX ? MAP_MAX : mapSizeX.get(),
                mapSizeY.get() > MAP_MAX ? MAP_MAX : mapSizeY.get()))
        return Reach::kNoRoute;  // the search refuses a start off the map
    // The goal is found when it is an accepted neighbour of an expanded cell.
    return Flood(startX, startY, limit, [&](int nx, int ny, int d, uint32_t entered) {
        if (nx != goalX || ny != goalY || !((entered >> d) & 1)) return false;
        return (d & 1) == 0 || ((entered >> ((d + 7) & 7)) & 1) || ((entered >> ((d + 1) & 7)) & 1);
    });
}
