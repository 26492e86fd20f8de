#pragma once
// rts-client --replay FILE: plays a match record in the terminal. Keys:
// space pauses, 1 / 4 / 6 set 1x / 4x / 16x, left and right arrows jump
// 30 s back and on (one keyframe interval), [ and ] five minutes, g and G
// to the start and the end, hjkl move the view on a large map, q quits.

#include <string>

#include "client_core/unit_types.h"

namespace terminal {

// Returns the exit status: 0 after a whole record, 1 when it cannot be read
// at all; a damaged record plays up to its last whole event and says where
// it stopped.
int RunReplay(const std::string& file, const std::string& mapsDir, const client::UnitTypes& types);

}  // namespace terminal
