/*
 * Talks to the server's service endpoints over blocking sockets, with poll bounding each wait for
 * data. HttpGet opens a connection per request and reads until the peer closes, while
 * ControlClient keeps one connection and a buffer across commands. Both receive through ReadUntil,
 * and Connect must succeed before Command can.
 */
#include "support/service_clients.h"
#include "support/loopback_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {
using Clock = std::chrono::steady_clock;

using test_support::Loopback;
using test_support::MsLeft;

// Reads into `buffer` until `done` says so, the peer closes or the time is up.
template <typename Done>
bool ReadUntil(int fd, std::string& buffer, Clock::time_point deadline, Done done) {
    char chunk[4096];
    // The test runs before the first poll, so an answer already in the buffer is returned without
    // waiting.
    while (!done(buffer)) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, MsLeft(deadline)) <= 0) return false;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return done(buffer);
        buffer.append(chunk, static_cast<size_t>(n));
    }
    return true;
}
}  // namespace

HttpResponse HttpGet(uint16_t port, const std::string& path, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    HttpResponse response;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return response;
    }
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string text;
    // The result is ignored on purpose of the parsing below: if the peer keeps the connection
    // open, this lasts until the deadline and the text received so far is still used.
    ReadUntil(fd, text, deadline, [](const std::string&) { return false; });  // until closed
    ::close(fd);
    const size_t headEnd = text.find("\r\n\r\n");
    if (text.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos) return response;
    // In "HTTP/1.1 200 OK" the number starts at offset 9, and atoi stops at the space.
    response.status = std::atoi(text.c_str() + 9);
    response.body = text.substr(headEnd + 4);
    return response;
}

ControlClient::~ControlClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool ControlClient::Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must both fit in sun_path, so a path of exactly that size
    // is refused.
    if (path.size() >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, path.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::optional<std::string> ControlClient::Command(const std::string& line, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string sent = line + "\n";
    if (::send(fd_, sent.data(), sent.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent.size()))
        return std::nullopt;
    // An answer ends with an empty line: "\n" alone, or "...\n\n".
    auto end = [](const std::string& b) -> size_t {
        if (b.rfind("\n", 0) == 0) return 1;
        const size_t at = b.find("\n\n");
        return at == std::string::npos ? std::string::npos : at + 2;
    };
    if (!ReadUntil(fd_, buffer_, deadline, [&](const std::string& b) { return end(b) != std::string::npos; }))
        return std::nullopt;
    const size_t length = end(buffer_);
    // Only the final newline is dropped: "a\nb\n\n" has length 5 and gives "a\nb\n", while "\n"
    // alone gives an empty answer. Bytes after the answer stay in buffer_ for the next Command.
    std::string answer = buffer_.substr(0, length - 1);
    buffer_.erase(0, length);
    return answer;
}

uint16_t FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose, and getsockname reads the choice back. The port is free again
    // after the close, so another process can take it before the caller does; 0 means failure.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}
