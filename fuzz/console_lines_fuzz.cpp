// Operator input: any bytes as a stream of console lines, read with the
// line reader and run one after another, with the command word and
// argument carried over between lines. /quit only ends the input here.
// Maps "arena" (eight starts) and "duel" (two) exist.

#include <cstdio>
#include <cstring>

#include "console/console_commands.h"
#include "console/console_line.h"
#include "fuzz_world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Match match{};
    fuzz::InitProcess();
    if (size == 0) return 0;
    fuzz::ResetState(match);
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
    fuzz::Require(in != nullptr, "fmemopen");
    ConsoleState state{};
    char line[CONSOLE_LINE_SIZE];
    for (int count = 0; count < 64 && ReadConsoleLine(in, line); ++count) {
        fuzz::Require(line[CONSOLE_LINE_SIZE - 1] == '\0' || std::strlen(line) < CONSOLE_LINE_SIZE,
                      "line not terminated");
        if (RunConsoleLine(match, state, line) == CONSOLE_QUIT) break;
        fuzz::CheckWorld(match, true);
    }
    std::fclose(in);
    fuzz::CheckNoClient(match);
    return 0;
}
