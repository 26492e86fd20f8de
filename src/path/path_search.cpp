#include "path/path_search.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "path/cell_entry.h"
#include "path/path_search_internal.h"

// ---- Scratch state ------------------------------------------------------------
// One node record (mark, cost) per cell of the largest map, made
// once. A mark whose stamp is not the current search's counts as unvisited
// (state 0, cost 0, no parent), so starting a search costs one increment
// instead of touching the map. The mark also holds the node's open-list slot
// and the direction in which its parent lies. Mark and cost share one 8-byte
// record so that a search's records stay in the processor's caches.
//
// Beside the nodes, one strip per 64 cells of a column holds, as bits, which
// of its cells a route may enter (read from the cells the first time the
// search needs the strip, so each cell's words are read once per search,
// not once per neighbour that produces it) and which of its nodes are
// closed (a closed node's record keeps the state it was opened with). A
// node's eight neighbours are then three 3-bit windows of strips, and their
// records are read together, so that which of them are new and which open
// steers no branch.
namespace {

constexpr int NODE_COUNT = MAP_MAX * MAP_MAX;
constexpr int SLOT_WORDS = (OPEN_LIST_SIZE + 63) / 64;
static_assert(OPEN_LIST_SIZE < (1 << 12));
static_assert(SLOT_WORDS <= 64);

// Mark layout: bits 0-1 state, bits 4-15 slot + 1 (0: no slot), bits 16-19
// the step from the parent (direction + 1, 0: no parent), bits 20-31 the
// search's stamp.
constexpr uint32_t STATE_MASK = 3;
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

// A column of records and two more before the map's first column and after
// its last, never written: an expansion reads the records of the rows y - 1
// to y + 2 of the columns beside any node on the map without a branch.
constexpr int NODE_PADDING = MAP_MAX + 2;

// A search whose goal lies near its start keeps its records in a window of
// WINDOW_SIZE x WINDOW_SIZE cells centred on the start instead: the same
// memory for every such search, so its records are in the processor's
// caches wherever on the map it runs. A search that needs a record beyond
// the window goes on in the whole table (MoveToTable); one that finds the
// open list full starts again there. Where a record lies changes nothing it
// holds, so the result is the same. The window has its own stamp.
constexpr int WINDOW_SIZE = 128;

// Where a search keeps its node records: the whole table (record x * MAP_MAX
// + y for cell (x, y)) or the window (cell (x0, y0) first).
template <bool WINDOW>
struct NodeTable {
    static constexpr int STRIDE = WINDOW ? WINDOW_SIZE : MAP_MAX;
    // The record of the neighbour in each direction, as an offset.
    static constexpr int STEP[8] = {-STRIDE, -STRIDE - 1, -1, STRIDE - 1, STRIDE, STRIDE + 1, 1, -STRIDE + 1};
    Node* records;
    uint32_t stamp;
    int x0, y0;
    int Index(int x, int y) const { return (x - x0) * STRIDE + (y - y0); }
    CellPos Cell(int index) const { return CellPos{x0 + index / STRIDE, y0 + index % STRIDE}; }
    // Whether all eight neighbours of (x, y) have a record here.
    bool HoldsNeighbours(int x, int y) const {
        if constexpr (!WINDOW) return true;
        return static_cast<unsigned>(x - x0 - 1) < STRIDE - 2 &&
               static_cast<unsigned>(y - y0 - 1) < STRIDE - 2;
    }
};

// Strips: bit i of column x's strip s stands for cell (x, 64 s + i); bits of
// cells beyond the map's last row are 0. A strip whose search number is not
// the current one has not been read in this search.
//
// A search told how cells change (KnownChanges) may take a strip as an
// earlier such search read it, as long as no change has been marked in the
// strip's cells since: the strip keeps the even grid epoch and the caller's
// own change count from before it was read.
constexpr int STRIP_SHIFT = ROUTE_STRIP_SHIFT;
constexpr int STRIP_CELLS = 1 << STRIP_SHIFT;
constexpr int STRIPS_PER_COLUMN = ROUTE_STRIPS_PER_COLUMN;
static_assert(STRIP_CELLS % (1 << BlockMarks::BLOCK_SHIFT) == 0);
constexpr int32_t NOT_KEPT = -1;  // a strip not to be taken again (read without knowing the epoch)
struct Strip {
    uint64_t enterable;
    uint64_t closed;
    uint32_t search;  // the search that last read or took it
    int32_t keptEpoch;
    int32_t keptOwnChange;
    int32_t unused;
};
static_assert(sizeof(Strip) == 32);

// For the search under way: how cells change (nullptr: every strip is read
// anew), and the even epoch its fresh reads are kept with (below the
// changes of a period open when it began). The grid's version and size of
// the kept strips: a reset or a map load forgets them.

// ---- The open list ------------------------------------------------------------
// Which node holds each slot, and which slots are empty: one bit each, plus a
// summary bit per word, so the lowest empty slot is two count-trailing-zeros.
// Slots at or above `slotsUsed` have not been taken in this search, so a new
// search resets only the words below it.

// The choice of the next node: cost buckets. Every listed node has a cost
// between the cost of the node expanded last and that cost + 14 (a search
// expands in order of cost and gives new and lowered costs of exactly the
// expanded cost + 10 or + 14), so 16 buckets indexed by cost mod 16 never
// hold two costs at once. Each bucket is a set of slots (one bit each, a
// summary bit per word), so within a cost the lowest slot is found first,
// as the plain scan does. The list's `floor` is a cost no listed node lies
// below; the next cost is the first non-empty bucket at or after it.
constexpr int BUCKET_COUNT = 16;
constexpr int BUCKET_MASK = BUCKET_COUNT - 1;

// The open list's words beside its tables. A search works on a copy of them
// (in registers while it expands, where stores to the tables cannot make
// the compiler read them again) and stores it back when it returns.
struct ListScalars {
    uint64_t emptyWords;    // bit w: word w of emptySlots has an empty slot
    uint32_t bucketsInUse;  // bit b: bucket b holds a slot
    int32_t floor;          // no listed cost lies below it
    int slotsUsed;
    bool windowOutgrown;  // the open list was full in the window: start again on the whole table
};

// The cells the search under way has read: its expanded nodes and their
// neighbours.

// Map size for the search under way (read once when it begins).

}  // namespace

