#include "core/match.h"

void MatchControlLoop(ServerContext& context) {
    (void)context;
    while (running != 0) {
        if (clientCount < 2) gameState = GAME_LOBBY;
        SDL_Delay(1);
    }
}

bool AllPlayersReady() { return false; }
void StartMatch(ServerContext&) {}
int CheckEndOfMatch(ServerContext&, ClientSlot*) { return -1; }
void SendVictory(ClientSlot*, int) {}
void SendDefeat(ClientSlot*, int) {}
void SendWaitingForPlayers(ClientSlot*, ServerContext&) {}
