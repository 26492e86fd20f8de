#pragma once
// The operator's commands: one line at a time, against the live world.

#include "console/console_line.h"
#include "world/match.h"

// What the console does after a line.
constexpr int CONSOLE_CONTINUE = 0;
constexpr int CONSOLE_QUIT = 1;  // stop the server

// Takes the line's command word and argument into `state` (each only when
// the line has one) and runs the stored command with the stored argument.
// A word that names no command prints "unknown command: WORD"; a line
// without any word, before any command, prints nothing. Returns CONSOLE_QUIT after
// "/quit" has told the clients and printed its line, else CONSOLE_CONTINUE.
int RunConsoleLine(Match& match, ConsoleState& state, const char* line);
