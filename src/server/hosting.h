#pragma once
// The hosting settings of the options put in force at start-up: the join
// rules, the map rotation and the ban file.

#include "server/options.h"

// False after a line on standard error (a ban file that cannot be read
// or has a bad line): start-up ends with status 1.
bool ApplyHostingOptions(const ServerOptions& options);

// Re-reads the ban file (SIGHUP): a good file replaces the bans, a bad
// one leaves them as they were; either way one line says what happened.
void ReloadBans();
