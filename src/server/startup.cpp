#include "server/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console_thread.h"
#include "data/config_files.h"
#include "data/map_file.h"
#include "net/clients.h"
#include "net/dead_peer_bound.h"
#include "net/network_thread.h"
#include "net/receive.h"
#include "net/send.h"
#include "net/texts.h"
#include "net/watcher_feed.h"
#include "net/watcher_listener.h"
#include "net/watcher_seats.h"
#include "net/wire_events.h"
#include "path/path_thread.h"
#include "rules/dispatch.h"
#include "rules/match.h"
#include "rules/match_inputs.h"
#include "rules/watcher_dispatch.h"
#include "server/admin_actions.h"
#include "server/admin_http.h"
#include "server/control_channel.h"
#include "server/fleet_sdk.h"
#include "server/hosting.h"
#include "server/log_stream.h"
#include "server/match_recorder.h"
#include "server/options.h"
#include "server/records_http.h"
#include "server/signals.h"
#include "sim/simulation_thread.h"
#include "world/clock.h"
#include "world/loop_health.h"
#include "world/match.h"
#include "world/server_thread.h"
#include "world/service_notify.h"

namespace {
// The one match this server runs: made at start, it outlives every worker
// (the signal watcher's stop reaches it through here).
Match* serverMatch = nullptr;
ServerOptions options;
// Thread handles, kept so that threads never waited for stay reachable.
ServerThread threads[6];

void StopRunning() {
    running = 0;
    if (serverMatch) serverMatch->WakeIdleLoops();
}

// A stop signal: what "/quit" does, then the orderly end of RunServer.
void StopServer() {
    if (serverMatch) serverMatch->events.Notice(SHUTDOWN_NOTICE);
    std::printf("Server going dooooown\n");
    running = 0;
    if (serverMatch) serverMatch->WakeIdleLoops();
}

// The records directory, made when it is missing. False after its error line.
bool UseRecordsDirectory(const char* directory) {
    if (::mkdir(directory, 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "records: cannot use %s: %s\n", directory, std::strerror(errno));
        return false;
    }
    struct stat info {};
    if (::stat(directory, &info) != 0 || !S_ISDIR(info.st_mode) || ::access(directory, W_OK | X_OK) != 0) {
        std::fprintf(stderr, "records: cannot use %s: not a writable directory\n", directory);
        return false;
    }
    return true;
}

void RemoveControlSocket() {
    if (options.controlPath) ::unlink(options.controlPath);
}

// Opens the optional endpoints before any thread runs, so a wrong path or
// address ends the start-up with status 1. False after its error line.
bool OpenServiceEndpoints(Match& match, ControlEndpoint& control, AdminEndpoint& admin) {
    control = ControlEndpoint{&match, -1, StopRunning, options.controlIdleSeconds, options.controlQuiet};
    admin.match = &match;
    admin.listenFd = -1;
    admin.hosts = AllowedHosts{options.adminHost, {}};
    for (int i = 0; i < options.adminHostNameCount; ++i)
        admin.hosts.names.emplace_back(options.adminHostNames[i]);
    if (options.controlPath) {
        control.listenFd = OpenControlSocket(options.controlPath);
        if (control.listenFd < 0) return false;
        // Also when a later failure (the client port) ends the process.
        std::atexit(RemoveControlSocket);
        std::printf("control: listening on %s\n", options.controlPath);
    }
    if (options.adminTokenFile) {
        std::string error;
        if (!ReadAdminToken(options.adminTokenFile, admin.token, error)) {
            std::fprintf(stderr, "admin: cannot read the token file %s: %s\n", options.adminTokenFile,
                         error.c_str());
            if (control.listenFd >= 0) RemoveControlSocket();
            return false;
        }
    }
    if (options.admin) {
        uint16_t port = 0;
        admin.listenFd = OpenAdminSocket(options.adminHost, options.adminPort, &port);
        if (admin.listenFd < 0) {
            if (control.listenFd >= 0) RemoveControlSocket();
            return false;
        }
        std::printf("admin: listening on http://%s:%u/\n", options.adminHost, port);
    }
    return true;
}
}  // namespace

