#include "path/path_thread.h"

#include "world/loop_health.h"
#include "world/server_counters.h"
#include "path/path_search.h"

namespace {

constexpr uint32_t PATH_PASS_PAUSE_MS = 10;
constexpr int32_t FOLLOW_CLOSE_DISTANCE = 2;

class UnitLock {
public:
    explicit UnitLock(int index) : lock_(unitLocks[index]) { if (lock_) SDL_mutexP(lock_); }
    ~UnitLock() { if (lock_) SDL_mutexV(lock_); }
    UnitLock(const UnitLock&) = delete;
    UnitLock& operator=(const UnitLock&) = delete;

private:
    SDL_mutex* lock_;
};

int32_t CellDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    return TruncatedDistance(bx - ax, by - ay);
}

// Writes a found route's outcome. A route with no waypoint (the goal is the
// unit's own cell) leaves nothing to follow: the unit is where it was sent,
// so it ends as an arrived unit does (moveState 0, pathStep 0) and the tick
// never reads path[-1].
void StoreRouteOutcome(Unit& u, int found, int32_t step) {
    if (found && step >= 0) {
        u.pathStep = step;
        u.moveState = 1;
    } else {
        u.pathStep = 0;
        u.moveState = 0;
    }
}

// Caller holds the unit's lock.
void FollowTarget(Unit& u, int target) {
    if (!IsUnitIndex(target) || units[target].unitType.get() == 0) {
        u.attackTarget = -1;  // target gone: route, moveState and goals stay
        return;
    }
    const int32_t targetX = units[target].posX.get(), targetY = units[target].posY.get();
    const int32_t posX = u.posX.get(), posY = u.posY.get();
    const int32_t d = CellDistance(posX, posY, targetX, targetY);
    if (d <= FOLLOW_CLOSE_DISTANCE && (posX == u.pathGoalX.get() || posY == u.pathGoalY.get())) return;

    const CellPos goal = FindNearestFreeCell(targetX, targetY);
    int32_t step = u.pathStep.get();
    const int found = FindPath(posX, posY, goal.x, goal.y, u.path, step);
    CountPathRequest();
    if (found) {
        u.targetX = goal.x;
        u.pathGoalX = goal.x;
        u.targetY = goal.y;
        u.pathGoalY = goal.y;
    }
    StoreRouteOutcome(u, found, step);
}

// Caller holds the unit's lock; the unit has moveState 2 and no target.
void ServeMoveOrder(Unit& u) {
    const int32_t posX = u.posX.get(), posY = u.posY.get();
    CellPos goal{u.targetX.get(), u.targetY.get()};
    if (CellDistance(posX, posY, goal.x, goal.y) > pathDistance) return;  // stays pending
    if (OnMap(goal.x, goal.y) && cells[goal.x][goal.y].occupant.get() != NO_UNIT) {
        goal = FindNearestFreeCell(goal.x, goal.y);
        u.targetX = goal.x;
        u.targetY = goal.y;
    }
    int32_t step = u.pathStep.get();
    const int found = FindPath(posX, posY, goal.x, goal.y, u.path, step);
    CountPathRequest();
    StoreRouteOutcome(u, found, step);
}

// A look without the lock: true when the unit certainly needs no work now.
bool NeedsNoWork(const Unit& u) {
    if (u.unitType.get() == 0) return true;
    if (u.attackTarget.get() != -1) return false;
    if (u.moveState.get() != 2) return true;
    return CellDistance(u.posX.get(), u.posY.get(), u.targetX.get(), u.targetY.get()) > pathDistance;
}

void ServeUnit(int index) {
    Unit& u = units[index];
    if (NeedsNoWork(u)) return;
    UnitLock lock(index);
    // Everything that decides a search or a write is read again under the lock.
    if (u.unitType.get() == 0) return;
    const int target = u.attackTarget.get();
    if (target != -1) FollowTarget(u, target);
    else if (u.moveState.get() == 2) ServeMoveOrder(u);
}

}  // namespace

int32_t TruncatedDistance(int32_t dx, int32_t dy) {
    const uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(dx) * dx) +
                       static_cast<uint64_t>(static_cast<int64_t>(dy) * dy);
    // Bitwise integer square root: the largest r with r * r <= n.
    uint64_t root = 0;
    uint64_t bit = uint64_t{1} << 62;
    while (bit > n) bit >>= 2;
    uint64_t rest = n;
    while (bit != 0) {
        if (rest >= root + bit) {
            rest -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root > INT32_MAX ? INT32_MAX : static_cast<int32_t>(root);
}

void RunPathPass(ServerContext& context) {
    (void)context;
    for (int index = 0; index <= maxUnitIndex.get() && index < MAX_UNITS; ++index) ServeUnit(index);
}

int PathThread(void* data) {
    static ServerContext noContext{};  // the pass does not use the context
    ServerContext& context = data ? *static_cast<ServerContext*>(data) : noContext;
    while (running.get() != 0) {
        MarkLoopTurn(LOOP_PATH);
        RunPathPass(context);
        SDL_Delay(PATH_PASS_PAUSE_MS);
    }
    return 0;
}
