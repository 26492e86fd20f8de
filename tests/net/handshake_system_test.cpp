// The handshake and what it opens, against the real server: the answer
// with versions, phase, path distance and the digests of the files the
// server loaded; a client that announces nothing sees no new text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/sha256.h"
#include "support/server_process.h"
#include "support/test_client.h"

namespace {
std::string DigestOf(const std::string& path) {
    const std::string digest = Sha256OfFile(path);
    EXPECT_FALSE(digest.empty()) << path;
    return digest;
}

// Every text up to the user list, which ends them.
std::vector<std::string> TextsUntilUserList(TestClient& client) {
    std::vector<std::string> texts;
    while (auto text = client.Next()) {
        if (text->rfind("U#", 0) == 0) return texts;
        texts.push_back(*text);
    }
    ADD_FAILURE() << "no user list";
    return texts;
}

TEST(HandshakeSystem, AnswerNamesVersionsPhaseAndTheSharedFiles) {
    ServerProcess server;
    ASSERT_TRUE(server.Start({"arena"}));
    const std::string files = "#" + std::string("50#") + DigestOf(server.dir() + "/maps/arena.dat") + "#" +
                              DigestOf(server.dir() + "/cfg/units.dat");

    TestClient legacy(server.port());
    ASSERT_EQ(legacy.Join("Old"), 0);
    ASSERT_TRUE(legacy.WaitAdmitted());

    TestClient capable(server.port());
    ASSERT_EQ(capable.Join("New"), 1);
    ASSERT_TRUE(capable.Send("1200#7#rejoin,teleport,answers,udp-token"));
    const auto answer = capable.WaitForPrefix("1201#");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->substr(0, 7), "1201#1#");  // the lower of the two versions
    EXPECT_NE(answer->find("#rts-server "), std::string::npos) << *answer;
    EXPECT_NE(answer->find("#lobby" + files), std::string::npos) << *answer;
    ASSERT_TRUE(capable.Send("1200#1#answers"));  // once per connection
    ASSERT_TRUE(capable.Send("80#1"));
    for (const auto& text : TextsUntilUserList(capable)) EXPECT_NE(text.substr(0, 5), "1201#");