int Init(Match& match) {
    running = 1;
    LoadSettings(match);
    if (LoadUnitTypes(match) != 0) return 1;
    match.ResetWorld();
    for (auto& u : match.units) {
        u.unitType = 0;
        u.owner = NEVER_USED_OWNER;
    }
    return 0;
}

int RunServer(int argc, char** argv) {
    switch (ParseOptions(argc, argv, options)) {
        case OPTIONS_DONE: return 0;
        case OPTIONS_WRONG: return 1;
        case OPTIONS_RUN: break;
    }
    InstallLogStreams(options.logTime);
    // Never freed: the workers may still run when the process ends.
    Match& match = *new Match;
    match.events.Attach(new WireListener(match));  // the clients hear the match
    WatchSeats(match);                             // the rules hear joins and leaves
    MatchRecorder* recorder = nullptr;
    if (options.recordsDir) {
        if (!UseRecordsDirectory(options.recordsDir)) return 1;
        recorder = new MatchRecorder(match, options.recordsDir, options.keyframeTicks);
        match.events.Attach(recorder);
        SetRecordsDirectory(options.recordsDir);
    }
    serverMatch = &match;
    match.SetMapName(options.mapName);
    LoadMap(match, match.mapName);  // ends the process with status 1 on failure
    SetSpectatorCapacity(options.spectators);
    if (options.spectators > 0) {  // the spectators hear it too, held back by the delay
        auto* feed = new SpectatorFeed(match, static_cast<uint32_t>(options.spectatorDelaySeconds) * 1000u);
        match.events.Attach(new SpectatorListener(match, *feed));
        SetSpectatorFeed(feed);
        SetSpectatorMessageHandler(DispatchSpectatorText);
        feed->Start();
    }

    match.ClearReadyFlags();
    match.SetAllResources(9999);
    match.ClearDefeatFlags();
    match.ClearReadyFlags();
    match.gameState = GAME_LOBBY;

    if (Init(match) != 0) {
        std::fputs("ERROR: Init()", stderr);
        return 1;
    }
    if (options.everyUnit) match.everyUnitActs = true;

    if (!ApplyHostingOptions(options)) return 1;

    FleetSdkSettings fleet;
    if (!ReadFleetSdkSettings(options.fleetSdk,
                              options.readyAfterMatch ? AfterMatch::READY : AfterMatch::SHUTDOWN, fleet))
        return 1;
    static ControlEndpoint control;
    static AdminEndpoint admin;
    if (!OpenServiceEndpoints(match, control, admin)) return 1;
    StartLoopHealth();
    SetListenAddress(options.bindAddress, options.port);
    SetPeerTimeout(options.peerTimeoutS);
    SetRejoinGrace(options.rejoinGraceS);
    StartSignalWatcher(StopServer, RemoveControlSocket, options.banFile.empty() ? nullptr : ReloadBans);

    ServerThread& console = threads[0];
    ServerThread& network = threads[1];
    ServerThread& simulation = threads[2];
    ServerThread& path = threads[3];
    console.Start(ConsoleThread, &match);
    SetMessageHandler(DispatchText);
    network.Start(NetworkThread, &match);
    simulation.Start(SimulationThread, &match);
    path.Start(PathThread, &match);
    if (recorder) recorder->Start();
    if (control.listenFd >= 0) threads[4].Start(ControlThread, &control);
    if (admin.listenFd >= 0) threads[5].Start(AdminThread, &admin);

    // Ready once clients can connect (a port that cannot be opened ends
    // the process from the network thread).
    while (listenPort == 0 && running != 0) SleepMs(1);
    NotifyServiceManager("READY=1");
    if (fleet.enabled) StartFleetSdk(match, fleet);

    MatchControlLoop(match);

    NotifyServiceManager("STOPPING=1");
    simulation.Join();
    path.Join();
    network.Join();
    threads[4].Join();
    threads[5].Join();
    StopFleetSdk();
    if (recorder) recorder->Stop();  // the footer of a match still running
    // The console thread is waited for only when it has ended: it may be
    // blocked reading standard input for good.
    if (consoleEnded != 0) console.Join();
    RemoveControlSocket();
    std::printf("server stopped: exit status 0\n");
    std::fflush(stdout);
    std::fflush(stderr);
    return 0;
}
