#pragma once
// The path-request service: turns move orders (MOVE_WANTS_ROUTE) and attack
// targets into routes.
//
// A search never runs under a unit's lock. For each unit the service reads
// what decides its work under the unit's lock, releases it, chooses the
// goal and searches, and then, under the lock again, writes the outcome
// only if the unit's order is still the one it planned for (the fields it
// read are unchanged); otherwise the plan is dropped and the unit is served
// from its new state in the next pass. So the tick and the network thread
// never wait for a search, and each written outcome is exactly the one a
// search started at the write would give on the same grid.
//
// A search that must fail is not run (see route_reach.h), and a follower
// whose search failed is not searched again for nothing (failed_routes.h);
// the unit's fields end as the failed search would have left them. A
// follower is not planned again while nothing its last plan read has
// changed: its own fields, its target's cell, and the cells of the area the
// plan read (marked by their writers, world/grid_changes.h).

#include <cstdint>

#include "world/match.h"

// Thread entry (ServerThread); data is the Match. Makes one pass
// over the units every 10 ms (plus the pass's own time) while `running` is
// non-zero, then returns 0. While it runs, the overflow line of the search
// is written at most once per second (path_search.h).
int PathThread(void* data);

// One pass over the unit indices 0..maxUnitIndex (the bound read anew at
// every step). For each unit in use: a follower of an attack target
// re-plans its route to a free cell beside the target; a move order within
// pathDistance gets its route. Takes one unit's lock at a time, never
// across a search. True when some unit wanted work (the thread then passes
// again after a short pause; otherwise it sleeps until called).
bool RunPathPass(Match& match);
// Makes the match's path thread and route search tables unless they exist
// (RunPathPass does so first).
void PreparePathThread(Match& match);

// What the service did since the process started (all passes, all threads).
struct PathServiceCounts {
    uint64_t searches;             // FindPath calls
    uint64_t failedSearches;       // of these, the ones that found no route
    uint64_t sparedSearches;       // searches the plain rules would run, known to fail without one
    uint64_t droppedPlans;         // outcomes not written because the order changed meanwhile
    uint64_t repeatsSpared;        // follower plans left out: same unit, same target cell, grid unchanged
    uint64_t searchesServedAgain;  // the unit's last search given again: same start and goal, same reads
    uint64_t searchMicroseconds;   // time spent in FindPath
    uint64_t failedSearchMicroseconds;  // of which in searches that found no route
    uint64_t nodesExpanded;             // by the searches
};
PathServiceCounts GetPathServiceCounts();

// The straight-line distance between cells, truncated: the integer square
// root of dx*dx + dy*dy, exact in integers.
int32_t TruncatedDistance(int32_t dx, int32_t dy);
