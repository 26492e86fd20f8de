// The open list of the production search, driven through its procedures:
// the choices the plain rules make (lowest cost, lowest slot on ties, first
// empty slot, the cost limit, a full list).

#include <gtest/gtest.h>

#include <cstring>

#include "path/path_search_internal.h"
#include "support/world_fixture.h"

namespace {

class PathOpenListTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        SetMapSize(match, 100, 90);
        BeginSearch(match);
    }
    void TearDown() override { SetPathMessagesQuiet(false); }
    void Open(int x, int y, int cost) {
        SetNodeCost(match, x, y, cost, CellPos{0, 0});
        SetNodeState(match, x, y, NODE_OPEN);
    }
};

TEST_F(PathOpenListTest, LowestCostThenLowestSlotIsChosenAndFreedSlotsAreReusedFirst) {
    Open(5, 5, 30);  // slot 0
    Open(6, 5, 20);  // slot 1
    Open(7, 5, 20);  // slot 2
    EXPECT_EQ(NodeSlot(match, 7, 5), 2);
    EXPECT_TRUE(PickBestOpen(match) == (CellPos{6, 5}));
    SetNodeState(match, 6, 5, NODE_CLOSED);
    EXPECT_EQ(NodeSlot(match, 6, 5), -1);
    EXPECT_EQ(NodeState(match, 6, 5), NODE_CLOSED);
    Open(8, 5, 20);  // takes the freed slot 1, ahead of the older node in slot 2
    EXPECT_EQ(NodeSlot(match, 8, 5), 1);
    EXPECT_TRUE(PickBestOpen(match) == (CellPos{8, 5}));
    // A lowered cost moves a node ahead; opening an open node again changes nothing.
    SetNodeCost(match, 5, 5, 10, CellPos{0, 0});
    SetNodeState(match, 5, 5, NODE_OPEN);
    EXPECT_EQ(NodeSlot(match, 5, 5), 0);
    EXPECT_TRUE(PickBestOpen(match) == (CellPos{5, 5}));
}

TEST_F(PathOpenListTest, NodesAtTheCostLimitAreNeverChosen) {
    Open(1, 1, PATH_COST_LIMIT);
    EXPECT_TRUE(PickBestOpen(match) == (CellPos{-1, -1}));
    Open(2, 1, PATH_COST_LIMIT - 1);
    EXPECT_TRUE(PickBestOpen(match) == (CellPos{2, 1}));
    SetNodeState(match, 2, 1, NODE_CLOSED);
    EXPECT_TRUE(PickBestOpen(match) == (CellPos{-1, -1}));
}

TEST_F(PathOpenListTest, AFullListReportsEveryNodeThatFindsNoSlotAndKeepsItOutOfTheList) {
    SetPathMessagesQuiet(true);
    for (int i = 0; i < OPEN_LIST_SIZE; ++i) Open(i % 100, i / 100, 500 + 2 * (i % 8));
    const uint64_t before = NoEmptySlotMessages();
    Open(0, 40, 1);
    Open(1, 40, 2);
    EXPECT_EQ(NoEmptySlotMessages() - before, 2u);
    EXPECT_EQ(NodeState(match, 0, 40), NODE_OPEN);
    EXPECT_EQ(NodeSlot(match, 0, 40), -1);
    EXPECT_TRUE(PickBestOpen(match) == (CellPos{0, 0}));  // the cheapest node without a slot is not chosen
    // Reached again at a lower cost, a node without a slot takes the cost and stays out of the list.
    SetNodeCost(match, 0, 40, 0, CellPos{1, 1});
    EXPECT_EQ(NodeCost(match, 0, 40), 0);
    EXPECT_EQ(NodeSlot(match, 0, 40), -1);
    EXPECT_TRUE(PickBestOpen(match) == (CellPos{0, 0}));
    SetNodeState(match, 0, 0, NODE_CLOSED);  // slot 0 is free again
    Open(2, 40, 503);
    EXPECT_EQ(NodeSlot(match, 2, 40), 0);
    EXPECT_EQ(NoEmptySlotMessages() - before, 2u);
    // A new search starts with every node unvisited and the list empty.
    BeginSearch(match);
    EXPECT_EQ(NodeState(match, 2, 40), NODE_UNVISITED);
    EXPECT_EQ(NodeCost(match, 5, 5), 0);
    EXPECT_TRUE(PickBestOpen(match) == (CellPos{-1, -1}));
    Open(9, 9, 7);
    EXPECT_EQ(NodeSlot(match, 9, 9), 0);
}

TEST_F(PathOpenListTest, TheLineIsTheSystemsOwnFortySevenBytes) {
    EXPECT_STREQ(NO_EMPTY_SLOT_LINE, "Path: NO EMPTY SLOT FOUND! DETTA \xC3\x84R INTE BRA!\n");
    EXPECT_EQ(std::strlen(NO_EMPTY_SLOT_LINE), 47u);
}

TEST_F(PathOpenListTest, AStartOffTheMapHasNoRouteAndWritesNothing) {
    CellPos path[MAX_PATH] = {};
    path[0] = CellPos{-5, -5};
    int32_t step = 77;
    EXPECT_EQ(FindPath(match, -1, 3, 2, 3, path, step), 0);
    EXPECT_EQ(FindPath(match, 100, 3, 2, 3, path, step), 0);
    EXPECT_EQ(step, 77);
    EXPECT_TRUE(path[0] == (CellPos{-5, -5}));
}

}  // namespace
