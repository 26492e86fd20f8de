#pragma once
// Signals: SIGTERM and SIGINT stop the server in order, a second one ends
// it at once; SIGHUP runs the hang-up action when there is one (the ban
// file is re-read) and is otherwise only logged; SIGPIPE is ignored,
// so a send to a closed connection only fails.
//
// The handlers only count the signal and wake the watcher thread through a
// pipe; the watcher logs it and acts.

#include "world/match.h"

// Installs the handlers (before any thread starts, so every thread
// inherits them) and starts the watcher. `stop` runs on a thread of its own
// at the first stop signal; at the second the process ends at once with
// status 1 after `atOnce` (which must only do what is safe then).
// `hangUp`, when given, runs on the watcher at each SIGHUP; without it a
// SIGHUP is only logged.
void StartSignalWatcher(void (*stop)(), void (*atOnce)(), void (*hangUp)() = nullptr);
