#include "server/admin_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console/server_status.h"
#include "server/admin_actions.h"
#include "server/http_head.h"
#include "server/metrics_text.h"
#include "server/records_http.h"
#include "server/web_page.h"
#include "world/clock.h"
#include "world/loop_health.h"
#include "world/thread_name.h"

namespace {
constexpr int POLL_MS = 200;         // how soon a stop is noticed
constexpr int REQUEST_LIMIT = 8192;  // longer heads are refused
// Connections served at once. A further one pushes out the oldest that is
// still sending its request and was accepted before this turn.
constexpr int CONNECTION_CAPACITY = 64;
constexpr int LISTEN_BACKLOG = 128;
constexpr size_t BODY_LIMIT = 4096;  // an action's form is far shorter

// `extra` is further header lines, each ending in CRLF.
std::string Response(int code, const char* reason, const char* type, const std::string& body,
                     const char* extra = "") {
    char head[512];
    std::snprintf(head, sizeof head,
                  "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\n%sConnection: close\r\n\r\n",
                  code, reason, type, body.size(), extra);
    return head + body;
}

std::string Health() {
    uint32_t silent = 0;
    const int stuck = FirstStuckLoop(MonotonicMs(), &silent);
    if (stuck < 0) return Response(200, "OK", "text/plain; charset=utf-8", "ok\n");
    char body[128];
    std::snprintf(body, sizeof body, "stuck: %s loop has not turned for %u ms (bound %u ms)\n",
                  LoopName(stuck), silent, LoopBoundMs(stuck));
    return Response(503, "Service Unavailable", "text/plain; charset=utf-8", body);
}

std::string Status(Match& match) {
    ServerStatus status;
    ReadServerStatus(match, status);
    std::string body(static_cast<size_t>(FormatStatusJson(status, nullptr, 0)) + 1, '\0');
    body.resize(static_cast<size_t>(FormatStatusJson(status, body.data(), body.size())));
    return Response(200, "OK", "application/json", body + "\n");
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value of every "Host:" header line of the head.
std::vector<std::string> HostHeaders(const std::string& request) {
    std::vector<std::string> values;
    size_t at = request.find('\n');
    while (at != std::string::npos && at + 1 < request.size()) {
        const size_t start = at + 1;
        const size_t end = request.find('\n', start);
        std::string line = request.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;  // the end of the head
        if (line.size() >= 5 && Lower(line.substr(0, 5)) == "host:") {
            const size_t first = line.find_first_not_of(" \t", 5);
            const size_t last = line.find_last_not_of(" \t");
            values.push_back(first == std::string::npos ? "" : line.substr(first, last - first + 1));
        }
        at = end;
    }
    return values;
}

bool IsIpv4Literal(const std::string& text) {
    in_addr ignored;
    return ::inet_pton(AF_INET, text.c_str(), &ignored) == 1;
}

// One admin connection: its request as it arrives, then its response as it
// leaves; all of it within REQUEST_DEADLINE_MS of the accept.
struct AdminConnection {
    int fd = -1;
    bool loopbackPeer = false;
    uint32_t acceptedMs = 0;
    bool acceptedThisTurn = false;
    std::string request;
    std::string response;  // not empty: the request is answered
    size_t sent = 0;
};

void Close(AdminConnection& c) {
    if (c.fd >= 0) ::close(c.fd);
    c = AdminConnection{};
}

// Where the head ends (after its empty line), or npos.
size_t HeadEnd(const std::string& request) {
    const size_t crlf = request.find("\r\n\r\n");
    const size_t lf = request.find("\n\n");
    if (crlf != std::string::npos && (lf == std::string::npos || crlf + 2 < lf)) return crlf + 4;
    return lf == std::string::npos ? std::string::npos : lf + 2;
}

// The Content-Length of the head (0 without one, -1 when it is not a number).
long ContentLength(const std::string& head) {
    std::string line;
    if (!FindHeader(head, "content-length", line)) return 0;
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return -1;
    const std::string digits = line.substr(first, line.find_last_not_of(" \t") - first + 1);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stol(digits);
}

// The whole request is in: its head, and the body its Content-Length
// announces (a bad or too long one is answered from the head alone).
bool RequestComplete(const std::string& request) {
    const size_t headEnd = HeadEnd(request);
    if (headEnd == std::string::npos) return false;
    const long length = ContentLength(request.substr(0, headEnd));
    if (length <= 0 || static_cast<size_t>(length) > BODY_LIMIT) return true;
    return request.size() >= headEnd + static_cast<size_t>(length);
}

bool IsLoopback(const sockaddr_storage& peer) {
    if (peer.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in&>(peer).sin_addr.s_addr) >> 24) == 127;
    if (peer.ss_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
        return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
    }
    return false;
}

void ReadRequest(const AdminEndpoint& endpoint, AdminConnection& c) {
    char chunk[2048];
    const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        Close(c);
        return;
    }
    c.request.append(chunk, static_cast<size_t>(n));
    const bool headTooLong = HeadEnd(c.request) == std::string::npos && c.request.size() > REQUEST_LIMIT;
    if (RequestComplete(c.request) || headTooLong || c.request.size() > REQUEST_LIMIT + BODY_LIMIT)
        c.response =
            AnswerAdminRequest(*endpoint.match, c.request, endpoint.hosts,
                               AdminRequestContext{&endpoint.token, c.loopbackPeer, &endpoint.history});
}

