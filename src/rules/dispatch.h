#pragma once
// One text received on a used slot's connection, parsed and handed to the
// match's entry points (rules/match_inputs.h): orders, chat and ready
// toggle, user list, builds and the UDP confirmation.

#include "world/match.h"

// `text` is one received message up to its NUL. Every slot field it carries
// must name `slot`, else it is ignored; unknown codes are ignored. True
// when it broadcast a text to every client (a chat, a ready toggle or a
// build), the texts the sender's fan-out budget is charged for.
bool DispatchText(Match& match, int slot, const char* text);
