#pragma once
// The simulation's fixed schedule: a tick is due every TICK_PERIOD from the
// first one, whatever each tick's work took.

#include <chrono>

using TickClock = std::chrono::steady_clock;

// The deadline after `due` (the deadline of the tick that has just run),
// seen at `now`, once its work is done: the next point of the schedule
// `due + k * period`. A tick that started late does not move the later ones.
// Points that have already passed when the work ends (a stall, or work longer
// than a period) are skipped rather than run back to back, so after a stall
// the ticks keep their spacing and their phase.
TickClock::time_point NextTickDeadline(TickClock::time_point due, TickClock::time_point now,
                                       TickClock::duration period);
