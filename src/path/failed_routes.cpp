#include "path/failed_routes.h"

#include "world/clock.h"

namespace {

struct FailedRoute {
    bool valid;
    bool shownClosed;
    FollowKey key;
    int32_t generation;  // worldGeneration at the failure
    uint32_t retryAt;
    uint32_t backoff;
    uint32_t seenInPass;
};

}  // namespace

// The failed routes of one match's followers. The match holds them.
struct FailedRouteTables {
    FailedRoute failed[MAX_UNITS];
    uint32_t pass = 0;
};

namespace {

// Made by PrepareFailedRoutes.
inline FailedRouteTables& Tables(const Match& match) { return *match.failedRoutes; }

}  // namespace

void BeginFailedRoutePass(Match& match) {
    PrepareFailedRoutes(match);
    ++Tables(match).pass;
}

void KeepFailedRoute(Match& match, int unit) {
    PrepareFailedRoutes(match);
    FailedRoute& f = Tables(match).failed[unit];
    if (!f.valid) return;
    if (f.seenInPass + 1 != Tables(match).pass && f.seenInPass != Tables(match).pass)
        f.valid = false;
    else
        f.seenInPass = Tables(match).pass;
}

void ForgetFailedRoute(Match& match, int unit) {
    PrepareFailedRoutes(match);
    Tables(match).failed[unit].valid = false;
}

FollowRetry FailedRouteRetry(Match& match, int unit, const FollowKey& key, uint32_t now) {
    PrepareFailedRoutes(match);
    const FailedRoute& f = Tables(match).failed[unit];
    if (!f.valid || !(f.key == key) || f.generation != match.worldGeneration.get())
        return FollowRetry::kSearch;
    if (f.shownClosed) return FollowRetry::kShownClosed;
    return TimeReached(now, f.retryAt) ? FollowRetry::kSearch : FollowRetry::kWait;
}

void NoteFailedRoute(Match& match, int unit, const FollowKey& key, bool shownClosed, uint32_t now) {
    PrepareFailedRoutes(match);
    FailedRoute& f = Tables(match).failed[unit];
    const int32_t generation = match.worldGeneration.get();
    const bool repeated = f.valid && f.key == key && f.generation == generation && !f.shownClosed;
    uint32_t backoff = FOLLOW_BACKOFF_FIRST_MS;
    if (repeated) backoff = f.backoff >= FOLLOW_BACKOFF_MAX_MS / 2 ? FOLLOW_BACKOFF_MAX_MS : f.backoff * 2;
    f = FailedRoute{true, shownClosed, key, generation, now + backoff, backoff, Tables(match).pass};
}

void PrepareFailedRoutes(Match& match) {
    if (match.failedRoutes) return;
    match.failedRoutes = MakeLayerTables<FailedRouteTables>();
}
