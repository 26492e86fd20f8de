/*
 * Decodes a binary map from an abstract input, checks it step by step and hands each checked piece
 * to an abstract output. The order is header, start positions, then cell records in blocks, and
 * the first failed check ends the decode with its reason. Pieces handed over before a refusal are
 * not taken back, so the receiver has to stage them.
 */
#include "data/map_format.h"

namespace {

constexpr size_t WORD_BYTES = 4;
constexpr size_t CELL_BYTES = 3 * WORD_BYTES;
// Cell records decoded per read.
constexpr size_t CELLS_PER_BLOCK = 340;

// Each byte is widened to unsigned before its shift, since shifting a high byte by 24 would
// overflow int. E8 03 00 00 gives 1000 and FF FF FF FF gives -1.
int32_t DecodeLittleEndian(const unsigned char* b) {
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

// Reads `count` words; false when the file ends first.
bool ReadWords(MapFileInput& in, int32_t* out, size_t count) {
    // Room for three words, so `count` must not exceed 3.
    unsigned char bytes[3 * WORD_BYTES];
    if (in.Read(bytes, count * WORD_BYTES) != count * WORD_BYTES) return false;
    for (size_t i = 0; i < count; ++i) out[i] = DecodeLittleEndian(bytes + WORD_BYTES * i);
    return true;
}

}  // namespace

const char* MapRefusalText(MapRefusal refusal) {
    switch (refusal) {
        case MapRefusal::NONE: return "";
        case MapRefusal::HEADER_CUT: return "file ends inside the header";
        case MapRefusal::SIZE_OUTSIDE_LIMITS: return "map size outside 1..1000";
        case MapRefusal::START_COUNT_OUTSIDE_LIMITS: return "start position count outside 0..26";
        case MapRefusal::STARTS_CUT: return "file ends inside the start positions";
        case MapRefusal::START_OFF_MAP: return "start position off the map";
        case MapRefusal::CELLS_CUT: return "file ends before its last cell record";
    }
    return "";
}

size_t MapFileBytes(int sizeX, int sizeY, int startCount) {
    // A 2 by 3 map with one start position takes 12 + 8 + 72 = 92 bytes.
    return 3 * WORD_BYTES + 2 * WORD_BYTES * static_cast<size_t>(startCount) +
           CELL_BYTES * static_cast<size_t>(sizeX) * static_cast<size_t>(sizeY);
}

MapDecodeResult DecodeMapFile(MapFileInput& in, MapFileOutput& out) {
    MapDecodeResult result;
    int32_t header[3];
    if (!ReadWords(in, header, 3)) {
        result.refusal = MapRefusal::HEADER_CUT;
        return result;
    }
    MapFileHeader& h = result.header;
    // The file stores the Y size before the X size.
    h.sizeY = header[0];
    h.sizeX = header[1];
    h.startCount = header[2];
    if (h.sizeX < 1 || h.sizeX > MAP_FILE_MAX_SIZE || h.sizeY < 1 || h.sizeY > MAP_FILE_MAX_SIZE) {
        result.refusal = MapRefusal::SIZE_OUTSIDE_LIMITS;
        return result;
    }
    if (h.startCount < 0 || h.startCount > MAP_FILE_MAX_STARTS) {
        result.refusal = MapRefusal::START_COUNT_OUTSIDE_LIMITS;
        return result;
    }
    // Passed on only after both limit checks, so an output with arrays of the maximum size can
    // rely on these counts.
    out.Header(h);
    for (int i = 0; i < h.startCount; ++i) {
        int32_t xy[2];
        if (!ReadWords(in, xy, 2)) {
            result.refusal = MapRefusal::STARTS_CUT;
            return result;
        }
        const MapStart start{xy[0], xy[1]};
        if (start.x < 0 || start.x >= h.sizeX || start.y < 0 || start.y >= h.sizeY) {
            result.refusal = MapRefusal::START_OFF_MAP;
            result.badStart = i;
            result.badStartAt = start;
            return result;
        }
        out.Start(i, start);
    }
    const size_t cellCount = static_cast<size_t>(h.sizeX) * static_cast<size_t>(h.sizeY);
    unsigned char bytes[CELLS_PER_BLOCK * CELL_BYTES];
    MapCellRecord records[CELLS_PER_BLOCK];
    for (size_t first = 0; first < cellCount; first += CELLS_PER_BLOCK) {
        // The last block takes what is left: 1000 cells are read as 340, 340 and 320, with `first`
        // at 0, 340 and 680.
        const size_t count = cellCount - first < CELLS_PER_BLOCK ? cellCount - first : CELLS_PER_BLOCK;
        // A short block is dropped whole, even if some of its records were complete.
        if (in.Read(bytes, count * CELL_BYTES) != count * CELL_BYTES) {
            result.refusal = MapRefusal::CELLS_CUT;
            return result;
        }
        for (size_t i = 0; i < count; ++i) {
            const unsigned char* record = bytes + CELL_BYTES * i;
            records[i].terrain = DecodeLittleEndian(record);
            records[i].walkable = DecodeLittleEndian(record + WORD_BYTES);
            records[i].cellKind = DecodeLittleEndian(record + 2 * WORD_BYTES);
        }
        out.Cells(first, records, count);
    }
    return result;
}