    // The legacy client saw nothing of it.
    ASSERT_TRUE(legacy.Send("80#0"));
    for (const auto& text : TextsUntilUserList(legacy)) EXPECT_EQ(text.substr(0, 2), "M#") << text;
}
// A client with "answers" is told why a build or a move order was refused;
// the same requests from a legacy client bring nothing.
TEST(HandshakeSystem, RefusedBuildsAndMovesAreAnsweredToCapableClientsOnly) {
    ServerProcess server;
    TestMap map = OpenMap(12, 12, {{2, 2}, {9, 9}});
    map.rows = {"", "", "", "", "", "", "", "", "", "", "", "...........#"};
    server.WriteMap("small", map);
    server.WriteFile("cfg/settings.cfg", "pathdistance: 5\n");
    ASSERT_TRUE(server.Start({"small"}));
    TestClient ann(server.port()), old(server.port());
    ASSERT_EQ(ann.Join("Ann"), 0);
    ASSERT_EQ(old.Join("Old"), 1);
    ASSERT_TRUE(ann.Send("1200#1#answers"));
    ASSERT_TRUE(ann.WaitForPrefix("1201#"));
    ASSERT_TRUE(ann.Send("99#0#1"));
    const auto built = ann.WaitForPrefix("99#");
    ASSERT_EQ(built, "99#2#2#0#0#1");
    ASSERT_TRUE(old.Send("99#1#1"));
    ASSERT_EQ(old.WaitForPrefix("99#"), "99#2#2#0#0#1");
    ASSERT_EQ(old.WaitForPrefix("99#"), "99#9#9#1#1#1");

    const struct {
        const char* ann;  // old sends the same for its own unit 1 and slot 1
        const char* answer;
    } cases[] = {
        {"99#0#42", "1210#42#type"},
        {"M#1#-3#4#0", "1211#-3#4#offmap#1#0"},
        {"M#1#11#11#0", "1211#11#11#blocked#1#0"},
        {"M#1#10#2#0", "1211#10#2#far#1#0"},
    };
    for (const auto& c : cases) {
        std::string own = c.ann;
        if (own[0] == '9') own = "99#1" + own.substr(4);
        if (own[0] == 'M') own.back() = '1';
        ASSERT_TRUE(old.Send(own)) << own;
        ASSERT_TRUE(ann.Send(c.ann)) << c.ann;
        EXPECT_EQ(ann.WaitForPrefix("121"), c.answer) << c.ann;
    }
    ASSERT_TRUE(ann.Send("M#1#3#2#0"));  // a move in reach is carried out without a word
    ASSERT_TRUE(ann.Send("80#0"));
    for (const auto& text : TextsUntilUserList(ann)) EXPECT_NE(text.substr(0, 3), "121") << text;
    ASSERT_TRUE(old.Send("80#1"));
    for (const auto& text : TextsUntilUserList(old)) EXPECT_NE(text.substr(0, 3), "121") << text;

    // During the countdown builds are refused.
    ASSERT_TRUE(ann.Send("1#0#0#/ready"));
    ASSERT_TRUE(old.Send("1#1#1#/ready"));
    ASSERT_TRUE(ann.WaitForPrefix("12345#"));
    ASSERT_TRUE(ann.Send("99#0#1"));
    EXPECT_EQ(ann.WaitForPrefix("1210#"), "1210#1#countdown");
}
// A client whose hello names a UDP port it does not receive on (as behind
// NAT) gets its updates by UDP once it has sent its token from its real
// socket; a datagram with a wrong token, another seat's or none moves
// nothing.
TEST(HandshakeSystem, TokenDatagramMovesTheSeatsUdpToItsSource) {
    ServerProcess server;
    ASSERT_TRUE(server.Start({"arena"}));
    TestClient ann(server.port()), bob(server.port());
    ASSERT_EQ(bob.Join("Bob"), 0);
    ASSERT_TRUE(ann.Connect());
    ann.OpenUdp();
    ASSERT_TRUE(ann.Send("1000#9#x#Ann"));  // port 9: nothing of Ann's listens there
    ASSERT_TRUE(ann.WaitForPrefix("1000#1#"));
    ASSERT_TRUE(ann.Send("1200#1#udp-token"));
    const auto token = ann.WaitForPrefix("1202#");
    ASSERT_TRUE(token);
    ASSERT_EQ(token->size(), std::string("1202#1#").size() + 32) << *token;
    const std::string secret = token->substr(7);

    std::string wrong = secret;
    wrong[0] = wrong[0] == '0' ? '1' : '0';
    for (const std::string& bad :
         {"1202#1#" + wrong, "1202#0#" + secret, std::string("1202#1#"), "1202#1#" + secret + "0"})
        ASSERT_TRUE(ann.SendDatagram(bad + '\0')) << bad;
    EXPECT_FALSE(ann.NextDatagram(500)) << "a wrong token moved the seat";

    ASSERT_TRUE(ann.SendDatagram(*token + '\0'));
    EXPECT_EQ(ann.NextDatagram(), std::string("!UDPTEST!") + '\0');
    EXPECT_TRUE(
        server.WaitForStdout("client UDP address: slot 1 from 127.0.0.1:" + std::to_string(ann.udpPort())));
    ASSERT_TRUE(ann.Send("1001#1"));
    EXPECT_EQ(ann.WaitForDatagram("M#", 2500), std::string("M#-1#H#-1#R#1#9999#") + '\0');
    ASSERT_TRUE(ann.SendDatagram(*token));  // the repeat keeps the address: no second probe
    EXPECT_EQ(ann.WaitForDatagram("!UDPTEST!", 1000), std::nullopt);
    EXPECT_EQ(server.StdoutText().find(secret), std::string::npos) << "the token was logged";
}
}  // namespace
