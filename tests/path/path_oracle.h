#pragma once
// The grid route search exactly as the rules state it, with nothing made
// fast: fresh grids for every search, a 3000-slot open list scanned from
// end to end. It is the reference for the production search (differential
// test, vectors, benchmark). No test framework in here: the benchmark links
// it too.

#include <cstdint>

#include "world/match.h"

namespace path_oracle {

constexpr int OPEN_LIST_SIZE = 3000;

// The open list of the search under way; (-1, -1) marks an empty slot.
extern CellPos openList[OPEN_LIST_SIZE];

// The grids of one search: entry of (x, y) at x * mapSizeY + y.
struct Grids {
    int32_t* nodeState;
    int32_t* nodeCost;
    CellPos* nodeParent;
};

void GetNeighbours(Match& match, int x, int y, CellPos out[8]);
CellPos PickBestOpen(Match& match, const int32_t* nodeState, const int32_t* nodeCost);
void SetNodeState(Match& match, int32_t* nodeState, int x, int y, int state);
int FindPath(Match& match, int startX, int startY, int goalX, int goalY, CellPos path[MAX_PATH],
             int32_t& pathStep);
CellPos FindNearestFreeCell(const Match& match, int x, int y);

// Times the oracle found the open list full (it counts instead of printing).
uint64_t NoEmptySlotMessages();

}  // namespace path_oracle
