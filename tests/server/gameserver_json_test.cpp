// The GameServer JSON of the fleet sidecar as the fleet client reads it,
// the bodies it writes, and the watch stream cut into whole objects.

#include "server/gameserver_json.h"

#include <gtest/gtest.h>

namespace {

const char* kGameServer =
    R"({"object_meta":{"name":"gs-1","namespace":"default","generation":"3",)"
    R"("labels":{"agones.dev/sdk-phase":"lobby"},"annotations":{"rts-map":"duel","n\"ote":"{\\}\u00e9"}},)"
    R"("status":{"state":"Allocated","address":"10.0.0.7",)"
    R"("ports":[{"name":"game","port":7034}],"players":null,"counters":{},"lists":{}}})";

TEST(GameServerJson, ReadsTheStateLabelsAndAnnotationsBareOrAsAWatchResult) {
    for (const std::string& text :
         {std::string(kGameServer), "{\"result\":" + std::string(kGameServer) + "}\n"}) {
        GameServerView view;
        ASSERT_TRUE(ReadGameServer(text, view)) << text;
        EXPECT_EQ(view.state, "Allocated");
        EXPECT_EQ(view.labels.at("agones.dev/sdk-phase"), "lobby");
        EXPECT_EQ(view.annotations.at("rts-map"), "duel");
        EXPECT_EQ(view.annotations.at("n\"ote"), "{\\}\xc3\xa9");
    }
}

TEST(GameServerJson, RefusesWhatIsNotAGameServerWhole) {
    const char* refused[] = {
        "",
        "[]",
        "{}",
        R"({"result":"x"})",
        R"({"status":{"state":"Ready"})",  // cut short
        R"({"status":{"state":"Ready"}} trailing)",
        R"({"status":{"state":"Re\qdy"}})",      // a wrong escape
        R"({"status":{"state":"Ready",}})",      // a trailing comma
        "{\"status\":{\"state\":\"Re\nady\"}}",  // a raw control byte
    };
    for (const char* text : refused) {
        GameServerView view;
        view.state = "kept";
        EXPECT_FALSE(ReadGameServer(text, view)) << text;
        EXPECT_EQ(view.state, "kept") << text;
    }
    GameServerView deep;
    EXPECT_FALSE(ReadGameServer(std::string(100, '[') + std::string(100, ']'), deep));  // no deep recursion
}

TEST(GameServerJson, KeyValueBodiesAreEscaped) {
    EXPECT_EQ(KeyValueBody("map", "duel"), R"({"key":"map","value":"duel"})");
    EXPECT_EQ(KeyValueBody("k", "a\"b\\c\n"), R"({"key":"k","value":"a\"b\\c\u000a"})");
}

TEST(GameServerJson, TheSplitterYieldsWholeObjectsHoweverTheBytesArrive) {
    const std::string stream = R"({"result":{"a":"}{"}})"
                               "\n"
                               R"({"result":{"b":"\"}"}})"
                               R"({"c":{}})"
                               "\n";
    for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, stream.size()}) {
        JsonObjectSplitter splitter;
        std::vector<std::string> objects;
        for (size_t at = 0; at < stream.size(); at += piece) {
            splitter.Feed(stream.data() + at, std::min(piece, stream.size() - at));
            std::string object;
            while (splitter.Next(object)) objects.push_back(object);
        }
        ASSERT_EQ(objects.size(), 3u) << piece;
        EXPECT_EQ(objects[0], R"({"result":{"a":"}{"}})");
        EXPECT_EQ(objects[1], R"({"result":{"b":"\"}"}})");
        EXPECT_EQ(objects[2], R"({"c":{}})");
    }
}

}  // namespace
