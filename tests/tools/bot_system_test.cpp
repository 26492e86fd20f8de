// rts-bot against the real server: bots join, ready up and play a match to
// its end by themselves, two in separate processes on duel and four in one
// process on arena. The units are quicker and harder-hitting than the
// bundled ones, and dearer, so that a match takes seconds; the bots read
// the same file.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/own_network.h"
#include "support/quick_units.h"
#include "support/server_process.h"

namespace {

using Summary = std::map<std::string, std::string>;

// The "summary key=value ..." lines of a bot's output.
std::vector<Summary> Summaries(const std::string& output) {
    std::vector<Summary> found;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("summary ", 0) != 0) continue;
        Summary s;
        std::istringstream words(line.substr(8));
        std::string word;
        while (words >> word) {
            const size_t eq = word.find('=');
            if (eq != std::string::npos) s[word.substr(0, eq)] = word.substr(eq + 1);
        }
        found.push_back(s);
    }
    return found;
}

long Count(const Summary& s, const std::string& key) {
    const auto it = s.find(key);
    return it == s.end() ? -1 : std::stol(it->second);
}

class BotSystem : public ::testing::Test {
protected:
    void SetUp() override {
        server.WriteFile("cfg/units.dat", kQuickUnits);
        server.WriteFile("cfg/settings.cfg", "pathdistance: 50\n");
    }
    std::vector<std::string> BotArgs(std::vector<std::string> more) {
        std::vector<std::string> args = {"--port",        std::to_string(server.port()),
                                         "--units",       "cfg/units.dat",
                                         "--maps",        "maps",
                                         "--max-seconds", "100"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    ServerProcess server;
};

TEST_F(BotSystem, TwoBotProcessesFinishADuelOneOverUdpOneOverTcpOnly) {
    ASSERT_TRUE(server.Start({"duel"}));
    ChildProcess udpBot, tcpBot;
    ASSERT_TRUE(udpBot.Start(BuiltProgram("rts-bot"),
                             BotArgs({"--name", "Udp", "--seed", "7", "--log", "udp.log"}), server.dir()));
    ASSERT_TRUE(tcpBot.Start(BuiltProgram("rts-bot"), BotArgs({"--name", "Tcp", "--seed", "8", "--tcp-only"}),
                             server.dir()));
    EXPECT_EQ(udpBot.Finish(120000), 0) << udpBot.output();
    EXPECT_EQ(tcpBot.Finish(120000), 0) << tcpBot.output();
    const auto udp = Summaries(udpBot.output());
    const auto tcp = Summaries(tcpBot.output());
    ASSERT_EQ(udp.size(), 1u) << udpBot.output();
    ASSERT_EQ(tcp.size(), 1u) << tcpBot.output();

    std::multiset<std::string> results{udp[0].at("result"), tcp[0].at("result")};
    EXPECT_EQ(results, (std::multiset<std::string>{"defeat", "victory"}));
    for (const Summary* s : {&udp[0], &tcp[0]}) {
        EXPECT_GT(Count(*s, "updates"), 0);
        EXPECT_GE(Count(*s, "units_created"), 3) << "the first unit and builds";
    }
    // Updates come by UDP once the probe is confirmed, else by TCP; the
    // TCP-only bot's one datagram is the probe.
    EXPECT_EQ(Count(tcp[0], "udp_in"), 1);
    EXPECT_GT(Count(udp[0], "udp_in"), Count(udp[0], "updates") / 2);

    // The log holds every text with its channel: as many as were counted.
    std::ifstream log(server.dir() + "/udp.log");
    std::map<std::string, long> perChannel;
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream words(line);
        std::string time, name, channel;
        words >> time >> name >> channel;
        ++perChannel[channel];
    }
    EXPECT_EQ(perChannel["udp<"], Count(udp[0], "udp_in"));
    EXPECT_EQ(perChannel["tcp<"], Count(udp[0], "tcp_in"));
    EXPECT_EQ(perChannel["tcp>"], Count(udp[0], "sent"));
    EXPECT_TRUE(server.Running());
}

TEST_F(BotSystem, FourBotsInOneProcessFinishAMatchOnArena) {
    ASSERT_TRUE(server.Start({"arena"}));
    ChildProcess bots;
    ASSERT_TRUE(bots.Start(BuiltProgram("rts-bot"), BotArgs({"--count", "4", "--seed", "3"}), server.dir()));
    EXPECT_EQ(bots.Finish(120000), 0) << bots.output();
    const auto summaries = Summaries(bots.output());
    ASSERT_EQ(summaries.size(), 4u) << bots.output();
    std::map<std::string, int> results;
    for (const Summary& s : summaries) {
        ++results[s.at("result")];
        EXPECT_GT(Count(s, "updates"), 0);
        EXPECT_GE(Count(s, "units_created"), 1);
    }
    EXPECT_EQ(results["victory"], 1) << bots.output();
    EXPECT_EQ(results["defeat"], 3) << bots.output();
    EXPECT_TRUE(server.Running());
}

}  // namespace