// The route search's tables of one match, as they stand between searches
// (kept strips, the ring of what the last searches read) and the working
// memory of the search under way. The match holds them; they are made once,
// before its first search (PrepareRouteSearch).
struct RouteSearchTables {
    Node nodeStore[NODE_PADDING + NODE_COUNT + NODE_PADDING];
    Node* nodes() { return nodeStore + NODE_PADDING; }
    uint32_t stamp = 0;
    Node windowNodes[WINDOW_SIZE * WINDOW_SIZE + 1];  // + the record after the last row of the last column
    uint32_t windowStamp = 0;
    Strip strips[MAP_MAX][STRIPS_PER_COLUMN];
    uint32_t searchNumber = 0;
    const KnownChanges* searchChanges = nullptr;
    int32_t searchEvenEpoch = 0;
    int32_t keptGridVersion = -1;
    int keptSizeX = -1, keptSizeY = -1;
    int32_t slotNode[OPEN_LIST_SIZE];
    uint64_t emptySlots[SLOT_WORDS];
    uint64_t bucketSlots[BUCKET_COUNT][SLOT_WORDS];
    uint64_t bucketWords[BUCKET_COUNT];
    ListScalars openList{0, 0, 0, OPEN_LIST_SIZE, false};  // the first search resets every word
    uint64_t nodesExpanded = 0;
    CellArea searchArea{0, 0, -1, -1};
    int searchSizeX = 0;
    int searchSizeY = 0;
    uint32_t keptStripAt[KEPT_READ_RING];
    uint64_t keptStripBits[KEPT_READ_RING];
    uint64_t keptStripsWritten = 0;
};

namespace {

// Made by PrepareRouteSearch, which every entry point calls first.
inline RouteSearchTables& Tables(const Match& match) { return *match.routeSearch; }

// Forgets every kept strip when the grid was made anew (reset, map load)
// since they were read.
void ForgetKeptStripsOfAnotherGrid(Match& match, int32_t version, int sizeX, int sizeY) {
    if (Tables(match).keptGridVersion == version && Tables(match).keptSizeX == sizeX &&
        Tables(match).keptSizeY == sizeY)
        return;
    for (auto& column : Tables(match).strips)
        for (Strip& strip : column) strip.keptEpoch = NOT_KEPT;
    Tables(match).keptGridVersion = version;
    Tables(match).keptSizeX = sizeX;
    Tables(match).keptSizeY = sizeY;
}

inline int NodeIndex(int x, int y) { return x * MAP_MAX + y; }
inline CellPos NodeCell(int index) { return CellPos{index / MAP_MAX, index % MAP_MAX}; }
inline int ClampSize(int size) { return size < 0 ? 0 : (size > MAP_MAX ? MAP_MAX : size); }

// Which cells of column x's strip s a route may enter now, on a map of
// sizeY rows.
// Free walkable cells are found without a branch per cell; only cells with
// an occupant look at the occupant's record (EnterableCell).
uint64_t EnterableBits(Match& match, int x, int s, int sizeY) {
    const int y0 = s << STRIP_SHIFT;
    const int y1 = y0 + STRIP_CELLS < sizeY ? y0 + STRIP_CELLS : sizeY;
    const MapCell* column = match.cells[x];
    // The strip's cells are 1 KB in a row: ask for all its cache lines at
    // once, so that their fetches overlap instead of following one another.
    for (int y = y0; y < y1; y += 64 / static_cast<int>(sizeof(MapCell))) __builtin_prefetch(&column[y]);
    uint64_t free = 0, held = 0;
    for (int y = y0; y < y1; ++y) {
        const bool walkable = column[y].walkable.get() == 1;
        const bool empty = column[y].occupant.get() == NO_UNIT;
        free |= static_cast<uint64_t>(walkable & empty) << (y - y0);
        held |= static_cast<uint64_t>(walkable & !empty) << (y - y0);
    }
    for (; held != 0; held &= held - 1) {
        const int bit = __builtin_ctzll(held);
        free |= static_cast<uint64_t>(EnterableCell(match, column[y0 + bit])) << bit;
    }
    return free;
}

// Whether a kept strip still reads as it did: no change marked in its
// cells since it was read.
bool KeptStripHolds(Match& match, const Strip& strip, int x, int s, const KnownChanges& changes) {
    if (strip.keptEpoch == NOT_KEPT) return false;
    const CellArea area{x, s << STRIP_SHIFT, x, (s << STRIP_SHIFT) + STRIP_CELLS - 1};
    return !match.gridChanges.PassabilityChangedSince(area, strip.keptEpoch) &&
           (strip.keptOwnChange == changes.ownCount || !changes.own->MarkedAfter(area, strip.keptOwnChange));
}

// Which cells of the strip a route may enter, as a search now reads them;
// no node of it is closed.
[[gnu::noinline]] void ReadStrip(Match& match, int x, int s) {
    Strip& strip = Tables(match).strips[x][s];
    strip.closed = 0;
    strip.search = Tables(match).searchNumber;
    if (Tables(match).searchChanges == nullptr) {
        strip.enterable = EnterableBits(match, x, s, Tables(match).searchSizeY);
        strip.keptEpoch = NOT_KEPT;
    } else if (!KeptStripHolds(match, strip, x, s, *Tables(match).searchChanges)) {
        strip.enterable = EnterableBits(match, x, s, Tables(match).searchSizeY);
        strip.keptEpoch = Tables(match).searchEvenEpoch;
        strip.keptOwnChange = Tables(match).searchChanges->ownCount;
    }
}

// The strip of (x, 64 s ...) for this search; x on the search's map.
inline Strip& StripAt(Match& match, int x, int s) {
    Strip& strip = Tables(match).strips[x][s];
    if (strip.search != Tables(match).searchNumber) ReadStrip(match, x, s);
    return strip;
}

// Rows y - 1, y, y + 1 of column x as bits 0, 1, 2: which a route may enter,
// and which are closed (0 off the map). y lies on the map.
inline void ColumnWindow(Match& match, int x, int y, uint32_t& enterable, uint32_t& closed) {
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(Tables(match).searchSizeX)) {
        enterable = closed = 0;
        return;
    }
    const int offset = y & (STRIP_CELLS - 1);
    if (offset != 0 && offset != STRIP_CELLS - 1) {  // all three rows in one strip
        const Strip& strip = StripAt(match, x, y >> STRIP_SHIFT);
        enterable = static_cast<uint32_t>(strip.enterable >> (offset - 1)) & 7u;
        closed = static_cast<uint32_t>(strip.closed >> (offset - 1)) & 7u;
        return;
    }
    enterable = closed = 0;
    for (int row = 0; row < 3; ++row) {
        const int ny = y - 1 + row;
        if (ny < 0 || ny >= Tables(match).searchSizeY) continue;
        const Strip& strip = StripAt(match, x, ny >> STRIP_SHIFT);
        const int bit = ny & (STRIP_CELLS - 1);
        enterable |= static_cast<uint32_t>((strip.enterable >> bit) & 1) << row;
        closed |= static_cast<uint32_t>((strip.closed >> bit) & 1) << row;
    }
}

