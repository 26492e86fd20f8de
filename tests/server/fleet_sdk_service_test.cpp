// The fleet client of the real server against a stand-in for the fleet's
// SDK sidecar (tests/server/sidecar_stand_in.py, which records every call):
// the lifecycle of a bot match, health pings that follow the loops, a
// sidecar that comes up late, no calls at all without the port variable,
// and a map chosen by the allocation.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "server/service_fixture.h"
#include "support/child_process.h"
#include "support/quick_units.h"
#include "support/service_clients.h"

namespace {

using Clock = std::chrono::system_clock;

long long UnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

struct SidecarCall {
    long long ms = 0;
    std::string method, path, body;
    std::string Name() const { return method + " " + path; }
};

class FleetSdk : public ServiceTest {
protected:
    void SetUp() override {
        server.WriteFile("cfg/units.dat", kQuickUnits);
        server.WriteFile("cfg/settings.cfg", "pathdistance: 50\n");
        sidecarPort = FreeLoopbackPort();
        ::setenv("AGONES_SDK_HTTP_PORT", std::to_string(sidecarPort).c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("AGONES_SDK_HTTP_PORT");
        ServiceTest::TearDown();
    }

    void StartSidecar(uint16_t port = 0) {
        const std::string script = std::string(RTS_SOURCE_DIR) + "/tests/server/sidecar_stand_in.py";
        ASSERT_TRUE(sidecar.Start(script,
                                  {"--port", std::to_string(port ? port : sidecarPort), "--log", callsPath(),
                                   "--changes", changesPath()},
                                  server.dir()));
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!PortListening(port ? port : sidecarPort)) {
            ASSERT_LT(Clock::now(), deadline) << "the stand-in sidecar did not listen";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // What the matchmaker does to the GameServer: {"state":..., "annotations":{...}}.
    void ChangeGameServer(const std::string& json) { std::ofstream(changesPath()) << json; }

    std::vector<SidecarCall> Calls() const {
        std::vector<SidecarCall> calls;
        std::ifstream in(callsPath());
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            SidecarCall c;
            words >> c.ms >> c.method >> c.path;
            std::getline(words, c.body);
            if (!c.body.empty() && c.body[0] == ' ') c.body.erase(0, 1);
            calls.push_back(c);
        }
        return calls;
    }

    // Index of the first call at or after `from` with that name (and body
    // text), or -1.
    static int Find(const std::vector<SidecarCall>& calls, const std::string& name,
                    const std::string& body = "", int from = 0) {
        for (int i = from; i < static_cast<int>(calls.size()); ++i)
            if (calls[i].Name() == name && calls[i].body.find(body) != std::string::npos) return i;
        return -1;
    }

    static std::string Describe(const std::vector<SidecarCall>& calls) {
        std::string out;
        for (const SidecarCall& c : calls) out += std::to_string(c.ms) + " " + c.Name() + " " + c.body + "\n";
        return out;
    }

    // The port of the line "admin: listening on http://127.0.0.1:PORT/".
    uint16_t AdminPort() {
        std::string line;
        if (!Printed(server, "admin: listening on http://127.0.0.1:", &line)) return 0;
        return static_cast<uint16_t>(std::atoi(line.c_str() + line.rfind(':') + 1));
    }

    std::string callsPath() const { return server.dir() + "/sidecar-calls.log"; }
    std::string changesPath() const { return server.dir() + "/sidecar-changes.json"; }

    uint16_t sidecarPort = 0;
    ChildProcess sidecar;
};

struct LifecycleCase {
    const char* name;
    std::vector<std::string> options;
    const char* afterMatchCall;  // the call that ends the lifecycle
    const char* afterMatchLine;
};
void PrintTo(const LifecycleCase& c, std::ostream* os) { *os << c.name; }

class FleetLifecycle : public FleetSdk, public ::testing::WithParamInterface<LifecycleCase> {};

TEST_P(FleetLifecycle, ReadyHealthLabelsAllocateAtTheCountdownAndTheCallAfterABotMatch) {
    const LifecycleCase& c = GetParam();
    StartSidecar();
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--admin", "0"});
    Start(options, "duel");
    ASSERT_TRUE(server.WaitForStdout("fleet: POST /ready ok", 5000)) << server.StderrText();

    ChildProcess bots;
    ASSERT_TRUE(bots.Start(BuiltProgram("rts-bot"),
                           {"--count", "2", "--seed", "5", "--port", std::to_string(server.port()), "--units",
                            "cfg/units.dat", "--maps", "maps", "--max-seconds", "100"},
                           server.dir()));
    EXPECT_EQ(bots.Finish(120000), 0) << bots.output();
    ASSERT_TRUE(server.WaitForStdout("match ended: ", 5000));
    ASSERT_TRUE(server.WaitForStdout(c.afterMatchLine, 5000)) << server.StderrText();

    const auto calls = Calls();
    const std::string all = Describe(calls);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].Name(), "POST /ready") << all;
    const int health = Find(calls, "POST /health");
    ASSERT_GT(health, 0) << all;
    EXPECT_LE(calls[health].ms - calls[0].ms, 2000) << all;
    const int lobby = Find(calls, "PUT /metadata/label", R"({"key":"phase","value":"lobby"})");
    const int map = Find(calls, "PUT /metadata/label", R"({"key":"map","value":"duel"})");
    EXPECT_GT(lobby, health) << all;
    EXPECT_GT(map, health) << all;
    EXPECT_GE(Find(calls, "PUT /metadata/annotation", R"({"key":"players","value":"2"})"), 0) << all;
    const int countdown = Find(calls, "PUT /metadata/label", R"({"key":"phase","value":"countdown"})");
    const int allocate = Find(calls, "POST /allocate");
    const int match = Find(calls, "PUT /metadata/label", R"({"key":"phase","value":"match"})");
    ASSERT_GT(countdown, lobby) << all;
    EXPECT_GT(allocate, countdown) << all;
    EXPECT_GT(match, allocate) << all;
    EXPECT_LE(calls[allocate].ms - calls[countdown].ms, 1000) << all;
    const int after = Find(calls, c.afterMatchCall, "", match);
    EXPECT_GT(after, match) << all;
    EXPECT_EQ(Find(calls, "POST /allocate", "", allocate + 1), -1) << all;
    if (std::string(c.afterMatchCall) == "POST /ready") {
        EXPECT_EQ(Find(calls, "POST /shutdown"), -1) << all;
    }

