#include "path/path_search.h"

#include <cstddef>
#include <type_traits>
#include <utility>

#include "path/cell_entry.h"
#include "path/path_search_internal.h"

// ---- Scratch state ------------------------------------------------------------
// One node record (mark, cost) per cell of the largest map, made
// once. A mark whose stamp is not the current search's counts as unvisited
// (state 0, cost 0, no parent), so starting a search costs one increment
// instead of touching the map. The mark also holds the node's open-list slot
// and, once looked at in this search, whether the cell may be entered (so
// each cell's words are read once per search, not once per neighbour that
// produces it) and the direction in which its parent lies. Mark and cost
// share one 8-byte record so that looking at a neighbour touches one place
// in memory and a search's records stay in the processor's caches.
namespace {

constexpr int NODE_COUNT = MAP_MAX * MAP_MAX;
constexpr int SLOT_WORDS = (OPEN_LIST_SIZE + 63) / 64;
static_assert(OPEN_LIST_SIZE < (1 << 12));
static_assert(SLOT_WORDS <= 64);

// Mark layout: bits 0-1 state, bit 2 entry known, bit 3 enterable,
// bits 4-15 slot + 1 (0: no slot), bits 16-19 the step from the parent
// (direction + 1, 0: no parent), bits 20-31 the search's stamp.
constexpr uint32_t STATE_MASK = 3;
constexpr uint32_t ENTRY_KNOWN = 4;
constexpr uint32_t ENTERABLE = 8;
constexpr int ENTERABLE_SHIFT = 3;
constexpr int SLOT_SHIFT = 4;
constexpr uint32_t SLOT_MASK = 0xFFFu << SLOT_SHIFT;
constexpr int PARENT_SHIFT = 16;
constexpr uint32_t PARENT_MASK = 0xFu << PARENT_SHIFT;
constexpr uint32_t STAMP_MASK = 0xFFF00000u;
constexpr uint32_t STAMP_ONE = 0x100000u;

struct Node {
    uint32_t mark;
    int32_t cost;
};
static_assert(sizeof(Node) == 8);

Node nodes[NODE_COUNT];
uint32_t stamp = 0;

// ---- The open list ------------------------------------------------------------
// Which node holds each slot, and which slots are empty: one bit each, plus a
// summary bit per word, so the lowest empty slot is two count-trailing-zeros.
// Slots at or above `slotsUsed` have not been taken in this search, so a new
// search resets only the words below it.
int32_t slotNode[OPEN_LIST_SIZE];
uint64_t emptySlots[SLOT_WORDS];
uint64_t emptyWords;
int slotsUsed = OPEN_LIST_SIZE;  // the first search resets every word

// The choice of the next node: cost buckets. Every listed node has a cost
// between the cost of the node expanded last and that cost + 14 (a search
// expands in order of cost and gives new and lowered costs of exactly the
// expanded cost + 10 or + 14), so 16 buckets indexed by cost mod 16 never
// hold two costs at once. Each bucket is a set of slots (one bit each, a
// summary bit per word), so within a cost the lowest slot is found first,
// as the plain scan does. `listFloor` is a cost no listed node lies below;
// the next cost is the first non-empty bucket at or after it.
constexpr int BUCKET_COUNT = 16;
constexpr int BUCKET_MASK = BUCKET_COUNT - 1;
uint64_t bucketSlots[BUCKET_COUNT][SLOT_WORDS];
uint64_t bucketWords[BUCKET_COUNT];
uint32_t bucketsInUse = 0;  // bit b: bucket b holds a slot
int32_t listFloor = 0;

// The cells the search under way has read: its expanded nodes and their
// neighbours.
CellArea searchArea{0, 0, -1, -1};

// Map size for the search under way (read once when it begins).
int searchSizeX = 0;
int searchSizeY = 0;

inline int NodeIndex(int x, int y) { return x * MAP_MAX + y; }
inline CellPos NodeCell(int index) { return CellPos{index / MAP_MAX, index % MAP_MAX}; }
inline int ClampSize(int size) { return size < 0 ? 0 : (size > MAP_MAX ? MAP_MAX : size); }

// The node's record for this search (reset when it carries an older stamp).
inline Node& Touch(int index) {
    Node& n = nodes[index];
    if ((n.mark & STAMP_MASK) != stamp) n = Node{stamp, 0};
    return n;
}
inline int MarkState(uint32_t m) { return static_cast<int>(m & STATE_MASK); }
inline int MarkSlot(uint32_t m) { return static_cast<int>((m & SLOT_MASK) >> SLOT_SHIFT) - 1; }
inline void SetMarkState(uint32_t& m, int state) { m = (m & ~STATE_MASK) | static_cast<uint32_t>(state); }
// The node was reached by a step in `direction` from its parent.
inline void SetMarkParent(uint32_t& m, int direction) {
    m = (m & ~PARENT_MASK) | (static_cast<uint32_t>(direction + 1) << PARENT_SHIFT);
}
inline int MarkParentDirection(uint32_t m) { return static_cast<int>((m & PARENT_MASK) >> PARENT_SHIFT) - 1; }
inline void SetMarkSlot(uint32_t& m, int slot) {
    m = (m & ~SLOT_MASK) | (static_cast<uint32_t>(slot + 1) << SLOT_SHIFT);
}

inline void ListSlot(int slot, int32_t cost) {
    if (bucketsInUse == 0 || cost < listFloor) listFloor = cost;
    const int b = cost & BUCKET_MASK;
    bucketSlots[b][slot >> 6] |= uint64_t{1} << (slot & 63);
    bucketWords[b] |= uint64_t{1} << (slot >> 6);
    bucketsInUse |= 1u << b;
}

inline void UnlistSlot(int slot, int32_t cost) {
    const int b = cost & BUCKET_MASK;
    uint64_t& word = bucketSlots[b][slot >> 6];
    word &= ~(uint64_t{1} << (slot & 63));
    if (word != 0) return;
    bucketWords[b] &= ~(uint64_t{1} << (slot >> 6));
    if (bucketWords[b] == 0) bucketsInUse &= ~(1u << b);
}

// The listed slot of lowest (cost, slot), -1 when none lies below the cost
// limit (the plain scan starts from a best cost of 100000).
inline int BestSlot() {
    if (bucketsInUse == 0) return -1;
    const int shift = listFloor & BUCKET_MASK;
    const uint32_t rotated = ((bucketsInUse >> shift) | (bucketsInUse << (BUCKET_COUNT - shift))) & 0xFFFFu;
    const int32_t cost = listFloor + __builtin_ctz(rotated);
    if (cost >= PATH_COST_LIMIT) return -1;
    listFloor = cost;
    const int b = cost & BUCKET_MASK;
    const int word = __builtin_ctzll(bucketWords[b]);
    return word * 64 + __builtin_ctzll(bucketSlots[b][word]);
}

// The lowest empty slot, taken; -1 when the list is full.
inline int TakeLowestEmptySlot() {
    if (emptyWords == 0) return -1;
    const int word = __builtin_ctzll(emptyWords);
    const int bit = __builtin_ctzll(emptySlots[word]);
    emptySlots[word] &= emptySlots[word] - 1;
    if (emptySlots[word] == 0) emptyWords &= ~(uint64_t{1} << word);
    const int slot = word * 64 + bit;
    if (slot >= slotsUsed) slotsUsed = slot + 1;
    return slot;
}

inline void ReleaseSlot(int slot) {
    emptySlots[slot >> 6] |= uint64_t{1} << (slot & 63);
    emptyWords |= uint64_t{1} << (slot >> 6);
}

// A node that has no slot joins the open list in the lowest empty slot.
inline void EnterOpenList(int index, Node& n) {
    const int slot = TakeLowestEmptySlot();
    if (slot < 0) {
        ReportNoEmptySlot();  // the node stays open in the grid but is never expanded
        return;
    }
    slotNode[slot] = index;
    SetMarkSlot(n.mark, slot);
    ListSlot(slot, n.cost);
}

inline void LeaveOpenList(Node& n) {
    const int slot = MarkSlot(n.mark);
    UnlistSlot(slot, n.cost);
    ReleaseSlot(slot);
    SetMarkSlot(n.mark, -1);
}

inline bool OnSearchMap(int x, int y, int sizeX, int sizeY) {
    return static_cast<unsigned>(x) < static_cast<unsigned>(sizeX) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(sizeY);
}

// The corner rule on a set of accepted directions (bit d for direction d):
// a diagonal stays only when a straight direction beside it is accepted.
inline uint32_t ApplyCornerRule(uint32_t accepted) {
    const uint32_t straight = accepted & 0x55u;
    const uint32_t besideStraight = ((straight << 1) | (straight >> 1) | (straight << 7)) & 0xAAu;
    return accepted & (0x55u | besideStraight);
}

// Brings the records and cells around a node towards the cache, ahead of
// its expansion (a hint only: nothing is read).
inline void PrefetchAround(int index) {
    const char* cellBytes = reinterpret_cast<const char*>(&cells[0][0]);
    for (int dx = -1; dx <= 1; ++dx) {
        int first = index + dx * MAP_MAX - 1;
        first = first < 0 ? 0 : (first > NODE_COUNT - 3 ? NODE_COUNT - 3 : first);
        __builtin_prefetch(&nodes[first], 1);
        __builtin_prefetch(&nodes[first + 2], 1);
        // walkable of the first cell to occupant of the third: less than 64
        // bytes, so at most two lines, the first and the last byte's
        static_assert(2 * sizeof(MapCell) + offsetof(MapCell, occupant) - offsetof(MapCell, walkable) < 64);
        const char* from =
            cellBytes + static_cast<size_t>(first) * sizeof(MapCell) + offsetof(MapCell, walkable);
        const char* to =
            cellBytes + static_cast<size_t>(first + 2) * sizeof(MapCell) + offsetof(MapCell, occupant);
        __builtin_prefetch(from);
        __builtin_prefetch(to);
    }
}

// ---- One expansion ------------------------------------------------------------
// The eight directions are written out (one copy per direction, offsets
// known at compile time) rather than looped over: this is where a search
// spends its time.
constexpr int DIRECTION_STEP[8] = {-MAP_MAX, -MAP_MAX - 1, -1, MAP_MAX - 1,
                                   MAP_MAX,  MAP_MAX + 1,  1,  -MAP_MAX + 1};

template <typename Fn>
inline void ForEachDirection(Fn&& fn) {
    [&]<int... D>(std::integer_sequence<int, D...>) { (fn(std::integral_constant<int, D>{}), ...); }
    (std::make_integer_sequence<int, 8>{});
}

// Step 1 of the neighbour test in every direction (a cell's words are read
// the first time it is produced and the answer kept in its mark), then the
// corner rule; bit d set for an accepted direction d. CHECK_MAP for a node
// on the edge of the map.
template <bool CHECK_MAP>
inline uint32_t AcceptedDirections(int current, int x, int y, int sizeX, int sizeY) {
    const MapCell* cellBase = &cells[0][0];  // cell of node i at cellBase[i]
    uint32_t accepted = 0;
    ForEachDirection([&](auto direction) {
        constexpr int d = decltype(direction)::value;
        if (CHECK_MAP && !OnSearchMap(x + DIRECTION_DX[d], y + DIRECTION_DY[d], sizeX, sizeY)) return;
        const int next = current + DIRECTION_STEP[d];
        Node& n = nodes[next];
        if ((n.mark & (STAMP_MASK | ENTRY_KNOWN)) != (stamp | ENTRY_KNOWN)) {  // first look in this search
            Touch(next);
            n.mark |= ENTRY_KNOWN | (EnterableCell(cellBase[next]) ? ENTERABLE : 0);
        }
        accepted |= ((n.mark & ENTERABLE) >> ENTERABLE_SHIFT) << d;
    });
    return ApplyCornerRule(accepted);
}

// Step 5 for the accepted directions in order: a lower cost for an open
// neighbour, a new node for an unvisited one. True as soon as the goal is
// among them (the rest are not looked at).
inline bool RelaxNeighbours(int current, int32_t cost, uint32_t accepted, int goal) {
    bool reached = false;
    ForEachDirection([&](auto direction) {
        constexpr int d = decltype(direction)::value;
        if (reached || !((accepted >> d) & 1)) return;
        const int next = current + DIRECTION_STEP[d];
        const int32_t nextCost = cost + ((d & 1) ? DIAGONAL_STEP_COST : STRAIGHT_STEP_COST);
        Node& n = nodes[next];  // touched by the neighbour test
        const int state = MarkState(n.mark);
        if (state == NODE_OPEN) {
            if (nextCost < n.cost) {
                const int slot = MarkSlot(n.mark);
                if (slot >= 0) {
                    UnlistSlot(slot, n.cost);
                    ListSlot(slot, nextCost);
                }
                n.cost = nextCost;
                SetMarkParent(n.mark, d);
            }
        } else if (state == NODE_UNVISITED) {
            n.cost = nextCost;
            SetMarkParent(n.mark, d);
            SetMarkState(n.mark, NODE_OPEN);
            EnterOpenList(next, n);
            PrefetchAround(next);
        }
        reached = next == goal;
    });
    return reached;
}

}  // namespace

