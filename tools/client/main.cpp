// rts-client: a terminal client that joins a server as a player, draws the
// map with every unit, and sends the player's builds, orders and chat.

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/replay_view.h"
#include "client/screen.h"
#include "client/session.h"

namespace {

// Written by the signal handler and read at the top of each round of the main loop, so leaving by
// signal still runs the Screen destructor and restores the terminal.
volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

void Usage() {
    std::fprintf(
        stderr,
        "usage: rts-client [--host H] [--port P] [--name NAME] [--maps DIR] [--units FILE] [--watch | "
        "--spectate]\n"
        "       rts-client --replay FILE [--maps DIR] [--units FILE]\n");
}

bool ParseOptions(int argc, char** argv, terminal::SessionOptions& o, std::string& unitsPath,
                  std::string& replayFile) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--watch")
            o.watch = true;
        else if (arg == "--spectate")
            o.spectate = true;
        else if (arg == "--host" && hasValue)
            o.host = argv[++i];
        else if (arg == "--name" && hasValue)
            o.name = argv[++i];
        else if (arg == "--maps" && hasValue)
            o.mapsDir = argv[++i];
        else if (arg == "--units" && hasValue)
            unitsPath = argv[++i];
        else if (arg == "--replay" && hasValue)
            replayFile = argv[++i];
        else if (arg == "--port" && hasValue) {
            char* end = nullptr;
            const long port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 1 || port > 65535) return false;
            o.port = static_cast<int>(port);
        } else {
            return false;
        }
    }
    return !o.name.empty() && o.name.size() <= 31 && o.name.find('#') == std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    terminal::SessionOptions options;
    std::string unitsPath, replayFile;
    if (!ParseOptions(argc, argv, options, unitsPath, replayFile)) {
        Usage();
        return 2;
    }
    client::UnitTypes types;
    std::string error;
    if (!unitsPath.empty() && !types.Load(unitsPath, error)) {
        std::fprintf(stderr, "rts-client: %s\n", error.c_str());
        return 2;
    }
    if (!replayFile.empty()) return terminal::RunReplay(replayFile, options.mapsDir, types);
    terminal::Session session(options, types);
    if (!session.Join(error)) {
        std::fprintf(stderr, "rts-client: %s\n", error.c_str());
        return 1;
    }
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);

    bool serverClosed = false;
    {
        terminal::Screen screen;
        int64_t drawnMs = -1000;
        while (!stopRequested) {
            const int64_t now = client::NowMs();
            if (!session.Pump(now)) {
                serverClosed = true;
                break;
            }
            session.Think(now);
            bool quit = false;
            while (const int key = screen.ReadKey())
                if (!session.OnKey(key)) quit = true;
            if (quit) break;
            if (session.changed() || now - drawnMs >= 500) {
                screen.Draw(session);
                session.ClearChanged();
                drawnMs = now;
            }
            pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0},
                             {session.connection().tcpFd(), POLLIN, 0},
                             {session.connection().udpFd(), POLLIN, 0}};
            const int send = session.connection().MsUntilNextSend();
            ::poll(fds, 3, send >= 0 && send < 50 ? send : 50);
        }
    }
    if (serverClosed) std::fprintf(stderr, "rts-client: the server closed the connection\n");
    return serverClosed ? 1 : 0;
}
