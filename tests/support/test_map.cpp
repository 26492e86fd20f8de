/*
 * Turns a map drawn as text into a MapImage and then into file bytes: EncodeMap hands the result
 * of ToMapImage to EncodeMapFile. Cells beyond the drawn rows or past a row's end count as '.'.
 */
#include "support/test_map.h"

namespace {
char CellChar(const TestMap& map, int x, int y) {
    if (y >= static_cast<int>(map.rows.size())) return '.';
    const std::string& row = map.rows[y];
    return x < static_cast<int>(row.size()) ? row[x] : '.';
}
}  // namespace

TestMap OpenMap(int sizeX, int sizeY, std::vector<CellPos> starts) {
    TestMap map;
    map.sizeX = sizeX;
    map.sizeY = sizeY;
    map.starts = std::move(starts);
    return map;
}

MapImage ToMapImage(const TestMap& map) {
    MapImage image;
    image.Resize(map.sizeX, map.sizeY);
    for (const CellPos& start : map.starts) image.starts.push_back(MapStart{start.x, start.y});
    for (int x = 0; x < map.sizeX; ++x)
        for (int y = 0; y < map.sizeY; ++y) {
            const char c = CellChar(map, x, y);
            MapCellRecord& cell = image.at(x, y);
            // '$' and unknown characters fall through to 1, so a resource field is walkable.
            cell.walkable = c == '#' ? 0 : c == '~' ? 2 : 1;
            cell.cellKind = c == '$' ? MAP_KIND_RESOURCE : 0;
        }
    return image;
}

std::string EncodeMap(const TestMap& map) { return EncodeMapFile(ToMapImage(map)); }

std::string Words(std::initializer_list<int32_t> words) {
    std::string out;
    for (int32_t word : words) {
        const auto bits = static_cast<uint32_t>(word);
        // The lowest byte goes first whatever the host's byte order: 258 gives the bytes 2, 1, 0,
        // 0.
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xff));
    }
    return out;
}
