#include "net/tcp_socket.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

int AcceptConnection(int listener, SocketAddress* peer) {
    std::memset(peer, 0, sizeof *peer);
    for (;;) {
        peer->length = sizeof peer->storage;
        const int socket =
            ::accept4(listener, reinterpret_cast<sockaddr*>(&peer->storage), &peer->length, SOCK_CLOEXEC);
        if (socket >= 0) return socket;
        if (errno != EINTR) break;
    }
    std::memset(peer, 0, sizeof *peer);
    return NO_SOCKET;
}

int ReceiveSome(int socket, char* buffer, int size) {
    for (;;) {
        const ssize_t received = ::recv(socket, buffer, static_cast<size_t>(size), 0);
        if (received >= 0) return static_cast<int>(received);
        if (errno != EINTR) return -1;
    }
}

int SendWithoutWaiting(int socket, const char* bytes, int length) {
    for (;;) {
        const ssize_t sent = ::send(socket, bytes, static_cast<size_t>(length), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<int>(sent);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

void CloseSocket(int socket) {
    if (socket != NO_SOCKET) ::close(socket);
}
