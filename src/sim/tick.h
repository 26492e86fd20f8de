#pragma once
// One simulation tick: visibility, every unit's turn (removal of the dead,
// combat or the world pass, one step along the route), then the world
// update, the keep-alive and the waiting-for-players reminder.

#include <cstdint>

#include "world/match.h"

constexpr int TICK_PERIOD_MS = 100;   // a tick is due every 100 ms from the first
constexpr int KEEPALIVE_PERIOD = 20;  // every 20th tick sends an update anyway
constexpr int REMINDER_PERIOD = 600;  // ticks between two lobby reminders
constexpr int UPDATE_RESERVE = 128;   // the unit loop ends once the lists pass MSG_BUFFER_SIZE - 128
constexpr int BLOCK_RETRIES = 20;     // blockRetries after a blocked unit gives up
// With every unit acting (Match::everyUnitActs) a tick closes its update
// text where today's loop ends and goes on in a further text. A turn adds at
// most one move and one hit entry (32 characters), so every closed text
// holds more than MSG_BUFFER_SIZE - UPDATE_RESERVE characters of them.
constexpr int MAX_TICK_UPDATES = MAX_UNITS * 32 / (MSG_BUFFER_SIZE - UPDATE_RESERVE) + 2;

// Text of one tick, appended through AppendEntry, which never writes past
// the buffer and drops what does not fit.
struct TickText {
    char text[MSG_BUFFER_SIZE + 1];
    int length;
};

// The state of the simulation thread, carried from tick to tick. What the
// tick sent or would have sent stays readable afterwards, so a test can run
// one tick and look at its outcome without a network.
struct TickState {
    TickState();

    // Buffers of the current tick.
    TickText entryBuffer;
    TickText moveList;
    TickText hitList;
    TickText updateBuffer;  // the assembled (last) world update, before the resource entries
    // With every unit acting: the tick's full updates before updateBuffer,
    // in unit order.
    TickText earlierUpdates[MAX_TICK_UPDATES];
    int32_t earlierUpdateCount;
    int32_t moveCount;
    int32_t hitCount;
    bool resourcesChanged;

    // Carried from tick to tick.
    int32_t keepAliveTicks;
    int32_t reminderTicks;

    // Outcome of the last tick.
    bool updateSent;      // SendWorldUpdate was called
    bool reminderSent;    // SendWaitingForPlayers was called
    int32_t killedCount;  // records removed, in order
    int32_t killed[MAX_UNITS];
};

// Runs one tick with the clock reading `now` (every turn of this tick sees
// the same time). Holds worldLock for the unit loop, so no reset, map load
// or new unit interleaves with a tick in progress.
void RunTick(Match& match, uint32_t now, TickState& state);
