#pragma once
#include "world/match.h"
// The search's named inner operations, for the search's own tests: they
// drive the neighbour test and the open list one step at a time and compare
// them with the plain rules. Only path_search.cpp and tests include this
// header; the server reaches the search through FindPath (path_search.h).

#include "path/path_search.h"

constexpr int NODE_UNVISITED = 0;
constexpr int NODE_OPEN = 1;
constexpr int NODE_CLOSED = 2;

// The eight neighbours of (x, y) in direction order, a refused one as
// (-1, -1): inside the map, walkable exactly 1, no occupant unless it is
// moving or waiting for a route (MOVE_MOVING or MOVE_WANTS_ROUTE); a
// diagonal is refused too when both straight cells beside it are.
void GetNeighbours(Match& match, int x, int y, CellPos out[8]);

// ---- The search state ------------------------------------------------------
// Empties every node (NODE_UNVISITED, cost 0, no parent) and the open list.
void BeginSearch(Match& match);
// The open node to expand next: lowest cost, lowest slot on ties, cost below
// PATH_COST_LIMIT; (-1, -1) when none. The listed costs must lie within 15
// of one another, as they always do within a search (the open list is kept
// in cost buckets).
CellPos PickBestOpen(Match& match);
// Sets the node's state and keeps the open list in step: NODE_OPEN puts a
// node that has no slot into the lowest empty one (or reports that none is
// free), NODE_CLOSED empties the node's slot.
void SetNodeState(Match& match, int x, int y, int state);
int NodeState(Match& match, int x, int y);
int NodeCost(Match& match, int x, int y);
// Gives an unvisited or open node a cost and a parent cell. A parent is
// always one of the node's eight neighbours; any other cell leaves the node
// without one.
void SetNodeCost(Match& match, int x, int y, int cost, CellPos parent);
// The node's slot in the open list, -1 when it has none.
int NodeSlot(Match& match, int x, int y);
