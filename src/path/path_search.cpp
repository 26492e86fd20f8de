#include "path/path_search.h"

#include <cstring>

// ---- Scratch state ------------------------------------------------------------
// One mark word and one (cost, parent) pair per cell of the largest map,
// made once. A mark whose stamp is not the current search's counts as
// unvisited (state 0, cost 0, no parent), so starting a search costs one
// increment instead of touching the map. The mark also holds the node's
// open-list slot and, once looked at in this search, whether the cell may
// be entered (so each cell's words are read once per search, not once per
// neighbour that produces it).
namespace {

constexpr int NODE_COUNT = MAP_MAX * MAP_MAX;
constexpr int SLOT_WORDS = (OPEN_LIST_SIZE + 63) / 64;
constexpr int SLOT_BITS = 12;  // OPEN_LIST_SIZE < 4096
static_assert(OPEN_LIST_SIZE < (1 << SLOT_BITS));
static_assert(SLOT_WORDS <= 64);

// Mark layout: bits 0-1 state, bit 2 entry known, bit 3 enterable,
// bits 4-15 slot + 1 (0: no slot), bit 16 cost and parent written,
// bits 17-31 the search's stamp.
constexpr uint32_t STATE_MASK = 3;
constexpr uint32_t ENTRY_KNOWN = 4;
constexpr uint32_t ENTERABLE = 8;
constexpr int SLOT_SHIFT = 4;
constexpr uint32_t SLOT_MASK = 0xFFFu << SLOT_SHIFT;
constexpr uint32_t COST_WRITTEN = 0x10000u;
constexpr uint32_t STAMP_MASK = 0xFFFE0000u;
constexpr uint32_t STAMP_ONE = 0x20000u;

struct CostParent {
    int32_t cost;
    int32_t parent;  // node index, -1 for none
};

uint32_t marks[NODE_COUNT];
CostParent costs[NODE_COUNT];  // valid where the mark says COST_WRITTEN
uint32_t stamp = 0;

// The open list: which node holds each slot, which slots are empty (one bit
// each, plus a summary bit per word so the lowest empty slot is found in two
// steps), and a binary heap of the held slots keyed by (cost, slot).
int32_t slotNode[OPEN_LIST_SIZE];
uint64_t emptySlots[SLOT_WORDS];
uint64_t emptyWords;
uint64_t heapKey[OPEN_LIST_SIZE];
int16_t heapPos[OPEN_LIST_SIZE];  // slot -> position in the heap
int heapSize = 0;

// Map size for the search under way (read once when it begins).
int searchSizeX = 0;
int searchSizeY = 0;

inline int NodeIndex(int x, int y) { return x * MAP_MAX + y; }
inline CellPos NodeCell(int index) { return CellPos{index / MAP_MAX, index % MAP_MAX}; }
inline uint64_t HeapKey(int32_t cost, int slot) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(cost)) << SLOT_BITS) | static_cast<uint64_t>(slot);
}
inline int KeySlot(uint64_t key) { return static_cast<int>(key & ((1u << SLOT_BITS) - 1)); }
inline int32_t KeyCost(uint64_t key) { return static_cast<int32_t>(key >> SLOT_BITS); }

inline int ClampSize(int size) { return size < 0 ? 0 : (size > MAP_MAX ? MAP_MAX : size); }

// The node's mark for this search (reset when it carries an older stamp).
inline uint32_t& Mark(int index) {
    uint32_t& m = marks[index];
    if ((m & STAMP_MASK) != stamp) m = stamp;
    return m;
}
inline void WriteCost(int index, uint32_t& mark, int32_t cost, int32_t parent) {
    costs[index] = CostParent{cost, parent};
    mark |= COST_WRITTEN;
}
inline int32_t CostOf(int index, uint32_t mark) { return (mark & COST_WRITTEN) ? costs[index].cost : 0; }
inline int MarkState(uint32_t m) { return static_cast<int>(m & STATE_MASK); }
inline int MarkSlot(uint32_t m) { return static_cast<int>((m & SLOT_MASK) >> SLOT_SHIFT) - 1; }
inline void SetMarkState(uint32_t& m, int state) { m = (m & ~STATE_MASK) | static_cast<uint32_t>(state); }
inline void SetMarkSlot(uint32_t& m, int slot) {
    m = (m & ~SLOT_MASK) | (static_cast<uint32_t>(slot + 1) << SLOT_SHIFT);
}

inline void PlaceInHeap(int pos, uint64_t key) {
    heapKey[pos] = key;
    heapPos[KeySlot(key)] = static_cast<int16_t>(pos);
}

void SiftUp(int pos) {
    const uint64_t key = heapKey[pos];
    while (pos > 0) {
        const int parent = (pos - 1) >> 1;
        if (heapKey[parent] <= key) break;
        PlaceInHeap(pos, heapKey[parent]);
        pos = parent;
    }
    PlaceInHeap(pos, key);
}

