/*
 * Sends each state as one datagram over a socket opened for that call, and reads the watchdog
 * interval from the environment. Failures are not reported to the caller.
 */
#include "world/service_notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

void NotifyServiceManager(const char* state) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || (path[0] != '/' && path[0] != '@')) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(path);
    // An equal length is refused too, so a path keeps a terminating zero from the cleared address.
    if (length >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path, length);
    // The address length passed below stops at the name's last byte, since trailing zeros would
    // count as part of an abstract name.
    if (path[0] == '@') address.sun_path[0] = '\0';  // an abstract socket
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    ::sendto(fd, state, std::strlen(state), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address),
             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length));
    ::close(fd);
}

uint32_t WatchdogIntervalMs() {
    const char* usec = std::getenv("WATCHDOG_USEC");
    if (!usec) return 0;
    const char* pid = std::getenv("WATCHDOG_PID");
    if (pid && std::strtol(pid, nullptr, 10) != ::getpid()) return 0;
    const unsigned long long value = std::strtoull(usec, nullptr, 10);
    if (value == 0) return 0;
    const unsigned long long ms = value / 1000;
    // Under 1000 microseconds gives 1, because 0 means no watchdog; 1500 also gives 1.
    return ms == 0 ? 1 : ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}
