// The admin endpoint of the real server: health that follows its loops,
// the status as JSON, and metrics checked by Prometheus' own tools.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "server/admin_http.h"
#include "server/service_fixture.h"
#include "support/service_clients.h"

namespace {

using Clock = std::chrono::steady_clock;

// Asks for execute permission, so a file that is there but cannot be run counts as missing.
bool Exists(const char* path) { return ::access(path, X_OK) == 0; }

class AdminTest : public ServiceTest {
protected:
    void StartWithAdmin(std::vector<std::string> extra = {}) {
        // Port 0 lets the system choose, so test runs do not collide. The number it chose is known
        // only from the line the server prints.
        extra.insert(extra.end(), {"--admin", "127.0.0.1:0"});
        Start(extra);
        std::string line;
        ASSERT_TRUE(Printed(server, "admin: listening on http://127.0.0.1:", &line));
        // The port is whatever follows the last colon, as the address has a colon of its own after
        // http.
        adminPort = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
        ASSERT_NE(adminPort, 0);
    }

    // Asks until the answer has the status, or the time is up.
    HttpResponse WaitForStatus(const std::string& path, int status, int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        HttpResponse response;
        // Asks at least once, whatever the time allowed. When time runs out the last answer is
        // returned, so the caller's check can show what came instead.
        do {
            response = HttpGet(adminPort, path);
            if (response.status == status) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } while (Clock::now() < deadline);
        return response;
    }

    uint16_t adminPort = 0;
};

TEST_F(AdminTest, HealthTurnsUnavailableWhileALoopIsHeldAndBackWhenItTurnsAgain) {
    // The server inherits the variable when it is launched, so it is set before the start and
    // removed straight after, to keep it from later children. The file does not exist yet, so the
    // loop runs freely and health is ok at first.
    const std::string hold = server.dir() + "/hold";
    ::setenv("RTS_HOLD_LOOP", ("simulation:" + hold).c_str(), 1);
    StartWithAdmin();
    ::unsetenv("RTS_HOLD_LOOP");
    EXPECT_EQ(HttpGet(adminPort, "/healthz").body, "ok\n");
    // Creating the file holds the simulation loop. Health follows only after the loop has been
    // still for a while, which is why the answer is polled.
    std::ofstream(hold).put('x');
    const HttpResponse stuck = WaitForStatus("/healthz", 503, 15000);
    EXPECT_EQ(stuck.status, 503);
    EXPECT_EQ(stuck.body.rfind("stuck: simulation loop has not turned for ", 0), 0u) << stuck.body;
    // Removing the file lets the loop turn again; health must recover without a restart.
    std::remove(hold.c_str());
    EXPECT_EQ(WaitForStatus("/healthz", 200, 15000).status, 200);
}

TEST_F(AdminTest, StatusIsJsonOfThePlayersAndOtherPathsAreRefused) {
    StartWithAdmin();
    Join("ann", 0);
    Join("b\"o\\b", 1);
    const HttpResponse status = HttpGet(adminPort, "/status");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.body.rfind("{\"phase\":\"lobby\",\"map\":\"arena\",\"players\":["
                                "{\"slot\":0,\"name\":\"ann\",\"address\":\"127.0.0.1\",\"ready\":false,"
                                "\"units\":0,\"balance\":9999},"
                                "{\"slot\":1,\"name\":\"b\\\"o\\\\b\",",
                                0),
              0u)
        << status.body;
    EXPECT_NE(status.body.find("\"version\":\"0.1.0\"}"), std::string::npos) << status.body;
    const HttpResponse page = HttpGet(adminPort, "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(HttpGet(adminPort, "/metrics/x").status, 404);
    EXPECT_EQ(HttpGet(adminPort, "/records").status, 404);  // records are off without --records
    EXPECT_EQ(HttpGet(adminPort, "/metrics?x=1").status, 200);
}

int ConnectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);  // completes in the background
    return fd;
}

// True when the peer closes the connection before the time is up.
bool ClosedWithin(int fd, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 50) > 0) {
            char byte;
            const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
        }
    }
    return false;
}

// Reads the whole answer of one request sent in two parts, `pauseMs` apart.
std::string SendInTwoParts(uint16_t port, const std::string& first, const std::string& second, int pauseMs) {
    const int fd = ConnectTo(port);
    pollfd writable{fd, POLLOUT, 0};
    ::poll(&writable, 1, 1000);
    ::send(fd, first.data(), first.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    ::send(fd, second.data(), second.size(), MSG_NOSIGNAL);
    std::string answer;
    char chunk[1024];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 3000) <= 0) break;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        answer.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer;
}

