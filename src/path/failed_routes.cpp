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

FailedRoute failed[MAX_UNITS];
uint32_t pass = 0;

}  // namespace

void BeginFailedRoutePass() { ++pass; }

void KeepFailedRoute(int unit) {
    FailedRoute& f = failed[unit];
    if (!f.valid) return;
    if (f.seenInPass + 1 != pass && f.seenInPass != pass)
        f.valid = false;
    else
        f.seenInPass = pass;
}

void ForgetFailedRoute(int unit) { failed[unit].valid = false; }

FollowRetry FailedRouteRetry(Match& match, int unit, const FollowKey& key, uint32_t now) {
    const FailedRoute& f = failed[unit];
    if (!f.valid || !(f.key == key) || f.generation != match.worldGeneration.get())
        return FollowRetry::kSearch;
    if (f.shownClosed) return FollowRetry::kShownClosed;
    return TimeReached(now, f.retryAt) ? FollowRetry::kSearch : FollowRetry::kWait;
}

void NoteFailedRoute(Match& match, int unit, const FollowKey& key, bool shownClosed, uint32_t now) {
    FailedRoute& f = failed[unit];
    const int32_t generation = match.worldGeneration.get();
    const bool repeated = f.valid && f.key == key && f.generation == generation && !f.shownClosed;
    uint32_t backoff = FOLLOW_BACKOFF_FIRST_MS;
    if (repeated) backoff = f.backoff >= FOLLOW_BACKOFF_MAX_MS / 2 ? FOLLOW_BACKOFF_MAX_MS : f.backoff * 2;
    f = FailedRoute{true, shownClosed, key, generation, now + backoff, backoff, pass};
}
