// Operator actions over the admin endpoint and what its page is fed.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "server/admin_actions.h"
#include "server/admin_http.h"
#include "support/place_unit.h"
#include "support/world_fixture.h"
#include "world/loop_health.h"

namespace {

std::string Post(const std::string& action, const std::string& form, const std::string& authorization) {
    std::string request = "POST /action/" + action + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!authorization.empty()) request += "Authorization: " + authorization + "\r\n";
    request +=
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(form.size()) +
        "\r\n\r\n" + form;
    return request;
}

int StatusCode(const std::string& response) {
    return response.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(response.substr(9, 3)) : -1;
}

std::string Body(const std::string& response) { return response.substr(response.find("\r\n\r\n") + 4); }

class AdminActions : public WorldFixture {
protected:
    std::string Answer(const std::string& request, bool loopbackPeer = true) {
        return AnswerAdminRequest(match, request, hosts, AdminRequestContext{&token, loopbackPeer, nullptr});
    }
    AllowedHosts hosts{"127.0.0.1", {}};
    std::string token = "k9-Zq.7~secret";
};

TEST_F(AdminActions, OnlyTheRightBearerTokenRunsAnAction) {
    const struct {
        std::string authorization;
        int status;
    } cases[] = {
        {"", 401},
        {"Bearer k9-Zq.7~secre", 403},
        {"Bearer k9-Zq.7~secretX", 403},
        {"Bearer K9-Zq.7~secret", 403},
        {"Basic k9-Zq.7~secret", 403},
        {"Bearer ", 403},
        {"Bearer k9-Zq.7~secret", 200},
        {"bearer   k9-Zq.7~secret", 200},
    };
    for (const auto& c : cases) {
        const std::string response = Answer(Post("kick", "slot=3", c.authorization));
        EXPECT_EQ(StatusCode(response), c.status) << c.authorization;
        if (c.status == 401) {
            EXPECT_NE(response.find("\r\nWWW-Authenticate: Bearer"), std::string::npos);
        }
        // No cookies, no CORS: a page from elsewhere gets nothing it may read.
        EXPECT_EQ(response.find("Set-Cookie"), std::string::npos);
        EXPECT_EQ(response.find("Access-Control-"), std::string::npos);
    }
}

TEST_F(AdminActions, WithoutATokenFileEveryTokenIsWrong) {
    token.clear();
    EXPECT_EQ(StatusCode(Answer(Post("reset", "", ""))), 401);
    EXPECT_EQ(StatusCode(Answer(Post("reset", "", "Bearer "))), 403);
    EXPECT_EQ(StatusCode(Answer(Post("reset", "", "Bearer anything"))), 403);
    EXPECT_EQ(StatusCode(AnswerAdminRequest(match, Post("reset", "", "Bearer x"), hosts)), 403);
}

TEST_F(AdminActions, TheHostCheckComesFirst) {
    std::string request = Post("reset", "", "Bearer " + token);
    request.replace(request.find("127.0.0.1"), 9, "evil.test");
    EXPECT_EQ(StatusCode(Answer(request)), 403);
    EXPECT_EQ(Body(Answer(request)), "host not served here\n");
}

