#include "sim/world_pass.h"

#include <algorithm>
#include <cstring>

#include "world/clock.h"
#include "world/match.h"

namespace {

constexpr int CELL_KIND_RESOURCE = 4;

// Buckets of 8 x 8 cells over the whole grid; in each, one list per owner
// group (players 0..7, and group 8 for any other owner).
constexpr int BUCKET_SHIFT = 3;
constexpr int BUCKETS_PER_SIDE = (MAP_MAX + (1 << BUCKET_SHIFT) - 1) >> BUCKET_SHIFT;
constexpr int GROUPS = MAX_PLAYERS + 1;
constexpr int OTHER_GROUP = MAX_PLAYERS;
constexpr uint32_t ALL_GROUPS = (1u << GROUPS) - 1;
constexpr int NO_KEY = -1;

int32_t bucketHead[BUCKETS_PER_SIDE * BUCKETS_PER_SIDE][GROUPS];
uint16_t bucketGroups[BUCKETS_PER_SIDE * BUCKETS_PER_SIDE];  // bit g: list g not empty
int bucketsX = 0, bucketsY = 0;                              // buckets covering the current map

// Per record, valid for 0..lastIndex during a tick. Positions, owners and
// sight ranges are copies: nothing but the tick changes them while it runs.
int32_t posX[MAX_UNITS], posY[MAX_UNITS], ownerOf[MAX_UNITS], sightOf[MAX_UNITS];
uint8_t groupOf[MAX_UNITS];
uint8_t live[MAX_UNITS];
uint8_t fighter[MAX_UNITS];   // live and not a harvester: acquires targets
int32_t bucketOf[MAX_UNITS];  // -1 when not in a bucket (off the map)
int32_t nextInBucket[MAX_UNITS], prevInBucket[MAX_UNITS];
int32_t liveList[MAX_UNITS];
int liveCount = 0;
int lastIndex = -1;

// The last enemy in scan order of each fighter: key x * 1024 + y of its
// cell and the unit named there. Stale ones are recomputed at the next pass.
int32_t enemyKey[MAX_UNITS], enemyUnit[MAX_UNITS];
uint8_t stale[MAX_UNITS];
// Fighters whose attackTarget may differ from their enemy.
uint8_t pending[MAX_UNITS];
int32_t pendingList[MAX_UNITS];
int pendingCount = 0;
// Fighters standing off the map (left there by a map load); their squares
// may still reach onto it.
int32_t outsiders[MAX_UNITS];
int outsiderCount = 0;
int maxSight = 0;  // largest sight range of a fighter, at most 2 * MAP_MAX

// Harvesters that would gather at the next pass: owner a player slot, a
// resource field near, timer passed. A harvester leaves the list when its
// timer has not passed, and comes back only through a step onto a cell with
// a field near (a passed timer never returns within a tick).
uint8_t fieldNear[MAX_UNITS];
uint8_t inHarvestList[MAX_UNITS];
int32_t harvestList[MAX_UNITS];
int harvestCount = 0;

inline int KeyOf(int x, int y) { return (x << 10) | y; }
inline int GroupOfOwner(int owner) { return IsPlayerSlot(owner) ? owner : OTHER_GROUP; }
inline int BucketOf(int x, int y) { return (x >> BUCKET_SHIFT) * BUCKETS_PER_SIDE + (y >> BUCKET_SHIFT); }

// Groups that may hold enemies of a unit in group g (group 8 holds owners
// that differ among themselves, so it is always searched).
inline uint32_t EnemyGroups(int g) { return g == OTHER_GROUP ? ALL_GROUPS : ALL_GROUPS & ~(1u << g); }

void InsertInBucket(int i) {
    const int b = BucketOf(posX[i], posY[i]);
    const int g = groupOf[i];
    const int head = bucketHead[b][g];
    nextInBucket[i] = head;
    prevInBucket[i] = -1;
    if (head >= 0) prevInBucket[head] = i;
    bucketHead[b][g] = i;
    bucketGroups[b] |= static_cast<uint16_t>(1u << g);
    bucketOf[i] = b;
}

void RemoveFromBucket(int i) {
    const int b = bucketOf[i];
    if (b < 0) return;
    const int g = groupOf[i];
    const int next = nextInBucket[i], prev = prevInBucket[i];
    if (prev >= 0)
        nextInBucket[prev] = next;
    else
        bucketHead[b][g] = next;
    if (next >= 0) prevInBucket[next] = prev;
    if (bucketHead[b][g] < 0) bucketGroups[b] &= static_cast<uint16_t>(~(1u << g));
    bucketOf[i] = -1;
}

void RemoveOutsider(int i) {
    for (int j = 0; j < outsiderCount; ++j)
        if (outsiders[j] == i) {
            outsiders[j] = outsiders[--outsiderCount];
            return;
        }
}

// Puts a live unit into the index according to its current cell.
void Place(Match& match, int i) {
    if (match.OnMap(posX[i], posY[i]))
        InsertInBucket(i);
    else if (fighter[i])
        outsiders[outsiderCount++] = i;
}

void Unplace(int i) {
    if (bucketOf[i] >= 0)
        RemoveFromBucket(i);
    else if (fighter[i])
        RemoveOutsider(i);
}

void MarkPending(int n) {
    if (pending[n]) return;
    pending[n] = 1;
    pendingList[pendingCount++] = n;
}

// The sight square of record n clipped to the map; false when empty.
bool SquareOf(Match& match, int n, int& x0, int& y0, int& x1, int& y1) {
    const int64_t s = sightOf[n];
    if (s < 0) return false;
    const int64_t x = posX[n], y = posY[n];
    const int64_t sizeX = match.mapSizeX, sizeY = match.mapSizeY;
    const int64_t lx = std::max<int64_t>(0, x - s), hx = std::min<int64_t>(sizeX - 1, x + s);
    const int64_t ly = std::max<int64_t>(0, y - s), hy = std::min<int64_t>(sizeY - 1, y + s);
    if (lx > hx || ly > hy) return false;
    x0 = static_cast<int>(lx);
    x1 = static_cast<int>(hx);
    y0 = static_cast<int>(ly);
    y1 = static_cast<int>(hy);
    return true;
}

// Candidate j counts as an enemy of n on its cell within the rectangle.
inline bool EnemyOnCell(Match& match, int n, int j, int x0, int y0, int x1, int y1) {
    const int x = posX[j], y = posY[j];
    return ownerOf[j] != ownerOf[n] && x >= x0 && x <= x1 && y >= y0 && y <= y1 &&
           match.cells[x][y].occupant == j;
}

// Finds n's last enemy in scan order from scratch.
void Recompute(Match& match, int n) {
    stale[n] = 0;
    enemyKey[n] = NO_KEY;
    enemyUnit[n] = NO_UNIT;
    int x0, y0, x1, y1;
    if (!SquareOf(match, n, x0, y0, x1, y1)) return;
    int best = NO_KEY, bestUnit = NO_UNIT;
    const int bx0 = x0 >> BUCKET_SHIFT, bx1 = x1 >> BUCKET_SHIFT;
    const int by0 = y0 >> BUCKET_SHIFT, by1 = y1 >> BUCKET_SHIFT;
    if ((bx1 - bx0 + 1) * (by1 - by0 + 1) > liveCount) {
        // A square wider than the crowd: look at every live unit instead.
        for (int l = 0; l < liveCount; ++l) {
            const int j = liveList[l];
            if (!live[j] || bucketOf[j] < 0 || !EnemyOnCell(match, n, j, x0, y0, x1, y1)) continue;
            const int key = KeyOf(posX[j], posY[j]);
            if (key > best) {
                best = key;
                bestUnit = j;
            }
        }
    } else {
        const uint32_t groups = EnemyGroups(groupOf[n]);
        // Columns of buckets from the right: the first column holding an
        // enemy holds the last one in scan order.
        for (int bx = bx1; bx >= bx0 && best == NO_KEY; --bx)
            for (int by = by0; by <= by1; ++by) {
                const int b = bx * BUCKETS_PER_SIDE + by;
                for (uint32_t mask = bucketGroups[b] & groups; mask; mask &= mask - 1) {
                    const int g = __builtin_ctz(mask);
                    for (int j = bucketHead[b][g]; j >= 0; j = nextInBucket[j]) {
                        if (!EnemyOnCell(match, n, j, x0, y0, x1, y1)) continue;
                        const int key = KeyOf(posX[j], posY[j]);
                        if (key > best) {
                            best = key;
                            bestUnit = j;
                        }
                    }
                }
            }
    }
    enemyKey[n] = best;
    enemyUnit[n] = bestUnit;
}

// Fighter n learns that cell (cx, cy), inside its square, now names
// `occupant` (or none).
inline void Reconsider(int n, int cx, int cy, int key, int occupant, int occupantOwner) {
    if (stale[n]) return;  // recomputed at the next pass anyway
    const int64_t dx = static_cast<int64_t>(posX[n]) - cx, dy = static_cast<int64_t>(posY[n]) - cy;
    const int64_t s = sightOf[n];
    if (dx > s || -dx > s || dy > s || -dy > s) return;
    if (enemyKey[n] == key) {
        stale[n] = 1;  // its enemy's cell changed
        MarkPending(n);
    } else if (occupant != NO_UNIT && occupantOwner != ownerOf[n] && key > enemyKey[n]) {
        enemyKey[n] = key;
        enemyUnit[n] = occupant;
        MarkPending(n);
    }
}

// The occupant of map cell (cx, cy) changed from `before` to what it names now.
void CellChanged(Match& match, int cx, int cy, int before) {
    const int key = KeyOf(cx, cy);
    const int now = match.cells[cx][cy].occupant;
    const int nowValid = IsUnitIndex(now) ? now : NO_UNIT;
    const int nowOwner = nowValid != NO_UNIT ? match.units[nowValid].owner.get() : 0;
    // A group is untouched when neither the old nor the new occupant is an
    // enemy of it.
    uint32_t affected = ALL_GROUPS;
    const int gBefore = IsUnitIndex(before) ? GroupOfOwner(match.units[before].owner) : -1;
    const int gNow = nowValid != NO_UNIT ? GroupOfOwner(nowOwner) : -1;
    for (int g = 0; g < MAX_PLAYERS; ++g)
        if ((gBefore == -1 || gBefore == g) && (gNow == -1 || gNow == g)) affected &= ~(1u << g);
    if (!affected) return;
    const int64_t lx = std::max<int64_t>(0, static_cast<int64_t>(cx) - maxSight);
    const int64_t hx = std::min<int64_t>(match.mapSizeX - 1, static_cast<int64_t>(cx) + maxSight);
    const int64_t ly = std::max<int64_t>(0, static_cast<int64_t>(cy) - maxSight);
    const int64_t hy = std::min<int64_t>(match.mapSizeY - 1, static_cast<int64_t>(cy) + maxSight);
    const int bx0 = static_cast<int>(lx) >> BUCKET_SHIFT, bx1 = static_cast<int>(hx) >> BUCKET_SHIFT;
    const int by0 = static_cast<int>(ly) >> BUCKET_SHIFT, by1 = static_cast<int>(hy) >> BUCKET_SHIFT;
    if ((bx1 - bx0 + 1) * (by1 - by0 + 1) > liveCount) {
        for (int l = 0; l < liveCount; ++l) {
            const int n = liveList[l];
            if (fighter[n] && bucketOf[n] >= 0 && (affected >> groupOf[n] & 1u))
                Reconsider(n, cx, cy, key, nowValid, nowOwner);
        }
    } else {
        for (int bx = bx0; bx <= bx1; ++bx)
            for (int by = by0; by <= by1; ++by) {
                const int b = bx * BUCKETS_PER_SIDE + by;
                for (uint32_t mask = bucketGroups[b] & affected; mask; mask &= mask - 1) {
                    const int g = __builtin_ctz(mask);
                    for (int n = bucketHead[b][g]; n >= 0; n = nextInBucket[n])
                        if (fighter[n]) Reconsider(n, cx, cy, key, nowValid, nowOwner);
                }
            }
    }
    for (int o = 0; o < outsiderCount; ++o) Reconsider(outsiders[o], cx, cy, key, nowValid, nowOwner);
}

void AddHarvesterIfReady(Match& match, int h, uint32_t now) {
    if (inHarvestList[h] || !fieldNear[h] || !IsPlayerSlot(ownerOf[h])) return;
    if (!TimeAfter(now, match.units[h].nextAttackTime)) return;
    inHarvestList[h] = 1;
    harvestList[harvestCount++] = h;
}

void RunHarvests(Match& match, uint32_t now, bool& resourcesChanged) {
    int kept = 0;
    for (int l = 0; l < harvestCount; ++l) {
        const int h = harvestList[l];
        Unit& u = match.units[h];
        if (live[h] && fieldNear[h] && TimeAfter(now, u.nextAttackTime)) {
            match.seats[ownerOf[h]].resources += 1;
            resourcesChanged = true;
            u.nextAttackTime = now + static_cast<uint32_t>(u.attackCooldown.get());
            // A negative cooldown leaves the timer passed: gather again next pass.
            if (TimeAfter(now, u.nextAttackTime)) {
                harvestList[kept++] = h;
                continue;
            }
        }
        inHarvestList[h] = 0;
    }
    harvestCount = kept;
}

}  // namespace