// Column windows (bits: rows y - 1, y, y + 1) as direction bits: the left
// column holds directions 1, 0, 7, the middle one 2 and 6, the right one 3,
// 4, 5.
constexpr uint8_t LEFT_DIRECTIONS[8] = {0x00, 0x02, 0x01, 0x03, 0x80, 0x82, 0x81, 0x83};
constexpr uint8_t MIDDLE_DIRECTIONS[8] = {0x00, 0x04, 0x00, 0x04, 0x40, 0x44, 0x40, 0x44};
constexpr uint8_t RIGHT_DIRECTIONS[8] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38};

// The corner rule on a set of accepted directions (bit d for direction d):
// a diagonal stays only when a straight direction beside it is accepted.
constexpr uint32_t ApplyCornerRule(uint32_t accepted) {
    const uint32_t straight = accepted & 0x55u;
    const uint32_t besideStraight = ((straight << 1) | (straight >> 1) | (straight << 7)) & 0xAAu;
    return accepted & (0x55u | besideStraight);
}

// The three column windows at once, as a 9-bit index (left column in bits
// 0-2, the middle in 3-5, the right in 6-8): one table gives the direction
// bits, another the accepted directions after the corner rule.
struct ColumnTables {
    uint8_t directions[512];
    uint8_t accepted[512];
};
constexpr ColumnTables MakeColumnTables() {
    ColumnTables t{};
    for (int i = 0; i < 512; ++i) {
        const uint32_t d =
            LEFT_DIRECTIONS[i & 7] | MIDDLE_DIRECTIONS[(i >> 3) & 7] | RIGHT_DIRECTIONS[i >> 6];
        t.directions[i] = static_cast<uint8_t>(d);
        t.accepted[i] = static_cast<uint8_t>(ApplyCornerRule(d));
    }
    return t;
}
constexpr ColumnTables COLUMN_TABLES = MakeColumnTables();
inline uint32_t ColumnIndex(uint64_t left, uint64_t middle, uint64_t right) {
    return static_cast<uint32_t>((left & 7) | (middle & 7) << 3 | (right & 7) << 6);
}

inline void SetClosedBit(Match& match, int x, int y, bool closed) {
    Strip& strip = StripAt(match, x, y >> STRIP_SHIFT);
    const uint64_t bit = uint64_t{1} << (y & (STRIP_CELLS - 1));
    strip.closed = closed ? strip.closed | bit : strip.closed & ~bit;
}

// Reads, for this search, strip s of the columns x - 1, x and x + 1 where
// it has not been read yet.
[[gnu::noinline]] void ReadStripsAround(Match& match, int x, int s) {
    for (int column = x - 1; column <= x + 1; ++column)
        if (Tables(match).strips[column][s].search != Tables(match).searchNumber) ReadStrip(match, column, s);
}

// Closes the node at (x, y) in its strip and gives its eight neighbours as
// direction bits: which are accepted (a route may enter them, and the
// corner rule lets the diagonals pass) and which are closed. Most nodes lie inside a strip and away from the
// map's sides, so that their neighbours lie in the same strip of three columns side by side: those are read
// with one check.
[[gnu::always_inline]] inline void CloseAndLookAround(Match& match, int x, int y, uint32_t& accepted,
                                                      uint32_t& closed) {
    const int offset = y & (STRIP_CELLS - 1);
    if (static_cast<unsigned>(offset - 1) < STRIP_CELLS - 2 && x >= 1 && x + 1 < Tables(match).searchSizeX) {
        constexpr int NEXT = STRIPS_PER_COLUMN;  // the same strip of the next column
        Strip* const left = &Tables(match).strips[x - 1][y >> STRIP_SHIFT];
        const uint32_t number = Tables(match).searchNumber;
        if ((left[0].search != number) | (left[NEXT].search != number) | (left[2 * NEXT].search != number))
            ReadStripsAround(match, x, y >> STRIP_SHIFT);
        left[NEXT].closed |= uint64_t{1} << offset;
        const int shift = offset - 1;
        accepted = COLUMN_TABLES.accepted[ColumnIndex(
            left[0].enterable >> shift, left[NEXT].enterable >> shift, left[2 * NEXT].enterable >> shift)];
        closed = COLUMN_TABLES.directions[ColumnIndex(left[0].closed >> shift, left[NEXT].closed >> shift,
                                                      left[2 * NEXT].closed >> shift)];
        return;
    }
    SetClosedBit(match, x, y, true);
    uint32_t enterLeft, closedLeft, enterMiddle, closedMiddle, enterRight, closedRight;
    ColumnWindow(match, x - 1, y, enterLeft, closedLeft);
    ColumnWindow(match, x, y, enterMiddle, closedMiddle);
    ColumnWindow(match, x + 1, y, enterRight, closedRight);
    accepted = COLUMN_TABLES.accepted[ColumnIndex(enterLeft, enterMiddle, enterRight)];
    closed = COLUMN_TABLES.directions[ColumnIndex(closedLeft, closedMiddle, closedRight)];
}

