// The control socket of the real server: console commands from local
// connections, their answers, its permissions and its removal.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "server/service_fixture.h"
#include "support/service_clients.h"

namespace {

class ControlTest : public ServiceTest {
protected:
    void StartWithControl() {
        path = server.dir() + "/control";
        Start({"--control", path});
        ASSERT_TRUE(Printed(server, "control: listening on " + path));
    }
    std::string path;
};

TEST_F(ControlTest, AnswersEachCommandWithWhatItPrintsAndKeepsStatePerConnection) {
    StartWithControl();
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    TestClient& ann = Join("ann", 0);
    TestClient& bob = Join("bob", 1);
    ControlClient first, second;
    ASSERT_TRUE(first.Connect(path));
    ASSERT_TRUE(second.Connect(path));

    const auto status = first.Command("/status");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->rfind("status: phase lobby map arena players 2 units 0 uptime ", 0), 0u) << *status;
    EXPECT_NE(status->find("player: slot 0 name ann address 127.0.0.1 ready no units 0 balance 9999\n"),
              std::string::npos)
        << *status;
    EXPECT_NE(status->find("player: slot 1 name bob address 127.0.0.1 ready no units 0 balance 9999\n"),
              std::string::npos)
        << *status;

    // A command that prints nothing answers with the empty line alone; a
    // line with a trailing CR (a terminal tool) runs the same.
    EXPECT_EQ(second.Command("/say from the control socket\r"), "");
    EXPECT_EQ(ann.WaitForPrefix("1#0#0#CONSOLE#"), "1#0#0#CONSOLE#from the control socket");
    const auto kicked = first.Command("/kick 1");
    ASSERT_TRUE(kicked.has_value());
    EXPECT_EQ(
        kicked->rfind("Client bob dropped clients:1\nclient disconnected: slot 1 address 127.0.0.1:", 0), 0u)
        << *kicked;
    EXPECT_NE(kicked->find(" name bob cause kicked\n"), std::string::npos) << *kicked;
    EXPECT_TRUE(bob.WaitClosed());
    // An empty line repeats the connection's own previous command.
    EXPECT_EQ(second.Command(""), "");
    EXPECT_EQ(ann.WaitForPrefix("1#0#0#CONSOLE#"), "1#0#0#CONSOLE#from the control socket");
    EXPECT_EQ(first.Command(""), "no client in slot 1\n");  // /kick 1 again: the slot is free now
    EXPECT_EQ(first.Command("/nonsense"), "unknown command: /nonsense\n");
    EXPECT_TRUE(server.WaitForStdout("control: /kick 1"));  // the log says where it came from
}

TEST_F(ControlTest, QuitStopsTheServerInOrderAndRemovesTheSocket) {
    StartWithControl();
    TestClient& ann = Join("ann", 0);
    ControlClient control;
    ASSERT_TRUE(control.Connect(path));
    EXPECT_EQ(control.Command("/quit"), "Server going dooooown\n");
    EXPECT_TRUE(ann.WaitForPrefix("1#0#0#CONSOLE#Server shutting down#").has_value());
    EXPECT_EQ(server.WaitExit(10000), 0);
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "socket left behind";
}

TEST_F(ControlTest, ASocketLeftBehindIsReplacedAndAnythingElseIsRefused) {
    path = server.dir() + "/control";
    {  // a socket file whose server is gone
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    Start({"--control", path});
    ControlClient control;
    ASSERT_TRUE(control.Connect(path));
    EXPECT_EQ(control.Command("/say x"), "");

    // A second server may neither take the live socket nor replace a file.
    ServerProcess second;
    ASSERT_TRUE(second.Launch({"--port", "0", "--control", path, "arena"}));
    EXPECT_EQ(second.WaitExit(10000), 1);
    EXPECT_TRUE(second.WaitForStderr("control: is in use by a running server: " + path, 0))
        << second.StderrText();
    const std::string file = server.dir() + "/notasocket";
    std::ofstream(file) << "keep me";
    ServerProcess third;
    ASSERT_TRUE(third.Launch({"--port", "0", "--control", file, "arena"}));
    EXPECT_EQ(third.WaitExit(10000), 1);
    EXPECT_TRUE(third.WaitForStderr("control: will not replace " + file, 0)) << third.StderrText();
    std::ifstream kept(file);
    std::string contents;
    std::getline(kept, contents);
    EXPECT_EQ(contents, "keep me");
}

TEST_F(ControlTest, TheSocketIsRemovedAtAStopSignal) {
    StartWithControl();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitExit(10000), 0);
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "socket left behind";
}

}  // namespace
