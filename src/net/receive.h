#pragma once
// A received text of a used slot, handed to the rules (the texts themselves
// are cut out of the stream by text_assembly.h).

#include "net/fan_out_budget.h"
#include "world/match.h"

// Calls `handle(text)` for every text of `bytes[0..length)` in order, until
// it returns false. `bytes[length]` must be writable (it ends the last piece).
// Spectators' receives are split this way: what they send is never acted on.
template <typename Handle>
void SplitReceive(char* bytes, int length, Handle handle) {
    bytes[length] = '\0';
    for (int at = 0; at < length;) {
        const char* text = bytes + at;
        int textLength = 0;
        while (text[textLength] != '\0') ++textLength;
        if (!handle(text)) return;
        at += textLength + 1;
    }
}

// Carries out one received text of a used slot (the rules' DispatchText):
// net knows how texts arrive, not what they mean. True when the text was
// broadcast to every client (what the sender's fan-out budget pays for).
using MessageHandler = bool (*)(Match& match, int slot, const char* text);
// Set at start-up, before the network thread starts; while none is set a
// received text is read and dropped.
void SetMessageHandler(MessageHandler handler);

// Hands one received text of the slot to the message handler and charges
// its budget when the text was broadcast to every client.
void DispatchReceivedText(Match& match, int slot, FanOutBudget& budget, const char* text);
