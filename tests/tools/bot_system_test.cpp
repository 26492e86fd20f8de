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
#include "support/quick_units.h"
#include "support/server_process.h"

namespace {

using Summary = std::map<std::string, std::string>;

// The "summary key=value ..." lines of a bot's output.
std::vector<Summary> Summaries(const std::string& output) {
    // For example, "summary result=victory updates=12" becomes {result: victory, updates: 12}.
    // Words without '=' are dropped, a value keeps any further '=', and a repeated key keeps its
    // last value.
    std::vector<Summary> found;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // Searching backwards from position 0 can only match at the start of the line, so this is
        // a prefix test; substr(8) below then drops the word and its space.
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

// A missing key gives -1, so the lower bounds in the tests fail with a readable message instead of
// an exception. A value that does not start with a number still makes std::stol throw.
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
    // Both bots are already running here, so waiting for one after the other does not hold up the
    // match.
    EXPECT_EQ(udpBot.Finish(120000), 0) << udpBot.output();
    EXPECT_EQ(tcpBot.Finish(120000), 0) << tcpBot.output();
    const auto udp = Summaries(udpBot.output());
    const auto tcp = Summaries(tcpBot.output());
    ASSERT_EQ(udp.size(), 1u) << udpBot.output();
    ASSERT_EQ(tcp.size(), 1u) << tcpBot.output();

    // Either bot may win. The multiset ignores which one did but keeps duplicates, so two
    // victories or two defeats fail.
    std::multiset<std::string> results{udp[0].at("result"), tcp[0].at("result")};
    EXPECT_EQ(results, (std::multiset<std::string>{"defeat", "victory"}));
    for (const Summary* s : {&udp[0], &tcp[0]}) {
        EXPECT_GT(Count(*s, "updates"), 0);
        EXPECT_GE(Count(*s, "units_created"), 3) << "the first unit and builds";
    }
    // Updates come by UDP once the probe is confirmed, else by TCP; the
    // TCP-only bot's one datagram is the probe.
    EXPECT_EQ(Count(tcp[0], "udp_in"), 1);
    // More than half, not all, because updates sent before the probe is confirmed come by TCP:
    // with 200 updates, at least 101 datagrams are needed.
    EXPECT_GT(Count(udp[0], "udp_in"), Count(udp[0], "updates") / 2);

    // The log holds every text with its channel: as many as were counted.
    std::ifstream log(server.dir() + "/udp.log");
    // Only the first three words of a log line are read, the third being the channel. A channel
    // that never occurs reads as 0 below, which differs from the -1 Count gives for a missing key.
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

// One process means one exit status and one output, so the four bots are told apart only by their
// summary lines.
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
    // One victory and three defeats account for all four summaries, so no bot can have ended with
    // another result.
    EXPECT_EQ(results["victory"], 1) << bots.output();
    EXPECT_EQ(results["defeat"], 3) << bots.output();
    EXPECT_TRUE(server.Running());
}

}  // namespace
