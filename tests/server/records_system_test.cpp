// Match records of the real server: four bots play a match on arena with
// --records; the record names the files it was played with, holds every
// event, and replaying it from its start gives at every keyframe exactly the
// world the server had. The admin endpoint lists and serves it and nothing
// outside its directory.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "data/match_record.h"
#include "data/sha256.h"
#include "support/child_process.h"
#include "support/quick_units.h"
#include "support/server_process.h"
#include "support/service_clients.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(RecordsSystem, ABotMatchReplayedGivesTheServersWorldAtEveryKeyframe) {
    ServerProcess server;
    server.WriteFile("cfg/units.dat", kQuickUnits);
    server.WriteFile("cfg/settings.cfg", "pathdistance: 50\n");
    server.WriteFile("outside.rec", "not to be served\n");
    // A keyframe every 10 ticks, so a match of seconds has many.
    ASSERT_TRUE(
        server.Start({"--records", "recs", "--keyframe-ticks", "10", "--admin", "127.0.0.1:0", "arena"}));
    std::string line;
    ASSERT_TRUE(server.WaitForStdout("admin: listening on http://127.0.0.1:", 3000, &line));
    const auto adminPort = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));

    ChildProcess bots;
    ASSERT_TRUE(bots.Start(BuiltProgram("rts-bot"),
                           {"--port", std::to_string(server.port()), "--units", "cfg/units.dat", "--maps",
                            "maps", "--max-seconds", "100", "--count", "4", "--seed", "5"},
                           server.dir()));
    EXPECT_EQ(bots.Finish(120000), 0) << bots.output();
    ASSERT_TRUE(server.WaitForStdout("records: wrote recs/", 5000, &line));
    ASSERT_NE(line.find(" result winner"), std::string::npos) << line;
    const std::string path = line.substr(line.find("recs/"), line.find(" result") - line.find("recs/"));
    const std::string name = path.substr(5);

    const std::string text = ReadFile(server.dir() + "/" + path);
    record::Record r;
    ASSERT_TRUE(record::ReadRecord(text, r)) << r.damage;
    EXPECT_EQ(r.header.map, "arena");
    EXPECT_EQ(r.header.mapSha256, Sha256OfFile(server.dir() + "/maps/arena.dat"));
    EXPECT_EQ(r.header.unitsSha256, Sha256Hex(kQuickUnits));
    EXPECT_EQ(r.header.settingsSha256, Sha256Hex("pathdistance: 50\n"));
    ASSERT_EQ(r.header.seats.size(), 4u);
    EXPECT_EQ(name.substr(name.size() - 10), "-arena.rec");
    EXPECT_EQ(r.footer.result, "winner");

    int defeats = 0, victories = 0, created = 0, moves = 0, hits = 0;
    for (const auto& e : r.events) {
        defeats += e.kind == record::Kind::Defeat;
        victories += e.kind == record::Kind::Victory && e.a == r.footer.winner;
        created += e.kind == record::Kind::Unit;
        moves += e.kind == record::Kind::Move;
        hits += e.kind == record::Kind::Hit;
    }
    EXPECT_EQ(defeats, 3);
    EXPECT_EQ(victories, 1);
    EXPECT_GE(created, 4);
    EXPECT_GT(moves, 0);
    EXPECT_GT(hits, 0);

    ASSERT_GE(r.keyframes.size(), 3u);
    size_t withUnits = 0;
    record::ReplayState state;
    size_t next = 0;
    for (const auto& k : r.keyframes) {
        while (next < k.eventsBefore) state.Apply(r.events[next++]);
        EXPECT_EQ(state.CompareUnits(k), "") << "keyframe at tick " << k.tick;
        withUnits += !k.units.empty();
    }
    EXPECT_GE(withUnits, 2u) << "keyframes of the running match";

    const HttpResponse list = HttpGet(adminPort, "/records");
    EXPECT_EQ(list.status, 200);
    EXPECT_NE(list.body.find("\"name\":\"" + name + "\""), std::string::npos) << list.body;
    const HttpResponse served = HttpGet(adminPort, "/records/" + name);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, text);
    for (const char* escape : {"/records/../outside.rec", "/records/..%2Foutside.rec",
                               "/records/%2e%2e/outside.rec", "/records/.rec", "/records/recs"})
        EXPECT_EQ(HttpGet(adminPort, escape).status, 404) << escape;
    EXPECT_TRUE(server.Running());
}

}  // namespace
