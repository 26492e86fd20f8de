/*
 * Converts a whole map to and from the bytes of its file. Encoding appends words straight to a
 * string; decoding hands DecodeMapFile two adapters, one that feeds it the string and one that
 * stores what it reports. The result gathers in a scratch map and reaches the caller only when
 * nothing was refused. EncodeMapFile does not check the limits itself.
 */
#include "data/map_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Low byte first, whatever the machine's own order: 258 becomes 02 01 00 00. The unsigned copy
// lets negative values shift as plain bits, so -1 becomes four ff bytes.
void PutWord(std::string& out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((bits >> shift) & 0xff));
}

class BytesInput final : public MapFileInput {
public:
    explicit BytesInput(const std::string& bytes) : bytes_(bytes) {}
    size_t Read(unsigned char* out, size_t count) override {
        // offset_ never passes the size, so the subtraction cannot wrap. With 10 bytes and offset_
        // at 8, a request for 4 yields 2 and the next one 0.
        const size_t n = std::min(count, bytes_.size() - offset_);
        std::memcpy(out, bytes_.data() + offset_, n);
        offset_ += n;
        return n;
    }

private:
    const std::string& bytes_;
    size_t offset_ = 0;
};

class ImageOutput final : public MapFileOutput {
public:
    explicit ImageOutput(MapImage& map) : map_(map) {}
    void Header(const MapFileHeader& header) override {
        // Start and Cells index into the vectors sized here without a check, so Header has to come
        // first.
        map_.Resize(header.sizeX, header.sizeY);
        map_.starts.assign(static_cast<size_t>(header.startCount), MapStart{});
    }
    void Start(int index, MapStart start) override { map_.starts[static_cast<size_t>(index)] = start; }
    void Cells(size_t first, const MapCellRecord* records, size_t count) override {
        std::copy(records, records + count, map_.cells.begin() + static_cast<std::ptrdiff_t>(first));
    }

private:
    MapImage& map_;
};

}  // namespace

void MapImage::Resize(int x, int y, MapCellRecord fill) {
    sizeX = x;
    sizeY = y;
    // x is widened before multiplying, so the product is not formed in int. Old cells are all
    // overwritten.
    cells.assign(static_cast<size_t>(x) * y, fill);
}

const char* CheckMapLimits(const MapImage& map) {
    if (map.sizeX < 1 || map.sizeX > MAP_FILE_MAX_SIZE || map.sizeY < 1 || map.sizeY > MAP_FILE_MAX_SIZE)
        return MapRefusalText(MapRefusal::SIZE_OUTSIDE_LIMITS);
    if (map.starts.size() > static_cast<size_t>(MAP_FILE_MAX_STARTS))
        return MapRefusalText(MapRefusal::START_COUNT_OUTSIDE_LIMITS);
    for (const MapStart& s : map.starts)
        if (!map.OnMap(s.x, s.y)) return MapRefusalText(MapRefusal::START_OFF_MAP);
    if (map.cells.size() != static_cast<size_t>(map.sizeX) * map.sizeY)
        return "cell count does not match the size";
    return nullptr;
}

std::string EncodeMapFile(const MapImage& map) {
    std::string out;
    out.reserve(MapFileBytes(map.sizeX, map.sizeY, static_cast<int>(map.starts.size())));
    // sizeY goes first although the cells run x-major: a map with sizeX 3 and sizeY 5 begins 5, 3.
    PutWord(out, map.sizeY);
    PutWord(out, map.sizeX);
    PutWord(out, static_cast<int32_t>(map.starts.size()));
    for (const MapStart& s : map.starts) {
        PutWord(out, s.x);
        PutWord(out, s.y);
    }
    for (const MapCellRecord& c : map.cells) {  // already x-major
        PutWord(out, c.terrain);
        PutWord(out, c.walkable);
        PutWord(out, c.cellKind);
    }
    return out;
}

MapDecodeResult DecodeMapBytes(const std::string& bytes, MapImage& out) {
    BytesInput input(bytes);
    MapImage map;
    ImageOutput output(map);
    const MapDecodeResult result = DecodeMapFile(input, output);
    if (result.refusal == MapRefusal::NONE) out = std::move(map);
    return result;
}
