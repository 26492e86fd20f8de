#include "server/signals.h"
#include "world/server_thread.h"
#include "world/thread_name.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {
int wakePipe[2] = {-1, -1};
void (*stopServer)() = nullptr;
void (*endAtOnce)() = nullptr;
void (*onHangUp)() = nullptr;

void OnSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t ignored = ::write(wakePipe[1], &byte, 1);
    errno = saved;
}

int WatcherThread(void*) {
    NameThisThread("rts-signals");
    int stops = 0;
    for (;;) {
        unsigned char number;
        const ssize_t n = ::read(wakePipe[0], &number, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        const char* name = sigabbrev_np(number);
        if (number == SIGHUP) {
            if (!onHangUp) {
                std::printf("signal received: SIGHUP, ignored\n");
                continue;
            }
            std::printf("signal received: SIGHUP, re-reading the ban file\n");
            onHangUp();
            continue;
        }
        if (++stops == 1) {
            std::printf("signal received: SIG%s, stopping\n", name ? name : "?");
            // Detached: the process may end while it still runs, and this
            // thread stays free to act on a second signal.
            std::thread(stopServer).detach();
            continue;
        }
        std::printf("signal received: SIG%s again, exiting at once\n", name ? name : "?");
        if (endAtOnce) endAtOnce();
        std::fflush(stdout);
        std::fflush(stderr);
        // At once: no exit handlers and no end-of-run work of any kind
        // about the threads a stuck stop has left behind.
        ::syscall(SYS_exit_group, 1);
    }
}
}  // namespace

void StartSignalWatcher(void (*stop)(), void (*atOnce)(), void (*hangUp)()) {
    onHangUp = hangUp;
    stopServer = stop;
    endAtOnce = atOnce;
    if (::pipe2(wakePipe, O_CLOEXEC) != 0) return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    static ServerThread watcher;  // runs until the process ends
    watcher.Start(WatcherThread, nullptr);
}
