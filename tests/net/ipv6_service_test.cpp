// The real server on IPv6: --bind ::1 and --bind :: take clients and send
// their datagrams from the game port; ::1, like 127.0.0.1, is the server's
// own host, and an IPv4 client of a server on :: is its IPv4 address.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/service_fixture.h"

namespace {

// A socket address of either family for a numeric host.
struct Endpoint {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
};

Endpoint At(const std::string& host, uint16_t port) {
    Endpoint e;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&e.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&e.storage);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        e.length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        e.length = sizeof *v6;
    }
    return e;
}

uint16_t PortOf(const sockaddr_storage& s) {
    return ntohs(s.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(s).sin6_port
                                         : reinterpret_cast<const sockaddr_in&>(s).sin_port);
}

bool HasIPv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const Endpoint e = At("::1", 0);
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&e.storage), e.length) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
}

// A client over either family: its TCP connection and its UDP socket on
// the same host.
class Client {
public:
    Client(const std::string& host, uint16_t port) {
        udp_ = ::socket(At(host, 0).family(), SOCK_DGRAM | SOCK_CLOEXEC, 0);
        Endpoint local = At(host, 0);
        ::bind(udp_, reinterpret_cast<const sockaddr*>(&local.storage), local.length);
        socklen_t length = sizeof local.storage;
        ::getsockname(udp_, reinterpret_cast<sockaddr*>(&local.storage), &length);
        udpPort_ = PortOf(local.storage);
        const Endpoint server = At(host, port);
        tcp_ = ::socket(server.family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected_ = ::connect(tcp_, reinterpret_cast<const sockaddr*>(&server.storage), server.length) == 0;
    }
    ~Client() {
        ::close(tcp_);
        ::close(udp_);
    }
    bool connected() const { return connected_; }

    // Sends the hello; the welcome it gets, if any.
    std::optional<std::string> Join(const std::string& name) {
        const std::string hello = "1000#" + std::to_string(udpPort_) + "#x#" + name + '\0';
        if (::send(tcp_, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()))
            return std::nullopt;
        std::string text;
        for (;;) {
            pollfd p{tcp_, POLLIN, 0};
            char c;
            if (::poll(&p, 1, 3000) <= 0 || ::recv(tcp_, &c, 1, 0) != 1) return std::nullopt;
            if (c == '\0') return text;
            text.push_back(c);
        }
    }
    // The next datagram and the port it came from.
    std::optional<std::string> Datagram(uint16_t* fromPort) {
        pollfd p{udp_, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0) return std::nullopt;
        char data[2048];
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(udp_, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) return std::nullopt;
        *fromPort = PortOf(from);
        return std::string(data, static_cast<size_t>(n));
    }

private:
    int tcp_ = -1;
    int udp_ = -1;
    uint16_t udpPort_ = 0;
    bool connected_ = false;
};

using Ipv6ServiceTest = ServiceTest;

TEST_F(Ipv6ServiceTest, ClientsJoinOverTheBoundFamilyAndGetTheirProbeFromTheGamePort) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback in this network namespace";
    const struct {
        const char* bind;
        std::vector<std::string> hosts;  // where the clients connect from, in slot order
        std::vector<std::string> shown;  // their addresses in "client connected"
        bool ipv4Answers;                // 127.0.0.1 reaches the server too
    } cases[] = {
        // Five from ::1, one more than any other host may hold: the
        // server's own host, like 127.0.0.1.
        {"::1",
         {"::1", "::1", "::1", "::1", "::1"},
         {"[::1]:", "[::1]:", "[::1]:", "[::1]:", "[::1]:"},
         false},
        {"::", {"::1", "127.0.0.1"}, {"[::1]:", "127.0.0.1:"}, true},
    };
    for (const auto& c : cases) {
        ServerProcess process;
        ASSERT_TRUE(process.StartOnAnyPort({"--port", "0", "--bind", c.bind, "arena"}))
            << process.StderrText();
        const uint16_t port = process.port();
        EXPECT_TRUE(
            Printed(process, std::string("network: listening on ") + c.bind + ":" + std::to_string(port)));
        std::vector<std::unique_ptr<Client>> clients;
        for (size_t slot = 0; slot < c.hosts.size(); ++slot) {
            clients.push_back(std::make_unique<Client>(c.hosts[slot], port));
            Client& client = *clients.back();
            ASSERT_TRUE(client.connected()) << c.bind << " from " << c.hosts[slot];
            const std::string name = "p" + std::to_string(slot);
            EXPECT_EQ(client.Join(name), "1000#" + std::to_string(slot) + "#9999#arena#(null)")
                << c.bind << " from " << c.hosts[slot];
            uint16_t from = 0;
            EXPECT_EQ(client.Datagram(&from), std::string("!UDPTEST!\0", 10)) << c.bind << " " << slot;
            EXPECT_EQ(from, port) << c.bind << " " << slot;
            EXPECT_TRUE(process.WaitForStdout("client connected: slot " + std::to_string(slot) + " address " +
                                              c.shown[slot]))
                << c.bind << " " << slot;
        }
        Client ipv4("127.0.0.1", port);
        EXPECT_EQ(ipv4.connected(), c.ipv4Answers) << c.bind;
        process.Signal(SIGTERM);
        EXPECT_EQ(process.WaitExit(10000), 0) << c.bind << process.StderrText();
    }
}

}  // namespace
