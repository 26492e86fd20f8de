#include "rules/orders.h"

#include <cstring>

#include "net/parse_message.h"
#include "net/protocol.h"
#include "rules/units.h"
#include "world/match.h"

namespace {
// A received text has at most MSG_BUFFER_SIZE characters, so at most half
// of that many numbers.
constexpr int MAX_ORDER_NUMBERS = MSG_BUFFER_SIZE / 2 + 1;

bool IsOrderOf(const char* text, const char* letters) {
    return text[0] != '\0' && std::strchr(letters, text[0]) != nullptr &&
           std::strlen(text) >= static_cast<size_t>(MIN_ORDER_LENGTH);
}

// The numbers after the letter and its separator (the two first characters
// are not looked at).
int ReadOrderNumbers(const char* text, int32_t* numbers) {
    return ReadNumberList(text + 2, numbers, MAX_ORDER_NUMBERS);
}

// How many of the listed unit numbers after `header` numbers the order covers.
int ListedUnits(int read, int header, int32_t count) {
    const int present = read - header;
    if (present <= 0 || count <= 0) return 0;
    return count < present ? count : present;
}
// The route search's own test: the truncated straight-line distance above
// the path distance, that is dx*dx + dy*dy >= (pathDistance + 1)^2 (the
// rules do not reach down to the path layer's own function).
bool BeyondPathDistance(const Match& match, int unit, CellPos target) {
    const int64_t dx = int64_t{target.x} - match.units[unit].posX.get();
    const int64_t dy = int64_t{target.y} - match.units[unit].posY.get();
    const int64_t reach = int64_t{match.pathDistance} + 1;
    return match.pathDistance < 0 || dx * dx + dy * dy >= reach * reach;
}
}  // namespace

bool IsMoveOrder(const char* text) { return IsOrderOf(text, "M"); }
bool IsTargetOrder(const char* text) { return IsOrderOf(text, "AF"); }

bool CommandableBy(Match& match, int unit, int slot) {
    return IsUnitIndex(unit) && match.units[unit].unitType != 0 && match.units[unit].owner == slot;
}

void HandleMoveOrder(Match& match, const char* text, int slot) {
    int32_t numbers[MAX_ORDER_NUMBERS];
    const int read = ReadOrderNumbers(text, numbers);
    if (read < 3) return;
    const CellPos target{numbers[1], numbers[2]};
    const int listed = ListedUnits(read, 3, numbers[0]);
    const Refusal cellRefusal = !match.OnMap(target.x, target.y) ? Refusal::OFF_MAP : Refusal::BLOCKED;
    int refusedCell[MAX_ORDER_NUMBERS], refusedCellCount = 0;  // the target refused
    int tooFar[MAX_ORDER_NUMBERS], tooFarCount = 0;            // it never starts
    for (int i = 0; i < listed; ++i) {
        const int unit = numbers[3 + i];
        if (!CommandableBy(match, unit, slot)) continue;
        match.units[unit].attackTarget = -1;  // cleared also when the cell is refused
        if (!SetMoveTarget(match, target, unit))
            refusedCell[refusedCellCount++] = unit;
        else if (BeyondPathDistance(match, unit, target))
            tooFar[tooFarCount++] = unit;
    }
    if (refusedCellCount > 0)
        match.events.MoveRefused(slot, target, cellRefusal, refusedCell, refusedCellCount);
    if (tooFarCount > 0) match.events.MoveRefused(slot, target, Refusal::TOO_FAR, tooFar, tooFarCount);
}

void HandleAttackOrder(Match& match, const char* text, int slot) {
    int32_t numbers[MAX_ORDER_NUMBERS];
    const int read = ReadOrderNumbers(text, numbers);
    if (read < 2) return;
    const int32_t target = numbers[1];
    if (target < -1 || target >= MAX_UNITS) return;
    const int listed = ListedUnits(read, 2, numbers[0]);
    for (int i = 0; i < listed; ++i) {
        const int unit = numbers[2 + i];
        if (CommandableBy(match, unit, slot)) match.units[unit].attackTarget = target;
    }
}
