#pragma once
// Every way the server sends texts to clients. Each call formats into a
// buffer of its own, so any thread may call them. Only used slots
// (slotState >= 0) are ever sent to.

#include "core/world.h"

// The server's one UDP socket (outgoing only); opened by the network thread.
extern UDPsocket udpSocket;

// Formats "%i#%i#%i#%s#%s" (a null text2 prints "(null)"), logs
// "sending <text>" and sends it with its NUL. Returns 0, or -1 after writing
// the library's error to standard error when the send fell short.
int SendMessage(int code, int a, int b, const char* text1, const char* text2, TCPsocket socket);

// Sends text and its NUL to every used slot in slot order, pausing 50 ms
// after each.
void BroadcastTcp(ServerContext& context, const char* text);

// Appends each used slot's "R#slot#resources#" to the update and sends it,
// by UDP when the slot's udpEnabled is 1, else by TCP.
void SendWorldUpdate(ServerContext& context, const char* update);

// The 10-byte UDP probe to the slot's udpAddress.
void SendUdpTest(ServerContext& context, int slot);

// One line per used slot on standard output (the console's /who).
void ListClients(ServerContext& context);

// Sends `length` bytes of text to one used slot over TCP; false when the
// slot is not used or the send fell short.
bool SendToSlot(ServerContext& context, int slot, const char* text, int length);