// The node's record for this search (reset when it carries an older stamp).
inline Node& Touch(Match& match, int index) {
    Node& n = Tables(match).nodes()[index];
    if ((n.mark & STAMP_MASK) != Tables(match).stamp) n = Node{Tables(match).stamp, 0};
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

inline void ListSlot(Match& match, ListScalars& list, int slot, int32_t cost) {
    if (list.bucketsInUse == 0 || cost < list.floor) list.floor = cost;
    const int b = cost & BUCKET_MASK;
    Tables(match).bucketSlots[b][slot >> 6] |= uint64_t{1} << (slot & 63);
    Tables(match).bucketWords[b] |= uint64_t{1} << (slot >> 6);
    list.bucketsInUse |= 1u << b;
}

inline void UnlistSlot(Match& match, ListScalars& list, int slot, int32_t cost) {
    const int b = cost & BUCKET_MASK;
    uint64_t& word = Tables(match).bucketSlots[b][slot >> 6];
    word &= ~(uint64_t{1} << (slot & 63));
    if (word != 0) return;
    Tables(match).bucketWords[b] &= ~(uint64_t{1} << (slot >> 6));
    if (Tables(match).bucketWords[b] == 0) list.bucketsInUse &= ~(1u << b);
}

// The listed slot of lowest (cost, slot), -1 when none lies below the cost
// limit (the plain scan starts from a best cost of 100000).
inline int BestSlot(Match& match, ListScalars& list) {
    const int floorBucket = list.floor & BUCKET_MASK;
    // Most often more nodes wait at the cost chosen last: its bucket is the
    // floor's, and no other bucket need be looked at.
    if (Tables(match).bucketWords[floorBucket] != 0 && list.floor < PATH_COST_LIMIT) {
        const int word = __builtin_ctzll(Tables(match).bucketWords[floorBucket]);
        return word * 64 + __builtin_ctzll(Tables(match).bucketSlots[floorBucket][word]);
    }
    if (list.bucketsInUse == 0) return -1;
    const int shift = list.floor & BUCKET_MASK;
    const uint32_t rotated =
        ((list.bucketsInUse >> shift) | (list.bucketsInUse << (BUCKET_COUNT - shift))) & 0xFFFFu;
    const int32_t cost = list.floor + __builtin_ctz(rotated);
    if (cost >= PATH_COST_LIMIT) return -1;
    list.floor = cost;
    const int b = cost & BUCKET_MASK;
    const int word = __builtin_ctzll(Tables(match).bucketWords[b]);
    return word * 64 + __builtin_ctzll(Tables(match).bucketSlots[b][word]);
}

// The lowest empty slot, taken; -1 when the list is full.
inline int TakeLowestEmptySlot(Match& match, ListScalars& list) {
    if (list.emptyWords == 0) return -1;
    const int word = __builtin_ctzll(list.emptyWords);
    const int bit = __builtin_ctzll(Tables(match).emptySlots[word]);
    Tables(match).emptySlots[word] &= Tables(match).emptySlots[word] - 1;
    if (Tables(match).emptySlots[word] == 0) list.emptyWords &= ~(uint64_t{1} << word);
    const int slot = word * 64 + bit;
    if (slot >= list.slotsUsed) list.slotsUsed = slot + 1;
    return slot;
}

inline void ReleaseSlot(Match& match, ListScalars& list, int slot) {
    Tables(match).emptySlots[slot >> 6] |= uint64_t{1} << (slot & 63);
    list.emptyWords |= uint64_t{1} << (slot >> 6);
}

// A node that has no slot joins the open list in the lowest empty slot. A
// search in the window that finds the list full starts again on the whole
// table, which reports it.
template <bool WINDOW>
inline void EnterOpenList(Match& match, ListScalars& list, int index, Node& n) {
    const int slot = TakeLowestEmptySlot(match, list);
    if (slot < 0) {
        if constexpr (WINDOW)
            list.windowOutgrown = true;
        else
            ReportNoEmptySlot();  // the node stays open in the grid but is never expanded
        return;
    }
    Tables(match).slotNode[slot] = index;
    SetMarkSlot(n.mark, slot);
    ListSlot(match, list, slot, n.cost);
}

inline void LeaveOpenList(Match& match, ListScalars& list, Node& n) {
    const int slot = MarkSlot(n.mark);
    UnlistSlot(match, list, slot, n.cost);
    ReleaseSlot(match, list, slot);
    SetMarkSlot(n.mark, -1);
}

inline bool OnSearchMap(int x, int y, int sizeX, int sizeY) {
    return static_cast<unsigned>(x) < static_cast<unsigned>(sizeX) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(sizeY);
}

// ---- One expansion ------------------------------------------------------------
constexpr int32_t DIRECTION_COST[8] = {STRAIGHT_STEP_COST, DIAGONAL_STEP_COST, STRAIGHT_STEP_COST,
                                       DIAGONAL_STEP_COST, STRAIGHT_STEP_COST, DIAGONAL_STEP_COST,
                                       STRAIGHT_STEP_COST, DIAGONAL_STEP_COST};
// The direction from a node to the cell (x + dx, y + dy), by (dx + 1) * 3 +
// dy + 1; -1 for the node itself.
constexpr int8_t DIRECTION_TO[9] = {1, 0, 7, 2, -1, 6, 3, 4, 5};

// Which of the eight neighbours of the node `current` (of cost `cost`) have
// a record of this search, and which a step from it reaches more cheaply
// than their recorded cost, as direction bits, read without a branch. The
// records of rows y - 1 to y + 2 of each of the three columns are read
// four at a time.
template <bool WINDOW>
[[gnu::always_inline]] inline void LookAtNeighbourRecords(const NodeTable<WINDOW> table, int current,
                                                          int32_t cost, uint32_t& visited,
                                                          uint32_t& cheaper) {
    const Node* const middle = &table.records[current - 1];
#if defined(__SSE2__)
    const __m128i stampMask = _mm_set1_epi32(static_cast<int>(STAMP_MASK));
    const __m128i stamp = _mm_set1_epi32(static_cast<int>(table.stamp));
    const __m128i sideCosts = _mm_add_epi32(
        _mm_set1_epi32(cost), _mm_setr_epi32(DIAGONAL_STEP_COST, STRAIGHT_STEP_COST, DIAGONAL_STEP_COST, 0));
    const __m128i middleCosts =
        _mm_add_epi32(_mm_set1_epi32(cost), _mm_setr_epi32(STRAIGHT_STEP_COST, 0, STRAIGHT_STEP_COST, 0));
    // Bits 0-2: rows y - 1, y, y + 1 of the column (bit 3, row y + 2, is dropped).
    auto column = [&](const Node* first, __m128i stepCosts, uint32_t& visitedRows, uint32_t& cheaperRows) {
        const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first)));
        const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 2)));
        const __m128i marks = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i costs = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        visitedRows = static_cast<uint32_t>(_mm_movemask_ps(
                          _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(marks, stampMask), stamp)))) &
                      7u;
        cheaperRows =
            static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(costs, stepCosts)))) & 7u;
    };
    uint32_t visitedLeft, cheaperLeft, visitedMiddle, cheaperMiddle, visitedRight, cheaperRight;
    column(middle - table.STRIDE, sideCosts, visitedLeft, cheaperLeft);
    column(middle, middleCosts, visitedMiddle, cheaperMiddle);
    column(middle + table.STRIDE, sideCosts, visitedRight, cheaperRight);
    visited = COLUMN_TABLES.directions[ColumnIndex(visitedLeft, visitedMiddle, visitedRight)];
    cheaper = COLUMN_TABLES.directions[ColumnIndex(cheaperLeft, cheaperMiddle, cheaperRight)];
