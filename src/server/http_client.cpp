#include "server/http_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t HEAD_LIMIT = 16 * 1024;

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// A non-blocking connection to 127.0.0.1:port, or -1 with the reason.
int Connect(uint16_t port, Clock::time_point deadline, std::string& error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) {
            error = std::strerror(errno);
            ::close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int failure = 0;
        socklen_t length = sizeof failure;
        if (::poll(&p, 1, MsLeft(deadline)) <= 0) {
            error = "connect timed out";
            ::close(fd);
            return -1;
        }
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0) {
            error = std::strerror(failure ? failure : errno);
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

bool SendAll(int fd, const std::string& bytes, Clock::time_point deadline, std::string& error) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            error = std::strerror(errno);
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, MsLeft(deadline)) <= 0) {
            error = "send timed out";
            return false;
        }
    }
    return true;
}

std::string Request(const char* method, const char* path, const std::string& body) {
    char head[512];
    std::snprintf(head, sizeof head,
                  "%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: application/json\r\n"
                  "Content-Type: application/json\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n",
                  method, path, body.size());
    return head + body;
}
}  // namespace

bool HttpAnswerReader::ReadHead() {
    const size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) return buffer_.size() <= HEAD_LIMIT;
    const std::string head = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    int major = 0, minor = 0;
    if (std::sscanf(head.c_str(), "HTTP/%d.%d %d", &major, &minor, &status_) != 3 || status_ < 100 ||
        status_ > 999)
        return false;
    size_t line = head.find("\r\n");
    while (line != std::string::npos) {
        const size_t next = head.find("\r\n", line + 2);
        const std::string field =
            head.substr(line + 2, next == std::string::npos ? std::string::npos : next - line - 2);
        const size_t colon = field.find(':');
        if (colon != std::string::npos) {
            const std::string name = field.substr(0, colon);
            const char* value = field.c_str() + colon + 1;
            while (*value == ' ' || *value == '\t') ++value;
            if (::strcasecmp(name.c_str(), "Content-Length") == 0) {
                char* stop = nullptr;
                contentLength_ = std::strtoll(value, &stop, 10);
                if (stop == value || contentLength_ < 0) return false;
            } else if (::strcasecmp(name.c_str(), "Transfer-Encoding") == 0) {
                chunked_ = ::strcasestr(value, "chunked") != nullptr;
            }
        }
        line = next;
    }
    headDone_ = true;
    if (chunked_) contentLength_ = -1;
    bodyLeft_ = contentLength_;
    if (status_ == 204 || status_ == 304 || contentLength_ == 0) complete_ = true;
    return true;
}

bool HttpAnswerReader::ReadChunks(std::string& body) {
    for (;;) {
        if (chunkLeft_ < 0) {
            const size_t end = buffer_.find("\r\n");
            if (end == std::string::npos) return buffer_.size() <= HEAD_LIMIT;
            char* stop = nullptr;
            const long long size = std::strtoll(buffer_.c_str(), &stop, 16);
            if (stop == buffer_.c_str() || size < 0) return false;
            buffer_.erase(0, end + 2);
            if (size == 0) {
                complete_ = true;  // trailers, if any, are not read
                buffer_.clear();
                return true;
            }
            chunkLeft_ = size;
        }
        if (chunkLeft_ > 0) {
            const size_t take = std::min<size_t>(buffer_.size(), static_cast<size_t>(chunkLeft_));
            body.append(buffer_, 0, take);
            buffer_.erase(0, take);
            chunkLeft_ -= static_cast<long long>(take);
            if (chunkLeft_ > 0) return true;
        }
        if (buffer_.size() < 2) return true;  // the chunk's line end is still to come
        if (buffer_.compare(0, 2, "\r\n") != 0) return false;
        buffer_.erase(0, 2);
        chunkLeft_ = -1;
    }
}

bool HttpAnswerReader::Feed(const char* bytes, size_t length, std::string& body) {
    if (complete_) return true;  // bytes after the answer are ignored
    buffer_.append(bytes, length);
    if (!headDone_ && !ReadHead()) return false;
    if (!headDone_ || complete_) return true;
    if (chunked_) return ReadChunks(body);
    if (contentLength_ < 0) {
        body += buffer_;
        buffer_.clear();
        return true;
    }
    const size_t take = std::min<size_t>(buffer_.size(), static_cast<size_t>(bodyLeft_));
    body.append(buffer_, 0, take);
    buffer_.clear();
    bodyLeft_ -= static_cast<long long>(take);
    if (bodyLeft_ == 0) complete_ = true;
    return true;
}

HttpResult HttpCall(uint16_t port, const char* method, const char* path, const std::string& body,
                    int timeoutMs) {
    HttpResult result;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = Connect(port, deadline, result.error);
    if (fd < 0) return result;
    if (!SendAll(fd, Request(method, path, body), deadline, result.error)) {
        ::close(fd);
        return result;
    }
    HttpAnswerReader reader;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            if (!reader.Feed(chunk, static_cast<size_t>(n), result.body)) {
                result.error = "malformed answer";
                break;
            }
            if (reader.complete()) break;
            continue;
        }
        if (n == 0) {
            if (!reader.endsAtClose()) result.error = "connection closed before the answer ended";
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
            result.error = std::strerror(errno);
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, MsLeft(deadline)) <= 0) {
            result.error = "no answer in time";
            break;
        }
    }
    ::close(fd);
    if (result.error.empty()) result.status = reader.status();
    return result;
}

bool HttpStream::Open(uint16_t port, const char* path, int timeoutMs, std::string& error) {
    Close();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    fd_ = Connect(port, deadline, error);
    if (fd_ < 0) return false;
    reader_ = HttpAnswerReader{};
    if (!SendAll(fd_, Request("GET", path, ""), deadline, error)) {
        Close();
        return false;
    }
    return true;
}

bool HttpStream::Read(std::string& body, std::string& error) {
    if (fd_ < 0) return false;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            if (!reader_.Feed(chunk, static_cast<size_t>(n), body)) {
                error = "malformed answer";
                Close();
                return false;
            }
            if (reader_.headRead() && reader_.status() != 200) {
                error = "status " + std::to_string(reader_.status());
                Close();
                return false;
            }
            if (reader_.complete()) {
                error = "stream ended";
                Close();
                return false;
            }
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        error = n == 0 ? "stream ended" : std::strerror(errno);
        Close();
        return false;
    }
}

void HttpStream::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}
