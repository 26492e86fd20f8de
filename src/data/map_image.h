#pragma once
// A whole map held in memory, and its bytes as the binary map file
// (data/map_format.h): what the map tool, the clients and the tests make,
// write and read. The server loads through DecodeMapFile directly.

#include <cstddef>
#include <string>
#include <vector>

#include "data/map_format.h"

struct MapImage {
    int sizeX = 0;
    int sizeY = 0;
    std::vector<MapStart> starts;
    std::vector<MapCellRecord> cells;  // x-major: index x * sizeY + y

    void Resize(int x, int y, MapCellRecord fill = MapCellRecord{});
    MapCellRecord& at(int x, int y) { return cells[static_cast<size_t>(x) * sizeY + y]; }
    const MapCellRecord& at(int x, int y) const { return cells[static_cast<size_t>(x) * sizeY + y]; }
    bool OnMap(int x, int y) const { return x >= 0 && x < sizeX && y >= 0 && y < sizeY; }
    friend bool operator==(const MapImage&, const MapImage&) = default;
};

// Null when the map is within the file's limits (size 1..1000 on both axes,
// 0..26 starts, every start on the map, one cell record per cell), else why
// it is not.
const char* CheckMapLimits(const MapImage& map);

// The file's bytes. The map must pass CheckMapLimits.
std::string EncodeMapFile(const MapImage& map);

// Decodes a whole file's bytes. On refusal `out` is left as it was.
MapDecodeResult DecodeMapBytes(const std::string& bytes, MapImage& out);
