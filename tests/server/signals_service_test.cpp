// Signals sent to the real server: a stop signal in every phase of the
// match ends it in order, a second one at once; SIGHUP leaves it serving.

#include <signal.h>

#include <fstream>
#include <ostream>

#include "server/service_fixture.h"

namespace {

enum Phase { LOBBY, COUNTDOWN, MATCH };

struct StopCase {
    const char* name;
    int signal;
    const char* signalName;
    Phase phase;
};

// A case prints as its name, not as the bytes of its record.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopSignal : public ServiceTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopSignal, TellsEveryClientLogsAndEndsWithStatusZero) {
    const StopCase& c = GetParam();
    Start();
    TestClient& ann = Join("ann", 0);
    TestClient& bob = Join("bob", 1);
    if (c.phase == COUNTDOWN) StartCountdown(ann, bob);
    if (c.phase == MATCH) StartMatch(ann, bob);
    server.Signal(c.signal);
    for (TestClient* client : {&ann, &bob})
        EXPECT_TRUE(client->WaitForPrefix("1#0#0#CONSOLE#Server shutting down#", 5000).has_value());
    const auto status = server.WaitExit(10000);
    ASSERT_TRUE(status.has_value()) << "server did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(server.WaitForStdout(std::string("signal received: ") + c.signalName + ", stopping", 0));
    EXPECT_TRUE(server.WaitForStdout("Server going dooooown", 0));
    // The last line is out: the streams were flushed before the end.
    EXPECT_TRUE(server.WaitForStdout("server stopped: exit status 0", 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, StopSignal,
                         ::testing::Values(StopCase{"TermInLobby", SIGTERM, "SIGTERM", LOBBY},
                                           StopCase{"IntInLobby", SIGINT, "SIGINT", LOBBY},
                                           StopCase{"TermInCountdown", SIGTERM, "SIGTERM", COUNTDOWN},
                                           StopCase{"IntInCountdown", SIGINT, "SIGINT", COUNTDOWN},
                                           StopCase{"TermInMatch", SIGTERM, "SIGTERM", MATCH},
                                           StopCase{"IntInMatch", SIGINT, "SIGINT", MATCH}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceTest, HangupIsLoggedAndTheServerGoesOnServing) {
    Start();
    TestClient& ann = Join("ann", 0);
    server.Signal(SIGHUP);
    EXPECT_TRUE(server.WaitForStdout("signal received: SIGHUP, ignored"));
    TestClient& bob = Join("bob", 1);
    ASSERT_TRUE(ann.Send("1#0#0#still here"));
    EXPECT_EQ(bob.WaitForPrefix("1#0#0#ann#"), "1#0#0#ann#still here");
    EXPECT_TRUE(server.Running());
}

TEST_F(ServiceTest, ASecondStopSignalEndsAStopThatCannotFinish) {
    // The main loop is held, so the orderly stop never completes.
    const std::string hold = server.dir() + "/hold";
    std::ofstream(hold).put('x');
    ::setenv("RTS_HOLD_LOOP", ("main:" + hold).c_str(), 1);
    Start();
    ::unsetenv("RTS_HOLD_LOOP");
    server.Signal(SIGTERM);
    ASSERT_TRUE(server.WaitForStdout("signal received: SIGTERM, stopping"));
    EXPECT_TRUE(server.WaitForStdout("Server going dooooown"));
    EXPECT_FALSE(server.WaitExit(300).has_value());
    server.Signal(SIGINT);
    const auto status = server.WaitExit(5000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    EXPECT_TRUE(server.WaitForStdout("signal received: SIGINT again, exiting at once", 0));
}

// The ignored signals of the process, from its /proc status.
unsigned long long IgnoredSignals(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("SigIgn:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

TEST_F(ServiceTest, ASendToAClosedConnectionCannotEndTheServer) {
    // Socket sends pass MSG_NOSIGNAL; the ignored SIGPIPE also keeps a log
    // reader (a pipe) that goes away from ending the process.
    Start();
    EXPECT_TRUE(IgnoredSignals(server.pid()) & (1ull << (SIGPIPE - 1)));
}

}  // namespace
