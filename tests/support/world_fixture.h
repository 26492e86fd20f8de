#pragma once
// Each test's own match, emptied before the test: a map of open cells,
// free unit records (owner 9999), lobby phase, 9999 resources, the test
// clock fixed at 1000 ms, and one basic unit type.

#include <gtest/gtest.h>

#include <memory>

#include "net/wire_events.h"
#include "support/unit_types.h"
#include "world/match.h"

void EmptyWorld(Match& match);
// A map of sizeX x sizeY cells, all walkable (1), cellKind 0, no occupant.
void SetMapSize(Match& match, int sizeX, int sizeY);

// Every live unit stands on a cell that names it, and every occupant names
// a live unit standing there.
void ExpectWorldConsistent(Match& match);

class WorldFixture : public ::testing::Test {
protected:
    void SetUp() override { EmptyWorld(match); }
    // On the heap with the fixture: a match is too large for a stack.
    std::unique_ptr<Match> ownMatch = std::make_unique<Match>();
    Match& match = *ownMatch;  // every seat free: no clients
    // The clients' listener, as the server attaches it.
    WireListener wire{match};
    bool wireAttached = match.events.Attach(&wire);
};
