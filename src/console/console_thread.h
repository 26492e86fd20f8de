#pragma once
// The operator's console: one command per line of standard input.

#include <cstdio>

#include "console/console_line.h"
#include "world/match.h"

// RunConsoleLine under the command lock, which keeps the lines of the
// console and of the control channel from running at the same time.
// The lock is taken before any world or client lock.
int RunLockedConsoleLine(Match& match, ConsoleState& state, const char* line);

// Prompts, reads and runs lines from `in` while `running` is non-zero.
// Returns CONSOLE_QUIT when "/quit" ran, else CONSOLE_CONTINUE once the
// input has ended or cannot be read (after saying so on standard output)
// or `running` is 0.
int RunConsole(Match& match, FILE* in);

// Thread entry (ServerThread); data is the Match. Runs the
// console on standard input; after "/quit" it clears `running`, so the
// server stops in order. When standard input ends the thread returns 0 and
// the server goes on.
int ConsoleThread(void* data);
// 1 once ConsoleThread is about to return (it may be waited for then).
extern SharedInt consoleEnded;
