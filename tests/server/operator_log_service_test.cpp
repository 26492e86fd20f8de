// The operator's log lines of the real server across a whole match, and
// the state messages to a service manager.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "server/service_fixture.h"

namespace {

// Units that kill each other within the first ticks of a match.
const char* kDeadlyUnits =
    "units 1\n"
    "brute speed 1.0 size 1.0 interval 100 hp 10 damage 100 range 6 cooldown 100 sight 8 harvester 0 cost "
    "1\n";

TEST_F(ServiceTest, LogsConnectionsTheMatchItsDefeatsAndItsEnd) {
    server.WriteFile("cfg/units.dat", kDeadlyUnits);
    server.WriteMap("pit", OpenMap(8, 3, {{1, 1}, {4, 1}}));
    Start({"--maps", "pit,arena"}, "pit");
    TestClient& ann = Join("ann", 0);
    TestClient& bob = Join("bob", 1);
    // The welcome may reach a client before the server's line reaches the test.
    EXPECT_TRUE(server.WaitForStdout("client connected: slot 0 address 127.0.0.1:"));
    EXPECT_TRUE(server.WaitForStdout("client connected: slot 1 address 127.0.0.1:"));
    StartMatch(ann, bob);
    EXPECT_TRUE(server.WaitForStdout("player ready: slot 0 name ann"));
    EXPECT_TRUE(server.WaitForStdout("player ready: slot 1 name bob"));
    EXPECT_TRUE(server.WaitForStdout("match started: map pit players 2: slot 0 ann, slot 1 bob"));
    // Both units die at once or one outlives the other: either way at
    // least one defeat, then the end of the match.
    EXPECT_TRUE(server.WaitForStdout("player defeated: slot ", 10000));
    std::string end;
    ASSERT_TRUE(server.WaitForStdout("match ended: ", 10000, &end));
    EXPECT_TRUE(end.find("match ended: winner slot ") == 0 ||
                end.find("match ended: no winner duration ") == 0)
        << end;
    EXPECT_NE(end.find(" s"), std::string::npos) << end;
    // The rotation goes on to the next map, and every client is told.
    EXPECT_TRUE(server.WaitForStdout("map rotation: next map arena"));
    EXPECT_TRUE(ann.WaitForPrefix("1000#0#").has_value());
    bob.Close();
    std::string gone;
    ASSERT_TRUE(server.WaitForStdout("client disconnected: slot 1 address 127.0.0.1:", 5000, &gone));
    EXPECT_NE(gone.find(" name bob cause closed"), std::string::npos) << gone;
}

// Turned-away connections, a match cut off by a stop: each leaves a line,
// and a flood of refusals leaves at most one a second.
TEST_F(ServiceTest, LogsRefusedConnectionsAndAMatchStoppedMidway) {
    Start();
    for (int i = 0; i < 20; ++i) {
        TestClient stranger(server.port());
        ASSERT_TRUE(stranger.Connect());
        ASSERT_TRUE(stranger.Send("1#0#0#hi"));
        EXPECT_TRUE(stranger.WaitClosed());
    }
    EXPECT_TRUE(server.WaitForStdout("connection refused: address 127.0.0.1 cause not_hello (0 more since"));
    int lines = 0;
    for (const std::string& line : server.StdoutLines()) lines += line.rfind("connection refused: ", 0) == 0;
    EXPECT_LE(lines, 3);

    TestClient& ann = Join("ann", 0);
    TestClient& bob = Join("bob", 1);
    StartMatch(ann, bob);
    server.SendLine("/reset");
    EXPECT_TRUE(server.WaitForStdout("match aborted: map arena duration ", 5000));
    StartMatch(ann, bob);
    server.Signal(SIGTERM);
    std::string aborted;
    EXPECT_TRUE(server.WaitForStdout("match aborted: map arena duration ", 5000, &aborted));
    EXPECT_NE(aborted.find(" s cause stop"), std::string::npos) << aborted;
    EXPECT_EQ(server.WaitExit(10000), 0);
}

// A datagram socket that stands in for the service manager.
class ServiceManager {
public:
    explicit ServiceManager(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~ServiceManager() { ::close(fd_); }
    bool bound() const { return bound_; }
    // Reads messages until one equals `state`.
    bool WaitFor(const std::string& state, int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            pollfd waiting{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&waiting, 1, static_cast<int>(left)) <= 0) return false;
            char message[256];
            const ssize_t n = ::recv(fd_, message, sizeof message, 0);
            if (n > 0 && std::string(message, static_cast<size_t>(n)) == state) return true;
        }
    }

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
};

TEST_F(ServiceTest, TellsTheServiceManagerReadyWatchdogAndStopping) {
    ServiceManager manager(server.dir() + "/notify");
    ASSERT_TRUE(manager.bound());
    ::setenv("NOTIFY_SOCKET", (server.dir() + "/notify").c_str(), 1);
    ::setenv("WATCHDOG_USEC", "200000", 1);
    Start();
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    EXPECT_TRUE(manager.WaitFor("READY=1"));
    EXPECT_TRUE(manager.WaitFor("WATCHDOG=1"));
    EXPECT_TRUE(manager.WaitFor("WATCHDOG=1"));
    server.Signal(SIGTERM);
    EXPECT_TRUE(manager.WaitFor("STOPPING=1"));
    EXPECT_EQ(server.WaitExit(10000), 0);
}

}  // namespace