#else
    (void)middle;
    visited = cheaper = 0;
    for (int d = 0; d < 8; ++d) {
        const Node& n = table.records[current + table.STEP[d]];
        visited |= static_cast<uint32_t>((n.mark & STAMP_MASK) == table.stamp) << d;
        cheaper |= static_cast<uint32_t>(cost + DIRECTION_COST[d] < n.cost) << d;
    }
#endif
}

// An open node reached more cheaply: its new cost and parent.
inline void Lower(Match& match, ListScalars& list, Node& n, int direction, int32_t nextCost) {
    const int slot = MarkSlot(n.mark);
    if (slot >= 0) {
        UnlistSlot(match, list, slot, n.cost);
        ListSlot(match, list, slot, nextCost);
    }
    n.cost = nextCost;
    SetMarkParent(n.mark, direction);
}

// A node not visited in this search, reached: open with its cost and parent.
template <bool WINDOW>
inline void OpenNew(Match& match, ListScalars& list, const NodeTable<WINDOW> table, int next, int direction,
                    int32_t nextCost) {
    Node& n = table.records[next];
    // The flood goes on beyond the new node: fetch that record while the
    // nodes before it are expanded.
    __builtin_prefetch(reinterpret_cast<const void*>(
        reinterpret_cast<uintptr_t>(&n) + table.STEP[direction] * static_cast<intptr_t>(sizeof(Node))));
    n = Node{table.stamp | NODE_OPEN | ((static_cast<uint32_t>(direction) + 1) << PARENT_SHIFT), nextCost};
    EnterOpenList<WINDOW>(match, list, next, n);
}

// Expands the node at (x, y): closes it, makes the neighbour test in every
// direction (three column windows), the corner rule, then the cost updates
// for the accepted directions in order, up to the goal when it is among
// them. True when it is.
template <bool WINDOW>
inline bool Expand(Match& match, ListScalars& list, const NodeTable<WINDOW> table, int current, int x, int y,
                   int32_t cost, int goalX, int goalY) {
    uint32_t accepted, closed;
    CloseAndLookAround(match, x, y, accepted, closed);
    // The goal ends the expansion once it is produced (whatever its state):
    // later directions are not looked at.
    uint32_t upTo = 0xFFu;
    bool reached = false;
    const int dx = goalX - x, dy = goalY - y;
    if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) {
        const int goalDirection = DIRECTION_TO[(dx + 1) * 3 + dy + 1];
        if (goalDirection >= 0 && ((accepted >> goalDirection) & 1)) {
            reached = true;
            upTo = (2u << goalDirection) - 1;
        }
    }
    // Which neighbours were visited in this search (open ones, as the closed
    // are left out) and which a step from here reaches more cheaply: the
    // eight records are read without a branch, so that how many neighbours
    // are new and how many open does not steer the processor's guesses.
    uint32_t visited, cheaper;
    LookAtNeighbourRecords(table, current, cost, visited, cheaper);
    const uint32_t candidates = accepted & ~closed & upTo;
    // A lower cost changes no slot, so the open nodes may be lowered before
    // the new ones take their slots in direction order.
    for (uint32_t lowered = candidates & visited & cheaper; lowered != 0; lowered &= lowered - 1) {
        const int d = __builtin_ctz(lowered);
        Lower(match, list, table.records[current + table.STEP[d]], d, cost + DIRECTION_COST[d]);
    }
    for (uint32_t fresh = candidates & ~visited; fresh != 0; fresh &= fresh - 1) {
        const int d = __builtin_ctz(fresh);
        OpenNew(match, list, table, current + table.STEP[d], d, cost + DIRECTION_COST[d]);
    }
    return reached;
}

// ---- The search ---------------------------------------------------------------
// A new stamp for a table's records; when stamps wrap, every old one is
// forgotten once.
template <int COUNT>
void AdvanceStamp(uint32_t& current, Node (&records)[COUNT]) {
    current += STAMP_ONE;
    if (current != 0) return;
    for (Node& n : records) n.mark = 0;
    current = STAMP_ONE;
}

