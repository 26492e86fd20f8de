#pragma once
// UDP through NAT. The hello names a UDP port as the client sees it, which
// a NAT in between changes, so its datagrams would go nowhere. A client
// with "udp-token" gets a token for its seat by TCP ("1202#slot#token")
// and sends the same text as a datagram from its UDP socket to the game
// port; the server then sends that seat's datagrams to the address the
// datagram came from (and the probe, which the client confirms with 1001
// as always). The client repeats it every 20 s or so to keep the mapping;
// a datagram with a wrong token changes nothing.

#include "world/match.h"

// Makes the seat's token and queues "1202#slot#token" for it. False when
// no random bytes were to be had (the seat then keeps the hello's port).
bool IssueUdpToken(Match& match, int slot);

// One datagram that reached the game port from `from`. True when it carried a seat's token and moved the
// seat's datagrams to `from`.
bool HandleTokenDatagram(Match& match, const char* bytes, int length, const SocketAddress& from);