// An action whose body arrives after its head is carried out once the body
// is in, as the console would; the token stays out of the log.
TEST_F(AdminTest, AnActionWithTheTokenKicksAndTheTokenIsNeverLogged) {
    const std::string tokenFile = server.dir() + "/token";
    std::ofstream(tokenFile) << "tok-3f9a1c\n";
    StartWithAdmin({"--admin-token-file", tokenFile});
    TestClient& ann = Join("ann", 0);
    const std::string head =
        "POST /action/kick HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer tok-3f9a1c\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 6\r\n\r\n";
    const std::string answer = SendInTwoParts(adminPort, head, "slot=0", 300);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("Client ann dropped clients:0"), std::string::npos) << answer;
    EXPECT_TRUE(ann.WaitClosed());
    EXPECT_TRUE(Printed(server, "admin: /kick 0"));
    for (const std::string& l : server.StdoutLines()) EXPECT_EQ(l.find("tok-3f9a1c"), std::string::npos) << l;
    EXPECT_EQ(server.StderrText().find("tok-3f9a1c"), std::string::npos);
}

TEST_F(AdminTest, AnUnreadableTokenFileRefusesStartUp) {
    ServerProcess refused;
    ASSERT_TRUE(refused.Launch({"--port", "0", "--admin", "127.0.0.1:0", "--admin-token-file",
                                refused.dir() + "/missing", "arena"}));
    EXPECT_EQ(refused.WaitExit(10000), 1);
    EXPECT_NE(refused.StderrText().find("admin: cannot read the token file "), std::string::npos)
        << refused.StderrText();
}

