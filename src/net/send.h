#pragma once
// Every way the server sends texts to clients. Each call formats into a
// buffer of its own and takes clientsLock (net/clients.h) only around each
// single send, so any thread may call them. Only used slots
// (slotState >= 0) are ever sent to.

#include "core/world.h"

// The server's one UDP socket (outgoing only); opened by the network thread
// and read under clientsLock.
extern UDPsocket udpSocket;

// Formats "%i#%i#%i#%s#%s" (a null text prints "(null)"), logs
// "sending <text>" and sends it with its NUL on `socket`. Returns 0, or -1
// after writing the library's error to standard error when the send fell
// short. The caller keeps the socket from being closed meanwhile.
int SendMessage(int code, int a, int b, const char* text1, const char* text2, TCPsocket socket);

// The welcome "1000#slot#resources#map#(null)" to a used slot, through
// SendMessage under clientsLock (the console's /load). -1 for a free slot.
int SendWelcome(ServerContext& context, int slot);

// Sends text and its NUL to every used slot in slot order, pausing 50 ms
// after each; free slots are skipped without a pause.
void BroadcastTcp(ServerContext& context, const char* text);

// Appends each used slot's "R#slot#resources#" to the update and sends it,
// by UDP when the slot's udpEnabled is exactly 1, else by TCP. An update
// too long for the usual 512-byte packet goes whole in one larger datagram.
void SendWorldUpdate(ServerContext& context, const char* update);

// The 10-byte UDP probe "!UDPTEST!" + NUL to the slot's udpAddress.
void SendUdpTest(ServerContext& context, int slot);

// One line per used slot on standard output (the console's /who).
void ListClients(ServerContext& context);

// Sends `length` bytes of text to one used slot over TCP; false when the
// slot is not used or the send fell short. A short send (the client is gone
// or has not read for SEND_TIMEOUT_MS) releases the slot, as every TCP send
// to a slot here does.
bool SendToSlot(ServerContext& context, int slot, const char* text, int length);