TEST_F(AdminActions, FormsBecomeOneConsoleLine) {
    const struct {
        const char* action;
        const char* form;
        const char* line;  // nullptr: refused
    } cases[] = {
        {"kick", "slot=7", "/kick 7"},
        {"kick", "slot=8", nullptr},
        {"kick", "slot=1%0a/quit", nullptr},
        {"kick", "", nullptr},
        {"say", "text=gg+wp%21", "/say gg wp!"},
        {"say", "text=a%0A/quit", nullptr},
        {"say", "text=a%00b", nullptr},
        {"say", "text=%zz", nullptr},
        {"say", "text=%4", nullptr},
        {"say", "text=+", nullptr},
        {"reset", "", "/reset"},
        {"warmup", "ignored=1", "/warmup"},
        {"load", "map=duel", "/load duel"},
        {"load", "map=..%2Fetc%2Fpasswd", nullptr},
        {"load", "map=a+b", nullptr},
        {"ban", "target=mallory", "/ban mallory"},
        {"ban", "target=192.0.2.7&minutes=30&reason=spam+in+lobby", "/ban 192.0.2.7 30 spam in lobby"},
        {"ban", "target=eve&minutes=&reason=", "/ban eve"},
        {"ban", "target=eve&reason=spam", nullptr},  // the console would read "spam" as minutes
        {"ban", "target=a+b", nullptr},
        {"ban", "target=eve&minutes=-5", nullptr},
        {"quit", "", nullptr},
        {"say", "text=", nullptr},
    };
    for (const auto& c : cases) {
        std::string line;
        std::string error;
        const bool ok = ActionLine(c.action, c.form, line, error);
        EXPECT_EQ(ok, c.line != nullptr) << c.action << " " << c.form << ": " << error;
        if (ok && c.line) {
            EXPECT_EQ(line, c.line);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    std::string line;
    std::string error;
    EXPECT_FALSE(ActionLine("say", "text=" + std::string(300, 'x'), line, error));
    EXPECT_EQ(StatusCode(Answer(Post("say", "text=%0a", "Bearer " + token))), 400);
    EXPECT_EQ(StatusCode(Answer(Post("nothing", "", "Bearer " + token))), 400);
}

TEST_F(AdminActions, TokenFileIsReadAndChecked) {
    const std::string path = ::testing::TempDir() + "admin_token";
    const struct {
        const char* content;
        bool ok;
        const char* token;
    } cases[] = {
        {"abc123\n", true, "abc123"},
        {"  abc123  \r\nsecond line\n", true, "abc123"},
        {"\n", false, ""},
        {"two words\n", false, ""},
        {"caf\xc3\xa9\n", false, ""},
    };
    for (const auto& c : cases) {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(c.content, file);
        std::fclose(file);
        std::string read;
        std::string error;
        EXPECT_EQ(ReadAdminToken(path.c_str(), read, error), c.ok) << c.content;
        if (c.ok) {
            EXPECT_EQ(read, c.token);
        } else {  // a refusal never shows what the file holds
            EXPECT_EQ(error.find("two"), std::string::npos);
        }
    }
    std::remove(path.c_str());
    std::string read;
    std::string error;
    EXPECT_FALSE(ReadAdminToken(path.c_str(), read, error));
    EXPECT_FALSE(TokensMatch("", ""));
    EXPECT_TRUE(TokensMatch("abc", "abc"));
    EXPECT_FALSE(TokensMatch("abcd", "abc"));
    EXPECT_FALSE(TokensMatch("ab", "abc"));
}

// The units reach only a page on the server's own machine.
TEST_F(AdminActions, LiveUnitsAreHeldBackBeyondLoopback) {
    StartLoopHealth();
    PlaceUnit(match, 0, CellPos{3, 4}, 1, 2);
    PlaceUnit(match, 5, CellPos{7, 1}, 1, 0);
    const std::string near = Body(Answer("GET /live HTTP/1.1\r\n\r\n"));
    EXPECT_NE(near.find("\"unitCount\":2,\"units\":[0,2,1,3,4,"), std::string::npos) << near;
    EXPECT_NE(near.find(",5,0,1,7,1,"), std::string::npos) << near;
    EXPECT_NE(near.find("\"actions\":true"), std::string::npos) << near;
    const std::string far = Body(Answer("GET /live HTTP/1.1\r\n\r\n", false));
    EXPECT_NE(far.find("\"units\":null"), std::string::npos) << far;
    EXPECT_EQ(far.find("3,4"), std::string::npos) << far;
}

TEST_F(AdminActions, TheMapGoesAsRunsOfCells) {
    SetMapSize(match, 4, 2);
    match.cells[1][0].walkable = 0;
    match.cells[2][0].walkable = 0;
    match.cells[3][1].cellKind = 4;
    const std::string map = Body(Answer("GET /map HTTP/1.1\r\n\r\n"));
    EXPECT_NE(map.find("\"width\":4,\"height\":2,"), std::string::npos) << map;
    EXPECT_NE(map.find("\"cells\":\"1.2#4.1$\"}"), std::string::npos) << map;
}

TEST(WebHistory, SamplesOnceASecondAndKeepsTheLastMinutes) {
    auto match = std::make_unique<Match>();
    WebHistory history;
    history.Sample(*match, 5000);  // the start
    history.Sample(*match, 5999);
    EXPECT_EQ(history.Count(), 0);
    history.Sample(*match, 6000);
    EXPECT_EQ(history.Count(), 1);
    for (uint32_t ms = 7000; ms < 7000 + 400 * 1000; ms += 1000) history.Sample(*match, ms);
    EXPECT_EQ(history.Count(), WebHistory::HISTORY_SECONDS);
    EXPECT_EQ(history.At(0).second + WebHistory::HISTORY_SECONDS - 1,
              history.At(WebHistory::HISTORY_SECONDS - 1).second);
    EXPECT_EQ(history.At(WebHistory::HISTORY_SECONDS - 1).second, 400u);
}

}  // namespace