namespace {
// Behind a NAT of network namespaces (the bots' home, a router that
// masquerades and maps UDP to other ports, the server's side), the bot that
// sends its token from its UDP socket gets its updates by UDP; the legacy
// bot, whose hello names a port the NAT does not forward, plays by TCP.
TEST_F(BotSystem, BehindNatACapableBotGetsUdpAndALegacyBotPlaysByTcp) {
    if (!EnterOwnNetwork()) GTEST_SKIP() << "no network namespace of its own";
    ChildProcess router, home;  // each holds a network namespace open
    ASSERT_TRUE(router.Start("/usr/bin/unshare", {"-n", "sleep", "300"}, server.dir()));
    ASSERT_TRUE(home.Start("/usr/bin/unshare", {"-n", "sleep", "300"}, server.dir()));
    if (!InOtherNetwork(router.pid()) || !InOtherNetwork(home.pid()))
        GTEST_SKIP() << "no namespaces for the NAT";
    const std::string inRouter = "nsenter -t " + std::to_string(router.pid()) + " -n ";
    const std::string inHome = "nsenter -t " + std::to_string(home.pid()) + " -n ";
    const std::vector<std::string> setup = {
        "ip link add s0 type veth peer name r0 netns " + std::to_string(router.pid()),
        "ip addr add 10.25.1.1/24 dev s0",
        "ip link set s0 up",
        inRouter + "ip link set lo up",
        inRouter + "ip addr add 10.25.1.2/24 dev r0",
        inRouter + "ip link set r0 up",
        inRouter + "ip link add r1 type veth peer name c0 netns " + std::to_string(home.pid()),
        inRouter + "ip addr add 10.25.2.1/24 dev r1",
        inRouter + "ip link set r1 up",
        inRouter + "sysctl -qw net.ipv4.ip_forward=1",
        inRouter + "iptables -w -t nat -A POSTROUTING -o r0 -p udp -j MASQUERADE --to-ports 40000-49999",
        inRouter + "iptables -w -t nat -A POSTROUTING -o r0 -j MASQUERADE",
        inHome + "ip link set lo up",
        inHome + "ip addr add 10.25.2.2/24 dev c0",
        inHome + "ip link set c0 up",
        inHome + "ip route add default via 10.25.2.1",
    };
    for (const auto& command : setup)
        if (!RunQuietly(command)) GTEST_SKIP() << "cannot build the NAT: " << command;

    ASSERT_TRUE(server.Start({"duel"}));
    ChildProcess capable, legacy;
    const auto botArgs = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {
            "-t", std::to_string(home.pid()), "-n", BuiltProgram("rts-bot"), "--host", "10.25.1.1"};
        for (auto& arg : BotArgs(std::move(more))) args.push_back(arg);
        return args;
    };
    ASSERT_TRUE(
        capable.Start("/usr/bin/nsenter", botArgs({"--name", "Capable", "--seed", "7"}), server.dir()));
    ASSERT_TRUE(legacy.Start("/usr/bin/nsenter", botArgs({"--name", "Legacy", "--seed", "8", "--legacy"}),
                             server.dir()));
    EXPECT_EQ(capable.Finish(120000), 0) << capable.output();
    EXPECT_EQ(legacy.Finish(120000), 0) << legacy.output();
    std::printf("%s%s", capable.output().c_str(), legacy.output().c_str());  // the figures
    const auto c = Summaries(capable.output());
    const auto l = Summaries(legacy.output());
    ASSERT_EQ(c.size(), 1u) << capable.output();
    ASSERT_EQ(l.size(), 1u) << legacy.output();
    std::multiset<std::string> results{c[0].at("result"), l[0].at("result")};
    EXPECT_EQ(results, (std::multiset<std::string>{"defeat", "victory"}));
    EXPECT_GT(Count(c[0], "udp_in"), Count(c[0], "updates") / 2) << capable.output();
    EXPECT_EQ(Count(l[0], "udp_in"), 0) << legacy.output();
    EXPECT_GT(Count(l[0], "updates"), 0);
    EXPECT_TRUE(server.WaitForStdout("client UDP address: slot ", 100));
}
}  // namespace

