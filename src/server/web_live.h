#pragma once
// What the admin endpoint's page shows, as compact JSON:
//   /live  phase, match time, players, loop health, the newest sample of
//          the history and every live unit as flat numbers; with
//          "?history=1" the whole history of the last minutes
//   /map   the grid once per map: its size and one character per cell
// Spectators beyond the loopback address get no units (see FormatLiveJson).

#include <cstdint>
#include <string>

#include "world/match.h"

// Once a second: the mean tick duration over that second and the players.
struct WebSample {
    uint32_t second;  // counts up from the first sample
    uint32_t tickMicroseconds;
    int32_t players;
};

// The last HISTORY_SECONDS samples, taken by the admin thread.
class WebHistory {
public:
    static constexpr int HISTORY_SECONDS = 300;
    // Takes a sample when a second has passed since the last one (`nowMs`
    // from the admin thread's monotonic clock).
    void Sample(Match& match, uint32_t nowMs);
    int Count() const { return count_; }
    // The i-th oldest sample, 0 <= i < Count().
    const WebSample& At(int i) const;

private:
    WebSample samples_[HISTORY_SECONDS] = {};
    int next_ = 0;
    int count_ = 0;
    uint32_t seconds_ = 0;
    uint32_t lastMs_ = 0;
    uint64_t lastTicks_ = 0;
    uint64_t lastTickMicroseconds_ = 0;
};

struct LiveView {
    bool withUnits;     // false: the unit list is held back
    bool wholeHistory;  // every sample, not only the newest
    bool actions;       // the endpoint takes actions (a token is set)
};

std::string FormatLiveJson(Match& match, const WebHistory& history, const LiveView& view);
// {"map":NAME,"width":W,"height":H,"generation":G,"cells":"..."}: the
// cells row by row (y outer) as runs, each a count and '.' for walkable
// cells, '#' for blocked ones or '$' for a resource field ("40#38.2#").
std::string FormatMapJson(Match& match);