// ---- The search state ---------------------------------------------------------
void BeginSearch() {
    stamp += STAMP_ONE;
    if (stamp == 0) {  // stamps wrapped: forget every old one once
        for (auto& n : nodes) n.mark = 0;
        stamp = STAMP_ONE;
    }
    // Only words below slotsUsed were ever emptied of a bit, and only
    // buckets in use hold any.
    constexpr uint64_t LAST_WORD =
        OPEN_LIST_SIZE % 64 == 0 ? ~uint64_t{0} : (uint64_t{1} << (OPEN_LIST_SIZE % 64)) - 1;
    for (int word = 0; word * 64 < slotsUsed; ++word)
        emptySlots[word] = word == SLOT_WORDS - 1 ? LAST_WORD : ~uint64_t{0};
    emptyWords = SLOT_WORDS == 64 ? ~uint64_t{0} : (uint64_t{1} << SLOT_WORDS) - 1;
    slotsUsed = 0;
    for (uint32_t inUse = bucketsInUse; inUse != 0; inUse &= inUse - 1) {
        const int b = __builtin_ctz(inUse);
        for (uint64_t words = bucketWords[b]; words != 0; words &= words - 1)
            bucketSlots[b][__builtin_ctzll(words)] = 0;
        bucketWords[b] = 0;
    }
    bucketsInUse = 0;
    searchSizeX = ClampSize(mapSizeX.get());
    searchSizeY = ClampSize(mapSizeY.get());
}

