#pragma once
// A small map described in a test and its encoding as the binary map file
// the server loads (little-endian 32-bit words: size y, size x, start
// count, the starts, then x-major cell records terrain, walkable, kind).

#include <string>
#include <vector>

#include "world/world.h"

struct TestMap {
    int sizeX = 0;
    int sizeY = 0;
    std::vector<CellPos> starts;
    // Rows of text, row y holding cells x = 0..sizeX-1: '.' walkable,
    // '#' blocked, '$' resource field, '~' walkable 2. Empty rows or a
    // missing row make open land.
    std::vector<std::string> rows;
};

// An open map of the given size with these starts.
TestMap OpenMap(int sizeX, int sizeY, std::vector<CellPos> starts);
std::string EncodeMap(const TestMap& map);
