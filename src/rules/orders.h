#pragma once
#include "world/input_result.h"
#include "world/match.h"
// The client orders M (move) and A/F (target): recognised by their first
// letter and a length of at least MIN_ORDER_LENGTH, and carried out only on
// the sender's own live units.

// True for a text that the dispatch hands to HandleMoveOrder or
// HandleAttackOrder rather than ParseMessage. The handlers take only texts
// these accept (at least MIN_ORDER_LENGTH characters): they skip the first
// two characters unread.
bool IsMoveOrder(const char* text);
bool IsTargetOrder(const char* text);

// "M#count#x#y#u1#u2...": read into MoveUnits (rules/match_inputs.h) for
// the first `count` listed units.
InputResult HandleMoveOrder(Match& match, const char* text, int slot);

// "A#count#target#u1#u2..." (or F): read into SetTargets.
InputResult HandleAttackOrder(Match& match, const char* text, int slot);
