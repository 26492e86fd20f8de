/*
 * Moves maps between files and memory and checks how their starts connect. DecodeMapFile turns a
 * refusal from DecodeMapBytes into a message with the numbers behind it, while the two file
 * helpers handle raw bytes and know nothing of the format. UnreachableStarts works on a map
 * already in memory and relies on its starts being on the map.
 */
#include "map/map_data.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace maptool {

bool DecodeMapFile(const std::string& bytes, Map& out, std::string& error, size_t* trailingBytes) {
    const MapDecodeResult result = DecodeMapBytes(bytes, out);
    const MapFileHeader& h = result.header;
    const std::string reason = MapRefusalText(result.refusal);
    switch (result.refusal) {
        case MapRefusal::NONE:
            // Cannot wrap below zero, as a file shorter than this size is refused as CELLS_CUT.
            // The count is written only on success.
            if (trailingBytes) *trailingBytes = bytes.size() - MapFileBytes(h.sizeX, h.sizeY, h.startCount);
            return true;
        case MapRefusal::SIZE_OUTSIDE_LIMITS:
            error =
                reason + " (header says " + std::to_string(h.sizeX) + " x " + std::to_string(h.sizeY) + ")";
            break;
        case MapRefusal::START_COUNT_OUTSIDE_LIMITS:
            error = reason + " (header says " + std::to_string(h.startCount) + ")";
            break;
        case MapRefusal::START_OFF_MAP:
            error = "start position " + std::to_string(result.badStart) + " (" +
                    std::to_string(result.badStartAt.x) + ", " + std::to_string(result.badStartAt.y) +
                    ") off the map";
            break;
        case MapRefusal::CELLS_CUT:
            error = reason + " (" + std::to_string(bytes.size()) + " of " +
                    std::to_string(MapFileBytes(h.sizeX, h.sizeY, h.startCount)) + " bytes)";
            break;
        default: error = reason; break;
    }
    return false;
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
    // fread returns 0 both at the end of the file and on an error; only ferror tells them apart,
    // and it must be asked before the file is closed. After an error `out` holds the part that was
    // read.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) error = path + ": read error";
    return !failed;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes, std::string& error) {
    // The process id keeps two processes writing the same target apart. Staying in the target's
    // directory keeps the rename within one file system.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        error = temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here first. The
    // file is closed even when the write failed.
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

// A breadth-first flood from start 0. The queue is never popped, only read through `head`, and a
// cell is marked when it is pushed, so it enters at most once.
std::vector<int> UnreachableStarts(const Map& map) {
    std::vector<int> unreachable;
    if (map.starts.empty()) return unreachable;
    std::vector<char> seen(map.cells.size(), 0);
    std::vector<int> queue;  // x-major cell indices
    const Start first = map.starts[0];
    // If start 0 is not on walkable 1 the queue stays empty and all starts are returned, 0 among
    // them.
    if (map.at(first.x, first.y).walkable == 1) {
        const int index = first.x * map.sizeY + first.y;
        seen[index] = 1;
        queue.push_back(index);
    }
    for (size_t head = 0; head < queue.size(); ++head) {
        // Undoes the x-major index: with sizeY 5, cell (2, 3) has index 13, and 13 / 5 = 2, 13 % 5
        // = 3.
        const int x = queue[head] / map.sizeY;
        const int y = queue[head] % map.sizeY;
        const int steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& step : steps) {
            const int nx = x + step[0];
            const int ny = y + step[1];
            // Must come before the index is formed. With sizeY 5, the off-map (2, 5) would give
            // 15, which is cell (3, 0), and the flood would leak across the border.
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