    // Pings every 2 s for as long as the server ran; no player's name in
    // any metadata.
    long long previous = calls[health].ms;
    for (int i = health + 1; i < after; ++i)
        if (calls[i].Name() == "POST /health") {
            EXPECT_LE(calls[i].ms - previous, 2500) << all;
            previous = calls[i].ms;
        }
    for (const SidecarCall& call : calls) EXPECT_EQ(call.body.find("bot"), std::string::npos) << call.body;

    const std::string metrics = HttpGet(AdminPort(), "/metrics").body;
    EXPECT_NE(metrics.find("rts_fleet_sdk_calls_total{call=\"allocate\",result=\"ok\"} 1\n"),
              std::string::npos)
        << metrics;
    EXPECT_NE(metrics.find("rts_fleet_sdk_calls_total{call=\"ready\",result=\"failed\"} 0\n"),
              std::string::npos)
        << metrics;
}

INSTANTIATE_TEST_SUITE_P(
    AfterMatch, FleetLifecycle,
    ::testing::Values(LifecycleCase{"Shutdown", {}, "POST /shutdown", "fleet: POST /shutdown ok"},
                      LifecycleCase{
                          "ReadyAgain", {"--after-match", "ready"}, "POST /ready", "fleet: POST /ready ok"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FleetSdk, HealthPingsStopWhileALoopIsHeldAndResumeAfter) {
    StartSidecar();
    const std::string hold = server.dir() + "/hold";
    ::setenv("RTS_HOLD_LOOP", ("simulation:" + hold).c_str(), 1);
    Start();
    ::unsetenv("RTS_HOLD_LOOP");
    ASSERT_TRUE(server.WaitForStdout("fleet: POST /health ok", 5000)) << server.StderrText();
    std::ofstream(hold).put('x');
    const long long held = UnixMs();
    ASSERT_TRUE(
        server.WaitForStdout("fleet: health pings paused: simulation loop has not turned for ", 8000));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // a ping would be due by now
    std::remove(hold.c_str());
    const long long released = UnixMs();
    ASSERT_TRUE(server.WaitForStdout("fleet: health pings resumed", 5000));
    ASSERT_TRUE(server.WaitForStdout("fleet: POST /health ok", 3000));

    const auto calls = Calls();
    int before = 0, during = 0, after = 0;
    for (const SidecarCall& c : calls) {
        if (c.Name() != "POST /health") continue;
        if (c.ms <= held) ++before;
        // The simulation loop's bound is 3 s: within it pings go on.
        else if (c.ms > held + 3500 && c.ms < released)
            ++during;
        else if (c.ms >= released)
            ++after;
    }
    EXPECT_GE(before, 1) << Describe(calls);
    EXPECT_EQ(during, 0) << Describe(calls);
    EXPECT_GE(after, 1) << Describe(calls);
}

TEST_F(FleetSdk, ASidecarThatStartsFiveSecondsLateStillGetsReady) {
    Start({"--admin", "0"});
    ASSERT_TRUE(server.WaitForStderr("fleet: POST /ready failed: Connection refused", 3000))
        << server.StderrText();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    StartSidecar();
    ASSERT_TRUE(server.WaitForStdout("fleet: POST /ready ok", 3000)) << server.StderrText();
    ASSERT_TRUE(server.WaitForStdout("fleet: POST /health ok", 3000));
    const auto calls = Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].Name(), "POST /ready");
    // Every failed try is logged and counted.
    const auto tries = server.StderrText();
    size_t logged = 0;
    for (size_t at = tries.find("fleet: POST /ready failed: "); at != std::string::npos;
         at = tries.find("fleet: POST /ready failed: ", at + 1))
        ++logged;
    EXPECT_GE(logged, 5u) << tries;  // 0.25, 0.5, then 1 s apart over 5 s
    const std::string metrics = HttpGet(AdminPort(), "/metrics").body;
    EXPECT_NE(metrics.find("rts_fleet_sdk_calls_total{call=\"ready\",result=\"failed\"} " +
                           std::to_string(logged) + "\n"),
              std::string::npos)
        << metrics;
    // Nobody waited for the sidecar: clients were served all along.
    TestClient ann(server.port());
    EXPECT_EQ(ann.Join("ann"), 0);
}

