#pragma once
// Draws a map as an RGB PNG, `scale` pixels per cell: blocked cells dark
// grey, walkable 1 green, other walkable values (2, ...) blue, resource
// fields gold (darker when blocked), start positions red squares of at
// least 5 pixels so they show on large maps too. Row y of the map is pixel
// row y, x runs to the right.

#include <string>

#include "map/map_data.h"

namespace maptool {

constexpr int MAX_IMAGE_SIDE = 16000;

// The scale used when none is given: cells as large as fits 1000 pixels,
// at most 16 and at least 1.
int DefaultScale(const Map& map);

// False with a reason in `error` when the image would be too large or the
// file cannot be written.
bool RenderPng(const Map& map, int scale, const std::string& path, std::string& error);

}  // namespace maptool
