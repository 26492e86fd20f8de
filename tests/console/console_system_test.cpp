// The operator's console of the real server: commands typed on its standard
// input while real clients are connected, checked on its output and on what
// the clients receive.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/server_process.h"
#include "support/test_client.h"

namespace {

const char* const kConsolePrefix = "1#0#0#CONSOLE#";

class ConsoleSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.WriteMap("field", OpenMap(12, 9, {{1, 1}, {10, 7}, {1, 7}, {10, 1}}));
        ASSERT_TRUE(server.Start({"arena"}));
        ASSERT_TRUE(server.WaitForStdout("enter commmand"));
    }
    // A sanitized server reports on its standard error; the test stops it by
    // force, so its exit status cannot tell.
    void TearDown() override {
        const std::string err = server.StderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error:"), std::string::npos) << err;
    }

    // Joins a client under this name and expects it in `slot`; the console
    // counts it once this returns.
    TestClient& Join(const std::string& name, int slot) {
        clients.push_back(std::make_unique<TestClient>(server.port()));
        TestClient& client = *clients.back();
        EXPECT_EQ(client.Join(name), slot) << name;
        EXPECT_TRUE(client.WaitAdmitted()) << name;
        return client;
    }

    // The next console chat line the client receives, other traffic skipped.
    std::string NextConsoleLine(TestClient& client) {
        auto text = client.WaitForPrefix(kConsolePrefix);
        return text ? *text : std::string("<nothing>");
    }

    // Sends a console line, expects these lines on standard output in this
    // order, and waits until the console prompts again, so the line has
    // been carried out when this returns.
    void Command(const std::string& line, const std::vector<std::string>& expected = {}) {
        server.SendLine(line);
        for (const std::string& text : expected)
            EXPECT_TRUE(server.WaitForStdout(text)) << line << ": " << text;
        EXPECT_TRUE(server.WaitForStdout("enter commmand")) << line;
    }

    // Runs "/udp" and returns the eight lines it printed.
    std::vector<std::string> UdpLines() {
        Command("/udp", {"client 7 udp "});
        std::vector<std::string> lines;
        for (const std::string& l : server.StdoutLines())
            if (l.rfind("client ", 0) == 0) lines.push_back(l);
        if (lines.size() > 8) lines.erase(lines.begin(), lines.end() - 8);
        return lines;
    }

    ServerProcess server;
    std::vector<std::unique_ptr<TestClient>> clients;
};

TEST_F(ConsoleSystemTest, SayBroadcastsUpToTheFirstHashAndCarriesItsTextOver) {
    TestClient& ann = Join("ann", 0);
    TestClient& bob = Join("bob", 1);
    Command("/say a#b");
    EXPECT_EQ(NextConsoleLine(ann), "1#0#0#CONSOLE#a");
    EXPECT_EQ(NextConsoleLine(bob), "1#0#0#CONSOLE#a");
    Command("/say hello world");
    EXPECT_EQ(NextConsoleLine(ann), "1#0#0#CONSOLE#hello world");
    Command("/say");  // no argument: the one of the line before
    EXPECT_EQ(NextConsoleLine(ann), "1#0#0#CONSOLE#hello world");
    Command("");  // empty line: the same command again
    EXPECT_EQ(NextConsoleLine(ann), "1#0#0#CONSOLE#hello world");
    // Unknown and differently cased words do nothing, also to the stored
    // argument: the next chat line is the one of "/say end".
    for (const char* line : {"/Say loud", "/sayx", "say", "/SAY", "hello"}) Command(line);
    Command("/say end");
    EXPECT_EQ(NextConsoleLine(ann), "1#0#0#CONSOLE#end");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(NextConsoleLine(bob), "1#0#0#CONSOLE#hello world");
    EXPECT_EQ(NextConsoleLine(bob), "1#0#0#CONSOLE#end");
}

TEST_F(ConsoleSystemTest, ResetAndWarmupTellTheClients) {
    TestClient& ann = Join("ann", 0);
    Command("/reset", {"World reset"});
    EXPECT_TRUE(ann.WaitForPrefix("9999#0#0#0#0#").has_value());
    Command("/warmup");
    EXPECT_EQ(NextConsoleLine(ann), "1#0#0#CONSOLE#Going to warmup mode#");
}

