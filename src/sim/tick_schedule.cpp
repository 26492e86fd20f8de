#include "sim/tick_schedule.h"

TickClock::time_point NextTickDeadline(TickClock::time_point due, TickClock::time_point now,
                                       TickClock::duration period) {
    const TickClock::time_point next = due + period;
    if (now <= next) return next;
    return due + period * ((now - due) / period + 1);
}
