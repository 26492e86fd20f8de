// A sequence of received texts across the match phases. The input is a
// list of texts, each ended by a NUL and opened by one control byte: its
// low three bits pick the sending slot, the next two the phase the match is
// in when the text arrives (lobby, countdown, running), and a set high bit
// lets the clock move on by a second first. Builds, chat, ready toggles,
// orders and user lists all meet the same world in turn.

#include <cstring>

#include "fuzz_world.h"
#include "rules/dispatch.h"
#include "world/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Match match{};
    fuzz::InitProcess();
    fuzz::ResetState(match);
    static const int PHASES[] = {GAME_LOBBY, GAME_STARTING, GAME_RUNNING, GAME_RUNNING};
    uint32_t now = 1000;
    char text[MSG_BUFFER_SIZE + 1];
    size_t pos = 0;
    for (int count = 0; pos < size && count < 64; ++count) {
        const uint8_t control = data[pos++];
        size_t length = 0;
        while (pos < size && data[pos] != 0) {
            if (length < MSG_BUFFER_SIZE) text[length++] = static_cast<char>(data[pos]);
            ++pos;
        }
        ++pos;  // the NUL
        text[length] = '\0';
        match.gameState = PHASES[(control >> 3) & 3];
        if (control & 0x80) SetTestClock(now += 1000);
        DispatchText(match, control & 7, text);
        fuzz::CheckWorld(match);
    }
    fuzz::CheckNoClient(match);
    return 0;
}
