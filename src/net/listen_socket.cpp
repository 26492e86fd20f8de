#include "net/listen_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "net/admission.h"

namespace {
// SDL_net keeps a socket's descriptor in the second word of its record
// (TCP and UDP alike) and offers no call that returns it.
struct SdlNetTcpSocketHead {
    int ready;
    int channel;
};

int Descriptor(TCPsocket socket) { return reinterpret_cast<const SdlNetTcpSocketHead*>(socket)->channel; }
}  // namespace

int DescriptorOf(TCPsocket socket) { return Descriptor(socket); }

// A UDP socket's record starts the same way.
int UdpDescriptorOf(UDPsocket socket) {
    return reinterpret_cast<const SdlNetTcpSocketHead*>(socket)->channel;
}

TCPsocket OpenListenSocket(const char* host, uint16_t port, char* error, size_t errorSize) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (host && host[0] != '\0' && ::inet_pton(AF_INET, host, &address.sin_addr) != 1) {
        std::snprintf(error, errorSize, "not an IPv4 address");
        return nullptr;
    }
    // The socket SDL_net makes (address reuse, non-blocking, so an accept
    // never waits), with a queue deep enough for a burst of connects.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, LISTEN_BACKLOG) != 0 || ::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
        std::snprintf(error, errorSize, "%s", std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    IPaddress any;
    SDLNet_ResolveHost(&any, nullptr, 0);
    TCPsocket socket = SDLNet_TCP_Open(&any);
    if (!socket || ::dup2(fd, Descriptor(socket)) < 0) {
        std::snprintf(error, errorSize, "%s", socket ? std::strerror(errno) : SDL_GetError());
        if (socket) SDLNet_TCP_Close(socket);
        ::close(fd);
        return nullptr;
    }
    ::close(fd);
    return socket;
}

uint16_t BoundPort(TCPsocket socket) {
    if (!socket) return 0;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(Descriptor(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}
