#pragma once
// What a spectator's chat does: in the lobby every player and spectator
// reads it; from the countdown to the end of a match only spectators do,
// so nobody can pass what they see to a player.

#include "world/match.h"

// The network's spectator message handler (net/spectator_seats.h). True
// when the line went out.
bool DispatchSpectatorText(Match& match, const char* name, const char* text);
