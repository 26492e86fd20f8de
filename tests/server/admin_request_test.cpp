// The admin endpoint's answers to request heads, without a socket.

#include <gtest/gtest.h>

#include <string>

#include "server/admin_http.h"
#include "support/world_fixture.h"
#include "world/loop_health.h"

namespace {

class AdminRequest : public WorldFixture {
protected:
    int StatusOf(const std::string& request) {
        const std::string response = AnswerAdminRequest(match, request, hosts);
        return response.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(response.substr(9, 3)) : -1;
    }
    AllowedHosts hosts{"127.0.0.1", {"rts.example"}};
};

TEST_F(AdminRequest, RoutesGetRequestsAndRefusesTheRest) {
    StartLoopHealth();  // every loop has just turned
    const struct {
        std::string request;
        int status;
    } cases[] = {
        {"GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:9100\r\n\r\n", 200},
        {"GET /status HTTP/1.0\r\n\r\n", 200},
        {"GET /metrics HTTP/1.1\r\nAccept: text/plain\r\n\r\n", 200},
        {"GET /metrics?name[]=x HTTP/1.1\r\n\r\n", 200},
        {"GET / HTTP/1.1\r\n\r\n", 200},
        {"GET /live?history=1 HTTP/1.1\r\n\r\n", 200},
        {"GET /map HTTP/1.1\r\n\r\n", 200},
        {"GET /nothing HTTP/1.1\r\n\r\n", 404},
        {"GET /action/reset HTTP/1.1\r\n\r\n", 405},
        {"GET /healthz/ HTTP/1.1\r\n\r\n", 404},
        {"POST /metrics HTTP/1.1\r\n\r\n", 405},
        {"GET /metrics\r\n\r\n", 400},
        {"nonsense\r\n\r\n", 400},
        {"", 400},
        {std::string("GET /metrics HTTP/1.1\r\nX: ") + std::string(9000, 'a') + "\r\n\r\n", 431},
    };
    for (const auto& c : cases) EXPECT_EQ(StatusOf(c.request), c.status) << c.request;
}

// Only names of this endpoint are answered, so a page that a browser loaded
// from elsewhere cannot reach it through a name that resolves to 127.0.0.1.
TEST_F(AdminRequest, AnswersOnlyHostsThatNameTheEndpoint) {
    StartLoopHealth();
    const struct {
        std::string host;
        int status;
    } cases[] = {
        {"127.0.0.1", 200},
        {"127.0.0.1:9100", 200},
        {"localhost:9100", 200},
        {"LocalHost", 200},
        {"rts.example:80", 200},
        {"RTS.example", 200},
        {"attacker.test", 403},
        {"127.0.0.2:9100", 403},
        {"localhost.attacker.test", 403},
        {"", 403},
        {"127.0.0.1:9100x", 403},
        {"rts.example.attacker.test", 403},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StatusOf("GET /healthz HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n"), c.status) << c.host;
    EXPECT_EQ(StatusOf("GET /healthz HTTP/1.1\r\nhost:localhost\r\n\r\n"), 200);
    EXPECT_EQ(StatusOf("GET /healthz HTTP/1.1\r\nHost: localhost\r\nHost: attacker.test\r\n\r\n"), 400);
    // Bound to every address: any IPv4 address of the machine, no other name.
    hosts.boundAddress = "0.0.0.0";
    EXPECT_EQ(StatusOf("GET /healthz HTTP/1.1\r\nHost: 192.0.2.7:9100\r\n\r\n"), 200);
    EXPECT_EQ(StatusOf("GET /healthz HTTP/1.1\r\nHost: attacker.test\r\n\r\n"), 403);
}

TEST_F(AdminRequest, BodiesCarryTheirLengthAndType) {
    StartLoopHealth();
    const std::string metrics = AnswerAdminRequest(match, "GET /metrics HTTP/1.1\r\n\r\n", hosts);
    const size_t head = metrics.find("\r\n\r\n");
    ASSERT_NE(head, std::string::npos);
    const std::string body = metrics.substr(head + 4);
    EXPECT_NE(metrics.find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    EXPECT_NE(metrics.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
    EXPECT_NE(body.find("# TYPE rts_tick_duration_seconds histogram\n"), std::string::npos) << body;
    EXPECT_NE(body.find("rts_tick_duration_seconds_bucket{le=\"+Inf\"} "), std::string::npos) << body;
    EXPECT_NE(body.find("\nrts_path_searches_spared_total{reason=\"served_again\"} "), std::string::npos)
        << body;
    EXPECT_NE(body.find("\nrts_clients_dropped_total{cause=\"queue_full\"} 0\n"), std::string::npos) << body;
    const std::string status = AnswerAdminRequest(match, "GET /status HTTP/1.1\r\n\r\n", hosts);
    EXPECT_NE(status.find("Content-Type: application/json\r\n"), std::string::npos);
    EXPECT_NE(status.find("{\"phase\":\"lobby\""), std::string::npos) << status;
}

}  // namespace
