#include "core/match.h"

void MatchControlLoop(ServerContext& context) {
    (void)context;
    while (running != 0) {
        if (clientCount < 2) gameState = GAME_LOBBY;
        SDL_Delay(1);
    }
}
