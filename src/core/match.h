#pragma once
// Match control: lobby, the five-second start, the running match and its end.

#include "core/world.h"

// Runs on the main thread while `running` is non-zero.
void MatchControlLoop(ServerContext& context);

// True when the ready flags of all eight slots that are 0 or more count
// exactly clientCount, and at least 2.
bool AllPlayersReady();
void StartMatch(ServerContext& context);
// -1 while the match goes on, else the winner's slot.
int CheckEndOfMatch(ServerContext& context, ClientSlot* clients);
void SendVictory(ClientSlot* clients, int slot);
void SendDefeat(ClientSlot* clients, int slot);
// The lobby reminder; called by the simulation thread.
void SendWaitingForPlayers(ClientSlot* clients, ServerContext& context);