bool ResourceFieldNear(Match& match, int x, int y) {
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            const int64_t cx = static_cast<int64_t>(x) + dx, cy = static_cast<int64_t>(y) + dy;
            if (cx < 0 || cy < 0 || cx >= match.mapSizeX || cy >= match.mapSizeY) continue;
            if (match.cells[cx][cy].cellKind == CELL_KIND_RESOURCE) return true;
        }
    return false;
}

void BeginWorldPasses(Match& match, uint32_t now) {
    bucketsX = (match.mapSizeX + (1 << BUCKET_SHIFT) - 1) >> BUCKET_SHIFT;
    bucketsY = (match.mapSizeY + (1 << BUCKET_SHIFT) - 1) >> BUCKET_SHIFT;
    for (int bx = 0; bx < bucketsX; ++bx) {
        const int first = bx * BUCKETS_PER_SIDE;
        std::memset(bucketHead[first], 0xff, sizeof bucketHead[0] * bucketsY);
        std::memset(&bucketGroups[first], 0, sizeof bucketGroups[0] * bucketsY);
    }
    liveCount = 0;
    pendingCount = 0;
    outsiderCount = 0;
    harvestCount = 0;
    maxSight = 0;
    lastIndex = std::min<int>(match.maxUnitIndex, MAX_UNITS - 1);
    for (int i = 0; i <= lastIndex; ++i) {
        const Unit& u = match.units[i];
        bucketOf[i] = -1;
        pending[i] = 0;
        inHarvestList[i] = 0;
        live[i] = u.unitType != 0;
        fighter[i] = 0;
        if (!live[i]) continue;
        posX[i] = u.posX;
        posY[i] = u.posY;
        ownerOf[i] = u.owner;
        sightOf[i] = u.sightRange;
        groupOf[i] = static_cast<uint8_t>(GroupOfOwner(ownerOf[i]));
        fighter[i] = u.harvester == 0;
        liveList[liveCount++] = i;
        Place(match, i);
        if (fighter[i]) {
            stale[i] = 1;
            MarkPending(i);
            maxSight = std::max(maxSight, std::min(sightOf[i], 2 * MAP_MAX));
        } else {
            fieldNear[i] = ResourceFieldNear(match, posX[i], posY[i]);
            AddHarvesterIfReady(match, i, now);
        }
    }
}

