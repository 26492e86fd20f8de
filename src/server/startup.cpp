#include "server/startup.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console_thread.h"
#include "data/config_files.h"
#include "data/map_file.h"
#include "net/network_thread.h"
#include "net/receive.h"
#include "net/send.h"
#include "net/texts.h"
#include "path/path_thread.h"
#include "rules/dispatch.h"
#include "rules/match.h"
#include "server/admin_http.h"
#include "server/control_channel.h"
#include "server/log_stream.h"
#include "server/options.h"
#include "server/signals.h"
#include "sim/simulation_thread.h"
#include "world/clock.h"
#include "world/loop_health.h"
#include "world/server_thread.h"
#include "world/service_notify.h"
#include "world/world.h"

namespace {
ServerContext context;  // outlives every worker
ServerOptions options;
// Thread handles, kept so that threads never waited for stay reachable.
ServerThread threads[6];

void StopRunning() { running = 0; }

// A stop signal: what "/quit" does, then the orderly end of RunServer.
void StopServer() {
    char text[MSG_BUFFER_SIZE + 1];
    FormatConsoleNotice(text, sizeof text, SHUTDOWN_NOTICE);
    BroadcastTcp(context, text);
    std::printf("Server going dooooown\n");
    running = 0;
}

void RemoveControlSocket() {
    if (options.controlPath) ::unlink(options.controlPath);
}

// Opens the optional endpoints before any thread runs, so a wrong path or
// address ends the start-up with status 1. False after its error line.
bool OpenServiceEndpoints(ControlEndpoint& control, AdminEndpoint& admin) {
    control = ControlEndpoint{&context, -1, StopRunning};
    admin = AdminEndpoint{&context, -1};
    if (options.controlPath) {
        control.listenFd = OpenControlSocket(options.controlPath);
        if (control.listenFd < 0) return false;
        // Also when a later failure (the client port) ends the process.
        std::atexit(RemoveControlSocket);
        std::printf("control: listening on %s\n", options.controlPath);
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

int Init() {
    InitGlobals();
    LoadSettings();
    if (LoadUnitTypes() != 0) return 1;
    ResetWorld();
    for (auto& u : units) {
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
    SetMapName(options.mapName);
    LoadMap(mapName);  // ends the process with status 1 on failure

    for (auto& state : context.slotState) state = SLOT_FREE;
    ClearReadyFlags();
    SetAllResources(9999);
    ClearDefeatFlags();
    ClearReadyFlags();
    gameState = GAME_LOBBY;

    if (Init() != 0) {
        std::fputs("ERROR: Init()", stderr);
        return 1;
    }

    static ControlEndpoint control;
    static AdminEndpoint admin;
    if (!OpenServiceEndpoints(control, admin)) return 1;
    StartLoopHealth();
    SetListenAddress(options.bindAddress, options.port);
    StartSignalWatcher(StopServer, RemoveControlSocket);

    ServerThread& console = threads[0];
    ServerThread& network = threads[1];
    ServerThread& simulation = threads[2];
    ServerThread& path = threads[3];
    console.Start(ConsoleThread, &context);
    SetMessageHandler(DispatchText);
    network.Start(NetworkThread, &context);
    simulation.Start(SimulationThread, &context);
    path.Start(PathThread, &context);
    if (control.listenFd >= 0) threads[4].Start(ControlThread, &control);
    if (admin.listenFd >= 0) threads[5].Start(AdminThread, &admin);

    // Ready once clients can connect (a port that cannot be opened ends
    // the process from the network thread).
    while (listenPort == 0 && running != 0) SleepMs(1);
    NotifyServiceManager("READY=1");

    MatchControlLoop(context);

    NotifyServiceManager("STOPPING=1");
    simulation.Join();
    path.Join();
    network.Join();
    threads[4].Join();
    threads[5].Join();
    // The console thread is waited for only when it has ended: it may be
    // blocked reading standard input for good.
    if (consoleEnded != 0) console.Join();
    RemoveControlSocket();
    std::printf("server stopped: exit status 0\n");
    std::fflush(stdout);
    std::fflush(stderr);
    return 0;
}
