#pragma once
// The clients' listening socket on a chosen IPv4 or IPv6 address and port.

#include <cstddef>
#include <cstdint>

#include "net/socket_address.h"

// Listens on `host` (nullptr or "": every IPv4 address) and `port` (0: a
// free one). Returns the descriptor, or -1 with the reason in `error`.
int OpenListenSocket(const char* host, uint16_t port, char* error, size_t errorSize);

// The address a socket is bound to (its port is the one actually bound);
// false when it is unknown.
bool BoundAddress(int socket, SocketAddress* out);