void WriteResponse(AdminConnection& c) {
    const ssize_t n =
        ::send(c.fd, c.response.data() + c.sent, c.response.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        Close(c);
        return;
    }
    c.sent += static_cast<size_t>(n);
    if (c.sent == c.response.size()) Close(c);
}

// A free entry, else the oldest one still reading its request that was
// accepted before this turn (closed to make room); nullptr: none.
AdminConnection* PlaceForNewConnection(AdminConnection* connections) {
    AdminConnection* oldest = nullptr;
    for (int i = 0; i < CONNECTION_CAPACITY; ++i) {
        AdminConnection& c = connections[i];
        if (c.fd < 0) return &c;
        if (c.acceptedThisTurn || !c.response.empty()) continue;
        if (!oldest || static_cast<int32_t>(c.acceptedMs - oldest->acceptedMs) < 0) oldest = &c;
    }
    if (oldest) Close(*oldest);
    return oldest;
}

void AcceptWaiting(int listenFd, AdminConnection* connections, uint32_t now) {
    for (int i = 0; i < CONNECTION_CAPACITY; ++i) connections[i].acceptedThisTurn = false;
    for (;;) {
        AdminConnection* place = PlaceForNewConnection(connections);
        if (!place) return;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        place->fd = fd;
        place->loopbackPeer = IsLoopback(peer);
        place->acceptedMs = now;
        place->acceptedThisTurn = true;
    }
}

int WaitTime(const AdminConnection* connections, uint32_t now) {
    int wait = POLL_MS;
    for (int i = 0; i < CONNECTION_CAPACITY; ++i) {
        if (connections[i].fd < 0) continue;
        const int32_t left = static_cast<int32_t>(connections[i].acceptedMs + REQUEST_DEADLINE_MS - now);
        if (left < wait) wait = left < 0 ? 0 : left;
    }
    return wait;
}
}  // namespace

bool HostAllowed(const std::string& value, const AllowedHosts& hosts) {
    std::string host = Lower(value);
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find_first_not_of("0123456789", colon + 1) == std::string::npos)
        host.resize(colon);  // the port
    if (host.empty()) return false;
    if (host == "localhost" || host == Lower(hosts.boundAddress)) return true;
    if (hosts.boundAddress == "0.0.0.0" && IsIpv4Literal(host)) return true;  // bound to every address
    for (const std::string& name : hosts.names)
        if (host == Lower(name)) return true;
    return false;
}

