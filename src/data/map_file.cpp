#include "data/map_file.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "data/map_format.h"
#include "data/regular_file.h"
#include "world/locks.h"
#include "world/match.h"

namespace {

static_assert(MAP_FILE_MAX_SIZE == MAP_MAX && MAP_FILE_MAX_STARTS == MAX_START_POSITIONS,
              "the map file's limits are the world's");

// The whole file is read and checked here before anything of the world
// changes, so a refused file leaves the previous map whole. Static, so a
// load allocates nothing; plain words (no initialisers), so it costs no
// memory until a map is loaded.
struct StagedCell {
    int32_t terrain, walkable, cellKind;
};
struct StagedMap {
    int32_t sizeX, sizeY, startCount;
    CellPos starts[MAX_START_POSITIONS];
    StagedCell cells[MAP_MAX * MAP_MAX];  // x-major
};

class FileInput final : public MapFileInput {
public:
    explicit FileInput(FILE* file) : file_(file) {}
    size_t Read(unsigned char* out, size_t count) override { return std::fread(out, 1, count, file_); }

private:
    FILE* file_;
};

class StagedOutput final : public MapFileOutput {
public:
    explicit StagedOutput(StagedMap& staged) : staged(staged) {}
    void Header(const MapFileHeader& header) override {
        staged.sizeX = header.sizeX;
        staged.sizeY = header.sizeY;
        staged.startCount = header.startCount;
    }
    void Start(int index, MapStart start) override { staged.starts[index] = CellPos{start.x, start.y}; }
    void Cells(size_t first, const MapCellRecord* records, size_t count) override {
        for (size_t i = 0; i < count; ++i)
            staged.cells[first + i] =
                StagedCell{records[i].terrain, records[i].walkable, records[i].cellKind};
    }

private:
    StagedMap& staged;
};

// The lowest used slot that the staged map has no start position for, or -1.
int SlotWithoutStart(const Match& match, const StagedMap& staged, bool checkUsedSeats) {
    if (!checkUsedSeats) return -1;
    for (int slot = staged.startCount; slot < MAX_PLAYERS; ++slot)
        if (match.seats[slot].state >= SLOT_USED) return slot;
    return -1;
}

// Writes the staged map into the world under worldLock, unless a used slot
// would be left without a start position: then it returns that slot and
// changes nothing. Occupants on the new map are cleared and then set again
// for every live unit standing on it, so no live unit on the map is missing
// from its cell.
int CommitStagedMap(Match& match, const StagedMap& staged, bool checkUsedSeats) {
    LockGuard guard(match.worldLock);
    const int homeless = SlotWithoutStart(match, staged, checkUsedSeats);
    if (homeless >= 0) return homeless;
    const StagedCell* record = staged.cells;
    for (int x = 0; x < staged.sizeX; ++x) {
        for (int y = 0; y < staged.sizeY; ++y) {
            MapCell& cell = match.cells[x][y];
            cell.terrain = record->terrain;
            cell.walkable = record->walkable;
            cell.cellKind = record->cellKind;
            cell.occupant = NO_UNIT;
            ++record;
        }
    }
    match.mapSizeX = staged.sizeX;
    match.mapSizeY = staged.sizeY;
    for (int i = 0; i < staged.startCount; ++i) match.startPositions[i] = staged.starts[i];
    match.startPositionCount = staged.startCount;
    match.worldGeneration += 1;
    const int last = match.maxUnitIndex;
    for (int i = 0; i <= last; ++i) {
        const Unit& u = match.units[i];
        if (u.unitType != 0 && match.OnMap(u.posX, u.posY)) match.cells[u.posX][u.posY].occupant = i;
    }
    // Last, so that a route plan that read the new version read the whole
    // new grid, occupants included.
    match.gridVersion += 1;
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

int LoadMap(Match& match, const char* name, bool checkUsedSeats) {
    char path[MAX_MAP_NAME_LENGTH + 16];
    if (!MapPathFor(name, path, sizeof path)) {
        std::fprintf(stderr, "LoadMap: map name longer than %d characters\n", MAX_MAP_NAME_LENGTH);
        return Fail();
    }
    bool notRegular = false;
    FILE* file = OpenRegularFile(path, &notRegular);
    if (notRegular) {
        std::fprintf(stderr, "LoadMap: %s refused: not a regular file\n", path);
        return Fail();
    }
    if (!file) {
        const int error = errno;
        std::fputs("LoadMap: No such file\n", stderr);
        ExplainMissingMap(path, error);
        return Fail();
    }
    FileInput input(file);
    // Made for each load (12 MB at the largest map): loads of two matches
    // never share one.
    std::unique_ptr<StagedMap> ownStaged(new StagedMap);  // filled by the decoder
    StagedMap& staged = *ownStaged;
    StagedOutput output(staged);
    const MapRefusal refusal = DecodeMapFile(input, output).refusal;
    std::fclose(file);
    if (refusal != MapRefusal::NONE) {
        std::fprintf(stderr, "LoadMap: %s refused: %s\n", path, MapRefusalText(refusal));
        return Fail();
    }
    const int homeless = CommitStagedMap(match, staged, checkUsedSeats);
    if (homeless >= 0) {
        std::fprintf(stderr, "LoadMap: %s refused: %d start positions, but slot %d is in use\n", path,
                     staged.startCount, homeless);
        return Fail();
    }
    return 0;
}
