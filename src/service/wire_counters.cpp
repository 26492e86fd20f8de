// Counts every text the server sends to clients, per channel, at the one
// place all of them pass: the rts-server executable is linked with
// --wrap for the two SDL_net send calls, so each call made anywhere in the
// server comes here first. Tests link the library without it.

#include <SDL_net.h>

#include "core/server_counters.h"

extern "C" {
int __real_SDLNet_TCP_Send(TCPsocket socket, const void* data, int length);
int __real_SDLNet_UDP_Send(UDPsocket socket, int channel, UDPpacket* packet);

int __wrap_SDLNet_TCP_Send(TCPsocket socket, const void* data, int length) {
    const int sent = __real_SDLNet_TCP_Send(socket, data, length);
    if (sent > 0) CountSent(CHANNEL_TCP, static_cast<uint64_t>(sent));
    return sent;
}

int __wrap_SDLNet_UDP_Send(UDPsocket socket, int channel, UDPpacket* packet) {
    const int destinations = __real_SDLNet_UDP_Send(socket, channel, packet);
    if (destinations > 0 && packet) CountSent(CHANNEL_UDP, static_cast<uint64_t>(packet->len) * destinations);
    return destinations;
}
}