bool CanListenOn(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

TEST_F(FleetSdk, WithoutThePortVariableNothingIsCalled) {
    ::unsetenv("AGONES_SDK_HTTP_PORT");
    // The stand-in listens where an --agones server would look by default.
    const bool onDefaultPort = CanListenOn(9358);
    if (onDefaultPort) StartSidecar(9358);
    Start();
    TestClient ann(server.port()), bob(server.port());
    ASSERT_EQ(ann.Join("ann"), 0);
    ASSERT_EQ(bob.Join("bob"), 1);
    ASSERT_TRUE(ann.Send("1#0#0#/ready"));
    ASSERT_TRUE(bob.Send("1#1#1#/ready"));
    ASSERT_TRUE(ann.WaitForPrefix("12345#").has_value());
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past a ping and the countdown's calls
    EXPECT_TRUE(Calls().empty()) << Describe(Calls());
    for (const std::string& text : {server.StdoutText(), server.StderrText()})
        EXPECT_EQ(text.find("fleet:"), std::string::npos) << text;
}

TEST_F(FleetSdk, AMapChosenByTheAllocationIsLoadedAndOtherNamesAreRefused) {
    StartSidecar();
    Start();
    ASSERT_TRUE(server.WaitForStdout("fleet: GET /watch/gameserver ok", 5000)) << server.StderrText();
    ChangeGameServer(R"({"state":"Allocated","annotations":{"rts-map":"duel"}})");
    ASSERT_TRUE(server.WaitForStdout("fleet: map duel from annotation rts-map loaded", 5000))
        << server.StdoutText() << server.StderrText();
    TestClient ann(server.port());
    ASSERT_EQ(ann.Join("ann"), 0);
    EXPECT_NE(ann.welcome().find("#duel#"), std::string::npos) << ann.welcome();

    struct Refusal {
        const char* annotation;
        const char* line;
    };
    const Refusal refusals[] = {
        {"nowhere", "fleet: map nowhere from annotation rts-map refused; map stays duel"},
        {"../cfg/settings",
         "fleet: map '../cfg/settings' from annotation rts-map refused: not a map name; map stays duel"},
        {"arena\\n/quit",
         "fleet: map 'arena?/quit' from annotation rts-map refused: not a map name; map stays duel"},
    };
    for (const Refusal& r : refusals) {
        ChangeGameServer(std::string(R"({"annotations":{"rts-map":")") + r.annotation + "\"}}");
        EXPECT_TRUE(server.WaitForStderr(r.line, 5000)) << r.annotation << "\n" << server.StderrText();
    }
    EXPECT_NE(server.StderrText().find("LoadMap: cannot open maps/nowhere.dat"), std::string::npos);

    // Allocated already: the countdown asks for nothing.
    TestClient bob(server.port());
    ASSERT_EQ(bob.Join("bob"), 1);
    ASSERT_TRUE(ann.WaitAdmitted());
    ASSERT_TRUE(ann.Send("1#0#0#/ready"));
    ASSERT_TRUE(bob.Send("1#1#1#/ready"));
    ASSERT_TRUE(ann.WaitForPrefix("12345#").has_value());
    EXPECT_TRUE(server.WaitForStdout("fleet: POST /allocate skipped: GameServer already Allocated", 3000));
    const auto calls = Calls();
    EXPECT_EQ(Find(calls, "POST /allocate"), -1) << Describe(calls);
    EXPECT_GE(Find(calls, "PUT /metadata/label", R"({"key":"map","value":"duel"})"), 0) << Describe(calls);
    EXPECT_TRUE(server.Running());
}

}  // namespace
