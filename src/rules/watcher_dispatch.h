#pragma once
// The parse of a spectator's texts before the match's entry points: only
// chat means anything (rules/match_inputs.h, SpectatorChat); "/ready" and
// everything else is dropped.

#include "world/match.h"

// The network's spectator message handler (net/watcher_seats.h). True
// when the line went out.
bool DispatchSpectatorText(Match& match, const char* name, const char* text);
