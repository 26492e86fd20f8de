#include "support/world_fixture.h"

#include <cstring>

#include "sim/visibility_internal.h"
#include "world/clock.h"

void SetMapSize(Match& match, int sizeX, int sizeY) {
    match.mapSizeX = sizeX;
    match.mapSizeY = sizeY;
    for (int x = 0; x < sizeX; ++x)
        for (int y = 0; y < sizeY; ++y) {
            MapCell& c = match.cells[x][y];
            c.terrain = 0;
            c.walkable = 1;
            c.cellKind = 0;
            c.occupant = NO_UNIT;
            match.visibleBits[x][y] = 0;
        }
}

void EmptyWorld(Match& match) {
    SetTestClock(1000);
    for (int i = 0; i < MAX_UNITS; ++i) {
        Unit& u = match.units[i];
        u.unitType = 0;
        u.owner = NEVER_USED_OWNER;
        u.moveState = MOVE_IDLE;
        u.attackTarget = -1;
        u.pathStep = 0;
        u.nextActionTime = 0;
        u.nextAttackTime = 0;
    }
    match.maxUnitIndex = 0;
    match.unitTypeCount = 0;
    std::memset(match.unitTypes, 0, sizeof match.unitTypes);
    DefineUnitType(match, 1, 100, 10, 1, 1, 100, 2, 0, 0);
    SetMapSize(match, MAP_MAX, MAP_MAX);  // clear the whole grid once
    InvalidateVisibility(match);          // the grid's visibleTo was cleared here, not by the tick
    SetMapSize(match, 32, 32);
    match.startPositionCount = 0;
    match.SetAllResources(9999);
    match.ClearReadyFlags();
    match.ClearDefeatFlags();
    match.gameState = GAME_LOBBY;
    running = 1;
    match.clientCount = 0;
    match.pathDistance = 1000;
    match.SetMapName("test");
}

void ExpectWorldConsistent(Match& match) {
    const int last = match.maxUnitIndex;
    for (int i = 0; i <= last; ++i) {
        const Unit& u = match.units[i];
        if (u.unitType == 0) continue;
        ASSERT_TRUE(match.OnMap(u.posX, u.posY)) << "unit " << i << " off the map";
        EXPECT_EQ(match.cells[u.posX][u.posY].occupant, i) << "unit " << i << " missing from its cell";
    }
    for (int x = 0; x < match.mapSizeX; ++x)
        for (int y = 0; y < match.mapSizeY; ++y) {
            const int o = match.cells[x][y].occupant;
            if (o == NO_UNIT) continue;
            ASSERT_TRUE(IsUnitIndex(o)) << "cell " << x << "," << y;
            EXPECT_NE(match.units[o].unitType, 0) << "cell " << x << "," << y << " names freed unit " << o;
            EXPECT_TRUE(match.units[o].posX == x && match.units[o].posY == y) << "cell " << x << "," << y;
        }
}
