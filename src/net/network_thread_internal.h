#pragma once
#include "world/match.h"
// For the network thread's own tests, which open and close the network
// around each case: the server opens it once and leaves it open until the
// process ends. Only network_thread.cpp and tests include this header.

#include "net/network_thread.h"

// Frees the set, stops the delivery thread and closes the pending and
// retired connections, the listening socket and the UDP socket (client
// slots are left alone).
void CloseNetwork(Match& match, NetworkState& state);
