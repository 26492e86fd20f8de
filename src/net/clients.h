#pragma once
// The client slot table: admission, release, and the lock that lets every
// thread send on a slot's connection while another thread releases it.
//
// clientsLock guards clients[].tcpSocket, .name and .udpAddress, the
// server's udpSocket, the list of retired connections, and the moments at
// which slotState and clientCount change together with those fields. The
// senders hold it for each single send, never across the 50 ms pause of a
// broadcast.
// Order: clientsLock is the innermost lock. It may be taken while holding
// worldLock or a unit lock (KillUnit broadcasts under both), and no other
// lock is ever taken while it is held.
//
// Only the network thread closes connections: a released slot's connection
// is retired here and closed at the start of the network thread's next
// cycle, after it has left the readiness set, so no thread ever sends on,
// or waits on, a closed socket.

#include "core/world.h"
#include "net/parse_message.h"

SDL_mutex* ClientsLock();

// Holds clientsLock for a scope.
class ClientsGuard {
public:
    ClientsGuard() { SDL_mutexP(ClientsLock()); }
    ~ClientsGuard() { SDL_mutexV(ClientsLock()); }
    ClientsGuard(const ClientsGuard&) = delete;
    ClientsGuard& operator=(const ClientsGuard&) = delete;
};

// clientCount 0; every slot's name " " and udpEnabled 0.
void ResetClientSlots(ClientSlot* clients);

// Lowest free slot (slotState < 0), or -1.
int FindFreeSlot(const SharedInt* slotState);

// Registers the connection in the free `slot` with the hello's UDP port
// (field 1) and name (field 3, cut to 31 characters), sends the welcome and
// the UDP probe, and only then marks the slot used.
void AcceptClient(const ParsedMessage& hello, ServerContext& context, TCPsocket socket,
                  const IPaddress& peer, int slot);

// Releases a used slot and retires its connection; any other slot: nothing.
// Any thread may call it (the console's /kick).
void DropClient(ServerContext& context, int slot);

// DropClient for a caller that holds clientsLock and has checked that the
// slot is used (a send that fell short; counted so in the metrics).
void DropClientLocked(ServerContext& context, int slot);

// How long one send may wait while a client does not read. A send that
// falls short releases the slot (see the senders), so a client that stops
// reading cannot stall the sending thread, nor every thread waiting for
// clientsLock, for longer than this.
constexpr int SEND_TIMEOUT_MS = 1000;
void LimitSendWait(TCPsocket socket);

// DropClient only while `socket` is still the slot's connection (a receive
// that ended on a connection the console has already kicked drops nothing).
void DropClientOnSocket(ServerContext& context, int slot, TCPsocket socket);

// True while the slot is used and `socket` is its connection.
bool SlotHoldsSocket(ServerContext& context, int slot, TCPsocket socket);

// The slot's name, copied under clientsLock.
void CopyClientName(ServerContext& context, int slot, char out[PLAYER_NAME_SIZE]);

// Hands a connection to the network thread to be closed between cycles.
void RetireSocket(TCPsocket socket);
// Closes every retired connection (network thread, outside the wait).
void CloseRetiredSockets();
