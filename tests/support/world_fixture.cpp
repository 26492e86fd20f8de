/*
 * Resets the process-wide tables to a known state and checks that the two records of where units
 * stand agree. EmptyWorld wipes units and types, then calls SetMapSize twice, ending on a 32 x 32
 * map. ExpectWorldConsistent compares units with cells in both directions, within the current map
 * size and up to maxUnitIndex.
 */
#include "support/world_fixture.h"

#include <cstring>

#include "sim/visibility_internal.h"
#include "world/clock.h"

void SetMapSize(int sizeX, int sizeY) {
    mapSizeX = sizeX;
    mapSizeY = sizeY;
    for (int x = 0; x < sizeX; ++x)
        for (int y = 0; y < sizeY; ++y) {
            MapCell& c = cells[x][y];
            c.terrain = 0;
            c.walkable = 1;
            c.cellKind = 0;
            c.occupant = NO_UNIT;
            for (auto& v : cellVisibleTo[x][y]) v = 0;
        }
}

void EmptyWorld() {
    SetTestClock(1000);
    for (int i = 0; i < MAX_UNITS; ++i) {
        Unit& u = units[i];
        u.unitType = 0;
        u.owner = NEVER_USED_OWNER;
        u.moveState = 0;
        u.attackTarget = -1;
        u.pathStep = 0;
        u.nextActionTime = 0;
        u.nextAttackTime = 0;
    }
    maxUnitIndex = 0;
    unitTypeCount = 0;
    std::memset(unitTypes, 0, sizeof unitTypes);
    // Has to follow the two resets above: the memset would wipe this type, and DefineUnitType
    // raises unitTypeCount from 0 to 1.
    DefineUnitType(1, 100, 10, 1, 1, 100, 2, 0, 0);
    SetMapSize(MAP_MAX, MAP_MAX);  // clear the whole grid once
    InvalidateVisibility();        // the grid's visibleTo was cleared here, not by the tick
    // SetMapSize touches only cells inside the given size, so this call alone would leave old
    // occupants beyond 32 x 32.
    SetMapSize(32, 32);
    startPositionCount = 0;
    SetAllResources(9999);
    ClearReadyFlags();
    ClearDefeatFlags();
    gameState = GAME_LOBBY;
    running = 1;
    clientCount = 0;
    pathDistance = 1000;
    SetMapName("test");
}

void ExpectWorldConsistent() {
    const int last = maxUnitIndex;
    for (int i = 0; i <= last; ++i) {
        const Unit& u = units[i];
        if (u.unitType == 0) continue;
        // An assertion, because the next line indexes cells with this position.
        ASSERT_TRUE(OnMap(u.posX, u.posY)) << "unit " << i << " off the map";
        EXPECT_EQ(cells[u.posX][u.posY].occupant, i) << "unit " << i << " missing from its cell";
    }
    for (int x = 0; x < mapSizeX; ++x)
        for (int y = 0; y < mapSizeY; ++y) {
            const int o = cells[x][y].occupant;
            if (o == NO_UNIT) continue;
            ASSERT_TRUE(IsUnitIndex(o)) << "cell " << x << "," << y;
            EXPECT_NE(units[o].unitType, 0) << "cell " << x << "," << y << " names freed unit " << o;
            EXPECT_TRUE(units[o].posX == x && units[o].posY == y) << "cell " << x << "," << y;
        }
}
