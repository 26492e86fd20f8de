#pragma once
// The clients' listening socket on a chosen IPv4 address and port.
// SDL_net listens only on every address, so the socket is made here and
// put in place of the descriptor of an SDL_net listening socket.

#include <SDL_net.h>

#include <cstddef>
#include <cstdint>

// Listens on `host` (nullptr or "": every address) and `port` (0: a free
// one). Returns the socket, or nullptr with the reason in `error`.
TCPsocket OpenListenSocket(const char* host, uint16_t port, char* error, size_t errorSize);

// The port a listening socket is bound to; 0 when unknown.
uint16_t BoundPort(TCPsocket socket);

// The descriptor of an SDL_net TCP socket (for socket options SDL_net does
// not offer).
int DescriptorOf(TCPsocket socket);
int UdpDescriptorOf(UDPsocket socket);
