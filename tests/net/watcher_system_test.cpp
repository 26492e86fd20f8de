// Spectators against the real server: a spectator that joins a running bot
// match rebuilds the server's world from its snapshot and the stream, what
// it sends changes nothing for the players, and the host's delay holds back
// everything it receives.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "client_core/messages.h"
#include "client_core/unit_types.h"
#include "client_core/world_model.h"
#include "support/child_process.h"
#include "support/quick_units.h"
#include "support/server_process.h"
#include "support/service_clients.h"
#include "support/test_client.h"

namespace {

using UnitRow = std::tuple<int, int, int, int, int>;  // owner, type, x, y, hit points

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A spectator's connection and the world it rebuilds from what it reads.
class Spectator {
public:
    Spectator(uint16_t port, const std::string& name, const std::string& serverDir)
        : world(&types_), client_(port) {
        std::string error;
        connected_ = types_.Load(serverDir + "/cfg/units.dat", error) && client_.Connect() &&
                     client_.Send(client::SpectateText(name));
    }
    bool connected() const { return connected_; }
    TestClient& client() { return client_; }

    // Reads and applies every text that arrives within the time.
    void Read(int ms) {
        const int64_t end = NowMs() + ms;
        for (int64_t left = ms; left > 0; left = end - NowMs()) {
            const auto text = client_.Next(static_cast<int>(left));
            if (!text) return;
            texts.push_back(*text);
            world.Apply(client::ParseServerText(*text), NowMs());
        }
    }

    std::map<int, UnitRow> Units() const {
        std::map<int, UnitRow> rows;
        for (int i = 0; i < client::kMaxUnits; ++i) {
            const client::Unit& u = world.unit(i);
            if (u.type > 0) rows[i] = {u.owner, u.type, u.x, u.y, u.hitPoints};
        }
        return rows;
    }

    int Defeats() const {
        int n = 0;
        for (const auto& t : texts) n += t.rfind("1107#", 0) == 0 && t.find("#20001#") != std::string::npos;
        return n;
    }

    int Count(const std::string& prefix) const {
        int n = 0;
        for (const auto& t : texts) n += t.rfind(prefix, 0) == 0;
        return n;
    }

private:
    client::UnitTypes types_;

public:
    client::WorldModel world;
    std::vector<std::string> texts;

private:
    TestClient client_;
    bool connected_ = false;
};

// The number after `"key":` from `at` on in the status text.
int JsonNumber(const std::string& text, size_t at, const std::string& key) {
    const size_t found = text.find("\"" + key + "\":", at);
    return found == std::string::npos ? -9999 : std::stoi(text.substr(found + key.size() + 3));
}

// Every unit of the server's status, as the admin endpoint reports it.
std::map<int, UnitRow> ServerUnits(const std::string& status) {
    std::map<int, UnitRow> rows;
    for (size_t at = status.find("{\"index\":"); at != std::string::npos;
         at = status.find("{\"index\":", at + 1))
        rows[JsonNumber(status, at, "index")] = {
            JsonNumber(status, at, "owner"), JsonNumber(status, at, "type"), JsonNumber(status, at, "x"),
            JsonNumber(status, at, "y"), JsonNumber(status, at, "hitPoints")};
    return rows;
}

// The value of `key=` in a summary line.
std::string Field(const std::string& line, const std::string& key) {
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

// Each bot's slot and result.
std::map<int, std::string> Results(const std::string& botOutput) {
    std::map<int, std::string> results;
    std::istringstream lines(botOutput);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("summary ", 0) == 0) results[std::stoi(Field(line, "slot"))] = Field(line, "result");
    return results;
}

class SpectatorSystem : public ::testing::Test {
protected:
    // A sanitized server reports on its standard error.
    void TearDown() override {
        const std::string err = server.StderrText();
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        EXPECT_EQ(err.find("runtime error:"), std::string::npos) << err;
    }
    void StartServer(std::vector<std::string> extra) {
        server.WriteFile("cfg/units.dat", kQuickUnits);
        server.WriteFile("cfg/settings.cfg", "pathdistance: 50\n");
        extra.insert(extra.end(), {"--admin", "127.0.0.1:0", "arena"});
        ASSERT_TRUE(server.Start(extra)) << server.StderrText();
        std::string line;
        ASSERT_TRUE(server.WaitForStdout("admin: listening on http://127.0.0.1:", 3000, &line));
        adminPort = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
    }
    std::string Status() { return HttpGet(adminPort, "/status").body; }