// Empties the strips and the open list for a new search.
void BeginSearchState(Match& match) {
    ListScalars& list = Tables(match).openList;
    list.windowOutgrown = false;
    if (++Tables(match).searchNumber == 0) {  // likewise for the strips
        for (auto& column : Tables(match).strips)
            for (Strip& strip : column) strip.search = 0;
        Tables(match).searchNumber = 1;
    }
    // Only words below slotsUsed were ever emptied of a bit, and only
    // buckets in use hold any.
    constexpr uint64_t LAST_WORD =
        OPEN_LIST_SIZE % 64 == 0 ? ~uint64_t{0} : (uint64_t{1} << (OPEN_LIST_SIZE % 64)) - 1;
    for (int word = 0; word * 64 < list.slotsUsed; ++word)
        Tables(match).emptySlots[word] = word == SLOT_WORDS - 1 ? LAST_WORD : ~uint64_t{0};
    list.emptyWords = SLOT_WORDS == 64 ? ~uint64_t{0} : (uint64_t{1} << SLOT_WORDS) - 1;
    list.slotsUsed = 0;
    for (uint32_t inUse = list.bucketsInUse; inUse != 0; inUse &= inUse - 1) {
        const int b = __builtin_ctz(inUse);
        for (uint64_t words = Tables(match).bucketWords[b]; words != 0; words &= words - 1)
            Tables(match).bucketSlots[b][__builtin_ctzll(words)] = 0;
        Tables(match).bucketWords[b] = 0;
    }
    list.bucketsInUse = 0;
    const int32_t version = match.gridVersion.get();
    Tables(match).searchSizeX = ClampSize(match.mapSizeX.get());
    Tables(match).searchSizeY = ClampSize(match.mapSizeY.get());
    if (Tables(match).searchChanges != nullptr)
        ForgetKeptStripsOfAnotherGrid(match, version, Tables(match).searchSizeX, Tables(match).searchSizeY);
}

// Octile cost of the shortest step sequence over (dx, dy) on an open map.
inline int32_t OpenMapCost(int dx, int dy) {
    dx = dx < 0 ? -dx : dx;
    dy = dy < 0 ? -dy : dy;
    return dx > dy ? STRAIGHT_STEP_COST * dx + (DIAGONAL_STEP_COST - STRAIGHT_STEP_COST) * dy
                   : STRAIGHT_STEP_COST * dy + (DIAGONAL_STEP_COST - STRAIGHT_STEP_COST) * dx;
}

// Outcomes of expansions in the window that need the whole table: a node
// whose neighbours lie beyond the window is next (it is still open and
// listed, so the search goes on in the whole table), or the open list was
// full in the middle of an expansion (the search starts again there).
constexpr int SEARCH_OUTGROWN = -1;
constexpr int SEARCH_RESTART = -2;

// The start as the one open node of a new search.
template <bool WINDOW>
void OpenStart(Match& match, const NodeTable<WINDOW> table, int startX, int startY) {
    const int start = table.Index(startX, startY);
    Node& n = table.records[start];
    n = Node{table.stamp, 0};
    SetMarkState(n.mark, NODE_OPEN);
    EnterOpenList<WINDOW>(match, Tables(match).openList, start, n);
}

// Expands open nodes until the goal is produced (1, route written) or no
// open node lies below the cost limit (0).
template <bool WINDOW>
int Expansions(Match& match, const NodeTable<WINDOW> table, int startX, int startY, int goalX, int goalY,
               CellPos path[MAX_PATH], int32_t& pathStep) {
    const int start = table.Index(startX, startY);
    // An off-map goal is never produced as a neighbour; the search still runs
    // to its end so that it reports the same overflows.
    const int goal = OnSearchMap(goalX, goalY, Tables(match).searchSizeX, Tables(match).searchSizeY)
                         ? table.Index(goalX, goalY)
                         : -1;
    // The area read and the count of expanded nodes grow in local copies (in
    // registers, not memory, through the loop), stored on every return.
    ListScalars list = Tables(match).openList;
    CellArea area = Tables(match).searchArea;
    uint64_t expanded = Tables(match).nodesExpanded;
    struct StoreCopies {
        RouteSearchTables& tables;
        const ListScalars& list;
        const CellArea& area;
        const uint64_t& expanded;
        ~StoreCopies() {
            tables.openList = list;
            tables.searchArea = area;
            tables.nodesExpanded = expanded;
        }
    } store{Tables(match), list, area, expanded};
    for (;;) {
        const int slot = BestSlot(match, list);
        if (slot < 0) return 0;
        ++expanded;
        const int current = Tables(match).slotNode[slot];
        const CellPos at = table.Cell(current);
        const int x = at.x, y = at.y;
        if (!table.HoldsNeighbours(x, y)) return SEARCH_OUTGROWN;
        // The chosen slot lies in the bucket of the lowest cost. Closing the
        // node leaves its record as it is: the strip's closed bit is what
        // the search looks at from now on.
        const int32_t cost = list.floor;
        UnlistSlot(match, list, slot, cost);
        ReleaseSlot(match, list, slot);

        // The area grows at a few expansions only: branches the processor
        // guesses right.
        if (x <= area.x0) area.x0 = x - 1;
        if (x >= area.x1) area.x1 = x + 1;
        if (y <= area.y0) area.y0 = y - 1;
        if (y >= area.y1) area.y1 = y + 1;
        const bool reached = Expand(match, list, table, current, x, y, cost, goalX, goalY);
        if (WINDOW && list.windowOutgrown) return SEARCH_RESTART;
        if (!reached) continue;

        // Route: from the goal back along the parents, goal first.
        int count = 0;
        for (int cell = goal; cell != start && cell >= 0 && count < MAX_PATH;) {
            path[count++] = table.Cell(cell);
            const int direction = MarkParentDirection(table.records[cell].mark);
            cell = direction < 0 ? -1 : cell - table.STEP[direction];
        }
        pathStep = count - 1;
        return 1;
    }
}

