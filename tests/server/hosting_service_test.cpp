// Hosting settings of the real server: the config file and its refusals,
// the password, the player cap, the message of the day, and the ban list
// with its file and SIGHUP.

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "server/service_fixture.h"
#include "support/service_clients.h"

namespace {

class HostingTest : public ServiceTest {
protected:
    std::string File(const std::string& name) { return server.dir() + "/" + name; }
    std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Connects and sends a hello with this second field; the welcome, or
    // nullopt when the server closes the connection or stays silent.
    std::optional<std::string> JoinWith(TestClient& client, const std::string& password,
                                        const std::string& name) {
        if (!client.Connect()) return std::nullopt;
        if (!client.Send("1000#" + std::to_string(client.OpenUdp()) + "#" + password + "#" + name))
            return std::nullopt;
        return client.WaitForPrefix("1000#", 1000);
    }
};

TEST_F(HostingTest, AConfigFileWithAFaultRefusesStartUpNamingFileLineAndKey) {
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"# hosting\nserver_name = Den\ncolour = blue\n", "line 3 key colour: unknown key"},
        {"max_players = 9\n", "line 1 key max_players: bad value: needs a number 1..8"},
        {"motd = hi\n\nmotd = again\n", "line 3 key motd: given twice"},
        {"password\n", "line 1 key password: expected 'key = value'"},
        {"maps = arena,,duel\n", "line 1 key maps: bad value: needs map names"},
        {"password = s3cret#x\n", "line 1 key password: bad value: holds '#'"},
    };
    for (const auto& c : cases) {
        ServerProcess bad;
        bad.WriteFile("rts.conf", c.text);
        ASSERT_TRUE(bad.Launch({"--port", "0", "--config", bad.dir() + "/rts.conf", "arena"}));
        EXPECT_EQ(bad.WaitExit(10000), 1) << c.text;
        EXPECT_TRUE(bad.WaitForStderr("config: " + bad.dir() + "/rts.conf " + c.line, 0)) << bad.StderrText();
        EXPECT_EQ(bad.StderrText().find("s3cret"), std::string::npos);
    }
}

TEST_F(HostingTest, PasswordCapAndMessageOfTheDayComeFromTheConfigFile) {
    server.WriteFile("rts.conf",
                     "server_name = The Den\nmotd = be nice\npassword = s3cret\nmax_players = 1\n");
    Start({"--config", File("rts.conf")});
    TestClient stranger(server.port());
    EXPECT_FALSE(JoinWith(stranger, "x", "eve").has_value());
    EXPECT_TRUE(stranger.WaitClosed());
    EXPECT_TRUE(server.WaitForStdout("connection refused: address 127.0.0.1 cause bad_password"));
    TestClient ann(server.port());
    EXPECT_TRUE(JoinWith(ann, "s3cret", "ann").has_value());
    EXPECT_EQ(ann.WaitForPrefix("1#0#0#The Den#"), "1#0#0#The Den#be nice");
    TestClient bob(server.port());  // the cap: bob waits
    EXPECT_FALSE(JoinWith(bob, "s3cret", "bob").has_value());
    ann.Close();
    EXPECT_TRUE(bob.WaitForPrefix("1000#", 3000).has_value());
    EXPECT_EQ(server.StdoutText().find("s3cret"), std::string::npos);
    EXPECT_EQ(server.StderrText().find("s3cret"), std::string::npos);
}

TEST_F(HostingTest, BansKeepPlayersOutAreSavedAndReReadOnHangUp) {
    const std::string bans = File("bans.txt");
    server.WriteFile("bans.txt", "# kept out\nname mallory until never reason spam\n");
    const std::string path = File("control");
    Start({"--ban-file", bans, "--control", path});
    EXPECT_TRUE(Printed(server, "bans: 1 from " + bans));
    ControlClient control;
    ASSERT_TRUE(control.Connect(path));

    TestClient mallory(server.port());
    EXPECT_FALSE(JoinWith(mallory, "x", "mallory").has_value());
    EXPECT_TRUE(server.WaitForStdout("cause banned"));
    TestClient& griefer = Join("griefer", 0);
    EXPECT_EQ(control.Command("/ban griefer 30 lobby spam")
                  ->rfind("banned griefer for 30 minutes: lobby spam\n", 0),
              0u);
    EXPECT_TRUE(griefer.WaitClosed());
    TestClient back(server.port());
    EXPECT_FALSE(JoinWith(back, "x", "griefer").has_value());  // not back in 0.3 s
    EXPECT_NE(Read(bans).find("name griefer until "), std::string::npos) << Read(bans);
    const auto listed = control.Command("/bans");
    ASSERT_TRUE(listed.has_value());
    EXPECT_NE(listed->find("ban: name mallory until never reason spam\n"), std::string::npos) << *listed;
    EXPECT_NE(listed->find("ban: name griefer until 20"), std::string::npos) << *listed;
    EXPECT_EQ(control.Command("/unban mallory"), "unbanned mallory\n");
    EXPECT_EQ(control.Command("/unban mallory"), "no ban on mallory\n");

    // The file is the list: an edit is read at SIGHUP, a broken one is not.
    server.WriteFile("bans.txt", "address 127.0.0.1 until never\n");
    server.Signal(SIGHUP);
    EXPECT_TRUE(server.WaitForStdout("bans: 1 from " + bans));
    TestClient local(server.port());
    EXPECT_FALSE(JoinWith(local, "x", "anyone").has_value());
    server.WriteFile("bans.txt", "address 127.0.0.1 until soon\n");
    server.Signal(SIGHUP);
    EXPECT_TRUE(server.WaitForStderr("bans: " + bans + " line 1: bad time 'soon'"));
    EXPECT_EQ(control.Command("/bans"), "ban: address 127.0.0.1 until never\n");
}

TEST_F(HostingTest, ABanFileWithABadLineRefusesStartUp) {
    server.WriteFile("bans.txt", "name ok until never\nhost 1.2.3.4 until never\n");
    ASSERT_TRUE(server.Launch({"--port", "0", "--ban-file", File("bans.txt"), "arena"}));
    EXPECT_EQ(server.WaitExit(10000), 1);
    EXPECT_TRUE(
        server.WaitForStderr("bans: " + File("bans.txt") + " line 2: expected 'address' or 'name'", 0))
        << server.StderrText();
}

}  // namespace