CellPos PickBestOpen() {
    const int slot = BestSlot();
    return slot < 0 ? CellPos{-1, -1} : NodeCell(slotNode[slot]);
}

void SetNodeState(int x, int y, int state) {
    const int index = NodeIndex(x, y);
    Node& n = Touch(index);
    SetMarkState(n.mark, state);
    if (MarkSlot(n.mark) >= 0) {
        if (state == NODE_CLOSED) LeaveOpenList(n);
    } else if (state == NODE_OPEN) {
        EnterOpenList(index, n);
    }
}

int NodeState(int x, int y) { return MarkState(Touch(NodeIndex(x, y)).mark); }
int NodeCost(int x, int y) { return Touch(NodeIndex(x, y)).cost; }
int NodeSlot(int x, int y) { return MarkSlot(Touch(NodeIndex(x, y)).mark); }

void SetNodeCost(int x, int y, int cost, CellPos parent) {
    Node& n = Touch(NodeIndex(x, y));
    const int slot = MarkSlot(n.mark);
    if (slot >= 0) UnlistSlot(slot, n.cost);
    n.cost = cost;
    n.mark &= ~PARENT_MASK;
    for (int d = 0; d < 8; ++d)
        if (parent.x + DIRECTION_DX[d] == x && parent.y + DIRECTION_DY[d] == y) SetMarkParent(n.mark, d);
    if (slot >= 0) ListSlot(slot, cost);
}

