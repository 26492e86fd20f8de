#pragma once
// The picture a player asks for with "1003#slot" (a client that joins
// while units exist: lobby leftovers, a map load): every live unit it can
// see, in the texts it already reads. A "99" per unit, then world updates
// "M#-1#H#n#unit#hitPoints#...#R#slot#resources#" for the units below their
// full hit points, then "1104#units#phase#" to say the picture is whole.
//
// It is taken and queued under worldLock, so it sits in the player's queue
// exactly between the texts of the events before it and those after it:
// the stream that follows starts where the picture ends.

#include "world/match.h"

// A player sees its own units and those on cells its units see (as of the
// last tick). Queued for a used slot only.
void SendPlayerSnapshot(Match& match, int slot);
