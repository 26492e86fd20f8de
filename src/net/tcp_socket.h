#pragma once
// Client connections as plain descriptors: accept, receive, send without
// waiting, close.

#include "net/socket_address.h"

// Takes one connection waiting on the non-blocking `listener`: its
// descriptor, blocking like every client connection (reads follow a
// readiness wait, sends never wait), with its peer in `peer`. NO_SOCKET when
// none waits or the accept failed.
int AcceptConnection(int listener, SocketAddress* peer);

// One receive of at most `size` bytes (retried when a signal cuts it short):
// the byte count, 0 when the peer has closed, -1 on an error.
int ReceiveSome(int socket, char* buffer, int size);

// Sends without waiting and without SIGPIPE: bytes sent, 0 when the kernel
// buffer is full, -1 when the connection failed.
int SendWithoutWaiting(int socket, const char* bytes, int length);

// Closes the connection; nothing for NO_SOCKET.
void CloseSocket(int socket);
