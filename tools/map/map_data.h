#pragma once
// A map as the tool holds it, and its binary map file: little-endian signed
// 32-bit words, mapSizeY, mapSizeX, the start count n, n pairs (x, y), then
// one record (terrain, walkable, cellKind) per cell, x-major (all of column
// 0 by rising y, then column 1, ...). A complete file is 12 + 8n + 12XY
// bytes; the server ignores anything after the last cell record.

#include <cstdint>
#include <string>
#include <vector>

namespace maptool {

constexpr int MAP_SIZE_LIMIT = 1000;
constexpr int START_LIMIT = 26;
constexpr int32_t KIND_RESOURCE = 4;  // a resource field that harvesters gather from

struct Cell {
    int32_t terrain = 0;   // stored by the server, not interpreted
    int32_t walkable = 1;  // 0 blocked; the path search passes only 1
    int32_t cellKind = 0;  // 4 = resource field
    friend bool operator==(const Cell&, const Cell&) = default;
};

struct Start {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const Start&, const Start&) = default;
};

struct Map {
    int sizeX = 0;
    int sizeY = 0;
    std::vector<Start> starts;
    std::vector<Cell> cells;  // x-major: index x * sizeY + y

    void Resize(int x, int y, Cell fill = Cell{});
    Cell& at(int x, int y) { return cells[static_cast<size_t>(x) * sizeY + y]; }
    const Cell& at(int x, int y) const { return cells[static_cast<size_t>(x) * sizeY + y]; }
    bool OnMap(int x, int y) const { return x >= 0 && x < sizeX && y >= 0 && y < sizeY; }
    friend bool operator==(const Map&, const Map&) = default;
};

// Size of a complete file with these counts.
size_t MapFileBytes(int sizeX, int sizeY, int startCount);

// Null when the map is within the server's limits (size 1..1000 on both
// axes, 0..26 starts, every start on the map), else why it is not.
const char* CheckLimits(const Map& map);

// The file's bytes. The map must pass CheckLimits.
std::string EncodeMapFile(const Map& map);

// Reads a file's bytes with the server's refusals: a header beyond the
// limits or a file that ends before its last cell record. On refusal
// returns false with the reason in `error`. `trailingBytes` (optional)
// receives the count of bytes after the last cell record.
bool DecodeMapFile(const std::string& bytes, Map& out, std::string& error, size_t* trailingBytes = nullptr);

// Whole-file helpers; false with a reason in `error`. WriteFile writes a
// temporary file beside the target and renames it, so a reader (or a second
// build writing the same generated map) never sees half a file.
bool ReadFileBytes(const std::string& path, std::string& out, std::string& error);
bool WriteFileBytes(const std::string& path, const std::string& bytes, std::string& error);

// Indices of the starts that cannot be reached from start 0 by straight
// steps over cells whose walkable is exactly 1 (what the path search
// passes). On a map without units this is what the search reaches: it takes
// a diagonal step only when a straight neighbour beside it is passable, and
// then the two straight steps lead there too. A start on a cell that is not
// walkable 1 counts as unreachable, start 0 included.
std::vector<int> UnreachableStarts(const Map& map);

}  // namespace maptool