// Idle connections, one that trickles its request and one that never reads
// cost the endpoint a descriptor each for at most the request deadline;
// health stays answered meanwhile.
TEST_F(AdminTest, NoClientHoldsTheEndpoint) {
    StartWithAdmin();
    const int trickler = ConnectTo(adminPort);
    std::thread trickle([&] {
        for (char byte : std::string("GET /healthz HTTP/1.1\r\n")) {
            if (::send(trickler, &byte, 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    EXPECT_EQ(HttpGet(adminPort, "/healthz", 1000).status, 200);
    EXPECT_TRUE(ClosedWithin(trickler, static_cast<int>(REQUEST_DEADLINE_MS) + 2000));
    trickle.join();
    ::close(trickler);

    std::vector<int> idle;
    for (int i = 0; i < 1000; ++i) idle.push_back(ConnectTo(adminPort));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(HttpGet(adminPort, "/healthz", 3000).status, 200) << i;
    for (int fd : idle) ::close(fd);
    // The endpoint held at most its capacity of descriptors at any time.
    int open = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        char link[64], target[256];
        std::snprintf(link, sizeof link, "/proc/%d/fd/%d", server.pid(), fd);
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        if (n > 0) ++open;
    }
    EXPECT_LT(open, 120);
}

// Runs a command and returns its exit status and output.
int RunCommand(const std::string& command, std::string* output) {
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output->append(chunk, n);
    const int status = ::pclose(pipe);
    // A command ended by a signal has no exit status and gives -1, the same as a pipe that could
    // not be opened, so neither passes for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(AdminTest, MetricsPassPromtoolAndCountWhatHappened) {
    if (!Exists("/usr/bin/promtool")) GTEST_SKIP() << "promtool not installed (Debian package prometheus)";
    StartWithAdmin();
    Join("ann", 0);
    Join("bob", 1);
    TestClient stranger(server.port());  // turned away: its first text is no hello
    ASSERT_TRUE(stranger.Connect());
    ASSERT_TRUE(stranger.Send("1#0#0#hi"));
    EXPECT_TRUE(stranger.WaitClosed());
    server.SendLine("/kick 1");
    ASSERT_TRUE(server.WaitForStdout("Client bob dropped clients:1"));

    // The drop is counted just after its line is printed: ask until it shows.
    HttpResponse metrics = HttpGet(adminPort, "/metrics");
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (metrics.body.find("rts_clients_dropped_total{cause=\"kicked\"} 1\n") == std::string::npos &&
           Clock::now() < until)
        metrics = HttpGet(adminPort, "/metrics");
    ASSERT_EQ(metrics.status, 200);
    const std::string file = server.dir() + "/metrics.txt";
    std::ofstream(file) << metrics.body;
    std::string output;
    EXPECT_EQ(RunCommand("promtool check metrics < " + file, &output), 0) << output << metrics.body;
    for (const char* line :
         {"rts_players_connected 1\n", "rts_game_phase{phase=\"lobby\"} 1\n",
          "rts_clients_dropped_total{cause=\"kicked\"} 1\n",
          "rts_connections_refused_total{cause=\"not_hello\"} 1\n",
          "rts_connections_refused_total{cause=\"silent\"} 0\n", "rts_matches_total{result=\"won\"} 0\n",
          "rts_build_info{version=\"0.1.0\"} 1\n", "rts_outbound_queue_texts{slot=\"0\"} ",
          "rts_loop_age_seconds{loop=\"path\"} ", "rts_tick_duration_seconds_bucket{le=\"1e-05\"} ",
          "rts_match_duration_seconds 0.000000\n", "\nprocess_cpu_seconds_total ",
          "\nprocess_resident_memory_bytes ", "\nprocess_open_fds ", "\nprocess_start_time_seconds 1"})
        EXPECT_NE(metrics.body.find(line), std::string::npos) << line << metrics.body;
    // Two welcomes went out by TCP and two probes by UDP.
    EXPECT_EQ(metrics.body.find("rts_texts_sent_total{channel=\"tcp\"} 0\n"), std::string::npos)
        << metrics.body;
    EXPECT_NE(metrics.body.find("rts_texts_sent_total{channel=\"udp\"} 2\n"), std::string::npos)
        << metrics.body;
    // Two hellos, the stranger's text and the user-list requests came in.
    EXPECT_EQ(metrics.body.find("rts_texts_received_total{channel=\"tcp\"} 0\n"), std::string::npos)
        << metrics.body;
    EXPECT_EQ(metrics.body.find("rts_bytes_received_total{channel=\"tcp\"} 0\n"), std::string::npos)
        << metrics.body;
}

TEST_F(AdminTest, ARealPrometheusScrapesTheServerAndAnswersAQuery) {
    if (!Exists("/usr/bin/prometheus"))
        GTEST_SKIP() << "prometheus not installed (Debian package prometheus)";
    StartWithAdmin();
    Join("ann", 0);
    Join("bob", 1);
    const uint16_t prometheusPort = FreeLoopbackPort();
    const std::string config = server.dir() + "/prometheus.yml";
    std::ofstream(config) << "global:\n  scrape_interval: 1s\n"
                             "scrape_configs:\n  - job_name: rts\n    static_configs:\n"
                             "      - targets: ['127.0.0.1:"
                          << adminPort << "']\n";
    const std::string log = server.dir() + "/prometheus.log";
    const std::string args[] = {"--config.file=" + config, "--storage.tsdb.path=" + server.dir() + "/tsdb",
                                "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)};
    const pid_t prometheus = ::fork();
    if (prometheus == 0) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execl("/usr/bin/prometheus", "prometheus", args[0].c_str(), args[1].c_str(), args[2].c_str(),
                nullptr);
        ::_exit(127);
    }
    ASSERT_GT(prometheus, 0);

    const auto deadline = Clock::now() + std::chrono::seconds(30);
    std::string answer;
    while (Clock::now() < deadline) {
        answer = HttpGet(prometheusPort, "/api/v1/query?query=rts_players_connected").body;
        if (answer.find("\"value\":[") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    // What the server measures of itself answers queries too: the version,
    // and the simulation's ticks in the buckets below a millisecond.
    const std::string build = HttpGet(prometheusPort, "/api/v1/query?query=rts_build_info").body;
    const std::string fast =
        HttpGet(prometheusPort, "/api/v1/query?query=rts_tick_duration_seconds_bucket%7Ble%3D%220.001%22%7D")
            .body;
    ::kill(prometheus, SIGTERM);
    int ignored;
    ::waitpid(prometheus, &ignored, 0);
    std::ifstream in(log);
    const std::string prometheusLog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(prometheusLog);
    EXPECT_NE(answer.find("\"job\":\"rts\""), std::string::npos) << answer;
    EXPECT_NE(answer.find(",\"2\"]"), std::string::npos) << answer;
    EXPECT_NE(build.find("\"version\":\"0.1.0\""), std::string::npos) << build;
    EXPECT_NE(fast.find("\"value\":["), std::string::npos) << fast;
    EXPECT_EQ(fast.find(",\"0\"]"), std::string::npos) << fast;
}

}  // namespace
