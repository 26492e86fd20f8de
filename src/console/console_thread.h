#pragma once
// The operator's console: one command per line of standard input.

#include <cstdio>

#include "core/world.h"

// Prompts, reads and runs lines from `in` while `running` is non-zero.
// Returns CONSOLE_QUIT when "/quit" ran, else CONSOLE_CONTINUE once the
// input has ended or cannot be read (after saying so on standard output)
// or `running` is 0.
int RunConsole(ServerContext& context, FILE* in);

// Thread entry (SDL_CreateThread); data is the ServerContext. Runs the
// console on standard input; "/quit" ends the process at once with status
// 1. When standard input ends the thread returns 0 and the server goes on.
int ConsoleThread(void* data);
