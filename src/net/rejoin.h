#pragma once
// Rejoining a match. A client with "rejoin" gets its seat's secret by TCP
// ("1203#slot#secret"). When its connection ends in the countdown or a
// match, the seat is held for the grace (--rejoin-grace); a new connection
// whose first text is "1205#slot#secret#udpport" gets the seat back: the
// welcome, a snapshot of the match ("1206#phase#startx#starty#count", then
// "1207#unit#owner#type#x#y#hitpoints" for every live unit) and the stream
// from there on. A wrong secret, a seat that is not held, or a rejoin after
// the grace is answered "1204#slot#wrong" or "1204#slot#late" and closed.

#include "net/parse_message.h"
#include "world/match.h"
#include "world/match_snapshot.h"

// Makes the seat's secret and queues "1203#slot#secret" for it.
bool IssueRejoinSecret(Match& match, int slot);

// Handles a rejoin text that arrived as the first text of a connection.
// True when the connection now sits in its seat (its welcome and snapshot
// queued); false when it was refused (the answer sent on `socket`, which
// the caller closes). `snapshot` is working memory.
bool HandleRejoin(Match& match, const ParsedMessage& text, int socket, const SocketAddress& peer,
                  MatchSnapshot& snapshot, int* slot);
