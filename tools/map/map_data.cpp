#include "map/map_data.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace maptool {

namespace {

void PutWord(std::string& out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xff));
}

int32_t WordAt(const std::string& bytes, size_t offset) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

}  // namespace

void Map::Resize(int x, int y, Cell fill) {
    sizeX = x;
    sizeY = y;
    cells.assign(static_cast<size_t>(x) * y, fill);
}

size_t MapFileBytes(int sizeX, int sizeY, int startCount) {
    return 12 + 8 * static_cast<size_t>(startCount) + 12 * static_cast<size_t>(sizeX) * sizeY;
}

const char* CheckLimits(const Map& map) {
    if (map.sizeX < 1 || map.sizeX > MAP_SIZE_LIMIT || map.sizeY < 1 || map.sizeY > MAP_SIZE_LIMIT)
        return "map size outside 1..1000";
    if (map.starts.size() > static_cast<size_t>(START_LIMIT)) return "start position count outside 0..26";
    for (const Start& s : map.starts)
        if (!map.OnMap(s.x, s.y)) return "start position off the map";
    if (map.cells.size() != static_cast<size_t>(map.sizeX) * map.sizeY)
        return "cell count does not match the size";
    return nullptr;
}

std::string EncodeMapFile(const Map& map) {
    std::string out;
    out.reserve(MapFileBytes(map.sizeX, map.sizeY, static_cast<int>(map.starts.size())));
    PutWord(out, map.sizeY);
    PutWord(out, map.sizeX);
    PutWord(out, static_cast<int32_t>(map.starts.size()));
    for (const Start& s : map.starts) {
        PutWord(out, s.x);
        PutWord(out, s.y);
    }
    for (const Cell& c : map.cells) {  // already x-major
        PutWord(out, c.terrain);
        PutWord(out, c.walkable);
        PutWord(out, c.cellKind);
    }
    return out;
}

bool DecodeMapFile(const std::string& bytes, Map& out, std::string& error, size_t* trailingBytes) {
    if (bytes.size() < 12) {
        error = "file ends inside the header";
        return false;
    }
    const int32_t sizeY = WordAt(bytes, 0);
    const int32_t sizeX = WordAt(bytes, 4);
    const int32_t startCount = WordAt(bytes, 8);
    if (sizeX < 1 || sizeX > MAP_SIZE_LIMIT || sizeY < 1 || sizeY > MAP_SIZE_LIMIT) {
        error = "map size outside 1..1000 (header says " + std::to_string(sizeX) + " x " +
                std::to_string(sizeY) + ")";
        return false;
    }
    if (startCount < 0 || startCount > START_LIMIT) {
        error = "start position count outside 0..26 (header says " + std::to_string(startCount) + ")";
        return false;
    }
    Map map;
    for (int i = 0; i < startCount; ++i) {
        if (bytes.size() < 20 + 8 * static_cast<size_t>(i)) {
            error = "file ends inside the start positions";
            return false;
        }
        const Start s{WordAt(bytes, 12 + 8 * i), WordAt(bytes, 16 + 8 * i)};
        if (s.x < 0 || s.x >= sizeX || s.y < 0 || s.y >= sizeY) {
            error = "start position " + std::to_string(i) + " (" + std::to_string(s.x) + ", " +
                    std::to_string(s.y) + ") off the map";
            return false;
        }
        map.starts.push_back(s);
    }
    const size_t complete = MapFileBytes(sizeX, sizeY, startCount);
    if (bytes.size() < complete) {
        error = "file ends before its last cell record (" + std::to_string(bytes.size()) + " of " +
                std::to_string(complete) + " bytes)";
        return false;
    }
    map.Resize(sizeX, sizeY);
    size_t offset = 12 + 8 * static_cast<size_t>(startCount);
    for (Cell& c : map.cells) {
        c.terrain = WordAt(bytes, offset);
        c.walkable = WordAt(bytes, offset + 4);
        c.cellKind = WordAt(bytes, offset + 8);
        offset += 12;
    }
    if (trailingBytes) *trailingBytes = bytes.size() - complete;
    out = std::move(map);
    return true;
}

bool ReadFileBytes(const std::string& path, std::string& out, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    out.clear();
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) out.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) error = path + ": read error";
    return !failed;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes, std::string& error) {
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        error = temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = temporary + ": write error";
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::vector<int> UnreachableStarts(const Map& map) {
    std::vector<int> unreachable;
    if (map.starts.empty()) return unreachable;
    std::vector<char> seen(map.cells.size(), 0);
    std::vector<int> queue;  // x-major cell indices
    const Start first = map.starts[0];
    if (map.at(first.x, first.y).walkable == 1) {
        const int index = first.x * map.sizeY + first.y;
        seen[index] = 1;
        queue.push_back(index);
    }
    for (size_t head = 0; head < queue.size(); ++head) {
        const int x = queue[head] / map.sizeY;
        const int y = queue[head] % map.sizeY;
        const int steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& step : steps) {
            const int nx = x + step[0];
            const int ny = y + step[1];
            if (!map.OnMap(nx, ny)) continue;
            const int index = nx * map.sizeY + ny;
            if (seen[index] || map.cells[index].walkable != 1) continue;
            seen[index] = 1;
            queue.push_back(index);
        }
    }
    for (size_t i = 0; i < map.starts.size(); ++i) {
        const Start s = map.starts[i];
        if (!seen[static_cast<size_t>(s.x) * map.sizeY + s.y]) unreachable.push_back(static_cast<int>(i));
    }
    return unreachable;
}

}  // namespace maptool
