#pragma once
// Searches over the map and the world model that clients decide with.
// Routes pass only cells of walkable 1, so every search does too.

#include "client_core/game_map.h"
#include "client_core/world_model.h"

namespace client {

struct Cell {
    int x = -1, y = -1;
    bool valid() const { return x >= 0; }
};

// The larger of the two axis distances: how the server measures reach.
int AxisDistance(int x0, int y0, int x1, int y1);

// The cell nearest by route to (x, y) from which a harvester gathers, that
// no unit but `self` stands on and that is not the start cell.
Cell FindHarvestSpot(const GameMap& map, const WorldModel& world, int x, int y, int self);

// A free cell some steps from the start cell towards the middle of the map,
// where new units gather clear of the start cell.
Cell FindRallyCell(const GameMap& map, int startX, int startY);

// A goal for a walk from (x, y) towards (toX, toY) that lies no farther than
// `stride` cells in a straight line, since the server plans no route to a
// goal beyond its path distance: the routable cell nearest to the point
// that far along the way, or the target itself when it is near enough.
Cell StepTowards(const GameMap& map, int x, int y, int toX, int toY, int stride);

// The live unit of another player nearest to (x, y) by axis distance, or -1.
int NearestEnemy(const WorldModel& world, int x, int y);

}  // namespace client
