#pragma once
// A map as the tool holds it: the shared in-memory map of the binary map
// file (data/map_image.h), with the tool's own names for its parts, and the
// tool's reading and writing of whole files.

#include <cstdint>
#include <string>
#include <vector>

#include "data/map_image.h"

namespace maptool {

constexpr int MAP_SIZE_LIMIT = MAP_FILE_MAX_SIZE;
constexpr int START_LIMIT = MAP_FILE_MAX_STARTS;
constexpr int32_t KIND_RESOURCE = MAP_KIND_RESOURCE;

using Cell = MapCellRecord;
using Start = MapStart;
using Map = MapImage;

using ::EncodeMapFile;
using ::MapFileBytes;

// Null when the map is within the server's limits, else why it is not.
inline const char* CheckLimits(const Map& map) { return CheckMapLimits(map); }

// Reads a file's bytes with the server's refusals: a header beyond the
// limits or a file that ends before its last cell record. On refusal
// returns false with the reason, and the numbers behind it, in `error`. `trailingBytes` (optional)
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
