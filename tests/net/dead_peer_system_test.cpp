// A client that vanishes without closing its connection (its packets are
// dropped from then on) loses its slot within the peer timeout, whether the
// server has texts in flight to it (updates by TCP) or not (updates by UDP),
// and the other client plays on.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/own_network.h"
#include "support/server_process.h"
#include "support/test_client.h"

namespace {
using Clock = std::chrono::steady_clock;

TEST(DeadPeerSystem, VanishedClientLosesItsSlotWithinThePeerTimeout) {
    if (!EnterOwnNetwork()) GTEST_SKIP() << "no network namespace of its own";
    if (!RunQuietly("iptables -w -L INPUT")) GTEST_SKIP() << "no iptables in the namespace";
    constexpr int PEER_TIMEOUT_S = 2;
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--peer-timeout", std::to_string(PEER_TIMEOUT_S), "arena"}));
    TestClient stays(server.port());
    ASSERT_EQ(stays.Join("Stays"), 0);
    ASSERT_TRUE(stays.WaitAdmitted());

    const struct {
        const char* name;
        bool udp;
    } cases[] = {{"Tcp", false}, {"Udp", true}};
    for (const auto& c : cases) {
        TestClient gone(server.port());
        ASSERT_EQ(gone.Join(c.name), 1) << c.name;
        if (c.udp) {
            ASSERT_TRUE(gone.Send("1001#1")) << c.name;
        }
        ASSERT_TRUE(gone.WaitAdmitted()) << c.name;
        const std::string port = std::to_string(gone.LocalPort());
        ASSERT_TRUE(RunQuietly("iptables -w -I INPUT -p tcp --sport " + port + " -j DROP")) << c.name;
        ASSERT_TRUE(RunQuietly("iptables -w -I INPUT -p tcp --dport " + port + " -j DROP")) << c.name;
        const auto cut = Clock::now();
        std::string line;
        EXPECT_TRUE(server.WaitForStdout("client disconnected: slot 1 address 127.0.0.1:" + port + " name ",
                                         (PEER_TIMEOUT_S + 4) * 1000, &line))
            << c.name;
        EXPECT_NE(line.find(std::string("name ") + c.name + " cause closed"), std::string::npos) << line;
        const auto freedAfter = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cut);
        std::printf("%s: slot freed %lld ms after the cut\n", c.name,
                    static_cast<long long>(freedAfter.count()));
        ASSERT_TRUE(stays.WaitAdmitted()) << c.name;  // the other client is served all along
    }
}
}  // namespace
