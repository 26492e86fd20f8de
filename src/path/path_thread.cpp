#include "path/path_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include "path/failed_routes.h"
#include "path/path_search.h"
#include "path/path_thread_internal.h"
#include "path/route_reach.h"
#include "world/clock.h"
#include "world/grid_changes.h"
#include "world/locks.h"
#include "world/loop_health.h"
#include "world/server_counters.h"
#include "world/thread_name.h"

namespace {

constexpr uint32_t PATH_PASS_PAUSE_MS = 10;
constexpr uint32_t PATH_IDLE_WAIT_MS = 1000;  // longest sleep without a call: the loop's health marks
constexpr int32_t FOLLOW_CLOSE_DISTANCE = 2;
// Cells a reach check may meet before every search (small enclosed goals,
// as units standing around a target leave them) and when a kept failure is
// shown again or a search has just failed.
constexpr int FIRST_REACH_LIMIT = 128;
constexpr int FAILURE_REACH_LIMIT = 4096;

std::atomic<uint64_t> searchCount{0};
std::atomic<uint64_t> failedSearchCount{0};
std::atomic<uint64_t> sparedSearchCount{0};
std::atomic<uint64_t> droppedPlanCount{0};
std::atomic<uint64_t> repeatSparedCount{0};
std::atomic<uint64_t> searchesServedAgainCount{0};
std::atomic<uint64_t> searchMicroseconds{0};
std::atomic<uint64_t> failedSearchMicroseconds{0};
std::atomic<uint64_t> nodesExpandedCount{0};
std::atomic<PathPlanHook> planHook{nullptr};

void Count(std::atomic<uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

int32_t CellDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    return TruncatedDistance(bx - ax, by - ay);
}

// Everything that decides a unit's plan and everything its outcome
// overwrites, read under the unit's lock. The outcome is written only while
// all of it is unchanged.
struct UnitOrder {
    int32_t unitType, attackTarget, moveState, posX, posY, targetX, targetY, pathGoalX, pathGoalY, pathStep;
    friend bool operator==(const UnitOrder&, const UnitOrder&) = default;
};

UnitOrder ReadOrder(const Unit& u) {
    return UnitOrder{u.unitType.get(),  u.attackTarget.get(), u.moveState.get(), u.posX.get(),
                     u.posY.get(),      u.targetX.get(),      u.targetY.get(),   u.pathGoalX.get(),
                     u.pathGoalY.get(), u.pathStep.get()};
}

enum class Work { kNone, kFollow, kMove };

// What a plan read of the world besides the unit: the counters read before
// it looked at the grid, and for a follower its target's cell and where it
// looked.
struct PlanReads {
    int32_t gridVersion;
    int32_t gridEpoch;  // even: read outside every change period
    int32_t ownChange;
    bool searched;          // the outcome comes from a search
    CellArea freeCellScan;  // follow: the squares the choice of the goal read
    CellArea searchArea;    // follow: the cells the search read
    CellPos targetCell;     // follow: the target's cell
};

// The last outcome written for each follower. While the unit still holds
// exactly what was written, its target stands on the same cell and nothing
// the plan read has changed, a new plan would choose the same goal and its
// search give the same result. Changes are found by cell where the plan
// looked: occupants in the free-cell scan around the target, whether routes
// may enter a cell in the search's area; those of other threads through
// grid_changes.h, this thread's own (an outcome that stops or starts a unit)
// through ownMarks. Resets and map loads count gridVersion. An outcome found
// without a search (a failure shown by a reach check) is kept only while
// nothing changed anywhere.
struct WrittenFollow {
    bool valid;
    PlanReads reads;
    UnitOrder after;
};

// One unit's plan: decided under the lock, carried out without it.
struct Plan {
    int unit = 0;
    Work work = Work::kNone;
    PlanReads reads{};
    UnitOrder order{};
    CellPos goal{};
    bool goalReplaced = false;  // move: the ordered cell was occupied
    bool write = false;         // an outcome is to be written
    int found = 0;
    int32_t step = 0;
    CellPos route[MAX_PATH];
};

// Each unit's last search and what it read. A unit that plans again from
// the same cell to the same goal while every cell that search read reads
// the same (a unit blocked in a crowd waits a turn and plans again where it
// stands) gets that search's result again, overflow lines included, without
// a search: the search is a function of exactly these.
struct KeptSearch {
    bool valid;
    CellPos start, goal;
    int found;
    int32_t step;
    uint64_t overflows;  // "no empty slot" occurrences
    CellArea area;
    SearchReads reads;
    CellPos route[MAX_PATH];
};

}  // namespace

