#pragma once
// The client slot table: admission, release, and the lock that lets every
// thread send on a slot's connection while another thread releases it.
//
// clientsLock guards clients[].tcpSocket, .name and .udpAddress, the list
// of retired connections, and the moments at which slotState and
// clientCount change together with those fields. Nothing sends under it:
// texts go on the slots' outbound queues (net/delivery.h).
// Order: clientsLock may be taken while holding worldLock or a unit lock;
// while it is held only a slot's queue lock may be taken (admission opens
// the queue, release closes it).
//
// Only the network thread closes connections: a released slot's queue is
// closed at once and its connection retired here and closed at the start of
// the network thread's next cycle, after it has left the readiness set, so
// no thread ever sends on, or waits on, a closed socket.

#include "net/parse_message.h"
#include "net/server_context.h"
#include "world/locks.h"

// clientsLock; taken with LockGuard guard(ClientsLock()).
std::mutex& ClientsLock();

// clientCount 0; every slot's name " ", udpEnabled 0 and no connection.
void ResetClientSlots(ClientSlot* clients);

// Lowest free slot (slotState < SLOT_USED), or -1.
int FindFreeSlot(const SharedInt* slotState);

// Registers the connection in the free `slot` with the hello's UDP port
// (field 1) and name (field 3, cut to 31 characters), opens its outbound
// queue, queues the welcome and the UDP probe, and only then marks the slot
// used.
void AcceptClient(const ParsedMessage& hello, ServerContext& context, int socket, const SocketAddress& peer,
                  int slot);

// Releases a used slot, discards its queued texts and retires its
// connection; any other slot: nothing. Any thread may call it (the
// console's /kick).
void DropClient(ServerContext& context, int slot);

// DropClient only while `socket` is still the slot's connection (a receive
// that ended on a connection the console has already kicked drops nothing).
void DropClientOnSocket(ServerContext& context, int slot, int socket);

// True while the slot is used and `socket` is its connection.
bool SlotHoldsSocket(ServerContext& context, int slot, int socket);

// The slot's name, copied under clientsLock.
void CopyClientName(ServerContext& context, int slot, char out[PLAYER_NAME_SIZE]);

// Hands a connection to the network thread to be closed between cycles.
void RetireSocket(int socket);
// Closes every retired connection (network thread, outside the wait).
void CloseRetiredSockets();

// Drops every client whose queue went over its cap, as if its connection
// had ended (network thread).
void DropOverflowedClients(ServerContext& context);
