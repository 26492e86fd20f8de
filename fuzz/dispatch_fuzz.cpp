// One receive on a player's connection, as the network thread hands it to
// the splitter: at most MSG_BUFFER_SIZE bytes, split at its NULs, each text
// dispatched and charged to the slot's fan-out budget. The first input byte
// picks the player slot.

#include <cstring>

#include "fuzz_world.h"
#include "net/receive.h"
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
    SplitReceive(buffer, length, [&](const char* text) {
        fuzz::Require(text >= buffer && text + std::strlen(text) <= buffer + length,
                      "a text outside its receive");
        DispatchReceivedText(match, slot, budget, text);
        ++texts;
        return true;
    });
    fuzz::Require(texts <= length, "more texts than bytes");
    fuzz::Require(budget.tokens >= FAN_OUT_BURST - texts && budget.tokens <= FAN_OUT_BURST,
                  "a budget charged other than once per broadcast text");
    fuzz::CheckWorld(match);
    fuzz::CheckNoClient(match);
    return 0;
}
