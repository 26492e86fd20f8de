/*
 * Answers where units should go and whom they face, without changing the map or the world model.
 * The harvest and rally searches share one breadth-first walk and differ in the test they pass to
 * it. The walk towards a far target and the nearest enemy are worked out directly from
 * coordinates.
 */
#include "client_core/map_search.h"

#include <cmath>
#include <cstdlib>
#include <deque>
#include <vector>

namespace client {

namespace {

// Breadth-first over routable cells from (x, y); stops at the first cell
// `accept` takes or after `limit` steps.
template <typename Accept>
Cell Search(const GameMap& map, int x, int y, int limit, Accept accept) {
    if (!map.OnMap(x, y)) return {};
    // Depth -1 marks a cell not yet reached; cells are stored column by column, as x * sizeY + y.
    std::vector<int> depth(static_cast<size_t>(map.sizeX()) * map.sizeY(), -1);
    auto at = [&](int cx, int cy) -> int& { return depth[static_cast<size_t>(cx) * map.sizeY() + cy]; };
    std::deque<Cell> open{{x, y}};
    at(x, y) = 0;
    while (!open.empty()) {
        const Cell c = open.front();
        open.pop_front();
        // Cells leave the queue in order of steps, so the first one accepted is as near by route
        // as any other. The start cell is tested too, routable or not.
        if (accept(c.x, c.y, at(c.x, c.y))) return c;
        // Cells exactly at the limit are still offered to accept, but not expanded.
        if (at(c.x, c.y) >= limit) continue;
        static constexpr int kSteps[8][2] = {{1, 0}, {-1, 0}, {0, 1},  {0, -1},
                                             {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
        for (const auto& step : kSteps) {
            const int nx = c.x + step[0], ny = c.y + step[1];
            if (!map.Routable(nx, ny) || at(nx, ny) >= 0) continue;
            // Marking a cell when it is queued, not when it is taken out, keeps it from being
            // queued twice.
            at(nx, ny) = at(c.x, c.y) + 1;
            open.push_back({nx, ny});
        }
    }
    return {};
}

}  // namespace

int AxisDistance(int x0, int y0, int x1, int y1) {
    const int dx = std::abs(x0 - x1), dy = std::abs(y0 - y1);
    // From (2, 3) to (7, 5) this is 5, the larger of 5 and 2; a diagonal step counts as one.
    return dx > dy ? dx : dy;
}

Cell FindHarvestSpot(const GameMap& map, const WorldModel& world, int x, int y, int self) {
    return Search(map, x, y, map.sizeX() + map.sizeY(), [&](int cx, int cy, int) {
        if (!map.NextToResource(cx, cy) || (cx == world.startX() && cy == world.startY())) return false;
        const int standing = world.UnitAt(cx, cy);
        // A harvester already on a good cell may keep it, so its own number does not block the
        // spot.
        return standing < 0 || standing == self;
    });
}

Cell FindRallyCell(const GameMap& map, int startX, int startY) {
    constexpr int kMinSteps = 4, kMaxSteps = 6;
    const int midX = map.sizeX() / 2, midY = map.sizeY() / 2;
    Cell best;
    long bestDistance = 0;
    // The test refuses every cell, so the walk covers all within six steps while best is updated
    // on the side. Squared distances suffice for comparing, and on a tie the cell reached first
    // stays.
    Search(map, startX, startY, kMaxSteps, [&](int cx, int cy, int steps) {
        if (steps < kMinSteps || map.NextToResource(cx, cy)) return false;
        const long distance =
            static_cast<long>(cx - midX) * (cx - midX) + static_cast<long>(cy - midY) * (cy - midY);
        if (!best.valid() || distance < bestDistance) {
            best = {cx, cy};
            bestDistance = distance;
        }
        return false;
    });
    return best;
}

Cell StepTowards(const GameMap& map, int x, int y, int toX, int toY, int stride) {
    const double dx = toX - x, dy = toY - y;
    const double distance = std::sqrt(dx * dx + dy * dy);
    if (distance <= stride) return {toX, toY};
    // From (0, 0) to (30, 40) with stride 10 the distance is 50, which gives the point (6, 8). The
    // casts round towards the starting cell.
    const int px = x + static_cast<int>(dx * stride / distance);
    const int py = y + static_cast<int>(dy * stride / distance);
    if (map.Routable(px, py)) return {px, py};
    // The nearest routable cell around that point, by rings.
    for (int ring = 1; ring <= stride / 2; ++ring)
        for (int ox = -ring; ox <= ring; ++ox)
            for (int oy = -ring; oy <= ring; ++oy)
                if ((std::abs(ox) == ring || std::abs(oy) == ring) && map.Routable(px + ox, py + oy))
                    return {px + ox, py + oy};
    return {toX, toY};
}

int NearestEnemy(const WorldModel& world, int x, int y) {
    int nearest = -1, nearestDistance = 0;
    const auto& units = world.units();
    for (size_t i = 0; i < units.size(); ++i) {
        const Unit& u = units[i];
        // Hit points of -1 pass this test, while 0 and anything below -1 rule the unit out. Units
        // without an owner and the player's own are passed over.
        if (!u.alive() || u.owner < 0 || u.owner == world.slot() || u.hitPoints == 0 || u.hitPoints < -1)
            continue;
        const int distance = AxisDistance(x, y, u.x, u.y);
        // The strict comparison keeps the lowest unit index among equally near enemies.
        if (nearest < 0 || distance < nearestDistance) {
            nearest = static_cast<int>(i);
            nearestDistance = distance;
        }
    }
    return nearest;
}

}  // namespace client
