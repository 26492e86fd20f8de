#pragma once
// The simulation tick written plainly from its rules, as the reference for
// the fast tick: every world pass visits every record and scans every sight
// square, and visibility is recomputed from scratch. It runs on the
// process-wide world like the real tick, sends nothing and takes no lock;
// removals are recorded instead of announced. Linked into rts-tests and
// rts-bench, so it must not use gtest.

#include <cstdint>

#include "world/match.h"

struct OracleTickState {
    char entryBuffer[MSG_BUFFER_SIZE + 1] = "";
    char moveList[MSG_BUFFER_SIZE + 1] = "";
    char hitList[MSG_BUFFER_SIZE + 1] = "";
    char updateBuffer[MSG_BUFFER_SIZE + 1] = "";
    int32_t moveCount = 0;
    int32_t hitCount = 0;
    bool resourcesChanged = false;
    int32_t keepAliveTicks = 0;
    int32_t reminderTicks = 0;
    // Outcome of the last tick.
    bool updateSent = false;    // SendWorldUpdate would have been called
    bool reminderSent = false;  // SendWaitingForPlayers would have been called
    int32_t killedCount = 0;
    int32_t killed[MAX_UNITS] = {};
};

// Recomputes visibleTo of every map cell from scratch: clear all eight
// words, then mark the sight square of every live unit for its owner. A
// unit whose owner is not a player slot, or whose sight is negative, marks
// nothing.
void UpdateVisibility(Match& match);

// One tick with every reading of the clock giving `now`.
void RunOracleTick(Match& match, uint32_t now, OracleTickState& state);
