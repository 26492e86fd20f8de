/*
 * Does the token arithmetic on a record the caller owns; time enters only as `now`, and refills
 * count in whole steps.
 */
#include "net/fan_out_budget.h"

#include "world/clock.h"

void FillFanOutBudget(FanOutBudget& budget, uint32_t now) {
    budget.tokens = FAN_OUT_BURST;
    budget.refilledAt = now;
}

void RefillFanOutBudget(FanOutBudget& budget, uint32_t now) {
    // Without the time check, a `now` before the mark would wrap the unsigned subtraction and fill
    // the bucket.
    if (budget.tokens >= FAN_OUT_BURST || !TimeAfter(now, budget.refilledAt)) {
        // A full bucket earns nothing: its next token counts from now.
        if (budget.tokens >= FAN_OUT_BURST) budget.refilledAt = now;
        return;
    }
    const uint32_t earned = (now - budget.refilledAt) / FAN_OUT_REFILL_MS;
    const int64_t tokens = static_cast<int64_t>(budget.tokens) + earned;
    if (tokens >= FAN_OUT_BURST) {
        FillFanOutBudget(budget, now);
        return;
    }
    budget.tokens = static_cast<int32_t>(tokens);
    // Keeps the remainder: after 450 ms, 2 tokens come back and the mark moves 400 ms.
    budget.refilledAt += earned * FAN_OUT_REFILL_MS;
}

void ChargeFanOut(FanOutBudget& budget) {
    if (budget.tokens > INT32_MIN) --budget.tokens;
}

bool MayRead(const FanOutBudget& budget) { return budget.tokens > 0; }

uint32_t UntilReadable(const FanOutBudget& budget, uint32_t now) {
    if (MayRead(budget)) return 0;
    // At -2 tokens, three refills reach 1, so the slot is due 600 ms after the mark.
    const uint32_t due = budget.refilledAt + static_cast<uint32_t>(1 - budget.tokens) * FAN_OUT_REFILL_MS;
    return TimeReached(now, due) ? 0 : due - now;
}
