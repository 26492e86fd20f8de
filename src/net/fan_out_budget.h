#pragma once
// The fan-out budget of one slot: a token bucket on the texts a client
// sends that are broadcast to every client (chat, ready toggle, build).
// Orders and user-list requests go to nobody else and cost nothing.
//
// A text that fans out takes one token. The rest of a receive is always
// handled, even past the last token (the balance goes negative); while the
// balance is not positive the network thread leaves the slot's socket out
// of the readiness set, so the sender's further texts wait unread in the
// kernel and TCP slows it down. Nothing it sent is dropped, and no sender
// can put more on the other clients' queues than the budget admits.

#include <cstdint>

// A full bucket: a burst of builds, chat lines and ready toggles.
constexpr int FAN_OUT_BURST = 20;
// One token comes back every 200 ms: 5 texts a second for good.
constexpr uint32_t FAN_OUT_REFILL_MS = 200;

struct FanOutBudget {
    int32_t tokens;       // may be negative after a large receive
    uint32_t refilledAt;  // clock reading up to which tokens were given back
};

// A full bucket from `now` on (a slot just given).
void FillFanOutBudget(FanOutBudget& budget, uint32_t now);
// Gives back the tokens earned up to `now`, at most up to a full bucket.
void RefillFanOutBudget(FanOutBudget& budget, uint32_t now);
// One text fanned out.
void ChargeFanOut(FanOutBudget& budget);
// The slot's socket may be read: at least one token is left.
bool MayRead(const FanOutBudget& budget);
// Milliseconds from `now` until the slot may be read again (0: now).
uint32_t UntilReadable(const FanOutBudget& budget, uint32_t now);
