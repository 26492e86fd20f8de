#include "world/grid_changes.h"

#include <algorithm>

#include "world/world.h"

static_assert(BlockMarks::BLOCKS_PER_SIDE << BlockMarks::BLOCK_SHIFT >= MAP_MAX);

void BlockMarks::Mark(int x, int y, int32_t change) {
    if (x < 0 || y < 0 || x >= MAP_MAX || y >= MAP_MAX) return;
    marks_[x >> BLOCK_SHIFT][y >> BLOCK_SHIFT].store(change, std::memory_order_relaxed);
}

void BlockMarks::MarkBeforeChange(int x, int y, int32_t change) {
    if (x < 0 || y < 0 || x >= MAP_MAX || y >= MAP_MAX) return;
    // A full barrier: the mark is in place before the change the caller
    // makes next.
    marks_[x >> BLOCK_SHIFT][y >> BLOCK_SHIFT].exchange(change, std::memory_order_seq_cst);
}

bool BlockMarks::MarkedAfter(const CellArea& area, int32_t change) const {
    const int x0 = std::max(area.x0, 0), y0 = std::max(area.y0, 0);
    const int x1 = std::min(area.x1, MAP_MAX - 1), y1 = std::min(area.y1, MAP_MAX - 1);
    if (x0 > x1 || y0 > y1) return false;
    for (int bx = x0 >> BLOCK_SHIFT; bx <= x1 >> BLOCK_SHIFT; ++bx)
        for (int by = y0 >> BLOCK_SHIFT; by <= y1 >> BLOCK_SHIFT; ++by)
            if (marks_[bx][by].load(std::memory_order_relaxed) > change) return true;
    return false;
}

// Acquire and release: a plan that reads an even epoch sees every change
// made before the period that ended there.
void GridChanges::Open() {
    if (periodDepth_++ == 0) epoch_.fetch_add(1, std::memory_order_acq_rel);
}

void GridChanges::Close() {
    if (--periodDepth_ == 0) epoch_.fetch_add(1, std::memory_order_acq_rel);
}

int32_t GridChanges::Epoch() const { return epoch_.load(std::memory_order_acquire); }

void GridChanges::MarkGridChange(int x, int y) {
    MarkPassChange(x, y);
    MarkOccupantChange(x, y);
}

void GridChanges::MarkPassChange(int x, int y) {
    passMarks_.MarkBeforeChange(x, y, epoch_.load(std::memory_order_relaxed));
}

void GridChanges::MarkOccupantChange(int x, int y) {
    occupantMarks_.MarkBeforeChange(x, y, epoch_.load(std::memory_order_relaxed));
}

bool GridChanges::PassabilityChangedSince(const CellArea& area, int32_t since) const {
    return passMarks_.MarkedAfter(area, since);
}

bool GridChanges::OccupantsChangedSince(const CellArea& area, int32_t since) const {
    return occupantMarks_.MarkedAfter(area, since);
}
