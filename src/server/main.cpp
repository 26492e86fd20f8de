#include <SDL.h>
#include <cstdio>
#include <cstdlib>

#include "server/startup.h"

int main(int argc, char** argv) {
    // Log lines must appear at once, also when the streams are pipes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::setvbuf(stderr, nullptr, _IOLBF, 0);
    // No start-up code initialises SDL before main on this platform.
    SDL_Init(SDL_INIT_NOPARACHUTE);
    std::atexit(SDL_Quit);
    return RunServer(argc, argv);
}
