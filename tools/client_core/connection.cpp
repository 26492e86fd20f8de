#include "client_core/connection.h"

#include "client_core/messages.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace client {

const char* ChannelName(Channel channel) {
    switch (channel) {
        case Channel::TcpIn: return "tcp<";
        case Channel::UdpIn: return "udp<";
        case Channel::TcpOut: return "tcp>";
    }
    return "?";
}

int64_t NowMs() {
    // The start point is fixed by the first call, so times begin near 0. The initial lastSendMs_
    // of -1000000 therefore lies far enough back that, with the default gap, the first text is due
    // at once.
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

Connection::~Connection() { Close(); }

bool Connection::SendDatagram(const std::string& text) {
    sockaddr_storage server{};
    socklen_t length = sizeof server;
    if (udp_ < 0 || tcp_ < 0 || ::getpeername(tcp_, reinterpret_cast<sockaddr*>(&server), &length) != 0)
        return false;
    const std::string bytes = text + '\0';
    return ::sendto(udp_, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&server),
                    length) == static_cast<ssize_t>(bytes.size());
}

void Connection::Close() {
    if (tcp_ >= 0) ::close(tcp_);
    if (udp_ >= 0) ::close(udp_);
    // Resetting both descriptors to -1 makes a second Close harmless, which matters because Open
    // and the destructor both call it.
    tcp_ = udp_ = -1;
    udpPort_ = 0;
}

namespace {
// Expects a non-blocking socket: connect then usually reports EINPROGRESS, and poll supplies the
// time limit that connect itself lacks.
bool ConnectWithin(int fd, const sockaddr* address, socklen_t length, int timeoutMs) {
    if (::connect(fd, address, length) == 0) return true;
    if (errno != EINPROGRESS) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    // A socket also turns writable when its connect has failed, so only a pending error of 0
    // proves that the link is up.
    int soError = 0;
    socklen_t size = sizeof soError;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size) == 0 && soError == 0;
}
}  // namespace

bool Connection::Open(const std::string& host, uint16_t port, int timeoutMs, std::string& error) {
    Close();
    closed_ = false;
    framer_ = TcpFramer{};  // nothing of an earlier connection is read as this one's
    queue_.clear();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
        error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
        return false;
    }
    const int64_t deadline = NowMs() + timeoutMs;
    bool connected = false;
    // The server may still be starting: retry until the deadline.
    while (!connected) {
        tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (tcp_ < 0) break;
        const int left = static_cast<int>(deadline - NowMs());
        connected = ConnectWithin(tcp_, found->ai_addr, found->ai_addrlen, left > 0 ? left : 0);
        if (connected) break;
        ::close(tcp_);
        tcp_ = -1;
        if (NowMs() >= deadline) break;
        ::usleep(50 * 1000);
    }
    ::freeaddrinfo(found);
    if (!connected) {
        error = "cannot connect to " + host + ":" + std::to_string(port);
        return false;
    }
    const int one = 1;
    ::setsockopt(tcp_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t size = sizeof local;
    if (udp_ < 0 || ::bind(udp_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(udp_, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        error = std::string("cannot open a UDP socket: ") + std::strerror(errno);
        Close();
        return false;
    }
    udpPort_ = ntohs(local.sin_port);
    return true;
}

void Connection::Queue(std::string text) {
    // Cutting at 1023 bytes leaves room for the NUL that Pump adds, 1024 in all.
    if (text.size() > kMaxClientText) text.resize(kMaxClientText);
    queue_.push_back(std::move(text));
}

int Connection::MsUntilNextSend() const {
    if (queue_.empty()) return -1;
    // With a last send at 1000, a gap of 100 and a clock of 1040, the wait is 60 ms; from 1100 on
    // it is 0.
    const int64_t wait = lastSendMs_ + sendGapMs_ - NowMs();
    return wait > 0 ? static_cast<int>(wait) : 0;
}

void Connection::Notify(Channel channel, const std::string& text) {
    if (observer) observer(channel, text);
}

bool Connection::Pump(std::vector<Incoming>& out) {
    if (!open()) return false;
    if (!queue_.empty() && MsUntilNextSend() == 0) {
        std::string bytes = queue_.front();
        bytes.push_back('\0');
        // A text of at most 1024 bytes fits the socket buffer whole.
        const ssize_t n = ::send(tcp_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // A full socket buffer is no failure: the text stays at the front of the queue and the
        // next Pump tries it again.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            closed_ = true;
            return false;
        }
        if (n > 0) {
            Notify(Channel::TcpOut, queue_.front());
            queue_.pop_front();
            lastSendMs_ = NowMs();
        }
    }
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::recv(tcp_, chunk, sizeof chunk, 0);
        // Zero bytes mean that the server has ended the stream. An interrupted or empty read only
        // ends this round of reading.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            closed_ = true;
            break;
        }
        if (n < 0) break;
        framer_.Feed(std::string_view(chunk, static_cast<size_t>(n)));
    }
    // This runs even when the stream has just closed, so whole texts that came before the end
    // still reach the caller.
    while (auto text = framer_.Next()) {
        // The observer must see the text before the next line moves it away.
        Notify(Channel::TcpIn, *text);
        out.push_back({Channel::TcpIn, std::move(*text)});
    }
    datagram_.resize(65536);  // a world update may be longer than 512 bytes
    for (;;) {
        // An empty datagram gives 0 and is passed on as an empty text; only a negative result ends
        // the loop.
        const ssize_t n = ::recv(udp_, datagram_.data(), datagram_.size(), 0);
        if (n < 0) break;
        std::string text = DatagramText(std::string_view(datagram_.data(), static_cast<size_t>(n)));
        Notify(Channel::UdpIn, text);
        out.push_back({Channel::UdpIn, std::move(text)});
    }
    return !closed_;
}

}  // namespace client
