#pragma once
// Connections turned away before a slot: each is counted by cause for the
// metrics, and logged with a line that a flood cannot turn into a flood of
// lines: at most one line a second, which tells how many were left out.

#include <cstdint>

#include "net/socket_address.h"
#include "world/server_counters.h"

// The name of a cause in the log line and the metric's label.
const char* RefusalCauseName(RefusalCause cause);

// Counts a refused connection from `host` (all zero when not known) and
// logs it unless a line went out less than a second ago. Network thread
// only.
void NoteRefusedConnection(RefusalCause cause, const HostAddress& host, uint32_t nowMs);
