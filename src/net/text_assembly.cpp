#include "net/text_assembly.h"

#include "world/clock.h"

void ResetAssembly(TextAssembly& assembly) {
    assembly.length = 0;
    assembly.skipping = false;
    assembly.lastBytesAt = 0;
}

bool PieceWaits(const TextAssembly& assembly) { return assembly.length > 0 || assembly.skipping; }

uint32_t UntilPieceEnds(const TextAssembly& assembly, uint32_t now) {
    const uint32_t end = assembly.lastBytesAt + LAST_PIECE_QUIET_MS;
    return TimeReached(now, end) ? 0 : end - now;
}
