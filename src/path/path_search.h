#pragma once
// Grid route search for one unit: a uniform-cost search over the eight
// directions with step costs 10 (straight) and 14 (diagonal), a frontier of
// at most 3000 open nodes (slots), the goal recognised as soon as it is
// produced as an accepted neighbour, and the route written goal-first.
//
// Every observable choice follows the plain rules exactly (the next node is
// the open one of lowest cost, lowest slot on ties; a new node takes the
// lowest empty slot; a node that finds no slot is never expanded), but the
// bookkeeping is fast: a stamped scratch grid reset in constant time, cost
// buckets of slot bitsets and a bitset of empty slots. docs/path-search.md
// explains how the two agree.
//
// Only the path thread searches (the search state is one process-wide
// table); tests and benchmarks call these procedures from one thread. The
// search's inner operations, which only its own tests drive one by one, are
// in path/path_search_internal.h.

#include <cstdint>
#include <cstdio>

#include "world/grid_changes.h"
#include "world/match.h"
#include "world/nearest_free_cell.h"

constexpr int OPEN_LIST_SIZE = 3000;

// Makes the match's route search tables (some 10 MB) unless they exist:
// every entry point of the search does so first, and the path thread at its
// start, so its searches allocate nothing.
void PrepareRouteSearch(Match& match);
constexpr int PATH_COST_LIMIT = 100000;  // a node at this cost is never expanded
constexpr int STRAIGHT_STEP_COST = 10;
constexpr int DIAGONAL_STEP_COST = 14;

// The eight directions in the order in which neighbours are produced:
// even ones straight, odd ones diagonal (between d - 1 and d + 1).
constexpr int DIRECTION_DX[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
constexpr int DIRECTION_DY[8] = {0, -1, -1, -1, 0, 1, 1, 1};

// Searches from (startX, startY) to (goalX, goalY). Returns 1 and writes the
// route (path[0] the goal, path[pathStep] the first cell to step onto, at
// most MAX_PATH cells) or returns 0 and writes neither. A start off the map
// has no route (0).
int FindPath(Match& match, int startX, int startY, int goalX, int goalY, CellPos path[MAX_PATH],
             int32_t& pathStep);

// A caller that searches again and again may let a search take the cells
// of a strip as an earlier such search read them, while no change has been
// marked in them since: other threads' changes to whether a route may enter
// a cell are marked as world/grid_changes.h says (resets and map loads
// count gridVersion), and the caller marks its own, made outside any change
// period, in `own` with its count of them. The result is that of reading
// every cell anew.
struct KnownChanges {
    const BlockMarks* own;
    int32_t ownCount;  // own changes so far; each is marked with its number
};
int FindPath(Match& match, int startX, int startY, int goalX, int goalY, CellPos path[MAX_PATH],
             int32_t& pathStep, const KnownChanges& changes);
// The grid as the search reads it: strips of 64 cells of a column, bit i of
// column x's strip s for cell (x, 64 s + i).
constexpr int ROUTE_STRIP_SHIFT = 6;
constexpr int ROUTE_STRIPS_PER_COLUMN = (MAP_MAX + (1 << ROUTE_STRIP_SHIFT) - 1) >> ROUTE_STRIP_SHIFT;
// Which cells of column x's strip s a route may enter now (bits beyond the
// map's last row 0), for other route checks of the searching thread
// between its searches. Given `changes`, as the next search given them
// would take it: a strip kept while no change has been marked in it since,
// else read anew and kept for the searches after; without, read anew.
// x lies on the map, and so does the strip's first row.
uint64_t EnterableStrip(Match& match, int x, int s, const KnownChanges* changes);
// Nodes expanded by every search of this process so far (the searching
// thread's own count).
uint64_t NodesExpanded(Match& match);
// The cells whose words decided the last FindPath (its expanded nodes and
// their neighbours, so it may reach one cell beyond the map): a search on an
// unchanged area gives the same result again.
CellArea LastSearchArea(Match& match);

// ---- What a search read -----------------------------------------------------
// A search's result depends only on its start, its goal, the map's size and
// which of the cells it read a route may enter. It reads the grid by strips
// of 64 cells of a column; KeepLastSearchReads keeps the strips the last
// FindPath read and their answers, so that a caller can tell, before a
// search from the same start to the same goal, that it would read the same
// and give the same result (return value, route and overflow lines).
//
// Kept strips go into one ring shared by every kept search, the oldest
// overwritten first, so a search of any size can be kept and the memory is
// fixed: KEPT_READ_RING strips, about as many as a few seconds of searches
// in a large battle read. A SearchReads names its strips in the ring.
constexpr int KEPT_READ_RING = 1 << 20;
struct SearchReads {
    int32_t sizeX, sizeY;  // the map's size for the search
    uint64_t first;        // ring position of the first strip, counted from the first strip ever kept
    uint32_t count;
};
// Keeps what the last FindPath read.
void KeepLastSearchReads(Match& match, SearchReads& out);
// Whether every kept strip reads now as it did (and the map has its size);
// false once the ring has overwritten any of them.
bool SearchReadsUnchanged(Match& match, const SearchReads& reads);
// The same, taking strips kept by searches given `changes` where no change
// has been marked since.
bool SearchReadsUnchanged(Match& match, const SearchReads& reads, const KnownChanges& changes);

// ---- The "no empty slot" line ---------------------------------------------
// Every node that finds the open list full goes through ReportNoEmptySlot:
// it is counted (NoEmptySlotMessages), and the line "Path: NO EMPTY SLOT
// FOUND! DETTA ÄR INTE BRA!" reaches standard error as the current mode
// says. The path thread writes it at most once per second: the line, and
// when it stands for more than one occurrence since the last line, then
// "... (N more)" on a line of its own for the N further ones.
enum class NoEmptySlotLines {
    kEveryLine,      // one line per occurrence (the default)
    kQuiet,          // counted only
    kOncePerSecond,  // written by WriteDueNoEmptySlotLines
};
// Sets the mode and returns the one before.
NoEmptySlotLines SetNoEmptySlotLines(NoEmptySlotLines mode);
void ReportNoEmptySlot();
uint64_t NoEmptySlotMessages();
// kQuiet or kEveryLine (tests that overflow the list thousands of times).
void SetPathMessagesQuiet(bool quiet);
// In kOncePerSecond: writes what is due at `now` to `out`. Called by the
// path thread after each search and each pass; one caller at a time.
void WriteDueNoEmptySlotLines(uint32_t now, FILE* out = stderr);
extern const char NO_EMPTY_SLOT_LINE[];
