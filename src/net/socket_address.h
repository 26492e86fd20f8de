#pragma once
// IPv4 and IPv6 socket addresses as the kernel takes them, and the host part
// that the caps per peer address compare.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

#include "world/socket_record.h"

// `host` as a numeric IPv4 or IPv6 address (nullptr or "": every IPv4
// address) with `port`; false when it is neither.
bool ParseSocketAddress(const char* host, uint16_t port, SocketAddress* out);

uint16_t AddressPort(const SocketAddress& address);
void SetAddressPort(SocketAddress& address, uint16_t port);

// The host as text: a.b.c.d for IPv4 and IPv4-mapped IPv6 addresses, the
// IPv6 form ("::1") for others, 0.0.0.0 for no address. `size` >= 64.
void FormatHost(const SocketAddress& address, char* out, size_t size);
// The host and port: "a.b.c.d:port", or "[v6]:port" for IPv6.
void FormatHostAndPort(const SocketAddress& address, char* out, size_t size);

// The host of an address as the caps per address compare it: the IPv6 form,
// with an IPv4 address as its IPv4-mapped IPv6 address, so a client counts
// as one peer whichever way it came. All zero: unknown.
struct HostAddress {
    uint8_t bytes[16];
};
HostAddress HostOf(const SocketAddress& address);
bool SameHost(const HostAddress& a, const HostAddress& b);
// False for the unknown host.
bool IsKnownHost(const HostAddress& host);
// The IPv4 address (network byte order) of an IPv4 host; false for an IPv6
// host and the unknown one.
bool IPv4OfHost(const HostAddress& host, uint32_t* ipv4);
// As FormatHost; the unknown host is 0.0.0.0.
void FormatHost(const HostAddress& host, char* out, size_t size);
// 127.0.0.1 or ::1: the server's own host.
bool IsOwnHost(const HostAddress& host);
