#pragma once
// The admin endpoint: a small HTTP/1.x responder on its own TCP socket
// (loopback unless told otherwise) for supervisors and scrapers.
//   GET /healthz  200 "ok" while every loop turns within its bound, else
//                 503 naming the stuck loop
//   GET /status   the server status as JSON
//   GET /metrics  the counters in the Prometheus text format
// One request per connection, served one connection at a time; a client
// that does not send its request within a second is dropped.

#include <cstdint>
#include <string>

#include "net/server_context.h"

// Binds and listens; returns the socket, or -1 after an error line that
// names the address. `boundPort` gets the port actually bound.
int OpenAdminSocket(const char* host, uint16_t port, uint16_t* boundPort);

// Serves connections on `listenFd` while `running` is non-zero, then
// closes it. Thread entry for ServerThread with an AdminEndpoint.
struct AdminEndpoint {
    ServerContext* context;
    int listenFd;
};
int AdminThread(void* endpoint);

// The whole HTTP response to one request head.
std::string AnswerAdminRequest(ServerContext& context, const std::string& request);