// What the path thread of a match carries from pass to pass: the last
// outcome written for each follower, this thread's own changes, each unit's
// last search, and the one plan under way (passes of one match run on one
// thread at a time). The match holds them; PreparePathThread makes them.
struct PathThreadTables {
    WrittenFollow writtenFollow[MAX_UNITS];
    // This thread's own outcomes that change a unit's cell for other
    // routes, counted, and marked by block with their count.
    int32_t ownChanges = 0;
    BlockMarks ownMarks;
    KeptSearch keptSearches[MAX_UNITS];
    Plan plan;
};

namespace {

// Made by PreparePathThread, which RunPathPass calls first.
inline PathThreadTables& Tables(const Match& match) { return *match.pathThread; }

// What lets a search take the cells earlier searches read: this thread's
// own changes so far.
KnownChanges OwnChangesSoFar(const Match& match) {
    return KnownChanges{&Tables(match).ownMarks, Tables(match).ownChanges};
}

// Under the unit's lock: what the unit needs. Writes only the drop of a
// target that is gone.
Work DecideWork(Match& match, Unit& u, Plan& plan) {
    plan.reads.gridEpoch = match.gridChanges.Epoch();
    plan.reads.ownChange = Tables(match).ownChanges;
    plan.reads.gridVersion = match.gridVersion.get();
    plan.order = ReadOrder(u);
    const UnitOrder& o = plan.order;
    if (o.unitType == 0) return Work::kNone;
    if (o.attackTarget != -1) {
        const int target = o.attackTarget;
        if (!IsUnitIndex(target) || match.units[target].unitType.get() == 0) {
            u.attackTarget = -1;  // target gone: route, moveState and goals stay
            return Work::kNone;
        }
        const CellPos targetCell{match.units[target].posX.get(), match.units[target].posY.get()};
        plan.reads.targetCell = targetCell;
        const int32_t d = CellDistance(o.posX, o.posY, targetCell.x, targetCell.y);
        if (d <= FOLLOW_CLOSE_DISTANCE && (o.posX == o.pathGoalX || o.posY == o.pathGoalY))
            return Work::kNone;
        return Work::kFollow;
    }
    if (o.moveState != MOVE_WANTS_ROUTE) return Work::kNone;
    if (CellDistance(o.posX, o.posY, o.targetX, o.targetY) > match.pathDistance)
        return Work::kNone;  // stays pending
    return Work::kMove;
}

// The cheap check before a search: a small closed region around the goal.
bool GoalEnclosed(Match& match, const Plan& plan) {
    const UnitOrder& o = plan.order;
    const KnownChanges changes = OwnChangesSoFar(match);
    return ReachFromGoal(match, o.posX, o.posY, plan.goal.x, plan.goal.y, FIRST_REACH_LIMIT, &changes) ==
           Reach::kNoRoute;
}

// The thorough check after a failure and for a kept one: from both sides.
bool NoRouteShown(Match& match, const Plan& plan) {
    const UnitOrder& o = plan.order;
    const KnownChanges changes = OwnChangesSoFar(match);
    return ReachFromGoal(match, o.posX, o.posY, plan.goal.x, plan.goal.y, FAILURE_REACH_LIMIT, &changes) ==
               Reach::kNoRoute ||
           ReachFromStart(match, o.posX, o.posY, plan.goal.x, plan.goal.y, FAILURE_REACH_LIMIT, &changes) ==
               Reach::kNoRoute;
}

// The waypoints of a found route, path[0] to path[step].
void CopyRoute(CellPos* to, const CellPos* from, int32_t step) {
    for (int i = 0; i <= step && i < MAX_PATH; ++i) to[i] = from[i];
}

bool ServeAgain(Match& match, const KeptSearch& kept, CellPos start, Plan& plan) {
    if (!kept.valid || !(kept.start == start) || !(kept.goal == plan.goal) ||
        !SearchReadsUnchanged(match, kept.reads, OwnChangesSoFar(match)))
        return false;
    plan.found = kept.found;
    plan.step = kept.step;
    if (kept.found) CopyRoute(plan.route, kept.route, kept.step);
    for (uint64_t i = 0; i < kept.overflows; ++i) ReportNoEmptySlot();
    plan.reads.searchArea = kept.area;
    return true;
}

void Keep(Match& match, KeptSearch& kept, CellPos start, const Plan& plan, uint64_t overflows) {
    KeepLastSearchReads(match, kept.reads);
    kept.valid = true;
    kept.start = start;
    kept.goal = plan.goal;
    kept.found = plan.found;
    kept.step = plan.step;
    kept.overflows = overflows;
    kept.area = plan.reads.searchArea;
    if (plan.found) CopyRoute(kept.route, plan.route, plan.step);
}

void Search(Match& match, Plan& plan) {
    const UnitOrder& o = plan.order;
    const CellPos start{o.posX, o.posY};
    KeptSearch& kept = Tables(match).keptSearches[plan.unit];
    plan.write = true;
    plan.reads.searched = true;
    if (ServeAgain(match, kept, start, plan)) {
        Count(searchesServedAgainCount);
    } else {
        Count(searchCount);
        CountPathRequest();
        const uint64_t overflowsBefore = NoEmptySlotMessages();
        const uint64_t nodesBefore = NodesExpanded(match);
        const auto began = std::chrono::steady_clock::now();
        plan.found = FindPath(match, o.posX, o.posY, plan.goal.x, plan.goal.y, plan.route, plan.step,
                              OwnChangesSoFar(match));
        const uint64_t micros = static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began)
                .count());
        searchMicroseconds.fetch_add(micros, std::memory_order_relaxed);
        nodesExpandedCount.fetch_add(NodesExpanded(match) - nodesBefore, std::memory_order_relaxed);
        if (!plan.found) {
            Count(failedSearchCount);
            failedSearchMicroseconds.fetch_add(micros, std::memory_order_relaxed);
        }
        plan.reads.searchArea = LastSearchArea(match);
        Keep(match, kept, start, plan, NoEmptySlotMessages() - overflowsBefore);
    }
    WriteDueNoEmptySlotLines(NowMs());
}

