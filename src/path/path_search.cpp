#include "path/path_search.h"

#include <cstring>

// ---- Scratch state ------------------------------------------------------------
// One record per cell of the largest map, made once. A record whose stamp is
// not the current search's counts as unvisited (state 0, cost 0, no parent),
// so starting a search costs one increment instead of touching the map.
namespace {

struct SearchNode {
    uint32_t stamp;
    int32_t cost;
    int32_t parent;  // node index, -1 for none
    int16_t slot;    // open-list slot, -1 for none
    uint8_t state;
};

constexpr int NODE_COUNT = MAP_MAX * MAP_MAX;
constexpr int SLOT_WORDS = (OPEN_LIST_SIZE + 63) / 64;
constexpr int SLOT_BITS = 12;  // OPEN_LIST_SIZE < 4096
static_assert(OPEN_LIST_SIZE < (1 << SLOT_BITS));
static_assert(SLOT_WORDS <= 64);

SearchNode nodes[NODE_COUNT];
uint32_t generation = 0;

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

inline SearchNode& Touch(int index) {
    SearchNode& n = nodes[index];
    if (n.stamp != generation) {
        n.stamp = generation;
        n.cost = 0;
        n.parent = -1;
        n.slot = -1;
        n.state = NODE_UNVISITED;
    }
    return n;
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
inline void EnterOpenList(int index, SearchNode& n) {
    const int slot = TakeLowestEmptySlot();
    if (slot < 0) {
        ReportNoEmptySlot();  // the node stays open in the grid but is never expanded
        return;
    }
    slotNode[slot] = index;
    n.slot = static_cast<int16_t>(slot);
    heapKey[heapSize] = HeapKey(n.cost, slot);
    ++heapSize;
    SiftUp(heapSize - 1);
}

inline void LeaveOpenList(SearchNode& n) {
    HeapRemoveAt(heapPos[n.slot]);
    ReleaseSlot(n.slot);
    n.slot = -1;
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

// Step 1 of the neighbour test for all eight directions, then the corner rule.
inline void AcceptedDirections(int x, int y, int sizeX, int sizeY, bool accepted[8]) {
    for (int d = 0; d < 8; ++d) accepted[d] = Enterable(x + DIRECTION_DX[d], y + DIRECTION_DY[d], sizeX, sizeY);
    for (int d = 1; d < 8; d += 2)
        if (!accepted[d - 1] && !accepted[(d + 1) & 7]) accepted[d] = false;
}

}  // namespace

// ---- The search state ---------------------------------------------------------
void BeginSearch() {
    if (++generation == 0) {  // stamps wrapped: forget every old one once
        for (auto& n : nodes) n.stamp = 0;
        generation = 1;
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
    SearchNode& n = Touch(index);
    n.state = static_cast<uint8_t>(state);
    if (n.slot >= 0) {
        if (state == NODE_CLOSED) LeaveOpenList(n);
    } else if (state == NODE_OPEN) {
        EnterOpenList(index, n);
    }
}

int NodeState(int x, int y) { return Touch(NodeIndex(x, y)).state; }
int NodeCost(int x, int y) { return Touch(NodeIndex(x, y)).cost; }
int NodeSlot(int x, int y) { return Touch(NodeIndex(x, y)).slot; }

void SetNodeCost(int x, int y, int cost, CellPos parent) {
    SearchNode& n = Touch(NodeIndex(x, y));
    const int32_t before = n.cost;
    n.cost = cost;
    n.parent = parent.x < 0 ? -1 : NodeIndex(parent.x, parent.y);
    if (n.slot < 0) return;
    const int pos = heapPos[n.slot];
    heapKey[pos] = HeapKey(cost, n.slot);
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
        SearchNode& s = Touch(start);
        s.state = NODE_OPEN;
        EnterOpenList(start, s);
    }
    for (;;) {
        const int current = BestOpenIndex();
        if (current < 0) return 0;
        SearchNode& node = nodes[current];
        const int32_t cost = node.cost;
        node.state = NODE_CLOSED;
        LeaveOpenList(node);

        const int x = current / MAP_MAX, y = current % MAP_MAX;
        bool accepted[8];
        AcceptedDirections(x, y, sizeX, sizeY, accepted);
        for (int d = 0; d < 8; ++d) {
            if (!accepted[d]) continue;
            const int next = current + DIRECTION_STEP[d];
            const int32_t nextCost = cost + ((d & 1) ? DIAGONAL_STEP_COST : STRAIGHT_STEP_COST);
            SearchNode& n = Touch(next);
            if (n.state == NODE_OPEN) {
                if (nextCost < n.cost) {
                    n.cost = nextCost;
                    n.parent = current;
                    if (n.slot >= 0) {
                        const int pos = heapPos[n.slot];
                        heapKey[pos] = HeapKey(nextCost, n.slot);
                        SiftUp(pos);
                    }
                }
            } else if (n.state == NODE_UNVISITED) {
                n.parent = current;
                n.cost = nextCost;
                n.state = NODE_OPEN;
                EnterOpenList(next, n);
            }
            if (next != goal) continue;

            // Route: from the goal back along the parents, goal first.
            int count = 0;
            for (int cell = goal; cell != start && cell >= 0 && count < MAX_PATH; cell = nodes[cell].parent)
                path[count++] = NodeCell(cell);
            pathStep = count - 1;
            return 1;
        }
    }
}
