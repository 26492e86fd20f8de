#pragma once
// What became of one input to a match: carried out, or the reason it was
// not. The rules return it from every entry point (rules/match_inputs.h);
// nothing is sent for it, so it is there for whoever wants to tell the
// sender why.

#include <cstdint>

enum class InputResult : uint8_t {
    kAccepted,
    kSeatNotUsed,         // no client sits in the seat (or no such seat)
    kWrongSeat,           // the text names another seat than the one it came from
    kNoSuchUnit,          // outside the table, or not alive
    kNotYourUnit,         // alive, but another seat's
    kOffTheMap,           // the cell lies outside the map
    kBlocked,             // the cell cannot be walked on
    kNoSuchTarget,        // an attack target outside -1..MAX_UNITS-1
    kNothingListed,       // an order without a unit number
    kUnknownType,         // a unit type that is not in the table
    kNotEnoughResources,  // the balance is below the type's cost
    kCountdown,           // nothing is built while the match counts down
    kNoFreeCell,          // no free walkable cell near the start cell
    kTableFull,           // every unit record is taken
    kMapRefused,          // the map could not be loaded; the old one stays
};

// A short stable name ("accepted", "not your unit", ...) for logs and tests.
constexpr const char* InputResultName(InputResult result) {
    constexpr const char* NAMES[] = {
        "accepted",     "seat not used",        "wrong seat",
        "no such unit", "not your unit",        "off the map",
        "blocked",      "no such target",       "nothing listed",
        "unknown type", "not enough resources", "countdown",
        "no free cell", "table full",           "map refused",
    };
    static_assert(sizeof NAMES / sizeof NAMES[0] == static_cast<int>(InputResult::kMapRefused) + 1);
    return NAMES[static_cast<int>(result)];
}
