/*
 * Brings the server up, runs it and takes it down. The map name is checked and the map loaded
 * first, then the shared match state is set and Init reads the settings and unit types. Four
 * worker threads start after that, while match control stays on the calling thread until the
 * server stops.
 */
#include "core/startup.h"

#include <cstdio>
#include <cstring>

#include "console/console_thread.h"
#include "core/match.h"
#include "core/world.h"
#include "data/config_files.h"
#include "data/map_file.h"
#include "net/network_thread.h"
#include "path/path_thread.h"
#include "sim/simulation_thread.h"

int Init() {
    InitGlobals();
    LoadSettings();
    if (LoadUnitTypes() != 0) return 1;
    ResetWorld();
    for (auto& u : units) {
        u.unitType = 0;
        u.owner = NEVER_USED_OWNER;
    }
    CreateWorldLocks();
    return 0;
}

int RunServer(int argc, char** argv) {
    if (argc != 2 || std::strlen(argv[1]) > MAX_MAP_NAME_LENGTH) {
        std::printf("Usage: %s mapname\n", argc > 0 ? argv[0] : "rts-server");
        return 1;
    }
    SetMapName(argv[1]);
    LoadMap(mapName);  // ends the process with status 1 on failure

    static ServerContext context;  // outlives every worker
    for (auto& state : context.slotState) state = -1;
    ClearReadyFlags();
    SetAllResources(9999);
    ClearDefeatFlags();
    ClearReadyFlags();
    gameState = GAME_LOBBY;

    // No thread has started yet, so a failure can return without waiting for any.
    if (Init() != 0) {
        std::fputs("ERROR: Init()", stderr);
        return 1;
    }

    SDL_Thread* console = SDL_CreateThread(ConsoleThread, &context);
    SDL_Thread* network = SDL_CreateThread(NetworkThread, &context);
    SDL_Thread* simulation = SDL_CreateThread(SimulationThread, &context);
    SDL_Thread* path = SDL_CreateThread(PathThread, &context);

    MatchControlLoop(context);

    // The workers share the context and SDL, so each is waited for before SDL_Quit.
    SDL_WaitThread(simulation, nullptr);
    SDL_WaitThread(path, nullptr);
    SDL_WaitThread(network, nullptr);
    SDL_WaitThread(console, nullptr);
    SDL_Quit();
    return 0;
}
