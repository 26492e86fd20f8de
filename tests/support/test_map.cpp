#include "support/test_map.h"

#include <cstdint>

namespace {
void PutWord(std::string& out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xff));
}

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

std::string EncodeMap(const TestMap& map) {
    std::string out;
    PutWord(out, map.sizeY);
    PutWord(out, map.sizeX);
    PutWord(out, static_cast<int32_t>(map.starts.size()));
    for (const CellPos& start : map.starts) {
        PutWord(out, start.x);
        PutWord(out, start.y);
    }
    for (int x = 0; x < map.sizeX; ++x)
        for (int y = 0; y < map.sizeY; ++y) {
            const char c = CellChar(map, x, y);
            PutWord(out, 0);                                // terrain
            PutWord(out, c == '#' ? 0 : c == '~' ? 2 : 1);  // walkable
            PutWord(out, c == '$' ? 4 : 0);                 // cell kind
        }
    return out;
}
