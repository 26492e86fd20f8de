#include "net/udp_socket.h"

#include <unistd.h>

#include <cerrno>

int OpenUdpSocket(const SocketAddress& local) {
    const int family = local.storage.ss_family;
    const int socket = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return -1;
    const int no = 0;
    if ((family == AF_INET6 && ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no) != 0) ||
        ::bind(socket, reinterpret_cast<const sockaddr*>(&local.storage), local.length) != 0) {
        const int error = errno;
        ::close(socket);
        errno = error;
        return -1;
    }
    return socket;
}

bool SendDatagramTo(int socket, const char* bytes, int length, const SocketAddress& to) {
    for (;;) {
        const ssize_t sent = ::sendto(socket, bytes, static_cast<size_t>(length), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&to.storage), to.length);
        if (sent >= 0) return true;
        if (errno != EINTR) return false;
    }
}

void CloseUdpSocket(int socket) {
    if (socket >= 0) ::close(socket);
}
