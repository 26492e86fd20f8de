#pragma once
// Outbound queues: every text the server sends to a client is put on its
// slot's queue and the caller returns at once; the delivery thread sends the
// queues on the sockets without ever blocking on one.
//
// Per slot the queue is a fixed ring of text records over a fixed ring of
// bytes, so nothing is allocated per text. Texts leave in the order they
// were queued, TCP texts and datagrams alike, so a world update by UDP never
// overtakes a text queued before it.
//
// Pacing: after a text that came from a broadcast, the slot's next text
// leaves no sooner than BROADCAST_PAUSE_MS later, so a client that reads one
// text per receive still gets them one by one. Two exceptions keep the
// world moving: a world update never waits for a pause, and no text waits
// for pauses longer than PACING_BACKLOG_MS. In either case everything held
// back by the pause leaves at once, several texts in one send.
//
// Caps: a queue holds at most QUEUE_TEXTS texts and QUEUE_BYTES bytes. A
// text that does not fit marks the slot over its cap: its queue is emptied
// and refuses texts until the network thread drops the client.
//
// Locks: each slot's queue has its own lock. The delivery thread holds it
// while it sends on that slot's connection; the sends never block, so
// neither does a thread that queues. Because closing a queue waits for the
// lock, no send is under way on a connection once its queue is closed, and
// the network thread may close the socket after that. Order: seatLock,
// then a queue lock, then the datagram lock; a queue lock is never held
// while taking seatLock, worldLock or a unit lock.

#include <cstdint>

#include "net/socket_address.h"
#include "world/match.h"

// Queues 0..MAX_PLAYERS-1 are the player slots'; spectator n sends through
// queue MAX_PLAYERS + n (net/watcher_seats.h).
constexpr int MAX_SPECTATORS = 16;
constexpr int QUEUE_COUNT = MAX_PLAYERS + MAX_SPECTATORS;
constexpr bool IsQueueIndex(int index) { return index >= 0 && index < QUEUE_COUNT; }

constexpr int QUEUE_TEXTS = 8192;                    // texts per slot (every unit's removal fits)
constexpr int QUEUE_BYTES = 256 * 1024;              // bytes per slot
constexpr int TEXT_CAPACITY = MSG_BUFFER_SIZE + 64;  // the longest text: an update with its resource entry
constexpr int PACING_BACKLOG_MS = 250;
// The kernel's send buffer of a client connection: small enough that a
// client that stops reading reaches its queue cap in about a minute.
constexpr int CLIENT_SEND_BUFFER_BYTES = 64 * 1024;

// How a queued text is sent.
constexpr uint8_t TEXT_BROADCAST = 1;  // a pause follows it
constexpr uint8_t TEXT_UPDATE = 2;     // never waits for a pause

// Opens the slot's queue on a new connection (empty, no pause running);
// world updates and probes by UDP go to `udpTo`. Any texts of a former
// client of the slot are gone by then.
void OpenSlotQueue(int slot, int socket, const SocketAddress& udpTo);
// From now on the slot's datagrams go to `udpTo` (its client proved the
// address with its token).
void SetSlotUdpAddress(int slot, const SocketAddress& udpTo);
// Empties and closes the slot's queue; no send on its connection is under
// way when this returns.
void CloseSlotQueue(int slot);

// Queue one text (bytes as they go on the wire, NUL included where the
// message has one). False when the queue is closed or the text was refused
// because it is over the cap.
bool QueueTcpText(int slot, const char* bytes, int length, uint8_t flags);
bool QueueDatagram(int slot, const char* bytes, int length, uint8_t flags);
// The slot whose open queue sends on `socket`, or -1.
int SlotOfSocket(int socket);

// The UDP socket every datagram leaves through (-1: none; datagrams are
// then dropped).
void SetDeliveryUdpSocket(int socket);

// Over its cap: the slot and the connection it was over its cap on, once;
// -1 when no slot is waiting to be dropped.
int TakeOverflowedSlot(int* socket);

// Starts the delivery thread (counted: every Start needs a Stop; the last
// Stop ends the thread after its current pass).
bool StartDelivery();
void StopDelivery();

// One delivery pass at time `now` (milliseconds of the delivery clock):
// sends whatever may leave now. Returns how many milliseconds until a held
// text may leave, or -1 when none is held by a pause.
int DeliverPass(uint32_t now);
// The delivery clock (real time, untouched by the test clock).
uint32_t DeliveryNowMs();

// Waits until every queue is empty, at most `timeoutMs`; true when they are.
bool WaitForDelivery(int timeoutMs);

// What a slot's queue holds now.
struct QueueLoad {
    int texts;
    int bytes;
};
QueueLoad SlotQueueLoad(int slot);