namespace {
// Actions: POST /action/NAME, with the token.
std::string Action(Match& match, const std::string& name, const std::string& request,
                   const AdminRequestContext& context) {
    const size_t headEnd = HeadEnd(request);
    const std::string head = request.substr(0, headEnd);
    switch (Authorize(head, context.token ? *context.token : std::string())) {
        case Authorization::MISSING:
            return Response(401, "Unauthorized", "text/plain", "actions need Authorization: Bearer TOKEN\n",
                            "WWW-Authenticate: Bearer realm=\"rts-admin\"\r\n");
        case Authorization::WRONG: return Response(403, "Forbidden", "text/plain", "wrong token\n");
        case Authorization::GRANTED: break;
    }
    const long length = ContentLength(head);
    if (length < 0) return Response(400, "Bad Request", "text/plain", "bad Content-Length\n");
    if (static_cast<size_t>(length) > BODY_LIMIT)
        return Response(413, "Content Too Large", "text/plain", "body too large\n");
    const std::string form = request.substr(headEnd, static_cast<size_t>(length));
    std::string line;
    std::string error;
    if (!ActionLine(name, form, line, error)) return Response(400, "Bad Request", "text/plain", error + "\n");
    return Response(200, "OK", "text/plain; charset=utf-8", RunAdminAction(match, line),
                    "Cache-Control: no-store\r\n");
}

const WebHistory& NoHistory() {
    static const WebHistory empty;
    return empty;
}
}  // namespace

std::string AnswerAdminRequest(Match& match, const std::string& request, const AllowedHosts& hosts) {
    return AnswerAdminRequest(match, request, hosts, AdminRequestContext{});
}

std::string AnswerAdminRequest(Match& match, const std::string& request, const AllowedHosts& hosts,
                               const AdminRequestContext& context) {
    if (HeadEnd(request) == std::string::npos ? request.size() > REQUEST_LIMIT
                                              : HeadEnd(request) > REQUEST_LIMIT)
        return Response(431, "Request Header Fields Too Large", "text/plain", "request too large\n");
    const size_t lineEnd = request.find_first_of("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const size_t space = line.find(' ');
    const size_t secondSpace = space == std::string::npos ? std::string::npos : line.find(' ', space + 1);
    if (secondSpace == std::string::npos || line.compare(secondSpace + 1, 5, "HTTP/") != 0)
        return Response(400, "Bad Request", "text/plain", "bad request\n");
    // A browser always names the host it thinks it talks to: a name that
    // is not this endpoint's is a page trying to reach it (DNS rebinding).
    const std::vector<std::string> hostHeaders = HostHeaders(request);
    if (hostHeaders.size() > 1) return Response(400, "Bad Request", "text/plain", "more than one Host\n");
    if (hostHeaders.size() == 1 && !HostAllowed(hostHeaders[0], hosts))
        return Response(403, "Forbidden", "text/plain", "host not served here\n");
    const std::string method = line.substr(0, space);
    std::string target = line.substr(space + 1, secondSpace - space - 1);
    const size_t question = target.find('?');
    const std::string query = question == std::string::npos ? "" : target.substr(question + 1);
    target = target.substr(0, question);  // a scraper may add parameters
    if (target == "/records" || target.rfind("/records/", 0) == 0) {
        if (method != "GET") return Response(405, "Method Not Allowed", "text/plain", "only GET\n");
        const RecordsAnswer answer = AnswerRecords(target);
        return Response(answer.code, answer.reason, answer.type, answer.body);
    }
    if (target.rfind("/action/", 0) == 0) {
        if (method != "POST")
            return Response(405, "Method Not Allowed", "text/plain", "only POST\n", "Allow: POST\r\n");
        return Action(match, target.substr(8), request, context);
    }
    if (target != "/" && target != "/live" && target != "/map" && target != "/healthz" &&
        target != "/status" && target != "/metrics")
        return Response(404, "Not Found", "text/plain", "not found: try /, /healthz, /status or /metrics\n");
    if (method != "GET") return Response(405, "Method Not Allowed", "text/plain", "only GET\n");
    if (target == "/")
        return Response(
            200, "OK", "text/html; charset=utf-8", std::string(WebPage()),
            "Cache-Control: no-store\r\nContent-Security-Policy: default-src 'none'; "
            "script-src 'unsafe-inline'; style-src 'unsafe-inline'; connect-src 'self'; img-src 'self'; "
            "frame-ancestors 'none'\r\nX-Content-Type-Options: nosniff\r\n");
    if (target == "/live") {
        // Beyond the loopback address the page is a spectator's: the units
        // would show what the players cannot see yet.
        const LiveView view{context.loopbackPeer, query.find("history=1") != std::string::npos,
                            context.token != nullptr && !context.token->empty()};
        return Response(200, "OK", "application/json",
                        FormatLiveJson(match, context.history ? *context.history : NoHistory(), view),
                        "Cache-Control: no-store\r\n");
    }
    if (target == "/map") return Response(200, "OK", "application/json", FormatMapJson(match));
    if (target == "/healthz") return Health();
    if (target == "/status") return Status(match);
    return Response(200, "OK", "text/plain; version=0.0.4; charset=utf-8", FormatMetrics(match));
}

int OpenAdminSocket(const char* host, uint16_t port, uint16_t* boundPort) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host, &address.sin_addr) != 1) {
        std::fprintf(stderr, "admin: cannot listen on %s:%u: not an IPv4 address\n", host, port);
        return -1;
    }
    // Not blocking: the thread accepts until the queue is empty.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int yes = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, LISTEN_BACKLOG) != 0) {
        std::fprintf(stderr, "admin: cannot listen on %s:%u: %s\n", host, port, std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *boundPort = ntohs(address.sin_port);
    return fd;
}

