#include "data/map_file.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "world/locks.h"
#include "world/world.h"

namespace {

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

// The lowest used slot that the staged map has no start position for, or -1.
int SlotWithoutStart(const SharedInt* slotState) {
    if (!slotState) return -1;
    for (int slot = staged.startCount; slot < MAX_PLAYERS; ++slot)
        if (slotState[slot] >= SLOT_USED) return slot;
    return -1;
}

// Writes the staged map into the world under worldLock, unless a used slot
// would be left without a start position: then it returns that slot and
// changes nothing. Occupants on the new map are cleared and then set again
// for every live unit standing on it, so no live unit on the map is missing
// from its cell.
int CommitStagedMap(const SharedInt* slotState) {
    LockGuard guard(worldLock);
    const int homeless = SlotWithoutStart(slotState);
    if (homeless >= 0) return homeless;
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
    return -1;
}

// Names the file, the working directory and the maps that are there, so an
// operator sees at once why the name did not load.
void ExplainMissingMap(const char* path, int error) {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) std::strcpy(cwd, "?");
    std::fprintf(stderr, "LoadMap: cannot open %s (working directory %s): %s; maps here:", path, cwd,
                 std::strerror(error));
    int listed = 0;
    if (DIR* dir = ::opendir("maps")) {
        while (const dirent* entry = ::readdir(dir)) {
            const size_t length = std::strlen(entry->d_name);
            if (length > 4 && std::strcmp(entry->d_name + length - 4, ".dat") == 0) {
                std::fprintf(stderr, " %.*s", static_cast<int>(length - 4), entry->d_name);
                ++listed;
            }
        }
        ::closedir(dir);
    }
    std::fputs(listed ? "\n" : " none\n", stderr);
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

int LoadMap(const char* name, const SharedInt* slotState) {
    char path[MAX_MAP_NAME_LENGTH + 16];
    if (!MapPathFor(name, path, sizeof path)) {
        std::fprintf(stderr, "LoadMap: map name longer than %d characters\n", MAX_MAP_NAME_LENGTH);
        return Fail();
    }
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        const int error = errno;
        std::fputs("LoadMap: No such file\n", stderr);
        ExplainMissingMap(path, error);
        return Fail();
    }
    const char* refusal = ReadAndCheck(file);
    std::fclose(file);
    if (refusal) {
        std::fprintf(stderr, "LoadMap: %s refused: %s\n", path, refusal);
        return Fail();
    }
    const int homeless = CommitStagedMap(slotState);
    if (homeless >= 0) {
        std::fprintf(stderr, "LoadMap: %s refused: %d start positions, but slot %d is in use\n", path,
                     staged.startCount, homeless);
        return Fail();
    }
    return 0;
}