void RunWorldPass(Match& match, uint32_t now, int trigger, bool& resourcesChanged) {
    if (match.gameState != GAME_STARTING) RunHarvests(match, now, resourcesChanged);
    for (int p = 0; p < pendingCount; ++p) {
        const int n = pendingList[p];
        pending[n] = 0;
        if (!live[n]) continue;
        if (stale[n]) Recompute(match, n);
        if (enemyUnit[n] != NO_UNIT) match.units[n].attackTarget = match.units[enemyUnit[n]].unitId.get();
    }
    pendingCount = 0;
    // The unit whose turn started the pass had no target: if another thread
    // cleared it since the last pass, the pass gives it back its enemy.
    if (trigger >= 0 && trigger <= lastIndex && fighter[trigger] && live[trigger]) {
        if (stale[trigger]) Recompute(match, trigger);
        if (enemyUnit[trigger] != NO_UNIT)
            match.units[trigger].attackTarget = match.units[enemyUnit[trigger]].unitId.get();
    }
}

void NoteUnitMoved(Match& match, int k, int fromX, int fromY, int fromOccupant, uint32_t now) {
    if (k < 0 || k > lastIndex || !live[k]) return;
    Unplace(k);
    posX[k] = match.units[k].posX;
    posY[k] = match.units[k].posY;
    Place(match, k);
    if (fighter[k]) {
        stale[k] = 1;
        MarkPending(k);
    } else {
        fieldNear[k] = ResourceFieldNear(match, posX[k], posY[k]);
        AddHarvesterIfReady(match, k, now);
    }
    if (match.OnMap(fromX, fromY)) CellChanged(match, fromX, fromY, fromOccupant);
    if (match.OnMap(posX[k], posY[k])) CellChanged(match, posX[k], posY[k], NO_UNIT);
}

void NoteUnitRemoved(Match& match, int k, int x, int y, int previousOccupant) {
    if (k < 0 || k > lastIndex || !live[k]) return;
    Unplace(k);
    live[k] = 0;
    if (match.OnMap(x, y)) CellChanged(match, x, y, previousOccupant);
}

void NoteTargetDropped(int k) {
    if (k >= 0 && k <= lastIndex && fighter[k] && live[k]) MarkPending(k);
}
