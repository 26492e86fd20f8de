#pragma once
// A client's connection as its seat keeps it: the descriptor and an IPv4 or
// IPv6 socket address. net/socket_address.h and net/tcp_socket.h read and
// use them.

#include <sys/socket.h>

// No connection.
constexpr int NO_SOCKET = -1;

struct SocketAddress {
    sockaddr_storage storage;  // all zero (AF_UNSPEC): no address
    socklen_t length;
};
