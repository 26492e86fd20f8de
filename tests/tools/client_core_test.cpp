// The client library shared by rts-bot and rts-client: cutting the TCP
// stream into texts, parsing every server message, building client texts,
// the world model kept from a sequence of messages, and the map searches.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "client_core/framing.h"
#include "client_core/game_map.h"
#include "client_core/map_search.h"
#include "client_core/messages.h"
#include "client_core/world_model.h"
#include "map/text_map.h"

namespace {

using client::MessageKind;
using client::ParseServerText;

std::vector<std::string> FeedAll(client::TcpFramer& framer, const std::string& bytes) {
    framer.Feed(bytes);
    std::vector<std::string> texts;
    while (auto text = framer.Next()) texts.push_back(*text);
    return texts;
}

TEST(ClientFraming, SeveralTextsInOneReceiveAndTheStartPositionWithoutNul) {
    client::TcpFramer framer;
    const std::string bytes =
        std::string("1#0#0#Ann#hi", 13) + "12345#3#5#" + std::string("99#3#5#0#0#1", 13);
    EXPECT_EQ(FeedAll(framer, bytes),
              (std::vector<std::string>{"1#0#0#Ann#hi", "12345#3#5#", "99#3#5#0#0#1"}));
    EXPECT_EQ(framer.pendingBytes(), 0u);
}

TEST(ClientFraming, TextsSplitAcrossReceivesAtEveryByte) {
    // Every way of cutting the stream in two gives the same texts.
    const std::string stream =
        std::string("M#1#12#40#41#H#-1#R#0#1003#", 28) + "12345#12#4#" + std::string("100#7#0#0#", 11);
    const std::vector<std::string> expected = {"M#1#12#40#41#H#-1#R#0#1003#", "12345#12#4#", "100#7#0#0#"};
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        client::TcpFramer framer;
        std::vector<std::string> texts = FeedAll(framer, stream.substr(0, cut));
        for (const std::string& t : FeedAll(framer, stream.substr(cut))) texts.push_back(t);
        EXPECT_EQ(texts, expected) << "cut at " << cut;
    }
}

TEST(ClientFraming, DatagramEndsAtItsNul) {
    EXPECT_EQ(client::DatagramText(std::string("!UDPTEST!\0", 10)), "!UDPTEST!");
    EXPECT_EQ(client::DatagramText("M#-1#H#-1#R#0#5#"), "M#-1#H#-1#R#0#5#");
}

TEST(ClientMessages, EveryServerMessage) {
    const auto welcome = ParseServerText("1000#2#9999#arena#(null)");
    EXPECT_EQ(welcome.kind, MessageKind::Welcome);
    EXPECT_EQ(welcome.slot, 2);
    EXPECT_EQ(welcome.resources, 9999);
    EXPECT_EQ(welcome.map, "arena");

    const auto chat = ParseServerText("1#0#0#Server#Ann is ready#");
    EXPECT_EQ(chat.kind, MessageKind::Chat);
    EXPECT_EQ(chat.sender, "Server");
    EXPECT_EQ(chat.body, "Ann is ready");

    const auto users = ParseServerText("U#2#0#Ann#1# #2#Ben#3# #4# #5# #6# #7# #");
    EXPECT_EQ(users.kind, MessageKind::UserList);
    EXPECT_EQ(users.names[0], "Ann");
    EXPECT_EQ(users.names[1], " ");
    EXPECT_EQ(users.names[2], "Ben");

    const auto created = ParseServerText("99#3#5#17#1#4");
    EXPECT_EQ(created.kind, MessageKind::UnitCreated);
    EXPECT_EQ((std::vector<int>{created.x, created.y, created.unit, created.owner, created.type}),
              (std::vector<int>{3, 5, 17, 1, 4}));

    const auto update = ParseServerText("M#2#12#40#41#3#0#0#H#1#7#-4#R#1#1003#");
    ASSERT_EQ(update.kind, MessageKind::WorldUpdate);
    ASSERT_EQ(update.moves.size(), 2u);
    EXPECT_EQ(update.moves[1].unit, 3);
    EXPECT_EQ(update.moves[0].y, 41);
    ASSERT_EQ(update.hits.size(), 1u);
    EXPECT_EQ(update.hits[0].hitPoints, -4);
    EXPECT_EQ(update.slot, 1);
    EXPECT_EQ(update.resources, 1003);

    struct Case {
        const char* text;
        MessageKind kind;
    };
    for (const Case& c :
         {Case{"9999#0#0#0#0#", MessageKind::WorldReset}, Case{"12345#3#5#", MessageKind::StartPosition},
          Case{"100#7#0#0#", MessageKind::UnitRemoved}, Case{"20000#0#0#0#0#0#", MessageKind::Victory},
          Case{"20001#0#0#0#0#0#", MessageKind::Defeat}, Case{"!UDPTEST!", MessageKind::UdpProbe},
          Case{"M#-1#H#-1#R#0#5#", MessageKind::WorldUpdate},
          // Cut short or malformed: nothing half-read.
          Case{"M#2#12#40#41#H#-1#R#0#5#", MessageKind::Unknown}, Case{"M#-1#H#-1#", MessageKind::Unknown},
          Case{"99#3#5#x#1#4", MessageKind::Unknown}, Case{"12345#3#", MessageKind::Unknown},
          Case{"U#1#0#Ann#", MessageKind::Unknown}, Case{"", MessageKind::Unknown},
          Case{"4711#1#2#3#4", MessageKind::Unknown}})
        EXPECT_EQ(ParseServerText(c.text).kind, c.kind) << c.text;
}

