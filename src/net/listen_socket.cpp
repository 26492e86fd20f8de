#include "net/listen_socket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "net/admission.h"

int OpenListenSocket(const char* host, uint16_t port, char* error, size_t errorSize) {
    SocketAddress address;
    if (!ParseSocketAddress(host, port, &address)) {
        std::snprintf(error, errorSize, "not an IPv4 address");
        return -1;
    }
    // Address reuse, non-blocking, so an accept never waits, with a queue
    // deep enough for a burst of connects; an IPv6 socket on :: takes IPv4
    // clients too.
    const int family = address.storage.ss_family;
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    const int no = 0;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        (family == AF_INET6 && ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no) != 0) ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address.storage), address.length) != 0 ||
        ::listen(fd, LISTEN_BACKLOG) != 0 || ::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
        std::snprintf(error, errorSize, "%s", std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

bool BoundAddress(int socket, SocketAddress* out) {
    std::memset(out, 0, sizeof *out);
    out->length = sizeof out->storage;
    if (socket >= 0 && ::getsockname(socket, reinterpret_cast<sockaddr*>(&out->storage), &out->length) == 0)
        return true;
    std::memset(out, 0, sizeof *out);
    return false;
}