void SiftDown(int pos) {
    const uint64_t key = heapKey[pos];
    for (;;) {
        int child = 2 * pos + 1;
        if (child >= heapSize) break;
        if (child + 1 < heapSize && heapKey[child + 1] < heapKey[child]) ++child;
        if (heapKey[child] >= key) break;
        PlaceInHeap(pos, heapKey[child]);
        pos = child;
    }
    PlaceInHeap(pos, key);
}

void HeapRemoveAt(int pos) {
    --heapSize;
    if (pos == heapSize) return;
    const uint64_t last = heapKey[heapSize];
    const uint64_t removed = heapKey[pos];
    PlaceInHeap(pos, last);
    if (last < removed) SiftUp(pos);
    else SiftDown(pos);
}

// The lowest empty slot, taken; -1 when the list is full.
inline int TakeLowestEmptySlot() {
    if (emptyWords == 0) return -1;
    const int word = __builtin_ctzll(emptyWords);
    const int bit = __builtin_ctzll(emptySlots[word]);
    emptySlots[word] &= emptySlots[word] - 1;
    if (emptySlots[word] == 0) emptyWords &= ~(uint64_t{1} << word);
    return word * 64 + bit;
}

inline void ReleaseSlot(int slot) {
    emptySlots[slot >> 6] |= uint64_t{1} << (slot & 63);
    emptyWords |= uint64_t{1} << (slot >> 6);
}

// A node that has no slot joins the open list in the lowest empty slot.
inline void EnterOpenList(int index, uint32_t& mark) {
    const int slot = TakeLowestEmptySlot();
    if (slot < 0) {
        ReportNoEmptySlot();  // the node stays open in the grid but is never expanded
        return;
    }
    slotNode[slot] = index;
    SetMarkSlot(mark, slot);
    heapKey[heapSize] = HeapKey(costs[index].cost, slot);
    ++heapSize;
    SiftUp(heapSize - 1);
}

inline void LeaveOpenList(uint32_t& mark) {
    const int slot = MarkSlot(mark);
    HeapRemoveAt(heapPos[slot]);
    ReleaseSlot(slot);
    SetMarkSlot(mark, -1);
}

// The heap's top is the open node of lowest (cost, slot); nothing at or
// above the cost limit is ever chosen.
inline int BestOpenIndex() {
    if (heapSize == 0 || KeyCost(heapKey[0]) >= PATH_COST_LIMIT) return -1;
    return slotNode[KeySlot(heapKey[0])];
}

// Walkable exactly 1, and free or held by a unit that is moving or waiting
// for a route.
inline bool Enterable(int x, int y, int sizeX, int sizeY) {
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(sizeX) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(sizeY))
        return false;
    const MapCell& c = cells[x][y];
    if (c.walkable.get() != 1) return false;
    const int occupant = c.occupant.get();
    if (occupant == NO_UNIT) return true;
    if (!IsUnitIndex(occupant)) return false;
    const int moveState = units[occupant].moveState.get();
    return moveState == 1 || moveState == 2;
}

inline void ApplyCornerRule(bool accepted[8]) {
    for (int d = 1; d < 8; d += 2)
        if (!accepted[d - 1] && !accepted[(d + 1) & 7]) accepted[d] = false;
}

// Step 1 of the neighbour test for all eight directions, then the corner rule.
inline void AcceptedDirections(int x, int y, int sizeX, int sizeY, bool accepted[8]) {
    for (int d = 0; d < 8; ++d) accepted[d] = Enterable(x + DIRECTION_DX[d], y + DIRECTION_DY[d], sizeX, sizeY);
    ApplyCornerRule(accepted);
}

// The same within a search: each cell's words are read the first time it is
// produced and the answer kept in its mark.
inline bool EnterableInSearch(int x, int y, int index) {
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(searchSizeX) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(searchSizeY))
        return false;
    uint32_t& m = Mark(index);
    if (!(m & ENTRY_KNOWN)) m |= ENTRY_KNOWN | (Enterable(x, y, searchSizeX, searchSizeY) ? ENTERABLE : 0);
    return (m & ENTERABLE) != 0;
}

}  // namespace

// ---- The search state ---------------------------------------------------------
void BeginSearch() {
    stamp += STAMP_ONE;
    if (stamp == 0) {  // stamps wrapped: forget every old one once
        for (auto& m : marks) m = 0;
        stamp = STAMP_ONE;
    }
    for (auto& word : emptySlots) word = ~uint64_t{0};
    if (OPEN_LIST_SIZE % 64 != 0) emptySlots[SLOT_WORDS - 1] = (uint64_t{1} << (OPEN_LIST_SIZE % 64)) - 1;
    emptyWords = SLOT_WORDS == 64 ? ~uint64_t{0} : (uint64_t{1} << SLOT_WORDS) - 1;
    heapSize = 0;
    searchSizeX = ClampSize(mapSizeX.get());
    searchSizeY = ClampSize(mapSizeY.get());
}

