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
#include <ctime>
#include <string>

#include "console/console_commands.h"
#include "console/console_thread.h"
#include "server/log_stream.h"
#include "world/printable_text.h"
#include "world/thread_name.h"

namespace {
// Further connections push out the one silent for longest, so idle
// connections never lock the operator out.
constexpr int CONNECTION_CAPACITY = 16;
constexpr int POLL_MS = 200;  // how soon a stop is noticed

struct ControlConnection {
    int fd = -1;
    ConsoleState state{};
    char line[CONSOLE_LINE_SIZE];
    int length = 0;            // a longer line keeps its first 255 characters
    bool heldNul = false;      // the line so far holds a NUL byte
    uint32_t lastHeardMs = 0;  // when it connected or last sent a byte
};

// The error is a parameter because getcwd may overwrite errno. The working directory is printed
// since a relative path depends on it.
void PrintPathError(const char* what, const char* path, int error) {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) std::strcpy(cwd, "?");
    std::fprintf(stderr, "control: %s %s (working directory %s): %s\n", what, path, cwd,
                 std::strerror(error));
}

bool FillAddress(const char* path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // A path as long as the array would leave no room for the NUL: with Linux's 108 bytes, 107
    // characters are the most that fit.
    if (std::strlen(path) >= sizeof address.sun_path) return false;
    std::strcpy(address.sun_path, path);
    return true;
}

// True when a server answers on the socket file.
bool SomebodyListens(const sockaddr_un& address) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return false;
    // A socket file can outlive its server; connecting to one that nobody listens on is refused.
    const bool live = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return live;
}

// Repeats until everything is out, since one send may take a part. False means the peer is gone or
// the send time limit set on accept ran out.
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

// Works on a free entry too. The reset also drops the half-read line and console state, so the
// next client in this place starts afresh.
void Close(ControlConnection& c) {
    if (c.fd >= 0) ::close(c.fd);
    c = ControlConnection{};
}

// The answer as sent: every line of the output that is not empty, each
// ended by a newline, then the one empty line that ends the answer. So no
// content (an empty line, a NUL, a missing last newline) can end an answer
// early or run into the next one.
std::string FrameAnswer(const char* text, size_t length) {
    std::string framed;
    framed.reserve(length + 2);
    size_t lineStart = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && text[i] != '\n') continue;
        for (size_t j = lineStart; j < i; ++j)
            if (text[j] != '\0') framed += text[j];
        if (!framed.empty() && framed.back() != '\n') framed += '\n';
        lineStart = i + 1;
    }
    framed += '\n';
    return framed;
}

// Carries out one line and answers it. Returns CONSOLE_QUIT after "/quit".
int RunLine(const ControlEndpoint& endpoint, ControlConnection& c) {
    c.line[c.length] = '\0';
    if (c.length > 0 && c.line[c.length - 1] == '\r') c.line[--c.length] = '\0';
    const bool heldNul = c.heldNul;
    c.length = 0;
    c.heldNul = false;
    std::printf("control: %s\n", PrintableText(c.line).c_str());
    if (heldNul) {  // no command at all, as at the console
        if (!SendAll(c.fd, "\n", 1)) Close(c);
        return CONSOLE_CONTINUE;
    }
    static OutputCapture answer;  // only this thread captures
    BeginOutputCapture(&answer, endpoint.quiet);
    const int outcome = RunLockedConsoleLine(*endpoint.match, c.state, c.line);
    EndOutputCapture();
    if (answer.overflow) std::strcpy(answer.text + sizeof answer.text - 14, "...(cut off)\n");
    const std::string framed =
        FrameAnswer(answer.text, answer.overflow ? std::strlen(answer.text) : answer.length);
    if (!SendAll(c.fd, framed.data(), framed.size())) Close(c);
    return outcome;
}

// Reads what has arrived and runs every whole line in it.
int Receive(const ControlEndpoint& endpoint, ControlConnection& c, uint32_t now) {
    char chunk[512];
    const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
        if (n < 0 && errno == EINTR) return CONSOLE_CONTINUE;
        Close(c);
        return CONSOLE_CONTINUE;
    }
    c.lastHeardMs = now;
    for (ssize_t i = 0; i < n && c.fd >= 0; ++i) {
        const char byte = chunk[i];
        if (byte == '\n') {
            if (RunLine(endpoint, c) == CONSOLE_QUIT) return CONSOLE_QUIT;
        } else {
            if (byte == '\0') c.heldNul = true;
            if (c.length < CONSOLE_LINE_SIZE - 1) c.line[c.length++] = byte;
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
    // lstat looks at the path itself, so a symbolic link is refused as not being a socket,
    // wherever it points.
    if (::lstat(path, &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            PrintPathError("will not replace", path, EEXIST);
            return -1;
        }
        // Removing the file of a live server would cut it off from new clients.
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
    // Saved at once, before a later call can change errno; the message uses it when bind was the
    // step that failed.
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

namespace {
uint32_t MonotonicMs() {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// A free entry, else the one silent for longest (closed to make room).
ControlConnection& PlaceForNewConnection(ControlConnection* connections) {
    ControlConnection* quietest = &connections[0];
    for (int i = 0; i < CONNECTION_CAPACITY; ++i) {
        if (connections[i].fd < 0) return connections[i];
        if (static_cast<int32_t>(connections[i].lastHeardMs - quietest->lastHeardMs) < 0)
            quietest = &connections[i];
    }
    Close(*quietest);
    return *quietest;
}

void CloseIdle(ControlConnection* connections, uint32_t now, uint32_t idleMs) {
    for (int i = 0; i < CONNECTION_CAPACITY; ++i)
        if (connections[i].fd >= 0 && now - connections[i].lastHeardMs >= idleMs) Close(connections[i]);
}
}  // namespace

int ControlThread(void* data) {
    NameThisThread("rts-control");
    const ControlEndpoint& endpoint = *static_cast<ControlEndpoint*>(data);
    static ControlConnection connections[CONNECTION_CAPACITY];
    pollfd waiting[1 + CONNECTION_CAPACITY];
    const uint32_t idleMs = static_cast<uint32_t>(endpoint.idleSeconds) * 1000;
    bool quit = false;
    while (running != 0 && !quit) {
        int count = 0;
        waiting[count++] = pollfd{endpoint.listenFd, POLLIN, 0};
        for (auto& c : connections) waiting[count++] = pollfd{c.fd, POLLIN, 0};
        const int ready = ::poll(waiting, static_cast<nfds_t>(count), POLL_MS);
        const uint32_t now = MonotonicMs();
        for (int i = 0; ready > 0 && i < CONNECTION_CAPACITY && !quit; ++i)
            if (connections[i].fd >= 0 && (waiting[1 + i].revents & (POLLIN | POLLHUP | POLLERR)))
                quit = Receive(endpoint, connections[i], now) == CONSOLE_QUIT;
        CloseIdle(connections, now, idleMs);
        if (!quit && ready > 0 && (waiting[0].revents & POLLIN)) {
            const int fd = ::accept4(endpoint.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // A connection that stops reading its answers loses itself,
                // not the channel.
                timeval limit{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
                ControlConnection& place = PlaceForNewConnection(connections);
                place.fd = fd;
                place.lastHeardMs = now;
            }
        }
    }
    for (auto& c : connections) Close(c);
    ::close(endpoint.listenFd);
    if (quit && endpoint.stop) endpoint.stop();
    return 0;
}
