#include "path/path_pass_oracle.h"

#include <atomic>
#include <cmath>

#include "path/path_search.h"
#include "world/locks.h"

namespace path_oracle {
namespace {

std::atomic<uint64_t> searches{0};

// Truncates towards zero, so offset (2, 2), about 2.83, counts as 2, while (3, 0) counts as 3.
int Distance(int ax, int ay, int bx, int by) {
    const double dx = bx - ax, dy = by - ay;
    return static_cast<int>(std::sqrt(dx * dx + dy * dy));
}

int Search(Match& match, int sx, int sy, int gx, int gy, Unit& u) {
    searches.fetch_add(1, std::memory_order_relaxed);
    int32_t step = u.pathStep;
    const int found = FindPath(match, sx, sy, gx, gy, u.path, step);
    // A route without waypoints ends as an arrival (the tick never reads
    // path[-1]).
    if (found && step >= 0) {
        u.pathStep = step;
        u.moveState = MOVE_MOVING;
    } else {
        u.pathStep = 0;
        u.moveState = MOVE_IDLE;
    }
    return found;
}

void Serve(Match& match, int i) {
    Unit& u = match.units[i];
    if (u.unitType == 0) return;
    LockGuard guard(match.unitLocks[i]);
    const int target = u.attackTarget;
    if (target != -1) {
        if (target < 0 || target >= MAX_UNITS || match.units[target].unitType == 0) {
            u.attackTarget = -1;
        } else {
            const int tx = match.units[target].posX, ty = match.units[target].posY;
            const int d = Distance(u.posX, u.posY, tx, ty);
            if (d > 2 || (u.posX != u.pathGoalX && u.posY != u.pathGoalY)) {
                const CellPos goal = FindNearestFreeCell(match, tx, ty);
                if (Search(match, u.posX, u.posY, goal.x, goal.y, u)) {
                    u.targetX = goal.x;
                    u.pathGoalX = goal.x;
                    u.targetY = goal.y;
                    u.pathGoalY = goal.y;
                }
            }
        }
    } else if (u.moveState == MOVE_WANTS_ROUTE &&
               Distance(u.posX, u.posY, u.targetX, u.targetY) <= match.pathDistance) {
        int gx = u.targetX, gy = u.targetY;
        if (match.OnMap(gx, gy) && match.cells[gx][gy].occupant != NO_UNIT) {
            const CellPos goal = FindNearestFreeCell(match, gx, gy);
            u.targetX = gx = goal.x;
            u.targetY = gy = goal.y;
        }
        Search(match, u.posX, u.posY, gx, gy, u);
    }
}

}  // namespace

void RunPathPass(Match& match) {
    for (int i = 0; i <= match.maxUnitIndex && i < MAX_UNITS; ++i) Serve(match, i);
}

uint64_t PassSearches() { return searches.load(std::memory_order_relaxed); }

}  // namespace path_oracle
