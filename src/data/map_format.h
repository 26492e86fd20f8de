#pragma once
// The binary map file "maps/<name>.dat", read by the server's loader, the
// map tool and the clients: little-endian signed 32-bit words, mapSizeY,
// mapSizeX, the start position count n, n pairs (x, y), then one record
// (terrain, walkable, cellKind) per cell, x-major (all of column 0 by rising
// y, then column 1, ...). A complete file is 12 + 8n + 12XY bytes; readers
// ignore anything after the last cell record.
//
// Free of the world tables, so the tools link it on its own.

#include <cstddef>
#include <cstdint>

constexpr int MAP_FILE_MAX_SIZE = 1000;  // cells per axis
constexpr int MAP_FILE_MAX_STARTS = 26;
constexpr int32_t MAP_KIND_RESOURCE = 4;  // a resource field that harvesters gather from

struct MapFileHeader {
    int32_t sizeX = 0;
    int32_t sizeY = 0;
    int32_t startCount = 0;
};

struct MapStart {
    int32_t x = 0;
    int32_t y = 0;
    friend bool operator==(const MapStart&, const MapStart&) = default;
};

struct MapCellRecord {
    int32_t terrain = 0;   // stored by the server, not interpreted
    int32_t walkable = 1;  // 0 blocked; the path search passes only 1
    int32_t cellKind = 0;  // MAP_KIND_RESOURCE = resource field
    friend bool operator==(const MapCellRecord&, const MapCellRecord&) = default;
};

// Why a file is refused, in the order the checks run.
enum class MapRefusal {
    NONE,
    HEADER_CUT,                  // fewer than 12 bytes
    SIZE_OUTSIDE_LIMITS,         // mapSizeX or mapSizeY outside 1..1000
    START_COUNT_OUTSIDE_LIMITS,  // n outside 0..26
    STARTS_CUT,                  // the file ends within the start positions
    START_OFF_MAP,               // a start outside the map's size
    CELLS_CUT,                   // the file ends before its last cell record
};

// The refusal in the words of the server's log line ("map size outside
// 1..1000"); "" for NONE.
const char* MapRefusalText(MapRefusal refusal);

// Size of a complete file with these counts.
size_t MapFileBytes(int sizeX, int sizeY, int startCount);

// Where a decode reads from. Read fills `out` with up to `count` bytes and
// returns how many; fewer than asked only at the end of the file.
class MapFileInput {
public:
    virtual size_t Read(unsigned char* out, size_t count) = 0;

protected:
    ~MapFileInput() = default;
};

// Where a decode puts what it has checked: the header once its limits
// hold, each start once it lies on the map, then the cell records in file
// order in blocks (`first` counts records from the first one, x-major).
class MapFileOutput {
public:
    virtual void Header(const MapFileHeader& header) = 0;
    virtual void Start(int index, MapStart start) = 0;
    virtual void Cells(size_t first, const MapCellRecord* records, size_t count) = 0;

protected:
    ~MapFileOutput() = default;
};

struct MapDecodeResult {
    MapRefusal refusal = MapRefusal::NONE;
    MapFileHeader header;  // as the file gives it, once it was read whole
    int badStart = -1;     // with START_OFF_MAP: which start, and where it lies
    MapStart badStartAt;
};

// Reads and checks one map file from its first byte, stopping at the first
// refusal (whatever `out` received is then to be discarded). Reads nothing
// after the last cell record and allocates nothing.
MapDecodeResult DecodeMapFile(MapFileInput& in, MapFileOutput& out);