    ServerProcess server;
    uint16_t adminPort = 0;
};

TEST_F(SpectatorSystem, JoinsARunningBotMatchRebuildsTheServersWorldAndChangesNothing) {
    StartServer({});
    // One spectator from the lobby on: it is no player, so the four bots
    // start without waiting for it.
    Spectator early(server.port(), "Early", server.dir());
    ASSERT_TRUE(early.connected());
    early.Read(300);
    ASSERT_FALSE(early.texts.empty());
    EXPECT_EQ(early.texts[0], "1100#arena#0#");

    ChildProcess bots;
    ASSERT_TRUE(bots.Start(BuiltProgram("rts-bot"),
                           {"--port", std::to_string(server.port()), "--units", "cfg/units.dat", "--maps",
                            "maps", "--max-seconds", "100", "--count", "4", "--players", "4", "--seed", "3"},
                           server.dir()));
    // Mid-way: the match runs and the players have built.
    std::string status;
    for (int i = 0; i < 300; ++i) {
        early.Read(50);
        status = Status();
        if (status.find("\"phase\":\"running\"") != std::string::npos && ServerUnits(status).size() >= 8)
            break;
    }
    ASSERT_NE(status.find("\"phase\":\"running\""), std::string::npos) << status;

    Spectator late(server.port(), "Late", server.dir());
    ASSERT_TRUE(late.connected());
    // A spectator that plays: orders for the players' units, builds and
    // ready toggles in every slot's name, and a chat line no player may read.
    for (int slot = 0; slot < 4; ++slot) {
        const std::string s = std::to_string(slot);
        ASSERT_TRUE(late.client().Send("99#" + s + "#3"));
        ASSERT_TRUE(late.client().Send("1#" + s + "#" + s + "#/ready"));
        ASSERT_TRUE(late.client().Send("1001#" + s));
    }
    ASSERT_TRUE(late.client().Send("M#8#1#1#0#1#2#3#4#5#6#7"));
    ASSERT_TRUE(late.client().Send("A#4#0#1#2#3#4"));
    ASSERT_TRUE(late.client().Send("1#0#0#spectator line"));

    // Both spectators follow the match to its end.
    std::atomic<bool> over{false};
    std::thread reader([&] {
        while (!over) {
            early.Read(20);
            late.Read(20);
        }
    });
    const auto botsEnded = bots.Finish(120000);
    over = true;
    reader.join();
    ASSERT_EQ(botsEnded, 0) << bots.output();

    // The match started and ended as without spectators: four players, one
    // winner, and the spectators were told of each result.
    const auto results = Results(bots.output());
    ASSERT_EQ(results.size(), 4u) << bots.output();
    int winner = -1;
    for (const auto& [slot, result] : results)
        if (result == "victory") winner = slot;
    EXPECT_EQ(
        std::count_if(results.begin(), results.end(), [](const auto& r) { return r.second == "defeat"; }), 3)
        << bots.output();
    // None of its ready toggles was taken as a player's; its chat reached
    // the spectators.
    EXPECT_EQ(late.Count("1#0#0#Server#"), 0);
    EXPECT_EQ(early.Count("1#0#0#Late#spectator line"), 1);

    // The late spectator began with a whole snapshot.
    ASSERT_GE(late.texts.size(), 3u);
    EXPECT_EQ(late.texts[0], "1100#arena#0#");
    EXPECT_EQ(late.texts[1].rfind("1101#1#", 0), 0u) << late.texts[1];

    // Once the leftover units stand still, both spectators' worlds are the
    // server's, unit for unit.
    std::map<int, UnitRow> serverUnits;
    for (int attempt = 0; attempt < 20; ++attempt) {
        serverUnits = ServerUnits(Status());
        early.Read(200);
        late.Read(200);
        if (late.Units() == serverUnits && early.Units() == serverUnits) break;
    }
    EXPECT_EQ(early.Count("1106#"), 4) << "the four start cells";
    for (Spectator* s : {&early, &late}) {
        EXPECT_EQ(s->Count("1107#" + std::to_string(winner) + "#20000#"), 1);
        EXPECT_EQ(s->Count("1107#"), s->Count("1107#" + std::to_string(winner) + "#") + s->Defeats())
            << "every other result is a defeat";
    }
    EXPECT_FALSE(serverUnits.empty()) << "the winner keeps units";
    EXPECT_EQ(late.Units(), serverUnits);
    EXPECT_EQ(early.Units(), serverUnits);
    EXPECT_TRUE(server.Running());
}

TEST_F(SpectatorSystem, WhatASpectatorSendsChangesNothingAndItsChatReachesPlayersOnlyInTheLobby) {
    StartServer({});
    TestClient ann(server.port()), ben(server.port());
    ASSERT_EQ(ann.Join("Ann"), 0);
    ASSERT_TRUE(ann.WaitAdmitted());
    ASSERT_TRUE(ann.Send("99#0#1"));
    ASSERT_TRUE(ann.WaitForPrefix("99#").has_value());
    const auto before = ServerUnits(Status());
    ASSERT_EQ(before.size(), 1u);

    Spectator eve(server.port(), "Eve", server.dir());
    ASSERT_TRUE(eve.connected());
    eve.Read(300);
    EXPECT_EQ(eve.Units(), before) << "the snapshot";
    // Everything a player may send, in the spectator's connection.
    for (const char* text : {"99#0#2", "1#0#0#/ready", "M#1#10#10#0", "A#1#0#0", "F#1#-1#0", "1001#0",
                             "1000#0#x#Imposter", "1003#0", "80#0", "1#0#0#lobby hello"})
        ASSERT_TRUE(eve.client().Send(text));
    eve.Read(500);
    EXPECT_EQ(eve.Count("U#1#0#Ann#1# #"), 1) << "its user list names the players only";
    // Ann reads the lobby chat line and nothing else but updates.
    for (auto text = ann.Next(1000); text; text = ann.Next(300)) {
        if (text->rfind("M#", 0) != 0) {
            EXPECT_EQ(*text, "1#0#0#Eve#lobby hello");
        }
    }
    EXPECT_EQ(ServerUnits(Status()), before);
    EXPECT_NE(Status().find("\"ready\":false"), std::string::npos);

    // From the countdown on its chat reaches spectators only.
    ASSERT_EQ(ben.Join("Ben"), 1);
    ASSERT_TRUE(ben.WaitAdmitted());
    ASSERT_TRUE(ann.Send("1#0#0#/ready"));
    ASSERT_TRUE(ben.Send("1#1#1#/ready"));
    ASSERT_TRUE(ann.WaitForPrefix("12345#").has_value());
    ASSERT_TRUE(eve.client().Send("1#0#0#match line"));
    eve.Read(500);
    EXPECT_EQ(eve.Count("1#0#0#Eve#match line"), 1);
    EXPECT_EQ(eve.Count("1106#"), 2) << "both start cells";
    for (TestClient* player : {&ann, &ben}) {
        for (auto text = player->Next(300); text; text = player->Next(300)) {
            EXPECT_EQ(text->find("match line"), std::string::npos);
        }
    }
}

TEST_F(SpectatorSystem, TheDelayHoldsBackEveryTextAndTheSnapshot) {
    StartServer({"--spectator-delay", "5"});
    TestClient ann(server.port());
    ASSERT_EQ(ann.Join("Ann"), 0);
    ASSERT_TRUE(ann.WaitAdmitted());
    std::map<std::string, int64_t> annGot;  // text, when Ann read it
    auto annReads = [&](const std::string& prefix) {
        const auto text = ann.WaitForPrefix(prefix);
        ASSERT_TRUE(text.has_value()) << prefix;
        annGot[*text] = NowMs();
    };
    ASSERT_TRUE(ann.Send("99#0#1"));
    annReads("99#");

    // Joined after the build: its snapshot is of the world 5 s ago.
    Spectator eve(server.port(), "Eve", server.dir());
    ASSERT_TRUE(eve.connected());
    eve.Read(300);
    ASSERT_GE(eve.texts.size(), 2u);
    EXPECT_EQ(eve.texts[0], "1100#arena#5#");
    EXPECT_TRUE(eve.Units().empty());

    ASSERT_TRUE(ann.Send("1#0#0#one"));
    annReads("1#0#0#Ann#one");
    ASSERT_TRUE(ann.Send("99#0#2"));
    annReads("99#");

    std::map<std::string, int64_t> eveGot;
    const int64_t end = NowMs() + 6500;
    while (eveGot.size() < annGot.size() && NowMs() < end) {
        const auto text = eve.client().Next(static_cast<int>(end - NowMs()));
        if (!text) break;
        if (annGot.count(*text)) eveGot[*text] = NowMs();
        eve.world.Apply(client::ParseServerText(*text), NowMs());
    }
    ASSERT_EQ(eveGot.size(), annGot.size());
    for (const auto& [text, at] : annGot) EXPECT_GE(eveGot[text] - at, 5000) << text;
    EXPECT_EQ(eve.Units().size(), 2u);
}

TEST_F(SpectatorSystem, APlayerWhoAsksGetsTheUnitsItInheritsAndSeesAndNothingElse) {
    StartServer({});
    auto ann = std::make_unique<TestClient>(server.port());
    TestClient carl(server.port()), ben(server.port());
    ASSERT_EQ(ann->Join("Ann"), 0);
    ASSERT_TRUE(ann->WaitAdmitted());
    ASSERT_EQ(carl.Join("Carl"), 1);
    ASSERT_TRUE(carl.WaitAdmitted());
    ASSERT_TRUE(ann->Send("99#0#1"));
    ASSERT_TRUE(ann->Send("99#0#2"));
    ASSERT_TRUE(carl.Send("99#1#1"));  // across the map from Ann's start
    for (int i = 0; i < 100 && ServerUnits(Status()).size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ann.reset();  // Ann leaves; her units stay with slot 0
    ASSERT_TRUE(server.WaitForStdout("Client Ann dropped"));

    ASSERT_EQ(ben.Join("Ben"), 0);
    ASSERT_TRUE(ben.WaitAdmitted());
    ASSERT_TRUE(ben.Send("1003#0"));
    std::vector<std::string> got;
    for (auto text = ben.Next(); text && text->rfind("1104#", 0) != 0; text = ben.Next())
        if (text->rfind("99#", 0) == 0) got.push_back(*text);
    const auto units = ServerUnits(Status());
    ASSERT_EQ(units.size(), 3u);
    std::vector<std::string> expected;
    for (const auto& [index, row] : units) {
        const auto [owner, type, x, y, hitPoints] = row;
        if (owner == 0)
            expected.push_back("99#" + std::to_string(x) + "#" + std::to_string(y) + "#" +
                               std::to_string(index) + "#0#" + std::to_string(type));
    }
    EXPECT_EQ(got, expected);
}

TEST_F(SpectatorSystem, ASpectatorNeedsTheServerPasswordAndNoSeatsMeansNone) {
    StartServer({"--password", "secret"});
    TestClient wrong(server.port()), right(server.port());
    ASSERT_TRUE(wrong.Connect());
    ASSERT_TRUE(wrong.Send("1002#0#guess#Eve"));
    EXPECT_TRUE(wrong.WaitClosed());
    ASSERT_TRUE(right.Connect());
    ASSERT_TRUE(right.Send("1002#0#secret#Eve"));
    EXPECT_EQ(right.Next(), "1100#arena#0#");

    ServerProcess closed;
    ASSERT_TRUE(closed.Start({"--spectators", "0", "arena"}));
    TestClient none(closed.port());
    ASSERT_TRUE(none.Connect());
    ASSERT_TRUE(none.Send("1002#0#x#Eve"));
    EXPECT_TRUE(none.WaitClosed());
}

TEST_F(SpectatorSystem, APlayerWhoComesWhileAMatchRunsStillWaitsForTheLobby) {
    StartServer({});
    TestClient ann(server.port()), ben(server.port()), carl(server.port());
    ASSERT_EQ(ann.Join("Ann"), 0);
    ASSERT_EQ(ben.Join("Ben"), 1);
    ASSERT_TRUE(ann.WaitAdmitted());
    ASSERT_TRUE(ben.WaitAdmitted());
    ASSERT_TRUE(ann.Send("1#0#0#/ready"));
    ASSERT_TRUE(ben.Send("1#1#1#/ready"));
    ASSERT_TRUE(ann.WaitForPrefix("99#", 10000).has_value()) << "the match runs";
    // Taken at once, since a spectator could be next, but its hello waits.
    ASSERT_TRUE(carl.Connect());
    ASSERT_TRUE(carl.Send("1000#0#x#Carl"));
    EXPECT_FALSE(carl.WaitForPrefix("1000#", 1500).has_value());
    server.SendLine("/reset");
    const auto welcome = carl.WaitForPrefix("1000#", 5000);
    ASSERT_TRUE(welcome.has_value());
    EXPECT_EQ(welcome->rfind("1000#2#", 0), 0u) << *welcome;
}

}  // namespace
