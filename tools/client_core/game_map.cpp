/*
 * Loads a map file by name and answers whether a cell touches a resource field.
 */
#include "client_core/game_map.h"

namespace client {

bool GameMap::Load(const std::string& mapsDir, const std::string& name, std::string& error) {
    const std::string path = mapsDir + "/" + name + ".dat";
    std::string bytes;
    maptool::Map map;
    if (!maptool::ReadFileBytes(path, bytes, error)) return false;
    if (!maptool::DecodeMapFile(bytes, map, error)) {
        error = path + ": " + error;
        return false;
    }
    // Replaced only after reading and decoding succeed, so a failed load keeps the earlier map and
    // name.
    map_ = std::move(map);
    name_ = name;
    return true;
}

bool GameMap::NextToResource(int x, int y) const {
    // The cell itself counts, and neighbours off the map count as no resource.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (Resource(x + dx, y + dy)) return true;
    return false;
}

}  // namespace client
