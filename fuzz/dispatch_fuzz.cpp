// One received text on a player's connection, as the network thread hands
// it to the dispatch: at most MSG_BUFFER_SIZE bytes, ended at its first NUL.
// The first input byte picks the player slot.

#include <cstring>

#include "fuzz_world.h"
#include "rules/dispatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ServerContext context{};
    fuzz::InitProcess();
    if (size < 1) return 0;
    fuzz::ResetState(context);
    gameState = data[0] >> 4 == 1 ? GAME_RUNNING : GAME_LOBBY;
    const int slot = data[0] % MAX_PLAYERS;
    char buffer[MSG_BUFFER_SIZE + 1];
    const size_t length = size - 1 < MSG_BUFFER_SIZE ? size - 1 : MSG_BUFFER_SIZE;
    std::memcpy(buffer, data + 1, length);
    buffer[length] = '\0';
    DispatchText(context, slot, buffer);
    fuzz::CheckWorld();
    fuzz::CheckNoClient(context);
    return 0;
}
