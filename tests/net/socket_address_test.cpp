// Socket addresses of both families: what --bind takes, how hosts are shown
// in the log lines, and which hosts the caps per address count as one.

#include "net/socket_address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

SocketAddress Parsed(const char* host, uint16_t port = 0) {
    SocketAddress address;
    EXPECT_TRUE(ParseSocketAddress(host, port, &address)) << host;
    return address;
}

TEST(SocketAddress, BindAddressesAreNumericIPv4OrIPv6) {
    const struct {
        const char* host;
        bool valid;
        int family;
    } cases[] = {
        {"", true, AF_INET},       {"127.0.0.1", true, AF_INET}, {"::", true, AF_INET6},
        {"::1", true, AF_INET6},   {"fe80::1", true, AF_INET6},  {"localhost", false, 0},
        {"127.0.0.256", false, 0}, {"[::1]", false, 0},          {"1.2.3.4:5", false, 0},
    };
    for (const auto& c : cases) {
        SocketAddress address;
        EXPECT_EQ(ParseSocketAddress(c.host, 6001, &address), c.valid) << c.host;
        if (!c.valid) continue;
        EXPECT_EQ(address.storage.ss_family, c.family) << c.host;
        EXPECT_EQ(AddressPort(address), 6001) << c.host;
    }
    SocketAddress none;
    ASSERT_TRUE(ParseSocketAddress(nullptr, 0, &none));
    EXPECT_EQ(none.storage.ss_family, AF_INET);  // every IPv4 address, as ever
}

TEST(SocketAddress, HostsShowIPv4DottedAndIPv6InItsOwnForm) {
    const struct {
        const char* host;
        const char* shown;
        const char* withPort;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7", "192.0.2.7:5000"},
        {"::ffff:192.0.2.7", "192.0.2.7", "192.0.2.7:5000"},  // an IPv4 client of a server on ::
        {"::1", "::1", "[::1]:5000"},
        {"2001:db8::5", "2001:db8::5", "[2001:db8::5]:5000"},
    };
    for (const auto& c : cases) {
        const SocketAddress address = Parsed(c.host, 5000);
        char out[96];
        FormatHost(address, out, sizeof out);
        EXPECT_STREQ(out, c.shown);
        FormatHostAndPort(address, out, sizeof out);
        EXPECT_STREQ(out, c.withPort);
    }
    char out[64];
    FormatHost(SocketAddress{}, out, sizeof out);
    EXPECT_STREQ(out, "0.0.0.0");
}

TEST(SocketAddress, SetPortKeepsTheHost) {
    for (const char* host : {"127.0.0.1", "::1"}) {
        SocketAddress address = Parsed(host, 40000);
        SetAddressPort(address, 7);
        EXPECT_EQ(AddressPort(address), 7) << host;
        EXPECT_TRUE(SameHost(HostOf(address), HostOf(Parsed(host)))) << host;
    }
}

TEST(SocketAddress, AMappedAddressIsItsIPv4HostAndOnlyLoopbackOneIsTheServersOwn) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } pairs[] = {
        {"192.0.2.7", "::ffff:192.0.2.7", true},
        {"192.0.2.7", "192.0.2.8", false},
        {"::1", "127.0.0.1", false},
        {"2001:db8::5", "2001:db8::5", true},
        {"2001:db8::5", "2001:db8::6", false},
    };
    for (const auto& p : pairs)
        EXPECT_EQ(SameHost(HostOf(Parsed(p.a)), HostOf(Parsed(p.b))), p.same) << p.a << " " << p.b;

    const struct {
        const char* host;
        bool own;
    } hosts[] = {{"127.0.0.1", true}, {"::1", true}, {"::ffff:127.0.0.1", true}, {"127.0.0.2", false},
                 {"::2", false},      {"::", false}, {"0.0.0.0", false}};
    for (const auto& h : hosts) EXPECT_EQ(IsOwnHost(HostOf(Parsed(h.host))), h.own) << h.host;
    EXPECT_FALSE(IsOwnHost(HostOf(SocketAddress{})));  // unknown
}

}  // namespace