// Moves the records of the search under way from the window to the whole
// table and renames the listed nodes, so that the search goes on there.
void MoveToTable(Match& match, const NodeTable<true> window, const NodeTable<false> table) {
    for (int i = 0; i < WINDOW_SIZE * WINDOW_SIZE; ++i) {
        const Node& n = window.records[i];
        if ((n.mark & STAMP_MASK) != window.stamp) continue;
        const CellPos c = window.Cell(i);
        table.records[table.Index(c.x, c.y)] = Node{(n.mark & ~STAMP_MASK) | table.stamp, n.cost};
    }
    for (int slot = 0; slot < Tables(match).openList.slotsUsed;
         ++slot) {  // every slot below slotsUsed was taken in this search
        const CellPos c = window.Cell(Tables(match).slotNode[slot]);
        Tables(match).slotNode[slot] = table.Index(c.x, c.y);
    }
}

}  // namespace

// ---- The search state ---------------------------------------------------------
void BeginSearch(Match& match) {
    PrepareRouteSearch(match);
    BeginSearchState(match);
    AdvanceStamp(Tables(match).stamp, Tables(match).nodeStore);
}

CellPos PickBestOpen(Match& match) {
    PrepareRouteSearch(match);
    const int slot = BestSlot(match, Tables(match).openList);
    return slot < 0 ? CellPos{-1, -1} : NodeCell(Tables(match).slotNode[slot]);
}

void SetNodeState(Match& match, int x, int y, int state) {
    PrepareRouteSearch(match);
    const int index = NodeIndex(x, y);
    Node& n = Touch(match, index);
    SetMarkState(n.mark, state);
    if (OnSearchMap(x, y, Tables(match).searchSizeX, Tables(match).searchSizeY))
        SetClosedBit(match, x, y, state == NODE_CLOSED);
    if (MarkSlot(n.mark) >= 0) {
        if (state == NODE_CLOSED) LeaveOpenList(match, Tables(match).openList, n);
    } else if (state == NODE_OPEN) {
        EnterOpenList<false>(match, Tables(match).openList, index, n);
    }
}

// A search closes a node in its strip only (its record keeps the state it
// was opened with).
int NodeState(Match& match, int x, int y) {
    PrepareRouteSearch(match);
    if (OnSearchMap(x, y, Tables(match).searchSizeX, Tables(match).searchSizeY) &&
        ((StripAt(match, x, y >> STRIP_SHIFT).closed >> (y & (STRIP_CELLS - 1))) & 1))
        return NODE_CLOSED;
    return MarkState(Touch(match, NodeIndex(x, y)).mark);
}
int NodeCost(Match& match, int x, int y) {
    PrepareRouteSearch(match);
    return Touch(match, NodeIndex(x, y)).cost;
}
int NodeSlot(Match& match, int x, int y) {
    PrepareRouteSearch(match);
    return MarkSlot(Touch(match, NodeIndex(x, y)).mark);
}

void SetNodeCost(Match& match, int x, int y, int cost, CellPos parent) {
    PrepareRouteSearch(match);
    Node& n = Touch(match, NodeIndex(x, y));
    const int slot = MarkSlot(n.mark);
    if (slot >= 0) UnlistSlot(match, Tables(match).openList, slot, n.cost);
    n.cost = cost;
    n.mark &= ~PARENT_MASK;
    for (int d = 0; d < 8; ++d)
        if (parent.x + DIRECTION_DX[d] == x && parent.y + DIRECTION_DY[d] == y) SetMarkParent(n.mark, d);
    if (slot >= 0) ListSlot(match, Tables(match).openList, slot, cost);
}

CellArea LastSearchArea(Match& match) {
    PrepareRouteSearch(match);
    return Tables(match).searchArea;
}

uint64_t EnterableStrip(Match& match, int x, int s, const KnownChanges* changes) {
    PrepareRouteSearch(match);
    const int sizeY = ClampSize(match.mapSizeY.get());
    if (changes == nullptr) return EnterableBits(match, x, s, sizeY);
    ForgetKeptStripsOfAnotherGrid(match, match.gridVersion.get(), ClampSize(match.mapSizeX.get()), sizeY);
    Strip& strip = Tables(match).strips[x][s];
    if (KeptStripHolds(match, strip, x, s, *changes)) return strip.enterable;
    // The strip's search number and closed bits stay the last search's.
    strip.keptEpoch = match.gridChanges.Epoch() & ~1;  // read before the cells
    strip.keptOwnChange = changes->ownCount;
    strip.enterable = EnterableBits(match, x, s, sizeY);
    return strip.enterable;
}

uint64_t NodesExpanded(Match& match) {
    PrepareRouteSearch(match);
    return Tables(match).nodesExpanded;
}

// ---- What a search read -------------------------------------------------------
// The ring of kept strips: where (column * STRIPS_PER_COLUMN + strip) and
// which cells a route could enter. Position p of the count of strips ever
// kept lies at p % KEPT_READ_RING and is overwritten by p + KEPT_READ_RING.
namespace {
static_assert((KEPT_READ_RING & (KEPT_READ_RING - 1)) == 0);
}  // namespace

void KeepLastSearchReads(Match& match, SearchReads& out) {
    PrepareRouteSearch(match);
    out.sizeX = Tables(match).searchSizeX;
    out.sizeY = Tables(match).searchSizeY;
    out.first = Tables(match).keptStripsWritten;
    const int x0 = Tables(match).searchArea.x0 < 0 ? 0 : Tables(match).searchArea.x0;
    const int x1 = Tables(match).searchArea.x1 >= Tables(match).searchSizeX ? Tables(match).searchSizeX - 1
                                                                            : Tables(match).searchArea.x1;
    const int y0 = Tables(match).searchArea.y0 < 0 ? 0 : Tables(match).searchArea.y0;
    const int y1 = Tables(match).searchArea.y1 >= Tables(match).searchSizeY ? Tables(match).searchSizeY - 1
                                                                            : Tables(match).searchArea.y1;
    for (int x = x0; x <= x1 && y0 <= y1; ++x)
        for (int s = y0 >> STRIP_SHIFT; s <= y1 >> STRIP_SHIFT; ++s)
            if (Tables(match).strips[x][s].search == Tables(match).searchNumber) {
                const uint64_t at = Tables(match).keptStripsWritten++ & (KEPT_READ_RING - 1);
                Tables(match).keptStripAt[at] = static_cast<uint32_t>(x * STRIPS_PER_COLUMN + s);
                Tables(match).keptStripBits[at] = Tables(match).strips[x][s].enterable;
            }
    out.count = static_cast<uint32_t>(Tables(match).keptStripsWritten - out.first);
}

