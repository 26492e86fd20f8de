#pragma once
// The last failed search of each follower, so that a follower whose search
// found no route is not searched again for nothing. A failure is kept with
// what the search depended on: the unit's cell, its target and the target's
// cell, the goal chosen beside it, and the world (no reset or map load
// since, worldGeneration). While all of these stay and the unit
// still stands as the failure left it, the follower is searched again only
// when the failure can no longer be shown without a search (the cells
// around the closed region changed) or, for a failure too large to show
// that way, once its back-off has passed. The back-off doubles from 500 ms
// up to 8 s while the same failure repeats.
//
// Path thread only.

#include <cstdint>

#include "world/match.h"

// What a follower's search depended on.
struct FollowKey {
    int32_t attackTarget;
    CellPos targetCell;
    CellPos goal;
    CellPos start;
    friend bool operator==(const FollowKey&, const FollowKey&) = default;
};

enum class FollowRetry {
    kSearch,       // no failure kept for this key, or the back-off has passed
    kShownClosed,  // the kept failure was shown without a search and must be shown again
    kWait,         // a failure too large to show again, within its back-off
};

constexpr uint32_t FOLLOW_BACKOFF_FIRST_MS = 500;
constexpr uint32_t FOLLOW_BACKOFF_MAX_MS = 8000;

// Starts a pass: failures of units not seen in the previous pass are
// forgotten (their records may have been freed and reused meanwhile).
void BeginFailedRoutePass(Match& match);
// The unit was looked at in this pass (its failure stays valid).
void KeepFailedRoute(Match& match, int unit);
void ForgetFailedRoute(Match& match, int unit);
// What to do for a follower with this key at `now`.
FollowRetry FailedRouteRetry(Match& match, int unit, const FollowKey& key, uint32_t now);
// Records a failed search (or a failure shown without one, `shownClosed`).
void NoteFailedRoute(Match& match, int unit, const FollowKey& key, bool shownClosed, uint32_t now);

// Makes the match's failed-route table unless they exist (every entry
// does so first; the path thread before its first pass).
void PrepareFailedRoutes(Match& match);
