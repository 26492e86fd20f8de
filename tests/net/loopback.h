#pragma once
// Real loopback sockets for unit tests of the senders and the dispatch:
// the server end is a connection as the senders use it, the client end a
// socket that the test reads with deadlines.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "net/socket_address.h"
#include "world/match.h"

namespace loopback {

inline uint16_t BoundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

inline sockaddr_in Address(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port that was free a moment ago (for a listening socket of the server).
inline uint16_t FreeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Address(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const uint16_t port = BoundPort(fd);
    ::close(fd);
    return port;
}

// The client's end of one TCP connection.
class Peer {
public:
    Peer() = default;
    explicit Peer(int fd) : fd_(fd) {}
    Peer(Peer&& other) noexcept : fd_(other.fd_), buffer_(std::move(other.buffer_)) { other.fd_ = -1; }
    Peer& operator=(Peer&& other) noexcept {
        std::swap(fd_, other.fd_);
        std::swap(buffer_, other.buffer_);
        return *this;
    }
    ~Peer() {
        if (fd_ >= 0) ::close(fd_);
    }

    // Connects to the server's listening port.
    static Peer Connect(uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Address(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return Peer();
        }
        return Peer(fd);
    }

    bool Send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Everything that arrives until the connection stays quiet for quietMs.
    std::string ReadFor(int quietMs) {
        std::string out;
        out.swap(buffer_);
        while (Fill(quietMs)) {
            out += buffer_;
            buffer_.clear();
        }
        return out;
    }
    // The next NUL-terminated text, without its NUL.
    std::optional<std::string> Next(int timeoutMs = 2000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t end = buffer_.find('\0');
            if (end != std::string::npos) {
                std::string text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return text;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Fill(static_cast<int>(left.count()))) return std::nullopt;
        }
    }
    // True when the other end has closed the connection.
    bool Closed(int timeoutMs = 2000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return true;
        }
        return false;
    }
    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Ends the connection with a reset instead of an orderly close.
    void Reset() {
        const linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd_);
        fd_ = -1;
    }

private:
    // Appends what arrives within the time; false when nothing did.
    bool Fill(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string buffer_;
};

// A connected pair: the server's end for its tables (the fixture closes
// it) and the peer.
struct Connection {
    int server = -1;
    Peer peer;
};

inline Connection Connect() {
    Connection c;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Address(0);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    c.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = Address(BoundPort(listener));
    if (::connect(c.server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(c.server);
        c.server = -1;
    }
    const int fd = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    c.peer = Peer(fd);
    return c;
}

// A UDP receiver on 127.0.0.1.
class Datagrams {
public:
    Datagrams() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = Address(0);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        port_ = BoundPort(fd_);
    }
    ~Datagrams() { ::close(fd_); }
    Datagrams(const Datagrams&) = delete;
    Datagrams& operator=(const Datagrams&) = delete;

    SocketAddress address() const {
        SocketAddress to;
        ParseSocketAddress("127.0.0.1", port_, &to);
        return to;
    }
    uint16_t port() const { return port_; }
    // One whole datagram with its bytes as sent.
    std::optional<std::string> Next(int timeoutMs = 2000) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
        static thread_local char data[65536];
        const ssize_t n = ::recv(fd_, data, sizeof data, 0);
        if (n < 0) return std::nullopt;
        return std::string(data, static_cast<size_t>(n));
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

}  // namespace loopback
