// One receive on a player's connection, as the network thread hands it to
// the text assembly: at most MSG_BUFFER_SIZE bytes, split at its NULs, the
// last piece once quiet, each text dispatched and charged to the slot's
// fan-out budget. The first input byte picks the player slot.

#include <cstring>

#include "fuzz_world.h"
#include "net/receive.h"
#include "net/text_assembly.h"
#include "rules/dispatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Match match{};
    fuzz::InitProcess();
    if (size < 1) return 0;
    fuzz::ResetState(match);
    match.gameState = data[0] >> 4 == 1 ? GAME_RUNNING : GAME_LOBBY;
    const int slot = data[0] % MAX_PLAYERS;
    char buffer[MSG_BUFFER_SIZE + 1];
    const int length = static_cast<int>(size - 1 < MSG_BUFFER_SIZE ? size - 1 : MSG_BUFFER_SIZE);
    std::memcpy(buffer, data + 1, length);
    FanOutBudget budget{};
    FillFanOutBudget(budget, 0);
    int texts = 0;
    TextAssembly assembly{};
    ResetAssembly(assembly);
    const auto handle = [&](const char* text) {
        fuzz::Require(std::strlen(text) <= static_cast<size_t>(MSG_BUFFER_SIZE), "a text beyond the limit");
        DispatchReceivedText(match, slot, budget, text);
        ++texts;
        return true;
    };
    AssembleReceive(assembly, buffer, length, 0, handle);
    EndQuietPiece(assembly, LAST_PIECE_QUIET_MS, handle);
    fuzz::Require(texts <= length, "more texts than bytes");
    fuzz::Require(budget.tokens >= FAN_OUT_BURST - texts && budget.tokens <= FAN_OUT_BURST,
                  "a budget charged other than once per broadcast text");
    fuzz::CheckWorld(match);
    fuzz::CheckNoClient(match);
    return 0;
}
