#include "path/route_reach.h"

#include <cstdint>

#include "path/cell_entry.h"
#include "path/path_search.h"

namespace {

constexpr int QUEUE_SIZE = 1 << 14;  // the largest limit a check may use
constexpr int STRIP_MASK = (1 << ROUTE_STRIP_SHIFT) - 1;

// The check's view of the grid, by the route search's strips: which cells
// a route may enter (read once per check, as the search would take them)
// and which cells the check has met. A strip whose stamp is not the
// check's has not been looked at in it.
struct CheckStrip {
    uint64_t enterable;
    uint64_t met;
    uint32_t stamp;
};
}  // namespace

// The reach checks' tables of one match: the strips a check read and the
// cells it met, and its queue. The match holds them.
struct RouteReachTables {
    CheckStrip checkStrips[MAP_MAX][ROUTE_STRIPS_PER_COLUMN];
    uint32_t stamp = 0;
    const KnownChanges* checkChanges = nullptr;
    int32_t queue[QUEUE_SIZE];
};

namespace {

// Made by PrepareRouteReach.
inline RouteReachTables& Tables(const Match& match) { return *match.routeReach; }

inline int NodeIndex(int x, int y) { return x * MAP_MAX + y; }

inline bool Inside(int x, int y, int sizeX, int sizeY) {
    return static_cast<unsigned>(x) < static_cast<unsigned>(sizeX) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(sizeY);
}

void NextStamp(Match& match) {
    if (++Tables(match).stamp == 0) {
        for (auto& column : Tables(match).checkStrips)
            for (CheckStrip& strip : column) strip.stamp = 0;
        Tables(match).stamp = 1;
    }
}

// The strip of (x, y), a cell on the map, for this check.
inline CheckStrip& StripOf(Match& match, int x, int y) {
    CheckStrip& strip = Tables(match).checkStrips[x][y >> ROUTE_STRIP_SHIFT];
    if (strip.stamp != Tables(match).stamp) {
        strip.enterable = EnterableStrip(match, x, y >> ROUTE_STRIP_SHIFT, Tables(match).checkChanges);
        strip.met = 0;
        strip.stamp = Tables(match).stamp;
    }
    return strip;
}

inline uint64_t CellBit(int y) { return uint64_t{1} << (y & STRIP_MASK); }

// Floods from `source` over accepted steps. `found(x, y, d, entered)` says
// whether the step from (x, y) in direction d ends the check as connected;
// `entered` is the bit set of directions that pass the cell test from
// (x, y) before the corner rule.
template <typename Found>
Reach Flood(Match& match, int sourceX, int sourceY, int limit, const KnownChanges* changes, Found found) {
    const int sizeX = match.mapSizeX.get() > MAP_MAX ? MAP_MAX : match.mapSizeX.get();
    const int sizeY = match.mapSizeY.get() > MAP_MAX ? MAP_MAX : match.mapSizeY.get();
    if (limit > QUEUE_SIZE) limit = QUEUE_SIZE;
    PrepareRouteReach(match);
    NextStamp(match);
    Tables(match).checkChanges = changes;
    int head = 0, tail = 0;
    Tables(match).queue[tail++] = NodeIndex(sourceX, sourceY);
    StripOf(match, sourceX, sourceY).met |= CellBit(sourceY);
    while (head < tail) {
        const int index = Tables(match).queue[head++];
        const int x = index / MAP_MAX, y = index % MAP_MAX;
        uint32_t entered = 0;
        for (int d = 0; d < 8; ++d) {
            const int nx = x + DIRECTION_DX[d], ny = y + DIRECTION_DY[d];
            if (Inside(nx, ny, sizeX, sizeY) && (StripOf(match, nx, ny).enterable & CellBit(ny)) != 0)
                entered |= 1u << d;
        }
        const uint32_t straight = entered & 0x55u;
        const uint32_t besideStraight = ((straight << 1) | (straight >> 1) | (straight << 7)) & 0xAAu;
        const uint32_t accepted = entered & (0x55u | besideStraight);
        for (int d = 0; d < 8; ++d) {
            const int nx = x + DIRECTION_DX[d], ny = y + DIRECTION_DY[d];
            if (!Inside(nx, ny, sizeX, sizeY)) continue;
            if (found(nx, ny, d, entered)) return Reach::kConnected;
            if (!((accepted >> d) & 1)) continue;
            CheckStrip& strip = StripOf(match, nx, ny);
            if ((strip.met & CellBit(ny)) != 0) continue;
            if (tail == limit) return Reach::kUnknown;
            strip.met |= CellBit(ny);
            Tables(match).queue[tail++] = NodeIndex(nx, ny);
        }
    }
    return Reach::kNoRoute;
}

bool Enterable(Match& match, int x, int y) {
    const int sizeX = match.mapSizeX.get() > MAP_MAX ? MAP_MAX : match.mapSizeX.get();
    const int sizeY = match.mapSizeY.get() > MAP_MAX ? MAP_MAX : match.mapSizeY.get();
    return Inside(x, y, sizeX, sizeY) && EnterableCell(match, match.cells[x][y]);
}

}  // namespace

Reach ReachFromGoal(Match& match, int startX, int startY, int goalX, int goalY, int limit,
                    const KnownChanges* changes) {
    if (!Enterable(match, goalX, goalY)) return Reach::kNoRoute;  // never an accepted neighbour
    // The start steps onto a region cell c exactly when c, seen from its
    // side, has the start as neighbour and (for a diagonal) one of the two
    // straight cells between them can be entered; the start's own state
    // does not matter.
    return Flood(match, goalX, goalY, limit, changes, [&](int nx, int ny, int d, uint32_t entered) {
        if (nx != startX || ny != startY) return false;
        return (d & 1) == 0 || ((entered >> ((d + 7) & 7)) & 1) || ((entered >> ((d + 1) & 7)) & 1);
    });
}

Reach ReachFromStart(Match& match, int startX, int startY, int goalX, int goalY, int limit,
                     const KnownChanges* changes) {
    if (!Inside(startX, startY, match.mapSizeX.get() > MAP_MAX ? MAP_MAX : match.mapSizeX.get(),
                match.mapSizeY.get() > MAP_MAX ? MAP_MAX : match.mapSizeY.get()))
        return Reach::kNoRoute;  // the search refuses a start off the map
    // The goal is found when it is an accepted neighbour of an expanded cell.
    return Flood(match, startX, startY, limit, changes, [&](int nx, int ny, int d, uint32_t entered) {
        if (nx != goalX || ny != goalY || !((entered >> d) & 1)) return false;
        return (d & 1) == 0 || ((entered >> ((d + 7) & 7)) & 1) || ((entered >> ((d + 1) & 7)) & 1);
    });
}

void PrepareRouteReach(Match& match) {
    if (match.routeReach) return;
    match.routeReach = MakeLayerTables<RouteReachTables>();
}
