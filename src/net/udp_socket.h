#pragma once
// The UDP socket world updates and probes leave from, as a plain descriptor.

#include "net/socket_address.h"

// A UDP socket bound to `local` (its family, host and port); an IPv6 one
// on :: also sends to IPv4 peers. -1 with errno set when it cannot be had.
int OpenUdpSocket(const SocketAddress& local);

// Sends one datagram of `length` bytes to `to`; false when it did not leave.
bool SendDatagramTo(int socket, const char* bytes, int length, const SocketAddress& to);

void CloseUdpSocket(int socket);
