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
    char digest[SHA256_HEX_SIZE];
    EXPECT_TRUE(Sha256OfFile(path.c_str(), digest)) << path;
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
    ASSERT_TRUE(capable.Send("1100#7#rejoin,teleport,answers,udp-token"));
    const auto answer = capable.WaitForPrefix("1101#");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->substr(0, 7), "1101#1#");  // the lower of the two versions
    EXPECT_NE(answer->find("#rts-server "), std::string::npos) << *answer;
    EXPECT_NE(answer->find("#lobby" + files), std::string::npos) << *answer;
    ASSERT_TRUE(capable.Send("1100#1#answers"));  // once per connection
    ASSERT_TRUE(capable.Send("80#1"));
    for (const auto& text : TextsUntilUserList(capable)) EXPECT_NE(text.substr(0, 5), "1101#");

    // The legacy client saw nothing of it.
    ASSERT_TRUE(legacy.Send("80#0"));
    for (const auto& text : TextsUntilUserList(legacy)) EXPECT_EQ(text.substr(0, 2), "M#") << text;
}
}  // namespace
