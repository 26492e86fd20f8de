#pragma once
// Puts the calling test process into a network namespace of its own, with
// its loopback up, so a test may change packet filters and links without
// touching any other test. The servers it starts afterwards live there too.

#include <sched.h>

#include <cstdlib>
#include <string>

// False when the system gives no namespace (call it before any thread
// starts: a new user namespace needs a single thread).
inline bool EnterOwnNetwork() {
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    return std::system("ip link set lo up") == 0;
}

// Runs a command of the packet filter or the links quietly; true on success.
inline bool RunQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}
