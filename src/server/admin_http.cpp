#include "server/admin_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/server_status.h"
#include "server/metrics_text.h"
#include "server/records_http.h"
#include "world/loop_health.h"
#include "world/thread_name.h"

namespace {
constexpr int POLL_MS = 200;         // how soon a stop is noticed
constexpr int REQUEST_LIMIT = 8192;  // longer heads are refused
constexpr int CLIENT_TIMEOUT_MS = 1000;

std::string Response(int code, const char* reason, const char* type, const std::string& body) {
    char head[256];
    std::snprintf(head, sizeof head,
                  "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n",
                  code, reason, type, body.size());
    return head + body;
}

std::string Health() {
    uint32_t silent = 0;
    const int stuck = FirstStuckLoop(SDL_GetTicks(), &silent);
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

void SetTimeouts(int fd) {
    timeval limit{CLIENT_TIMEOUT_MS / 1000, (CLIENT_TIMEOUT_MS % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

void Serve(Match& match, int fd) {
    SetTimeouts(fd);
    std::string request;
    char chunk[1024];
    while (request.find("\r\n\r\n") == std::string::npos && request.find("\n\n") == std::string::npos) {
        if (request.size() > REQUEST_LIMIT) break;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // closed, or silent past the time limit
        request.append(chunk, static_cast<size_t>(n));
    }
    const std::string response = AnswerAdminRequest(match, request);
    size_t sent = 0;
    while (sent < response.size()) {
        const ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}
}  // namespace

std::string AnswerAdminRequest(Match& match, const std::string& request) {
    if (request.size() > REQUEST_LIMIT)
        return Response(431, "Request Header Fields Too Large", "text/plain", "request too large\n");
    const size_t lineEnd = request.find_first_of("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const size_t space = line.find(' ');
    const size_t secondSpace = space == std::string::npos ? std::string::npos : line.find(' ', space + 1);
    if (secondSpace == std::string::npos || line.compare(secondSpace + 1, 5, "HTTP/") != 0)
        return Response(400, "Bad Request", "text/plain", "bad request\n");
    const std::string method = line.substr(0, space);
    std::string target = line.substr(space + 1, secondSpace - space - 1);
    target = target.substr(0, target.find('?'));  // a scraper may add parameters
    if (target == "/records" || target.rfind("/records/", 0) == 0) {
        if (method != "GET") return Response(405, "Method Not Allowed", "text/plain", "only GET\n");
        const RecordsAnswer answer = AnswerRecords(target);
        return Response(answer.code, answer.reason, answer.type, answer.body);
    }
    if (target != "/healthz" && target != "/status" && target != "/metrics")
        return Response(404, "Not Found", "text/plain", "not found: try /healthz, /status or /metrics\n");
    if (method != "GET") return Response(405, "Method Not Allowed", "text/plain", "only GET\n");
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
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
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
    const AdminEndpoint& endpoint = *static_cast<AdminEndpoint*>(data);
    while (running != 0) {
        pollfd waiting{endpoint.listenFd, POLLIN, 0};
        if (::poll(&waiting, 1, POLL_MS) <= 0) continue;
        const int fd = ::accept4(endpoint.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Serve(*endpoint.match, fd);
        ::close(fd);
    }
    ::close(endpoint.listenFd);
    return 0;
}
