#pragma once
// Where the grid changed for route plans, and when: what lets the path
// thread keep a follower's route while nothing its last plan read has
// changed, without planning every follower again whenever anything moved,
// and lets a search take the cells earlier searches read where nothing
// changed since (path/path_search.h).
//
// A route plan reads two things of a cell: whether a route may enter it
// (walkable exactly 1, and no occupant or one that lets routes pass), in the
// search, and whether it holds any occupant at all, in the choice of a free
// goal cell. A writer of either that holds worldLock (the tick, a new unit, a
// unit's death, a move order) opens a change period (the epoch turns odd),
// marks every cell before it changes it, and closes the period (the epoch
// turns even); periods nest. Marks are kept per block of 8 x 8 cells, one
// set for each of the two things, and hold the epoch of the block's last
// change. A plan that read an even epoch E before it read the grid saw every
// earlier change, and a later one touched what it read exactly when a block
// of its area holds a mark above E. A moving unit's step changes only the
// occupants: both cells let routes pass before and after. Resets and map
// loads count gridVersion instead; the path thread tracks its own writes
// itself.

#include <atomic>
#include <cstdint>

struct CellArea {
    int32_t x0, y0, x1, y1;  // inclusive; empty when x0 > x1 or y0 > y1
};

// A mark per block of 8 x 8 cells: the number of the last change in the
// block, as its writer counts changes.
class BlockMarks {
public:
    static constexpr int BLOCK_SHIFT = 3;
    static constexpr int BLOCKS_PER_SIDE = (1000 + (1 << BLOCK_SHIFT) - 1) >> BLOCK_SHIFT;

    // Cells off the grid are ignored.
    void Mark(int x, int y, int32_t change);
    // The same, ordered before every later write of the calling thread.
    void MarkBeforeChange(int x, int y, int32_t change);
    // Whether a block that `area` touches holds a mark above `change`.
    bool MarkedAfter(const CellArea& area, int32_t change) const;

private:
    std::atomic<int32_t> marks_[BLOCKS_PER_SIDE][BLOCKS_PER_SIDE] = {};
};

// The change periods and marks of one match's grid. The caller holds the
// match's worldLock from an opening to its closing.
class GridChanges {
public:
    void Open();
    void Close();
    // The epoch as a plan reads it before it looks at the grid: odd while a
    // change period is open.
    int32_t Epoch() const;
    // Within a period, before cell (x, y) changes; cells off the grid are
    // ignored. MarkGridChange: whether routes may enter it and its occupant
    // may both change. MarkPassChange: only whether routes may enter it (its
    // occupant's moveState). MarkOccupantChange: only which unit stands
    // there, routes entering it as before (a moving unit steps in or out).
    void MarkGridChange(int x, int y);
    void MarkPassChange(int x, int y);
    void MarkOccupantChange(int x, int y);
    // Whether a period that began after `epoch` (even) marked a block that
    // `area` touches: for whether routes may enter a cell, and for occupants.
    bool PassabilityChangedSince(const CellArea& area, int32_t epoch) const;
    bool OccupantsChangedSince(const CellArea& area, int32_t epoch) const;

private:
    std::atomic<int32_t> epoch_{0};
    int periodDepth_ = 0;       // under worldLock
    BlockMarks passMarks_;      // whether routes may enter a cell
    BlockMarks occupantMarks_;  // which unit stands on it
};

// Open for the scope of its life.
class GridChangePeriod {
public:
    explicit GridChangePeriod(GridChanges& changes) : changes_(changes) { changes_.Open(); }
    ~GridChangePeriod() { changes_.Close(); }
    GridChangePeriod(const GridChangePeriod&) = delete;
    GridChangePeriod& operator=(const GridChangePeriod&) = delete;

private:
    GridChanges& changes_;
};
