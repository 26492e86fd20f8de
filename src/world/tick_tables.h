#pragma once
// The simulation's own tables of one match: what visibility and the world
// pass carry from tick to tick (src/sim). They are records of the match, so
// two matches never share them; only the simulation reads or writes them.

#include <cstdint>

#include "world/world.h"

// Visibility (sim/visibility.cpp).
struct VisibilityTables {
    // A unit's sight square clipped to the map; owner -1 when it marks
    // nothing (free record, owner not a player slot, negative sight, square
    // off the map).
    struct Square {
        int32_t owner = -1;
        int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
        bool operator==(const Square&) const = default;
    };
    // How many live units of each player see a cell. Lives beside the grid
    // and, like it, exists in full whatever the map size.
    uint16_t coverCount[MAP_MAX][MAP_MAX][MAX_PLAYERS];
    Square marked[MAX_UNITS];  // the square each record marked at the last update
    int markedTop = -1;        // highest record with a marked square
    bool cacheValid = false;
    int cacheSizeX = 0, cacheSizeY = 0;
    int countExtentX = 0, countExtentY = 0;  // counts outside this are all 0
};

// The world pass: targets, harvests (sim/world_pass.cpp).
struct WorldPassTables {
    static constexpr int BUCKET_SHIFT = 3;
    static constexpr int BUCKETS_PER_SIDE = (MAP_MAX + (1 << BUCKET_SHIFT) - 1) >> BUCKET_SHIFT;
    static constexpr int GROUPS = MAX_PLAYERS + 1;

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
};
