#include "server/control_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "console/console_commands.h"
#include "console/console_thread.h"
#include "server/log_stream.h"
#include "world/thread_name.h"

namespace {
constexpr int CONNECTION_CAPACITY = 16;  // further ones wait in the listen queue
constexpr int POLL_MS = 200;             // how soon a stop is noticed

struct ControlConnection {
    int fd = -1;
    ConsoleState state{};
    char line[CONSOLE_LINE_SIZE];
    int length = 0;  // a longer line keeps its first 255 characters
};

void PrintPathError(const char* what, const char* path, int error) {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) std::strcpy(cwd, "?");
    std::fprintf(stderr, "control: %s %s (working directory %s): %s\n", what, path, cwd,
                 std::strerror(error));
}

bool FillAddress(const char* path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, path);
    return true;
}

// True when a server answers on the socket file.
bool SomebodyListens(const sockaddr_un& address) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    const bool live = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return live;
}

bool SendAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void Close(ControlConnection& c) {
    if (c.fd >= 0) ::close(c.fd);
    c = ControlConnection{};
}

// Carries out one line and answers it. Returns CONSOLE_QUIT after "/quit".
int RunLine(Match& match, ControlConnection& c) {
    c.line[c.length] = '\0';
    if (c.length > 0 && c.line[c.length - 1] == '\r') c.line[--c.length] = '\0';
    std::printf("control: %s\n", c.line);
    static OutputCapture answer;  // only this thread captures
    BeginOutputCapture(&answer);
    const int outcome = RunLockedConsoleLine(match, c.state, c.line);
    EndOutputCapture();
    // Never an empty line inside an answer: that would end it early.
    if (answer.overflow) std::strcpy(answer.text + sizeof answer.text - 14, "...(cut off)\n");
    const size_t length = std::strlen(answer.text);
    if (!SendAll(c.fd, answer.text, length) || !SendAll(c.fd, "\n", 1)) Close(c);
    c.length = 0;
    return outcome;
}

// Reads what has arrived and runs every whole line in it.
int Receive(Match& match, ControlConnection& c) {
    char chunk[512];
    const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
        if (n < 0 && errno == EINTR) return CONSOLE_CONTINUE;
        Close(c);
        return CONSOLE_CONTINUE;
    }
    for (ssize_t i = 0; i < n && c.fd >= 0; ++i) {
        const char byte = chunk[i];
        if (byte == '\n') {
            if (RunLine(match, c) == CONSOLE_QUIT) return CONSOLE_QUIT;
        } else if (c.length < CONSOLE_LINE_SIZE - 1) {
            c.line[c.length++] = byte;
        }
    }
    return CONSOLE_CONTINUE;
}
}  // namespace

int OpenControlSocket(const char* path) {
    sockaddr_un address;
    if (!FillAddress(path, address)) {
        PrintPathError("cannot use", path, ENAMETOOLONG);
        return -1;
    }
    struct stat existing;
    if (::lstat(path, &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            PrintPathError("will not replace", path, EEXIST);
            return -1;
        }
        if (SomebodyListens(address)) {
            PrintPathError("is in use by a running server:", path, EADDRINUSE);
            return -1;
        }
        ::unlink(path);  // left behind by a server that ended without removing it
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        PrintPathError("cannot create", path, errno);
        return -1;
    }
    // The file is created 0600 from the start: no moment in which another
    // user could connect.
    const mode_t previous = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    ::umask(previous);
    if (bound != 0 || ::listen(fd, 16) != 0) {
        PrintPathError("cannot listen on", path, bound != 0 ? bindError : errno);
        ::close(fd);
        return -1;
    }
    ::chmod(path, 0600);
    return fd;
}

int ControlThread(void* data) {
    NameThisThread("rts-control");
    const ControlEndpoint& endpoint = *static_cast<ControlEndpoint*>(data);
    static ControlConnection connections[CONNECTION_CAPACITY];
    pollfd waiting[1 + CONNECTION_CAPACITY];
    bool quit = false;
    while (running != 0 && !quit) {
        int count = 0;
        int free = -1;
        for (int i = 0; i < CONNECTION_CAPACITY; ++i)
            if (connections[i].fd < 0 && free < 0) free = i;
        waiting[count++] = pollfd{free >= 0 ? endpoint.listenFd : -1, POLLIN, 0};
        for (auto& c : connections) waiting[count++] = pollfd{c.fd, POLLIN, 0};
        if (::poll(waiting, static_cast<nfds_t>(count), POLL_MS) <= 0) continue;
        for (int i = 0; i < CONNECTION_CAPACITY && !quit; ++i)
            if (connections[i].fd >= 0 && (waiting[1 + i].revents & (POLLIN | POLLHUP | POLLERR)))
                quit = Receive(*endpoint.match, connections[i]) == CONSOLE_QUIT;
        if (!quit && free >= 0 && (waiting[0].revents & POLLIN)) {
            const int fd = ::accept4(endpoint.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // A connection that stops reading its answers loses itself,
                // not the channel.
                timeval limit{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                connections[free].fd = fd;
            }
        }
    }
    for (auto& c : connections) Close(c);
    ::close(endpoint.listenFd);
    if (quit && endpoint.stop) endpoint.stop();
    return 0;
}
