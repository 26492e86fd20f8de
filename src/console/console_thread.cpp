#include "console/console_thread.h"

#include <cstdlib>

#include "console/console_commands.h"

int RunConsole(ServerContext& context, FILE* in) {
    ConsoleState state{};
    char line[CONSOLE_LINE_SIZE];
    while (running != 0) {
        std::printf("enter commmand\n");
        if (!ReadConsoleLine(in, line)) {
            // Stop for good: an ended input would otherwise repeat the last
            // command forever; the other threads go on serving clients.
            std::printf("console: standard input ended, console stopped\n");
            return CONSOLE_CONTINUE;
        }
        if (RunConsoleLine(context, state, line) == CONSOLE_QUIT) return CONSOLE_QUIT;
    }
    return CONSOLE_CONTINUE;
}

int ConsoleThread(void* data) {
    ServerContext& context = *static_cast<ServerContext*>(data);
    if (RunConsole(context, stdin) == CONSOLE_QUIT) {
        // At once: no thread is waited for and nothing is shut down.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
    return 0;
}