// A search the plain rules would run, whose failure is known: the unit ends
// as the failed search would leave it.
void Spare(Plan& plan) {
    Count(sparedSearchCount);
    plan.found = 0;
    plan.write = true;
}

// Without any lock: the goal, then the search (or the reason to skip it).
void PlanFollow(Match& match, Plan& plan) {
    const int index = plan.unit;
    const UnitOrder& o = plan.order;
    const WrittenFollow& written = Tables(match).writtenFollow[index];
    const PlanReads& last = written.reads;
    const PlanReads& now = plan.reads;
    if (written.valid && last.gridVersion == now.gridVersion && written.after == o &&
        last.targetCell == now.targetCell &&
        (last.searched ? !match.gridChanges.OccupantsChangedSince(last.freeCellScan, last.gridEpoch) &&
                             !match.gridChanges.PassabilityChangedSince(last.searchArea, last.gridEpoch) &&
                             !Tables(match).ownMarks.MarkedAfter(last.searchArea, last.ownChange)
                       : last.gridEpoch == now.gridEpoch && last.ownChange == now.ownChange)) {
        Count(repeatSparedCount);  // the same search on the same grid: the unit holds its outcome
        return;
    }
    const CellPos t = plan.reads.targetCell;
    plan.goal = FindNearestFreeCell(match, t.x, t.y);
    // The free-cell scan read the squares around the target out to the
    // goal's ring (all of them when it found none).
    const int32_t ring = plan.goal == t ? NEAREST_FREE_CELL_REACH
                                        : std::max(std::abs(plan.goal.x - t.x), std::abs(plan.goal.y - t.y));
    plan.reads.freeCellScan = CellArea{t.x - ring, t.y - ring, t.x + ring, t.y + ring};
    const FollowKey key{o.attackTarget, t, plan.goal, CellPos{o.posX, o.posY}};
    const bool standsAsFailed = o.moveState == MOVE_IDLE && o.pathStep == 0;
    const FollowRetry retry =
        standsAsFailed ? FailedRouteRetry(match, index, key, NowMs()) : FollowRetry::kSearch;
    if (retry == FollowRetry::kWait) {
        Count(sparedSearchCount);  // the unit already holds the failure's outcome
        return;
    }
    if (retry == FollowRetry::kShownClosed) {
        if (NoRouteShown(match, plan)) {
            Count(sparedSearchCount);
            return;
        }
        Search(match, plan);  // the region opened: search now
    } else if (GoalEnclosed(match, plan)) {
        Spare(plan);
        NoteFailedRoute(match, index, key, true, NowMs());
        return;
    } else {
        Search(match, plan);
    }
    if (plan.found)
        ForgetFailedRoute(match, index);
    else
        NoteFailedRoute(match, index, key, NoRouteShown(match, plan), NowMs());
}