TEST(ClientWorldModel, ASpectatorRebuildsTheWorldFromItsSnapshotAndStream) {
    client::WorldModel world;
    for (const char* text : {"1100#arena#30#", "1101#1#2#2#", "1102#4#0#3#10#11#37#", "1102#9#1#1#20#21#60#",
                             "1103#0#1#0#640#Ann#", "1103#1#1#0#910#Ben#", "1104#2#1#",
                             "M#1#4#11#12#H#1#9#48#P#2#0#650#1#905#", "100#4#0#0#"})
        world.Apply(ParseServerText(text), 0);
    EXPECT_TRUE(world.spectator());
    EXPECT_EQ(world.slot(), -1);
    EXPECT_EQ(world.mapName(), "arena");
    EXPECT_EQ(world.phase(), client::Phase::Running);
    EXPECT_FALSE(world.unit(4).alive());
    const client::Unit& ben = world.unit(9);
    EXPECT_EQ((std::vector<int>{ben.type, ben.owner, ben.x, ben.y, ben.hitPoints}),
              (std::vector<int>{1, 1, 20, 21, 48}));
    EXPECT_EQ(world.balance(0), 650);
    EXPECT_EQ(world.balance(1), 905);
    EXPECT_EQ(world.PlayerName(1), "Ben");

    world.Apply(ParseServerText("1105#"), 0);
    EXPECT_FALSE(world.unit(9).alive()) << "every unit is gone";
    world.Apply(ParseServerText("1107#1#20000#"), 0);
    EXPECT_EQ(world.phase(), client::Phase::Lobby);
    // Cut short: nothing half-read.
    for (const char* text :
         {"1102#4#0#3#10#11#", "1103#0#1#0#640#", "1104#2#", "1107#1#", "M#-1#H#-1#P#2#0#5#"})
        EXPECT_EQ(ParseServerText(text).kind, MessageKind::Unknown) << text;
}

TEST(ClientMessages, ClientTextsAndOrdersThatStayWithinOneReceive) {
    EXPECT_EQ(client::HelloText(40001, "Ann"), "1000#40001#x#Ann");
    EXPECT_EQ(client::ReadyText(3), "1#3#3#/ready");
    EXPECT_EQ(client::BuildText(1, 3), "99#1#3");
    EXPECT_EQ(client::UdpConfirmText(2), "1001#2");
    EXPECT_EQ(client::UserListRequestText(0), "80#0");
    EXPECT_EQ(client::MoveOrderText(12, 7, {4, 9}), "M#2#12#7#4#9");
    EXPECT_EQ(client::AttackOrderText(-1, {5}), "A#1#-1#5");

    // A list too long for one text is cut, and the count says how many stayed.
    std::vector<int> many;
    for (int u = 1000; u < 1400; ++u) many.push_back(u);
    const std::string order = client::MoveOrderText(999, 999, many);
    EXPECT_LE(order.size(), client::kMaxClientText);
    const size_t listed = static_cast<size_t>(std::stoi(order.substr(2)));
    EXPECT_EQ(order, client::MoveOrderText(999, 999, std::vector<int>(many.begin(), many.begin() + listed)));
    EXPECT_GT(listed, 150u);
}