int AdminThread(void* data) {
    NameThisThread("rts-admin");
    AdminEndpoint& endpoint = *static_cast<AdminEndpoint*>(data);
    static AdminConnection connections[CONNECTION_CAPACITY];  // one admin thread per process
    pollfd waiting[1 + CONNECTION_CAPACITY];
    while (running != 0) {
        waiting[0] = pollfd{endpoint.listenFd, POLLIN, 0};
        for (int i = 0; i < CONNECTION_CAPACITY; ++i) {
            const AdminConnection& c = connections[i];
            waiting[1 + i] = pollfd{c.fd, static_cast<short>(c.response.empty() ? POLLIN : POLLOUT), 0};
        }
        const int ready = ::poll(waiting, 1 + CONNECTION_CAPACITY, WaitTime(connections, MonotonicMs()));
        for (int i = 0; ready > 0 && i < CONNECTION_CAPACITY; ++i) {
            AdminConnection& c = connections[i];
            if (c.fd < 0 || waiting[1 + i].revents == 0) continue;
            if (c.response.empty())
                ReadRequest(endpoint, c);
            else
                WriteResponse(c);
            if (c.fd >= 0 && !c.response.empty() && c.sent == 0) WriteResponse(c);  // most fit at once
        }
        const uint32_t now = MonotonicMs();
        endpoint.history.Sample(*endpoint.match, now);
        for (auto& c : connections)
            if (c.fd >= 0 &&
                static_cast<int32_t>(now - c.acceptedMs) >= static_cast<int32_t>(REQUEST_DEADLINE_MS))
                Close(c);  // slow or silent: one descriptor for at most the deadline
        if (ready > 0 && (waiting[0].revents & POLLIN)) AcceptWaiting(endpoint.listenFd, connections, now);
    }
    for (auto& c : connections) Close(c);
    ::close(endpoint.listenFd);
    return 0;
}