void PlanMove(Match& match, Plan& plan) {
    const UnitOrder& o = plan.order;
    plan.goal = CellPos{o.targetX, o.targetY};
    if (match.OnMap(plan.goal.x, plan.goal.y) &&
        match.cells[plan.goal.x][plan.goal.y].occupant.get() != NO_UNIT) {
        plan.goal = FindNearestFreeCell(match, plan.goal.x, plan.goal.y);
        plan.goalReplaced = true;
    }
    if (GoalEnclosed(match, plan))
        Spare(plan);
    else
        Search(match, plan);
}

// Writes a plan's outcome; the caller holds the unit's lock and has checked
// that the order is unchanged. A route with no waypoint (the goal is the
// unit's own cell) leaves nothing to follow: the unit is where it was sent,
// so it ends as an arrived unit does (moveState 0, pathStep 0) and the tick
// never reads path[-1].
void WriteOutcome(Unit& u, const Plan& plan) {
    if (plan.work == Work::kFollow && plan.found) {
        u.targetX = plan.goal.x;
        u.pathGoalX = plan.goal.x;
        u.targetY = plan.goal.y;
        u.pathGoalY = plan.goal.y;
    }
    if (plan.work == Work::kMove && plan.goalReplaced) {
        u.targetX = plan.goal.x;
        u.targetY = plan.goal.y;
    }
    if (plan.found) CopyRoute(u.path, plan.route, plan.step);
    if (plan.found && plan.step >= 0) {
        u.pathStep = plan.step;
        u.moveState = MOVE_MOVING;
    } else {
        u.pathStep = 0;
        u.moveState = MOVE_IDLE;
    }
}

// A look without the lock: true when the unit certainly needs no work now.
bool NeedsNoWork(Match& match, const Unit& u) {
    if (u.unitType.get() == 0) return true;
    if (u.attackTarget.get() != -1) return false;
    if (u.moveState.get() != MOVE_WANTS_ROUTE) return true;
    return CellDistance(u.posX.get(), u.posY.get(), u.targetX.get(), u.targetY.get()) > match.pathDistance;
}

