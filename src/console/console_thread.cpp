#include "console/console_thread.h"

#include <cstdio>

#include "core/world.h"

int ConsoleThread(void* data) {
    (void)data;
    char line[256];
    while (running != 0 && std::fgets(line, sizeof line, stdin)) {
    }
    return 0;
}
