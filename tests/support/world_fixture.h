#pragma once
// Empties the process-wide world before each test: a map of open cells,
// free unit records (owner 9999), lobby phase, 9999 resources, the test
// clock fixed at 1000 ms, and one basic unit type.

#include <gtest/gtest.h>

#include "net/server_context.h"
#include "support/unit_types.h"

void EmptyWorld();
// A map of sizeX x sizeY cells, all walkable (1), cellKind 0, no occupant.
void SetMapSize(int sizeX, int sizeY);

// Every live unit stands on a cell that names it, and every occupant names
// a live unit standing there.
void ExpectWorldConsistent();

class WorldFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EmptyWorld();
        for (auto& state : context.slotState) state = -1;
    }
    ServerContext context{};  // every slot free: no clients
};
