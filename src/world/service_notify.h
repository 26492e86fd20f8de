#pragma once
// Tells a service manager about the server's state through the datagram
// socket named in $NOTIFY_SOCKET ("READY=1", "STOPPING=1", "WATCHDOG=1").
// Does nothing when the variable is not set.

#include <cstdint>

void NotifyServiceManager(const char* state);

// The watchdog interval the manager asks for ($WATCHDOG_USEC, for this
// process when $WATCHDOG_PID is set), in milliseconds; 0 when none.
uint32_t WatchdogIntervalMs();
