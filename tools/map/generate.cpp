#include "map/generate.h"

#include <algorithm>
#include <cstdlib>

namespace maptool {

namespace {

const Cell OPEN{0, 1, 0};
const Cell ROCK{1, 0, 0};
const Cell RESOURCE{3, 1, KIND_RESOURCE};

// splitmix64: small, fast and the same everywhere.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform enough in lo..hi inclusive for map making.
    int Between(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1)); }

private:
    uint64_t state_;
};

void Fill(Map& map, int x0, int y0, int x1, int y1, const Cell& cell) {
    for (int x = std::max(0, x0); x <= std::min(map.sizeX - 1, x1); ++x)
        for (int y = std::max(0, y0); y <= std::min(map.sizeY - 1, y1); ++y) map.at(x, y) = cell;
}

void FillEllipse(Map& map, int cx, int cy, int rx, int ry, const Cell& cell) {
    const int64_t rx2 = int64_t{rx} * rx, ry2 = int64_t{ry} * ry;
    for (int x = std::max(0, cx - rx); x <= std::min(map.sizeX - 1, cx + rx); ++x)
        for (int y = std::max(0, cy - ry); y <= std::min(map.sizeY - 1, cy + ry); ++y) {
            const int64_t dx = x - cx, dy = y - cy;
            if (dx * dx * ry2 + dy * dy * rx2 <= rx2 * ry2) map.at(x, y) = cell;
        }
}

// Start i of n, evenly spaced along a rectangle inset from the border and
// turned by a random offset, so opposite players are far apart.
void PlaceStarts(const GenerateOptions& options, Random& random, Map& map) {
    const int margin = std::max(6, std::min(map.sizeX, map.sizeY) / 10);
    const int w = map.sizeX - 1 - 2 * margin;
    const int h = map.sizeY - 1 - 2 * margin;
    const int perimeter = 2 * (w + h);
    const int turn = random.Between(0, perimeter - 1);
    for (int i = 0; i < options.players; ++i) {
        int along = static_cast<int>((turn + int64_t{perimeter} * i / options.players) % perimeter);
        Start s;
        if (along < w) {
            s = {margin + along, margin};
        } else if ((along -= w) < h) {
            s = {margin + w, margin + along};
        } else if ((along -= h) < w) {
            s = {margin + w - along, margin + h};
        } else {
            along -= w;
            s = {margin, margin + h - along};
        }
        map.starts.push_back(s);
    }
}

void ScatterObstacles(Random& random, Map& map) {
    const int64_t area = int64_t{map.sizeX} * map.sizeY;
    const int shortSide = std::min(map.sizeX, map.sizeY);
    const int rocks = 4 + static_cast<int>(area / 1800);
    for (int i = 0; i < rocks; ++i) {
        const int largest = 3 + shortSide / 60;
        FillEllipse(map, random.Between(0, map.sizeX - 1), random.Between(0, map.sizeY - 1),
                    random.Between(1, largest), random.Between(1, largest), ROCK);
    }
    // Walls run along one axis and keep a gap of three cells somewhere.
    const int walls = 2 + static_cast<int>(area / 6000);
    for (int i = 0; i < walls; ++i) {
        const int length = random.Between(8, 8 + shortSide / 8);
        const int thickness = random.Between(1, 2);
        const int gapAt = random.Between(1, length - 4);
        const bool alongX = random.Between(0, 1) == 0;
        const int x = random.Between(0, map.sizeX - 1);
        const int y = random.Between(0, map.sizeY - 1);
        for (int k = 0; k < length; ++k) {
            if (k >= gapAt && k < gapAt + 3) continue;
            if (alongX)
                Fill(map, x + k, y, x + k, y + thickness - 1, ROCK);
            else
                Fill(map, x, y + k, x + thickness - 1, y + k, ROCK);
        }
    }
    const int fields = 1 + static_cast<int>(area / 25000);
    for (int i = 0; i < fields; ++i) {
        const int x = random.Between(0, map.sizeX - 3);
        const int y = random.Between(0, map.sizeY - 3);
        Fill(map, x, y, x + random.Between(1, 3), y + random.Between(1, 2), RESOURCE);
    }
}

int Sign(int v) { return (v > 0) - (v < 0); }

// A clearing around every start and a resource field a few cells from it
// towards the centre, where a harvester standing beside it gathers.
void PrepareStarts(Map& map) {
    const int clearing = std::clamp(std::min(map.sizeX, map.sizeY) / 50, 4, 10);
    const int cx = map.sizeX / 2, cy = map.sizeY / 2;
    for (const Start& s : map.starts)
        Fill(map, s.x - clearing, s.y - clearing, s.x + clearing, s.y + clearing, OPEN);
    for (const Start& s : map.starts) {
        const int dx = Sign(cx - s.x), dy = Sign(cy - s.y);
        const int fx = s.x + 4 * dx, fy = s.y + 4 * dy;
        Fill(map, fx - 1, fy - 1, fx + 1, fy + 1, RESOURCE);
    }
}

// Three cells wide, first along x to the centre column, then along y.
// Every corridor ends at the centre, so all starts are joined.
void CarveCorridors(Map& map) {
    const int cx = map.sizeX / 2, cy = map.sizeY / 2;
    auto open = [&map](int x, int y) {
        for (int ox = x - 1; ox <= x + 1; ++ox)
            for (int oy = y - 1; oy <= y + 1; ++oy)
                if (map.OnMap(ox, oy) && map.at(ox, oy).walkable != 1) map.at(ox, oy) = OPEN;
    };
    for (const Start& s : map.starts) {
        for (int x = s.x; x != cx; x += Sign(cx - x)) open(x, s.y);
        for (int y = s.y; y != cy; y += Sign(cy - y)) open(cx, y);
        open(cx, cy);
    }
}

}  // namespace

const char* CheckGenerateOptions(const GenerateOptions& options) {
    if (options.sizeX < GENERATE_MIN_SIZE || options.sizeX > MAP_SIZE_LIMIT ||
        options.sizeY < GENERATE_MIN_SIZE || options.sizeY > MAP_SIZE_LIMIT)
        return "generated maps are 32..1000 cells on each axis";
    if (options.players < 1 || options.players > START_LIMIT) return "players must be 1..26";
    return nullptr;
}

void GenerateMap(const GenerateOptions& options, Map& out) {
    Random random(options.seed);
    Map map;
    map.Resize(options.sizeX, options.sizeY, OPEN);
    PlaceStarts(options, random, map);
    ScatterObstacles(random, map);
    PrepareStarts(map);
    CarveCorridors(map);
    // A start is open land whatever was drawn over it.
    for (const Start& s : map.starts) map.at(s.x, s.y) = OPEN;
    out = std::move(map);
}

}  // namespace maptool
