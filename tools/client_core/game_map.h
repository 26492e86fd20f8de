#pragma once
// The map a client plays on. The server sends only its name (in the
// welcome); the cells come from the client's own copy in maps/NAME.dat.

#include <string>

#include "map/map_data.h"

namespace client {

class GameMap {
public:
    // Reads DIR/NAME.dat; false with the reason.
    bool Load(const std::string& mapsDir, const std::string& name, std::string& error);
    void Set(const std::string& name, maptool::Map map) {
        map_ = std::move(map);
        name_ = name;
    }
    const maptool::Map& map() const { return map_; }
    const std::string& name() const { return name_; }
    bool loaded() const { return !name_.empty(); }

    int sizeX() const { return map_.sizeX; }
    int sizeY() const { return map_.sizeY; }
    bool OnMap(int x, int y) const { return map_.OnMap(x, y); }
    // Units may stand here; routes pass only cells of walkable 1.
    bool Walkable(int x, int y) const { return OnMap(x, y) && map_.at(x, y).walkable != 0; }
    bool Routable(int x, int y) const { return OnMap(x, y) && map_.at(x, y).walkable == 1; }
    bool Resource(int x, int y) const {
        return OnMap(x, y) && map_.at(x, y).cellKind == maptool::KIND_RESOURCE;
    }
    // A harvester here gathers: a resource field in the 3 by 3 cells around.
    bool NextToResource(int x, int y) const;

private:
    maptool::Map map_;
    std::string name_;
};

}  // namespace client
