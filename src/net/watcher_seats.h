#pragma once
// Spectator seats: connections that watch the match without a player
// slot. A spectator is not counted for ready, start or end and is not in
// the user list; of what it sends only chat and the user-list request are
// read (chat reaches the players only in the lobby), everything else is
// dropped. Each seat has the outbound queue MAX_PLAYERS + n, the same
// queue caps and the same fan-out budget as a player, and at most
// MAX_JOINED_PER_ADDRESS seats go to one address (not counting the
// server's own host).
//
// Only the network thread admits, serves and drops spectators; the seats'
// table is its own.

#include <poll.h>

#include <cstdint>

#include "net/parse_message.h"
#include "net/socket_address.h"
#include "world/match.h"

// What a spectator's text may do (the rules' DispatchSpectatorText): true
// when it was broadcast to others (charged to the fan-out budget).
using SpectatorMessageHandler = bool (*)(Match& match, const char* name, const char* text);
void SetSpectatorMessageHandler(SpectatorMessageHandler handler);

// Seats offered (0..MAX_SPECTATORS; 0 turns spectators off). Before the
// network thread starts.
void SetSpectatorCapacity(int capacity);
int SpectatorCapacity();

bool IsSpectatorHello(const ParsedMessage& hello);
// Some seat is free: a newcomer may be a spectator.
bool SpectatorSeatFree();
// A seat is free for a spectator from `host`.
bool SpectatorWelcome(const HostAddress& host);
// Seats the connection as a spectator (name from field 3 of its hello):
// opens its queue, sends its welcome and snapshot and handles `rest`, the
// texts behind the hello. False when no seat is free for it (the caller
// closes the connection).
bool AdmitSpectator(Match& match, int socket, const SocketAddress& peer, const ParsedMessage& hello,
                    char* rest, int restLength);
// Appends the sockets of the seats that may be read to this cycle's
// readiness set (`watched`, `*count` entries so far).
void WatchSpectators(pollfd* watched, int* count, uint32_t now);
// Receives from every spectator whose socket the wait found ready; an ended
// connection loses its seat.
void ServeSpectators(Match& match, const pollfd* watched, char* buffer, int bufferSize);
// Releases the seat when `socket` is still its connection.
void DropSpectatorOnSocket(Match& match, int n, int socket);
// Releases every seat (the network closes).
void DropAllSpectators(Match& match);
int SpectatorCount();
// Milliseconds until a seat left out for its budget may be read, at most `waitMs`.
int SpectatorWaitTime(uint32_t now, int waitMs);