// True when the unit wanted work (a route or a follow), done or not.
bool ServeUnit(Match& match, int index) {
    Unit& u = match.units[index];
    if (u.unitType.get() == 0) {
        ForgetFailedRoute(match, index);
        return false;
    }
    KeepFailedRoute(match, index);
    if (NeedsNoWork(match, u)) return false;
    Tables(match).plan.unit = index;
    Tables(match).plan.write = false;
    Tables(match).plan.goalReplaced = false;
    Tables(match).plan.reads.searched = false;
    {
        LockGuard lock(match.unitLocks[index]);
        Tables(match).plan.work = DecideWork(match, u, Tables(match).plan);
    }
    if (Tables(match).plan.work == Work::kNone) return true;
    if (Tables(match).plan.work == Work::kFollow)
        PlanFollow(match, Tables(match).plan);
    else
        PlanMove(match, Tables(match).plan);
    if (const PathPlanHook hook = planHook.load(std::memory_order_relaxed)) hook(match, index);
    if (!Tables(match).plan.write) return true;
    LockGuard lock(match.unitLocks[index]);
    if (!(ReadOrder(u) == Tables(match).plan.order)) {
        Count(droppedPlanCount);  // served again from its new state in the next pass
        return true;
    }
    WriteOutcome(u, Tables(match).plan);
    const UnitOrder after = ReadOrder(u);
    if (Tables(match).plan.work == Work::kFollow)
        Tables(match).writtenFollow[index] =
            WrittenFollow{(Tables(match).plan.reads.gridEpoch & 1) == 0, Tables(match).plan.reads, after};
    if (LetsRoutesPass(after.moveState) != LetsRoutesPass(Tables(match).plan.order.moveState))
        Tables(match).ownMarks.Mark(after.posX, after.posY,
                                    ++Tables(match).ownChanges);  // its cell changed for others
    return true;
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

void PreparePathThread(Match& match) {
    PrepareRouteSearch(match);
    PrepareRouteReach(match);
    PrepareFailedRoutes(match);
    if (match.pathThread) return;
    match.pathThread = MakeLayerTables<PathThreadTables>();
}

bool RunPathPass(Match& match) {
    PreparePathThread(match);
    BeginFailedRoutePass(match);
    bool work = false;
    for (int index = 0; index <= match.maxUnitIndex.get() && index < MAX_UNITS; ++index)
        work = ServeUnit(match, index) || work;
    WriteDueNoEmptySlotLines(NowMs());
    return work;
}

PathServiceCounts GetPathServiceCounts() {
    return PathServiceCounts{searchCount.load(std::memory_order_relaxed),
                             failedSearchCount.load(std::memory_order_relaxed),
                             sparedSearchCount.load(std::memory_order_relaxed),
                             droppedPlanCount.load(std::memory_order_relaxed),
                             repeatSparedCount.load(std::memory_order_relaxed),
                             searchesServedAgainCount.load(std::memory_order_relaxed),
                             searchMicroseconds.load(std::memory_order_relaxed),
                             failedSearchMicroseconds.load(std::memory_order_relaxed),
                             nodesExpandedCount.load(std::memory_order_relaxed)};
}

void SetPathPlanHook(PathPlanHook hook) { planHook.store(hook, std::memory_order_relaxed); }

int PathThread(void* data) {
    NameThisThread("rts-path");
    Match& match = *static_cast<Match*>(data);
    PrepareRouteSearch(match);  // before the first pass: no search allocates
    const NoEmptySlotLines before = SetNoEmptySlotLines(NoEmptySlotLines::kOncePerSecond);
    while (running.get() != 0) {
        MarkLoopTurn(LOOP_PATH);
        if (RunPathPass(match))
            SleepMs(PATH_PASS_PAUSE_MS);
        else  // nothing to do until an order, a refused step or a target found calls
            match.routeWanted.WaitFor(std::chrono::milliseconds(PATH_IDLE_WAIT_MS));
    }
    SetNoEmptySlotLines(before);
    return 0;
}
