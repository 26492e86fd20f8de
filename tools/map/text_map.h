#pragma once
// The readable text map. One character per cell, one line per row (the
// first row is y = 0, the first character of a row x = 0):
//   '.'  open land            walkable 1, cellKind 0, terrain 0
//   '#'  blocked              walkable 0, cellKind 0, terrain 1
//   '~'  walkable 2           walkable 2, cellKind 0, terrain 2 (units may
//        stand and be ordered there; the path search routes no one into it)
//   '$'  resource field       walkable 1, cellKind 4, terrain 3
//   'A'..'Z'  start position 0..25 on open land (walkable 1, cellKind 0,
//        terrain 0); the letters used must run from 'A' without a gap
// Lines starting with ';' are comments and blank lines are skipped, both
// anywhere. Before the first row, "terrain C VALUE" lines set the terrain
// word of every cell written with character C. Trailing white space of a
// row is ignored; all rows must be equally long.

#include <string>

#include "map/map_data.h"

namespace maptool {

// Parses the text. On refusal returns false with "line N: reason" (or a
// reason about the whole map) in `error`.
bool ParseTextMap(const std::string& text, Map& out, std::string& error);

}  // namespace maptool
