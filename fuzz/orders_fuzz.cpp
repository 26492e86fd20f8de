// Move and target orders of one player against a world where every player
// owns live units: only the sender's own units may change, and every
// destination and target stays inside its range.

#include <cstring>

#include "fuzz_world.h"
#include "rules/orders.h"

namespace {
struct UnitOrders {
    int32_t targetX, targetY, moveState, attackTarget;
};
UnitOrders before[MAX_UNITS];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Match match{};
    fuzz::InitProcess();
    if (size < 2) return 0;
    fuzz::ResetState(match);
    const int slot = data[0] % MAX_PLAYERS;
    // The second byte picks the letter, so the fuzzer need not find it.
    static const char LETTERS[] = "MAF";
    char text[MSG_BUFFER_SIZE + 1];
    text[0] = LETTERS[data[1] % 3];
    const size_t length = size - 2 < MSG_BUFFER_SIZE - 1 ? size - 2 : MSG_BUFFER_SIZE - 1;
    std::memcpy(text + 1, data + 2, length);
    text[length + 1] = '\0';

    const int last = match.maxUnitIndex;
    for (int i = 0; i <= last; ++i)
        before[i] = {match.units[i].targetX, match.units[i].targetY, match.units[i].moveState,
                     match.units[i].attackTarget};
    if (IsMoveOrder(text)) HandleMoveOrder(match, text, slot);
    if (IsTargetOrder(text)) HandleAttackOrder(match, text, slot);

    for (int i = 0; i <= last; ++i) {
        if (match.units[i].owner == slot) continue;
        const UnitOrders now{match.units[i].targetX, match.units[i].targetY, match.units[i].moveState,
                             match.units[i].attackTarget};
        fuzz::Require(std::memcmp(&now, &before[i], sizeof now) == 0, "another player's unit changed");
    }
    fuzz::CheckWorld(match);
    fuzz::CheckNoClient(match);
    return 0;
}
