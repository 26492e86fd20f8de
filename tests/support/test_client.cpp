#include "support/test_client.h"
#include "support/loopback_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

using test_support::Loopback;
using test_support::MsLeft;
}  // namespace

TestClient::~TestClient() { Close(); }

void TestClient::Close() {
    if (tcp_ >= 0) ::close(tcp_);
    if (udp_ >= 0) ::close(udp_);
    tcp_ = udp_ = -1;
    udpPort_ = 0;
}

bool TestClient::Connect(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Each attempt gets a new socket, because one whose connect failed cannot be relied on for
        // another try.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_in address = Loopback(port_);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            tcp_ = fd;
            closed_ = false;
            // Leftovers of an earlier connection must not be read as the start of this one's first
            // text.
            buffer_.clear();
            return true;
        }
        ::close(fd);
        if (MsLeft(deadline) == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool TestClient::SendBytes(const std::string& bytes) {
    if (tcp_ < 0) return false;
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(tcp_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool TestClient::Send(const std::string& text) {
    std::string bytes = text;
    bytes.push_back('\0');
    return SendBytes(bytes);
}

std::optional<std::string> TestClient::TakeFramed() {
    size_t end = std::string::npos;
    size_t skip = 1;
    // "12345#7#9#U#" has its third '#' at index 9, so end is 10, the text is "12345#7#9#" and
    // nothing more is skipped. Any other text ends at a NUL, which is erased but not returned. A
    // beginning such as "123" has no NUL yet and stays in the buffer.
    if (buffer_.rfind("12345#", 0) == 0) {
        // Start position: "12345#x#y#" without NUL.
        size_t hashes = 0;
        for (size_t i = 0; i < buffer_.size(); ++i)
            if (buffer_[i] == '#' && ++hashes == 3) {
                end = i + 1;
                skip = 0;
                break;
            }
    } else {
        end = buffer_.find('\0');
    }
    if (end == std::string::npos) return std::nullopt;
    std::string text = buffer_.substr(0, end);
    buffer_.erase(0, end + skip);
    return text;
}

bool TestClient::Fill(int timeoutMs) {
    if (tcp_ < 0 || closed_) return false;
    pollfd p{tcp_, POLLIN, 0};
    // Running out of time is not a failure here, so callers must check their own deadline.
    if (::poll(&p, 1, timeoutMs) <= 0) return true;
    char chunk[4096];
    const ssize_t n = ::recv(tcp_, chunk, sizeof chunk, 0);
    if (n <= 0) {
        closed_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
}

std::optional<std::string> TestClient::Next(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (auto text = TakeFramed()) return text;
        if (!Fill(MsLeft(deadline)) || MsLeft(deadline) == 0) {
            // The last Fill may have completed a text just as the time ran out.
            if (auto text = TakeFramed()) return text;
            return std::nullopt;
        }
    }
}

std::optional<std::string> TestClient::WaitForPrefix(const std::string& prefix, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (auto text = Next(MsLeft(deadline)))
        if (text->rfind(prefix, 0) == 0) return text;
    return std::nullopt;
}

bool TestClient::WaitClosed(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!closed_ && MsLeft(deadline) > 0) {
        Fill(MsLeft(deadline));
        // Dropping the texts keeps the buffer small; only closed_ matters here.
        buffer_.clear();
    }
    return closed_;
}

bool TestClient::QuietFor(int ms) {
    // Bytes left over from earlier reads count as noise, as do half a text and a close during the
    // wait.
    if (!buffer_.empty()) return false;
    const size_t before = buffer_.size();
    Fill(ms);
    return buffer_.size() == before && !closed_;
}

uint16_t TestClient::OpenUdp() {
    if (udp_ >= 0) return udpPort_;
    udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (udp_ < 0) return 0;
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (::bind(udp_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(udp_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(udp_);
        udp_ = -1;
        return 0;
    }
    udpPort_ = ntohs(address.sin_port);
    return udpPort_;
}

std::optional<std::string> TestClient::NextDatagram(int timeoutMs, uint16_t* fromPort) {
    if (udp_ < 0) return std::nullopt;
    pollfd p{udp_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    static thread_local char datagram[65536];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n =
        ::recvfrom(udp_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) return std::nullopt;
    if (fromPort) *fromPort = ntohs(from.sin_port);
    return std::string(datagram, static_cast<size_t>(n));
}

std::optional<std::string> TestClient::WaitForDatagram(const std::string& prefix, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (auto datagram = NextDatagram(MsLeft(deadline)))
        if (datagram->rfind(prefix, 0) == 0) return datagram;
    return std::nullopt;
}

int TestClient::Join(const std::string& name, int timeoutMs) {
    if (tcp_ < 0 && !Connect(timeoutMs)) return -1;
    const uint16_t port = OpenUdp();
    if (!Send("1000#" + std::to_string(port) + "#x#" + name)) return -1;
    // Connecting and waiting for the welcome each get the full timeout, so Join can take about
    // twice as long.
    auto welcome = WaitForPrefix("1000#", timeoutMs);
    if (!welcome) return -1;
    welcome_ = *welcome;
    // The slot follows the five characters of "1000#": a welcome starting "1000#3#" gives 3.
    slot_ = std::atoi(welcome_.c_str() + 5);
    return slot_;
}

bool TestClient::WaitAdmitted(int timeoutMs) {
    // Without an earlier successful Join slot_ is -1 and nothing is sent.
    return slot_ >= 0 && Send("80#" + std::to_string(slot_)) && WaitForPrefix("U#", timeoutMs).has_value();
}
