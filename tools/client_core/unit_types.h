#pragma once
// What a client knows of the unit types. The server never sends them, so a
// client reads the same cfg/units.dat as the server, or falls back on the
// types of the bundled game/cfg/units.dat.

#include <string>
#include <vector>

namespace client {

struct UnitType {
    std::string name;
    int actionInterval = 0;
    int hitPoints = 0;
    int attackDamage = 0;
    int attackRange = 0;
    int attackCooldown = 0;
    int sightRange = 0;
    bool harvester = false;
    int cost = 0;
};

// Types by number: types[0] is type 1.
class UnitTypes {
public:
    UnitTypes();  // the bundled types
    // Reads a unit type file of the server's format; false with the reason.
    bool Load(const std::string& path, std::string& error);
    const UnitType* Find(int type) const;
    int count() const { return static_cast<int>(types_.size()); }

private:
    std::vector<UnitType> types_;
};

}  // namespace client