// A match as one client sees it, from the welcome to the lobby after it.
TEST(ClientWorldModel, FollowsAMatchFromTheMessagesAlone) {
    client::UnitTypes types;
    client::WorldModel world(&types);
    int64_t now = 0;
    auto apply = [&](const char* text) { world.Apply(ParseServerText(text), now += 100); };

    apply("1000#1#9999#duel#(null)");
    apply("U#2#0#Ann#1#Bot#2# #3# #4# #5# #6# #7# #");
    apply("1#0#0#Server#Bot is ready#");
    EXPECT_EQ(world.slot(), 1);
    EXPECT_EQ(world.PlayerCount(), 2);
    EXPECT_EQ(world.players()[1].ready, 1);
    EXPECT_EQ(world.players()[0].ready, -1);
    apply("99#28#18#0#1#3");  // a unit built in the lobby, removed silently at the start
    EXPECT_EQ(world.UnitAt(28, 18), 0);

    apply("12345#28#18#");
    EXPECT_EQ(world.phase(), client::Phase::Starting);
    EXPECT_EQ(world.UnitAt(28, 18), -1);
    // Until the player's first unit is paid for the lobby balance lasts.
    apply("M#-1#H#-1#R#1#9999#");
    apply("99#3#5#0#0#1");
    EXPECT_EQ(world.phase(), client::Phase::Running);
    apply("99#28#18#1#1#1");
    apply("M#-1#H#-1#R#1#9849#");
    apply("M#1#1#27#17#H#-1#R#1#1000#");
    EXPECT_EQ(world.phase(), client::Phase::Running);
    EXPECT_EQ(world.resources(), 1000);
    EXPECT_EQ(world.unit(1).x, 27);
    EXPECT_EQ(world.unit(1).hitPoints, 60);  // type 1 of the bundled types
    EXPECT_EQ(world.CountUnits(1), 1);

    apply("M#-1#H#2#0#-3#1#52#R#1#1001#");
    EXPECT_EQ(world.unit(0).hitPoints, -3);
    EXPECT_EQ(world.unit(1).hitPoints, 52);
    apply("100#0#0#0#");
    EXPECT_FALSE(world.unit(0).alive());
    EXPECT_EQ(world.CountUnits(0), 0);

    apply("20000#0#0#0#0#0#");
    EXPECT_EQ(world.result(), client::Result::Victory);
    EXPECT_EQ(world.phase(), client::Phase::Lobby);
    EXPECT_EQ(world.matchesFinished(), 1);
    EXPECT_EQ(world.players()[1].ready, -1);  // cleared with the match
    EXPECT_TRUE(world.unit(1).alive());       // units stay until the next start
}

TEST(ClientWorldModel, SeveralUpdatesOfOneTickInOneReceiveAreAllApplied) {
    // A server with every unit acting continues a full update in the next
    // text of the same tick; the framer splits them and the model applies each.
    client::UnitTypes types;
    client::WorldModel world(&types);
    world.Apply(ParseServerText("1000#0#9999#duel#(null)"), 0);
    for (const char* built : {"99#3#5#0#0#1", "99#9#5#1#0#1", "99#4#8#2#0#1"})
        world.Apply(ParseServerText(built), 0);
    client::TcpFramer framer;
    const std::string tick =
        std::string("M#2#0#4#5#1#10#5#H#1#2#55#R#0#9999#", 36) + std::string("M#1#2#5#8#H#-1#R#0#9999#", 25);
    const std::vector<std::string> texts = FeedAll(framer, tick);
    ASSERT_EQ(texts.size(), 2u);
    for (const std::string& t : texts) world.Apply(ParseServerText(t), 100);
    EXPECT_EQ(world.UnitAt(4, 5), 0);
    EXPECT_EQ(world.UnitAt(10, 5), 1);
    EXPECT_EQ(world.UnitAt(5, 8), 2) << "the second update of the tick";
    EXPECT_EQ(world.unit(2).hitPoints, 55);
}