CellPos PickBestOpen() {
    const int index = BestOpenIndex();
    return index < 0 ? CellPos{-1, -1} : NodeCell(index);
}

void SetNodeState(int x, int y, int state) {
    const int index = NodeIndex(x, y);
    uint32_t& m = Mark(index);
    if (!(m & COST_WRITTEN)) WriteCost(index, m, 0, -1);
    SetMarkState(m, state);
    if (MarkSlot(m) >= 0) {
        if (state == NODE_CLOSED) LeaveOpenList(m);
    } else if (state == NODE_OPEN) {
        EnterOpenList(index, m);
    }
}

int NodeState(int x, int y) { return MarkState(Mark(NodeIndex(x, y))); }
int NodeCost(int x, int y) {
    const int index = NodeIndex(x, y);
    return CostOf(index, Mark(index));
}
int NodeSlot(int x, int y) { return MarkSlot(Mark(NodeIndex(x, y))); }

void SetNodeCost(int x, int y, int cost, CellPos parent) {
    const int index = NodeIndex(x, y);
    uint32_t& m = Mark(index);
    const int32_t before = CostOf(index, m);
    WriteCost(index, m, cost, parent.x < 0 ? -1 : NodeIndex(parent.x, parent.y));
    const int slot = MarkSlot(m);
    if (slot < 0) return;
    const int pos = heapPos[slot];
    heapKey[pos] = HeapKey(cost, slot);
    if (cost < before) SiftUp(pos);
    else SiftDown(pos);
}

// ---- Neighbours and the search ------------------------------------------------
void GetNeighbours(int x, int y, CellPos out[8]) {
    bool accepted[8];
    AcceptedDirections(x, y, ClampSize(mapSizeX.get()), ClampSize(mapSizeY.get()), accepted);
    for (int d = 0; d < 8; ++d)
        out[d] = accepted[d] ? CellPos{x + DIRECTION_DX[d], y + DIRECTION_DY[d]} : CellPos{-1, -1};
}

int FindPath(int startX, int startY, int goalX, int goalY, CellPos path[MAX_PATH], int32_t& pathStep) {
    BeginSearch();
    const int sizeX = searchSizeX, sizeY = searchSizeY;
    if (startX < 0 || startY < 0 || startX >= sizeX || startY >= sizeY) return 0;
    const int start = NodeIndex(startX, startY);
    // An off-map goal is never produced as a neighbour; the search still runs
    // to its end so that it reports the same overflows.
    const bool goalOnMap = goalX >= 0 && goalY >= 0 && goalX < sizeX && goalY < sizeY;
    const int goal = goalOnMap ? NodeIndex(goalX, goalY) : -1;
    static constexpr int DIRECTION_STEP[8] = {-MAP_MAX,     -MAP_MAX - 1, -1, MAP_MAX - 1,
                                              MAP_MAX,      MAP_MAX + 1,  1,  -MAP_MAX + 1};

    {
        uint32_t& m = Mark(start);
        WriteCost(start, m, 0, -1);
        SetMarkState(m, NODE_OPEN);
        EnterOpenList(start, m);
    }
    for (;;) {
        const int current = BestOpenIndex();
        if (current < 0) return 0;
        const int32_t cost = costs[current].cost;
        uint32_t& mark = marks[current];
        SetMarkState(mark, NODE_CLOSED);
        LeaveOpenList(mark);

        const int x = current / MAP_MAX, y = current % MAP_MAX;
        bool accepted[8];
        for (int d = 0; d < 8; ++d)
            accepted[d] = EnterableInSearch(x + DIRECTION_DX[d], y + DIRECTION_DY[d], current + DIRECTION_STEP[d]);
        ApplyCornerRule(accepted);
        for (int d = 0; d < 8; ++d) {
            if (!accepted[d]) continue;
            const int next = current + DIRECTION_STEP[d];
            const int32_t nextCost = cost + ((d & 1) ? DIAGONAL_STEP_COST : STRAIGHT_STEP_COST);
            uint32_t& m = marks[next];  // stamped by the neighbour test
            const int state = MarkState(m);
            if (state == NODE_OPEN) {
                if (nextCost < costs[next].cost) {
                    costs[next] = CostParent{nextCost, current};  // already marked written
                    const int slot = MarkSlot(m);
                    if (slot >= 0) {
                        const int pos = heapPos[slot];
                        heapKey[pos] = HeapKey(nextCost, slot);
                        SiftUp(pos);
                    }
                }
            } else if (state == NODE_UNVISITED) {
                WriteCost(next, m, nextCost, current);
                SetMarkState(m, NODE_OPEN);
                EnterOpenList(next, m);
            }
            if (next != goal) continue;

            // Route: from the goal back along the parents, goal first.
            int count = 0;
            for (int cell = goal; cell != start && cell >= 0 && count < MAX_PATH; cell = costs[cell].parent)
                path[count++] = NodeCell(cell);
            pathStep = count - 1;
            return 1;
        }
    }
}
