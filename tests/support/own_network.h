#pragma once
// Puts the calling test process into a network namespace of its own, with
// its loopback up, so a test may change packet filters and links without
// touching any other test. The servers it starts afterwards live there too.

#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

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

// True once the process runs in a network namespace other than this one's
// (a child that has just called unshare), waiting at most `timeoutMs`.
inline bool InOtherNetwork(pid_t pid, int timeoutMs = 3000) {
    namespace fs = std::filesystem;
    std::error_code error;
    const auto own = fs::read_symlink("/proc/self/ns/net", error);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto other = fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", error);
        if (!error && other != own) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
