#include "rules/orders.h"

#include <cstring>

#include "net/parse_message.h"
#include "net/protocol.h"
#include "rules/match_inputs.h"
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
}  // namespace

bool IsMoveOrder(const char* text) { return IsOrderOf(text, "M"); }
bool IsTargetOrder(const char* text) { return IsOrderOf(text, "AF"); }

InputResult HandleMoveOrder(Match& match, const char* text, int slot) {
    int32_t numbers[MAX_ORDER_NUMBERS];
    const int read = ReadOrderNumbers(text, numbers);
    if (read < 3) return InputResult::kNothingListed;
    const CellPos target{numbers[1], numbers[2]};
    return MoveUnits(match, slot, target, numbers + 3, ListedUnits(read, 3, numbers[0]));
}

InputResult HandleAttackOrder(Match& match, const char* text, int slot) {
    int32_t numbers[MAX_ORDER_NUMBERS];
    const int read = ReadOrderNumbers(text, numbers);
    if (read < 2) return InputResult::kNothingListed;
    return SetTargets(match, slot, numbers[1], numbers + 2, ListedUnits(read, 2, numbers[0]));
}
