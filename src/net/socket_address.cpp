#include "net/socket_address.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

namespace {
const uint8_t MAPPED_PREFIX[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

const sockaddr_in& AsV4(const SocketAddress& address) {
    return *reinterpret_cast<const sockaddr_in*>(&address.storage);
}
const sockaddr_in6& AsV6(const SocketAddress& address) {
    return *reinterpret_cast<const sockaddr_in6*>(&address.storage);
}

bool IsMapped(const in6_addr& host) { return std::memcmp(host.s6_addr, MAPPED_PREFIX, 12) == 0; }

void FormatV4(const uint8_t* ip, char* out, size_t size) {
    std::snprintf(out, size, "%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
}
}  // namespace

bool ParseSocketAddress(const char* host, uint16_t port, SocketAddress* out) {
    std::memset(out, 0, sizeof *out);
    sockaddr_in& v4 = *reinterpret_cast<sockaddr_in*>(&out->storage);
    if (!host || host[0] == '\0' || ::inet_pton(AF_INET, host, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        out->length = sizeof v4;
        return true;
    }
    sockaddr_in6& v6 = *reinterpret_cast<sockaddr_in6*>(&out->storage);
    if (::inet_pton(AF_INET6, host, &v6.sin6_addr) != 1) return false;
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    out->length = sizeof v6;
    return true;
}

uint16_t AddressPort(const SocketAddress& address) {
    switch (address.storage.ss_family) {
        case AF_INET: return ntohs(AsV4(address).sin_port);
        case AF_INET6: return ntohs(AsV6(address).sin6_port);
        default: return 0;
    }
}

void SetAddressPort(SocketAddress& address, uint16_t port) {
    if (address.storage.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port = htons(port);
    if (address.storage.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port = htons(port);
}

void FormatHost(const SocketAddress& address, char* out, size_t size) {
    FormatHost(HostOf(address), out, size);
}

void FormatHost(const HostAddress& host, char* out, size_t size) {
    const in6_addr& v6 = *reinterpret_cast<const in6_addr*>(host.bytes);
    if (IsMapped(v6) || !IsKnownHost(host)) {
        FormatV4(host.bytes + 12, out, size);
        return;
    }
    if (!::inet_ntop(AF_INET6, &v6, out, static_cast<socklen_t>(size))) std::snprintf(out, size, "?");
}

void FormatHostAndPort(const SocketAddress& address, char* out, size_t size) {
    char host[INET6_ADDRSTRLEN + 1];
    FormatHost(address, host, sizeof host);
    const bool v6 = std::strchr(host, ':') != nullptr;
    std::snprintf(out, size, v6 ? "[%s]:%u" : "%s:%u", host, AddressPort(address));
}

HostAddress HostOf(const SocketAddress& address) {
    HostAddress host{};
    if (address.storage.ss_family == AF_INET) {
        std::memcpy(host.bytes, MAPPED_PREFIX, 12);
        std::memcpy(host.bytes + 12, &AsV4(address).sin_addr, 4);
    } else if (address.storage.ss_family == AF_INET6) {
        std::memcpy(host.bytes, &AsV6(address).sin6_addr, 16);
    }
    return host;
}

bool SameHost(const HostAddress& a, const HostAddress& b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }

bool IsKnownHost(const HostAddress& host) { return !SameHost(host, HostAddress{}); }

bool IPv4OfHost(const HostAddress& host, uint32_t* ipv4) {
    if (std::memcmp(host.bytes, MAPPED_PREFIX, 12) != 0) return false;
    std::memcpy(ipv4, host.bytes + 12, 4);
    return true;
}

bool IsOwnHost(const HostAddress& host) {
    const uint8_t v4Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
    const uint8_t v6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(host.bytes, v4Loopback, 16) == 0 || std::memcmp(host.bytes, v6Loopback, 16) == 0;
}
