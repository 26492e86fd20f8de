// Rejoining a running match against the real server: a client whose
// packets are dropped mid-match keeps its seat for the grace, and a new
// connection with the seat's secret gets the same seat, a snapshot equal to
// the server's own view and the stream; a wrong secret and a late rejoin
// are refused, and after the grace the seat is released as before.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "support/own_network.h"
#include "support/server_process.h"
#include "support/service_clients.h"
#include "support/test_client.h"

namespace {
constexpr int GRACE_S = 4;

// The live units of the admin endpoint's /status, as snapshot texts.
std::set<std::string> UnitsOfStatus(const std::string& json) {
    // Read by hand: std::regex trips the sanitized build's warnings.
    std::set<std::string> units;
    const char* const keys[] = {
        "{\"index\":", ",\"owner\":", ",\"type\":", ",\"x\":", ",\"y\":", ",\"hitPoints\":"};
    for (size_t at = json.find(keys[0]); at != std::string::npos; at = json.find(keys[0], at)) {
        std::string text = "1207";
        size_t pos = at;
        bool whole = true;
        for (const char* key : keys) {
            const size_t keyLength = std::strlen(key);
            if (json.compare(pos, keyLength, key) != 0) {
                whole = false;
                break;
            }
            pos += keyLength;
            const size_t end = json.find_first_not_of("-0123456789", pos);
            if (end == std::string::npos || end == pos) {
                whole = false;
                break;
            }
            text += "#" + json.substr(pos, end - pos);
            pos = end;
        }
        if (whole) units.insert(text);
        at = pos > at ? pos : at + 1;
    }
    return units;
}

// Packets of one client connection vanish (iptables in a namespace of the
// test's own); without that, the connection is reset.
struct Cutter {
    bool canDrop = false;
    void Cut(TestClient& client) {
        const std::string port = std::to_string(client.LocalPort());
        if (canDrop && RunQuietly("iptables -w -I INPUT -p tcp --sport " + port + " -j DROP") &&
            RunQuietly("iptables -w -I INPUT -p tcp --dport " + port + " -j DROP"))
            return;
        client.Close();
    }
};

TEST(RejoinSystem, AwayClientRejoinsItsSeatWithASnapshotAndTheMatchGoesOn) {
    Cutter cutter;
    cutter.canDrop = EnterOwnNetwork() && RunQuietly("iptables -w -L INPUT");
    ServerProcess server;
    ASSERT_TRUE(server.Start({"--rejoin-grace", std::to_string(GRACE_S), "--peer-timeout", "1", "--admin",
                              "127.0.0.1:0", "duel"}));
    std::string line;
    ASSERT_TRUE(server.WaitForStdout("admin: listening on http://127.0.0.1:", 3000, &line));
    const auto admin = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));

    TestClient ann(server.port()), bob(server.port());
    ASSERT_EQ(ann.Join("Ann"), 0);
    ASSERT_EQ(bob.Join("Bob"), 1);
    ASSERT_TRUE(ann.Send("1200#1#rejoin"));
    const auto secretText = ann.WaitForPrefix("1203#0#");
    ASSERT_TRUE(secretText);
    const std::string secret = secretText->substr(7);
    ASSERT_TRUE(ann.Send("1#0#0#/ready"));
    ASSERT_TRUE(bob.Send("1#1#1#/ready"));
    ASSERT_TRUE(ann.WaitForPrefix("99#", 8000));  // the first units: the match runs
    ASSERT_TRUE(ann.WaitForPrefix("99#"));

    cutter.Cut(ann);
    ASSERT_TRUE(server.WaitForStdout("client away: slot 0 name Ann", 5000));
    ASSERT_TRUE(bob.Send("M#1#26#18#1"));  // the world moves on meanwhile

    std::string wrong = secret;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    for (const std::string& bad : {"1205#0#" + wrong + "#0", "1205#1#" + secret + "#0"}) {
        TestClient intruder(server.port());
        ASSERT_TRUE(intruder.Connect());
        ASSERT_TRUE(intruder.Send(bad));
        EXPECT_EQ(intruder.Next(), bad[5] == '0' ? "1204#0#wrong" : "1204#1#wrong") << bad;
        EXPECT_TRUE(intruder.WaitClosed()) << bad;
    }

    TestClient back(server.port());
    ASSERT_TRUE(back.Connect());
    const uint16_t udp = back.OpenUdp();
    ASSERT_TRUE(back.Send("1205#0#" + secret + "#" + std::to_string(udp)));
    EXPECT_EQ(back.WaitForPrefix("1000#"), "1000#0#1000#duel#(null)");
    const auto head = back.WaitForPrefix("1206#");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->substr(0, 12), "1206#1#3#5#2") << *head;
    std::set<std::string> snapshot;
    for (int i = 0; i < 2; ++i)
        if (auto unit = back.Next()) snapshot.insert(*unit);
    const HttpResponse status = HttpGet(admin, "/status");
    ASSERT_EQ(status.status, 200);
    EXPECT_EQ(snapshot, UnitsOfStatus(status.body)) << status.body;
    EXPECT_TRUE(server.WaitForStdout("client rejoined: slot 0 address 127.0.0.1:"));

    // The same seat and its units: an order moves unit 0, and updates come.
    ASSERT_TRUE(back.Send("M#1#4#5#0"));
    std::optional<std::string> update;
    for (int i = 0; i < 20 && !(update && update->find("#0#4#5#") != std::string::npos); ++i)
        update = back.WaitForPrefix("M#", 1000);
    EXPECT_TRUE(update && update->find("#0#4#5#") != std::string::npos);
    EXPECT_EQ(server.StdoutText().find("20000#"), std::string::npos);

    // Away again, past the grace: released as before, and Bob wins.
    cutter.Cut(back);
    ASSERT_TRUE(server.WaitForStdout("client away: slot 0 name Ann", 5000));
    std::string released;
    EXPECT_TRUE(server.WaitForStdout("client disconnected: slot 0 address 127.0.0.1:", (GRACE_S + 2) * 1000,
                                     &released));
    EXPECT_NE(released.find("name Ann cause closed"), std::string::npos) << released;
    EXPECT_TRUE(bob.WaitForPrefix("20000#", 3000));
    TestClient late(server.port());
    ASSERT_TRUE(late.Connect());
    ASSERT_TRUE(late.Send("1205#0#" + secret + "#0"));
    EXPECT_EQ(late.Next(), "1204#0#late");
    EXPECT_EQ(server.StdoutText().find(secret), std::string::npos) << "the secret was logged";
}
}  // namespace