namespace {
// A bot whose packets vanish mid-match loses its connection on the server's
// side (the peer timeout) while its seat is held; once the network is back
// its own connection is reset, it rejoins its seat with the secret and
// plays the match to its end.
TEST_F(BotSystem, BotCutOffMidMatchRejoinsItsSeatAndFinishesTheMatch) {
    if (!EnterOwnNetwork()) GTEST_SKIP() << "no network namespace of its own";
    if (!RunQuietly("iptables -w -L INPUT")) GTEST_SKIP() << "no iptables in the namespace";
    ASSERT_TRUE(server.Start({"--peer-timeout", "1", "--rejoin-grace", "30", "duel"}));
    ChildProcess cut, other;
    ASSERT_TRUE(cut.Start(BuiltProgram("rts-bot"), BotArgs({"--name", "Cut", "--seed", "7"}), server.dir()));
    std::string line;
    ASSERT_TRUE(server.WaitForStdout("client connected: slot 0 address 127.0.0.1:", 5000, &line));
    const std::string from = line.substr(line.find("127.0.0.1:") + 10);
    const std::string port = from.substr(0, from.find(' '));
    ASSERT_TRUE(
        other.Start(BuiltProgram("rts-bot"), BotArgs({"--name", "Other", "--seed", "8"}), server.dir()));
    ASSERT_TRUE(server.WaitForStdout("match started:", 15000));

    const std::string rules[] = {"INPUT -p tcp --sport " + port + " -j DROP",
                                 "INPUT -p tcp --dport " + port + " -j DROP"};
    for (const auto& rule : rules) ASSERT_TRUE(RunQuietly("iptables -w -I " + rule));
    EXPECT_TRUE(server.WaitForStdout("client away: slot 0 name Cut", 5000));
    for (const auto& rule : rules) ASSERT_TRUE(RunQuietly("iptables -w -D " + rule));
    EXPECT_TRUE(server.WaitForStdout("client rejoined: slot 0 address 127.0.0.1:", 10000));

    EXPECT_EQ(cut.Finish(120000), 0) << cut.output();
    EXPECT_EQ(other.Finish(120000), 0) << other.output();
    std::printf("%s%s", cut.output().c_str(), other.output().c_str());  // the figures
    const auto c = Summaries(cut.output());
    const auto o = Summaries(other.output());
    ASSERT_EQ(c.size(), 1u) << cut.output();
    ASSERT_EQ(o.size(), 1u) << other.output();
    EXPECT_EQ(c[0].at("slot"), "0");
    EXPECT_EQ(Count(c[0], "rejoins"), 1);
    std::multiset<std::string> results{c[0].at("result"), o[0].at("result")};
    EXPECT_EQ(results, (std::multiset<std::string>{"defeat", "victory"}));
}
}  // namespace
