#include "sim/world_pass.h"

#include <algorithm>
#include <cstring>

#include "world/clock.h"
#include "world/match.h"

namespace {

constexpr int CELL_KIND_RESOURCE = 4;

// Buckets of 8 x 8 cells over the whole grid; in each, one list per owner
// group (players 0..7, and group 8 for any other owner).
constexpr int BUCKET_SHIFT = WorldPassTables::BUCKET_SHIFT;
constexpr int BUCKETS_PER_SIDE = WorldPassTables::BUCKETS_PER_SIDE;
constexpr int GROUPS = WorldPassTables::GROUPS;
constexpr int OTHER_GROUP = MAX_PLAYERS;
constexpr uint32_t ALL_GROUPS = (1u << GROUPS) - 1;
constexpr int NO_KEY = -1;

inline int KeyOf(int x, int y) { return (x << 10) | y; }
inline int GroupOfOwner(int owner) { return IsPlayerSlot(owner) ? owner : OTHER_GROUP; }
inline int BucketOf(int x, int y) { return (x >> BUCKET_SHIFT) * BUCKETS_PER_SIDE + (y >> BUCKET_SHIFT); }

// Groups that may hold enemies of a unit in group g (group 8 holds owners
// that differ among themselves, so it is always searched).
inline uint32_t EnemyGroups(int g) { return g == OTHER_GROUP ? ALL_GROUPS : ALL_GROUPS & ~(1u << g); }

void InsertInBucket(Match& match, int i) {
    const int b = BucketOf(match.worldPass.posX[i], match.worldPass.posY[i]);
    const int g = match.worldPass.groupOf[i];
    const int head = match.worldPass.bucketHead[b][g];
    match.worldPass.nextInBucket[i] = head;
    match.worldPass.prevInBucket[i] = -1;
    if (head >= 0) match.worldPass.prevInBucket[head] = i;
    match.worldPass.bucketHead[b][g] = i;
    match.worldPass.bucketGroups[b] |= static_cast<uint16_t>(1u << g);
    match.worldPass.bucketOf[i] = b;
}

void RemoveFromBucket(Match& match, int i) {
    const int b = match.worldPass.bucketOf[i];
    if (b < 0) return;
    const int g = match.worldPass.groupOf[i];
    const int next = match.worldPass.nextInBucket[i], prev = match.worldPass.prevInBucket[i];
    if (prev >= 0)
        match.worldPass.nextInBucket[prev] = next;
    else
        match.worldPass.bucketHead[b][g] = next;
    if (next >= 0) match.worldPass.prevInBucket[next] = prev;
    if (match.worldPass.bucketHead[b][g] < 0)
        match.worldPass.bucketGroups[b] &= static_cast<uint16_t>(~(1u << g));
    match.worldPass.bucketOf[i] = -1;
}

void RemoveOutsider(Match& match, int i) {
    for (int j = 0; j < match.worldPass.outsiderCount; ++j)
        if (match.worldPass.outsiders[j] == i) {
            match.worldPass.outsiders[j] = match.worldPass.outsiders[--match.worldPass.outsiderCount];
            return;
        }
}

// Puts a match.worldPass.live unit into the index according to its current cell.
void Place(Match& match, int i) {
    if (match.OnMap(match.worldPass.posX[i], match.worldPass.posY[i]))
        InsertInBucket(match, i);
    else if (match.worldPass.fighter[i])
        match.worldPass.outsiders[match.worldPass.outsiderCount++] = i;
}

void Unplace(Match& match, int i) {
    if (match.worldPass.bucketOf[i] >= 0)
        RemoveFromBucket(match, i);
    else if (match.worldPass.fighter[i])
        RemoveOutsider(match, i);
}

void MarkPending(Match& match, int n) {
    if (match.worldPass.pending[n]) return;
    match.worldPass.pending[n] = 1;
    match.worldPass.pendingList[match.worldPass.pendingCount++] = n;
}

// The sight square of record n clipped to the map; false when empty.
bool SquareOf(Match& match, int n, int& x0, int& y0, int& x1, int& y1) {
    const int64_t s = match.worldPass.sightOf[n];
    if (s < 0) return false;
    const int64_t x = match.worldPass.posX[n], y = match.worldPass.posY[n];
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
    const int x = match.worldPass.posX[j], y = match.worldPass.posY[j];
    return match.worldPass.ownerOf[j] != match.worldPass.ownerOf[n] && x >= x0 && x <= x1 && y >= y0 &&
           y <= y1 && match.cells[x][y].occupant == j;
}

// Finds n's last enemy in scan order from scratch.
void Recompute(Match& match, int n) {
    match.worldPass.stale[n] = 0;
    match.worldPass.enemyKey[n] = NO_KEY;
    match.worldPass.enemyUnit[n] = NO_UNIT;
    int x0, y0, x1, y1;
    if (!SquareOf(match, n, x0, y0, x1, y1)) return;
    int best = NO_KEY, bestUnit = NO_UNIT;
    const int bx0 = x0 >> BUCKET_SHIFT, bx1 = x1 >> BUCKET_SHIFT;
    const int by0 = y0 >> BUCKET_SHIFT, by1 = y1 >> BUCKET_SHIFT;
    if ((bx1 - bx0 + 1) * (by1 - by0 + 1) > match.worldPass.liveCount) {
        // A square wider than the crowd: look at every match.worldPass.live unit instead.
        for (int l = 0; l < match.worldPass.liveCount; ++l) {
            const int j = match.worldPass.liveList[l];
            if (!match.worldPass.live[j] || match.worldPass.bucketOf[j] < 0 ||
                !EnemyOnCell(match, n, j, x0, y0, x1, y1))
                continue;
            const int key = KeyOf(match.worldPass.posX[j], match.worldPass.posY[j]);
            if (key > best) {
                best = key;
                bestUnit = j;
            }
        }
    } else {
        const uint32_t groups = EnemyGroups(match.worldPass.groupOf[n]);
        // Columns of buckets from the right: the first column holding an
        // enemy holds the last one in scan order.
        for (int bx = bx1; bx >= bx0 && best == NO_KEY; --bx)
            for (int by = by0; by <= by1; ++by) {
                const int b = bx * BUCKETS_PER_SIDE + by;
                for (uint32_t mask = match.worldPass.bucketGroups[b] & groups; mask; mask &= mask - 1) {
                    const int g = __builtin_ctz(mask);
                    for (int j = match.worldPass.bucketHead[b][g]; j >= 0;
                         j = match.worldPass.nextInBucket[j]) {
                        if (!EnemyOnCell(match, n, j, x0, y0, x1, y1)) continue;
                        const int key = KeyOf(match.worldPass.posX[j], match.worldPass.posY[j]);
                        if (key > best) {
                            best = key;
                            bestUnit = j;
                        }
                    }
                }
            }
    }
    match.worldPass.enemyKey[n] = best;
    match.worldPass.enemyUnit[n] = bestUnit;
}

// Fighter n learns that cell (cx, cy), inside its square, now names
// `occupant` (or none).
inline void Reconsider(Match& match, int n, int cx, int cy, int key, int occupant, int occupantOwner) {
    if (match.worldPass.stale[n]) return;  // recomputed at the next pass anyway
    const int64_t dx = static_cast<int64_t>(match.worldPass.posX[n]) - cx,
                  dy = static_cast<int64_t>(match.worldPass.posY[n]) - cy;
    const int64_t s = match.worldPass.sightOf[n];
    if (dx > s || -dx > s || dy > s || -dy > s) return;
    if (match.worldPass.enemyKey[n] == key) {
        match.worldPass.stale[n] = 1;  // its enemy's cell changed
        MarkPending(match, n);
    } else if (occupant != NO_UNIT && occupantOwner != match.worldPass.ownerOf[n] &&
               key > match.worldPass.enemyKey[n]) {
        match.worldPass.enemyKey[n] = key;
        match.worldPass.enemyUnit[n] = occupant;
        MarkPending(match, n);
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
    const int64_t lx = std::max<int64_t>(0, static_cast<int64_t>(cx) - match.worldPass.maxSight);
    const int64_t hx =
        std::min<int64_t>(match.mapSizeX - 1, static_cast<int64_t>(cx) + match.worldPass.maxSight);
    const int64_t ly = std::max<int64_t>(0, static_cast<int64_t>(cy) - match.worldPass.maxSight);
    const int64_t hy =
        std::min<int64_t>(match.mapSizeY - 1, static_cast<int64_t>(cy) + match.worldPass.maxSight);
    const int bx0 = static_cast<int>(lx) >> BUCKET_SHIFT, bx1 = static_cast<int>(hx) >> BUCKET_SHIFT;
    const int by0 = static_cast<int>(ly) >> BUCKET_SHIFT, by1 = static_cast<int>(hy) >> BUCKET_SHIFT;
    if ((bx1 - bx0 + 1) * (by1 - by0 + 1) > match.worldPass.liveCount) {
        for (int l = 0; l < match.worldPass.liveCount; ++l) {
            const int n = match.worldPass.liveList[l];
            if (match.worldPass.fighter[n] && match.worldPass.bucketOf[n] >= 0 &&
                (affected >> match.worldPass.groupOf[n] & 1u))
                Reconsider(match, n, cx, cy, key, nowValid, nowOwner);
        }
    } else {
        for (int bx = bx0; bx <= bx1; ++bx)
            for (int by = by0; by <= by1; ++by) {
                const int b = bx * BUCKETS_PER_SIDE + by;
                for (uint32_t mask = match.worldPass.bucketGroups[b] & affected; mask; mask &= mask - 1) {
                    const int g = __builtin_ctz(mask);
                    for (int n = match.worldPass.bucketHead[b][g]; n >= 0;
                         n = match.worldPass.nextInBucket[n])
                        if (match.worldPass.fighter[n]) Reconsider(match, n, cx, cy, key, nowValid, nowOwner);
                }
            }
    }
    for (int o = 0; o < match.worldPass.outsiderCount; ++o)
        Reconsider(match, match.worldPass.outsiders[o], cx, cy, key, nowValid, nowOwner);
}

void AddHarvesterIfReady(Match& match, int h, uint32_t now) {
    if (match.worldPass.inHarvestList[h] || !match.worldPass.fieldNear[h] ||
        !IsPlayerSlot(match.worldPass.ownerOf[h]))
        return;
    if (!TimeAfter(now, match.units[h].nextAttackTime)) return;
    match.worldPass.inHarvestList[h] = 1;
    match.worldPass.harvestList[match.worldPass.harvestCount++] = h;
}

void RunHarvests(Match& match, uint32_t now, bool& resourcesChanged) {
    int kept = 0;
    for (int l = 0; l < match.worldPass.harvestCount; ++l) {
        const int h = match.worldPass.harvestList[l];
        Unit& u = match.units[h];
        if (match.worldPass.live[h] && match.worldPass.fieldNear[h] && TimeAfter(now, u.nextAttackTime)) {
            match.seats[match.worldPass.ownerOf[h]].resources += 1;
            resourcesChanged = true;
            u.nextAttackTime = now + static_cast<uint32_t>(u.attackCooldown.get());
            // A negative cooldown leaves the timer passed: gather again next pass.
            if (TimeAfter(now, u.nextAttackTime)) {
                match.worldPass.harvestList[kept++] = h;
                continue;
            }
        }
        match.worldPass.inHarvestList[h] = 0;
    }
    match.worldPass.harvestCount = kept;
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
    match.worldPass.bucketsX = (match.mapSizeX + (1 << BUCKET_SHIFT) - 1) >> BUCKET_SHIFT;
    match.worldPass.bucketsY = (match.mapSizeY + (1 << BUCKET_SHIFT) - 1) >> BUCKET_SHIFT;
    for (int bx = 0; bx < match.worldPass.bucketsX; ++bx) {
        const int first = bx * BUCKETS_PER_SIDE;
        std::memset(match.worldPass.bucketHead[first], 0xff,
                    sizeof match.worldPass.bucketHead[0] * match.worldPass.bucketsY);
        std::memset(&match.worldPass.bucketGroups[first], 0,
                    sizeof match.worldPass.bucketGroups[0] * match.worldPass.bucketsY);
    }
    match.worldPass.liveCount = 0;
    match.worldPass.pendingCount = 0;
    match.worldPass.outsiderCount = 0;
    match.worldPass.harvestCount = 0;
    match.worldPass.maxSight = 0;
    match.worldPass.lastIndex = std::min<int>(match.maxUnitIndex, MAX_UNITS - 1);
    for (int i = 0; i <= match.worldPass.lastIndex; ++i) {
        const Unit& u = match.units[i];
        match.worldPass.bucketOf[i] = -1;
        match.worldPass.pending[i] = 0;
        match.worldPass.inHarvestList[i] = 0;
        match.worldPass.live[i] = u.unitType != 0;
        match.worldPass.fighter[i] = 0;
        if (!match.worldPass.live[i]) continue;
        match.worldPass.posX[i] = u.posX;
        match.worldPass.posY[i] = u.posY;
        match.worldPass.ownerOf[i] = u.owner;
        match.worldPass.sightOf[i] = u.sightRange;
        match.worldPass.groupOf[i] = static_cast<uint8_t>(GroupOfOwner(match.worldPass.ownerOf[i]));
        match.worldPass.fighter[i] = u.harvester == 0;
        match.worldPass.liveList[match.worldPass.liveCount++] = i;
        Place(match, i);
        if (match.worldPass.fighter[i]) {
            match.worldPass.stale[i] = 1;
            MarkPending(match, i);
            match.worldPass.maxSight =
                std::max(match.worldPass.maxSight, std::min(match.worldPass.sightOf[i], 2 * MAP_MAX));
        } else {
            match.worldPass.fieldNear[i] =
                ResourceFieldNear(match, match.worldPass.posX[i], match.worldPass.posY[i]);
            AddHarvesterIfReady(match, i, now);
        }
    }
}

void RunWorldPass(Match& match, uint32_t now, int trigger, bool& resourcesChanged) {
    if (match.gameState != GAME_STARTING) RunHarvests(match, now, resourcesChanged);
    bool targetSet = false;  // a follower for the path thread
    for (int p = 0; p < match.worldPass.pendingCount; ++p) {
        const int n = match.worldPass.pendingList[p];
        match.worldPass.pending[n] = 0;
        if (!match.worldPass.live[n]) continue;
        if (match.worldPass.stale[n]) Recompute(match, n);
        if (match.worldPass.enemyUnit[n] != NO_UNIT) {
            match.units[n].attackTarget = match.units[match.worldPass.enemyUnit[n]].unitId.get();
            targetSet = true;
        }
    }
    match.worldPass.pendingCount = 0;
    // The unit whose turn started the pass had no target: if another thread
    // cleared it since the last pass, the pass gives it back its enemy.
    if (trigger >= 0 && trigger <= match.worldPass.lastIndex && match.worldPass.fighter[trigger] &&
        match.worldPass.live[trigger]) {
        if (match.worldPass.stale[trigger]) Recompute(match, trigger);
        if (match.worldPass.enemyUnit[trigger] != NO_UNIT) {
            match.units[trigger].attackTarget = match.units[match.worldPass.enemyUnit[trigger]].unitId.get();
            targetSet = true;
        }
    }
    if (targetSet) match.routeWanted.Notify();
}

void NoteUnitMoved(Match& match, int k, int fromX, int fromY, int fromOccupant, uint32_t now) {
    if (k < 0 || k > match.worldPass.lastIndex || !match.worldPass.live[k]) return;
    Unplace(match, k);
    match.worldPass.posX[k] = match.units[k].posX;
    match.worldPass.posY[k] = match.units[k].posY;
    Place(match, k);
    if (match.worldPass.fighter[k]) {
        match.worldPass.stale[k] = 1;
        MarkPending(match, k);
    } else {
        match.worldPass.fieldNear[k] =
            ResourceFieldNear(match, match.worldPass.posX[k], match.worldPass.posY[k]);
        AddHarvesterIfReady(match, k, now);
    }
    if (match.OnMap(fromX, fromY)) CellChanged(match, fromX, fromY, fromOccupant);
    if (match.OnMap(match.worldPass.posX[k], match.worldPass.posY[k]))
        CellChanged(match, match.worldPass.posX[k], match.worldPass.posY[k], NO_UNIT);
}

void NoteUnitRemoved(Match& match, int k, int x, int y, int previousOccupant) {
    if (k < 0 || k > match.worldPass.lastIndex || !match.worldPass.live[k]) return;
    Unplace(match, k);
    match.worldPass.live[k] = 0;
    if (match.OnMap(x, y)) CellChanged(match, x, y, previousOccupant);
}

void NoteTargetDropped(Match& match, int k) {
    if (k >= 0 && k <= match.worldPass.lastIndex && match.worldPass.fighter[k] && match.worldPass.live[k])
        MarkPending(match, k);
}
