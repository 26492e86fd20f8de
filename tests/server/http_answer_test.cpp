// HTTP answers as the fleet client reads them: sized, chunked (also split
// anywhere by the transport), until the close, and malformed ones.

#include <gtest/gtest.h>

#include "server/http_client.h"

namespace {

struct AnswerCase {
    const char* name;
    std::string bytes;
    bool valid;
    int status;
    std::string body;
    bool complete;
};

TEST(HttpAnswer, ReadsTheStatusAndTheBodyHoweverTheBytesArrive) {
    const AnswerCase cases[] = {
        {"sized", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}", true, 200, "{}", true},
        {"sized, more after", "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\n{}xyz", true, 200, "{}", true},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n",
         true, 200, "abc0123456789", true},
        {"chunked, open", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n", true, 200, "{}",
         false},
        {"no length", "HTTP/1.0 503 Service Unavailable\r\n\r\nstuck", true, 503, "stuck", false},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", true, 204, "", true},
        {"not http", "SSH-2.0-x\r\n\r\n", false, 0, "", false},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\n", false, 0, "", false},
        {"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, 0, "", false},
        {"chunk overrun", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", false, 0, "",
         false},
    };
    for (const AnswerCase& c : cases) {
        for (size_t piece : {size_t{1}, size_t{5}, c.bytes.size()}) {
            HttpAnswerReader reader;
            std::string body;
            bool valid = true;
            for (size_t at = 0; at < c.bytes.size() && valid; at += piece)
                valid = reader.Feed(c.bytes.data() + at, std::min(piece, c.bytes.size() - at), body);
            EXPECT_EQ(valid, c.valid) << c.name << " in pieces of " << piece;
            if (!c.valid) continue;
            EXPECT_EQ(reader.status(), c.status) << c.name;
            EXPECT_EQ(body, c.body) << c.name << " in pieces of " << piece;
            EXPECT_EQ(reader.complete(), c.complete) << c.name;
        }
    }
}

TEST(HttpAnswer, AHeadWithoutEndIsRefusedOnceItIsTooLong) {
    HttpAnswerReader reader;
    std::string body;
    const std::string field = "X-Filler: " + std::string(1000, 'x') + "\r\n";
    const std::string statusLine = "HTTP/1.1 200 OK\r\n";
    bool valid = reader.Feed(statusLine.data(), statusLine.size(), body);
    for (int i = 0; i < 40 && valid; ++i) valid = reader.Feed(field.data(), field.size(), body);
    EXPECT_FALSE(valid);
}

TEST(HttpAnswer, ACallToAPortWithoutListenerFailsAtOnceWithTheReason) {
    const HttpResult result = HttpCall(1, "POST", "/ready", "{}", 1000);  // port 1: nothing listens
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "Connection refused");
}

}  // namespace
