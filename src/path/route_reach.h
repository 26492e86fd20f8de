#pragma once
// Bounded proofs that a route search must fail, without running it.
//
// The search can only succeed if the goal is produced as an accepted
// neighbour of a node it expands, and every node it expands is the start or
// a cell it could enter, reached over accepted steps. Accepted steps are
// symmetric between enterable cells (a diagonal needs one of the same two
// straight cells beside it in either direction), so the cells connected to
// the goal form a closed region: when that region holds no cell the start
// can step to, no search finds the goal, whatever its costs and slots do.
// The same holds from the start's side. Each check gives up once it has
// met `limit` cells, so it costs little next to the flood of a failed
// search over a large map. On a world that does not change meanwhile,
// kNoRoute means FindPath returns 0.
//
// Path thread only (one scratch table), like the search.

#include "path/path_search.h"
#include "world/match.h"

enum class Reach {
    kNoRoute,    // the region was closed and does not connect start and goal
    kConnected,  // start and goal meet: a search may succeed
    kUnknown,    // more than `limit` cells: no conclusion
};

// The grid is read as the route search reads it (EnterableStrip): given
// `changes`, taking the strips kept since the cells were last read while
// nothing has been marked in them.
//
// The region around the goal (nothing when the goal cannot be entered).
Reach ReachFromGoal(Match& match, int startX, int startY, int goalX, int goalY, int limit,
                    const KnownChanges* changes = nullptr);
// The region the search could expand from the start.
Reach ReachFromStart(Match& match, int startX, int startY, int goalX, int goalY, int limit,
                     const KnownChanges* changes = nullptr);

// Makes the match's tables of these checks unless they exist (every entry
// does so first; the path thread before its first pass).
void PrepareRouteReach(Match& match);