CellArea LastSearchArea() { return searchArea; }

// ---- Neighbours and the search ------------------------------------------------
void GetNeighbours(int x, int y, CellPos out[8]) {
    const int sizeX = ClampSize(mapSizeX.get()), sizeY = ClampSize(mapSizeY.get());
    uint32_t accepted = 0;
    for (int d = 0; d < 8; ++d) {
        const int nx = x + DIRECTION_DX[d], ny = y + DIRECTION_DY[d];
        if (OnSearchMap(nx, ny, sizeX, sizeY) && EnterableCell(cells[nx][ny])) accepted |= 1u << d;
    }
    accepted = ApplyCornerRule(accepted);
    for (int d = 0; d < 8; ++d)
        out[d] = (accepted >> d) & 1 ? CellPos{x + DIRECTION_DX[d], y + DIRECTION_DY[d]} : CellPos{-1, -1};
}

int FindPath(int startX, int startY, int goalX, int goalY, CellPos path[MAX_PATH], int32_t& pathStep) {
    BeginSearch();
    searchArea = CellArea{startX, startY, startX, startY};
    const int sizeX = searchSizeX, sizeY = searchSizeY;
    if (!OnSearchMap(startX, startY, sizeX, sizeY)) {
        searchArea = CellArea{0, 0, -1, -1};
        return 0;
    }
    const int start = NodeIndex(startX, startY);
    // An off-map goal is never produced as a neighbour; the search still runs
    // to its end so that it reports the same overflows.
    const int goal = OnSearchMap(goalX, goalY, sizeX, sizeY) ? NodeIndex(goalX, goalY) : -1;

    {
        Node& n = Touch(start);
        SetMarkState(n.mark, NODE_OPEN);
        EnterOpenList(start, n);
    }
    for (;;) {
        const int slot = BestSlot();
        if (slot < 0) return 0;
        const int current = slotNode[slot];
        Node& node = nodes[current];
        const int32_t cost = node.cost;
        SetMarkState(node.mark, NODE_CLOSED);
        LeaveOpenList(node);

        const int x = current / MAP_MAX, y = current % MAP_MAX;
        searchArea.x0 = x - 1 < searchArea.x0 ? x - 1 : searchArea.x0;
        searchArea.x1 = x + 1 > searchArea.x1 ? x + 1 : searchArea.x1;
        searchArea.y0 = y - 1 < searchArea.y0 ? y - 1 : searchArea.y0;
        searchArea.y1 = y + 1 > searchArea.y1 ? y + 1 : searchArea.y1;
        const bool inside = x > 0 && y > 0 && x < sizeX - 1 && y < sizeY - 1;
        const uint32_t accepted = inside ? AcceptedDirections<false>(current, x, y, sizeX, sizeY)
                                         : AcceptedDirections<true>(current, x, y, sizeX, sizeY);
        if (!RelaxNeighbours(current, cost, accepted, goal)) continue;

        // Route: from the goal back along the parents, goal first.
        int count = 0;
        for (int cell = goal; cell != start && cell >= 0 && count < MAX_PATH;) {
            path[count++] = NodeCell(cell);
            const int direction = MarkParentDirection(nodes[cell].mark);
            cell = direction < 0 ? -1 : cell - DIRECTION_STEP[direction];
        }
        pathStep = count - 1;
        return 1;
    }
}