namespace {

bool ReadsUnchanged(Match& match, const SearchReads& reads, const KnownChanges* changes) {
    const int32_t version = match.gridVersion.get();
    const int sizeX = ClampSize(match.mapSizeX.get()), sizeY = ClampSize(match.mapSizeY.get());
    if (reads.sizeX != sizeX || reads.sizeY != sizeY) return false;
    if (Tables(match).keptStripsWritten - reads.first > KEPT_READ_RING) return false;  // overwritten
    if (changes != nullptr) ForgetKeptStripsOfAnotherGrid(match, version, sizeX, sizeY);
    for (uint64_t p = reads.first; p < reads.first + reads.count; ++p) {
        const uint64_t at = p & (KEPT_READ_RING - 1);
        const int x = static_cast<int>(Tables(match).keptStripAt[at] / STRIPS_PER_COLUMN);
        const int s = static_cast<int>(Tables(match).keptStripAt[at] % STRIPS_PER_COLUMN);
        const Strip& strip = Tables(match).strips[x][s];
        const uint64_t now = changes != nullptr && KeptStripHolds(match, strip, x, s, *changes)
                                 ? strip.enterable
                                 : EnterableBits(match, x, s, reads.sizeY);
        if (now != Tables(match).keptStripBits[at]) return false;
    }
    return true;
}

}  // namespace

bool SearchReadsUnchanged(Match& match, const SearchReads& reads) {
    PrepareRouteSearch(match);
    return ReadsUnchanged(match, reads, nullptr);
}

bool SearchReadsUnchanged(Match& match, const SearchReads& reads, const KnownChanges& changes) {
    PrepareRouteSearch(match);
    return ReadsUnchanged(match, reads, &changes);
}

// ---- Neighbours and the search ------------------------------------------------
void GetNeighbours(Match& match, int x, int y, CellPos out[8]) {
    PrepareRouteSearch(match);
    const int sizeX = ClampSize(match.mapSizeX.get()), sizeY = ClampSize(match.mapSizeY.get());
    uint32_t accepted = 0;
    for (int d = 0; d < 8; ++d) {
        const int nx = x + DIRECTION_DX[d], ny = y + DIRECTION_DY[d];
        if (OnSearchMap(nx, ny, sizeX, sizeY) && EnterableCell(match, match.cells[nx][ny]))
            accepted |= 1u << d;
    }
    accepted = ApplyCornerRule(accepted);
    for (int d = 0; d < 8; ++d)
        out[d] = (accepted >> d) & 1 ? CellPos{x + DIRECTION_DX[d], y + DIRECTION_DY[d]} : CellPos{-1, -1};
}

namespace {

// A search from the start on the whole table (the strips and the open list
// begun).
int SearchWholeTable(Match& match, int startX, int startY, int goalX, int goalY, CellPos path[MAX_PATH],
                     int32_t& pathStep) {
    AdvanceStamp(Tables(match).stamp, Tables(match).nodeStore);
    const NodeTable<false> table{Tables(match).nodes(), Tables(match).stamp, 0, 0};
    OpenStart(match, table, startX, startY);
    return Expansions(match, table, startX, startY, goalX, goalY, path, pathStep);
}

}  // namespace

int FindPath(Match& match, int startX, int startY, int goalX, int goalY, CellPos path[MAX_PATH],
             int32_t& pathStep) {
    PrepareRouteSearch(match);
    BeginSearchState(match);
    Tables(match).searchArea = CellArea{startX, startY, startX, startY};
    if (!OnSearchMap(startX, startY, Tables(match).searchSizeX, Tables(match).searchSizeY)) {
        Tables(match).searchArea = CellArea{0, 0, -1, -1};
        return 0;
    }
    // On an open map the search expands nodes up to the goal's cost, which
    // the window holds for goals up to about 60 straight steps away.
    if (OpenMapCost(goalX - startX, goalY - startY) >= (WINDOW_SIZE / 2 - 4) * STRAIGHT_STEP_COST)
        return SearchWholeTable(match, startX, startY, goalX, goalY, path, pathStep);
    AdvanceStamp(Tables(match).windowStamp, Tables(match).windowNodes);
    const NodeTable<true> window{Tables(match).windowNodes, Tables(match).windowStamp,
                                 startX - WINDOW_SIZE / 2, startY - WINDOW_SIZE / 2};
    OpenStart(match, window, startX, startY);
    const int found = Expansions(match, window, startX, startY, goalX, goalY, path, pathStep);
    if (found == SEARCH_OUTGROWN) {
        AdvanceStamp(Tables(match).stamp, Tables(match).nodeStore);
        const NodeTable<false> table{Tables(match).nodes(), Tables(match).stamp, 0, 0};
        MoveToTable(match, window, table);
        return Expansions(match, table, startX, startY, goalX, goalY, path, pathStep);
    }
    if (found != SEARCH_RESTART) return found;
    BeginSearchState(match);  // the open list was full in the window: start again
    Tables(match).searchArea = CellArea{startX, startY, startX, startY};
    return SearchWholeTable(match, startX, startY, goalX, goalY, path, pathStep);
}

int FindPath(Match& match, int startX, int startY, int goalX, int goalY, CellPos path[MAX_PATH],
             int32_t& pathStep, const KnownChanges& changes) {
    PrepareRouteSearch(match);
    Tables(match).searchChanges = &changes;
    Tables(match).searchEvenEpoch = match.gridChanges.Epoch() & ~1;
    const int found = FindPath(match, startX, startY, goalX, goalY, path, pathStep);
    Tables(match).searchChanges = nullptr;
    return found;
}

void PrepareRouteSearch(Match& match) {
    if (match.routeSearch) return;
    match.routeSearch = MakeLayerTables<RouteSearchTables>();
}
