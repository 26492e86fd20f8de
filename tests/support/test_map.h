#pragma once
// The one way tests make map files: a small map described in a test, turned
// into the in-memory map of the file format and encoded by the shared
// encoder (data/map_image.h), and raw words for files the encoder would
// never write (cut short or beyond the limits).

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "data/map_image.h"
#include "world/match.h"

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

// The map with terrain 0 in every cell, for tests that set more fields
// before they encode it with EncodeMapFile.
MapImage ToMapImage(const TestMap& map);

// The bytes of its binary map file.
std::string EncodeMap(const TestMap& map);

// The little-endian bytes of 32-bit words, as the map file stores them.
std::string Words(std::initializer_list<int32_t> words);