TEST_F(ConsoleSystemTest, UdpAndWhoListTheSlots) {
    EXPECT_EQ(UdpLines(), (std::vector<std::string>{"client 0 udp 0", "client 1 udp 0", "client 2 udp 0",
                                                    "client 3 udp 0", "client 4 udp 0", "client 5 udp 0",
                                                    "client 6 udp 0", "client 7 udp 0"}));
    TestClient& ann = Join("ann", 0);
    Join("bob", 1);
    ASSERT_TRUE(ann.NextDatagram().has_value());  // the probe
    ASSERT_TRUE(ann.Send("1001#0#0#0"));
    // The confirmation is carried out on the network thread; ask until it
    // shows, within a deadline (a busy machine may take its time).
    std::vector<std::string> lines = UdpLines();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (lines.at(0) != "client 0 udp 1" && std::chrono::steady_clock::now() < until) lines = UdpLines();
    EXPECT_EQ(lines.at(0), "client 0 udp 1");
    EXPECT_EQ(lines.at(1), "client 1 udp 0");
    EXPECT_EQ(lines.at(7), "client 7 udp 0");
    Command("/who", {"ID: 0 Name: ann ", "ID: 1 Name: bob "});
}

TEST_F(ConsoleSystemTest, KickClosesTheConnectionOfThatSlotOnly) {
    TestClient& ann = Join("ann", 0);
    TestClient& bob = Join("bob", 1);
    Command("/kick 0", {"Client ann dropped clients:1"});
    EXPECT_TRUE(ann.WaitClosed());
    // An empty line kicks slot 0 again, now free; an out-of-range slot and
    // a word are no slot at all. bob stays and still hears the console.
    Command("");
    Command("/kick 9");
    Command("/kick bob");
    Command("/say still here");
    EXPECT_EQ(NextConsoleLine(bob), "1#0#0#CONSOLE#still here");
    const std::string out = server.StdoutText();
    EXPECT_EQ(out.find("dropped"), out.rfind("dropped")) << out;
    // The freed slot takes a newcomer.
    Join("cat", 0);
}

TEST_F(ConsoleSystemTest, LoadWelcomesEveryClientAgainAndAFailedLoadKeepsTheMap) {
    TestClient& ann = Join("ann", 0);
    TestClient& bob = Join("bob", 1);
    Command("/load field", {"sending 1000#0#9999#field#", "sending 1000#1#9999#field#"});
    auto annWelcome = ann.WaitForPrefix("1000#");
    auto bobWelcome = bob.WaitForPrefix("1000#");
    ASSERT_TRUE(annWelcome && bobWelcome);
    // The same welcome as on joining, with its own slot and resources and the new map.
    std::string expected = ann.welcome();
    EXPECT_EQ(*annWelcome, expected.replace(expected.find("#arena#"), 7, "#field#"));
    expected = bob.welcome();
    EXPECT_EQ(*bobWelcome, expected.replace(expected.find("#arena#"), 7, "#field#"));
    const std::string out = server.StdoutText();
    EXPECT_NE(out.find("sending " + *annWelcome + "\n"), std::string::npos) << out;

    // A missing map, an over-long name and a broken file change nothing.
    server.WriteFile("maps/broken.dat", std::string(10, '\0'));
    Command("/load nowhere");
    EXPECT_TRUE(server.WaitForStderr("LoadMap: No such file"));
    Command("/load " + std::string(48, 'm'));
    EXPECT_TRUE(server.WaitForStderr("LoadMap: "));
    Command("/load broken");
    EXPECT_TRUE(server.WaitForStderr("LoadMap: "));
    EXPECT_FALSE(ann.WaitForPrefix("1000#", 300).has_value());
    // Admission still works and the newcomer is welcomed to field.
    TestClient& cat = Join("cat", 2);
    EXPECT_NE(cat.welcome().find("#field#(null)"), std::string::npos) << cat.welcome();
}

TEST_F(ConsoleSystemTest, QuitTellsEveryClientAndEndsWithStatusZero) {
    TestClient& ann = Join("ann", 0);
    TestClient& bob = Join("bob", 1);
    server.SendLine("/quit");
    EXPECT_EQ(NextConsoleLine(ann), "1#0#0#CONSOLE#Server shutting down#");
    EXPECT_EQ(NextConsoleLine(bob), "1#0#0#CONSOLE#Server shutting down#");
    const auto status = server.WaitExit(5000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);  // a normal stop, not a failure, for a service manager
    EXPECT_TRUE(server.WaitForStdout("Server going dooooown"));
    EXPECT_TRUE(server.WaitForStdout("server stopped: exit status 0"));
}

TEST_F(ConsoleSystemTest, AtTheEndOfInputTheConsoleStopsAndTheServerGoesOn) {
    TestClient& ann = Join("ann", 0);
    Command("/say before");
    EXPECT_EQ(NextConsoleLine(ann), "1#0#0#CONSOLE#before");
    server.CloseStdin();
    EXPECT_TRUE(server.WaitForStdout("console: standard input ended, console stopped"));
    // The last command is not repeated and no processor time is burnt.
    const long before = server.CpuTicks();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const long used = server.CpuTicks() - before;
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 2) << "ticks used in one second";
    EXPECT_FALSE(ann.WaitForPrefix(kConsolePrefix, 200).has_value());
    // Clients are still admitted and served.
    Join("bob", 1);
    EXPECT_TRUE(server.Running());
}

}  // namespace
