#include "data/map_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/world.h"

namespace {

constexpr long HEADER_BYTES = 12;
constexpr int CELL_WORDS = 3;

// The whole file is read and checked here before anything of the world
// changes, so a refused file leaves the previous map whole. Static, so a
// load allocates nothing.
struct StagedMap {
    int32_t sizeX, sizeY, startCount;
    CellPos starts[MAX_START_POSITIONS];
    int32_t cellWords[MAP_MAX * MAP_MAX * CELL_WORDS];
};
StagedMap staged;

int32_t DecodeLittleEndian(const unsigned char* b) {
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

bool ReadWords(FILE* file, int32_t* out, size_t count) {
    unsigned char chunk[4096];
    while (count > 0) {
        const size_t words = count < sizeof chunk / 4 ? count : sizeof chunk / 4;
        if (std::fread(chunk, 4, words, file) != words) return false;
        for (size_t i = 0; i < words; ++i) out[i] = DecodeLittleEndian(chunk + 4 * i);
        out += words;
        count -= words;
    }
    return true;
}

// Returns an explanation when the file is refused, nullptr when it is sound.
const char* ReadAndCheck(FILE* file) {
    int32_t header[3];
    if (!ReadWords(file, header, 3)) return "file ends inside the header";
    staged.sizeY = header[0];
    staged.sizeX = header[1];
    staged.startCount = header[2];
    if (staged.sizeX < 1 || staged.sizeX > MAP_MAX || staged.sizeY < 1 || staged.sizeY > MAP_MAX)
        return "map size outside 1..1000";
    if (staged.startCount < 0 || staged.startCount > MAX_START_POSITIONS)
        return "start position count outside 0..26";
    for (int i = 0; i < staged.startCount; ++i) {
        int32_t xy[2];
        if (!ReadWords(file, xy, 2)) return "file ends inside the start positions";
        if (xy[0] < 0 || xy[0] >= staged.sizeX || xy[1] < 0 || xy[1] >= staged.sizeY)
            return "start position off the map";
        staged.starts[i] = CellPos{xy[0], xy[1]};
    }
    const size_t words = static_cast<size_t>(staged.sizeX) * staged.sizeY * CELL_WORDS;
    if (!ReadWords(file, staged.cellWords, words)) return "file ends before its last cell record";
    return nullptr;
}

// Writes the staged map into the world under worldLock. Occupants on the
// new map are cleared and then set again for every live unit standing on
// it, so no live unit on the map is missing from its cell.
void CommitStagedMap() {
    if (worldLock) SDL_mutexP(worldLock);
    const int32_t* word = staged.cellWords;
    for (int x = 0; x < staged.sizeX; ++x) {
        for (int y = 0; y < staged.sizeY; ++y) {
            MapCell& cell = cells[x][y];
            cell.terrain = word[0];
            cell.walkable = word[1];
            cell.cellKind = word[2];
            cell.occupant = NO_UNIT;
            word += CELL_WORDS;
        }
    }
    mapSizeX = staged.sizeX;
    mapSizeY = staged.sizeY;
    for (int i = 0; i < staged.startCount; ++i) startPositions[i] = staged.starts[i];
    startPositionCount = staged.startCount;
    worldGeneration += 1;
    gridVersion += 1;
    const int last = maxUnitIndex;
    for (int i = 0; i <= last; ++i) {
        const Unit& u = units[i];
        if (u.unitType != 0 && OnMap(u.posX, u.posY)) cells[u.posX][u.posY].occupant = i;
    }
    if (worldLock) SDL_mutexV(worldLock);
}

int Fail() {
    if (running == 0) std::exit(1);
    return 1;
}

}  // namespace

bool MapPathFor(const char* name, char* out, size_t outSize) {
    if (std::strlen(name) > MAX_MAP_NAME_LENGTH) return false;
    std::snprintf(out, outSize, "maps/%s.dat", name);
    return true;
}

int LoadMap(const char* name) {
    char path[MAX_MAP_NAME_LENGTH + 16];
    if (!MapPathFor(name, path, sizeof path)) {
        std::fprintf(stderr, "LoadMap: map name longer than %d characters\n", MAX_MAP_NAME_LENGTH);
        return Fail();
    }
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        std::fputs("LoadMap: No such file\n", stderr);
        return Fail();
    }
    const char* refusal = ReadAndCheck(file);
    std::fclose(file);
    if (refusal) {
        std::fprintf(stderr, "LoadMap: %s refused: %s\n", path, refusal);
        return Fail();
    }
    CommitStagedMap();
    return 0;
}
