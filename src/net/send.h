#pragma once
// Every way the server sends texts to clients. Each call formats into a
// buffer of its own and puts the texts on the slots' outbound queues
// (net/delivery.h); the delivery thread sends them, so no caller ever waits
// on a socket or a pause, and any thread may call them. Only used slots
// (state >= SLOT_USED) are ever sent to.

#include "world/match.h"

// Formats "%i#%i#%i#%s#%s" (a null text prints "(null)"), logs
// "sending <text>" and queues it with its NUL for `seat`. Returns 0, or -1
// after writing strerror(errno) to standard error when the seat's queue is
// not open or refused the text.
int SendMessage(int seat, int code, int a, int b, const char* text1, const char* text2);

// The welcome "1000#slot#resources#map#(null)" to a used slot, through
// SendMessage (the console's /load). -1 for a free slot.
int SendWelcome(Match& match, int slot);

// Queues text and its NUL for every used slot in slot order. Each client
// gets a broadcast text no sooner than 50 ms after the one before it
// (net/delivery.h); the caller does not wait for that.
void BroadcastTcp(Match& match, const char* text);

// Appends each used slot's "R#slot#resources#" to the update and queues it,
// as a datagram when the slot's udpEnabled is exactly 1, else by TCP. An
// update too long for the usual 512-byte packet goes whole in one larger
// datagram.
void SendWorldUpdate(Match& match, const char* update);

// The 10-byte UDP probe "!UDPTEST!" + NUL to the slot's udpAddress, queued
// behind the texts before it (the welcome).
void SendUdpTest(Match& match, int slot);

// One line per used slot on standard output (the console's /who).
void ListClients(Match& match);

// Queues `length` bytes of text for one used slot over TCP; false when the
// slot is not used or its queue refused the text (over its cap: the
// network thread then drops the client).
bool SendToSlot(Match& match, int slot, const char* text, int length);

// Queues `length` bytes of text for the client connected in the slot,
// without looking at the slot table (match control's victory and defeat);
// false when the slot has no connection.
bool SendToClient(int slot, const char* text, int length);
