#pragma once
// Clients of the server's service endpoints for system tests: an HTTP GET
// on the admin port and a connection to the control socket, both with
// deadlines.

#include <cstdint>
#include <optional>
#include <string>

struct HttpResponse {
    int status = 0;  // 0: no answer
    std::string body;
};
HttpResponse HttpGet(uint16_t port, const std::string& path, int timeoutMs = 3000);

class ControlClient {
public:
    ControlClient() = default;
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    bool Connect(const std::string& path);
    // Sends the line and its newline and returns the answer without the
    // empty line that ends it.
    std::optional<std::string> Command(const std::string& line, int timeoutMs = 3000);

private:
    int fd_ = -1;
    std::string buffer_;
};

// A TCP port that was free a moment ago on 127.0.0.1.
uint16_t FreeLoopbackPort();
