#pragma once
// Unit types quicker and harder-hitting than the bundled ones, and dearer,
// so that a match of rts-bot players takes seconds; the bots read the same
// file (cfg/units.dat of the server's directory).

inline constexpr const char* kQuickUnits =
    "unitTypes: 5\n"
    "harvester clientParam1: 1.0 clientParam2: 1.0 actionInterval: 100 hitPoints: 30 attackDamage: 0"
    " attackRange: 1 attackCooldown: 300 sightRange: 5 harvester: 1 cost: 150\n"
    "scout clientParam1: 1.0 clientParam2: 1.0 actionInterval: 100 hitPoints: 30 attackDamage: 10"
    " attackRange: 1 attackCooldown: 200 sightRange: 8 harvester: 0 cost: 150\n"
    "soldier clientParam1: 1.0 clientParam2: 1.0 actionInterval: 100 hitPoints: 50 attackDamage: 15"
    " attackRange: 1 attackCooldown: 200 sightRange: 8 harvester: 0 cost: 250\n"
    "archer clientParam1: 1.0 clientParam2: 1.0 actionInterval: 100 hitPoints: 30 attackDamage: 10"
    " attackRange: 4 attackCooldown: 300 sightRange: 8 harvester: 0 cost: 300\n"
    "catapult clientParam1: 1.0 clientParam2: 1.0 actionInterval: 200 hitPoints: 60 attackDamage: 30"
    " attackRange: 6 attackCooldown: 1000 sightRange: 8 harvester: 0 cost: 600\n";
