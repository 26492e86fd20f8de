#pragma once
// The texts of one connection, whole: TCP cuts a stream where it likes, so
// a text that the end of a receive cuts is completed by the next receive
// before it is handled. A last piece without NUL counts as a text once
// nothing has followed it for LAST_PIECE_QUIET_MS (clients that never send
// NUL keep working). A text longer than MSG_BUFFER_SIZE keeps its first
// MSG_BUFFER_SIZE characters; the rest of it, up to its NUL, is dropped, so
// no text is ever handled as two.

#include <cstdint>

#include "world/world.h"

// Times are of the real clock (DeliveryNowMs): a fixed test clock must not
// hold a piece back for ever.
constexpr uint32_t LAST_PIECE_QUIET_MS = 50;

struct TextAssembly {
    char piece[MSG_BUFFER_SIZE + 1];  // the text begun and not yet ended
    int length;                       // of piece; 0: none begun
    bool skipping;                    // a text ran past the limit: drop up to its NUL
    uint32_t lastBytesAt;             // when the piece last grew
};

void ResetAssembly(TextAssembly& assembly);

// True while a piece without NUL waits for its end or its quiet time.
bool PieceWaits(const TextAssembly& assembly);

// Milliseconds until the waiting piece counts as a text (0: now); only
// meaningful while PieceWaits.
uint32_t UntilPieceEnds(const TextAssembly& assembly, uint32_t now);

// Calls `handle(text)` for every text that `bytes[0..length)` ends, in
// order, until it returns false (the rest of the receive is then dropped
// and the assembly reset). What is left without NUL waits in the assembly.
template <typename Handle>
void AssembleReceive(TextAssembly& assembly, const char* bytes, int length, uint32_t now, Handle handle) {
    for (int at = 0; at < length; ++at) {
        const char byte = bytes[at];
        if (assembly.skipping) {
            if (byte == '\0') assembly.skipping = false;
            continue;
        }
        if (byte != '\0') {
            assembly.piece[assembly.length++] = byte;
            if (assembly.length < MSG_BUFFER_SIZE) continue;
            assembly.skipping = true;  // full: handled now, the rest of it dropped
        }
        assembly.piece[assembly.length] = '\0';
        assembly.length = 0;
        if (!handle(static_cast<const char*>(assembly.piece))) {
            ResetAssembly(assembly);
            return;
        }
    }
    if (assembly.length > 0 || assembly.skipping) assembly.lastBytesAt = now;
}

// Hands the waiting piece to `handle` as a text once it has been quiet for
// LAST_PIECE_QUIET_MS, and ends a drop of an over-long text's rest. True
// when a text was handled.
template <typename Handle>
bool EndQuietPiece(TextAssembly& assembly, uint32_t now, Handle handle) {
    if (!PieceWaits(assembly) || UntilPieceEnds(assembly, now) > 0) return false;
    assembly.skipping = false;
    if (assembly.length == 0) return false;
    assembly.piece[assembly.length] = '\0';
    assembly.length = 0;
    handle(static_cast<const char*>(assembly.piece));
    return true;
}