TEST(ClientWorldModel, ADefeatedPlayerSeesTheEndByTheLobbyBalance) {
    client::WorldModel world;
    int64_t now = 0;
    auto apply = [&](const char* text) { world.Apply(ParseServerText(text), now += 100); };
    apply("1000#0#9999#duel#(null)");
    // Admitted during the countdown: no start position, the first unit names the start cell.
    apply("99#3#5#0#0#1");
    EXPECT_EQ(world.startX(), 3);
    EXPECT_EQ(world.startY(), 5);
    apply("12345#3#5#");
    apply("99#3#5#0#0#1");
    apply("M#-1#H#-1#R#0#1000#");
    apply("20001#0#0#0#0#0#");
    EXPECT_TRUE(world.defeated());
    EXPECT_EQ(world.phase(), client::Phase::Running);
    apply("M#-1#H#-1#R#0#0#");
    apply("M#-1#H#-1#R#0#9999#");
    EXPECT_EQ(world.phase(), client::Phase::Lobby);
    EXPECT_EQ(world.result(), client::Result::Defeat);

    // A unit first seen moving is kept, its type and owner unknown.
    apply("M#1#9#4#4#H#-1#R#0#9999#");
    EXPECT_EQ(world.UnitAt(4, 4), 9);
    EXPECT_EQ(world.unit(9).owner, -1);
}

}  // namespace

namespace {

client::GameMap TextMap(const std::string& text) {
    maptool::Map map;
    std::string error;
    EXPECT_TRUE(maptool::ParseTextMap(text, map, error)) << error;
    client::GameMap game;
    game.Set("test", map);
    return game;
}

// The searches the bot decides with, on a small map.
TEST(ClientMapSearch, HarvestSpotRallyCellStrideAndNearestEnemy) {
    const client::GameMap map = TextMap(
        "A.........\n"
        ".#$.......\n"
        "..........\n"
        "....#####.\n"
        "....#...#.\n"
        "........#B\n");
    client::UnitTypes types;
    client::WorldModel world(&types);
    auto apply = [&](const std::string& text) { world.Apply(client::ParseServerText(text), 0); };
    apply("1000#0#9999#test#(null)");

    // From (0, 0) the nearest cell beside the field at (2, 1) is (1, 0); a
    // unit standing there, or the start cell being there, pushes it to (2, 0).
    auto spot = client::FindHarvestSpot(map, world, 0, 0, -1);
    EXPECT_EQ((std::pair{spot.x, spot.y}), (std::pair{1, 0}));
    apply("99#1#0#5#1#3");
    spot = client::FindHarvestSpot(map, world, 0, 0, -1);
    EXPECT_EQ((std::pair{spot.x, spot.y}), (std::pair{2, 0}));
    spot = client::FindHarvestSpot(map, world, 0, 0, 5);  // the unit itself may stay
    EXPECT_EQ((std::pair{spot.x, spot.y}), (std::pair{1, 0}));
    apply("100#5#0#0#");
    apply("12345#1#0#");
    spot = client::FindHarvestSpot(map, world, 0, 0, -1);
    EXPECT_EQ((std::pair{spot.x, spot.y}), (std::pair{2, 0}));

    // The rally cell: 4 to 6 steps out, not beside a field, nearest the middle.
    const auto rally = client::FindRallyCell(map, 0, 0);
    ASSERT_TRUE(rally.valid());
    EXPECT_GE(std::max(rally.x, rally.y), 4);
    EXPECT_LE(std::max(rally.x, rally.y), 6);
    EXPECT_FALSE(map.NextToResource(rally.x, rally.y));
    EXPECT_TRUE(map.Routable(rally.x, rally.y));

    // A walk beyond the stride stops on a routable cell within it; the point
    // (5, 3) on the wall moves to the nearest routable cell, (4, 2).
    struct Walk {
        int toX, toY, stride, x, y;
    };
    for (const Walk& w : {Walk{9, 5, 20, 9, 5}, Walk{9, 0, 4, 4, 0}, Walk{9, 6, 7, 4, 2}}) {
        const auto goal = client::StepTowards(map, 0, 0, w.toX, w.toY, w.stride);
        EXPECT_EQ((std::pair{goal.x, goal.y}), (std::pair{w.x, w.y})) << "towards " << w.toX << "," << w.toY;
    }

    // The nearest enemy by the larger axis distance; own units and units
    // hit to death are passed over.
    apply("99#1#0#0#0#3");  // own
    apply("99#9#5#1#1#3");  // enemy at distance 9
    apply("99#3#3#2#1#1");  // enemy at distance 3
    apply("99#2#2#3#2#3");  // enemy at distance 2, about to die
    apply("M#-1#H#1#3#-5#R#0#1000#");
    EXPECT_EQ(client::NearestEnemy(world, 0, 0), 2);
    EXPECT_EQ(client::NearestEnemy(world, 9, 4), 1);
}

}  // namespace
