#pragma once
// Admission and release of the match's seats, under the match's seatLock,
// which lets every thread send on a seat's connection while another thread
// releases it.
//
// seatLock guards seats[].tcpSocket, .name and .udpAddress, the list of
// retired connections, and the moments at which a seat's state and
// clientCount change together with those fields. Nothing sends under it:
// texts go on the seats' outbound queues (net/delivery.h).
// Order: seatLock may be taken while holding worldLock or a unit lock;
// while it is held only a seat's queue lock may be taken (admission opens
// the queue, release closes it).
//
// Only the network thread closes connections: a released slot's queue is
// closed at once and its connection retired here and closed at the start of
// the network thread's next cycle, after it has left the readiness set, so
// no thread ever sends on, or waits on, a closed socket.

#include "net/parse_message.h"
#include "world/locks.h"
#include "world/match.h"

// clientCount 0; every slot's name " " and udpEnabled 0.
void ResetClientSlots(Match& match);

// Lowest free seat (state < SLOT_USED), or -1.
int FindFreeSlot(const Match& match);

// Registers the connection in the free `slot` with the hello's UDP port
// (field 1) and name (field 3, cut to 31 characters), opens its outbound
// queue, queues the welcome and the UDP probe, and only then marks the slot
// used; then tells the match's seat watcher (world/seat_watcher.h).
void AcceptClient(const ParsedMessage& hello, Match& match, int socket, const SocketAddress& peer, int slot);

// Releases a used slot, discards its queued texts and retires its
// connection, then tells the seat watcher; any other slot: nothing. Any
// thread may call it (the console's /kick). So do the drops below. True when a slot
// was released.
bool DropClient(Match& match, int slot);

// DropClient only while `socket` is still the slot's connection (a receive
// that ended on a connection the console has already kicked drops nothing).
void DropClientOnSocket(Match& match, int slot, int socket);

// True while the slot is used and `socket` is its connection.
bool SlotHoldsSocket(Match& match, int slot, int socket);

// The user list of the match's seats (texts.h), its count and names copied
// together under seatLock.
void WriteUserList(Match& match, char* out, int size);

// The seat's name, copied under seatLock.
void CopyClientName(Match& match, int slot, char out[PLAYER_NAME_SIZE]);

// Hands a connection to the network thread to be closed between cycles.
void RetireSocket(Match& match, int socket);
// Closes every retired connection (network thread, outside the wait).
void CloseRetiredSockets(Match& match);

// Drops every client whose queue went over its cap, as if its connection
// had ended (network thread).
void DropOverflowedClients(Match& match);
