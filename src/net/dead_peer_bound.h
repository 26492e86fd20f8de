#pragma once
// A client that vanishes without a word (a cable pulled, a NAT mapping
// gone) sends no FIN, so its connection would look alive for as long as
// TCP retries, 15 minutes and more. Keep-alive probes on an idle
// connection and a user timeout on unacknowledged data bound that: the
// kernel ends the connection, its next receive fails and the slot is freed
// as for any dropped client.

// The default bound in seconds: a peer that answers nothing for about this
// long loses its connection.
constexpr int DEFAULT_PEER_TIMEOUT_S = 20;
constexpr int MAX_PEER_TIMEOUT_S = 600;

// Sets the bound for connections accepted from now on (1..MAX_PEER_TIMEOUT_S).
void SetPeerTimeout(int seconds);
int PeerTimeoutSeconds();

// Keep-alive after half the bound without traffic, two probes a quarter of
// it apart, and a user timeout of the whole bound; false when the system
// refused one of them.
bool BoundDeadPeer(int fd);
