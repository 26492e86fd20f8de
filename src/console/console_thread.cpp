#include "console/console_thread.h"

#include <mutex>

#include "console/console_commands.h"
#include "world/locks.h"
#include "world/thread_name.h"

SharedInt consoleEnded{0};

int RunLockedConsoleLine(Match& match, ConsoleState& state, const char* line) {
    LockGuard guard(match.commandLock);
    return RunConsoleLine(match, state, line);
}

int RunConsole(Match& match, FILE* in) {
    ConsoleState state{};
    char line[CONSOLE_LINE_SIZE];
    while (running != 0) {
        std::printf("enter commmand\n");
        bool heldNul = false;
        if (!ReadConsoleLine(in, line, &heldNul)) {
            // Stop for good: an ended input would otherwise repeat the last
            // command forever; the other threads go on serving clients.
            std::printf("console: standard input ended, console stopped\n");
            return CONSOLE_CONTINUE;
        }
        if (heldNul) continue;
        if (RunLockedConsoleLine(match, state, line) == CONSOLE_QUIT) return CONSOLE_QUIT;
    }
    return CONSOLE_CONTINUE;
}

int ConsoleThread(void* data) {
    NameThisThread("rts-console");
    Match& match = *static_cast<Match*>(data);
    // "/quit" has told the clients and printed its line; the main thread
    // now stops the others in order.
    if (RunConsole(match, stdin) == CONSOLE_QUIT) {
        running = 0;
        match.WakeIdleLoops();
    }
    consoleEnded = 1;
    return 0;
}
