/*
 * Turns whitespace-separated text into a table of unit types, looked up by a number that starts at
 * 1. The constructor fills the table from built-in text and Load can replace it from a file, both
 * through the same parser. A failed Load leaves the table as it was.
 */
#include "client_core/unit_types.h"

#include <fstream>
#include <sstream>

namespace client {

namespace {
// Adjacent literals join into one string, so the spaces ending each first half keep its last value
// apart from the next label.
const char* kBundledTypes =
    "unitTypes: 5\n"
    "harvester clientParam1: 1.0 clientParam2: 1.0 actionInterval: 400 hitPoints: 60  attackDamage: 0  "
    "attackRange: 1 attackCooldown: 500  sightRange: 5  harvester: 1 cost: 150\n"
    "scout     clientParam1: 0.8 clientParam2: 1.0 actionInterval: 150 hitPoints: 40  attackDamage: 3  "
    "attackRange: 1 attackCooldown: 500  sightRange: 10 harvester: 0 cost: 60\n"
    "soldier   clientParam1: 1.0 clientParam2: 1.0 actionInterval: 300 hitPoints: 120 attackDamage: 8  "
    "attackRange: 1 attackCooldown: 800  sightRange: 6  harvester: 0 cost: 120\n"
    "archer    clientParam1: 1.0 clientParam2: 1.0 actionInterval: 350 hitPoints: 70  attackDamage: 6  "
    "attackRange: 5 attackCooldown: 1200 sightRange: 8  harvester: 0 cost: 180\n"
    "catapult  clientParam1: 1.5 clientParam2: 1.0 actionInterval: 700 hitPoints: 90  attackDamage: 30 "
    "attackRange: 9 attackCooldown: 3000 sightRange: 10 harvester: 0 cost: 350\n";

// Label/value pairs in file order; every value is read as a number.
bool ParseTypes(std::istream& in, std::vector<UnitType>& out, std::string& error) {
    std::string label;
    int count = 0;
    if (!(in >> label >> count) || count < 0 || count > 99) {
        error = "no type count of 0..99";
        return false;
    }
    std::vector<UnitType> types;
    for (int t = 0; t < count; ++t) {
        UnitType type;
        double real = 0;
        long values[8] = {};
        // The two real numbers are read only to step past them. Input that ends here closes the
        // list with the types read so far.
        if (!(in >> type.name >> label >> real >> label >> real)) break;
        bool whole = true;
        // Once a read fails, the remaining ones are skipped and whole stays false.
        for (long& value : values) whole = whole && static_cast<bool>(in >> label >> value);
        if (!whole) {
            error = "type " + std::to_string(t + 1) + " is incomplete";
            return false;
        }
        // The indexes follow the order in the file: for the bundled scout, values[0] is 150, the
        // action interval, and values[7] is 60, the cost.
        type.actionInterval = static_cast<int>(values[0]);
        type.hitPoints = static_cast<int>(values[1]);
        type.attackDamage = static_cast<int>(values[2]);
        type.attackRange = static_cast<int>(values[3]);
        type.attackCooldown = static_cast<int>(values[4]);
        type.sightRange = static_cast<int>(values[5]);
        type.harvester = values[6] != 0;
        type.cost = static_cast<int>(values[7]);
        types.push_back(type);
    }
    // Types collect in a local list first, so an error part way through never leaves a half-filled
    // table.
    out = std::move(types);
    return true;
}
}  // namespace

UnitTypes::UnitTypes() {
    std::istringstream in(kBundledTypes);
    std::string error;
    // The error is not looked at because the input is the fixed text above; an edit that breaks
    // its layout would leave the table empty or short.
    ParseTypes(in, types_, error);
}

bool UnitTypes::Load(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    if (!ParseTypes(in, types_, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

const UnitType* UnitTypes::Find(int type) const {
    // With five types, 1 to 5 map to indexes 0 to 4, and 0 or 6 gives null. The pointer refers
    // into the table, so it must not be kept across a Load.
    if (type < 1 || type > count()) return nullptr;
    return &types_[static_cast<size_t>(type - 1)];
}

}  // namespace client
