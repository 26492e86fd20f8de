#pragma once
// Generated maps: open land with rock, walls with gaps and a few neutral
// resource fields; each start has a clearing with a resource field beside
// it and a corridor to the centre, so every start reaches every other. The
// result depends only on the options (integer arithmetic and our own
// random numbers, nothing from the platform).

#include <cstdint>
#include <string>

#include "map/map_data.h"

namespace maptool {

constexpr int GENERATE_MIN_SIZE = 32;

struct GenerateOptions {
    uint64_t seed = 1;
    int sizeX = 1000;
    int sizeY = 1000;
    int players = 8;  // start positions, 1..26
};

// Null when the options can be generated, else why not.
const char* CheckGenerateOptions(const GenerateOptions& options);

// Fills `out`; the options must pass CheckGenerateOptions.
void GenerateMap(const GenerateOptions& options, Map& out);

}  // namespace maptool
