#pragma once
// The admin endpoint: a small HTTP/1.x responder on its own TCP socket
// (loopback unless told otherwise) for supervisors and scrapers.
//   GET /healthz  200 "ok" while every loop turns within its bound, else
//                 503 naming the stuck loop
//   GET /status   the server status as JSON
//   GET /metrics  the counters in the Prometheus text format
//   GET /         the page for hosts and spectators (server/web/index.html),
//                 fed by GET /live and GET /map (server/web_live.h)
//   POST /action/NAME  an operator action, with the token of
//                 --admin-token-file (server/admin_actions.h)
//   GET /records, /records/NAME  the match records (server/records_http.h)
// One request per connection; up to 64 connections are served at once,
// each within REQUEST_DEADLINE_MS of its accept (request read, response
// sent) or closed. Requests whose Host header names neither the bound
// address, "localhost" nor a name given with --admin-host answer 403.

#include <cstdint>
#include <string>
#include <vector>

#include "server/web_live.h"
#include "world/match.h"

constexpr uint32_t REQUEST_DEADLINE_MS = 2000;

// The Host header values answered (with or without a port): the bound
// address (any IPv4 address when it is 0.0.0.0), "localhost" and `names`.
// A request without a Host header is answered: a browser always sends one.
struct AllowedHosts {
    std::string boundAddress;
    std::vector<std::string> names;
};

// Binds and listens; returns the socket, or -1 after an error line that
// names the address. `boundPort` gets the port actually bound.
int OpenAdminSocket(const char* host, uint16_t port, uint16_t* boundPort);

// Serves connections on `listenFd` while `running` is non-zero, then
// closes it. Thread entry for ServerThread with an AdminEndpoint.
struct AdminEndpoint {
    Match* match;
    int listenFd;
    AllowedHosts hosts;
    std::string token;   // from --admin-token-file; empty: no actions
    WebHistory history;  // the page's chart, sampled by the admin thread
};
int AdminThread(void* endpoint);

// What the answer depends on besides the request.
struct AdminRequestContext {
    const std::string* token = nullptr;  // null or empty: actions are refused
    bool loopbackPeer = true;            // false: the page's units are held back
    const WebHistory* history = nullptr;
};

// The whole HTTP response to one request (its head and any body).
std::string AnswerAdminRequest(Match& match, const std::string& request, const AllowedHosts& hosts);
std::string AnswerAdminRequest(Match& match, const std::string& request, const AllowedHosts& hosts,
                               const AdminRequestContext& context);
