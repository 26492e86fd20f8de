#pragma once
// The maps the server goes through, one after each match that ends with a
// result: after the last comes the first again. Without a rotation the map
// stays.

#include <string>
#include <vector>

#include "world/match.h"

// Set at start-up (before the main loop runs); `current` is the map
// started on (the rotation goes on after it when it is in the list).
void SetMapRotation(const std::vector<std::string>& maps, const std::string& current);

// Loads the next map of the rotation as /load does: every client gets the
// new welcome; a map that cannot be loaded is skipped with LoadMap's line,
// and the current map stays when none can.
void LoadNextMap(Match& match);
